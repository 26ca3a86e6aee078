#include <gizmos/ScaleGizmo.h>

#include <framework/base/Preferences.h>

#include <cmath>

ScalingTool::~ScalingTool() = default;

ScaleGadget::ScaleGadget(Tool* tool, const osg::Vec3& a) : Gadget(tool), lastMouse(0, 0), lastPoint(0, 0, 0), axis(a)
{
}

ScaleGadget::~ScaleGadget() = default;

void ScaleGadget::resetDrag()
{
    dragging = false;
    if (!tool) return;
    tool->recordOnNextApply = false;
    tool->beginDrag2D(osg::Vec2d(0.0, 0.0));
}

osg::Vec3d ScaleGadget::stepFactors(const osg::Vec3& axis, const osg::Vec3& d, float pixels, bool uniform)
{
    osg::Vec3d f(1.0, 1.0, 1.0);
    const float length = d.length();
    if (!(length > 0.0f)) return f;
    const double m = pixels;
    auto base = [](double e) { return e >= 0.0 ? 1.05 : 1.0 - 1.0 / 21.0; };
    if (!uniform)
    {
        for (int k = 0; k < 3; ++k)
            if (axis[k] != 0.0f) f[k] = std::pow(base(d[k]), std::abs(d[k]) * m / length);
    }
    else
    {
        float e = d.x();
        for (int k = 1; k < 3; ++k)
            if (std::abs(d[k]) > std::abs(e)) e = d[k];
        const double g = std::pow(base(e), std::abs(e) * m / length);
        for (int k = 0; k < 3; ++k)
            if (axis[k] != 0.0f) f[k] = g;
    }
    // A pointer that jumps thousands of pixels in one step overflows the power: no step then.
    if (!gizmo::isFinite(f) || f.x() <= 0.0 || f.y() <= 0.0 || f.z() <= 0.0) return osg::Vec3d(1.0, 1.0, 1.0);
    return f;
}

void ScaleGadget::drag(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse)
{
    if (!dragging)
    {
        dragging = true;
        lastMouse = pickMouse;
        lastPoint = hitPoint;
    }
    osg::Vec3 point;
    if (!gizmo::intersectAxisPlane(axis, pivot, nearPoint, farPoint, point))
    {
        reportIntersectionFailed();
        return;
    }
    auto* scaling = dynamic_cast<ScalingTool*>(tool);
    if (!scaling) return;
    const osg::Vec3d f =
        stepFactors(axis, point - lastPoint, (mouse - lastMouse).length(), Preferences::instance()->uniformScale);
    scaling->setScaleFactors(f);
    if (tool->canApply()) tool->run();
    scaling->commitScaleStep();
    lastMouse = mouse;
    lastPoint = point;
}

ScaleGizmo::ScaleGizmo(Tool* tool) : Gizmo(tool) { createGadgets(); }

ScaleGizmo::~ScaleGizmo() = default;

void ScaleGizmo::createGadgets()
{
    addAxisAndPlaneGadgets([this](const osg::Vec3& axis, const osg::Vec4& colour) { return createAxisGadget(axis, colour); },
                           [this](const osg::Vec3& axis, const osg::Vec4& colour) { return createPlaneGadget(axis, colour); });
}

ScaleGadget* ScaleGizmo::createAxisGadget(const osg::Vec3& axis, const osg::Vec4& colour)
{
    auto* gadget = new ScaleGadget(tool, axis);
    gadget->addDrawable(gizmo::createAxisHandle(axis, colour).get());
    return gadget;
}

ScaleGadget* ScaleGizmo::createPlaneGadget(const osg::Vec3& axis, const osg::Vec4& colour)
{
    osg::Vec3 first, second;
    gizmo::planeAxes(axis, 0.4f, first, second);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(0, 0, 0));
    vertices->push_back(first);
    vertices->push_back(second);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(gizmo::PLANE_FILL);
    colours->push_back(colour);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_PRIMITIVE_SET);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, 3));
    auto* gadget = new ScaleGadget(tool, axis);
    gadget->addDrawable(geometry.get());
    return gadget;
}
