#include <display/ModUserData.h>

#include <display/DisplayHooks.h>
#include <display/Sync.h>

#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimNodeRecord.h>

#include <algorithm>
#include <typeinfo>
#include <cfloat>
#include <cmath>

ModUserData::ModUserData(fltapi::Record* record) : fltapi::UserData(record) {}
ModUserData::~ModUserData() = default;

ModUserData* ModUserData::find(const fltapi::Record* record)
{
    const fltapi::PrimNodeRecord* node = record ? record->asPrimNode() : nullptr;
    fltapi::UserData* data = node ? node->getUserData() : nullptr;
    if (!data) return nullptr;
    // Nearly every record's data is this class itself: told by its type without the
    // search of a cast (unmarking a million selected faces asks once for each).
    if (typeid(*data) == typeid(ModUserData)) return static_cast<ModUserData*>(data);
    return dynamic_cast<ModUserData*>(data);
}

ModUserData* ModUserData::get(fltapi::Record* record)
{
    fltapi::PrimNodeRecord* node = record ? record->asPrimNode() : nullptr;
    if (!node) return nullptr;
    fltapi::UserData* held = node->getUserData();
    // As `find`: told by its type without the search of a cast where it is this class.
    if (held && typeid(*held) == typeid(ModUserData)) return static_cast<ModUserData*>(held);
    if (auto* data = dynamic_cast<ModUserData*>(held)) return data;
    // The slot owns its data: a foreign one gives way to the display state.
    auto* data = new ModUserData(record);
    delete node->getUserData();
    node->setUserData(data);
    return data;
}

ModUserData::Visibility& ModUserData::visibility()
{
    if (!_viewportVisibility) _viewportVisibility = std::make_unique<Visibility>();
    return *_viewportVisibility;
}

const ModUserData::Visibility& ModUserData::visibility() const
{
    static const Visibility none;
    return _viewportVisibility ? *_viewportVisibility : none;
}

bool ModUserData::isVisibleIn(Viewport* viewport) const
{
    const Visibility& entries = visibility();
    auto it = entries.find(viewport);
    return it == entries.end() || it->second;
}

bool ModUserData::isViewportVisible(Viewport* viewport) const { return _lodVisible && isVisibleIn(viewport); }

void ModUserData::setViewportVisible(bool visible, Viewport* viewport, Sync* sync)
{
    if (!viewport || !sync) return;
    const bool v = visible && _shown;
    visibility()[viewport] = v;
    const unsigned bit = displayHooks().viewportBit(viewport);
    if (v && _lodVisible)
        _nodeMask |= bit;
    else
        _nodeMask &= ~bit;
    fltapi::PrimNodeRecord* node = _record ? _record->asPrimNode() : nullptr;
    if (!node) return;
    if (node->getUserData()) sync->setNodeMask(_record, static_cast<int>(_nodeMask));
    const int op = node->getOpcode();
    if (op != 5 && op != 111 && op != 130) return;
    for (unsigned i = 0; i < node->getNumPrimaryChildren(); ++i)
    {
        fltapi::PrimNodeRecord* child = node->getPrimaryChild(static_cast<int>(i));
        if (!child) continue;
        const int cop = child->getOpcode();
        if (cop != 5 && cop != 111 && cop != 130) continue;
        ModUserData* data = find(child);
        if (!data)
        {
            if (v) continue;
            data = get(child);
        }
        data->setViewportVisible(v, viewport, sync);
    }
}

void ModUserData::setShown(const bool& shown, Sync* sync)
{
    _shown = shown;
    if (visibility().empty())
        for (Viewport* viewport : displayHooks().currentViewports()) visibility()[viewport] = true;
    const Visibility entries = visibility();
    for (const auto& entry : entries)
        if (entry.first) setViewportVisible(shown, entry.first, sync);
}

void ModUserData::setLodVisible(const bool& lodVisible, Sync* sync, const bool& recurse)
{
    _lodVisible = lodVisible;
    if (lodVisible && _record && _record->getOpcode() == 73)
    {
        const Visibility entries = visibility();
        for (const auto& entry : entries) setViewportVisible(true, entry.first, sync);
    }
    for (const auto& entry : static_cast<const ModUserData*>(this)->visibility())
    {
        const unsigned bit = displayHooks().viewportBit(entry.first);
        if (_lodVisible && entry.second)
            _nodeMask |= bit;
        else
            _nodeMask &= ~bit;
    }
    fltapi::PrimNodeRecord* node = _record ? _record->asPrimNode() : nullptr;
    if (sync && node && node->getUserData()) sync->setNodeMask(_record, static_cast<int>(_nodeMask));
    if (recurse && node)
    {
        SetLodVisibleVisitor visitor(lodVisible, sync);
        node->traverse(visitor);
    }
}

