// Bringing the display in step with the records after an edit. The smallest subtree
// that holds a change is translated again at its place under its parent's node, so
// that an edit costs the records it touches, never the whole database.

#include <display/Sync.h>

#include <display/DisplayHelpers.h>
#include <display/DisplayHooks.h>
#include <display/NeighbourPolygons.h>
#include <display/RemoveVisitor.h>
#include <display/TranslateVisitor.h>
#include <display/UpdateVisibilityVisitor.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/Parallel.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/Hooks.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexNormalBytes.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <new>
#include <vector>

UpdateSteps::UpdateSteps(Sync& sync, DisplayMaps& maps, SharedResources& resources, ShapeChanges& shapes)
    : _sync(sync), _removal(maps, resources, shapes)
{}

struct UpdateSteps::Display
{
    ZelkPolygon* polygon = nullptr;
    osg::Drawable* mesh = nullptr;
    osg::Node* node = nullptr;
    /// `node` is the content of an instance definition, which every reference shows.
    bool instance = false;
};

namespace {

using GeodeSet = std::set<osg::ref_ptr<ZelkGeode>>;

/// Faces and light points are displayed whole, with their vertex lists, subfaces
/// and the light points on them.
bool isDisplayedWhole(const fltapi::Record* record)
{
    const int opcode = record ? record->getOpcode() : 0;
    return opcode == 5 || opcode == 111 || opcode == 130;
}

/// A group whose display repeats all its children.
bool isReplicatingGroup(const fltapi::Record* record)
{
    return record && record->getOpcode() == 2 && record->asPrimNode() &&
           record->asPrimNode()->getFirstChildWithOpcode(60);
}

/// The definition an instance reference names; null when the record is too short
/// to name one or its file has no such definition.
fltapi::PrimNodeRecord* definitionOf(const fltapi::Record& reference)
{
    fltapi::FltFile* file = reference.getFltFile();
    if (!file || file->getInstanceDefinitions().empty() || reference.getDataLength() < 8) return nullptr;
    return file->getInstanceDefinition(reference.getField<int16_t>(6));
}

void sweep(const GeodeSet& geodes)
{
    for (const auto& geode : geodes) geode->removeMarkedDrawables();
}

/// The busy cursor for one update, on the GUI thread only: the first build of a
/// document runs on its file operation's worker, which leaves the windows alone.
class BusyScope
{
public:
    explicit BusyScope(bool gui) : _set(gui && zelk::frameworkHooks().beginBusy()) {}
    ~BusyScope()
    {
        if (_set) zelk::frameworkHooks().endBusy();
    }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;

private:
    bool _set;
};

/// Shrinks the meshes of a record subtree: shrinking a node reaches only its polygons.
class ShrinkMeshesVisitor : public fltapi::RecordVisitor
{
public:
    explicit ShrinkMeshesVisitor(Sync& s) : fltapi::RecordVisitor(TRAVERSE_ALL), sync(s) {}
    void apply(fltapi::MeshRecord& record) override
    {
        sync.options().shrinkGeometry(sync.maps().meshes().getNode(&record));
    }
    using fltapi::RecordVisitor::apply;

    Sync& sync;
};

} // namespace

namespace {

/// No display to keep while a script runs from the command line without a window.
bool displayless() { return zelk::appHooks().isQuiet(); }

} // namespace

UpdateSteps::Display UpdateSteps::findDisplay(fltapi::Record* record) const
{
    Display display;
    if (!record) return display;
    switch (record->getOpcode())
    {
    case 5: display.polygon = _sync._parts->maps.getFaceNode(dynamic_cast<fltapi::FaceRecord*>(record)); break;
    case 84: display.mesh = _sync._parts->maps.meshes().getNode(dynamic_cast<fltapi::MeshRecord*>(record)); break;
    case 61:
        if (record->getFltFile())
        {
            display.instance = true;
            fltapi::PrimNodeRecord* definition = definitionOf(*record);
            fltapi::Record* first = definition ? definition->getChild(0) : nullptr;
            display.node = first ? _sync.getNode(first) : nullptr;
            break;
        }
        display.node = _sync.getNode(record);
        break;
    default: display.node = _sync.getNode(record); break;
    }
    return display;
}

namespace {

/// Where a record's new node goes below its parent's node: before the node of the
/// first later sibling that has one there, so that the display keeps the records'
/// order; -1 (after the others) when no later sibling shows.
int insertIndexOf(const Sync& sync, fltapi::Record& record)
{
    fltapi::PrimNodeRecord* parent = record.getParent();
    osg::Node* parentNode = parent ? sync.getNode(parent) : nullptr;
    osg::Group* group = parentNode ? parentNode->asGroup() : nullptr;
    if (!group || record.getPosition() < 0) return -1;
    for (unsigned i = static_cast<unsigned>(record.getPosition()) + 1; i < parent->getNumChildren(); ++i)
    {
        fltapi::Record* sibling = parent->getChild(static_cast<int>(i));
        if (!sibling || sibling->getOpcode() == 5) continue;
        osg::Node* node = sync.getNode(sibling);
        if (!node && sibling->getOpcode() == 61)
            if (fltapi::PrimNodeRecord* definition = definitionOf(*sibling))
                node = definition->getChild(0) ? sync.getNode(definition->getChild(0)) : nullptr;
        if (!node) continue;
        const unsigned index = group->getChildIndex(node);
        if (index < group->getNumChildren()) return static_cast<int>(index);
    }
    return -1;
}

} // namespace

void UpdateSteps::takeOutDisplay(fltapi::Record* record, const Display& display, GeodeSet& geodes)
{
    if (display.polygon)
    {
        GeodeSet emptied = _removal.detachFaceDisplay(display.polygon);
        geodes.insert(emptied.begin(), emptied.end());
    }
    else if (display.mesh)
    {
        GeodeSet emptied = _removal.detachMeshDisplay(display.mesh);
        geodes.insert(emptied.begin(), emptied.end());
    }
    else if (display.node && !display.instance && display.node != _sync._rootNode)
    {
        // Only this node lets go of its children: a child may be instance content
        // that other references' nodes show as well.
        const osg::ref_ptr<osg::Node> held = display.node;
        if (osg::Group* group = display.node->asGroup()) group->removeChildren(0, group->getNumChildren());
        const osg::Node::ParentList parents = display.node->getParents();
        for (osg::Group* parent : parents) parent->removeChild(display.node);
    }
    // The removal walk unlinks an instance reference's content from its parent
    // when no other reference there shows it.
    RemoveVisitor visitor(&_sync, &_sync._parts->dofGadgets);
    record->accept(visitor);
    // The shared content of an external file whose records no longer show it (the
    // file was unloaded or read again) is built anew, not linked again.
    if (record->getOpcode() == 63)
        if (const SharedResources::ExternalContent* content = _sync._parts->resources.getExternalContent(*record))
        {
            bool shown = false;
            for (const auto& node : *content) shown = shown || _sync.getRecord(node.get());
            if (!shown) _sync.removeExternalContent(*record);
        }
}

void UpdateSteps::translateInPlace(fltapi::Record* record, fltapi::Record* parent, TranslateVisitor& visitor)
{
    if (parent && parent->getOpcode() == 62)
    {
        // Each reference of the definition shows the new content.
        visitor.propagatingInstances = true;
        for (const auto& reference : _sync.getInstanceReferences(parent->asPrimNode()))
        {
            visitor.insertIndex = insertIndexOf(_sync, *reference);
            reference->accept(visitor);
            visitor.insertIndex = -1;
        }
        visitor.propagatingInstances = false;
    }
    else
    {
        const int opcode = record->getOpcode();
        // Faces and meshes join their node's face geode; only nodes have a place.
        visitor.insertIndex = opcode == 5 || opcode == 84 ? -1 : insertIndexOf(_sync, *record);
        record->accept(visitor);
        visitor.insertIndex = -1;
    }
    sweep(visitor.geodesToSweep);
    visitor.geodesToSweep.clear();
}

void UpdateSteps::shrinkDisplay(fltapi::Record* record)
{
    if (!(_sync._parts->options.shrinkFactor > 0.0)) return;
    const Display display = findDisplay(record);
    if (display.polygon)
    {
        // The face's geode: its new polygons, subfaces and copies among those
        // already shrunk, which stay as they are.
        if (osg::Geometry* geometry = display.polygon->getGeometry())
            for (unsigned p = 0; p < geometry->getNumParents(); ++p) _sync.options().shrinkNode(geometry->getParent(p));
    }
    else if (display.mesh)
        _sync.options().shrinkGeometry(display.mesh);
    else if (display.node)
    {
        _sync.options().shrinkNode(display.node);
        ShrinkMeshesVisitor meshes(_sync);
        record->accept(meshes);
    }
}

void UpdateSteps::updateRecordNodes(fltapi::Record* record, const bool& replace, const bool& resetState, bool& lodFound,
                                    bool& switchFound, LodRecordSet& lodRecords)
{
    if (!record || !_sync._rootRecord || !_sync._rootNode) return;
    fltapi::Record* parent = record->getParent();
    while (parent && isDisplayedWhole(parent))
    {
        record = parent;
        parent = parent->getParent();
    }
    if (isReplicatingGroup(parent))
    {
        updateRecordNodes(parent, replace, resetState, lodFound, switchFound, lodRecords);
        return;
    }

    // The whole display built anew drops the faces hidden in place with the rest.
    if (!(replace && record == _sync._rootRecord)) _removal.flushHiddenFaces();
    TranslateVisitor visitor(&_sync, _sync._model, _sync._parts->options.showVertexNumbers, replace, resetState,
                             _sync._parts->options.contextMasks, &_sync._parts->dofGadgets,
                             _sync._parts->resources.getDefaultMaterial(), true);
    if (replace && record == _sync._rootRecord)
    {
        // Nearly every vertex list is a face's.
        const fltapi::FltFile* file = record->getFltFile();
        startWholeWalk(visitor, file ? file->getVertexListCount() : 0);
        record->accept(visitor);
        endWholeWalk(visitor);
    }
    else
    {
        if (replace)
        {
            GeodeSet geodes;
            takeOutDisplay(record, findDisplay(record), geodes);
            // Swept before the purge, so that the state sets of the geometries that
            // went leave the tables with them.
            sweep(geodes);
            _sync._parts->resources.purgeUnusedStateEntries();
        }
        translateInPlace(record, parent, visitor);
        shrinkDisplay(record);
    }
    lodFound = lodFound || visitor.lodFound;
    switchFound = switchFound || visitor.switchFound;
    lodRecords.insert(visitor.lodRecords.begin(), visitor.lodRecords.end());
}

class WholeBuild
{
public:
    explicit WholeBuild(Sync& owner)
        : sync(owner), visitor(&owner, owner._model, owner._parts->options.showVertexNumbers, replace, resetState,
                               owner._parts->options.contextMasks, &owner._parts->dofGadgets,
                               owner._parts->resources.getDefaultMaterial(), true)
    {
    }
    ~WholeBuild() { visitor.headerScope.reset(); }

