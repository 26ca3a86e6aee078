#include <gizmos/Gizmo.h>

#include <framework/base/Preferences.h>

#include <osg/Depth>
#include <osg/LineSegment>
#include <osg/LineWidth>
#include <osg/Program>
#include <osgUtil/IntersectVisitor>

#include <algorithm>
#include <cmath>
#include <iostream>

namespace gizmo {

const osg::Vec4 X_COLOUR(0.0f, 0.0f, 1.0f, 1.0f);
const osg::Vec4 Y_COLOUR(1.0f, 0.0f, 0.0f, 1.0f);
const osg::Vec4 Z_COLOUR(0.0f, 1.0f, 0.0f, 1.0f);
const osg::Vec4 PLANE_FILL(0.85f, 0.85f, 0.85f, 0.4f);
const osg::Vec4 PLANE_OUTLINE(0.5f, 0.5f, 0.5f, 0.4f);

void planeAxes(const osg::Vec3& axis, float length, osg::Vec3& first, osg::Vec3& second)
{
    first = second = osg::Vec3();
    for (int k = 0; k < 3; ++k)
        if (axis[k] != 0.0f)
        {
            osg::Vec3& unit = first.length2() == 0.0f ? first : second;
            unit[k] = length;
        }
}

bool isFinite(const osg::Vec3& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }
bool isFinite(const osg::Vec3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

osg::ref_ptr<osg::Geometry> createAxisHandle(const osg::Vec3& axis, const osg::Vec4& colour)
{
    // The two other coordinates, in x, y, z order.
    int u = 0, v = 1;
    if (axis.x() != 0.0f) u = 1, v = 2;
    else if (axis.y() != 0.0f) u = 0, v = 2;
    auto around = [&](float du, float dv) {
        osg::Vec3 p = axis;
        p[u] += du;
        p[v] += dv;
        return p;
    };
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(0, 0, 0));
    vertices->push_back(axis);
    vertices->push_back(axis * 1.2f);
    vertices->push_back(around(0.1f, 0.1f));
    vertices->push_back(around(-0.1f, 0.1f));
    vertices->push_back(around(-0.1f, -0.1f));
    vertices->push_back(around(0.1f, -0.1f));
    vertices->push_back(around(0.1f, 0.1f));
    const osg::Vec4 grey(0.85f, 0.85f, 0.85f, 1.0f);
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    for (const osg::Vec4& c : {grey, grey, colour, colour * 0.5f, colour * 0.7f, colour * 0.5f, colour * 0.7f,
                               colour * 0.5f})
        colours->push_back(c);
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    geometry->setVertexArray(vertices.get());
    geometry->setColorArray(colours.get(), osg::Array::BIND_PER_VERTEX);
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, 2));
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLE_FAN, 2, 6));
    return geometry;
}

bool intersectAxisPlane(const osg::Vec3& axis, const osg::Vec3d& pivot, const osg::Vec3& nearPoint,
                        const osg::Vec3& farPoint, osg::Vec3& point)
{
    osg::Vec3d a(axis);
    a.normalize();
    const osg::Vec3 e = farPoint - nearPoint;
    osg::Vec3d d(e);
    d.normalize();
    osg::Vec3d s = a ^ d;
    // A ray that runs along the axis, or so nearly that the plane facing the viewer
    // is a matter of rounding, has no point: it would throw the drag far away.
    const bool alongAxis = s.length() < 1e-6;
    s.normalize();
    const osg::Vec3d m = a ^ s;
    const double den = osg::Vec3d(e) * m;
    if (den == 0.0 || alongAxis || !isFinite(nearPoint) || !isFinite(farPoint) || !isFinite(pivot))
        return false;
    const float t = static_cast<float>(((pivot - osg::Vec3d(nearPoint)) * m) / den);
    const osg::Vec3 p = nearPoint + e * t;
    if (!std::isfinite(t) || !isFinite(p)) return false;
    point = p;
    return true;
}

} // namespace gizmo

// Gadget

Gadget::Gadget(Tool* t) : hitPoint(0, 0, 0), pickMouse(0, 0), tool(t), pivot(0, 0, 0) {}

Gadget::~Gadget() = default;

void Gadget::press(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse)
{
    drag(nearPoint, farPoint, mouse);
}

void Gadget::release(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse)
{
    drag(nearPoint, farPoint, mouse);
}

void Gadget::picked()
{
    failureReported = false;
    resetDrag();
}

void Gadget::setHit(const osg::Vec3& point, const osg::Vec2& mouse)
{
    hitPoint = point;
    pickMouse = mouse;
}

void Gadget::reportIntersectionFailed()
{
    if (failureReported) return;
    failureReported = true;
    std::cerr << "Intersection failed.\n";
}

