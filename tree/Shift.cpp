#include <tree/Shift.h>

#include <tree/Clipboard.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/ModelBase.h>

#include <framework/base/Messenger.h>

#include <osg/Group>

#include <algorithm>

namespace ShiftRecords {

bool PositionOrder::operator()(const osg::ref_ptr<fltapi::Record>& a, const osg::ref_ptr<fltapi::Record>& b) const
{
    if (!a || !b) return !a && b;
    if (a->getPosition() != b->getPosition()) return a->getPosition() < b->getPosition();
    return a.get() < b.get();
}

std::string labelFor(int delta)
{
    switch (delta)
    {
    case FAR_LEFT: return "Shift Far Left";
    case LEFT: return "Shift Left";
    case RIGHT: return "Shift Right";
    case FAR_RIGHT: return "Shift Far Right";
    default: return std::string();
    }
}

bool highestFirst(int delta) { return (delta >= 1 && delta < FAR_RIGHT) || delta == FAR_LEFT; }

namespace {

std::vector<osg::ref_ptr<fltapi::Record>> inShiftOrder(std::vector<osg::ref_ptr<fltapi::Record>> records, int delta)
{
    std::sort(records.begin(), records.end(), PositionOrder());
    if (highestFirst(delta)) std::reverse(records.begin(), records.end());
    return records;
}

} // namespace

bool shiftRecord(fltapi::Record* record, int delta, SelectionSet* selection, Sync* sync, int& oldPosition)
{
    oldPosition = record ? record->getPosition() : -1;
    fltapi::PrimNodeRecord* parent = record ? record->getParent() : nullptr;
    if (!selection || !sync || !parent) return false;
    const int primaryIndex = parent->indexOfPrimaryChild(record);
    const int primaries = static_cast<int>(parent->getNumPrimaryChildren());

    int farLeft = parent->getFirstPrimaryChild() ? parent->getFirstPrimaryChild()->getPosition() : 0;
    if (fltapi::Record* list = parent->getFirstChildWithOpcode(72)) farLeft = std::max(farLeft, list->getPosition() + 1);
    const int farRight = parent->getLastPrimaryChild() ? parent->getLastPrimaryChild()->getPosition() : 0;

    int target = -1;
    if (primaryIndex >= 0)
    {
        // A vertex list never moves, and nothing moves across it.
        if (delta > 0)
        {
            const fltapi::PrimNodeRecord* next = parent->getPrimaryChild(primaryIndex + 1);
            if (primaryIndex < primaries - 1 && next && next->getOpcode() != 72)
                target = delta == FAR_RIGHT ? farRight : static_cast<int>(std::min<long long>(
                                                             (long long)oldPosition + delta, farRight));
        }
        else
        {
            const fltapi::PrimNodeRecord* previous = parent->getPrimaryChild(primaryIndex - 1);
            if (primaryIndex > 0 && previous && previous->getOpcode() != 72)
                target = delta == FAR_LEFT ? farLeft : static_cast<int>(std::max<long long>(
                                                           (long long)oldPosition + delta, farLeft));
        }
    }
    bool moved = false;
    if (target >= 0 && target != oldPosition)
    {
        osg::ref_ptr<fltapi::Record> displaced = parent->getChild(target);
        osg::ref_ptr<osg::Group> group = dynamic_cast<osg::Group*>(sync->getNode(parent));
        osg::ref_ptr<osg::Node> node = sync->getNode(record);
        moved = parent->moveChild(oldPosition, target);
        osg::ref_ptr<osg::Node> other = displaced ? sync->getNode(displaced.get()) : nullptr;
        if (moved && group && node && other)
        {
            const unsigned a = group->getChildIndex(node.get()), b = group->getChildIndex(other.get());
            if (a < group->getNumChildren() && b < group->getNumChildren())
            {
                group->setChild(a, other.get());
                group->setChild(b, node.get());
            }
        }
    }
    if (ModelBase* model = selection->getModel()) model->redrawViewports();
    return moved;
}

void shiftRecords(const std::vector<osg::ref_ptr<fltapi::Record>>& records, SelectionSet* selection, Sync* sync,
                  int delta, PositionMap& positions)
{
    for (const auto& record : inShiftOrder(records, delta))
    {
        int before = -1;
        if (!shiftRecord(record.get(), delta, selection, sync, before)) break;
        positions[record] = before;
    }
}

bool shift(ModelBase* model, int delta)
{
    Sync* sync = model ? model->getSync() : nullptr;
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!sync || !set) return false;
    std::vector<osg::ref_ptr<fltapi::Record>> records;
    for (const HierarchyManipulators::SelectedNodes& group : HierarchyManipulators::selectedNodes(*set))
    {
        if (group.kind == &typeid(UnsupportedSelection)) continue;
        for (fltapi::Record* record : group.records) records.push_back(record);
    }
    std::sort(records.begin(), records.end(), PositionOrder());
    const fltapi::PrimNodeRecord* parent = records.empty() ? nullptr : records.front()->getParent();
    for (const auto& record : records)
    {
        const fltapi::PrimNodeRecord* node = record->asPrimNode();
        if (node && node->isExternallyReferenced())
        {
            Messenger::instance()->warning("Can't modify externally referenced geometry.", false, 0);
            return false;
        }
        if (record->getParent() != parent)
        {
            Messenger::instance()->warning("Only records with the same parent can be shifted simultaneously.", false,
                                           0);
            return false;
        }
    }
    PositionMap positions;
    shiftRecords(records, set, sync, delta, positions);
    if (positions.empty()) return false;
    set->update(false);
    model->setModified(true);
    std::unique_ptr<ShiftCommand> command(new ShiftCommand(model, delta, labelFor(delta)));
    command->setPositions(positions);
    model->getCommandHistory().add(std::move(command));
    return true;
}

} // namespace ShiftRecords

