#include <selection/SelectionSet.h>
#include <selection/SoftSelection.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionHooks.h>
#include <selection/SelectionKinds.h>
#include <selection/VertexSelection.h>

#include <display/DisplayHelpers.h>
#include <display/DisplayHooks.h>
#include <display/FaceDisplayClasses.h>
#include <viewport/PickParameters.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/Tool.h>
#include <framework/base/Messenger.h>

#include <fltapi/MeasureVisitors.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>

#include <osg/NodeVisitor>

#include <cfloat>
#include <climits>
#include <cstdio>

const char* const SELECT_NONE_LINE = "zelk.selectNone()";
const char* const SELECT_NONE_HELP = "--\n-- zelk.selectNone()\n-- Clears all selections.\n";

SelectionListener::~SelectionListener() = default;
PivotListener::~PivotListener() = default;

namespace {

/// The busy cursor for the length of a change.
struct Busy
{
    Busy() : on(zelk::frameworkHooks().beginBusy()) {}
    ~Busy()
    {
        if (on) zelk::frameworkHooks().endBusy();
    }
    bool on;
};

/// Whether `selection` holds `record` among the records of its kind.
bool holdsRecord(const Selection& selection, const fltapi::Record* record)
{
    if (!record || modeOfRecord(record) != selection.getMode()) return false;
    const SelectionKind* kind = findSelectionKind(selection.getMode());
    return kind && kind->holds && kind->holds(selection, record);
}

/// The records a selection of a record kind holds; empty for vertices and sides.
std::vector<fltapi::Record*> heldRecords(const Selection& selection)
{
    const SelectionKind* kind = findSelectionKind(selection.getMode());
    return kind && kind->records ? kind->records(selection) : std::vector<fltapi::Record*>();
}

osg::ref_ptr<FltVertex> listStart(fltapi::VertexListRecord* list)
{
    // Before every position of the list in the vertex order.
    osg::ref_ptr<FltVertex> probe = new FltVertex;
    probe->set(list, INT_MIN);
    return probe;
}

/// Collects what lies strictly below one record: records, and vertex lists.
class BelowVisitor : public fltapi::RecordVisitor
{
public:
    BelowVisitor(fltapi::Record* root, bool ownLists) : RecordVisitor(TRAVERSE_ALL), _root(root), _ownLists(ownLists) {}
    void apply(fltapi::Record& record) override
    {
        if (&record != _root)
        {
            if (auto* list = dynamic_cast<fltapi::VertexListRecord*>(&record))
            {
                if (_ownLists || list->getParent() != _root) lists.push_back(list);
            }
            else if (record.isPrimary())
                records.push_back(&record);
        }
        traverse(record);
    }
    using fltapi::RecordVisitor::apply;

    std::vector<fltapi::Record*> records;
    std::vector<fltapi::VertexListRecord*> lists;

private:
    fltapi::Record* _root;
    bool _ownLists;
};

class DirtyDisplayListVisitor : public osg::NodeVisitor
{
public:
    DirtyDisplayListVisitor() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override
    {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i) geode.getDrawable(i)->dirtyDisplayList();
        traverse(geode);
    }
};

} // namespace

/// The selection mode whose kind holds records of `record`'s class; -1 for none.
int modeOfRecord(const fltapi::Record* record)
{
    const int opcode = record->getOpcode();
    for (const SelectionKind& kind : selectionKinds())
        for (int held : kind.opcodes)
            if (held == opcode) return kind.mode;
    return UnsupportedSelection::isUnsupportedRecord(record) ? UNSUPPORTED_MODE : -1;
}

/// A selection of `mode` holding `records` (each of the mode's record class).
Selection* makeFromRecords(int mode, const std::vector<fltapi::Record*>& records, Sync* sync)
{
    const SelectionKind* kind = findSelectionKind(mode);
    return kind && kind->fromRecords ? kind->fromRecords(records, sync) : nullptr;
}


// ---------------------------------------------------------------------------

SelectionSet::SelectionSet(ModelBase* model) : _model(model), _softSelection(new SoftSelection)
{
    _softSelection->setSelectionSet(this);
    _softSelection->setModel(model);
}

SelectionSet::~SelectionSet()
{
    // The document is going: its selection is let go without refreshing its views.
    _model = nullptr;
    _softSelection->setModel(nullptr);
    clear(false, false);
    _softSelection.reset();
    if (_highlightGroup)
        while (_highlightGroup->getNumParents() > 0)
            _highlightGroup->getParent(0)->removeChild(_highlightGroup.get());
}

void SelectionSet::setModel(ModelBase* model)
{
    _model = model;
    _softSelection->setModel(model);
}

Sync* SelectionSet::getSync() const { return _model ? _model->getSync() : nullptr; }

void SelectionSet::redrawViewports()
{
    if (_model) _model->redrawViewports();
}

void SelectionSet::updateNormals()
{
    if (_model) selectionHooks().updateNormals(_model);
}

void SelectionSet::updateDofPreview()
{
    // A set whose document is going has no preview to refresh.
    if (_model) selectionHooks().updateDofPreview();
}

