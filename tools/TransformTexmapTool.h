// -*- c++ -*-
#ifndef ZELK_TOOLS_TRANSFORMTEXMAPTOOL
#define ZELK_TOOLS_TRANSFORMTEXMAPTOOL 1

#include <tools/SurfaceTool.h>

#include <framework/Command.h>
#include <framework/Tool.h>

#include <fltapi/RecordVisitor.h>

#include <osg/Matrixd>
#include <osg/Vec2f>
#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <string>

class ModelBase;
class SelectionSet;
namespace fltapi {
class PrimNodeRecord;
class VertexListRecord;
} // namespace fltapi

/// The texture coordinates of one layer of one vertex list, by vertex index, with the
/// texture mapping index its face used on the layer when they were taken (-1 for none).
struct TexCoordEntry
{
    std::map<int, osg::Vec2f> uvs;
    int textureMappingIndex = -1;
    /// The face had no coordinates on the layer (1 to 7): writing this state removes them.
    bool layerAbsent = false;

    bool operator==(const TexCoordEntry& other) const
    {
        return textureMappingIndex == other.textureMappingIndex && uvs == other.uvs &&
               layerAbsent == other.layerAbsent;
    }
};

/// Texture coordinates per vertex list, ordered by the list's address. The lists are
/// held, so that a command's state never points at a freed list.
using TexCoordMap =
    std::map<osg::ref_ptr<fltapi::VertexListRecord>, TexCoordEntry, HeldByAddress<fltapi::VertexListRecord>>;

/// Reading and writing the texture coordinate of vertex `index` of a vertex list on a
/// texture layer: layer 0 is the vertex record's own coordinate (texture vertex kinds
/// only), layers 1 to 7 the owning face's UV list.
namespace texmap {

bool isTextureLayer(int layer);
bool getVertexTexCoord(const fltapi::VertexListRecord& list, int index, int layer, osg::Vec2f& uv);
/// Layer 0 writes only into texture vertex kinds (every face that shares the record
/// sees it); on layers 1 to 7 a face without coordinates for the layer first gets
/// (0, 0) for each of its vertices.
void setVertexTexCoord(fltapi::VertexListRecord& list, int index, int layer, const osg::Vec2f& uv);
/// The coordinate of vertex `index` that `matrix` gives its position; written (rounded
/// to float) when it differs from `uv`, its current one. True when written.
bool transformVertexTexCoord(fltapi::VertexListRecord& list, int index, int layer, const osg::Matrixd& matrix,
                             const osg::Vec2f& uv);
/// The texture frame of the face of `list` after its texture moved by `transform`
/// (world space; `world` is the list's local-to-world matrix): the map from a vertex
/// position to its coordinate, built from the first three or four vertices (a
/// triangle completed to a parallelogram) at their moved positions and with the
/// coordinates of `stored` (or, for an index it lacks, the current ones). False when
/// the face has no frame: fewer than three vertices, a frame vertex without a
/// coordinate, or frame points that span no plane.
bool calculateFaceTextureMatrix(const fltapi::VertexListRecord& list, int layer, const osg::Matrixd& transform,
                                const osg::Matrixd& world, const osg::Matrixd& inverseWorld, const TexCoordMap* stored,
                                osg::Matrixd& result);
/// The coordinates on `layer` of the selection: selected vertices, both ends of the
/// selected edges, and every vertex list below the selected faces and nodes (external
/// references and meshes take no part). A list of the vertex and edge selections keeps
/// their entry.
TexCoordMap collectTexCoords(SelectionSet& selection, int layer);
/// Every coordinate on `layer` of each list of `lists` (the frames of a preview series).
TexCoordMap collectListCoords(const TexCoordMap& lists, int layer);
/// The current coordinates of the vertices that `before` holds, with the mapping index
/// of their faces now.
TexCoordMap currentCoords(const TexCoordMap& before, int layer);
/// The face that owns `list`, or null.
fltapi::FaceRecord* faceOf(const fltapi::VertexListRecord& list);

} // namespace texmap

/// Gives the texture coordinates of every face below the records it visits the
/// coordinates that the texture moved by `transform` (world space) gives them, and
/// takes the faces' layer off any palette mapping. Does not enter external references.
class TransformTexmapVisitor : public fltapi::RecordVisitor
{
public:
    /// `world`: the local-to-world matrix above the first record visited. `stored`: the
    /// coordinates of before the series, which the frames are built from (not owned).
    TransformTexmapVisitor(const osg::Matrixd& transform, const osg::Matrixd& world, int layer,
                           const TexCoordMap* stored);

    void apply(fltapi::PrimNodeRecord& node) override;
    void apply(fltapi::FaceRecord& face) override;
    void apply(fltapi::VertexListRecord& list) override;
    using fltapi::RecordVisitor::apply;

    /// At least one coordinate was written.
    bool changedAny() const { return changed; }

private:
    osg::Matrixd transform;
    osg::Matrixd worldMatrix;
    osg::Matrixd inverseWorldMatrix;
    int layer;
    const TexCoordMap* storedCoords;
    bool changed = false;
};

