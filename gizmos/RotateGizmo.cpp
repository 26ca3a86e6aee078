#include <gizmos/RotateGizmo.h>

#include <osg/Math>
#include <osg/Matrixd>
#include <osg/Quat>

#include <algorithm>
#include <cmath>

RotatingTool::~RotatingTool() = default;

RotateGadget::RotateGadget(Tool* tool, const osg::Vec3& a, const osg::Vec3& s)
    : Gadget(tool), lastPoint(0, 0, 0), axis(a), start(s)
{
}

RotateGadget::~RotateGadget()
{
    indicatorGeometry = nullptr;
    indicatorVertices = nullptr;
}

void RotateGadget::resetDrag()
{
    dragging = false;
    angle = 0.0;
}

bool RotateGadget::intersect(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, osg::Vec3& point) const
{
    const osg::Vec3 e = farPoint - nearPoint;
    const double den = osg::Vec3d(e) * osg::Vec3d(axis);
    // A ray in the ring's plane, or so nearly that only rounding says where it meets it, has no point.
    const double length = osg::Vec3d(e).length();
    if (den == 0.0 || !(std::abs(den) > 1e-6 * length) || !gizmo::isFinite(nearPoint) || !gizmo::isFinite(farPoint) ||
        !gizmo::isFinite(pivot))
        return false;
    const float t = static_cast<float>(((pivot - osg::Vec3d(nearPoint)) * osg::Vec3d(axis)) / den);
    const osg::Vec3 p = nearPoint + e * t;
    if (!std::isfinite(t) || !gizmo::isFinite(p)) return false;
    point = p;
    return true;
}

namespace {

/// The angle of a vector in the plane of a ring about `axis`, radians.
double planeAngle(const osg::Vec3& axis, const osg::Vec3d& v)
{
    if (axis.x() != 0.0f) return std::atan2(v.z(), v.y());
    if (axis.y() != 0.0f) return std::atan2(v.x(), v.z());
    return std::atan2(v.y(), v.x());
}

/// `v` turned right-handedly by `radians` about `axis`.
osg::Vec3 turned(const osg::Vec3& v, double radians, const osg::Vec3& axis)
{
    return v * osg::Matrixd::rotate(osg::Quat(radians, osg::Vec3d(axis)));
}

/// The tool's own axis, kept while the gadget lends it the ring's.
struct SavedAxis
{
    osg::Vec3d axis;
    bool given;
};

} // namespace

void RotateGadget::drag(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2&)
{
    if (!dragging)
    {
        dragging = true;
        lastPoint = hitPoint;
    }
    osg::Vec3 point;
    if (!intersect(nearPoint, farPoint, point))
    {
        reportIntersectionFailed();
        return;
    }
    auto* rotating = dynamic_cast<RotatingTool*>(tool);
    if (!rotating) return;
    const SavedAxis saved{rotating->getAxis(), rotating->isAxisGiven()};
    rotating->setAxis(osg::Vec3d(axis));

    const osg::Vec3 centre(pivot);
    osg::Vec3d a(lastPoint - centre), b(point - centre);
    a.normalize();
    b.normalize();
    double delta = osg::RadiansToDegrees(planeAngle(axis, a) - planeAngle(axis, b));
    if (delta > 300.0) delta -= 360.0;
    else if (delta < -300.0) delta += 360.0;
    if (std::isfinite(delta))
    {
        angle += delta;
        tool->drag2D(osg::Vec2d(0.0, delta));
    }

    if (!saved.given) rotating->clearAxis();
    else rotating->setAxis(saved.axis);
    lastPoint = point;
    updateIndicator();
}

void RotateGadget::release(const osg::Vec3&, const osg::Vec3&, const osg::Vec2&)
{
    auto* rotating = dynamic_cast<RotatingTool*>(tool);
    if (!rotating) return;
    const SavedAxis saved{rotating->getAxis(), rotating->isAxisGiven()};
    rotating->setAxis(osg::Vec3d(axis));
    tool->beginDrag2D(osg::Vec2d(0.0, 0.0));
    if (!saved.given) rotating->clearAxis();
    else rotating->setAxis(saved.axis);
    if (indicatorGeometry.valid())
    {
        removeDrawable(indicatorGeometry.get());
        indicatorGeometry = nullptr;
        indicatorVertices = nullptr;
        angle = 0.0;
    }
}

