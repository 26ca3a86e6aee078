#include <selection/SelectionOperations.h>

#include <selection/FaceSelection.h>
#include <selection/RecordSets.h>
#include <selection/SelectionCommand.h>
#include <selection/SelectionKinds.h>
#include <selection/SelectionPaths.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>
#include <display/VertexReferences.h>

#include <viewport/PickParameters.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <exception>
#include <memory>
#include <new>
#include <type_traits>
#include <unordered_map>

// ---------------------------------------------------------------------------
// Vertex lists

/// Found records in a vector: a slot instead of a tree node for each of a quarter
/// million lists. The selection made of them puts them in order.
template <class T>
class FoundRecords : public std::vector<T*>
{
public:
    void insert(T* record) { this->push_back(record); }
};

void addListEdges(fltapi::VertexListRecord* list, FltEdgeSet& edges)
{
    if (!list) return;
    const int32_t n = list->getNumVertices();
    for (int32_t i = 0; i < n; ++i)
        edges.insert(new FltEdge(makeFltVertex(list, i).get(), makeFltVertex(list, (i + 1) % n).get()));
}

// ---------------------------------------------------------------------------
// SelectionConverter

namespace SelectionConverter {

namespace {

/// Faces and light points with their subtrees: the lists they own, in any order
/// (the selection puts them in its own).
template <class Records>
Selection* toVertices(Sync* sync, const Records& records)
{
    FindRecordTypeVisitor<FoundRecords<fltapi::VertexListRecord>, fltapi::VertexListRecord> lists(VERTEX_MODE);
    for (fltapi::Record* record : records) record->accept(lists);
    return new VertexSelection(sync, lists.getResult());
}

} // namespace

Selection* convertListed(int mode, Sync* sync, const std::vector<fltapi::Record*>& records)
{
    if (mode == VERTEX_MODE) return toVertices(sync, records);
    return convert(mode, sync, std::set<fltapi::Record*>(records.begin(), records.end()));
}

Selection* convert(int mode, Sync* sync, std::set<fltapi::Record*> records)
{
    if (mode < VERTEX_MODE || mode > LIGHTPOINTSYSTEM_MODE) return nullptr;
    using Faces = std::set<fltapi::FaceRecord*>;
    Selection* result = nullptr;
    switch (mode)
    {
    case VERTEX_MODE: result = toVertices(sync, records); break;
    case EDGE_MODE:
    {
        FindRecordTypeVisitor<Faces, fltapi::FaceRecord> faces(mode);
        for (fltapi::Record* record : records) record->accept(faces);
        FltEdgeSet edges;
        for (fltapi::FaceRecord* face : faces.getResult()) addListEdges(face->getVertexList(), edges);
        result = new EdgeSelection(sync, edges);
        break;
    }
    default:
        // The kinds of records: those of the mode's classes.
        if (const SelectionKind* kind = findSelectionKind(mode))
            if (kind->findBelow) result = kind->fromRecords(kind->findBelow(records), sync);
        break;
    }
    records.clear();
    return result;
}

} // namespace SelectionConverter

// ---------------------------------------------------------------------------
// SelectAllVisitor

void SelectAllVisitor::apply(fltapi::LightPointSystemRecord& record)
{
    if (_mode == LIGHTPOINTSYSTEM_MODE)
        _systems.insert(&record);
    else
        traverse(record);
}

void SelectAllVisitor::apply(fltapi::FaceRecord& record)
{
    switch (_mode)
    {
    case POLYGON_MODE: _faces.insert(_faces.end(), &record); return;
    case VERTEX_MODE: _lists.push_back(record.getVertexList()); break;
    case EDGE_MODE: addListEdges(record.getVertexList(), _edges); break;
    case LIGHTPOINT_MODE: break;
    default: return;
    }
    traverse(record);
}

void SelectAllVisitor::apply(fltapi::LightPointRecord& record)
{
    if (_mode == LIGHTPOINT_MODE) _lightPoints.insert(&record);
    if (_mode == VERTEX_MODE) _lists.push_back(record.getVertexList());
    if (_mode == VERTEX_MODE || _mode == POLYGON_MODE) traverse(record);
}

void SelectAllVisitor::apply(fltapi::IndexedLightPointRecord& record)
{
    if (_mode == LIGHTPOINT_MODE) _indexedLightPoints.insert(&record);
    if (_mode == VERTEX_MODE) _lists.push_back(record.getVertexList());
    if (_mode == VERTEX_MODE || _mode == POLYGON_MODE) traverse(record);
}