void SelectionSet::refreshTool()
{
    Tool* tool = _model ? _model->getTool() : nullptr;
    if (!tool) return;
    tool->selectionChanged();
    tool->redrawViewports();
}

std::unique_ptr<SelectionCommand> SelectionSet::beginCommand()
{
    auto command = std::make_unique<SelectionCommand>(this);
    command->setOldSelection(this, _pivot, _pivotValid);
    return command;
}

void SelectionSet::completeCommand(std::unique_ptr<SelectionCommand> command, const std::string& scriptLine,
                                   const std::string& helpText)
{
    if (!command) return;
    command->setNewSelection(this, _pivot, _pivotValid);
    if (zelk::frameworkHooks().isRecordingImplicitSelections())
    {
        // An empty result (a click on nothing included) always records a valid line.
        const bool empty = getNumPrimitives() == 0;
        if (!empty && scriptLine == RESULTING_SELECTION_LINE)
        {
            std::string help;
            command->setScriptLine(selectionScriptLine(help));
            command->setScriptHelp(help);
        }
        else
        {
            command->setScriptLine(empty ? SELECT_NONE_LINE : scriptLine);
            command->setScriptHelp(empty ? SELECT_NONE_HELP : helpText);
        }
    }
    if (_model) _model->getCommandHistory().add(std::move(command));
}

bool SelectionSet::refusesExternalGeometry(const Selection& selection)
{
    Tool* tool = _model ? _model->getTool() : nullptr;
    if (!tool || !tool->modifiesGeometry || !selection.containsExternalGeometry()) return false;
    Messenger::instance()->warning("Can't modify externally referenced geometry.");
    redrawViewports();
    return true;
}

void SelectionSet::refreshAfterChange(bool list, bool pivot, EditItems edit)
{
    rebuildHighlight();
    if (list) updateSelectionList();
    displayHooks().refreshHierarchyViewStates(_model);
    if (pivot) updatePivot();
    refreshTool();
    notifySelectionListeners(true);
    updateDofPreview();
    if (edit != EDIT_AS_IS) selectionHooks().setEditItemsActive(edit == EDIT_ON);
}

bool SelectionSet::select(Selection* selection, bool record, bool updateList, bool updatePivot,
                          const std::string& scriptLine, const std::string& helpText)
{
    std::unique_ptr<Selection> callers;
    return addSelection(selection, callers, record, updateList, updatePivot, scriptLine, helpText);
}

bool SelectionSet::addSelection(Selection* selection, std::unique_ptr<Selection>& given, bool record,
                                bool updateList, bool updatePivot, const std::string& scriptLine,
                                const std::string& helpText)
{
    if (!selection || selection->getNumPrimitives() == 0)
    {
        redrawViewports();
        return false;
    }
    if (refusesExternalGeometry(*selection)) return false;
    Busy busy;
    std::unique_ptr<SelectionCommand> command = record ? beginCommand() : nullptr;
    Selection* remaining = checkRecursion(selection);
    std::unique_ptr<Selection> owned(remaining != selection ? remaining : nullptr);
    if (!remaining || remaining->getNumPrimitives() == 0)
    {
        Messenger::instance()->warning("Recursive selection is not allowed.");
        redrawViewports();
        return false;
    }
    remaining->markRecords();
    auto member = _members.find(remaining->getMode());
    if (member == _members.end())
    {
        // A selection nobody else keeps becomes the member as it is: copying a
        // large one would cost as much again as making it.
        if (owned) _members[remaining->getMode()] = std::move(owned);
        else if (given && given.get() == remaining) _members[remaining->getMode()] = std::move(given);
        else _members[remaining->getMode()].reset(remaining->clone(getSync()));
    }
    else
    {
        const int before = member->second->getNumPrimitives();
        member->second->add(*remaining);
        if (member->second->getNumPrimitives() == before) return false;
    }
    owned.reset();
    refreshAfterChange(updateList, updatePivot, EDIT_ON);
    redrawViewports();
    updateNormals();
    const bool recorded = command != nullptr;
    completeCommand(std::move(command), scriptLine, helpText);
    return recorded;
}

bool SelectionSet::toggle(Selection* selection, bool record, bool quiet, const std::string& scriptLine,
                          const std::string& helpText)
{
    if (!selection)
    {
        redrawViewports();
        return false;
    }
    Busy busy;
    if (refusesExternalGeometry(*selection)) return false;
    std::unique_ptr<SelectionCommand> command = record ? beginCommand() : nullptr;
    Selection* remaining = checkRecursion(selection);
    std::unique_ptr<Selection> owned(remaining != selection ? remaining : nullptr);
    if (!remaining || remaining->getNumPrimitives() == 0)
    {
        if (!quiet) Messenger::instance()->warning("Recursive selection is not allowed.");
        redrawViewports();
        return false;
    }
    auto member = _members.find(remaining->getMode());
    if (member == _members.end())
        select(remaining, false, true, true);
    else
    {
        member->second->toggle(*remaining);
        member->second->markRecords();
        if (member->second->getNumPrimitives() == 0) _members.erase(member);
        // The Edit menu stays active, also when the toggle emptied the set.
        refreshAfterChange(true, true, EDIT_ON);
        updateNormals();
    }
    owned.reset();
    displayHooks().refreshHierarchyViewStates(_model);
    completeCommand(std::move(command), scriptLine, helpText);
    return true;
}