ShiftCommand::ShiftCommand(ModelBase* document, int delta, const std::string& label)
    : document(document), delta(delta)
{
    name = label;
}

void ShiftCommand::setPositions(const ShiftRecords::PositionMap& map) { positions = map; }

void ShiftCommand::undo()
{
    Sync* sync = document ? document->getSync() : nullptr;
    SelectionSet* set = document ? document->getSelectionSet() : nullptr;
    if (!sync || !set) return;
    delta = -delta;
    // Each record goes back to where the last application found it, in the order a
    // shift by the new amount takes, so that none lands on a record still to move.
    std::vector<std::pair<osg::ref_ptr<fltapi::Record>, int>> order(positions.begin(), positions.end());
    std::sort(order.begin(), order.end(),
              [](const auto& a, const auto& b) { return a.first->getPosition() < b.first->getPosition(); });
    if (ShiftRecords::highestFirst(delta)) std::reverse(order.begin(), order.end());
    ShiftRecords::PositionMap next;
    for (const auto& entry : order)
    {
        const int step = entry.second - entry.first->getPosition();
        int before = -1;
        if (step != 0) ShiftRecords::shiftRecord(entry.first.get(), step, set, sync, before);
        else before = entry.first->getPosition();
        next[entry.first] = before;
    }
    positions.swap(next);
    set->update(false);
}

void ShiftCommand::redo() { undo(); }

void ShiftCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    if (!newRecord || !newRecord->isPrimary()) return;
    auto it = positions.find(oldRecord);
    if (it == positions.end()) return;
    const int position = it->second;
    positions.erase(it);
    positions[newRecord] = position;
}

std::string ShiftCommand::getScriptText() const
{
    if (name == "Shift Far Left") return "zelk.shiftFarLeft()";
    if (name == "Shift Left") return "zelk.shiftLeft()";
    if (name == "Shift Right") return "zelk.shiftRight()";
    if (name == "Shift Far Right") return "zelk.shiftFarRight()";
    return std::string();
}

std::string ShiftCommand::getDescriptionText() const
{
    std::string line;
    if (name == "Shift Far Left") line = "all the way to the left";
    else if (name == "Shift Left") line = "one step to the left";
    else if (name == "Shift Right") line = "one step to the right";
    else if (name == "Shift Far Right") line = "all the way to the right";
    else return std::string();
    return "--\n-- " + getScriptText() + "\n-- Shift selected nodes " + line +
           ".\n-- returns: true if any nodes were shifted.\n";
}
