// -*- c++ -*-
#ifndef ZELK_DISPLAY_OSGBOUNDINGSPHEREVISITOR
#define ZELK_DISPLAY_OSGBOUNDINGSPHEREVISITOR 1

#include <osg/BoundingSphere>
#include <osg/Matrixd>
#include <osg/NodeVisitor>
#include <osg/Array>
#include <osg/Vec3d>

#include <vector>

namespace osgSim {
class LightPointNode;
}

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
    /// Whether the walk leaves the vertices to `measureDeferred`, which reads each
    /// geometry's on one of a few threads when there are many (a large display's
    /// geodes hold millions). The box is the one the walk would have measured.
    void setDefersVertices(bool defers) { _defersVertices = defers; }
    /// Measures what the walk left (see `setDefersVertices`) into `min` and `max`.
    void measureDeferred();
    /// Around the mean of the collected centres, enclosing every collected sphere;
    /// (0, 0, 0) and 0 when nothing was collected.
    osg::BoundingSphere getBoundingSphere() const;

    osg::Vec3d min;
    osg::Vec3d max;

private:
    void addSphere(const osg::BoundingSphere& bound);
    void addPoint(const osg::Vec3f& point);

    /// Adds the untransformed extremes of `vertices` (a plain scan in floats); false
    /// when no vertex is finite.
    static bool scanUntransformed(const osg::Vec3Array& vertices, osg::Vec3f& low, osg::Vec3f& high);
    void measureGeometry(const osg::Vec3Array& vertices);

    /// What the walk left to `measureDeferred`, in its order: a geometry's vertices or
    /// a light point node's points, under the matrix met.
    struct Deferred
    {
        const osg::Vec3Array* vertices = nullptr;
        const osgSim::LightPointNode* lights = nullptr;
        osg::Matrixd matrix;
    };

    std::vector<osg::BoundingSphere> _spheres;
    std::vector<Deferred> _deferred;
    osg::Matrixd _matrix;
    bool _measuresVertices = true;
    bool _defersVertices = false;
};

#endif