bool SelectionSet::deselect(Selection* selection, bool record, bool updateList, bool updatePivot,
                            const std::string& scriptLine, const std::string& helpText)
{
    if (!selection)
    {
        redrawViewports();
        return false;
    }
    std::unique_ptr<SelectionCommand> command = record ? beginCommand() : nullptr;
    Busy busy;
    bool changed = false;
    auto member = _members.find(selection->getMode());
    if (member != _members.end())
    {
        if (member->second.get() == selection)
        {
            std::unique_ptr<Selection> gone = std::move(member->second);
            _members.erase(member);
            gone->unmarkRecords();
            changed = true;
        }
        else if (member->second->remove(*selection))
        {
            changed = true;
            if (member->second->getNumPrimitives() == 0)
            {
                member->second->unmarkRecords();
                _members.erase(member);
            }
        }
        if (changed) refreshAfterChange(updateList, updatePivot, _members.empty() ? EDIT_OFF : EDIT_AS_IS);
    }
    redrawViewports();
    updateNormals();
    if (changed) completeCommand(std::move(command), scriptLine, helpText);
    return changed;
}

std::unique_ptr<Selection> SelectionSet::takeMember(Selection* member, bool updateList, bool updatePivot)
{
    auto found = member ? _members.find(member->getMode()) : _members.end();
    if (found == _members.end() || found->second.get() != member)
    {
        redrawViewports();
        updateNormals();
        return nullptr;
    }
    Busy busy;
    std::unique_ptr<Selection> gone = std::move(found->second);
    _members.erase(found);
    gone->unmarkRecords();
    gone->detachHighlight();
    // Its lists no longer draw, as their destruction would have noted.
    ZelkPolygon::noteDrawChange();
    refreshAfterChange(updateList, updatePivot, _members.empty() ? EDIT_OFF : EDIT_AS_IS);
    redrawViewports();
    updateNormals();
    return gone;
}

bool SelectionSet::setSelection(Selection* selection, bool record, const std::string& scriptLine,
                                const std::string& helpText)
{
    std::unique_ptr<Selection> callers;
    return replaceSelection(selection, callers, record, scriptLine, helpText);
}

bool SelectionSet::setSelection(std::unique_ptr<Selection> selection, bool record, const std::string& scriptLine,
                                const std::string& helpText)
{
    Selection* given = selection.get();
    return replaceSelection(given, selection, record, scriptLine, helpText);
}

bool SelectionSet::setMeasuredSelection(std::unique_ptr<Selection> selection, const osg::Vec3d& min,
                                        const osg::Vec3d& max)
{
    _carriedBoxOf = selection.get();
    _carriedMin = _carriedReachMin = min;
    _carriedMax = _carriedReachMax = max;
    _carriedReachValid = true;
    const bool recorded = setSelection(std::move(selection), false);
    _carriedBoxOf = nullptr;
    return recorded;
}

bool SelectionSet::replaceSelection(Selection* selection, std::unique_ptr<Selection>& given, bool record,
                                    const std::string& scriptLine, const std::string& helpText)
{
    const bool changed = wouldChange(selection);
    std::unique_ptr<SelectionCommand> command = changed && record ? beginCommand() : nullptr;
    clear(false, false);
    if (selection)
        addSelection(selection, given, false, true, changed, std::string(), std::string());
    else
    {
        if (changed) updatePivot();
        refreshTool();
        notifySelectionListeners(true);
        updateDofPreview();
    }
    const bool recorded = command != nullptr;
    completeCommand(std::move(command), scriptLine, helpText);
    if (!zelk::appHooks().isScriptMode()) displayHooks().refreshHierarchyViewStates(_model);
    return recorded;
}

void SelectionSet::clear(const bool& record, const bool& refreshToolToo)
{
    emptySelection(record, true, refreshToolToo);
}

void SelectionSet::emptySelection(bool record, bool scriptLine, bool refreshToolToo)
{
    if (record && !_members.empty())
    {
        std::unique_ptr<SelectionCommand> command = beginCommand();
        if (scriptLine)
        {
            command->setScriptLine(SELECT_NONE_LINE);
            command->setScriptHelp(SELECT_NONE_HELP);
        }
        // The after state is the empty selection with the pivot as it stays.
        std::map<int, std::unique_ptr<Selection>> members;
        members.swap(_members);
        command->setNewSelection(this, _pivot, _pivotValid);
        members.swap(_members);
        if (_model) _model->getCommandHistory().add(std::move(command));
    }
    removeHighlights();
    selectionHooks().clearSelectionList();
    for (auto& member : _members) member.second->unmarkRecords();
    _members.clear();
    if (!zelk::appHooks().isScriptMode()) displayHooks().refreshHierarchyViewStates(_model);
    if (refreshToolToo) refreshTool();
    notifySelectionListeners(true);
    updateDofPreview();
    selectionHooks().setEditItemsActive(false);
    updateNormals();
}