Selection* SelectAllVisitor::makeSelection(Sync* sync)
{
    switch (_mode)
    {
    case VERTEX_MODE: return new VertexSelection(sync, _lists);
    case EDGE_MODE: return new EdgeSelection(sync, _edges);
    case POLYGON_MODE: return new FaceSelection(sync, std::move(_faces));
    case OBJECT_MODE: return new ObjectSelection(sync, std::move(_objects));
    case GROUP_MODE: return new GroupSelection(sync, std::move(_groups));
    case LOD_MODE: return new LodSelection(sync, std::move(_lods));
    case DOF_MODE: return new DofSelection(sync, std::move(_dofs));
    case EXTERNAL_MODE: return new ExternalSelection(sync, std::move(_externals));
    case SWITCH_MODE: return new SwitchSelection(sync, std::move(_switches));
    case LIGHTPOINT_MODE: return new LightPointSelection(sync, _lightPoints, _indexedLightPoints);
    case HEADER_MODE: return new HeaderSelection(sync, std::move(_headers));
    case LIGHTPOINTSYSTEM_MODE: return new LightPointSystemSelection(sync, std::move(_systems));
    default: return nullptr;
    }
}

// ---------------------------------------------------------------------------
// RecordsByKind

void RecordsByKind::add(fltapi::Record* record)
{
    const int mode = record ? modeOfRecord(record) : -1;
    if (mode > UNSUPPORTED_MODE) _byMode[mode].push_back(record);
}

bool RecordsByKind::empty() const
{
    for (const auto& records : _byMode)
        if (!records.empty()) return false;
    return true;
}

std::vector<Selection*> RecordsByKind::build(const std::vector<int>& modes, Sync* sync) const
{
    std::vector<Selection*> selections;
    for (int mode : modes)
        if (!_byMode[mode].empty()) selections.push_back(makeFromRecords(mode, _byMode[mode], sync));
    return selections;
}

// ---------------------------------------------------------------------------
// The recorded selection operations

namespace {

const char* const MODE_NAMES[] = {"VERTEX", "EDGE", "POLYGON", "OBJECT", "GROUP", "LOD",
                                  "DOF", "EXTERNAL", "SWITCH", "LIGHTPOINT", "LIGHTPOINTSYSTEM", "HEADER"};

std::string helpLines(std::initializer_list<std::string> lines, bool modeList = false)
{
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    if (modeList)
        for (const char* name : MODE_NAMES) text += std::string("--   \"") + name + "\"\n";
    return text;
}

std::string modeCall(const char* function, int mode)
{
    return std::string("zelk.") + function + "(\"" + Util::selectionModeToString(mode) + "\")";
}

/// The frame of one recorded selection operation: the busy cursor for its whole
/// length, and, when it records, a command holding the selection before and after.
class RecordedOperation
{
public:
    explicit RecordedOperation(SelectionSet& set)
        : _set(set), _busy(zelk::frameworkHooks().beginBusy()), _exceptions(std::uncaught_exceptions())
    {
    }
    ~RecordedOperation()
    {
        // An operation given up by an exception keeps no command.
        if (_command && std::uncaught_exceptions() == _exceptions)
        {
            _command->setNewSelection(&_set, _set.getPivot(), _set.isPivotValid());
            if (ModelBase* model = _set.getModel()) model->getCommandHistory().add(std::move(_command));
        }
        if (_busy) zelk::frameworkHooks().endBusy();
    }
    RecordedOperation(const RecordedOperation&) = delete;
    RecordedOperation& operator=(const RecordedOperation&) = delete;