    Sync& sync;
    /// The faces whose room the first child makes.
    size_t expectedFaces = 0;
    // Read by the visitor through references: they outlive it.
    const bool replace = true;
    const bool resetState = true;
    TranslateVisitor visitor;
};

void WholeBuildEnd::operator()(WholeBuild* build) const { delete build; }

void UpdateSteps::startWholeWalk(TranslateVisitor& visitor, size_t expectedFaces)
{
    // Everything goes: forgetting all at once costs less than walking the tree.
    clearAssociations();
    _sync._rootNode->removeChildren(0, _sync._rootNode->getNumChildren());
    _sync._rootNode->setUserData(nullptr);
    _sync._parts->resources.purgeUnusedStateEntries();
    makeRoomForFaces(visitor, expectedFaces);
}

void UpdateSteps::makeRoomForFaces(TranslateVisitor& visitor, size_t expectedFaces)
{
    // The face table is sized once, and the polygons have their room before the
    // first is made. Sized for the faces alone, the table would be full: the first
    // face added after the build (a paste, an extrusion's walls) would grow it, a
    // search of every polygon again and fresh pages for the whole table, in the
    // middle of an edit. It gets the room of that first growth now, while empty.
    _sync._parts->maps._faces.reserve(expectedFaces + expectedFaces / 2);
    ZelkPolygon::reserve(expectedFaces);
    // Nothing reads the faces' arrays before the walk ends: they are grown and
    // their values written after it, on several threads.
    visitor.deferFaceValues(expectedFaces);
}

void UpdateSteps::endWholeWalk(TranslateVisitor& visitor)
{
    visitor.writeDeferredFaces();
    sweep(visitor.geodesToSweep);
    _sync._parts->resources.purgeUnusedStateEntries();
    if (_sync._parts->options.shrinkFactor > 0.0)
    {
        _sync.options().shrinkNode(_sync._rootNode);
        for (const auto& mesh : _sync._parts->maps._meshes.entries()) _sync.options().shrinkGeometry(mesh.second.get());
    }
}

Sync::WholeBuildPtr Sync::beginWholeBuild(size_t expectedFaces)
{
    if (!_rootRecord || !_rootNode || displayless()) return nullptr;
    WholeBuildPtr build(new WholeBuild(*this));
    _parts->steps.startWholeWalk(build->visitor, 0);
    build->expectedFaces = expectedFaces;
    // The file's byte count grows while it is read: progress waits for the end.
    build->visitor.progressHeld = true;
    // A child handed over is the builder's alone and the walk changes no record's
    // children: no held copy of each node's children.
    build->visitor.setKeepsChildren(true);
    build->visitor.beginHeader();
    return build;
}

void Sync::addToWholeBuild(WholeBuild& build, fltapi::Record* child)
{
    if (!child || !build.visitor.headerScope) return;
    if (build.expectedFaces > 0)
    {
        // Before any face is made (the header's walk made none).
        _parts->steps.makeRoomForFaces(build.visitor, build.expectedFaces);
        build.expectedFaces = 0;
    }
    child->accept(build.visitor);
    // A child's geometries take no faces of later children: their waiting faces are
    // written now, while the next child is read, instead of after the last.
    if (build.visitor.deferredFaces && !build.visitor.deferredFaces->faces.empty())
    {
        build.visitor.writeDeferredFaces();
        build.visitor.deferFaceValues(0);
    }
}

void Sync::endWholeBuild(WholeBuildPtr build)
{
    if (!build) return;
    TranslateVisitor& visitor = build->visitor;
    visitor.progressHeld = false;
    if (auto* header = dynamic_cast<fltapi::HeaderRecord*>(_rootRecord)) visitor.endHeader(*header);
    _parts->steps.endWholeWalk(visitor);
    const LodState::LodSet lodRecords(visitor.lodRecords.begin(), visitor.lodRecords.end());
    _parts->steps.updateDerivedState(visitor.lodFound, visitor.switchFound, lodRecords);
    _parts->steps.finishUpdate(UpdateSteps::TREE_REBUILD);
}

void UpdateSteps::updateDerivedState(bool lodFound, bool switchFound, const LodRecordSet& lodRecords)
{
    if (lodFound)
    {
        // Showing all LODs shows every LOD of the display, not only those just met.
        LodRecordSet all = lodRecords;
        for (const auto& entry : _sync._parts->maps._lods.entries()) all.insert(entry.first);
        rebuildLodStates(all);
    }
    else if (switchFound && _sync._model && _sync._rootRecord)
    {
        UpdateVisibilityVisitor visibility(_sync._model, &_sync);
        _sync._rootRecord->accept(visibility);
    }
}

namespace {

/// True off the GUI thread: while the document's first build runs on its file
/// operation's worker, the windows are the GUI thread's to refresh.
bool building(const ModelBase* model)
{
    const fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    return file && file->isLoading();
}

} // namespace

void UpdateSteps::finishUpdate(int treeRefresh, bool shapesKept)
{
    ++_sync._parts->displayChanges;
    if (!shapesKept) _sync._parts->shapes.note();
    if (!building(_sync._model))
    {
        if (_sync._model)
        {
            if (treeRefresh == TREE_REBUILD)
                displayHooks().rebuildHierarchyView(_sync._model);
            else if (treeRefresh == TREE_STATES)
                displayHooks().refreshHierarchyViewStates(_sync._model);
            _sync._model->redrawViewports();
        }
        displayHooks().updateTextureLayers();
    }
    _sync._parts->resources.getTextureCache().removeExpired();
}

void Sync::updateRecord(fltapi::Record* record, const bool& replace, const bool& resetState)
{
    if (!record || displayless()) return;
    BusyScope busy(!building(_model));
    bool lodFound = false, switchFound = false;
    LodState::LodSet lodRecords;
    _parts->steps.updateRecordNodes(record, replace, resetState, lodFound, switchFound, lodRecords);
    _parts->steps.updateDerivedState(lodFound, switchFound, lodRecords);
    _parts->steps.finishUpdate(replace ? UpdateSteps::TREE_REBUILD : UpdateSteps::TREE_STATES);
}

bool UpdateSteps::isReplacedWithOtherFaces(const fltapi::Record* record) const
{
    if (!record || record->getOpcode() != fltapi::FaceRecord::OPCODE || !_sync._rootRecord || !_sync._rootNode ||
        _sync._parts->options.shrinkFactor > 0.0 || _sync._parts->options.showVertexNumbers)
        return false;
    const fltapi::Record* parent = record->getParent();
    // A subface is shown with the face it lies on, a face of a replicating group with
    // the group's copies, a face of an instance definition through its references,
    // and a face of an external file where its references show it.
    return parent && record->getPosition() != -1 && record->getFltFile() == _sync._rootRecord->getFltFile() &&
           !isDisplayedWhole(parent) && !isReplicatingGroup(parent) && parent->getOpcode() != 62;
}

void UpdateSteps::replaceFaces(const std::vector<fltapi::Record*>& faces, bool& lodFound, bool& switchFound,
                               LodRecordSet& lodRecords)
{
    // Out: whole geometries where all their polygons go, the other faces one by one.
    GeodeSet geodes;
    const std::vector<bool> dropped = _removal.dropEmptiedGeometries(faces, geodes, true);
    for (size_t i = 0; i < faces.size(); ++i)
    {
        if (!dropped.empty() && dropped[i]) continue;
        auto* face = static_cast<fltapi::FaceRecord*>(faces[i]);
        // A hidden face has no display, nor has anything below it.
        if (!_sync._parts->maps.getFaceNode(face) && displayhelpers::hasOnlyVertexLists(*face)) continue;
        takeOutDisplay(face, findDisplay(face), geodes);
    }
    // Swept before the purge, so that the state sets of the geometries that went
    // leave the tables with them.
    sweep(geodes);
    _sync._parts->resources.purgeUnusedStateEntries();

    // In: the faces of a parent in their order, as a translation of the parent
    // meets them, so that a run of faces of one state shares its state set.
    struct Placed
    {
        fltapi::Record* parent;
        int position;
        fltapi::FaceRecord* face;
        bool operator<(const Placed& other) const
        {
            return parent != other.parent ? std::less<fltapi::Record*>()(parent, other.parent)
                                          : position < other.position;
        }
    };
    std::vector<Placed> placed;
    placed.reserve(faces.size());
    for (fltapi::Record* face : faces)
        placed.push_back({face->getParent(), face->getPosition(), static_cast<fltapi::FaceRecord*>(face)});
    if (!std::is_sorted(placed.begin(), placed.end())) std::sort(placed.begin(), placed.end());
    for (size_t begin = 0, end = 0; begin < placed.size(); begin = end)
    {
        fltapi::Record* parent = placed[begin].parent;
        for (end = begin; end < placed.size() && placed[end].parent == parent; ++end) {}
        TranslateVisitor visitor(&_sync, _sync._model, _sync._parts->options.showVertexNumbers, true, false,
                                 _sync._parts->options.contextMasks, &_sync._parts->dofGadgets,
                                 _sync._parts->resources.getDefaultMaterial(), true);
        for (size_t i = begin; i < end; ++i)
            if (i == begin || placed[i].face != placed[i - 1].face) // a face listed twice is shown once
                translateInPlace(placed[i].face, parent, visitor);
        lodFound = lodFound || visitor.lodFound;
        switchFound = switchFound || visitor.switchFound;
        lodRecords.insert(visitor.lodRecords.begin(), visitor.lodRecords.end());
    }
}

void Sync::updateRecords(const RecordSet& records, bool replace, bool resetState, bool updateTree)
{
    if (records.empty() || displayless()) return;
    std::vector<fltapi::Record*> listed;
    listed.reserve(records.size());
    for (const auto& record : records) listed.push_back(record.get());
    updateListedRecords(listed, replace, resetState, updateTree);
}

void Sync::updateListedRecords(const std::vector<fltapi::Record*>& records, bool replace, bool resetState,
                               bool updateTree)
{
    if (records.empty() || displayless()) return;
    BusyScope busy(!building(_model));
    _parts->steps.removal().flushHiddenFaces();
    bool lodFound = false, switchFound = false;
    LodState::LodSet lodRecords;
    // Faces replaced together cost what a translation of their parents costs, not a
    // removal and a placement of each.
    std::vector<fltapi::Record*> faces;
    for (fltapi::Record* record : records)
        if (!record)
            continue;
        else if (replace && _parts->steps.isReplacedWithOtherFaces(record))
            faces.push_back(record);
        else
            _parts->steps.updateRecordNodes(record, replace, resetState, lodFound, switchFound, lodRecords);
    if (!faces.empty()) _parts->steps.replaceFaces(faces, lodFound, switchFound, lodRecords);
    _parts->steps.updateDerivedState(lodFound, switchFound, lodRecords);
    _parts->steps.finishUpdate(!updateTree ? UpdateSteps::TREE_NONE
                               : replace   ? UpdateSteps::TREE_REBUILD
                                           : UpdateSteps::TREE_STATES);
}