void SelectionSet::update(const bool& recomputePivot) { update(recomputePivot, false); }

void SelectionSet::update(bool recomputePivotToo, bool boxHeld)
{
    if (!_model) return;
    const bool batch = zelk::appHooks().isQuiet();
    if (!batch)
    {
        selectionHooks().updateLargeVertices(_model);
        for (auto& member : _members) member.second->update(getSync());
        rebuildHighlight();
    }
    if (recomputePivotToo) recomputePivot(boxHeld);
    notifySelectionListeners(false);
    if (!batch)
    {
        redrawViewports();
        updateNormals();
    }
}

void SelectionSet::updateMovedVertices() { updateRewrittenVertices(true); }

void SelectionSet::updateShownNormals() { updateRewrittenVertices(false); }

void SelectionSet::updateRewrittenVertices(bool moved)
{
    if (!_model) return;
    bool inPlace = !zelk::appHooks().isQuiet();
    for (auto& member : _members) inPlace = inPlace && member.second->drawsDisplayArrays();
    if (!inPlace)
    {
        update(false);
        return;
    }
    selectionHooks().updateLargeVertices(_model);
    // The highlights draw the arrays the display marked changed; their bounds change
    // only with the positions.
    if (moved)
        for (auto& member : _members) member.second->dirtyHighlightBounds();
    notifySelectionListeners(false);
    redrawViewports();
    updateNormals();
}

void SelectionSet::setPivot(const osg::Vec3d& pivot, const short& mode, const bool& valid)
{
    if (mode == 1 && _model)
    {
        auto command = std::make_unique<PivotCommand>(this);
        command->setOldPivot(_storedPivot);
        command->setNewPivot(pivot);
        _model->getCommandHistory().add(std::move(command));
    }
    if (mode > 0) _storedPivot = pivot;
    _pivotValid = valid;
    if (pivot != _pivot)
    {
        _previousPivot = _pivot;
        _pivot = pivot;
        updatePivotFields();
    }
    notifyPivotListeners(mode);
    redrawViewports();
}

void SelectionSet::updatePivot() { recomputePivot(false); }

bool SelectionSet::sameItems(const PivotBox& box) const
{
    if (box.items.size() != _members.size()) return false;
    size_t k = 0;
    for (const auto& member : _members)
    {
        const auto& kept = box.items[k++];
        if (kept.first != member.first || !kept.second || kept.second != member.second->getItemsToken()) return false;
    }
    return true;
}

bool SelectionSet::pivotBoxHolds() const
{
    const Sync* sync = getSync();
    return _pivotBox.valid && sync && sync->getRootNode() && !zelk::appHooks().isQuiet() &&
           sync->getDisplayChanges() == _pivotBox.displayChanges && sameItems(_pivotBox);
}

bool SelectionSet::heldReachBox(osg::Vec3d& min, osg::Vec3d& max, bool& valid) const
{
    if (!pivotBoxHolds()) return false;
    min = _pivotBox.reachMin;
    max = _pivotBox.reachMax;
    valid = _pivotBox.reachValid;
    return true;
}

void SelectionSet::joinReachBox(const osg::Vec3d& low, const osg::Vec3d& high)
{
    // As `transform::Reach` joins them: a box without a first coordinate is left out.
    if (low.x() > high.x()) return;
    PivotBox& box = _pivotBox;
    if (!box.reachValid) box.reachMin = low, box.reachMax = high;
    for (int k = 0; k < 3; ++k)
    {
        box.reachMin[k] = std::min(box.reachMin[k], low[k]);
        box.reachMax[k] = std::max(box.reachMax[k], high[k]);
    }
    box.reachValid = true;
}

SelectionSet::GrowableBox SelectionSet::growableBox() const
{
    GrowableBox box;
    if (_members.size() != 1) return box;
    const auto& member = *_members.begin();
    const Selection& selection = *member.second;
    if (!selection.measuresWholeSubtrees() || selection.getNumPrimitives() == 0) return box;
    osg::Vec3d low, high;
    // The pivot's box is the member's own when the member measured a box (its reach box
    // then holds it too); a member that measured none counts as the origin there.
    if (pivotBoxHolds() && _pivotBox.reachValid && _pivotBox.reachMin == _pivotBox.min &&
        _pivotBox.reachMax == _pivotBox.max)
    {
        low = _pivotBox.min;
        high = _pivotBox.max;
    }
    else
    {
        // Items whose last measurement met a placement are not measured for nothing
        // (measured items say so again below, from this measurement).
        if (!selection.measuredWholeSubtreesAsStored()) return box;
        resetBox(low, high);
        selection.getBoundingBox(low, high);
        if (low.x() > high.x()) return box;
    }
    // Asked after the measurement: of the items held now, unchanged while the pivot's box holds.
    if (!selection.measuredWholeSubtreesAsStored()) return box;
    box.valid = true;
    box.min = low;
    box.max = high;
    box.mode = member.first;
    box.items = selection.getItemsToken();
    return box;
}