ModUserData::SetLodVisibleVisitor::SetLodVisibleVisitor(bool visible, Sync* s)
    : fltapi::RecordVisitor(TRAVERSE_ALL), lodVisible(visible), sync(s)
{
}

void ModUserData::SetLodVisibleVisitor::apply(fltapi::LodRecord& record)
{
    const bool saved = lodVisible;
    if (ModUserData* data = find(&record)) lodVisible = lodVisible && data->isLodVisible();
    traverse(record);
    lodVisible = saved;
}

void ModUserData::SetLodVisibleVisitor::apply(fltapi::PrimNodeRecord& record)
{
    if (record.isExternallyReferenced()) return;
    if (ModUserData* data = get(&record)) data->setLodVisible(lodVisible, sync, false);
    traverse(record);
}

void LodState::add(fltapi::LodRecord* record, const bool& visible)
{
    (visible ? _visible : _hidden).insert(record);
}

void LodState::remove(fltapi::LodRecord* record)
{
    if (_visible.erase(record) == 0) _hidden.erase(record);
}

void LodState::clear()
{
    _visible.clear();
    _hidden.clear();
}

void LodState::apply() { apply(displayHooks().currentSync()); }

void LodState::apply(Sync* sync)
{
    for (const auto& record : _visible)
        if (ModUserData* data = ModUserData::get(record.get())) data->setLodVisible(true, sync, true);
    for (const auto& record : _hidden)
        if (ModUserData* data = ModUserData::get(record.get())) data->setLodVisible(false, sync, true);
}

CreateLodStatesVisitor::CreateLodStatesVisitor(double tolerance)
    : fltapi::RecordVisitor(TRAVERSE_ALL), _rangeIn(DBL_MAX), _rangeOut(0.0), _tolerance(tolerance)
{
}

void CreateLodStatesVisitor::apply(fltapi::LodRecord& record)
{
    _all.insert(&record);
    const double in = record.getSwitchInDistance();
    const double out = record.getSwitchOutDistance();
    const double effIn = std::min(_rangeIn, in);
    const double effOut = std::min(std::max(out, _rangeOut), effIn);
    const double tol = _tolerance;
    if (effIn >= _rangeOut + tol && effOut <= _rangeIn - tol && effIn > effOut + tol && _rangeIn > _rangeOut + tol)
    {
        bool startFound = false, endFound = false;
        for (const LodEvent& event : _events)
        {
            if (event.starts && std::fabs(event.distance - effOut) < tol)
            {
                event.records.insert(&record);
                startFound = true;
            }
            if (!event.starts && std::fabs(event.distance - effIn) < tol)
            {
                event.records.insert(&record);
                endFound = true;
            }
        }
        if (!startFound) _events.insert(LodEvent{true, effOut, {&record}});
        if (!endFound) _events.insert(LodEvent{false, effIn, {&record}});
    }
    const double savedIn = _rangeIn, savedOut = _rangeOut;
    _rangeIn = effIn;
    _rangeOut = effOut;
    traverse(record);
    _rangeIn = savedIn;
    _rangeOut = savedOut;
}

std::vector<LodState> CreateLodStatesVisitor::makeStates(const LodState::LodSet& all) const
{
    std::vector<LodState> states;
    LodState::LodSet running;
    for (const LodEvent& event : _events)
    {
        for (const auto& record : event.records)
        {
            if (event.starts)
                running.insert(record);
            else
                running.erase(record);
        }
        if (!states.empty() && states.back().getFarDistance() == -999.0) states.back().setFarDistance(event.distance);
        if (!running.empty())
        {
            LodState state;
            for (const auto& record : running) state.add(record.get(), true);
            state.setNearDistance(event.distance);
            states.push_back(state);
        }
    }
    std::vector<LodState> kept;
    for (LodState& state : states)
    {
        if (std::fabs(state.getFarDistance() - state.getNearDistance()) < _tolerance) continue;
        if (state.getFarDistance() == -999.0) state.setFarDistance(0.0);
        if (state.getNearDistance() == -999.0) state.setNearDistance(0.0);
        const LodState::LodSet visible = state.getVisibleRecords();
        for (const auto& record : all)
            if (!visible.count(record)) state.add(record.get(), false);
        kept.push_back(state);
    }
    return kept;
}