namespace {

/// After its polygons changed where they are: the geometry's bounds and any display
/// list are made again, and the bounds of the geodes holding it.
void dirtyDrawnGeometry(osg::Geometry& geometry)
{
    geometry.dirtyBound();
    geometry.dirtyDisplayList();
    for (unsigned i = 0; i < geometry.getNumParents(); ++i) geometry.getParent(i)->dirtyBound();
}

/// Whether hiding the face can keep its polygon in place: a filled range of its
/// geometry is all the face shows (no user data: no subfaces, copies, light points,
/// labels or viewport mask), so that showing it again needs nothing but the range.
bool hidesInPlace(const ZelkPolygon& polygon, const fltapi::FaceRecord& face)
{
    const GLenum mode = polygon.getMode();
    return !polygon.findUserData() && polygon.getFirst() >= 0 && polygon.getCount() > 0 &&
           (mode == GL_POLYGON || mode == GL_TRIANGLES || mode == GL_QUADS) && polygon.getGeometry() &&
           displayhelpers::hasOnlyVertexLists(face);
}

} // namespace

void Sync::updateHiddenFaces(const std::vector<fltapi::Record*>& records, bool updateTree)
{
    if (records.empty() || displayless()) return;
    // Faces of one parent mostly come one after another: what depends on the parent
    // alone is asked once per run of them.
    const fltapi::Record* eligibleParent = nullptr;
    const fltapi::FltFile* rootFile = _rootRecord ? _rootRecord->getFltFile() : nullptr;
    for (fltapi::Record* record : records)
    {
        if (!record) continue;
        if (eligibleParent && record->getParent() == eligibleParent &&
            record->getOpcode() == fltapi::FaceRecord::OPCODE && record->getPosition() != -1 &&
            record->getFltFile() == rootFile)
            continue;
        if (!_parts->steps.isReplacedWithOtherFaces(record))
        {
            updateListedRecords(records, true, false, updateTree);
            return;
        }
        eligibleParent = record->getParent();
    }
    BusyScope busy(!building(_model));
    // Faces whose flag did not change keep their display: a face shown has its
    // polygon already, a face hidden has none paired. The others are hidden in place
    // or shown from there where they can be, else replaced as `updateListedRecords`
    // replaces them.
    std::vector<fltapi::Record*> replaced;
    std::vector<osg::Geometry*> changed;
    const auto noteChanged = [&changed](osg::Geometry* geometry) {
        // The faces of a geometry mostly come one after another.
        if (changed.empty() || changed.back() != geometry) changed.push_back(geometry);
    };
    // The faces come mostly in their geometries' order: each polygon is found beside
    // the one before, and the faces and polygons some way on are fetched ahead.
    displayhelpers::NeighbourPolygons polygons(_parts->maps._faces);
    const size_t n = records.size();
    for (size_t i = 0; i < n; ++i)
    {
        fltapi::Record* record = records[i];
        if (i + 24 < n && records[i + 24]) __builtin_prefetch(records[i + 24]);
        if (i + 16 < n && records[i + 16]) __builtin_prefetch(records[i + 16]->getData());
        if (const ZelkPolygon* ahead = polygons.following(8)) __builtin_prefetch(ahead);
        if (!record) continue;
        auto* face = static_cast<fltapi::FaceRecord*>(record);
        ZelkPolygon* polygon = polygons.find(face);
        if (face->isHidden())
        {
            if (!polygon || polygon->isHidden()) continue;
            if (!hidesInPlace(*polygon, *face))
            {
                replaced.push_back(record);
                continue;
            }
            // As the removal walk drops the face's vertices; the pair stays, flagged.
            _parts->maps.dropVertexPairs(polygon, face);
            polygon->setHidden(true);
            ++_parts->maps._facesHiddenInPlace;
            noteChanged(polygon->getGeometry());
            continue;
        }
        if (polygon && !polygon->isHidden()) continue;
        osg::Geometry* geometry = polygon ? polygon->getGeometry() : nullptr;
        if (!geometry || geometry->getNumParents() == 0)
        {
            if (polygon)
            {
                _parts->maps._faces.unassociate(polygon, face);
                --_parts->maps._facesHiddenInPlace;
            }
            replaced.push_back(record);
            continue;
        }
        // Shown as a translation pairs a new polygon: deferred vertices, viewport mask.
        polygon->setHidden(false);
        --_parts->maps._facesHiddenInPlace;
        _parts->maps.deferVertexAssociations(polygon, face->getVertexList());
        if (const ModUserData* data = ModUserData::find(face))
            _parts->options.setPolygonMask(polygon, static_cast<int>(data->getNodeMask()));
        noteChanged(geometry);
    }
    std::sort(changed.begin(), changed.end());
    changed.erase(std::unique(changed.begin(), changed.end()), changed.end());
    for (osg::Geometry* geometry : changed) dirtyDrawnGeometry(*geometry);
    bool lodFound = false, switchFound = false;
    LodState::LodSet lodRecords;
    if (!replaced.empty()) _parts->steps.replaceFaces(replaced, lodFound, switchFound, lodRecords);
    _parts->steps.updateDerivedState(lodFound, switchFound, lodRecords);
    // Faces hidden or shown in place keep their polygons where they were.
    _parts->steps.finishUpdate(updateTree ? UpdateSteps::TREE_REBUILD : UpdateSteps::TREE_NONE,
                               replaced.empty() && !lodFound && !switchFound);
}

void Sync::addRecords(fltapi::Record* parent, fltapi::Record* record, bool attach, bool resetState)
{
    if (!parent || !record || displayless() || !_rootRecord || !_rootNode) return;
    if (isReplicatingGroup(parent))
    {
        updateRecord(parent, attach, resetState);
        return;
    }
    while (isDisplayedWhole(parent))
    {
        record = parent;
        parent = parent->getParent();
        if (!parent) return;
    }
    BusyScope busy(!building(_model));
    _parts->steps.removal().flushHiddenFaces();
    if (attach)
    {
        GeodeSet geodes;
        _parts->steps.takeOutDisplay(record, _parts->steps.findDisplay(record), geodes);
        sweep(geodes);
        _parts->resources.purgeUnusedStateEntries();
    }
    if (parent->asPrimNode() && record->getPosition() != -1)
    {
        TranslateVisitor visitor(this, _model, _parts->options.showVertexNumbers, attach, resetState,
                                 _parts->options.contextMasks, &_parts->dofGadgets,
                                 _parts->resources.getDefaultMaterial(), true);
        _parts->steps.translateInPlace(record, parent, visitor);
        _parts->steps.shrinkDisplay(record);
        _parts->steps.updateDerivedState(visitor.lodFound, visitor.switchFound, visitor.lodRecords);
    }
    _parts->steps.finishUpdate(attach ? UpdateSteps::TREE_REBUILD : UpdateSteps::TREE_STATES);
}

bool Sync::addNewFaces(const std::vector<fltapi::FaceRecord*>& faces, bool updateTree)
{
    if (faces.empty() || displayless()) return true;
    if (!_rootRecord || !_rootNode || !_parts->steps.positionsRewritable()) return false;
    // Grouped by parent, each parent's faces in their order below it: the order in
    // which a build of the parent meets them.
    std::vector<std::pair<fltapi::PrimNodeRecord*, fltapi::FaceRecord*>> placed;
    placed.reserve(faces.size());
    // The new faces mostly come in runs of one parent: its checks are made once a run.
    const fltapi::PrimNodeRecord* checked = nullptr;
    const size_t AHEAD = 16;
    for (size_t k = 0; k < faces.size(); ++k)
    {
        // A new face has no entry, so its search reads the face table's bytes alone,
        // which no earlier search brought in: they are asked for some faces ahead.
        if (k + AHEAD < faces.size() && faces[k + AHEAD])
            __builtin_prefetch(_parts->maps._faces.homeTag(faces[k + AHEAD]));
        fltapi::FaceRecord* face = faces[k];
        fltapi::PrimNodeRecord* parent = face ? face->getParent() : nullptr;
        if (!parent || face->getPosition() == -1 || _parts->maps.getFaceNode(face)) return false;
        if (parent != checked)
        {
            if (isDisplayedWhole(parent) || isReplicatingGroup(parent) || parent->getOpcode() == 62 ||
                parent->getOpcode() == 63 || !getNode(parent))
                return false;
            checked = parent;
        }
        placed.emplace_back(parent, face);
    }
    auto inBuildOrder = [](const auto& a, const auto& b) {
        if (a.first != b.first) return std::less<fltapi::PrimNodeRecord*>()(a.first, b.first);
        return a.second->getPosition() < b.second->getPosition();
    };
    // An extrusion's walls mostly come in that order already.
    if (!std::is_sorted(placed.begin(), placed.end(), inBuildOrder))
        std::stable_sort(placed.begin(), placed.end(), inBuildOrder);
    BusyScope busy(!building(_model));
    _parts->steps.removal().flushHiddenFaces();
    bool lodFound = false, switchFound = false;
    LodState::LodSet lodRecords;
    for (size_t begin = 0; begin < placed.size();)
    {
        size_t end = begin + 1;
        while (end < placed.size() && placed[end].first == placed[begin].first) ++end;
        // Where the node's faces share one geometry (the common case), its arrays get
        // room for the new faces at once rather than growing face by face.
        auto* data = dynamic_cast<FaceGeodeParentUserData*>(getNode(placed[begin].first)->getUserData());
        if (data && data->geode.valid() && data->geode->getNumDrawables() == 1)
            if (osg::Geometry* geometry = data->geode->getDrawable(0)->asGeometry())
            {
                TranslateVisitor::FaceArrays arrays = TranslateVisitor::FaceArrays::of(*geometry);
                ZelkPolygonList* list = ZelkPolygonList::of(geometry);
                if (list && arrays.complete())
                {
                    size_t more = 0;
                    for (size_t k = begin; k < end; ++k)
                        more += static_cast<size_t>(std::max(0, placed[k].second->getNumVertices()));
                    arrays.reserve(arrays.vertices->size() + more);
                    // Grown face by face, the list would copy (and count again) every
                    // reference it holds at each doubling; doubled at least, so that
                    // many small additions still grow it geometrically.
                    const size_t wanted = list->size() + (end - begin);
                    if (wanted > list->polygons().capacity()) list->reserve(std::max(wanted, 2 * list->size()));
                }
            }
        // A visitor of its own for each parent: it keeps the face geode it entered.
        TranslateVisitor visitor(this, _model, _parts->options.showVertexNumbers, true, false,
                                 _parts->options.contextMasks, &_parts->dofGadgets,
                                 _parts->resources.getDefaultMaterial(), true);
        // The node's display node is the faces' host: found once for the run.
        fltapi::PrimNodeRecord* parent = placed[begin].first;
        if (parent->getOpcode() != 5)
            if (osg::Node* node = getNode(parent))
            {
                visitor.knownHostParent = parent;
                visitor.knownHost = node->asGroup();
            }
        for (size_t k = begin; k < end; ++k)
        {
            // The face table's slots of the faces some way on come in meanwhile: the
            // face's own, asked for as its translation starts, is met too soon after.
            if (k + AHEAD < end) _parts->maps._faces.prefetchHome(placed[k + AHEAD].second);
            placed[k].second->accept(visitor);
        }
        sweep(visitor.geodesToSweep);
        lodFound = lodFound || visitor.lodFound;
        switchFound = switchFound || visitor.switchFound;
        lodRecords.insert(visitor.lodRecords.begin(), visitor.lodRecords.end());
        begin = end;
    }
    _parts->steps.updateDerivedState(lodFound, switchFound, lodRecords);
    _parts->steps.finishUpdate(updateTree ? UpdateSteps::TREE_REBUILD : UpdateSteps::TREE_NONE);
    return true;
}

