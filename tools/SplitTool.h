// -*- c++ -*-
#ifndef ZELK_TOOLS_SPLITTOOL
#define ZELK_TOOLS_SPLITTOOL 1

#include <tools/SplitCommand.h>

#include <framework/Tool.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/Vec2f>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

class FltEdge;
class ModelBase;
class SelectionSet;
class Sync;
namespace osg {
struct GLUtesselator;
}

/// Splits selected edges in halves, triangulates the selected polygons and those
/// below the selected nodes, and splits polygons between vertices selected on them,
/// in one document, recorded as one "Split" command. One operation is one run: the
/// tool and `zelk.split` make one and run it.
class SplitOperation
{
public:
    SplitOperation();
    ~SplitOperation();
    SplitOperation(const SplitOperation&) = delete;
    SplitOperation& operator=(const SplitOperation&) = delete;

    /// Whether the run adds its command to the document's history: every run is one
    /// step, also one that split nothing.
    bool record = false;

    /// Refuses externally referenced geometry (with a warning); nothing without a
    /// display or a selection. True when anything was split.
    bool run(ModelBase& model);
    /// Whether the run added its command to the history.
    bool isRecorded() const { return recorded; }

    /// The diagonals that cut a polygon of `count` vertices between the selected
    /// vertices at `indices` (ascending positions in its list), in the order they
    /// are cut off; neighbours along the boundary give none.
    static std::vector<std::pair<int32_t, int32_t>> chooseDiagonals(const std::vector<int32_t>& indices,
                                                                    int32_t count);

private:
    void splitSelection();

    using Layers = std::vector<fltapi::FaceRecord::TextureLayer>;
    /// A polygon the tessellator delivered, with the texture coordinates of its layers.
    struct Output
    {
        osg::ref_ptr<fltapi::FaceRecord> face;
        Layers layers;
    };
    using RecordLists = std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<osg::ref_ptr<fltapi::Record>>,
                                 RecordIdLess>;

    void splitBetweenVertices(fltapi::FaceRecord* face, std::vector<fltapi::Record*> vertices);
    void triangulateNode(fltapi::Record* record);
    void triangulateFace(fltapi::FaceRecord* face);
    /// The source's triangles, or none when the tessellator gave none or failed.
    std::vector<Output> triangulate(fltapi::FaceRecord* face);
    void splitEdges(const std::vector<osg::ref_ptr<FltEdge>>& edges);
    void selectResults();

    /// A new polygon with the attributes of `source` and an empty vertex list, not yet named.
    osg::ref_ptr<fltapi::FaceRecord> makeFace(fltapi::FaceRecord* source) const;
    /// Names a polygon that goes into the tree and records it as made under `parent`.
    void addMadeFace(fltapi::PrimNodeRecord* parent, fltapi::FaceRecord* face);
    /// The parent the polygon has at the end of the run (a moved subface's is the triangle it moved to).
    fltapi::PrimNodeRecord* finalParent(fltapi::FaceRecord* face) const;
    void keep(fltapi::FaceRecord* face);

    // The tessellator's callbacks, each handed the operation.
    static void tessBegin(unsigned type, void* tool);
    static void tessEnd(void* tool);
    static void tessVertex(void* vertex, void* tool);
    static void tessCombine(double coordinates[3], void* vertices[4], float weights[4], void** out, void* tool);
    static void tessError(unsigned code, void* tool);
    void startNewFace();
    void finishFace();
    void appendVertex(fltapi::Record* vertex);
    /// The vertex's texture coordinate in each layer of the source.
    std::vector<osg::Vec2f> getLayerUvs(fltapi::Record* vertex) const;

    osg::GLUtesselator* tessellator = nullptr;
    // The polygon being triangulated and what the tessellator has delivered of it.
    fltapi::FaceRecord* sourceFace = nullptr;
    Layers sourceLayers;
    osg::Vec3f sourceNormal;
    std::map<const fltapi::Record*, int32_t> sourceIndex;
    fltapi::FltFile* file = nullptr;
    unsigned primitiveType = 4;
    uint32_t vertexCount = 0;
    fltapi::Record* firstVertex = nullptr;
    fltapi::Record* lastVertex = nullptr;
    std::vector<Output> outputs;
    std::map<const fltapi::Record*, std::vector<osg::Vec2f>> combinedUvs;
    std::vector<osg::ref_ptr<fltapi::Record>> combinedVertices;
    bool tessFailed = false;

    // The run.
    std::unique_ptr<SplitCommand> command;
    RecordLists refreshFaces;
    std::map<osg::ref_ptr<fltapi::PrimNodeRecord>, std::vector<fltapi::Record*>, RecordIdLess> removeFaces;
    RecordLists addFaces;
    std::vector<osg::ref_ptr<fltapi::FaceRecord>> keptFaces;
    std::set<const fltapi::Record*> keptSet;
    /// Polygons triangulated or kept by the triangulation, each once.
    std::set<const fltapi::Record*> triangulated;
    /// Records that leave their parents at the end of the run.
    std::set<const fltapi::Record*> removing;
    /// Subfaces moved to the last triangle of their polygon.
    std::map<const fltapi::Record*, fltapi::PrimNodeRecord*> movedTo;
    /// Polygons whose vertex lists changed or that left the tree: edges on them are not split.
    std::set<const fltapi::Record*> touched;
    bool split = false;
    bool recorded = false;

    ModelBase* model = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selection = nullptr;
};

/// The Split/Triangulate button: one immediate step with no window, the split
/// operation on the selection.
class SplitTool : public Tool
{
public:
    SplitTool();

    /// The guarded run of the operation; true when anything was split.
    bool execute();
    void apply() override;
    bool canApply() override;

    bool isSplit() const { return split; }

private:
    bool split = false;
};

#endif
