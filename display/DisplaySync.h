// -*- c++ -*-
#ifndef ZELK_DISPLAY_DISPLAY_SYNC
#define ZELK_DISPLAY_DISPLAY_SYNC 1

// The display synchroniser as the rest of the program sees it. Its parts (the maps,
// the shared resources, the LOD states) are the display's own: display/SyncParts.h.

#include <display/DofGadgets.h>
#include <display/DroppedFaceGeometries.h>
#include <display/FaceDisplayClasses.h>
#include <display/FacePositionPasses.h>
#include <display/FaceUserData.h>
#include <display/ShapeChanges.h>
#include <display/TextureCache.h>
#include <display/VertexReferences.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltVertex.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Drawable>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/Node>
#include <osg/StateSet>
#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

class DisplayMaps;
class DisplayOptions;
class DisplayWarnings;
class LodState;
class LodStates;
class ModelBase;
class SharedResources;
class ShaderPalette;
class TranslateVisitor;
class UpdateSteps;
class TexturePalette;
namespace fltapi {
class FltFile;
}

/// A build of the whole display in progress (`Sync::beginWholeBuild`).
class WholeBuild;
/// Ends a whole build that is let go of unfinished.
struct WholeBuildEnd
{
    void operator()(WholeBuild* build) const;
};

/// The display synchroniser of one document: maps every displayed record to its
/// display object and back, holds the tables the display translation shares, and
/// builds the document's display graph. What the rest of the program asks of it is
/// here; its parts (`maps`, `resources`, `lodStates`, `options`, `steps`) are the
/// display's own (display/SyncParts.h).
///
/// Used by one thread at a time: the GUI thread, or the worker thread of the file
/// operation that builds the first display before the document is shown.
class Sync
{
public:
    using RecordSet = std::set<osg::ref_ptr<fltapi::Record>>;

    Sync();
    ~Sync();
    Sync(const Sync&) = delete;
    Sync& operator=(const Sync&) = delete;

    void setModel(ModelBase* model) { _model = model; }
    ModelBase* getModel() const { return _model; }
    void setRootRecord(fltapi::Record* record) { _rootRecord = record; }
    fltapi::Record* getRootRecord() const { return _rootRecord; }
    void setRootNode(osg::Group* node);
    osg::Group* getRootNode() const { return _rootNode; }

    // The parts of the display, for the display's own steps and visitors (defined
    // with them in display/SyncParts.h).
    DisplayMaps& maps();
    const DisplayMaps& maps() const;
    SharedResources& resources();
    const SharedResources& resources() const;
    LodStates& lodStates();
    const LodStates& lodStates() const;
    UpdateSteps& steps();
    DisplayOptions& options();
    const DisplayOptions& options() const;
    DisplayWarnings& warnings();

    /// Null while the face is hidden in place (see `updateHiddenFaces`).
    ZelkPolygon* getFaceNode(const fltapi::FaceRecord* record) const;
    fltapi::FaceRecord* getFaceRecord(const ZelkPolygon* node) const;
    /// `out[k] = getFaceNode(faces[k])` for each of the `count` faces, looked up
    /// beside the polygon of the face before first (faces mostly come in the order of
    /// their polygons).
    void lookUpFaceNodes(fltapi::FaceRecord* const* faces, size_t count, ZelkPolygon** out) const;
    /// The display node of a node record (the root node for the root record); null
    /// for faces, meshes and every kind without a node.
    osg::Node* getNode(const fltapi::Record* record) const;
    /// The record of a node (the root record for the root node); null for drawables
    /// and nodes of no record.
    fltapi::Record* getRecord(const osg::Node* node) const;
    // The records of the kinds that the viewports pick and the selections show.
    fltapi::MeshRecord* getMeshRecord(const osg::Drawable* node) const;
    fltapi::ObjectRecord* getObjectRecord(const osg::Node* node) const;
    osg::Node* getObjectNode(const fltapi::ObjectRecord* record) const;
    fltapi::GroupRecord* getGroupRecord(const osg::Node* node) const;
    osg::Node* getGroupNode(const fltapi::GroupRecord* record) const;
    fltapi::LodRecord* getLodRecord(const osg::Node* node) const;
    osg::Node* getLodNode(const fltapi::LodRecord* record) const;
    fltapi::SwitchRecord* getSwitchRecord(const osg::Node* node) const;
    osg::Node* getSwitchNode(const fltapi::SwitchRecord* record) const;
    fltapi::DofRecord* getDofRecord(const osg::MatrixTransform* node) const;
    osg::MatrixTransform* getDofNode(const fltapi::DofRecord* record) const;
    fltapi::LightPointRecord* getLightPointRecord(const osg::Node* node) const;
    osg::Node* getLightPointNode(const fltapi::LightPointRecord* record) const;
    fltapi::IndexedLightPointRecord* getIndexedLightPointRecord(const osg::Node* node) const;
    osg::Node* getIndexedLightPointNode(const fltapi::IndexedLightPointRecord* record) const;
    fltapi::LightPointSystemRecord* getLightPointSystemRecord(const osg::Node* node) const;
    osg::Node* getLightPointSystemNode(const fltapi::LightPointSystemRecord* record) const;
    fltapi::ExternalRecord* getExternalRecord(const osg::Node* node) const;
    osg::Node* getExternalNode(const fltapi::ExternalRecord* record) const;

