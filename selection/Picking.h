// -*- c++ -*-
#ifndef ZELK_SELECTION_PICKING
#define ZELK_SELECTION_PICKING 1

#include <selection/Selection.h>

#include <display/PickShape.h>
#include <viewport/PickParameters.h>
#include <display/DisplaySync.h>

#include <osg/Matrixd>
#include <osg/NodeVisitor>
#include <osg/Vec3f>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>


/// The pick shape of a window rectangle (window coordinates, y up) grown by
/// `tolerance` pixels on each side: the volume it sees and the twelve edges of that
/// volume. `windowMatrix` carries world to window coordinates (z 0 near, 1 far).
std::unique_ptr<PickShape> makeRectanglePickShape(double x0, double y0, double x1, double y1,
                                                  const osg::Matrixd& windowMatrix, double tolerance);

/// Finds vertices, sides, polygons and light points inside a pick polytope.
class BoxSelectionVisitor : public osg::NodeVisitor
{
public:
    using NodePaths = std::vector<osg::NodePath>;

    BoxSelectionVisitor(int mode, PickShape* pickShape, const osg::Matrixd& windowMatrix, bool single, bool exclude,
                        const std::set<osg::Vec3f>& excludedPoints);

    void apply(osg::MatrixTransform& transform) override;
    void apply(osg::Geode& geode) override;
    void apply(osg::Node& node) override;

    std::map<osg::Node*, NodePaths> geodePaths;
    std::set<osg::ref_ptr<ZelkPolygon>> polygons;
    std::map<osg::ref_ptr<OsgVertex>, osg::NodePath, RefValueLess> vertexPaths;
    OsgEdgeSet crossingEdges;
    OsgEdgeSet endpointEdges;

private:
    bool inside(const osg::Vec3d& point) const;
    bool boxReaches(const osg::BoundingBox& box) const;
    /// Whether the segment reaches the volume; `endInside` tells whether an end lies in it.
    bool segmentHits(const osg::Vec3d& a, const osg::Vec3d& b, bool& endInside) const;
    double pixelSize(const osg::Vec3d& point) const;
    void vertexTest(ZelkPolygon* polygon, const osg::Vec3Array& vertices);
    bool polygonTest(ZelkPolygon* polygon, osg::Geometry& geometry, const osg::Vec3Array& vertices);
    void edgeTest(ZelkPolygon* polygon, osg::Geometry& geometry, const osg::Vec3Array& vertices);

    int _mode;
    PickShape* _pickShape;
    osg::Matrixd _windowMatrix;
    osg::Matrixd _inverseWindowMatrix;
    bool _measures;
    osg::Matrixd _matrix;
    bool _single;
    bool _exclude;
    std::set<osg::Vec3f> _excludedPoints;
};

/// The node selection of `mode` (4 to 10, 12) of display nodes that draw records of
/// it, the header selection in mode 11; null when there is nothing to select.
Selection* makeNodeSelection(Sync* sync, int mode, const std::set<osg::ref_ptr<osg::Node>>& nodes);

/// The selection of the pick's mode inside its polytope, or null.
Selection* pickSelectionByBox(const PickParameters& parameters);
/// The selection of the pick's mode that its line segments pierce (polygon,
/// node and header modes), or null.
Selection* pickSelectionByRay(const PickParameters& parameters);
/// Both searches together, as a rubber band picks.
Selection* pickSelection(const PickParameters& parameters);

/// The recorded line of a pick that selected `names`: selecting them by name, or
/// selecting none when nothing was hit.
std::string pickScriptLine(const std::set<std::string>& names);

#endif