void Sync::removeRecords(fltapi::Record* parent, const std::vector<osg::ref_ptr<fltapi::Record>>& records, bool attach,
                         bool resetState)
{
    removeRecordGroups({RecordGroup(parent, &records)}, attach, resetState);
}

void Sync::removeRecordGroups(const std::vector<RecordGroup>& groups, bool attach, bool resetState)
{
    _parts->steps.removeGroups(groups, attach, resetState, nullptr);
}

void Sync::removeRecordGroups(const std::vector<RecordGroup>& groups, bool resetState, DroppedFaceGeometries& dropped)
{
    dropped.clear();
    // Faces shown shrunk or with vertex numbers carry more than their ranges.
    const bool keep = _parts->options.shrinkFactor <= 0.0 && !_parts->options.showVertexNumbers;
    if (keep)
    {
        // Megabytes for a deletion of every face: sized once, in huge pages, so that
        // they are neither copied as they grow nor faulted in a small page at a time.
        size_t records = 0;
        for (const RecordGroup& group : groups) records += group.second ? group.second->size() : 0;
        dropped._faces.reserve(records);
        fltapi::adviseHugePages(dropped._faces.data(), dropped._faces.capacity() * sizeof(dropped._faces.front()));
    }
    _parts->steps.removeGroups(groups, true, resetState, keep ? &dropped : nullptr);
    if (dropped.empty()) return;
    std::stable_sort(dropped._geodes.begin(), dropped._geodes.end(),
                     [](const DroppedFaceGeometries::Geode& a, const DroppedFaceGeometries::Geode& b) {
                         return std::less<const fltapi::Record*>()(a.parent, b.parent);
                     });
    dropped._changes = _parts->displayChanges;
    dropped._sync = this;
}

bool Sync::droppedGeometriesHold(const DroppedFaceGeometries& dropped) const
{
    return !dropped.empty() && dropped._sync == this && dropped._changes == _parts->displayChanges && !displayless() &&
           _rootRecord && _rootNode && _parts->options.shrinkFactor <= 0.0 && !_parts->options.showVertexNumbers;
}

bool Sync::showDroppedGeometries(DroppedFaceGeometries& dropped, const std::vector<fltapi::Record*>& parents,
                                 bool updateTree)
{
    if (!droppedGeometriesHold(dropped)) return false;
    std::vector<std::pair<size_t, size_t>> ranges;
    ranges.reserve(parents.size());
    size_t faces = 0;
    for (fltapi::Record* parent : parents)
    {
        const std::pair<size_t, size_t> range = dropped.parentRange(parent);
        osg::Node* node = parent ? getNode(parent) : nullptr;
        const auto* data = dynamic_cast<const FaceGeodeParentUserData*>(node ? node->getUserData() : nullptr);
        if (range.first == range.second || !data) return false;
        for (size_t g = range.first; g < range.second; ++g)
        {
            const DroppedFaceGeometries::Geode& geode = dropped._geodes[g];
            if (geode.geode != data->geode || geode.geode->getNumDrawables() != 0) return false;
            faces += geode.endFace - geode.firstFace;
        }
        ranges.push_back(range);
    }
    BusyScope busy(!building(_model));
    _parts->maps._faces.reserve(_parts->maps._faces.size() / 2 + faces);
    for (const std::pair<size_t, size_t>& range : ranges)
        for (size_t g = range.first; g < range.second; ++g)
        {
            const DroppedFaceGeometries::Geode& geode = dropped._geodes[g];
            for (size_t d = geode.firstDrawable; d < geode.endDrawable; ++d)
            {
                DroppedFaceGeometries::Drawable& kept = dropped._drawables[d];
                // The mark of the removal goes, as the user data it made for it.
                if (!kept.hadUserData)
                    kept.drawable->setUserData(nullptr);
                else if (auto* data = dynamic_cast<FaceUserData*>(kept.drawable->getUserData()))
                    data->mask = kept.mask;
                geode.geode->addDrawable(kept.drawable.get());
            }
            // Paired as a translation pairs a new polygon: its vertices deferred.
            const auto& pairs = dropped._faces;
            for (size_t f = geode.firstFace; f < geode.endFace; ++f)
            {
                if (f + 8 < geode.endFace) _parts->maps._faces.prefetchHome(pairs[f + 8].second);
                ZelkPolygon* polygon = pairs[f].first;
                fltapi::FaceRecord* face = pairs[f].second;
                if (!_parts->maps._faces.associateNew(polygon, face)) continue;
                if (face->getVertexList())
                {
                    polygon->deferred = true;
                    ++_parts->maps._deferredPolygons;
                }
            }
        }
    dropped.clear();
    ZelkPolygon::noteDrawChange();
    _parts->steps.finishUpdate(updateTree ? UpdateSteps::TREE_REBUILD : UpdateSteps::TREE_NONE);
    return true;
}

void UpdateSteps::removeGroups(const std::vector<Sync::RecordGroup>& groups, bool attach, bool resetState,
                               DroppedFaceGeometries* keep)
{
    if (displayless() || !_sync._rootRecord || !_sync._rootNode) return;
    _removal.flushHiddenFaces();
    std::unique_ptr<BusyScope> busy;
    std::unique_ptr<TranslateVisitor> visitor;
    // The polygons of the geometries dropped whole leave the face table together,
    // after the last group: a deletion of every face empties the table in one sweep.
    std::vector<ZelkPolygon*> leaving;
    if (attach)
    {
        size_t records = 0;
        for (const RecordGroup& group : groups) records += group.second ? group.second->size() : 0;
        leaving.reserve(records);
    }
    for (const RecordGroup& group : groups)
    {
        fltapi::Record* parent = group.first;
        if (!parent || !group.second) continue;
        const std::vector<osg::ref_ptr<fltapi::Record>>& records = *group.second;
        if (isReplicatingGroup(parent))
        {
            _sync.updateRecord(parent, attach, resetState);
            continue;
        }
        if (isDisplayedWhole(parent))
        {
            // Records taken from a face: they are no longer below it for its removal
            // walk to find, so they leave the maps first; then the face is shown again
            // as a whole.
            for (const auto& record : records)
                if (record.valid() && (record->getPosition() == -1 || record->getParent() != parent))
                    _sync.remove(record.get());
            fltapi::Record* whole = parent;
            while (whole->getParent() && isDisplayedWhole(whole->getParent())) whole = whole->getParent();
            if (whole->getParent()) _sync.addRecords(whole->getParent(), whole, attach, false);
            continue;
        }
        if (!visitor)
        {
            busy.reset(new BusyScope(!building(_sync._model)));
            visitor.reset(new TranslateVisitor(&_sync, _sync._model, _sync._parts->options.showVertexNumbers, attach,
                                               resetState, _sync._parts->options.contextMasks,
                                               &_sync._parts->dofGadgets, _sync._parts->resources.getDefaultMaterial(),
                                               true));
        }
        GeodeSet geodes;
        // Geometries that every polygon leaves go whole; the rest face by face.
        std::vector<fltapi::Record*> listed;
        if (attach)
        {
            listed.reserve(records.size());
            for (const auto& record : records) listed.push_back(record.get());
        }
        const std::vector<bool> dropped =
            attach ? _removal.dropEmptiedGeometries(listed, geodes, false, &leaving, keep) : std::vector<bool>();
        if (keep) _removal.keepEmptiedGeodes(geodes, parent, *keep);
        // Swept at once: a record moved below the same node must not join a dropped geometry.
        sweep(geodes);
        geodes.clear();
        for (size_t index = 0; index < records.size(); ++index)
        {
            const osg::ref_ptr<fltapi::Record>& record = records[index];
            if (!record.valid() || (!dropped.empty() && dropped[index])) continue;
            // A record moved among its siblings is shown at its new place; a deleted one
            // (no position) only leaves.
            const bool shownAgain = record->getPosition() != -1 && record->getParent();
            // A face put back has no display to take out (its removal took it along);
            // only subfaces could still have some.
            auto* face = record->getOpcode() == 5 ? static_cast<fltapi::FaceRecord*>(record.get()) : nullptr;
            bool displayed = !face || _sync._parts->maps.getFaceNode(face);
            for (unsigned i = 0; !displayed && i < face->getNumPrimaryChildren(); ++i)
                displayed = face->getPrimaryChild(static_cast<int>(i))->getOpcode() == 5;
            if (attach && displayed)
            {
                takeOutDisplay(record.get(), findDisplay(record.get()), geodes);
                // The geodes go before anything is built again: a moved face must not
                // find its old geometry marked and dropped with its new polygon in it.
                if (shownAgain)
                {
                    sweep(geodes);
                    geodes.clear();
                }
            }
            if (shownAgain)
            {
                translateInPlace(record.get(), record->getParent(), *visitor);
                shrinkDisplay(record.get());
            }
        }
        sweep(geodes);
    }
    _sync._parts->maps._faces.unassociateAll(leaving);
    if (!visitor) return;
    _sync._parts->resources.purgeUnusedStateEntries();
    // One LOD or visibility pass serves all the records.
    updateDerivedState(visitor->lodFound, visitor->switchFound, visitor->lodRecords);
    finishUpdate(TREE_REBUILD);
}

bool Sync::forgetRecordsOfReplacedParent(fltapi::Record* parent,
                                         const std::vector<osg::ref_ptr<fltapi::Record>>& records)
{
    if (displayless() || !_rootRecord || !_rootNode || !parent || parent == _rootRecord) return false;
    const int opcode = parent->getOpcode();
    if ((opcode != fltapi::ObjectRecord::OPCODE && opcode != fltapi::GroupRecord::OPCODE) || !getNode(parent))
        return false;
    for (const auto& record : records)
        if (record.valid()) remove(record.get());
    return true;
}

