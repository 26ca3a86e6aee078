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
};

#endif