    /// Takes the before-state now.
    void record(const std::string& scriptLine, const std::string& helpText)
    {
        _command = std::make_unique<SelectionCommand>(&_set);
        _command->setOldSelection(&_set, _set.getPivot(), _set.isPivotValid());
        _command->setScriptLine(scriptLine);
        _command->setScriptHelp(helpText);
    }

private:
    SelectionSet& _set;
    std::unique_ptr<SelectionCommand> _command;
    bool _busy;
    int _exceptions;
};

const char* const SELECTION_OUT_OF_MEMORY = "Not enough memory to change the selection.";

/// Puts back the members and pivot of `set` as `before` holds them.
void putBackSelection(SelectionSet& set, const std::vector<std::unique_ptr<Selection>>& before,
                      const osg::Vec3d& pivot, bool valid)
{
    try
    {
        if (before.empty())
        {
            set.clear(false, true);
            return;
        }
        set.setSelection(before.front().get(), false);
        for (size_t i = 1; i < before.size(); ++i) set.select(before[i].get(), false, true, true);
        set.setPivot(pivot, 0, valid);
    }
    catch (const std::bad_alloc&)
    {
        // Still no memory: nothing selected is the one state that needs none.
        set.clear(false, true);
    }
}

/// Runs `change`, a selection operation of `set`. Should memory run out in it (in a
/// part on any thread), the selection and the pivot go back as they were, no command
/// is kept and the refusal is shown: the result is that of an operation that did
/// nothing. The copies kept meanwhile share the members' records.
template <class Change>
auto refusingOutOfMemory(SelectionSet& set, const Change& change) -> decltype(change())
{
    std::vector<std::unique_ptr<Selection>> before;
    osg::Vec3d pivot = set.getPivot();
    const bool valid = set.isPivotValid();
    try
    {
        before = set.cloneSelections(nullptr);
        return change();
    }
    catch (const std::bad_alloc&)
    {
        putBackSelection(set, before, pivot, valid);
        Messenger::instance()->warning(SELECTION_OUT_OF_MEMORY, false, 0);
        return decltype(change())();
    }
}

fltapi::HeaderRecord* headerOf(const ModelBase* model)
{
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    return file ? file->getHeader() : nullptr;
}

/// Selects each of `selections` after the other and deletes it.
void selectEach(SelectionSet& set, const std::vector<Selection*>& selections, bool updatePivot = true)
{
    for (Selection* selection : selections)
    {
        std::unique_ptr<Selection> owned(selection);
        set.select(selection, false, true, updatePivot);
    }
}

/// The records a selection holds; none for vertices and edges.
std::vector<fltapi::Record*> recordsOf(const Selection* selection)
{
    std::vector<fltapi::Record*> records;
    auto append = [&records](const auto& from) { records.insert(records.end(), from.begin(), from.end()); };
    if (auto* faces = dynamic_cast<const FaceSelection*>(selection)) append(faces->getRecords());
    else if (auto* lights = dynamic_cast<const LightPointSelection*>(selection))
    {
        append(lights->getLightPoints());
        append(lights->getIndexedLightPoints());
    }
    else if (auto* other = dynamic_cast<const UnsupportedSelection*>(selection))
        append(other->getRecords());
#define ZELK_APPEND_NODES(Kind) \
    else if (auto* nodes = dynamic_cast<const Kind*>(selection)) append(nodes->getRecords());
    ZELK_APPEND_NODES(ObjectSelection)
    ZELK_APPEND_NODES(GroupSelection)
    ZELK_APPEND_NODES(LodSelection)
    ZELK_APPEND_NODES(DofSelection)
    ZELK_APPEND_NODES(ExternalSelection)
    ZELK_APPEND_NODES(SwitchSelection)
    ZELK_APPEND_NODES(HeaderSelection)
    ZELK_APPEND_NODES(LightPointSystemSelection)
#undef ZELK_APPEND_NODES
    return records;
}

/// Every record of the set's record-holding selections.
std::vector<fltapi::Record*> selectedRecords(const SelectionSet& set)
{
    std::vector<fltapi::Record*> records;
    for (Selection* selection : set.getSelections())
    {
        const std::vector<fltapi::Record*> held = recordsOf(selection);
        records.insert(records.end(), held.begin(), held.end());
    }
    return records;
}

/// The records a filter searches: the selected subtrees, or the whole document
/// when nothing is selected.
std::vector<fltapi::Record*> searchScope(const SelectionSet& set, fltapi::HeaderRecord* header)
{
    if (set.getNumPrimitives() == 0) return {header};
    return selectedRecords(set);
}

fltapi::VertexListRecord* vertexListOf(fltapi::Record* record)
{
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(record)) return face->getVertexList();
    if (auto* light = dynamic_cast<fltapi::LightPointRecord*>(record)) return light->getVertexList();
    if (auto* indexed = dynamic_cast<fltapi::IndexedLightPointRecord*>(record)) return indexed->getVertexList();
    return nullptr;
}

/// Whether `record` still hangs below `header`. A record taken out of the tree keeps
/// its parent (to be put back by an undo) but no longer has a place among its children.
bool isInTree(const fltapi::Record* record, const fltapi::Record* header)
{
    for (const fltapi::Record* r = record; r; r = r->getParent())
    {
        if (r == header) return true;
        if (r->getPosition() < 0) return false;
    }
    return false;
}

/// A copy of `selection` without the items no longer below `header`; null when none remain.
Selection* withoutDetached(const Selection& selection, const fltapi::Record* header, Sync* sync)
{
    std::unique_ptr<Selection> copy(selection.clone(sync));
    if (auto* vertices = dynamic_cast<const VertexSelection*>(&selection))
    {
        std::vector<SelectedVertex> gone;
        for (const SelectedVertex& v : vertices->getVertices())
            if (!isInTree(v.getRecord(), header)) gone.push_back(v);
        if (!gone.empty()) copy->remove(VertexSelection(sync, VertexSelection::Vertices(std::move(gone))));
    }
    else if (auto* edges = dynamic_cast<const EdgeSelection*>(&selection))
    {
        FltEdgeSet gone;
        for (const auto& e : edges->getEdges())
            if (!e->getFirst() || !isInTree(e->getFirst()->getRecord(), header)) gone.insert(e);
        if (!gone.empty()) copy->remove(EdgeSelection(sync, gone));
    }
    else
    {
        std::vector<fltapi::Record*> gone;
        for (fltapi::Record* record : recordsOf(&selection))
            if (!isInTree(record, header)) gone.push_back(record);
        if (!gone.empty())
        {
            std::unique_ptr<Selection> dropped(makeFromRecords(selection.getMode(), gone, sync));
            if (dropped) copy->remove(*dropped);
        }
    }
    if (copy->getNumPrimitives() == 0) return nullptr;
    return copy.release();
}