void SelectionSet::updateGrown(const GrowableBox& before, const std::vector<fltapi::FaceRecord*>& grown)
{
    const bool same = before.valid && before.items && _members.size() == 1 &&
                      _members.begin()->first == before.mode &&
                      _members.begin()->second->getItemsToken() == before.items;
    if (!same)
    {
        update(true);
        return;
    }
    // Each list read as the member's measurement reads it below items measured as stored
    // (under the exact identity: finite points plus zero, no negative zero), so the
    // extremes of the same points come out the same in any order.
    FltBoundingSphereVisitor visitor;
    for (fltapi::FaceRecord* face : grown)
        if (fltapi::VertexListRecord* list = face ? face->getVertexList() : nullptr) list->accept(visitor);
    osg::Vec3d min = before.min, max = before.max;
    for (int k = 0; k < 3; ++k)
    {
        min[k] = std::min(min[k], visitor.min[k]);
        max[k] = std::max(max[k], visitor.max[k]);
    }
    _pivotBox.valid = true;
    _pivotBox.min = _pivotBox.reachMin = min;
    _pivotBox.max = _pivotBox.reachMax = max;
    _pivotBox.reachValid = true;
    _pivotBox.items.assign(1, std::make_pair(before.mode, before.items));
    update(true, true);
}

void SelectionSet::recomputePivot(bool boxHeld)
{
    // The box held is the members' still when they hold the same items: the caller
    // vouches that nothing it is measured from changed in its own update of the display.
    const bool reuse = boxHeld && _pivotBox.valid && sameItems(_pivotBox);
    _pivotBox.valid = false;
    _pivotValid = false;
    if (!_members.empty())
    {
        osg::Vec3d min, max;
        resetBox(min, max);
        const osg::Vec3d start = min, end = max;
        if (reuse)
        {
            min = _pivotBox.min;
            max = _pivotBox.max;
        }
        else
        {
            _pivotBox.items.clear();
            _pivotBox.reachValid = false;
            for (auto& member : _members)
            {
                _pivotBox.items.emplace_back(member.first, member.second->getItemsToken());
                // The reach check's box of the member: started empty, for every member.
                osg::Vec3d low = start, high = end;
                if (member.second.get() == _carriedBoxOf)
                {
                    // The faces' own boxes, as measured for them: the same points.
                    if (_carriedReachValid) joinReachBox(_carriedReachMin, _carriedReachMax);
                    if (member.second->getNumPrimitives() == 0) continue;
                    low = _carriedMin;
                    high = _carriedMax;
                }
                else
                {
                    member.second->getBoundingBox(low, high);
                    joinReachBox(low, high);
                    if (member.second->getNumPrimitives() == 0) continue;
                    // The pivot's starts as zeros: a kind that measures nothing counts as the origin.
                    if (low == start && high == end)
                    {
                        low = high = osg::Vec3d();
                        member.second->getBoundingBox(low, high);
                    }
                }
                for (int i = 0; i < 3; ++i)
                {
                    min[i] = std::min(min[i], low[i]);
                    max[i] = std::max(max[i], high[i]);
                }
            }
        }
        if (const Sync* sync = getSync())
        {
            _pivotBox.valid = true;
            _pivotBox.min = min;
            _pivotBox.max = max;
            _pivotBox.displayChanges = sync->getDisplayChanges();
        }
        if (min != start && max != end)
        {
            _pivotValid = true;
            _previousPivot = _pivot;
            _pivot = min + (max - min) * 0.5;
            notifyPivotListeners(0);
            updatePivotFields();
            _storedPivot = _pivot;
        }
    }
    redrawViewports();
    updateNormals();
}

void SelectionSet::updatePivotFields()
{
    std::array<std::string, 10> texts;
    const osg::Vec3d delta = _pivot - _previousPivot;
    const double values[10] = {_previousPivot.x(), _previousPivot.y(), _previousPivot.z(), _pivot.x(), _pivot.y(),
                               _pivot.z(), delta.x(), delta.y(), delta.z(), delta.length()};
    for (int i = 0; i < 10; ++i)
    {
        char text[64];
        std::snprintf(text, sizeof text, "%.6f", values[i]);
        texts[static_cast<size_t>(i)] = text;
    }
    selectionHooks().showPivotFields(texts);
}

bool SelectionSet::hasPivot() const { return !_members.empty() && _pivotValid && !_highlightHidden; }

void SelectionSet::updateSelectionList()
{
    if (!_model || zelk::appHooks().isQuiet()) return;
    selectionHooks().showSelectionList(_model, *this);
}

std::vector<Selection*> SelectionSet::getSelections() const
{
    std::vector<Selection*> result;
    for (const auto& member : _members) result.push_back(member.second.get());
    return result;
}