    FltVertexSet getFltVertices(const OsgVertexSet& vertices) const;
    OsgVertexSet getOsgVertices(const FltVertexSet& vertices) const;
    FltEdgeSet getFltEdges(const OsgEdgeSet& edges) const;
    OsgEdgeSet getOsgEdges(const FltEdgeSet& edges) const;
    std::set<osg::ref_ptr<fltapi::PrimNodeRecord>> getInstanceReferences(fltapi::PrimNodeRecord* definition) const;

    /// Applies a record's viewport mask to its display: a face's polygon, a mesh's
    /// drawable, or the node of any other record.
    void setNodeMask(fltapi::Record* record, int mask);
    /// An id already registered keeps its bit.
    void addContextMask(const std::pair<unsigned, unsigned>& entry);
    void setContextMask(unsigned contextId, unsigned bit);
    /// Forgets the context of a viewport that went away.
    void removeContextMask(unsigned contextId);
    FaceCullCallback::ContextMasks getContextMasks() const;
    /// The table itself, for the draw of every polygon.
    const FaceCullCallback::ContextMasks& contextMasks() const;
    FaceCullCallback* getFaceCullCallback() const;

    /// The texture unit of multitexture layer `layer` (0..7) in the state set; ~0
    /// when the state set is not registered or the layer has no texture there.
    unsigned getLayerTextureUnit(int layer, const osg::StateSet* stateSet) const;

    /// Where the display takes images and programs from; null (the default): none.
    void setPalettes(TexturePalette* textures, ShaderPalette* shaders);
    TexturePalette* getTexturePalette() const;
    ShaderPalette* getShaderPalette() const;

    // Forgetting what the display built from the palettes, when they change.
    void removePatternTexture(int32_t index);
    void clearPatternTextures();
    const TextureTable& getPatternTextures() const;
    /// Empties the table of textures of an external reference's file.
    void clearFileTextureTable(const fltapi::FltFile* file);
    void clearFileTextureTables();
    void clearTexGens();
    void clearShaderPrograms();
    void clearExternalContentTable();
    void removeExternalContent(const fltapi::Record& external);


    /// A walk that finds the polygons of faces it holds itself fetches ahead: the face
    /// table's slot of `far` (some steps on) and the polygon of `near` (fewer steps on).
    void prefetchFaceNode(const fltapi::FaceRecord* far, const fltapi::FaceRecord* near) const;

    DofGadgets& getDofGadgets();