const std::vector<int> CHILD_ORDER = {POLYGON_MODE, OBJECT_MODE,           GROUP_MODE,   LOD_MODE,
                                      DOF_MODE,     SWITCH_MODE,           LIGHTPOINT_MODE,
                                      LIGHTPOINTSYSTEM_MODE,               EXTERNAL_MODE};

std::vector<int> withHeader(std::vector<int> modes)
{
    modes.push_back(HEADER_MODE);
    return modes;
}

} // namespace

void SelectionSet::selectAll(const int& selectionMode, bool clearFirst, const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        fltapi::HeaderRecord* header = headerOf(_model);
        if (!header) return;
        RecordedOperation operation(*this);
        SelectAllVisitor visitor(selectionMode);
        header->accept(visitor);
        std::unique_ptr<Selection> all(visitor.makeSelection(getSync()));
        if (!all) return;
        const bool changed = wouldChange(all.get());
        if (changed && record)
            operation.record(modeCall("selectAll", selectionMode),
                             helpLines({"--", "-- zelk.selectAll(selectionMode)", "-- Selects all primitives of a given mode.",
                                        "-- selectionMode: The selection mode as a string, one of the following:"},
                                       true) +
                                 "-- returns: true if any primitive was selected.\n");
        if (clearFirst) clear(false, false);
        select(all.get(), false, true, changed);
    });
}

void SelectionSet::invertSelection(const int& selectionMode, const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        fltapi::HeaderRecord* header = headerOf(_model);
        if (!header) return;
        RecordedOperation operation(*this);
        if (record)
            operation.record(modeCall("invertSelection", selectionMode),
                             helpLines({"--", "-- zelk.invertSelection(selectionMode)",
                                        "-- Inverts the selection of a given mode.",
                                        "-- selectionMode: The selection mode as a string, one of the following:"},
                                       true));
        SelectAllVisitor visitor(selectionMode);
        header->accept(visitor);
        // The display nodes of every record of a kind of records are looked up only when
        // the toggle needs them: not when every one is selected already, as the toggle
        // then empties the member (records the recursion rule drops come back with
        // theirs), nor when there is no member (the selected copy looks them up).
        const bool recordKind = selectionMode >= POLYGON_MODE && selectionMode != LIGHTPOINT_MODE;
        std::unique_ptr<Selection> all(visitor.makeSelection(recordKind ? nullptr : getSync()));
        if (recordKind && all)
        {
            const Selection* member = getSelectionForMode(selectionMode);
            if (member && !(*member == *all)) all->update(getSync());
        }
        // A kind the document has none of leaves the selection as it is (an empty toggle
        // would be taken for a refused one).
        if (all && all->getNumPrimitives() > 0) toggle(all.get(), false, false);
    });
}

bool SelectionSet::convertSelection(int selectionMode, bool record)
{
    return refusingOutOfMemory(*this, [&] {
        Sync* sync = getSync();
        if (!sync || !headerOf(_model)) return false;
        RecordedOperation operation(*this);
        if (record)
            operation.record(
                modeCall("convertSelection", selectionMode),
                helpLines({"--", "-- zelk.convertSelection(selectionMode)",
                           "-- Converts the selection to a given mode. E.g., if a number of objects and groups are selected "
                           "and selectionMode is \"POLYGON\", this will select all polygons beneath the objects and groups.",
                           "-- selectionMode: The selection mode as a string, one of the following:"},
                          true));
        // Faces measured unplaced (each under the exact identity) and converted to their
        // lists whole have the box of those lists' vertices: the same points, in a box
        // that no order of them changes. The pivot box holds the faces' box while they are
        // the only member and nothing they are measured from changed.
        const std::vector<Selection*> selections = getSelections();
        const auto* faces = selections.size() == 1 ? dynamic_cast<const FaceSelection*>(selections[0]) : nullptr;
        const bool facesBoxHeld = faces && pivotBoxHolds() && faces->measuredUnplaced();
        const osg::Vec3d facesMin = _pivotBox.min, facesMax = _pivotBox.max;
        const osg::Vec3d facesReachMin = _pivotBox.reachMin, facesReachMax = _pivotBox.reachMax;
        const bool facesReachValid = _pivotBox.reachValid;
        std::unique_ptr<Selection> result;
        for (Selection* selection : selections)
        {
            std::unique_ptr<Selection> converted(selection->convert(selectionMode, sync));
            if (!converted) continue;
            if (!result)
                result = std::move(converted);
            else
                result->add(*converted);
        }
        if (!result) return false;
        const auto* vertices = dynamic_cast<const VertexSelection*>(result.get());
        if (facesBoxHeld && vertices && vertices->holdsWholeFaces())
        {
            _carriedBoxOf = vertices;
            _carriedMin = facesMin;
            _carriedMax = facesMax;
            _carriedReachMin = facesReachMin;
            _carriedReachMax = facesReachMax;
            _carriedReachValid = facesReachValid;
        }
        setSelection(std::move(result), false);
        _carriedBoxOf = nullptr;
        return true;
    });
}

