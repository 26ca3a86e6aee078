// -*- c++ -*-
#ifndef ZELK_DISPLAY_SHRINKVISITOR
#define ZELK_DISPLAY_SHRINKVISITOR 1

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <set>

class VertexNumber;
class ZelkPolygon;

/// Draws polygons smaller than they are, pulled toward their own centre, without
/// touching the records: moves the displayed vertices of each face polygon toward
/// the polygon's centroid and each vertex label toward its centre. A negative
/// factor moves them back; (1 - 0.2) * (1 + 0.25) = 1, so -0.25 undoes 0.2.
///
/// Every object keeps whether it is drawn shrunk, so shrinking twice moves once and
/// restoring what was never shrunk moves nothing. Hidden geometry is reached too.
class ShrinkVisitor : public osg::NodeVisitor
{
public:
    ShrinkVisitor();
    void setFactor(double factor) { _factor = factor; }
    double getFactor() const { return _factor; }

    void apply(osg::Geode& geode) override;
    using osg::NodeVisitor::apply;

    void shrinkPolygon(ZelkPolygon* polygon);
    /// A whole mesh geometry toward the centroid of all its vertices.
    void shrinkGeometry(osg::Geometry* geometry);
    void shrinkVertexNumber(VertexNumber* label);

private:
    /// Whether an object with this shrunk flag moves; when it does, the flag follows.
    bool takeTurn(bool& shrunk) const;
    /// Moves vertices first..first+count-1 toward their centroid.
    void moveRange(osg::Geometry& geometry, unsigned first, unsigned count) const;

    double _factor;
    std::set<osg::Geode*> _visited;
};

#endif
