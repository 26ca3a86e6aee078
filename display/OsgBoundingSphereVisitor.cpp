#include <display/OsgBoundingSphereVisitor.h>

#include <fltapi/MeasureVisitors.h>

#include <framework/base/Parallel.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Transform>
#include <osgSim/LightPointNode>

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <thread>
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

bool OsgBoundingSphereVisitor::scanUntransformed(const osg::Vec3Array& vertices, osg::Vec3f& low, osg::Vec3f& high)
{
    // A point with a coordinate that is not finite grows nothing.
    low.set(FLT_MAX, FLT_MAX, FLT_MAX);
    high.set(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    bool any = false;
    for (const osg::Vec3f& v : vertices)
    {
        if (!std::isfinite(v.x()) || !std::isfinite(v.y()) || !std::isfinite(v.z())) continue;
        any = true;
        for (int k = 0; k < 3; ++k)
        {
            low[k] = std::min(low[k], v[k]);
            high[k] = std::max(high[k], v[k]);
        }
    }
    return any;
}

void OsgBoundingSphereVisitor::measureGeometry(const osg::Vec3Array& vertices)
{
    if (!fltapi::isExactIdentity(_matrix))
    {
        for (const osg::Vec3f& v : vertices) addPoint(v);
        return;
    }
    // Untransformed points are the array's own: a plain scan in floats (a large
    // display's geode holds millions), giving what the identity's product gives.
    // The product of the extremes makes a negative zero positive.
    osg::Vec3f low, high;
    if (scanUntransformed(vertices, low, high))
    {
        addPoint(low);
        addPoint(high);
    }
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
        if (!_defersVertices)
        {
            measureGeometry(*vertices);
            continue;
        }
        Deferred later;
        later.vertices = vertices;
        later.matrix = _matrix;
        _deferred.push_back(later);
    }
}

void OsgBoundingSphereVisitor::apply(osg::Node& node)
{
    if (auto* lights = dynamic_cast<osgSim::LightPointNode*>(&node))
    {
        addSphere(lights->getBound());
        if (!_measuresVertices) return;
        if (_defersVertices)
        {
            Deferred later;
            later.lights = lights;
            later.matrix = _matrix;
            _deferred.push_back(later);
            return;
        }
        for (unsigned i = 0; i < lights->getNumLightPoints(); ++i) addPoint(lights->getLightPoint(i)._position);
        return;
    }
    traverse(node);
}

void OsgBoundingSphereVisitor::measureDeferred()
{
    std::vector<Deferred> deferred;
    deferred.swap(_deferred);
    const osg::Matrixd saved = _matrix;
    // Each untransformed geometry's extremes may be scanned on its own thread: the
    // box takes them in the walk's order, as it would have.
    struct Scan
    {
        osg::Vec3f low, high;
        bool any = false;
    };
    std::vector<Scan> scans(deferred.size());
    std::vector<size_t> scanned;
    size_t vertices = 0;
    for (size_t i = 0; i < deferred.size(); ++i)
        if (deferred[i].vertices && fltapi::isExactIdentity(deferred[i].matrix))
        {
            scanned.push_back(i);
            vertices += deferred[i].vertices->size();
        }
    // Spread the scans by their vertices: a part takes at least a million.
    const size_t grain = std::max<size_t>(1, scanned.size() * (size_t(1) << 20) / std::max<size_t>(vertices, 1));
    zelk::parallelFor(0, scanned.size(), grain, [&](size_t from, size_t to) {
        for (size_t k = from; k < to; ++k)
        {
            Scan& scan = scans[scanned[k]];
            scan.any = scanUntransformed(*deferred[scanned[k]].vertices, scan.low, scan.high);
        }
    });
    for (size_t i = 0; i < deferred.size(); ++i)
    {
        const Deferred& later = deferred[i];
        _matrix = later.matrix;
        if (later.lights)
            for (unsigned p = 0; p < later.lights->getNumLightPoints(); ++p)
                addPoint(later.lights->getLightPoint(p)._position);
        else if (!fltapi::isExactIdentity(_matrix))
            for (const osg::Vec3f& v : *later.vertices) addPoint(v);
        else if (scans[i].any)
        {
            addPoint(scans[i].low);
            addPoint(scans[i].high);
        }
    }
    _matrix = saved;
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
