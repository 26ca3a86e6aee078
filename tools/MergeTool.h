// -*- c++ -*-
#ifndef ZELK_TOOLS_MERGETOOL
#define ZELK_TOOLS_MERGETOOL 1

#include <framework/Tool.h>

#include <fltapi/Record.h>

#include <osg/Vec2f>
#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <tuple>
#include <vector>

class EdgeSelection;
class FaceSelection;
class MergeCommand;
class ModelBase;
class SelectionSet;
class Sync;
class VertexSelection;
namespace fltapi {
class FaceRecord;
class FltFile;
class ObjectRecord;
class PrimNodeRecord;
}

/// Merge Polygons on one document. By the kind of the selection: adjacent polygons
/// that agree in attributes, comment and (unless loose) plane become the polygons of
/// their outlines; closed loops of selected edges become polygons under the current
/// parent; selected vertices are triangulated in the XY plane into an object under
/// the current parent. One run is one `MergeCommand`. One operation is one run: the
/// tool, `zelk.merge` and the redo of a triangulation each make one and run it.
class MergeOperation
{
public:
    /// One side of one polygon during a polygon merge.
    struct Edge
    {
        osg::Vec3d a, b;
        fltapi::Record* vertexA = nullptr;
        fltapi::Record* vertexB = nullptr;
        /// Ordered by record id, so that the first polygon does not depend on addresses.
        std::set<fltapi::FaceRecord*, fltapi::RecordPtrIdCompare> polygons;
        std::map<int, osg::Vec2f> uvA, uvB;
        bool loose = false;
        double tolerance = 0.0001;
        // Of the first polygon, computed once: the ordering asks for them at every comparison.
        osg::Vec3d normal;
        double offset = 0.0;
        bool hasVertex = false;
        std::string comment;

        fltapi::FaceRecord* firstPolygon() const { return polygons.empty() ? nullptr : *polygons.begin(); }
        /// Same end points in the same direction (within the tolerance), then first
        /// polygons of equal attributes and comment, and unless loose in the same plane.
        bool operator<(const Edge& other) const;
    };

    explicit MergeOperation(bool loose = false);
    ~MergeOperation();
    MergeOperation(const MergeOperation&) = delete;
    MergeOperation& operator=(const MergeOperation&) = delete;

    /// Whether a run that changes anything adds its command to the document's history.
    bool record = false;

    /// Refuses externally referenced geometry (with a warning); nothing without a
    /// display, or without a selection unless points are given. Whether anything was
    /// merged or made.
    bool run(ModelBase& model);
    /// Whether the run added its command to the history.
    bool isRecorded() const { return recorded; }

    /// An empty polygon with the document's current colour under `parent`, named from
    /// the front of the name queue when it holds a name.
    fltapi::FaceRecord* createPolygon(fltapi::PrimNodeRecord* parent);
    /// A copy of the edge's first polygon's attributes, with a fresh name and an empty
    /// vertex list, under `parent`.
    fltapi::FaceRecord* createMergedPolygon(const Edge& edge, fltapi::PrimNodeRecord* parent, fltapi::FltFile* file);

    bool isLoose() const { return loose; }
    bool isMerged() const { return merged; }
    fltapi::ObjectRecord* getCreatedObject() const { return createdObject; }
    /// The name of the object a triangulation makes (empty: a fresh default name).
    void setObjectName(const std::string& name) { objectName = name; }
    /// Names for the polygons `createPolygon` makes, used front first.
    void setPolygonNames(const std::deque<std::string>& names) { polygonNames = names; }
    /// Triangulates these world points under `parent` instead of the selected vertices
    /// (the redo of a triangulation makes the same triangles whatever is selected).
    void setTriangulation(const std::vector<osg::Vec3f>& points, fltapi::PrimNodeRecord* parent);

private:
    using Selected = std::tuple<std::unique_ptr<FaceSelection>, std::unique_ptr<EdgeSelection>,
                                std::unique_ptr<VertexSelection>>;
    /// The selection as one kind (polygons, also those below selected nodes; edges; or
    /// vertices); false with a warning for mixed kinds, and false for too few to merge.
    bool collect(Selected& selected) const;
    /// The merge of the collected selection; whether anything changed.
    bool merge(Selected& selected, MergeCommand& command, std::vector<fltapi::FaceRecord*>& created,
               bool& deselected);
    /// What changed becomes the selection.
    void selectResult(const std::vector<fltapi::FaceRecord*>& created);
    /// The parent of new geometry: the document's current parent, else the header.
    fltapi::PrimNodeRecord* currentParent() const;
    bool mergeEdges(const EdgeSelection& edges, MergeCommand& command, std::vector<fltapi::FaceRecord*>& created);
    bool triangulate(std::vector<osg::Vec3f> points, fltapi::PrimNodeRecord* parent);
    bool mergePolygons(const FaceSelection& faces, MergeCommand& command, std::vector<fltapi::FaceRecord*>& created);

    using EdgeUses = std::map<Edge, int>;
    using PolygonEdges = std::vector<std::pair<fltapi::FaceRecord*, std::vector<Edge>>>;
    using Parents = std::map<fltapi::FaceRecord*, fltapi::PrimNodeRecord*>;
    /// The sides of the polygons, how many polygons share each, and the polygons' parents.
    void collectEdges(const FaceSelection& faces, double tol, EdgeUses& edgeUse, PolygonEdges& polygonEdges,
                      Parents& parentOf) const;
    /// One merged polygon along the boundary from a first side on, taking its sides out
    /// of `boundary`, under `parent`; null when the outline makes none.
    fltapi::FaceRecord* traceOutline(std::set<Edge>& boundary, const Parents& parentOf, double tol,
                                     fltapi::PrimNodeRecord*& parent);

    ModelBase* model = nullptr;
    Sync* sync = nullptr;
    SelectionSet* selection = nullptr;
    bool loose;
    bool merged = false;
    bool recorded = false;
    /// Its parent holds it.
    fltapi::ObjectRecord* createdObject = nullptr;
    std::string objectName;
    std::deque<std::string> polygonNames;
    /// The points of a triangulation, kept for its command.
    std::vector<osg::Vec3f> triangulated;
    bool pointsGiven = false;
    std::vector<osg::Vec3f> givenPoints;
    osg::ref_ptr<fltapi::PrimNodeRecord> givenParent;
};

/// Tools > MODIFY > Merge Polygons: one immediate step with no window, the merge
/// operation on the selection.
class MergeTool : public Tool
{
public:
    explicit MergeTool(const bool& loose = false);

    /// The guarded run of the operation; whether anything was merged or made.
    bool execute();
    void apply() override;
    bool canApply() override;

    bool isLoose() const { return loose; }
    bool isMerged() const { return merged; }

private:
    bool loose;
    bool merged = false;
};

#endif
