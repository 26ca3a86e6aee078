#include <gizmos/MoveGizmo.h>

MoveGadget::MoveGadget(Tool* tool, const osg::Vec3& a) : Gadget(tool), lastPoint(0, 0, 0), axis(a) {}

MoveGadget::~MoveGadget() = default;

void MoveGadget::resetDrag() { dragging = false; }

void MoveGadget::drag(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2&)
{
    if (!dragging)
    {
        dragging = true;
        lastPoint = hitPoint;
        // The tool moves its selection from the pivot, wherever the handle was grabbed.
        if (tool) tool->pickPoint(pivot);
    }
    osg::Vec3 point;
    if (!gizmo::intersectAxisPlane(axis, pivot, nearPoint, farPoint, point))
    {
        reportIntersectionFailed();
        return;
    }
    osg::Vec3 delta = point - lastPoint;
    for (int k = 0; k < 3; ++k)
        if (axis[k] == 0.0f) delta[k] = 0.0f;
    if (!gizmo::isFinite(delta)) return;
    if (tool) tool->dragPoint(osg::Vec3d(delta));
    lastPoint = point;
}

MoveGizmo::MoveGizmo(Tool* tool) : Gizmo(tool) { createGadgets(); }

MoveGizmo::~MoveGizmo() = default;

void MoveGizmo::createGadgets()
{
    addAxisAndPlaneGadgets([this](const osg::Vec3& axis, const osg::Vec4& colour) { return createAxisGadget(axis, colour); },
                           [this](const osg::Vec3& axis, const osg::Vec4& colour) { return createPlaneGadget(axis, colour); });
}

MoveGadget* MoveGizmo::createAxisGadget(const osg::Vec3& axis, const osg::Vec4& colour)
{
    auto* gadget = new MoveGadget(tool, axis);
    gadget->addDrawable(gizmo::createAxisHandle(axis, colour).get());
    return gadget;
}

MoveGadget* MoveGizmo::createPlaneGadget(const osg::Vec3& axis, const osg::Vec4& colour)
{
    osg::Vec3 first, second;
    gizmo::planeAxes(axis, 0.3f, first, second);
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(0, 0, 0));
    vertices->push_back(first);
    vertices->push_back(first + second);
    vertices->push_back(second);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(gizmo::PLANE_FILL);
    colours->push_back(colour);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_PRIMITIVE_SET);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINE_LOOP, 0, 4));
    auto* gadget = new MoveGadget(tool, axis);
    gadget->addDrawable(geometry.get());
    return gadget;
}
