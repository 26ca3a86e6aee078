#include <display/LodStates.h>

#include <framework/base/Preferences.h>

#include <fltapi/Record.h>

void LodStates::rebuild(const LodState::LodSet& met, fltapi::Record* root, const LodState::LodSet& known)
{
    _states.clear();
    _working.clear();
    for (const auto& record : met) _working.add(record.get(), true);
    if (root)
    {
        CreateLodStatesVisitor visitor(Preferences::instance()->getTolerance());
        root->accept(visitor);
        _states = visitor.makeStates(known);
    }
    if (!_states.empty() && _current >= _states.size()) _current = static_cast<unsigned>(_states.size() - 1);
}

void LodStates::remove(fltapi::LodRecord* lod)
{
    for (auto it = _states.begin(); it != _states.end();)
    {
        it->remove(lod);
        // A state that shows no LOD any more is no level of detail.
        if (it->getVisibleRecords().empty())
            it = _states.erase(it);
        else
            ++it;
    }
    _working.remove(lod);
}

void LodStates::clear()
{
    _states.clear();
    _working.clear();
}
