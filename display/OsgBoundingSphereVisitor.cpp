#include <display/OsgBoundingSphereVisitor.h>

#include <fltapi/MeasureVisitors.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Transform>
#include <osgSim/LightPointNode>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <typeinfo>

OsgBoundingSphereVisitor::OsgBoundingSphereVisitor()
    : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), min(DBL_MAX, DBL_MAX, DBL_MAX), max(-DBL_MAX, -DBL_MAX, -DBL_MAX)
{
}

void OsgBoundingSphereVisitor::addSphere(const osg::BoundingSphere& bound)
{
    const osg::Vec3d centre = _matrix.preMult(osg::Vec3d(bound.center()));
    const double r = bound.radius();
    const osg::Vec3d corner = _matrix.preMult(osg::Vec3d(bound.center()) + osg::Vec3d(r, r, r));
    _spheres.emplace_back(osg::Vec3f(centre), static_cast<float>((corner - centre).length()));
}

void OsgBoundingSphereVisitor::addPoint(const osg::Vec3f& point)
{
    const osg::Vec3d p(osg::Vec3f(_matrix.preMult(osg::Vec3d(point))));
    for (int i = 0; i < 3; ++i)
    {
        if (p[i] < min[i]) min[i] = p[i];
        if (p[i] > max[i]) max[i] = p[i];
    }
}

void OsgBoundingSphereVisitor::apply(osg::Transform& transform)
{
    const osg::Matrixd saved = _matrix;
    transform.computeLocalToWorldMatrix(_matrix, this);
    apply(static_cast<osg::Node&>(transform));
    _matrix = saved;
}

void OsgBoundingSphereVisitor::apply(osg::Geode& geode)
{
    if (geode.getNumDrawables() == 0) return;
    addSphere(geode.getBound());
    if (!_measuresVertices) return;
    for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
    {
        const osg::Drawable* drawable = geode.getDrawable(i);
        if (!drawable || typeid(*drawable) != typeid(osg::Geometry)) continue;
        const auto* vertices = dynamic_cast<const osg::Vec3Array*>(drawable->asGeometry()->getVertexArray());
        if (!vertices) continue;
        if (!fltapi::isExactIdentity(_matrix))
        {
            for (const osg::Vec3f& v : *vertices) addPoint(v);
            continue;
        }
        // Untransformed points are the array's own: a plain scan in floats (a large
        // display's geode holds millions), giving what the identity's product gives.
        // A point with a coordinate that is not finite grows nothing; the product of
        // the extremes makes a negative zero positive.
        osg::Vec3f low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
        bool any = false;
        for (const osg::Vec3f& v : *vertices)
        {
            if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || !std::isfinite(v.z())) continue;
            any = true;
            for (int k = 0; k < 3; ++k)
            {
                low[k] = std::min(low[k], v[k]);
                high[k] = std::max(high[k], v[k]);
            }
        }
        if (any)
        {
            addPoint(low);
            addPoint(high);
        }
    }
}

void OsgBoundingSphereVisitor::apply(osg::Node& node)
{
    if (auto* lights = dynamic_cast<osgSim::LightPointNode*>(&node))
    {
        addSphere(lights->getBound());
        if (!_measuresVertices) return;
        for (unsigned i = 0; i < lights->getNumLightPoints(); ++i) addPoint(lights->getLightPoint(i)._position);
        return;
    }
    traverse(node);
}

osg::BoundingSphere OsgBoundingSphereVisitor::getBoundingSphere() const
{
    if (_spheres.empty()) return osg::BoundingSphere(osg::Vec3f(), 0.0f);
    osg::Vec3d centre;
    for (const osg::BoundingSphere& s : _spheres) centre += osg::Vec3d(s.center());
    centre /= static_cast<double>(_spheres.size());
    double radius = 0.0;
    for (const osg::BoundingSphere& s : _spheres)
        radius = std::max(radius, (osg::Vec3d(s.center()) - centre).length() + s.radius());
    return osg::BoundingSphere(osg::Vec3f(centre), static_cast<float>(radius));
}