void RotateGadget::updateIndicator()
{
    if (!indicatorGeometry.valid())
    {
        indicatorVertices = new osg::Vec3Array;
        indicatorGeometry = new osg::Geometry;
        indicatorGeometry->setVertexArray(indicatorVertices.get());
        osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
        colours->push_back(osg::Vec4(0.5f, 0.5f, 0.5f, 0.5f));
        indicatorGeometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
        indicatorGeometry->setUseDisplayList(false);
        addDrawable(indicatorGeometry.get());
    }
    indicatorVertices->clear();
    indicatorVertices->push_back(osg::Vec3(0, 0, 0));
    const double lo = std::min(angle, 0.0), hi = std::max(angle, 0.0);
    // A turn of many revolutions still draws one full circle's worth of slices at most.
    const double from = std::max(lo, hi - 360.0);
    for (double x = from; x < hi; x += 5.0) indicatorVertices->push_back(turned(start, osg::DegreesToRadians(x), -axis));
    indicatorVertices->push_back(turned(start, osg::DegreesToRadians(hi), -axis));
    osg::ref_ptr<osg::DrawArrays> fan =
        new osg::DrawArrays(GL_TRIANGLE_FAN, 0, static_cast<GLsizei>(indicatorVertices->size()));
    if (indicatorGeometry->getNumPrimitiveSets() == 0) indicatorGeometry->addPrimitiveSet(fan.get());
    else indicatorGeometry->setPrimitiveSet(0, fan.get());
    indicatorVertices->dirty();
    indicatorGeometry->dirtyBound();
}

RotateGizmo::RotateGizmo(Tool* tool) : Gizmo(tool) { createGadgets(); }

RotateGizmo::~RotateGizmo() = default;

void RotateGizmo::createGadgets()
{
    osg::ref_ptr<osg::StateSet> state = createStateSet();
    addGadget(createRingGadget(osg::Vec3(1, 0, 0), osg::Vec3(0, 0, 1), gizmo::X_COLOUR), state.get());
    addGadget(createRingGadget(osg::Vec3(0, 1, 0), osg::Vec3(1, 0, 0), gizmo::Y_COLOUR), state.get());
    addGadget(createRingGadget(osg::Vec3(0, 0, 1), osg::Vec3(0, 1, 0), gizmo::Z_COLOUR), state.get());
}

RotateGadget* RotateGizmo::createRingGadget(const osg::Vec3& axis, const osg::Vec3& start, const osg::Vec4& colour)
{
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    osg::Vec4 pale;
    for (int k = 0; k < 4; ++k) pale[k] = ((1.0f - colour[k]) * 0.65f + colour[k]) * 0.85f;
    for (int i = 0; i < 20; ++i)
    {
        vertices->push_back(turned(start, i * 2.0 * osg::PI / 20.0, axis));
        colours->push_back(pale);
    }
    // The cube at the start, two fans of eight corners; signs per corner in x, y, z.
    const int fans[2][8][3] = {
        {{-1, -1, -1}, {1, -1, -1}, {1, -1, 1}, {-1, -1, 1}, {-1, 1, 1}, {-1, 1, -1}, {1, 1, -1}, {1, -1, -1}},
        {{1, 1, 1}, {1, -1, 1}, {1, -1, -1}, {1, 1, -1}, {-1, 1, -1}, {-1, 1, 1}, {-1, -1, 1}, {1, -1, 1}}};
    const float shades[8] = {1.0f, 0.5f, 0.7f, 0.5f, 0.7f, 0.5f, 0.7f, 0.5f};
    for (const auto& fan : fans)
        for (int i = 0; i < 8; ++i)
        {
            vertices->push_back(start + osg::Vec3(fan[i][0] * 0.1f, fan[i][1] * 0.1f, fan[i][2] * 0.1f));
            colours->push_back(osg::Vec4(colour.r() * shades[i], colour.g() * shades[i], colour.b() * shades[i],
                                         colour.a()));
        }
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, 20));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_FAN, 20, 8));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_FAN, 28, 8));
    auto* gadget = new RotateGadget(tool, axis, start);
    gadget->addDrawable(geometry.get());
    return gadget;
}