void SelectionSet::selectChildren(const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        Sync* sync = getSync();
        if (!sync) return;
        RecordedOperation operation(*this);
        RecordsByKind children;
        std::vector<fltapi::VertexListRecord*> lists;
        auto addChildren = [&children](fltapi::Record* record) {
            auto* node = dynamic_cast<fltapi::PrimNodeRecord*>(record);
            if (!node) return;
            for (unsigned i = 0; i < node->getNumPrimaryChildren(); ++i) children.add(node->getPrimaryChild(i));
        };
        for (Selection* selection : getSelections())
        {
            if (selection->getMode() == VERTEX_MODE || selection->getMode() == EDGE_MODE) continue;
            for (fltapi::Record* record : recordsOf(selection))
            {
                addChildren(record);
                if (fltapi::VertexListRecord* list = vertexListOf(record)) lists.push_back(list);
            }
        }
        // Vertices alone never replace the faces or light points they belong to.
        if (children.empty()) return;
        std::vector<Selection*> built = children.build(CHILD_ORDER, sync);
        auto vertices = std::make_unique<VertexSelection>(sync, lists);
        if (vertices->getNumPrimitives() > 0) built.push_back(vertices.release());
        if (record)
            operation.record("zelk.selectChildren()",
                             helpLines({"--", "-- zelk.selectChildren()",
                                        "-- Selects the child nodes of the currently selected nodes."}));
        clear(false, true);
        selectEach(*this, built);
    });
}

void SelectionSet::selectParents(const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        Sync* sync = getSync();
        if (!sync) return;
        RecordedOperation operation(*this);
        RecordsByKind parents;
        for (Selection* selection : getSelections())
        {
            if (auto* vertices = dynamic_cast<VertexSelection*>(selection))
            {
                for (const SelectedVertex& v : vertices->getVertices())
                    if (v.getRecord()) parents.add(v.getRecord()->getParent());
            }
            else if (auto* edges = dynamic_cast<EdgeSelection*>(selection))
            {
                for (const auto& e : edges->getEdges())
                    if (e->getFirst() && e->getFirst()->getRecord()) parents.add(e->getFirst()->getRecord()->getParent());
            }
        }
        for (fltapi::Record* record : selectedRecords(*this)) parents.add(record->getParent());
        if (parents.empty()) return;
        std::vector<Selection*> built = parents.build(withHeader(CHILD_ORDER), sync);
        if (record)
            operation.record("zelk.selectParents()", helpLines({"--", "-- zelk.selectParents()",
                                                                "-- Selects the parents of the currently selected nodes."}));
        clear(false, true);
        selectEach(*this, built);
    });
}

void SelectionSet::selectPrevious(const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        Sync* sync = getSync();
        if (!sync || !_model) return;
        RecordedOperation operation(*this);
        const fltapi::Record* header = headerOf(_model);
        std::vector<Selection*> target;
        const auto& undo = _model->getCommandHistory().getUndoList();
        for (auto it = undo.rbegin(); it != undo.rend() && target.empty(); ++it)
        {
            auto* command = dynamic_cast<SelectionCommand*>(it->get());
            if (!command) continue;
            // Records deleted or cut since are no longer selectable: they are left out.
            for (Selection* selection : command->getOldSelections())
                if (Selection* kept = withoutDetached(*selection, header, sync)) target.push_back(kept);
        }
        if (target.empty()) return;
        if (record)
            operation.record("zelk.selectPrevious()",
                             helpLines({"--", "-- zelk.selectPrevious()",
                                        "-- Selects the previously selected nodes. This will essentially toggle between the "
                                        "two latest selections."}));
        clear(false, true);
        selectEach(*this, target);
    });
}

void SelectionSet::selectByName(const std::string& name, const bool& caseSensitive, const bool& addToSelection,
                                const bool& record)
{
    selectByName(std::set<std::string>{name}, caseSensitive, addToSelection, record);
}