Selection* SelectionSet::getSelection(const std::type_info& kind) const
{
    for (const auto& member : _members)
        if (typeid(*member.second) == kind) return member.second.get();
    return nullptr;
}

Selection* SelectionSet::getSelectionForMode(int mode) const
{
    auto found = _members.find(mode);
    return found == _members.end() ? nullptr : found->second.get();
}

unsigned SelectionSet::getNumPrimitives() const
{
    unsigned count = 0;
    for (const auto& member : _members) count += static_cast<unsigned>(member.second->getNumPrimitives());
    return count;
}

std::set<std::string> SelectionSet::getNames() const
{
    std::set<std::string> names;
    for (const auto& member : _members)
    {
        const std::set<std::string> some = member.second->getNames();
        names.insert(some.begin(), some.end());
    }
    return names;
}

bool SelectionSet::containsExternalGeometry() const
{
    for (const auto& member : _members)
        if (member.second->containsExternalGeometry()) return true;
    return false;
}

std::vector<std::unique_ptr<Selection>> SelectionSet::cloneSelections(Sync* sync) const
{
    std::vector<std::unique_ptr<Selection>> copies;
    for (const auto& member : _members) copies.emplace_back(member.second->clone(sync));
    return copies;
}

void SelectionSet::notifySelectionListeners(bool changed)
{
    const std::set<SelectionListener*> listeners = _selectionListeners;
    for (SelectionListener* listener : listeners) listener->selectionChanged(changed);
}

void SelectionSet::notifyPivotListeners(int mode)
{
    const std::set<PivotListener*> listeners = _pivotListeners;
    for (PivotListener* listener : listeners) listener->pivotChanged(_pivot, mode);
}

void SelectionSet::attachHighlightGroup(osg::Group* root)
{
    if (_highlightGroup)
        while (_highlightGroup->getNumParents() > 0)
            _highlightGroup->getParent(0)->removeChild(_highlightGroup.get());
    _highlightGroup = new osg::Group;
    if (_highlightHidden) _highlightGroup->setNodeMask(0);
    if (root) root->addChild(_highlightGroup.get());
    osg::Group* weights = _softSelection->getDisplayGroup();
    while (weights->getNumParents() > 0) weights->getParent(0)->removeChild(weights);
    if (root) root->addChild(weights);
    rebuildHighlight();
}

void SelectionSet::rebuildHighlight()
{
    if (_highlightGroup)
    {
        _highlightGroup->removeChildren(0, _highlightGroup->getNumChildren());
        for (auto& member : _members) _highlightGroup->addChild(member.second->getNode());
    }
    redrawViewports();
}

void SelectionSet::removeHighlights()
{
    if (_highlightGroup) _highlightGroup->removeChildren(0, _highlightGroup->getNumChildren());
    redrawViewports();
}

void SelectionSet::dirtyHighlightDisplayLists()
{
    if (!_highlightGroup) return;
    DirtyDisplayListVisitor visitor;
    _highlightGroup->accept(visitor);
}

void SelectionSet::setHighlightHidden(bool hidden)
{
    _highlightHidden = hidden;
    if (_highlightGroup) _highlightGroup->setNodeMask(hidden ? 0u : 0xFFFFFFu);
}

// ---------------------------------------------------------------------------
// The recursion rule

bool SelectionSet::hasAncestorIn(const fltapi::Record* record, const Selection& selection)
{
    if (!record) return false;
    for (const fltapi::Record* ancestor : record->getAncestors())
        if (holdsRecord(selection, ancestor)) return true;
    return false;
}

bool SelectionSet::hasSelectedAncestor(const fltapi::Record* record) const
{
    if (!record || _members.empty()) return false;
    for (const fltapi::Record* ancestor : record->getAncestors())
        if (isRecordSelected(ancestor)) return true;
    return false;
}

bool SelectionSet::isRecordSelected(const fltapi::Record* record) const
{
    if (!record) return false;
    const int mode = modeOfRecord(record);
    const Selection* member = mode < 0 ? nullptr : getSelectionForMode(mode);
    return member && holdsRecord(*member, record);
}

bool SelectionSet::hasSelectedPrimitives() const
{
    for (const auto& member : _members)
        if (member.second->getNumPrimitives() > 0) return true;
    return false;
}

void SelectionSet::deselectDescendants(fltapi::Record* record) { deselectBelow({record}, false); }