void Sync::remove(fltapi::Record* record)
{
    if (!record) return;
    ++_parts->displayChanges;
    _parts->shapes.note();
    _parts->steps.removal().flushHiddenFaces();
    RemoveVisitor visitor(this, &_parts->dofGadgets);
    record->accept(visitor);
}

namespace {

const uint32_t FACE_HIDDEN = 0x04000000u;

/// The faces whose display a change of vertex positions alone touches, below the
/// records of one update; false when anything there is shown in a way that a
/// position rewrite would not keep right (copies, instances, meshes, light points,
/// LODs, switches, DOFs, externals and other kinds).
class PositionOnlyFaces
{
public:
    /// `listAlone`: the record is a face whose only child is its vertex list.
    bool addRecord(fltapi::Record* record, bool listAlone = false)
    {
        fltapi::Record* const start = record;
        fltapi::Record* parent = record->getParent();
        while (parent && isDisplayedWhole(parent))
        {
            record = parent;
            parent = parent->getParent();
        }
        // The ancestors decide where and how often the record is shown; the records
        // of one update mostly share their parent, whose line is checked once.
        if (parent != checkedParent)
        {
            for (fltapi::Record* above = parent; above; above = above->getParent())
                if (!isPlainContainer(*above)) return false;
            checkedParent = parent;
        }
        if (listAlone && record == start)
        {
            // What `addSubtree` makes of such a face, without reading its children.
            if (!(record->getField<uint32_t>(44) & FACE_HIDDEN)) faces.push_back(static_cast<fltapi::FaceRecord*>(record));
            return true;
        }
        return addSubtree(*record);
    }

    std::vector<fltapi::FaceRecord*> faces;

private:
    const fltapi::Record* checkedParent = nullptr;

    static bool isPlainContainer(const fltapi::Record& record)
    {
        const int opcode = record.getOpcode();
        return (opcode == 1 || opcode == 2 || opcode == 4) && !isReplicatingGroup(&record);
    }

    bool addSubtree(fltapi::Record& record)
    {
        if (!record.isPrimary())
            // Ancillary records of a face or node; a copy of a face is drawn elsewhere.
            return record.getOpcode() != 60;
        const int opcode = record.getOpcode();
        if (opcode == 72) return true;
        if (opcode == 5)
        {
            // A hidden face has no display, nor has anything below it.
            if (record.getField<uint32_t>(44) & FACE_HIDDEN) return true;
            faces.push_back(static_cast<fltapi::FaceRecord*>(&record));
        }
        else if (!isPlainContainer(record))
            return false;
        const fltapi::PrimNodeRecord* node = record.asPrimNode();
        if (!node) return false;
        for (const auto& child : node->getChildren())
            if (child && !addSubtree(*child)) return false;
        return true;
    }
};

/// The geometry that holds `polygon`, the display of `face`, where a position
/// rewrite writes the vertices of the face's list one for one (`list` then set);
/// null when the face is of another file, has no list, or is shown otherwise.
osg::Geometry* rewritableGeometry(fltapi::FaceRecord* face, ZelkPolygon* polygon, const fltapi::FltFile* rootFile,
                                  fltapi::VertexListRecord*& list)
{
    if (!rootFile || face->getFltFile() != rootFile || !polygon) return nullptr;
    list = face->getVertexList();
    if (!list) return nullptr;
    const int n = list->getNumVertices();
    if (n <= 0 || polygon->getCount() != n || polygon->getFirst() < 0 || !polygon->getReplicas().empty())
        return nullptr;
    return polygon->getGeometry();
}

/// `rewritableGeometry` of a face whose only child is a list of `n` stored vertices.
osg::Geometry* rewritableStoredGeometry(fltapi::FaceRecord* face, ZelkPolygon* polygon,
                                        const fltapi::FltFile* rootFile, size_t n)
{
    if (!rootFile || face->getFltFile() != rootFile || !polygon) return nullptr;
    if (n == 0 || static_cast<size_t>(polygon->getCount()) != n || polygon->getFirst() < 0 ||
        !polygon->getReplicas().empty())
        return nullptr;
    return polygon->getGeometry();
}

/// How far a position rewrite may write in the geometry's arrays: the shorter of its
/// vertex and face normal arrays; 0 when either is of another kind.
size_t rewritableEnd(osg::Geometry& geometry)
{
    auto* vertices = dynamic_cast<osg::Vec3Array*>(geometry.getVertexArray());
    auto* normals = dynamic_cast<FaceNormalArray*>(geometry.getNormalArray());
    return vertices && normals ? std::min(vertices->size(), normals->size()) : 0;
}

/// Writes the positions (and normals) of `count` stored vertex records at `first` in
/// the arrays, `bytesOf(i)` giving each one's bytes, null where one does not hold its
/// values in place: false at the first such, the records' reading then decides (it
/// writes those before it again from the same bytes).
template <class BytesOf>
bool writeStoredPositions(BytesOf bytesOf, osg::Vec3Array& vertices, FaceNormalArray& normals, size_t first,
                          size_t count, bool withNormals)
{
    // A face's vertices mostly share their normal: one of the same bits as the one
    // before is not packed again.
    unsigned char lastBits[12];
    bool last = false;
    osg::Vec3s packed;
    for (size_t i = 0; i < count; ++i)
    {
        const unsigned char* bytes = bytesOf(i);
        if (!bytes) return false;
        double c[3];
        std::memcpy(c, bytes + 8, sizeof c);
        vertices[first + i] = osg::Vec3f(osg::Vec3d(c[0], c[1], c[2]));
        if (!withNormals) continue;
        if (!fltapi::holdsVertexNormal(bytes))
        {
            normals[first + i] = osg::Vec3s();
            continue;
        }
        if (!last || std::memcmp(lastBits, bytes + 32, sizeof lastBits) != 0)
        {
            std::memcpy(lastBits, bytes + 32, sizeof lastBits);
            packed = packFaceNormal(fltapi::loadVertexNormal(bytes + 32));
            last = true;
        }
        normals[first + i] = packed;
    }
    return true;
}

/// `writeStoredListPositions` of vertices already found and checked in the store.
bool writeFoundStoredPositions(const StoredFaceVertices& stored, osg::Vec3Array& vertices, FaceNormalArray& normals,
                               size_t first, size_t count, bool withNormals)
{
    if (count > stored.count) return false;
    return writeStoredPositions([&stored](size_t i) { return stored.bytes[i]; }, vertices, normals, first, count,
                                withNormals);
}

/// `writeListPositions` of a list whose vertices are in `store`, read in place; false
/// when one of them is not a vertex record holding its coordinates (and its normal, for
/// the kinds with one): the records' reading then decides.
bool writeStoredListPositions(const fltapi::VertexListRecord& list, const fltapi::VertexStore& store,
                              osg::Vec3Array& vertices, FaceNormalArray& normals, size_t first, size_t count,
                              bool withNormals)
{
    const int32_t n = list.getNumVertexOffsets();
    if (count > static_cast<size_t>(std::max(n, 0))) return false;
    const unsigned char* words = list.getData() + 4;
    auto bytesOf = [&](size_t i) -> const unsigned char* {
        uint32_t offset;
        std::memcpy(&offset, words + 4 * i, sizeof offset);
        const unsigned char* bytes = store.recordAt(offset);
        return bytes && fltapi::holdsVertexInPlace(bytes) ? bytes : nullptr;
    };
    return writeStoredPositions(bytesOf, vertices, normals, first, count, withNormals);
}

/// Writes the positions and normals of the first `count` vertices of `list` at
/// `first` in the arrays, as a translation of the face writes them; the positions
/// alone without `withNormals`. True when every record written is held by the list
/// alone.
bool writeListPositions(fltapi::VertexListRecord& list, osg::Vec3Array& vertices, FaceNormalArray& normals,
                        size_t first, size_t count, bool withNormals = true)
{
    // Vertices in a store that no other list names (see `VertexStore::isExclusive`)
    // are read there, and are the list's alone.
    const fltapi::VertexStore* store = list.getVertexStore();
    if (store && store->isExclusive() && list.getFltFile() &&
        writeStoredListPositions(list, *store, vertices, normals, first, count, withNormals))
        return true;
    // Another list whose vertices are still in the store is read there in place, as
    // the translation reads it (a copy made and dropped for each vertex cost more
    // than the rest of the rewrite); its records are held by no list. Neighbouring
    // vertices mostly share their normal: each is packed once.
    if (store)
    {
        fltapi::VertexValues values;
        osg::Vec3f lastNormal;
        osg::Vec3s packedNormal = packFaceNormal(lastNormal);
        for (size_t i = 0; i < count; ++i)
        {
            if (!list.readVertexValues(static_cast<int32_t>(i), values)) continue;
            vertices[first + i] = osg::Vec3f(values.coordinates);
            if (!withNormals) continue;
            if (!(values.normal == lastNormal))
            {
                lastNormal = values.normal;
                packedNormal = packFaceNormal(lastNormal);
            }
            normals[first + i] = packedNormal;
        }
        return false;
    }
    // The others are read without touching their reference counts.
    bool own = true;
    for (size_t i = 0; i < count; ++i)
    {
        const fltapi::Record* vertex = list.getVertex(static_cast<int32_t>(i));
        if (!vertex) continue;
        own = own && vertex->isHeldOnce();
        vertices[first + i] = osg::Vec3f(fltapi::getVertexCoordinates(vertex));
        if (!withNormals) continue;
        osg::Vec3s normal;
        if (const unsigned char* at = fltapi::vertexNormalBytes(vertex))
        {
            normals[first + i] = packFaceNormal(fltapi::loadVertexNormal(at));
            continue;
        }
        switch (vertex->getOpcode())
        {
        case fltapi::NormalVertexRecord::OPCODE:
            normal = packFaceNormal(static_cast<const fltapi::NormalVertexRecord*>(vertex)->getNormal());
            break;
        case fltapi::NormalTextureVertexRecord::OPCODE:
            normal = packFaceNormal(static_cast<const fltapi::NormalTextureVertexRecord*>(vertex)->getNormal());
            break;
        default: break; // no normal: packed, the zero vector is zeros
        }
        normals[first + i] = normal;
    }
    return own;
}

/// `writeListPositions` for a list whose vertices lie in a store no other list names,
/// read there alone: false, and nothing written, for any other list (the threads of
/// `Sync::deferFacePositions` read no vertex record: only a store's are known to be
/// the list's alone).
bool writeOwnStoredPositions(const fltapi::VertexListRecord& list, osg::Vec3Array& vertices,
                             FaceNormalArray& normals, size_t first, size_t count, bool withNormals)
{
    const fltapi::VertexStore* store = list.getVertexStore();
    return store && store->isExclusive() && list.getFltFile() &&
           writeStoredListPositions(list, *store, vertices, normals, first, count, withNormals);
}

} // namespace