void SelectionSet::selectByName(const std::set<std::string>& names, const bool& caseSensitive,
                                const bool& addToSelection, const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        fltapi::HeaderRecord* header = headerOf(_model);
        if (!header) return;
        RecordedOperation operation(*this);
        fltapi::SearchByNameVisitor search(names, caseSensitive);
        header->accept(search);
        const std::set<fltapi::Record*> records = search.getFoundRecords();
        const auto foundVertices = search.getFoundVertices();
        const auto foundEdges = search.getFoundEdges();
        if (records.empty() && foundVertices.empty() && foundEdges.empty())
        {
            // Emptied undoably, but a recorded script gets no line the user did not ask for.
            if (!addToSelection) emptySelection(true, false, true);
            return;
        }
        RecordsByKind kinds;
        for (fltapi::Record* found : records) kinds.add(found);
        Sync* sync = getSync();
        std::vector<Selection*> built = kinds.build(withHeader(CHILD_ORDER), sync);
        if (!foundVertices.empty()) built.push_back(new VertexSelection(sync, FltVertexSet(foundVertices.begin(), foundVertices.end())));
        if (!foundEdges.empty()) built.push_back(new EdgeSelection(sync, FltEdgeSet(foundEdges.begin(), foundEdges.end())));
        bool anyChange = false;
        bool lastChange = true;
        for (Selection* selection : built)
        {
            lastChange = wouldChange(selection);
            anyChange = anyChange || lastChange;
        }
        if (record || anyChange)
        {
            std::string line = "zelk.selectByName(";
            for (const std::string& name : names) line += Util::quoteLuaString(name) + ", ";
            line += std::string(caseSensitive ? "true" : "false") + ", " + (addToSelection ? "true" : "false") + ")";
            operation.record(
                line,
                helpLines({"--", "-- zelk.selectByName(name1, name2, ... , caseSensitive, addToSelection)",
                           "-- Selects all primitives with at least one specific name.",
                           "-- nameX: One of the names to search for; could be one (name1 only) or an arbitrary number of "
                           "names.",
                           "-- caseSensitive (optional, default false): true if the match should be case sensitive.",
                           "-- addToSelection (optional, default false): true if the selected nodes should be added to "
                           "the current selection.",
                           "-- returns: true if any primitive was selected."}));
        }
        if (!addToSelection) clear(false, true);
        selectEach(*this, built, lastChange);
    });
}

namespace {

const char* const SELECT_BY_PATH_HELP =
    "--\n"
    "-- zelk.selectByPath(path1, path2, ... , addToSelection)\n"
    "-- Selects the nodes, vertices and edges at the given places, also where names repeat.\n"
    "-- pathX: the positions among the child nodes from the header down, separated by \"/\"\n"
    "--        (\"\" is the header, \"0/2\" the third child of the header's first child); a last\n"
    "--        step \"V\" or \"E\" and an index names a vertex or an edge of that node's vertex list.\n"
    "-- addToSelection (optional, default false): true if the items should be added to the current selection.\n"
    "-- returns: true if any primitive was selected.\n";

std::string selectByPathLine(const std::vector<std::string>& paths, bool addToSelection)
{
    std::string line = "zelk.selectByPath(";
    for (const std::string& path : paths) line += Util::quoteLuaString(path) + ", ";
    return line + (addToSelection ? "true" : "false") + ")";
}

} // namespace

bool SelectionSet::selectByPath(const std::vector<std::string>& paths, const bool& addToSelection,
                                const bool& record, std::string& invalid)
{
    return refusingOutOfMemory(*this, [&] {
        invalid.clear();
        fltapi::HeaderRecord* header = headerOf(_model);
        if (!header) return false;
        std::vector<std::unique_ptr<Selection>> built;
        if (!selectionsAtPaths(header, paths, getSync(), built, invalid)) return false;
        RecordedOperation operation(*this);
        bool anyChange = false;
        bool lastChange = true;
        for (const auto& selection : built)
        {
            lastChange = wouldChange(selection.get());
            anyChange = anyChange || lastChange;
        }
        if (record || anyChange) operation.record(selectByPathLine(paths, addToSelection), SELECT_BY_PATH_HELP);
        if (!addToSelection) clear(false, true);
        for (const auto& selection : built) select(selection.get(), false, true, lastChange);
        return true;
    });
}

bool SelectionSet::namesSelectExactly(const std::set<std::string>& names) const
{
    fltapi::HeaderRecord* header = headerOf(_model);
    if (!header || names.empty()) return false;
    fltapi::SearchByNameVisitor search(names, true);
    header->accept(search);
    RecordsByKind kinds;
    for (fltapi::Record* found : search.getFoundRecords()) kinds.add(found);
    Sync* sync = getSync();
    std::vector<std::unique_ptr<Selection>> built;
    for (Selection* selection : kinds.build(withHeader(CHILD_ORDER), sync)) built.emplace_back(selection);
    const auto foundVertices = search.getFoundVertices();
    const auto foundEdges = search.getFoundEdges();
    if (!foundVertices.empty())
        built.emplace_back(new VertexSelection(sync, FltVertexSet(foundVertices.begin(), foundVertices.end())));
    if (!foundEdges.empty())
        built.emplace_back(new EdgeSelection(sync, FltEdgeSet(foundEdges.begin(), foundEdges.end())));
    if (built.size() != _members.size()) return false;
    for (const auto& selection : built)
    {
        auto member = _members.find(selection->getMode());
        if (member == _members.end() || member->second->getNumPrimitives() != selection->getNumPrimitives() ||
            *member->second != *selection)
            return false;
    }
    return true;
}