void SelectionSet::deselectBelow(const std::vector<fltapi::Record*>& records, bool ownLists)
{
    if (!_model) return;
    // Nothing selected: nothing below anything to deselect, and no walk.
    if (!hasSelectedPrimitives()) return;

    std::map<int, std::vector<fltapi::Record*>> below;
    std::vector<fltapi::VertexListRecord*> lists;
    // Below a face whose children are all vertex lists lie only its corners and sides:
    // with none of those selected, it needs no walk (inverting a quarter million faces
    // made a walk and two vectors for each).
    const bool cornersOrSides = getSelectionForMode(VERTEX_MODE) || getSelectionForMode(EDGE_MODE);
    for (fltapi::Record* record : records)
    {
        if (!record) continue;
        if (!cornersOrSides && record->getOpcode() == fltapi::FaceRecord::OPCODE &&
            displayhelpers::hasOnlyVertexLists(static_cast<const fltapi::FaceRecord&>(*record)))
            continue;
        BelowVisitor visitor(record, ownLists);
        record->accept(visitor);
        for (fltapi::Record* descendant : visitor.records)
            if (isRecordSelected(descendant)) below[modeOfRecord(descendant)].push_back(descendant);
        lists.insert(lists.end(), visitor.lists.begin(), visitor.lists.end());
    }
    for (auto& entry : below)
    {
        Selection* member = getSelectionForMode(entry.first);
        std::unique_ptr<Selection> gone(makeFromRecords(entry.first, entry.second, getSync()));
        if (member && gone) member->remove(*gone);
    }
    for (fltapi::VertexListRecord* list : lists)
    {
        deselectVerticesOfVertexList(list);
        deselectEdgesOfVertexList(list);
    }
}

bool SelectionSet::isVertexOnSelectedEdge(const FltVertex& vertex) const
{
    return isVertexOnSelectedEdge(vertex.getRecord(), vertex.getIndex());
}

bool SelectionSet::isVertexOnSelectedEdge(const fltapi::VertexListRecord* list, int index) const
{
    if (!list || index < 0 || index >= list->getNumVertices()) return false;
    const auto* edges = dynamic_cast<const EdgeSelection*>(getSelectionForMode(EDGE_MODE));
    if (!edges) return false;
    // Sides run within one list, and the set holds them ordered by their first end's list.
    auto* start = const_cast<fltapi::VertexListRecord*>(list);
    osg::ref_ptr<FltEdge> probe = new FltEdge(listStart(start).get(), nullptr);
    auto isVertex = [list, index](const FltVertex* v) { return v && v->getRecord() == list && v->getIndex() == index; };
    for (auto it = edges->getEdges().lower_bound(probe); it != edges->getEdges().end(); ++it)
    {
        const FltVertex* first = (*it)->getFirst();
        if (!first || first->getRecord() != list) break;
        if (isVertex(first) || isVertex((*it)->getSecond())) return true;
    }
    return false;
}

void SelectionSet::deselectVerticesOfVertexList(fltapi::VertexListRecord* list)
{
    auto* vertices = dynamic_cast<VertexSelection*>(getSelectionForMode(VERTEX_MODE));
    if (!_model || !vertices || !list) return;
    std::vector<SelectedVertex> gone;
    const VertexSelection::Vertices& held = vertices->getVertices();
    for (auto it = held.lowerBound(SelectedVertex(list, INT_MIN)); it != held.end() && it->getRecord() == list; ++it)
        gone.push_back(*it);
    if (gone.empty()) return;
    VertexSelection removed(getSync(), VertexSelection::Vertices(std::move(gone)));
    vertices->remove(removed);
}

void SelectionSet::deselectEdgesOfVertexList(fltapi::VertexListRecord* list)
{
    auto* edges = dynamic_cast<EdgeSelection*>(getSelectionForMode(EDGE_MODE));
    if (!_model || !edges || !list) return;
    osg::ref_ptr<FltEdge> probe = new FltEdge(listStart(list).get(), nullptr);
    FltEdgeSet gone;
    for (auto it = edges->getEdges().lower_bound(probe); it != edges->getEdges().end(); ++it)
    {
        if (!(*it)->getFirst() || (*it)->getFirst()->getRecord() != list) break;
        gone.insert(*it);
    }
    if (gone.empty()) return;
    EdgeSelection removed(getSync(), gone);
    edges->remove(removed);
}

void SelectionSet::deselectEdgeEnds(const FltEdge& edge)
{
    auto* vertices = dynamic_cast<VertexSelection*>(getSelectionForMode(VERTEX_MODE));
    if (!_model || !vertices) return;
    std::vector<SelectedVertex> ends;
    if (edge.getFirst()) ends.emplace_back(*edge.getFirst());
    if (edge.getSecond()) ends.emplace_back(*edge.getSecond());
    VertexSelection removed(getSync(), VertexSelection::Vertices(std::move(ends)));
    vertices->remove(removed);
}

Selection* SelectionSet::dropItems(Selection* incoming, Selection* dropped)
{
    std::unique_ptr<Selection> gone(dropped);
    if (!gone || gone->getNumPrimitives() == 0) return incoming;
    incoming->remove(*gone);
    return incoming->clone(getSync());
}