void Gadget::setHighlighted(bool on)
{
    if (on == highlighted) return;
    highlighted = on;
    if (highlightGeometry.valid())
    {
        removeDrawable(highlightGeometry.get());
        highlightGeometry = nullptr;
    }
    if (!on) return;

    // Short strokes along the edges at each corner of the box of the gadget's own drawables.
    osg::BoundingBox box;
    for (unsigned i = 0; i < getNumDrawables(); ++i) box.expandBy(getDrawable(i)->getBoundingBox());
    if (!box.valid()) return;
    const osg::Vec3 size(box.xMax() - box.xMin(), box.yMax() - box.yMin(), box.zMax() - box.zMin());
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (int corner = 0; corner < 8; ++corner)
    {
        const osg::Vec3 c = box.corner(corner);
        // Toward the box's inside along each axis.
        const float sx = (corner & 1) ? -1.0f : 1.0f, sy = (corner & 2) ? -1.0f : 1.0f,
                    sz = (corner & 4) ? -1.0f : 1.0f;
        const osg::Vec3 steps[3] = {osg::Vec3(sx * 0.3f * size.x(), 0, 0), osg::Vec3(0, sy * 0.3f * size.y(), 0),
                                    osg::Vec3(0, 0, sz * 0.3f * size.z())};
        for (const osg::Vec3& step : steps)
        {
            vertices->push_back(c);
            vertices->push_back(c + step);
        }
    }
    osg::ref_ptr<osg::Vec4Array> colours = new osg::Vec4Array;
    colours->push_back(osg::Vec4(1.0f, 0.0f, 0.0f, 0.3f));
    highlightGeometry = new osg::Geometry;
    highlightGeometry->setVertexArray(vertices.get());
    highlightGeometry->setColorArray(colours.get(), osg::Array::BIND_OVERALL);
    highlightGeometry->addPrimitiveSet(new osg::DrawArrays(GL_LINES, 0, static_cast<GLsizei>(vertices->size())));
    addDrawable(highlightGeometry.get());
}

// Gizmo

Gizmo::Gizmo(Tool* t) : tool(t)
{
    gadgetGroup = new osg::Group;
    sizeTransform = new osg::PositionAttitudeTransform;
    screenTransform = new osg::AutoTransform;
    screenTransform->setAutoScaleToScreen(true);
    // A camera at the pivot would make the scale infinite: keep it finite.
    screenTransform->setMaximumScale(1e12);
    // Bounds follow the last drawn scale only after they are recomputed; the gizmo
    // is small, so it is drawn and tested against the ray without them.
    setCullingActive(false);
    screenTransform->setCullingActive(false);
    sizeTransform->setCullingActive(false);
    addChild(screenTransform.get());
    screenTransform->addChild(sizeTransform.get());
    sizeTransform->addChild(gadgetGroup.get());
    update();
}

Gizmo::~Gizmo()
{
    if (selectionSet) selectionSet->removePivotListener(this);
    sizeTransform = nullptr;
    gadgetGroup = nullptr;
}

osg::ref_ptr<osg::StateSet> Gizmo::createStateSet()
{
    osg::ref_ptr<osg::StateSet> state = new osg::StateSet;
    const auto onProtected = osg::StateAttribute::ON | osg::StateAttribute::PROTECTED;
    const auto offProtected = osg::StateAttribute::OFF | osg::StateAttribute::PROTECTED;
    state->setAttributeAndModes(new osg::Depth(osg::Depth::LESS, 0.0, 0.0, true), onProtected);
    state->setRenderBinDetails(60, "RenderBin", osg::StateSet::USE_RENDERBIN_DETAILS);
    for (unsigned unit = 0; unit < 8; ++unit) state->setTextureMode(unit, GL_TEXTURE_2D, offProtected);
    state->setAttribute(new osg::Program, osg::StateAttribute::OVERRIDE);
    for (GLenum mode : {GL_LIGHTING, GL_CULL_FACE, GL_DEPTH_TEST, GL_BLEND, GL_ALPHA_TEST})
        state->setMode(mode, offProtected);
    state->setAttributeAndModes(new osg::LineWidth(2.0f), onProtected);
    return state;
}

void Gizmo::addGadget(Gadget* gadget, osg::StateSet* state)
{
    gadget->setStateSet(state);
    gadget->setPivot(getMatrix().getTrans());
    gadgetGroup->addChild(gadget);
}