std::string SelectionSet::selectionScriptLine(std::string& help) const
{
    if (getNumPrimitives() == 0)
    {
        help = SELECT_NONE_HELP;
        return SELECT_NONE_LINE;
    }
    const std::set<std::string> names = getNames();
    if (namesSelectExactly(names))
    {
        help = SELECT_BY_NAME_HELP;
        return selectByNameLine(names);
    }
    fltapi::HeaderRecord* header = headerOf(_model);
    SelectionPaths where(header);
    std::vector<std::string> paths;
    bool complete = header != nullptr;
    for (const auto& member : _members)
        if (complete) complete = where.ofSelection(*member.second, paths);
    if (complete)
    {
        help = SELECT_BY_PATH_HELP;
        return selectByPathLine(paths, false);
    }
    // Records inside instance definitions have no path: their names are the best there is.
    help = SELECT_BY_NAME_HELP;
    return selectByNameLine(names);
}

// ---------------------------------------------------------------------------
// Geometric filters

namespace {

/// Faces with a given number of vertex list entries (subfaces only when visited directly).
class SelectByNumberOfVerticesVisitor : public fltapi::RecordVisitor
{
public:
    explicit SelectByNumberOfVerticesVisitor(int n) : RecordVisitor(TRAVERSE_ALL), _n(n) {}
    void apply(fltapi::FaceRecord& face) override
    {
        fltapi::VertexListRecord* list = face.getVertexList();
        const uint32_t count = list ? static_cast<uint32_t>(list->getNumVertices()) : 0u;
        if (count == static_cast<uint32_t>(_n)) found.insert(&face);
    }
    using fltapi::RecordVisitor::apply;
    FaceSelection::Records found;

private:
    int _n;
};

class SelectSliversVisitor : public fltapi::RecordVisitor
{
public:
    SelectSliversVisitor() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::FaceRecord& face) override
    {
        if (face.isSliver()) found.insert(&face);
    }
    using fltapi::RecordVisitor::apply;
    FaceSelection::Records found;
};

class SelectVerticesByLocationVisitor : public fltapi::RecordVisitor
{
public:
    SelectVerticesByLocationVisitor(double x, double y)
        : RecordVisitor(TRAVERSE_ALL), _x(x), _y(y), _tolerance(Preferences::instance()->getTolerance())
    {
    }
    void apply(fltapi::FaceRecord& face) override
    {
        fltapi::VertexListRecord* list = face.getVertexList();
        if (!list) return;
        for (int32_t i = 0; i < list->getNumVertices(); ++i)
        {
            if (!list->getVertex(i)) continue;
            const osg::Vec3d p = list->getVertexCoordinates(i);
            if (std::fabs(p.x() - _x) < _tolerance && std::fabs(p.y() - _y) < _tolerance)
                found.insert(makeFltVertex(list, i));
        }
    }
    using fltapi::RecordVisitor::apply;
    FltVertexSet found;

private:
    double _x;
    double _y;
    double _tolerance;
};

void runOver(fltapi::RecordVisitor& visitor, const std::vector<fltapi::Record*>& records)
{
    for (fltapi::Record* record : records) record->accept(visitor);
}

bool within(const osg::Vec3d& a, const osg::Vec3d& b, double t)
{
    return std::fabs(a.x() - b.x()) < t && std::fabs(a.y() - b.y()) < t && std::fabs(a.z() - b.z()) < t;
}

/// The exact end positions of an edge, the same for both of its directions (-0 is
/// +0): edges meet only where their ends are the very same points, so a crack,
/// however narrow, keeps its edges apart.
struct EdgeKey
{
    osg::Vec3d low, high;
    EdgeKey(osg::Vec3d a, osg::Vec3d b)
    {
        for (osg::Vec3d* p : {&a, &b})
            for (int i = 0; i < 3; ++i)
                if ((*p)[i] == 0.0) (*p)[i] = 0.0;
        low = b < a ? b : a;
        high = b < a ? a : b;
    }
    bool operator==(const EdgeKey& o) const { return low == o.low && high == o.high; }
};

struct EdgeKeyHash
{
    size_t operator()(const EdgeKey& key) const
    {
        size_t seed = 0;
        for (const osg::Vec3d* p : {&key.low, &key.high})
            for (int i = 0; i < 3; ++i)
                seed ^= std::hash<double>()((*p)[i]) + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
        return seed;
    }
};