Selection* SelectionSet::checkRecursion(Selection* incoming)
{
    if (!_model || !incoming) return incoming;
    Sync* sync = getSync();
    if (auto* vertices = dynamic_cast<VertexSelection*>(incoming))
    {
        // The owner's verdict holds for every vertex of its list, and the vertices of
        // a list follow one another.
        const bool anyEdges = getSelectionForMode(EDGE_MODE) != nullptr;
        const fltapi::VertexListRecord* lastList = nullptr;
        bool ownerDropped = false;
        std::vector<SelectedVertex> dropped;
        if (const VertexSelection::WholeLists* whole = vertices->getWholeLists())
        {
            // Whole lists: the same verdicts, a list at a time, without making an item a corner.
            // With nothing selected (a conversion clears first) no owner is selected, and
            // the lists of faces converted whole each have one.
            const bool noneSelected = _members.empty();
            if (noneSelected && vertices->holdsWholeFaces()) return incoming;
            for (const VertexSelection::WholeList& held : *whole)
            {
                fltapi::VertexListRecord* list = held.list.get();
                fltapi::Record* owner = list->getParent();
                const bool ownerGone =
                    !owner || (!noneSelected && (isRecordSelected(owner) || hasSelectedAncestor(owner)));
                if (!ownerGone && !anyEdges) continue;
                for (int32_t i = 0; i < held.count; ++i)
                    if (ownerGone || isVertexOnSelectedEdge(list, i)) dropped.emplace_back(list, i);
            }
            if (dropped.empty()) return incoming;
            return dropItems(incoming, new VertexSelection(sync, VertexSelection::Vertices(std::move(dropped))));
        }
        for (const SelectedVertex& vertex : vertices->getVertices())
        {
            fltapi::VertexListRecord* list = vertex.getRecord();
            if (list != lastList || !lastList)
            {
                lastList = list;
                fltapi::Record* owner = list ? list->getParent() : nullptr;
                ownerDropped = !owner || isRecordSelected(owner) || hasSelectedAncestor(owner);
            }
            if (ownerDropped || (anyEdges && isVertexOnSelectedEdge(list, vertex.getIndex())))
                dropped.push_back(vertex);
        }
        if (dropped.empty()) return incoming;
        return dropItems(incoming, new VertexSelection(sync, VertexSelection::Vertices(std::move(dropped))));
    }
    if (auto* edges = dynamic_cast<EdgeSelection*>(incoming))
    {
        FltEdgeSet dropped;
        std::vector<osg::ref_ptr<FltEdge>> kept;
        for (const auto& edge : edges->getEdges())
        {
            fltapi::VertexListRecord* list = edge->getFirst() ? edge->getFirst()->getRecord() : nullptr;
            fltapi::Record* owner = list ? list->getParent() : nullptr;
            if (!owner || isRecordSelected(owner) || hasSelectedAncestor(owner)) dropped.insert(edge);
            else kept.push_back(edge);
        }
        for (const auto& edge : kept) deselectEdgeEnds(*edge);
        return dropItems(incoming, dropped.empty() ? nullptr : new EdgeSelection(sync, dropped));
    }

    std::vector<fltapi::Record*> dropped, kept;
    const std::vector<fltapi::Record*> held = heldRecords(*incoming);
    // What stays is only gathered to deselect what lies below it, and with nothing
    // selected nothing does: a first selection of a million faces keeps no list of them.
    const bool keep = hasSelectedPrimitives();
    if (keep) kept.reserve(held.size());
    // A record's ancestors are its parent's chain unless it is referenced itself, and
    // a million selected faces have a few thousand parents: the verdict is kept per parent.
    const fltapi::Record* lastParent = nullptr;
    bool lastDropped = false;
    std::vector<const fltapi::Record*> parents(held.size());
    if (!held.empty()) selectionsets::placingParents(held.data(), held.size(), parents.data());
    for (size_t i = 0; i < held.size(); ++i)
    {
        fltapi::Record* record = held[i];
        const fltapi::Record* parent = parents[i];
        bool drop = lastDropped;
        if (!parent || parent != lastParent)
        {
            drop = hasAncestorIn(record, *incoming) || hasSelectedAncestor(record);
            lastParent = parent;
            lastDropped = drop;
        }
        if (drop) dropped.push_back(record);
        else if (keep) kept.push_back(record);
    }
    // A face also gives up the selected corners and sides of its own vertex list.
    deselectBelow(kept, incoming->getMode() == POLYGON_MODE);
    return dropItems(incoming, dropped.empty() ? nullptr : makeFromRecords(incoming->getMode(), dropped, sync));
}

bool SelectionSet::wouldChange(Selection* selection) const
{
    if (_members.empty()) return selection && selection->getNumPrimitives() > 0;
    if (!selection) return true;
    for (const auto& member : _members)
    {
        if (member.second->getMode() != selection->getMode()) return true;
        if (*member.second != *selection) return true;
    }
    return false;
}

// ---------------------------------------------------------------------------

Selection* createSelectionForRecord(fltapi::Record* record, fltapi::VertexListRecord* list, Sync* sync)
{
    if (!record) return nullptr;
    const int opcode = record->getOpcode();
    if (opcode >= 68 && opcode <= 71)
    {
        if (!list) return nullptr;
        VertexSelection::Vertices vertices;
        vertices.append(SelectedVertex(list, list->indexOf(record)));
        return new VertexSelection(sync, std::move(vertices));
    }
    const int mode = modeOfRecord(record);
    if (mode < 0) return nullptr;
    return makeFromRecords(mode, {record}, sync);
}