/// Collects the coordinates on one layer of every vertex list below the records it
/// visits; a list appears even when none of its vertices has one.
class FindTexCoordsVisitor : public fltapi::RecordVisitor
{
public:
    explicit FindTexCoordsVisitor(int layer);

    void apply(fltapi::VertexListRecord& list) override;
    using fltapi::RecordVisitor::apply;

    TexCoordMap coords;

private:
    int layer;
};

/// The undoable record of a texture-map transform: the coordinates of one layer before
/// and after, per vertex list, with each face's mapping index. Undo and redo write
/// one state or the other; the subclasses add their parameters and script line.
class TransformTexmapCommand : public Command
{
public:
    /// A command lives in the history of `document`: it cannot outlive it.
    explicit TransformTexmapCommand(ModelBase* document);
    ~TransformTexmapCommand() override;

    void setOldCoords(const TexCoordMap& coords) { oldCoords = coords; }
    void setNewCoords(const TexCoordMap& coords) { newCoords = coords; }
    const TexCoordMap& getOldCoords() const { return oldCoords; }
    const TexCoordMap& getNewCoords() const { return newCoords; }

    /// Writes the old coordinates and gives the faces their old mapping index.
    void undo() override;
    /// Writes the new coordinates; the faces' layer is then off any palette mapping.
    void redo() override;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord) override;

    int layer = 0;

protected:
    ModelBase* document;
    TexCoordMap oldCoords;
    TexCoordMap newCoords;

private:
    void write(const TexCoordMap& coords, bool undoing);
};

/// Base of the move, rotate and scale texture map tools: the texture image of one
/// layer of the selection is moved through world space by `transform` while the
/// geometry stays. A series of previews starts from the coordinates of before the
/// series (so steps never compound) and ends with the subclass's commit, which
/// records it as one command. A middle click commits at once; the steps of a middle
/// drag in a viewport only preview, and the next middle press commits them (a gizmo's
/// drag is committed at its release). A series left open is committed when the
/// selection or the layer changes, before an undo or redo, and when the tool goes.
class TransformTexmapTool : public Tool
{
public:
    TransformTexmapTool();
    ~TransformTexmapTool() override;

    /// The preview: the transform so far applied to the coordinates of before the series.
    void apply() override;
    void selectionChanged() override;
    void beforeUndoRedo() override;
    bool finish() override;
    /// A press on a gizmo handle starts a gesture of its own: what is pending is committed.
    void pressGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                     const osg::Vec2f& window) override;
    void releaseGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                       const osg::Vec2f& window) override;

    /// Folds the subclass's pending input into `transform`.
    virtual void updateTransform() = 0;

    /// Ends an open series first: the texture layer of the next series.
    void setLayer(int value);
    int getLayer() const { return layer; }
    const osg::Matrixd& getTransform() const { return transform; }
    /// The tool's gizmo (a `Gizmo`), for what looks at where its handles are.
    osg::Node* getGizmoNode() const { return gizmo.get(); }
    /// Commits what a drag left pending, before a change that its command could not
    /// record (the movement's freeze flags, the rotation axis).
    void closePendingSeries() { closeSeries(); }
    /// A series is open: its previews are on the records without a command yet.
    bool isSeriesOpen() const { return seriesOpen; }
    /// Whether ending an open series without the commit (a selection change, an undo,
    /// the tool going) records it; script runs that record no lines turn it off.
    bool recordsOnClose = true;

protected:
    /// The subclass's command with its parameters, for a commit.
    virtual std::unique_ptr<TransformTexmapCommand> makeCommand() = 0;
    /// The common commit: when `recordOnNextApply` is set, the series becomes one
    /// command (none when it changed nothing), `transform` the identity and the series
    /// closed; the flag is cleared in every case. True when the series was closed.
    bool commitSeries();
    /// A series still open is committed (`recordsOnClose`) or forgotten as it is.
    void closeSeries();
    /// Each subclass resets its own accumulated input when a series closes without
    /// its own commit.
    virtual void seriesClosed() {}
    /// The viewport's middle release hands the pointer over with `recordOnNextApply` set:
    /// it ends a click or a drag but commits nothing, so the flag is cleared here. A
    /// gizmo's release is no such end: it commits its drag.
    bool endsViewportGesture();

    int layer = 0;
    osg::Matrixd transform;

private:
    /// Forgets the series as it is.
    void endSeries();

    /// The coordinates of before the series, of the vertices the preview may change.
    TexCoordMap oldCoords;
    /// Every coordinate of their lists at the start: the texture frames.
    TexCoordMap frameCoords;
    bool seriesOpen = false;
    bool releasingGadget = false;
    /// A viewport press came, and its release has not.
    bool pointerDown = false;
    bool warnedMissing = false;
    bool warnedExternal = false;
    bool warnedLayer = false;
};

#endif