struct FacePositionPass::State
{
    bool begun = false;
    bool refused = false;
    bool withNormals = true;
    bool written = false;
    const fltapi::FltFile* rootFile = nullptr;
    PositionOnlyFaces found;
    osg::Geometry* lastGeometry = nullptr;
    osg::Vec3Array* vertices = nullptr;
    FaceNormalArray* normals = nullptr;
    size_t arrayEnd = 0;
    std::vector<osg::Geometry*> geometries;
    // The faces expected, their polygons looked up ahead, and the next one's place.
    fltapi::FaceRecord* const* expected = nullptr;
    std::vector<ZelkPolygon*> polygons;
    size_t next = 0;
    struct Deferred;
    std::unique_ptr<Deferred> deferred;

    ~State();
    /// Writes `face`, shown by `polygon` (null: none), as the pass writes a face handed
    /// over; `storedOnly`: only a list in a store no other list names is read.
    void write(fltapi::FaceRecord* face, ZelkPolygon* polygon, const StoredFaceVertices* stored, bool storedOnly);
    /// `write` on a thread of `Sync::deferFacePositions`: only a list in a store no other
    /// list names is read; `alone`, where not null, is the face's only child, such a list.
    void write(fltapi::FaceRecord* face, ZelkPolygon* polygon, fltapi::VertexListRecord* alone);
    /// Makes `geometry` the one written; false, the pass refused, when its arrays are
    /// not of the kinds written.
    bool writesInto(osg::Geometry& geometry);
};

/// The faces of `Sync::deferFacePositions`, kept in the order they come, written in
/// parts of `stretch` faces or more.
struct FacePositionPass::State::Deferred
{
    struct Kept
    {
        fltapi::FaceRecord* face;
        // The face's list where the edit found it its only child, in a store no other
        // list names (its stored vertices handed over); null where not.
        fltapi::VertexListRecord* list;
    };
    /// Room for `count` faces, from what the thread's last pass left where it is large
    /// enough: a large edit's list would otherwise be fresh pages every time.
    explicit Deferred(size_t count)
    {
        Room& spare = spareRoom();
        if (spare.capacity >= count) std::swap(room, spare);
        if (room.capacity < count)
        {
            room.kept.reset(new Kept[count]);
            room.capacity = count;
        }
    }
    ~Deferred()
    {
        Room& spare = spareRoom();
        if (room.capacity > spare.capacity) std::swap(room, spare);
    }
    /// `Sync::prepareDeferredFacePositions`.
    static void prepare(size_t count)
    {
        Room& spare = spareRoom();
        if (spare.capacity >= count) return;
        spare.kept.reset();
        spare.capacity = 0;
        std::unique_ptr<Kept[]> kept(new Kept[count]);
        std::memset(static_cast<void*>(kept.get()), 0, count * sizeof(Kept));
        spare.kept = std::move(kept);
        spare.capacity = count;
    }
    Kept* kept() const { return room.kept.get(); }
    size_t capacity() const { return room.capacity; }

    size_t handed = 0;
    size_t stretch = 1;

private:
    struct Room
    {
        std::unique_ptr<Kept[]> kept;
        size_t capacity = 0;
    };
    static Room& spareRoom()
    {
        thread_local Room spare;
        return spare;
    }
    Room room;
};

FacePositionPass::State::~State() = default;

bool FacePositionPass::State::writesInto(osg::Geometry& geometry)
{
    if (&geometry == lastGeometry) return true;
    arrayEnd = rewritableEnd(geometry);
    if (arrayEnd == 0)
    {
        refused = true;
        return false;
    }
    lastGeometry = &geometry;
    vertices = static_cast<osg::Vec3Array*>(geometry.getVertexArray());
    normals = static_cast<FaceNormalArray*>(geometry.getNormalArray());
    geometries.push_back(&geometry);
    return true;
}

void FacePositionPass::State::write(fltapi::FaceRecord* face, ZelkPolygon* polygon, const StoredFaceVertices* stored,
                                    bool storedOnly)
{
    // The face must be all that a rewrite of its own update would touch; a hidden
    // face has no display to write.
    found.faces.clear();
    if (!found.addRecord(face, stored != nullptr) || found.faces.size() > 1 ||
        (found.faces.size() == 1 && found.faces.front() != face))
    {
        refused = true;
        return;
    }
    if (found.faces.empty()) return;
    fltapi::VertexListRecord* list = nullptr;
    osg::Geometry* geometry = stored ? rewritableStoredGeometry(face, polygon, rootFile, stored->count)
                                     : rewritableGeometry(face, polygon, rootFile, list);
    if (!geometry)
    {
        refused = true;
        return;
    }
    if (!writesInto(*geometry)) return;
    const size_t first = static_cast<size_t>(polygon->getFirst());
    const size_t count = static_cast<size_t>(polygon->getCount());
    const bool done = first + count <= arrayEnd &&
                      (stored       ? writeFoundStoredPositions(*stored, *vertices, *normals, first, count, withNormals)
                       : storedOnly ? writeOwnStoredPositions(*list, *vertices, *normals, first, count, withNormals)
                                    : writeListPositions(*list, *vertices, *normals, first, count, withNormals));
    if (!done)
    {
        refused = true;
        return;
    }
    written = true;
}

void FacePositionPass::State::write(fltapi::FaceRecord* face, ZelkPolygon* polygon, fltapi::VertexListRecord* alone)
{
    if (!alone) return write(face, polygon, nullptr, true);
    // What `write` makes of a face handed over with its stored vertices, from the list.
    found.faces.clear();
    if (!found.addRecord(face, true))
    {
        refused = true;
        return;
    }
    if (found.faces.empty()) return;
    const int32_t n = alone->getNumVertexOffsets();
    osg::Geometry* geometry = n > 0 ? rewritableStoredGeometry(face, polygon, rootFile, static_cast<size_t>(n)) : nullptr;
    if (!geometry)
    {
        refused = true;
        return;
    }
    if (!writesInto(*geometry)) return;
    const size_t first = static_cast<size_t>(polygon->getFirst());
    const size_t count = static_cast<size_t>(n);
    if (first + count > arrayEnd || !writeOwnStoredPositions(*alone, *vertices, *normals, first, count, withNormals))
    {
        refused = true;
        return;
    }
    written = true;
}

FacePositionPass::FacePositionPass() : _state(new State) {}

FacePositionPass::~FacePositionPass() = default;

void FacePositionPass::refuse() { _state->refused = true; }

void FacePositionPass::keepNormals() { _state->withNormals = false; }

bool UpdateSteps::positionsRewritable() const
{
    return _sync._rootRecord && _sync._rootNode && _sync._model && !(_sync._parts->options.shrinkFactor > 0.0) &&
           !_sync._parts->options.showVertexNumbers;
}

namespace {

/// A pass's beginning, once: refused for good when the display is not ready for it;
/// `first` runs on the first beginning that holds.
template <class State, class Ready, class First>
bool beginPassOnce(State& state, const Ready& ready, const First& first)
{
    if (state.begun) return !state.refused;
    state.begun = true;
    if (state.refused || !ready())
    {
        state.refused = true;
        return false;
    }
    first();
    return true;
}

} // namespace

bool UpdateSteps::beginFacePositions(FacePositionPass::State& state)
{
    return beginPassOnce(
        state, [this] { return readyForFacePositions(); }, [&] { state.rootFile = _sync._rootRecord->getFltFile(); });
}

bool UpdateSteps::readyForFacePositions()
{
    // As a rewrite after the edit begins.
    if (displayless() || !positionsRewritable()) return false;
    _removal.flushHiddenFaces();
    return true;
}

void Sync::expectFaces(FacePositionPass& pass, fltapi::FaceRecord* const* faces, size_t count)
{
    FacePositionPass::State& state = *pass._state;
    if (!_parts->steps.beginFacePositions(state)) return;
    state.expected = faces;
    state.polygons.resize(count);
    _parts->maps.lookUpFaceNodes(faces, count, state.polygons.data());
    state.next = 0;
}

void Sync::writeFacePositions(FacePositionPass& pass, fltapi::FaceRecord* face)
{
    _parts->steps.writeFacePositionsOf(pass, face, nullptr);
}

void Sync::writeFacePositions(FacePositionPass& pass, fltapi::FaceRecord* face, const StoredFaceVertices& stored)
{
    _parts->steps.writeFacePositionsOf(pass, face, &stored);
}

void UpdateSteps::writeFacePositionsOf(FacePositionPass& pass, fltapi::FaceRecord* face,
                                       const StoredFaceVertices* stored)
{
    FacePositionPass::State& state = *pass._state;
    if (!face || !beginFacePositions(state)) return;
    if (FacePositionPass::State::Deferred* deferred = state.deferred.get())
    {
        // Kept for `writeDeferredFacePositions`, which finds the vertices again.
        if (deferred->handed == deferred->capacity())
        {
            state.refused = true;
            return;
        }
        deferred->kept()[deferred->handed++] = {face, stored ? stored->list : nullptr};
        return;
    }
    // The expected faces come in order; a face skipped has changed nothing.
    ZelkPolygon* polygon = nullptr;
    while (state.next < state.polygons.size() && state.expected[state.next] != face) ++state.next;
    if (state.next < state.polygons.size()) polygon = state.polygons[state.next++];
    else
        polygon = _sync._parts->maps.getFaceNode(face);
    state.write(face, polygon, stored, false);
}

bool Sync::facePositionsDeferred(const FacePositionPass& pass) const
{
    return pass._state && pass._state->deferred && !pass._state->refused;
}

void Sync::deferFacePositions(FacePositionPass& pass, size_t count, size_t stretch)
{
    FacePositionPass::State& state = *pass._state;
    if (zelk::parallelism() < 2 || count == 0 || state.deferred || !_parts->steps.beginFacePositions(state)) return;
    std::unique_ptr<FacePositionPass::State::Deferred> deferred(new FacePositionPass::State::Deferred(count));
    deferred->stretch = std::max<size_t>(1, stretch);
    state.deferred = std::move(deferred);
}

void Sync::prepareDeferredFacePositions(size_t faces)
{
    if (faces == 0) return;
    try
    {
        FacePositionPass::State::Deferred::prepare(faces);
    }
    catch (const std::bad_alloc&)
    {
        // The pass takes its room when it needs it.
    }
}