    // Bringing the display in step after an edit. Only the smallest subtree that
    // holds the change is translated again, at its place under its parent's node.
    // `replace` (`attach`): the old display objects go and new ones are built; else
    // they are rewritten in place. `resetState`: the shown children of switches and
    // animated groups are set again from the records. The header replaced builds the
    // whole display anew, as opening a document does.
    void updateRecord(fltapi::Record* record, const bool& replace, const bool& resetState);
    /// The whole display built anew, as `updateRecord` of the header replaced builds
    /// it, from the header's children handed in one at a time (`addToWholeBuild`, in
    /// their order, each whole), so that a database's display can be built on a
    /// thread of its own while its file is still read; `endWholeBuild` finishes it
    /// once the last one is in. `expectedFaces`: about how many faces there will be,
    /// their room made by the first `addToWholeBuild` (on the building thread, so
    /// that the reading one goes on meanwhile). Null, and nothing done, without a root.
    using WholeBuildPtr = std::unique_ptr<WholeBuild, WholeBuildEnd>;
    WholeBuildPtr beginWholeBuild(size_t expectedFaces);
    void addToWholeBuild(WholeBuild& build, fltapi::Record* child);
    void endWholeBuild(WholeBuildPtr build);
    /// The same for every record of a command, with one LOD or visibility pass and
    /// one refresh; the hierarchy view only with `updateTree`.
    void updateRecords(const RecordSet& records, bool replace, bool resetState, bool updateTree);
    /// The same for records listed once each (an editor's list of the many records it
    /// changed, without making a set of them).
    void updateListedRecords(const std::vector<fltapi::Record*>& records, bool replace, bool resetState,
                             bool updateTree);
    /// After an edit that changed only the coordinates and normals of vertices below
    /// `records`: rewrites those faces' positions and normals in the display's arrays
    /// where they are, which is what `updateRecords` would build, at a fraction of its
    /// cost. False, and nothing done, where the display of some record there is more
    /// than its faces' ranges (copies, instances, meshes, light points, LODs,
    /// switches, DOFs, shrunk polygons, vertex numbers): `updateRecords` is then the
    /// way.
    bool updateVertexPositions(const RecordSet& records, bool updateTree);
    /// After an edit that changed only the Hidden flag of `records` (faces): a face
    /// hidden keeps its polygon in place, not drawn and paired with nothing, and a
    /// face shown again whose polygon is kept so gets it back as it was; the display
    /// and the maps are then what `updateListedRecords` would make, but for the order
    /// of polygons in their geometries, which stays as it was before the hiding.
    /// Faces with more to show than a range of their geometry (subfaces, copies, light
    /// points, labels, a viewport mask, lines or points), and every face while a
    /// display option adds to faces, take the way of `updateListedRecords`. Any other
    /// update first takes the faces hidden in place out for good.
    void updateHiddenFaces(const std::vector<fltapi::Record*>& records, bool updateTree);
    /// After an edit that changed only the surface of `faces` (listed once each):
    /// their material, shader, texture and texture mapping indices and colours, and
    /// with `coordinates` their texture coordinates too. A geometry all of whose polygons take one new state takes
    /// that state set, and the faces' colours and coordinates are rewritten in their
    /// ranges; a face whose new state is another than its geometry's moves to the
    /// geometry of that state, as a translation of it in place does. The display is
    /// then what a fresh build shows, but for the order of polygons and geometries.
    /// False, and nothing done, where a face is shown as more than one range of its
    /// own (copies, instances, external files, subfaces) or while a display option
    /// adds to faces: `updateRecords` is then the way.
    bool updateFaceSurfaces(const std::vector<fltapi::FaceRecord*>& faces, bool coordinates, bool updateTree);
    /// The same for records listed once each (the owners of many changed vertices,
    /// without making a set of them).
    bool updateListedVertexPositions(const std::vector<fltapi::Record*>& records, bool updateTree);
    /// `updateListedVertexPositions` in steps, for an edit that finds and checks its
    /// faces while it works out what it writes. On this thread, before the check: the
    /// faces hidden in place settled; false when the display takes no rewrite in place.
    bool readyListedVertexPositions();
    /// Finds the faces below `records` and checks their polygons into `checked`,
    /// reading the records and the display only: another thread may run it while
    /// neither changes. False when a face does not fit the rewrite.
    bool checkListedVertexPositions(const std::vector<fltapi::Record*>& records, CheckedFacePositions& checked) const;
    /// Writes the faces checked into `checked` and refreshes as
    /// `updateListedVertexPositions` does; false, and nothing written, when they were
    /// not checked or the display changed in any other way since. With `given`, after
    /// an edit of normals alone, the faces it gives normals are written from those.
    bool writeCheckedFacePositions(CheckedFacePositions& checked, bool updateTree,
                                   const GivenFaceNormals* given = nullptr);
    /// Writes the positions and normals of `face`, whose vertices alone an edit has
    /// just changed, where `updateVertexPositions` of the face would. Refuses the pass
    /// (what was written stays: it is what the display shows of the records) when that
    /// rewrite would not keep the face right, or when a vertex record of the face is
    /// held by more than its list (another face may show it).
    void writeFacePositions(FacePositionPass& pass, fltapi::FaceRecord* face);
    /// Whether `deferFacePositions` took the pass (the faces handed over are written after the walk).
    bool facePositionsDeferred(const FacePositionPass& pass) const;
    /// `writeFacePositions` of a face whose vertices are `stored`.
    void writeFacePositions(FacePositionPass& pass, fltapi::FaceRecord* face, const StoredFaceVertices& stored);
    /// The faces about to be handed to `writeFacePositions`, in that order: their
    /// polygons are looked up now, in a loop of their own, so that the look-ups of a
    /// large walk wait for memory side by side instead of one after another.
    void expectFaces(FacePositionPass& pass, fltapi::FaceRecord* const* faces, size_t count);
    /// Instead of `expectFaces`, for an edit of up to `count` faces whose vertices lie
    /// in stores that no other list names: the faces handed to `writeFacePositions` are
    /// kept, and written by `writeDeferredFacePositions` in parallel, in parts of
    /// `stretch` faces or more. Each face is written as the calling thread would write
    /// it as it comes; a face whose list keeps vertex records of its own refuses the
    /// pass. Nothing where the parallel layer has one thread.
    void deferFacePositions(FacePositionPass& pass, size_t count, size_t stretch);
    /// Writes the faces kept by `deferFacePositions`, once the edit has changed every
    /// vertex it changes: the faces' look-ups and writes of a large edit in parallel,
    /// where made as they come they would all be the edit's. Nothing for a
    /// pass without them, or once they are written (`finishFacePositions` writes them).
    void writeDeferredFacePositions(FacePositionPass& pass);
    /// Makes ready, for the passes of the calling thread, room to keep `faces` faces for
    /// `deferFacePositions`, its pages brought in now: the first large edit of a
    /// database just opened would otherwise fill fresh pages, one fault each.
    static void prepareDeferredFacePositions(size_t faces);
    /// Ends the pass. True when it holds (every change was a face written): the
    /// display is then refreshed as after `updateVertexPositions`. False when it was
    /// refused or wrote nothing, and nothing is refreshed.
    bool finishFacePositions(FacePositionPass& pass, bool updateTree);
    /// Begins the pass as `expectFaces` begins one; false (every part refused) where
    /// the display takes no rewrite in place. `withNormals` false: as `keepNormals`.
    bool beginPartedFacePositions(PartedFacePositions& pass, bool withNormals);
    /// `writeFacePositions(pass, face, stored)` on the thread of `part`, which looks
    /// the face's polygon up itself. Reads the display only, but for its part's ranges.
    void writePartedFacePositions(PartedFacePositions& pass, unsigned part, fltapi::FaceRecord* face,
                                  const StoredFaceVertices& stored) const;
    /// `finishFacePositions` of the parted pass, once every part's thread is done.
    bool finishPartedFacePositions(PartedFacePositions& pass, bool updateTree);
    /// Keeps the polygons of `faces` (`frames`: an offset index per face) where
    /// `updateListedVertexPositions` of the faces would rewrite them in place and
    /// nothing else: false (nothing kept) for a face shown otherwise, hidden, with
    /// subfaces, or while a display option adds to faces.
    bool keepFacePositions(const std::vector<fltapi::FaceRecord*>& faces, const std::vector<uint32_t>& frames,
                           KeptFacePositions& kept);
    /// Writes each kept range as its kept positions plus `offsets[range.frame]` and
    /// refreshes as a position rewrite does, leaving the normals. False, and nothing
    /// written, when the display changed in any other way since it was kept.
    bool moveKeptFacePositions(KeptFacePositions& kept, const std::vector<osg::Vec3f>& offsets);
    /// Keeps the positions the kept ranges show now, for a next drag of the same faces;
    /// false when the display changed in any other way since `kept.changes`.
    bool refreshKeptFacePositions(KeptFacePositions& kept);
    /// Counts the updates of the display: a count unchanged means no polygon moved in
    /// its geometry, and no geometry was built or dropped.
    uint64_t getDisplayChanges() const;
    /// Counts the changes of what a selection highlight draws from: a polygon, a
    /// geometry or one of its arrays made, dropped, moved or replaced, or a node's
    /// mask or placement changed. Every update counts but those that only hide or
    /// show faces in place or rewrite surfaces in the same arrays: a count unchanged
    /// means a highlight built since still shows the same polygons from the same
    /// arrays, in the same places (its polygons' hidden flags and viewport bits are
    /// read as it draws).
    uint64_t getShapeChanges() const;
    /// Shows `record`, newly placed below `parent`.
    void addRecords(fltapi::Record* parent, fltapi::Record* record, bool attach, bool resetState);
    /// Shows new faces, each placed below a node that is shown already, with one
    /// refresh for all: each joins the end of its node's face geometry of its state,
    /// as it would in a build of the node with the face last. False, and nothing done,
    /// when a face has display already, lies below a face or a replicating group or an
    /// instance definition, its node has none, or faces are shrunk or numbered: the
    /// parents are then to be built again.
    bool addNewFaces(const std::vector<fltapi::FaceRecord*>& faces, bool updateTree);
    /// Drops the display of `records`, taken from `parent`, and shows again those
    /// that are somebody's children still (moved among their siblings).
    void removeRecords(fltapi::Record* parent, const std::vector<osg::ref_ptr<fltapi::Record>>& records, bool attach,
                       bool resetState);
    /// Records taken from one parent each.
    using RecordGroup = std::pair<fltapi::Record*, const std::vector<osg::ref_ptr<fltapi::Record>>*>;
    /// As `removeRecords` for the records of several parents, with one refresh for all
    /// (a deletion across a large database has thousands of parents).
    void removeRecordGroups(const std::vector<RecordGroup>& groups, bool attach, bool resetState);
    /// As above, keeping in `dropped` (emptied first) the face geometries dropped whole
    /// where they empty the face geode of their parent's node, for
    /// `showDroppedGeometries` when the records come back.
    void removeRecordGroups(const std::vector<RecordGroup>& groups, bool resetState, DroppedFaceGeometries& dropped);
    /// Whether `dropped` can still be shown again: kept by this display, which has not
    /// been updated since, and no display option adds to faces.
    bool droppedGeometriesHold(const DroppedFaceGeometries& dropped) const;
    /// Puts the geometries kept for each of `parents` back into its emptied face geode
    /// and pairs their polygons with their faces again, as a translation of the
    /// parents would show them: for parents whose every child, the faces of those
    /// polygons and nothing else, is back in place. The kept geometries then go from
    /// `dropped`. False, and nothing done, when `dropped` no longer holds or a parent's
    /// node or geode is not as the removal left it: the parents are then built again.
    bool showDroppedGeometries(DroppedFaceGeometries& dropped, const std::vector<fltapi::Record*>& parents,
                               bool updateTree);
    /// For records taken from `parent` (an object or a group shown by a node of its
    /// own) whose display `updateRecords` of `parent`, in the same step, replaces
    /// whole: only their pairs leave the maps, their polygons going with the parent's
    /// old display instead of leaving their geometries one by one first. False, and
    /// nothing done, for any other parent: `removeRecords` is then the way.
    bool forgetRecordsOfReplacedParent(fltapi::Record* parent, const std::vector<osg::ref_ptr<fltapi::Record>>& records);