/// The edges that no edge of the same end positions runs against: an edge from A
/// to B has a neighbour when some edge of its group (itself included) runs from
/// within the tolerance of B to within the tolerance of A.
FltEdgeSet nakedEdges(const FltEdgeSet& edges, double t)
{
    struct End
    {
        osg::Vec3d a, b;
    };
    std::vector<End> ends;
    ends.reserve(edges.size());
    std::unordered_map<EdgeKey, std::vector<size_t>, EdgeKeyHash> groups;
    std::vector<const std::vector<size_t>*> groupOf;
    groupOf.reserve(edges.size());
    for (const auto& edge : edges)
    {
        End end{edge->getFirst() ? edge->getFirst()->getCoordinate() : osg::Vec3d(),
                edge->getSecond() ? edge->getSecond()->getCoordinate() : osg::Vec3d()};
        std::vector<size_t>& group = groups[EdgeKey(end.a, end.b)];
        group.push_back(ends.size());
        groupOf.push_back(&group);
        ends.push_back(end);
    }
    FltEdgeSet naked;
    size_t i = 0;
    for (const auto& edge : edges)
    {
        const End& e = ends[i];
        const std::vector<size_t>& group = *groupOf[i++];
        bool partnered = false;
        if (group.size() >= 2)
            for (size_t j : group)
                if (within(ends[j].a, e.b, t) && within(ends[j].b, e.a, t))
                {
                    partnered = true;
                    break;
                }
        if (!partnered) naked.insert(edge);
    }
    return naked;
}

} // namespace

void SelectionSet::selectByNumberOfVertices(const int& numVertices, const bool& selectFromCurrent, const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        fltapi::HeaderRecord* header = headerOf(_model);
        if (!header) return;
        RecordedOperation operation(*this);
        SelectByNumberOfVerticesVisitor visitor(numVertices);
        runOver(visitor, selectFromCurrent ? searchScope(*this, header) : std::vector<fltapi::Record*>{header});
        if (record)
        {
            zelk::ostringstream line;
            line << "zelk.selectByNumberOfVertices(" << numVertices << ", " << (selectFromCurrent ? "true" : "false")
                 << ")";
            operation.record(
                line.str(),
                helpLines({"--", "-- zelk.selectByNumberOfVertices(numVertices, selectFromCurrent)",
                           "-- Selects all polygons in the model (or in the selected sub-tree) having a given number of "
                           "vertices.",
                           "-- numVertices: The desired number of vertices.",
                           "-- selectFromCurrent (optional, default true): True if selection is to be performed within "
                           "the already selected geometry."}));
        }
        FaceSelection found(getSync(), visitor.found);
        setSelection(&found, false);
    });
}

void SelectionSet::selectSliverPolygons(const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        fltapi::HeaderRecord* header = headerOf(_model);
        if (!header) return;
        RecordedOperation operation(*this);
        SelectSliversVisitor visitor;
        runOver(visitor, searchScope(*this, header));
        if (record)
            operation.record("zelk.selectSliverPolygons()",
                             helpLines({"--", "-- zelk.selectSliverPolygons()",
                                        "-- Select thin sliver polygons, defined as polygons with at least one corner",
                                        "-- with an angle less than the current tolerance set in the preferences, within",
                                        "-- the already selected geometry, or if nothing is selected, in the whole model."}));
        FaceSelection found(getSync(), visitor.found);
        setSelection(&found, false);
    });
}

void SelectionSet::selectNakedEdges(const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        fltapi::HeaderRecord* header = headerOf(_model);
        if (!header) return;
        RecordedOperation operation(*this);
        if (getNumPrimitives() == 0) selectAll(HEADER_MODE, false, true);
        convertSelection(EDGE_MODE, false);
        FltEdgeSet naked;
        if (auto* edges = dynamic_cast<EdgeSelection*>(getSelectionForMode(EDGE_MODE)))
            naked = nakedEdges(edges->getEdges(), Preferences::instance()->getTolerance());
        if (record)
            operation.record("zelk.selectNakedEdges()",
                             helpLines({"--", "-- zelk.selectNakedEdges()",
                                        "-- Select edges in currently selected geometry or in the whole model having no",
                                        "-- neighbors and thereby considered 'naked'."}));
        EdgeSelection found(getSync(), naked);
        setSelection(&found, false);
    });
}

void SelectionSet::selectVerticesByLocation(const double& x, const double& y, const bool& record)
{
    refusingOutOfMemory(*this, [&] {
        fltapi::HeaderRecord* header = headerOf(_model);
        if (!header) return;
        RecordedOperation operation(*this);
        SelectVerticesByLocationVisitor visitor(x, y);
        runOver(visitor, searchScope(*this, header));
        if (record)
        {
            zelk::ostringstream line;
            line << "zelk.selectVerticesByLocation(" << x << ", " << y << ")";
            operation.record(line.str(),
                             helpLines({"--", "-- zelk.selectVerticesByLocation(x, y)",
                                        "-- Selects vertices with a specified two-dimensional x,y position,",
                                        "-- using the current tolerance specified in the preferences.",
                                        "-- x, y: The 2D coordinate with which to search for vertices."}));
        }
        VertexSelection found(getSync(), visitor.found);
        setSelection(&found, false);
    });
}
