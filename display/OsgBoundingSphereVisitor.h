// -*- c++ -*-
#ifndef ZELK_DISPLAY_OSGBOUNDINGSPHEREVISITOR
#define ZELK_DISPLAY_OSGBOUNDINGSPHEREVISITOR 1

#include <osg/BoundingSphere>
#include <osg/Matrixd>
#include <osg/NodeVisitor>
#include <osg/Vec3d>

#include <vector>

/// Measures display nodes: the box of the displayed vertices (geometries and light
/// points) and the bounding spheres of the geodes and light point nodes, under the
/// transforms met and the start matrix.
class OsgBoundingSphereVisitor : public osg::NodeVisitor
{
public:
    OsgBoundingSphereVisitor();

    void apply(osg::Transform& transform) override;
    void apply(osg::Geode& geode) override;
    void apply(osg::Node& node) override;

    void setMatrix(const osg::Matrixd& matrix) { _matrix = matrix; }
    /// Without the box (`min`, `max` stay as they start): only the spheres are
    /// collected, no vertex is read. The sphere is the same.
    void setMeasuresVertices(bool measures) { _measuresVertices = measures; }
    /// Around the mean of the collected centres, enclosing every collected sphere;
    /// (0, 0, 0) and 0 when nothing was collected.
    osg::BoundingSphere getBoundingSphere() const;

    osg::Vec3d min;
    osg::Vec3d max;

private:
    void addSphere(const osg::BoundingSphere& bound);
    void addPoint(const osg::Vec3f& point);

    std::vector<osg::BoundingSphere> _spheres;
    osg::Matrixd _matrix;
    bool _measuresVertices = true;
};

#endif
