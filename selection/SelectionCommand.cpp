#include <selection/SelectionCommand.h>
#include <selection/SelectionSet.h>

#include <framework/ModelBase.h>
#include <framework/base/ostringstream.h>

#include <algorithm>
#include <cstdio>

SelectionCommand::SelectionCommand(SelectionSet* owner) : _owner(owner) { name = "Select"; }

SelectionCommand::~SelectionCommand() = default;

void SelectionCommand::setOldSelection(SelectionSet* set, const osg::Vec3d& pivot, const bool& valid)
{
    if (!set) return;
    _beforePivot = pivot;
    _beforeValid = valid;
    // The copies need no display objects: restoring them looks those up again.
    _before = set->cloneSelections(nullptr);
    keep(_before);
}

void SelectionCommand::setNewSelection(SelectionSet* set, const osg::Vec3d& pivot, const bool& valid)
{
    if (!set) return;
    _afterPivot = pivot;
    _afterValid = valid;
    _after = set->cloneSelections(nullptr);
    keep(_after);
}

void SelectionCommand::keep(const std::vector<std::unique_ptr<Selection>>& selections)
{
    std::vector<osg::ref_ptr<fltapi::Record>> named;
    for (const auto& selection : selections) selection->keepRecords(named);
    if (named.empty()) return;
    named.insert(named.end(), _kept.begin(), _kept.end());
    std::sort(named.begin(), named.end());
    named.erase(std::unique(named.begin(), named.end()), named.end());
    _kept = std::move(named);
}

bool SelectionCommand::keeps(const fltapi::Record* record) const
{
    const auto at = std::lower_bound(_kept.begin(), _kept.end(), record,
                                     [](const osg::ref_ptr<fltapi::Record>& kept, const fltapi::Record* r) {
                                         return kept.get() < r;
                                     });
    if (at != _kept.end() && at->get() == record) return true;
    return std::any_of(_keptSince.begin(), _keptSince.end(),
                       [record](const osg::ref_ptr<fltapi::Record>& kept) { return kept.get() == record; });
}

std::vector<Selection*> SelectionCommand::getOldSelections() const
{
    std::vector<Selection*> result;
    for (const auto& selection : _before) result.push_back(selection.get());
    return result;
}

void SelectionCommand::undo()
{
    if (!_owner) return;
    if (!_before.empty())
    {
        _owner->setSelection(_before.front().get(), false);
        for (size_t i = 1; i < _before.size(); ++i) _owner->select(_before[i].get(), false, true, true);
        _owner->setPivot(_beforePivot, 0, _beforeValid);
    }
    else
        _owner->clear(false, true);
    std::swap(_before, _after);
    std::swap(_beforePivot, _afterPivot);
    std::swap(_beforeValid, _afterValid);
}

void SelectionCommand::undoTaking(std::unique_ptr<Selection> member)
{
    if (!_owner || _before.size() != 1 || !member)
    {
        undo();
        return;
    }
    _owner->setSelection(std::move(member), false);
    _owner->setPivot(_beforePivot, 0, _beforeValid);
    std::swap(_before, _after);
    std::swap(_beforePivot, _afterPivot);
    std::swap(_beforeValid, _afterValid);
}

void SelectionCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (newRecord && newRecord != oldRecord && keeps(oldRecord)) _keptSince.insert(newRecord);
    for (auto& selection : _before) selection->replaceRecord(oldRecord, newRecord, nullptr);
    for (auto& selection : _after) selection->replaceRecord(oldRecord, newRecord, nullptr);
}

// ---------------------------------------------------------------------------

PivotCommand::PivotCommand(SelectionSet* owner) : _owner(owner) { name = "Change Pivot"; }

PivotCommand::~PivotCommand() = default;

void PivotCommand::undo()
{
    if (_owner) _owner->setPivot(_oldPivot, 0, true);
}

void PivotCommand::redo()
{
    if (_owner) _owner->setPivot(_newPivot, 0, true);
}

void PivotCommand::setNewPivot(const osg::Vec3d& pivot)
{
    _newPivot = pivot;
    char text[128];
    std::snprintf(text, sizeof text, " to (%.1f %.1f %.1f)", pivot.x(), pivot.y(), pivot.z());
    name = std::string("Change Pivot") + text;
}

std::string PivotCommand::getScriptText() const
{
    zelk::ostringstream line;
    line << "zelk.changePivot(" << _newPivot.x() << ", " << _newPivot.y() << ", " << _newPivot.z() << ")";
    return line.str();
}

std::string PivotCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.changePivot(x, y, z)\n"
           "-- Changes the position of the pivot point to a given point.\n"
           "-- x, y, z: The coordinate at which the new pivot should be located.\n";
}