void Sync::writeDeferredFacePositions(FacePositionPass& pass)
{
    using Deferred = FacePositionPass::State::Deferred;
    FacePositionPass::State& state = *pass._state;
    if (!state.deferred) return;
    const std::unique_ptr<Deferred> deferred = std::move(state.deferred);
    if (state.refused || deferred->handed == 0) return;
    const Deferred& d = *deferred;
    // Each part writes with a pass state of its own, joined in the order of the parts:
    // the geometries rewritten come in the faces' order however the faces are split.
    using Part = std::shared_ptr<FacePositionPass::State>;
    std::atomic<bool> refused{false};
    const auto write = [this, &d, &state, &refused](size_t begin, size_t end, Part own) {
        if (!own)
        {
            own = std::make_shared<FacePositionPass::State>();
            own->begun = true;
            own->rootFile = state.rootFile;
            own->withNormals = state.withNormals;
        }
        // Read only: nothing else changes while the parts write.
        displayhelpers::NeighbourPolygons polygons(_parts->maps._faces);
        for (size_t k = begin; k < end && !own->refused && !refused.load(std::memory_order_relaxed); ++k)
        {
            const Deferred::Kept& kept = d.kept()[k];
            ZelkPolygon* polygon = polygons.find(kept.face);
            own->write(kept.face, polygon && !polygon->isHidden() ? polygon : nullptr, kept.list);
        }
        if (own->refused) refused.store(true, std::memory_order_relaxed);
        return own;
    };
    const auto join = [](Part a, Part b) {
        if (!a || !b) return a ? a : b;
        a->refused = a->refused || b->refused;
        a->written = a->written || b->written;
        a->geometries.insert(a->geometries.end(), b->geometries.begin(), b->geometries.end());
        return a;
    };
    Part written;
    try
    {
        written = zelk::parallelReduce(0, d.handed, d.stretch, Part(), write, join);
    }
    catch (...)
    {
        // No room for a part's arrays: the pass refuses, and the caller updates otherwise.
        state.refused = true;
        return;
    }
    state.refused = state.refused || refused.load() || (written && written->refused);
    if (!written) return;
    state.written = state.written || written->written;
    state.geometries.insert(state.geometries.end(), written->geometries.begin(), written->geometries.end());
}

bool Sync::finishFacePositions(FacePositionPass& pass, bool updateTree)
{
    writeDeferredFacePositions(pass);
    FacePositionPass::State& state = *pass._state;
    if (state.refused || !state.written) return false;
    BusyScope busy(!building(_model));
    _parts->steps.refreshRewrittenGeometries(state.geometries, updateTree);
    return true;
}

struct PartedFacePositions::State
{
    /// One thread's share, apart from the others' in memory: a pass of its own, written
    /// as the walk's pass writes a face handed over with its stored vertices.
    struct Part
    {
        Part(const FaceAssociation& faces, const fltapi::FltFile* rootFile, bool withNormals) : polygons(faces)
        {
            pass.begun = true;
            pass.rootFile = rootFile;
            pass.withNormals = withNormals;
        }
        displayhelpers::NeighbourPolygons polygons;
        FacePositionPass::State pass;
    };
    unsigned count = 0;
    bool begun = false;
    bool refused = false;
    const fltapi::FltFile* rootFile = nullptr;
    std::vector<std::unique_ptr<Part>> parts;
};

PartedFacePositions::PartedFacePositions(unsigned parts) : _state(new State) { _state->count = parts; }

PartedFacePositions::~PartedFacePositions() = default;

void PartedFacePositions::refuse(unsigned part)
{
    if (part < _state->parts.size()) _state->parts[part]->pass.refused = true;
    else _state->refused = true;
}

bool PartedFacePositions::refused(unsigned part) const
{
    return _state->refused || part >= _state->parts.size() || _state->parts[part]->pass.refused;
}

bool Sync::beginPartedFacePositions(PartedFacePositions& pass, bool withNormals)
{
    PartedFacePositions::State& state = *pass._state;
    return beginPassOnce(
        state, [this] { return _parts->steps.readyForFacePositions(); },
        [&] {
            state.rootFile = _rootRecord->getFltFile();
            state.parts.reserve(state.count);
            for (unsigned i = 0; i < state.count; ++i)
                state.parts.emplace_back(
                    new PartedFacePositions::State::Part(_parts->maps._faces, state.rootFile, withNormals));
        });
}

void Sync::writePartedFacePositions(PartedFacePositions& pass, unsigned part, fltapi::FaceRecord* face,
                                    const StoredFaceVertices& stored) const
{
    PartedFacePositions::State& state = *pass._state;
    if (!face || state.refused || part >= state.parts.size()) return;
    PartedFacePositions::State::Part& own = *state.parts[part];
    if (own.pass.refused) return;
    // The polygon found as `lookUpFaceNodes` finds it.
    ZelkPolygon* polygon = own.polygons.find(face);
    if (polygon && polygon->isHidden()) polygon = nullptr;
    own.pass.write(face, polygon, &stored, false);
}

bool Sync::finishPartedFacePositions(PartedFacePositions& pass, bool updateTree)
{
    PartedFacePositions::State& state = *pass._state;
    if (state.refused || !state.begun) return false;
    bool written = false;
    std::vector<osg::Geometry*> geometries;
    for (const auto& part : state.parts)
    {
        if (part->pass.refused) return false;
        written = written || part->pass.written;
        geometries.insert(geometries.end(), part->pass.geometries.begin(), part->pass.geometries.end());
    }
    if (!written) return false;
    BusyScope busy(!building(_model));
    _parts->steps.refreshRewrittenGeometries(geometries, updateTree);
    return true;
}

void UpdateSteps::refreshRewrittenGeometries(std::vector<osg::Geometry*>& geometries, bool updateTree,
                                             bool normalsAlone)
{
    std::sort(geometries.begin(), geometries.end());
    geometries.erase(std::unique(geometries.begin(), geometries.end()), geometries.end());
    for (osg::Geometry* geometry : geometries)
    {
        geometry->getNormalArray()->dirty();
        if (normalsAlone) continue;
        geometry->getVertexArray()->dirty();
        dirtyDrawnGeometry(*geometry);
    }
    finishUpdate(updateTree ? TREE_STATES : TREE_NONE);
}

bool Sync::updateVertexPositions(const RecordSet& records, bool updateTree)
{
    std::vector<fltapi::Record*> listed;
    listed.reserve(records.size());
    for (const auto& record : records) listed.push_back(record.get());
    return updateListedVertexPositions(listed, updateTree);
}