    // Display options that change how the whole graph looks, not the records.
    bool getTranslateFlag() const;
    /// Vertex-number labels on or off: the whole display is built again.
    void setTranslateFlag(bool on);
    double getShrinkFactor() const;
    /// Above 0 shows polygons shrunk by that fraction; a changed factor moves the
    /// whole display (-0.25 undoes 0.2).
    void setShrinkFactor(double factor);
    /// Takes the large-vertex points off the display of `records` before they change.
    void removeLargeVertices(const std::vector<fltapi::Record*>& records);
    /// Turns the units of multitexture layers 0..7 on and off in the whole display.
    void applyTextureLayers(const bool layerEnabled[8]);

    /// Drops the display associations of `record` and its subtree; the display
    /// nodes stay where they are in the graph.
    void remove(fltapi::Record* record);
    /// Drops the display associations below an external reference (which keeps its
    /// own); any other record as `remove`.
    void unassociate(fltapi::Record* record);

    /// Shows the LODs of the current state and hides the others; nothing when the
    /// index is not that of a state.
    void applyCurrentLodState();
    /// Shows every LOD of the show-all state.
    void applyLodState();
    unsigned getLodStateCount() const;
    unsigned getLodStateIndex() const;
    void setLodStateIndex(unsigned index);


private:
    friend class UpdateSteps;
    friend class WholeBuild;


    ModelBase* _model = nullptr;
    fltapi::Record* _rootRecord = nullptr;
    osg::Group* _rootNode = nullptr;
    /// The parts of the display, with its change counts and DOF gadgets.
    struct Parts;
    std::unique_ptr<Parts> _parts;
};

#endif