void Gizmo::addAxisAndPlaneGadgets(const MakeGadget& axisGadget, const MakeGadget& planeGadget)
{
    osg::ref_ptr<osg::StateSet> state = createStateSet();
    addGadget(axisGadget(osg::Vec3(1, 0, 0), gizmo::X_COLOUR), state.get());
    addGadget(axisGadget(osg::Vec3(0, 1, 0), gizmo::Y_COLOUR), state.get());
    addGadget(axisGadget(osg::Vec3(0, 0, 1), gizmo::Z_COLOUR), state.get());
    for (const osg::Vec3& plane : {osg::Vec3(1, 1, 0), osg::Vec3(1, 0, 1), osg::Vec3(0, 1, 1)})
        addGadget(planeGadget(plane, gizmo::PLANE_OUTLINE), state.get());
}

Gadget* Gizmo::getGadget(unsigned i) const
{
    return i < gadgetGroup->getNumChildren() ? dynamic_cast<Gadget*>(gadgetGroup->getChild(i)) : nullptr;
}

void Gizmo::update()
{
    const Preferences* preferences = Preferences::instance();
    const bool shown = selectionSet && selectionSet->hasSelection() && preferences->showGizmos;
    setNodeMask(shown ? 0xffffffu : 0u);
    const float g = static_cast<float>(preferences->gizmoSize);
    sizeTransform->setScale(osg::Vec3d(g, g, g));
    sizeTransform->dirtyBound();
}

void Gizmo::setSelectionList(SelectionSet* set)
{
    if (set == selectionSet) return;
    if (selectionSet) selectionSet->removePivotListener(this);
    selectionSet = set;
    if (!selectionSet) return;
    selectionSet->addPivotListener(this);
    pivotChanged(selectionSet->getPivot(), 0);
}

void Gizmo::pivotChanged(const osg::Vec3d& pivot, int)
{
    setMatrix(osg::Matrixd::translate(pivot));
    for (unsigned i = 0; i < gadgetGroup->getNumChildren(); ++i)
        if (auto* gadget = dynamic_cast<Gadget*>(gadgetGroup->getChild(i))) gadget->setPivot(pivot);
}

Gadget* Gizmo::pickGadget(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse)
{
    if (!gizmo::isFinite(nearPoint) || !gizmo::isFinite(farPoint) || nearPoint == farPoint) return nullptr;
    osg::ref_ptr<osg::LineSegment> segment = new osg::LineSegment(osg::Vec3d(nearPoint), osg::Vec3d(farPoint));
    osgUtil::IntersectVisitor visitor;
    visitor.addLineSegment(segment.get());
    accept(visitor);
    osgUtil::IntersectVisitor::HitList hits = visitor.getHitList(segment.get());
    std::stable_sort(hits.begin(), hits.end());
    for (const osgUtil::Hit& hit : hits)
    {
        auto* gadget = dynamic_cast<Gadget*>(const_cast<osg::Geode*>(hit.getGeode()));
        if (!gadget) continue;
        const osg::Vec3 point = hit.getWorldIntersectPoint();
        // A scale made infinite by the camera standing at the pivot gives no point to drag from.
        if (!gizmo::isFinite(point)) return nullptr;
        gadget->setHit(point, mouse);
        gadget->picked();
        return gadget;
    }
    return nullptr;
}

osg::Referenced* Gizmo::pickGadgetAt(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                                     const osg::Vec2f& window)
{
    return pickGadget(osg::Vec3(nearPoint), osg::Vec3(farPoint), window);
}

namespace {

/// The gadget behind a viewport's reference, when it is one of this gizmo's.
Gadget* gadgetOf(const Gizmo& gizmo, osg::Referenced* object)
{
    auto* gadget = dynamic_cast<Gadget*>(object);
    if (!gadget) return nullptr;
    for (unsigned i = 0; i < gizmo.getNumGadgets(); ++i)
        if (gizmo.getGadget(i) == gadget) return gadget;
    return nullptr;
}

} // namespace

void Gizmo::highlightGadget(osg::Referenced* object, bool on)
{
    if (Gadget* gadget = gadgetOf(*this, object)) gadget->setHighlighted(on);
}

void Gizmo::pressGadget(osg::Referenced* object, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                        const osg::Vec2f& window)
{
    if (Gadget* gadget = gadgetOf(*this, object)) gadget->press(osg::Vec3(nearPoint), osg::Vec3(farPoint), window);
}

void Gizmo::dragGadget(osg::Referenced* object, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                       const osg::Vec2f& window)
{
    if (Gadget* gadget = gadgetOf(*this, object)) gadget->drag(osg::Vec3(nearPoint), osg::Vec3(farPoint), window);
}

void Gizmo::releaseGadget(osg::Referenced* object, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                          const osg::Vec2f& window)
{
    if (Gadget* gadget = gadgetOf(*this, object))
        gadget->release(osg::Vec3(nearPoint), osg::Vec3(farPoint), window);
}