namespace {

/// A part of the faces of a position rewrite: its polygons checked, then written.
struct RewritePart
{
    size_t begin = 0, end = 0;
    std::vector<osg::Geometry*> geometries; ///< each where its faces begin, in order
    std::vector<size_t> left;               ///< the faces the part could not write alone
};

using RewrittenFace = std::pair<ZelkPolygon*, fltapi::VertexListRecord*>;

/// The faces in parts of the grain of a rewrite, in order.
std::vector<RewritePart> rewriteParts(size_t count)
{
    const size_t REWRITE_GRAIN = zelk::grainOf(8192);
    std::vector<RewritePart> parts((count + REWRITE_GRAIN - 1) / REWRITE_GRAIN);
    for (size_t k = 0; k < parts.size(); ++k)
    {
        parts[k].begin = k * REWRITE_GRAIN;
        parts[k].end = std::min(count, parts[k].begin + REWRITE_GRAIN);
    }
    return parts;
}

/// Whether `fits(p)` holds for every part `p` of `parts`, asked on several threads (no
/// more parts asked once one does not); false too when a part fails.
template <class Fits>
bool everyPartFits(const std::vector<RewritePart>& parts, const Fits& fits)
{
    try
    {
        std::atomic<bool> all{true};
        zelk::parallelFor(0, parts.size(), 1, [&](size_t from, size_t to) {
            for (size_t p = from; p < to && all.load(std::memory_order_relaxed); ++p)
                if (!fits(p)) all.store(false);
        });
        return all.load();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

} // namespace

namespace {

/// Checks the faces of `part` as the rewrite does, their polygons and lists set in
/// `polygons`; false at the first that does not fit.
bool checkRewritePart(const DisplayMaps& maps, const std::vector<fltapi::FaceRecord*>& faces, const RewritePart& part,
                      const fltapi::FltFile* rootFile, std::vector<RewrittenFace>& polygons)
{
    // The displays are looked up first, in a loop of their own: a large update's
    // look-ups then wait for memory side by side instead of one after another.
    std::vector<ZelkPolygon*> shown(part.end - part.begin);
    maps.lookUpFaceNodes(faces.data() + part.begin, shown.size(), shown.data());
    osg::Geometry* lastGeometry = nullptr;
    size_t arrayEnd = 0;
    for (size_t k = part.begin; k < part.end; ++k)
    {
        ZelkPolygon* polygon = shown[k - part.begin];
        fltapi::VertexListRecord* list = nullptr;
        osg::Geometry* geometry = rewritableGeometry(faces[k], polygon, rootFile, list);
        if (!geometry) return false;
        const int n = polygon->getCount();
        // The faces of a geometry mostly come one after another.
        if (geometry != lastGeometry)
        {
            lastGeometry = geometry;
            arrayEnd = rewritableEnd(*geometry);
        }
        if (static_cast<size_t>(polygon->getFirst()) + static_cast<size_t>(n) > arrayEnd) return false;
        polygons[k] = {polygon, list};
    }
    return true;
}

/// Writes the normals `given` of `count` vertices at `first` in `normals`, packed as
/// `writeStoredPositions` packs those it reads.
void writeGivenNormals(const osg::Vec3f* given, FaceNormalArray& normals, size_t first, size_t count)
{
    osg::Vec3s packed;
    for (size_t i = 0; i < count; ++i)
    {
        if (i == 0 || std::memcmp(given[i].ptr(), given[i - 1].ptr(), sizeof(osg::Vec3f)) != 0)
            packed = packFaceNormal(given[i]);
        normals[first + i] = packed;
    }
}

/// Writes the faces of `part` whose lists are their own alone (`ownOnly`; the others
/// are left in `part.left`), or else those of `part.left`; those whose normals are
/// `given`, from those.
void writeRewritePart(const std::vector<RewrittenFace>& polygons, RewritePart& part, bool ownOnly,
                      const GivenFaceNormals* given)
{
    osg::Geometry* lastGeometry = nullptr;
    osg::Vec3Array* vertices = nullptr;
    FaceNormalArray* normals = nullptr;
    // The lists and their records lie apart in memory: each is asked for some faces
    // ahead, the list first, then its references, then the records they name.
    const size_t LIST_AHEAD = 24, REFERENCES_AHEAD = 16, RECORDS_AHEAD = 8;
    auto at = [&](size_t i) { return ownOnly ? part.begin + i : part.left[i]; };
    const size_t count = ownOnly ? part.end - part.begin : part.left.size();
    std::vector<size_t> left;
    for (size_t i = 0; i < count; ++i)
    {
        // Faces given their normals read no records.
        if (!given)
        {
            if (i + LIST_AHEAD < count) polygons[at(i + LIST_AHEAD)].second->prefetchList();
            if (i + REFERENCES_AHEAD < count) polygons[at(i + REFERENCES_AHEAD)].second->prefetchVertexReferences();
            if (i + RECORDS_AHEAD < count) polygons[at(i + RECORDS_AHEAD)].second->prefetchVertices();
        }
        const size_t e = at(i);
        ZelkPolygon* polygon = polygons[e].first;
        fltapi::VertexListRecord* list = polygons[e].second;
        osg::Geometry* geometry = polygon->getGeometry();
        if (geometry != lastGeometry)
        {
            lastGeometry = geometry;
            vertices = static_cast<osg::Vec3Array*>(geometry->getVertexArray());
            normals = static_cast<FaceNormalArray*>(geometry->getNormalArray());
            part.geometries.push_back(geometry);
        }
        const size_t first = static_cast<size_t>(polygon->getFirst());
        const size_t n = static_cast<size_t>(polygon->getCount());
        if (const osg::Vec3f* shown = given ? (*given)(e, list, n) : nullptr)
            writeGivenNormals(shown, *normals, first, n);
        else if (!ownOnly)
            writeListPositions(*list, *vertices, *normals, first, n);
        else if (!writeOwnStoredPositions(*list, *vertices, *normals, first, n, true))
            left.push_back(e);
    }
    if (ownOnly) part.left = std::move(left);
    else part.left.clear();
}

} // namespace

/// A rewrite's faces with their polygons and lists as its check found them.
struct CheckedFacePositions::State
{
    std::vector<fltapi::FaceRecord*> faces;
    std::vector<RewritePart> parts;
    std::vector<RewrittenFace> polygons;
    uint64_t changes = 0; ///< the display's count of changes when checked
    bool checked = false;
};

CheckedFacePositions::CheckedFacePositions() : _state(new State) {}

CheckedFacePositions::~CheckedFacePositions() = default;

bool UpdateSteps::checkFacePositions(CheckedFacePositions::State& state) const
{
    // Everything is checked before anything is written: a face that does not fit
    // leaves the whole update to the translation. The check keeps only each face's
    // display and vertex list, which the writing pass reads the rest from.
    const fltapi::FltFile* rootFile = _sync._rootRecord->getFltFile();
    state.parts = rewriteParts(state.faces.size());
    state.polygons.resize(state.faces.size());
    return everyPartFits(state.parts, [&](size_t p) {
        return checkRewritePart(_sync._parts->maps, state.faces, state.parts[p], rootFile, state.polygons);
    });
}

void UpdateSteps::writeCheckedFacePositions(CheckedFacePositions::State& state, bool updateTree,
                                            const GivenFaceNormals* given)
{
    // In parts on several threads; the lists whose vertices are not known to be their
    // own alone (see `writeOwnStoredPositions`) are written afterwards on this one.
    std::vector<RewritePart>& parts = state.parts;
    const std::vector<RewrittenFace>& polygons = state.polygons;
    BusyScope busy(!building(_sync._model));
    try
    {
        zelk::parallelFor(0, parts.size(), 1, [&](size_t from, size_t to) {
            for (size_t p = from; p < to; ++p) writeRewritePart(polygons, parts[p], true, given);
        });
    }
    catch (const std::exception&)
    {
        // A part that failed may have written some of its faces: all are written again
        // below, on this thread.
        for (RewritePart& part : parts)
        {
            part.left.resize(part.end - part.begin);
            for (size_t e = part.begin; e < part.end; ++e) part.left[e - part.begin] = e;
        }
    }
    std::vector<osg::Geometry*> geometries;
    for (RewritePart& part : parts)
    {
        writeRewritePart(polygons, part, false, given);
        geometries.insert(geometries.end(), part.geometries.begin(), part.geometries.end());
    }
    // Normals given are those of an edit of normals alone.
    refreshRewrittenGeometries(geometries, updateTree, given != nullptr);
}

bool Sync::readyListedVertexPositions()
{
    if (displayless()) return true;
    // Faces hidden in place keep the positions they had.
    _parts->steps.removal().flushHiddenFaces();
    return _parts->steps.positionsRewritable();
}

bool Sync::checkListedVertexPositions(const std::vector<fltapi::Record*>& records, CheckedFacePositions& checked) const
{
    CheckedFacePositions::State& state = *checked._state;
    state = CheckedFacePositions::State();
    if (records.empty()) return false;
    if (displayless())
    {
        state.checked = true;
        return true;
    }
    if (!_parts->steps.positionsRewritable()) return false;
    // The faces are found in parts on several threads (only reading the records), and
    // listed in the records' order.
    std::vector<RewritePart> parts = rewriteParts(records.size());
    std::vector<PositionOnlyFaces> found(parts.size());
    if (!everyPartFits(parts, [&](size_t p) {
            for (size_t k = parts[p].begin; k < parts[p].end; ++k)
                if (!records[k] || !found[p].addRecord(records[k])) return false;
            return true;
        }))
        return false;
    state.faces = std::move(found.front().faces);
    for (size_t p = 1; p < found.size(); ++p)
        state.faces.insert(state.faces.end(), found[p].faces.begin(), found[p].faces.end());
    if (!_parts->steps.checkFacePositions(state)) return false;
    state.changes = _parts->displayChanges;
    state.checked = true;
    return true;
}

bool Sync::writeCheckedFacePositions(CheckedFacePositions& checked, bool updateTree, const GivenFaceNormals* given)
{
    CheckedFacePositions::State& state = *checked._state;
    if (!state.checked) return false;
    state.checked = false;
    if (displayless()) return true;
    if (state.changes != _parts->displayChanges || !_parts->steps.positionsRewritable()) return false;
    _parts->steps.writeCheckedFacePositions(state, updateTree, given);
    return true;
}

bool Sync::updateListedVertexPositions(const std::vector<fltapi::Record*>& records, bool updateTree)
{
    if (records.empty()) return false;
    if (displayless()) return true;
    CheckedFacePositions checked;
    return readyListedVertexPositions() && checkListedVertexPositions(records, checked) &&
           writeCheckedFacePositions(checked, updateTree);
}

bool Sync::keepFacePositions(const std::vector<fltapi::FaceRecord*>& faces, const std::vector<uint32_t>& frames,
                             KeptFacePositions& kept)
{
    kept = KeptFacePositions();
    if (faces.empty() || frames.size() != faces.size() || displayless()) return false;
    // As a position rewrite begins: faces hidden in place keep the positions they had.
    _parts->steps.removal().flushHiddenFaces();
    if (!_parts->steps.positionsRewritable()) return false;
    const fltapi::FltFile* rootFile = _rootRecord->getFltFile();
    if (!rootFile) return false;
    // Each face must be all that the rewrite of its own update would touch.
    PositionOnlyFaces found;
    found.faces.reserve(faces.size());
    for (fltapi::FaceRecord* face : faces)
    {
        const size_t before = found.faces.size();
        if (!face || !found.addRecord(face) || found.faces.size() != before + 1 || found.faces.back() != face)
            return false;
    }
    kept.ranges.reserve(faces.size());
    osg::Geometry* lastGeometry = nullptr;
    osg::Vec3Array* vertices = nullptr;
    size_t arrayEnd = 0;
    size_t total = 0;
    // The checks of the rewrite, face by face.
    for (size_t k = 0; k < faces.size(); ++k)
    {
        ZelkPolygon* polygon = _parts->maps.getFaceNode(faces[k]);
        fltapi::VertexListRecord* list = nullptr;
        osg::Geometry* geometry = rewritableGeometry(faces[k], polygon, rootFile, list);
        if (!geometry || geometry->getNumParents() == 0) return false;
        const int n = polygon->getCount();
        if (geometry != lastGeometry)
        {
            lastGeometry = geometry;
            arrayEnd = rewritableEnd(*geometry);
            if (arrayEnd == 0) return false;
            vertices = static_cast<osg::Vec3Array*>(geometry->getVertexArray());
            kept.geometries.push_back(KeptFacePositions::Shown{geometry, vertices, vertices->size()});
        }
        const size_t first = static_cast<size_t>(polygon->getFirst());
        if (first + static_cast<size_t>(n) > arrayEnd || first > UINT32_MAX) return false;
        kept.ranges.push_back(KeptFacePositions::Range{vertices, static_cast<uint32_t>(first),
                                                       static_cast<uint32_t>(n), frames[k]});
        total += static_cast<size_t>(n);
    }
    using Shown = KeptFacePositions::Shown;
    std::sort(kept.geometries.begin(), kept.geometries.end(),
              [](const Shown& a, const Shown& b) { return a.geometry < b.geometry; });
    kept.geometries.erase(std::unique(kept.geometries.begin(), kept.geometries.end(),
                                      [](const Shown& a, const Shown& b) { return a.geometry == b.geometry; }),
                          kept.geometries.end());
    // What is shown now: a drag that has not moved yet shows the same picture.
    kept.positions.reserve(total);
    for (const KeptFacePositions::Range& range : kept.ranges)
        kept.positions.insert(kept.positions.end(), range.vertices->begin() + range.first,
                              range.vertices->begin() + range.first + range.count);
    kept.changes = _parts->displayChanges;
    return true;
}

bool UpdateSteps::keptPositionsHold(const KeptFacePositions& kept) const
{
    if (displayless() || kept.changes != _sync._parts->displayChanges || _sync._parts->options.shrinkFactor > 0.0 ||
        _sync._parts->options.showVertexNumbers)
        return false;
    // The kept ranges still lie where they were kept.
    for (const KeptFacePositions::Shown& shown : kept.geometries)
        if (shown.geometry->getNumParents() == 0 || shown.geometry->getVertexArray() != shown.vertices.get() ||
            shown.vertices->size() != shown.size)
            return false;
    return true;
}

bool Sync::refreshKeptFacePositions(KeptFacePositions& kept)
{
    if (!_parts->steps.keptPositionsHold(kept)) return false;
    osg::Vec3f* to = kept.positions.data();
    for (const KeptFacePositions::Range& range : kept.ranges)
    {
        std::copy(range.vertices->begin() + range.first, range.vertices->begin() + range.first + range.count, to);
        to += range.count;
    }
    return true;
}

bool Sync::moveKeptFacePositions(KeptFacePositions& kept, const std::vector<osg::Vec3f>& offsets)
{
    if (!_parts->steps.keptPositionsHold(kept)) return false;
    for (const KeptFacePositions::Range& range : kept.ranges)
        if (range.frame >= offsets.size()) return false;
    const osg::Vec3f* from = kept.positions.data();
    for (const KeptFacePositions::Range& range : kept.ranges)
    {
        const osg::Vec3f offset = offsets[range.frame];
        osg::Vec3f* to = &(*range.vertices)[range.first];
        for (uint32_t i = 0; i < range.count; ++i) to[i] = from[i] + offset;
        from += range.count;
    }
    // As the rewrite refreshes, but for the normals, which a move leaves.
    for (const KeptFacePositions::Shown& shown : kept.geometries)
    {
        shown.vertices->dirty();
        dirtyDrawnGeometry(*shown.geometry);
    }
    _parts->steps.finishUpdate(UpdateSteps::TREE_NONE);
    kept.changes = _parts->displayChanges;
    return true;
}
