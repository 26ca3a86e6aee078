// -*- c++ -*-
#ifndef ZELK_GIZMOS_GIZMO
#define ZELK_GIZMOS_GIZMO 1

#include <selection/SelectionSet.h>

#include <framework/Tool.h>

#include <functional>

#include <osg/AutoTransform>
#include <osg/Geode>
#include <osg/Geometry>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/PositionAttitudeTransform>
#include <osg/Vec2>
#include <osg/Vec3>
#include <osg/Vec3d>
#include <osg/Vec4>
#include <osg/ref_ptr>

/// One grab handle of a gizmo (an arrow tip, a plane face, a ring's cube): turns
/// the mouse ray of a middle-button drag into calls on its tool. Its geometry is in
/// gizmo units around the pivot.
class Gadget : public osg::Geode
{
public:
    explicit Gadget(Tool* tool);

    /// One step of a drag; near and far are the mouse ray's ends in world
    /// coordinates, mouse the window position with y upward.
    virtual void drag(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse) = 0;
    virtual void press(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse);
    virtual void release(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse);
    /// Forgets the state of a drag.
    virtual void resetDrag() = 0;

    /// The gadget was found under the pointer (hover or press).
    void picked();
    void setHighlighted(bool on);
    bool isHighlighted() const { return highlighted; }
    osg::Geometry* getHighlightGeometry() const { return highlightGeometry.get(); }

    void setHit(const osg::Vec3& point, const osg::Vec2& mouse);
    const osg::Vec3& getHitPoint() const { return hitPoint; }
    const osg::Vec2& getPickMouse() const { return pickMouse; }
    void setPivot(const osg::Vec3d& p) { pivot = p; }
    const osg::Vec3d& getPivot() const { return pivot; }
    Tool* getTool() const { return tool; }

protected:
    ~Gadget() override;
    /// "Intersection failed." on the error stream, once per drag: a view along the
    /// constraint fails on every mouse event.
    void reportIntersectionFailed();

    osg::Vec3 hitPoint;
    osg::Vec2 pickMouse;
    Tool* tool;
    bool highlighted = false;
    osg::ref_ptr<osg::Geometry> highlightGeometry;
    osg::Vec3d pivot;

private:
    bool failureReported = false;
};

/// The on-screen handle of a transform tool: a translation to the selection's pivot
/// → a transform scaling to the screen → the gizmo size → the gadgets, so that one
/// gizmo unit is gizmoSize pixels and the axes are the world axes. Follows the pivot
/// of its selection set; the subclasses build the gadgets.
class Gizmo : public osg::MatrixTransform, public PivotListener, public ToolGizmo
{
public:
    explicit Gizmo(Tool* tool);

    /// Shown while the selection is not empty and gizmos are on; sized by the preference.
    void update() override;
    void setSelectionList(SelectionSet* set) override;
    void pivotChanged(const osg::Vec3d& pivot, int mode) override;
    /// The gadget the ray meets nearest, given its hit point and window position; or null.
    Gadget* pickGadget(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse);

    // The tool's calls from the viewports.
    osg::Referenced* pickGadgetAt(const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                                  const osg::Vec2f& window) override;
    void highlightGadget(osg::Referenced* gadget, bool on) override;
    void pressGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                     const osg::Vec2f& window) override;
    void dragGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                    const osg::Vec2f& window) override;
    void releaseGadget(osg::Referenced* gadget, const osg::Vec3d& nearPoint, const osg::Vec3d& farPoint,
                       const osg::Vec2f& window) override;

    osg::Group* getGadgetGroup() const { return gadgetGroup.get(); }
    osg::PositionAttitudeTransform* getSizeTransform() const { return sizeTransform.get(); }
    osg::AutoTransform* getScreenTransform() const { return screenTransform.get(); }
    SelectionSet* getSelectionSet() const { return selectionSet; }
    Tool* getTool() const { return tool; }
    /// The gadgets in the order they were built.
    Gadget* getGadget(unsigned i) const;
    unsigned getNumGadgets() const { return gadgetGroup->getNumChildren(); }

protected:
    ~Gizmo() override;
    /// The one state set of all gadgets: drawn last, over everything, unlit, untextured.
    static osg::ref_ptr<osg::StateSet> createStateSet();
    /// Gives the gadget the state set and the pivot and adds it.
    void addGadget(Gadget* gadget, osg::StateSet* state);
    /// Adds the handles of the move and scale gizmos in their order: the X, Y and Z
    /// axes in their colours, then the XY, XZ and YZ planes, each made by the gizmo.
    using MakeGadget = std::function<Gadget*(const osg::Vec3& axis, const osg::Vec4& colour)>;
    void addAxisAndPlaneGadgets(const MakeGadget& axisGadget, const MakeGadget& planeGadget);

    osg::ref_ptr<osg::Group> gadgetGroup;
    Tool* tool;
    SelectionSet* selectionSet = nullptr;
    osg::ref_ptr<osg::PositionAttitudeTransform> sizeTransform;

private:
    osg::ref_ptr<osg::AutoTransform> screenTransform;
};

namespace gizmo {

/// Axis colours of every gizmo: X blue, Y red, Z green.
extern const osg::Vec4 X_COLOUR, Y_COLOUR, Z_COLOUR;
/// Plane handles: filled and outlined.
extern const osg::Vec4 PLANE_FILL, PLANE_OUTLINE;
/// The two coordinate axes of a plane handle's `axis` (the sum of two), in x, y, z
/// order, each `length` long.
void planeAxes(const osg::Vec3& axis, float length, osg::Vec3& first, osg::Vec3& second);

/// An arrow along the coordinate axis `axis`: a grey shaft to 1 and a pyramid of
/// `colour` from 1 to the tip at 1.2 (the only part that can be grabbed).
osg::ref_ptr<osg::Geometry> createAxisHandle(const osg::Vec3& axis, const osg::Vec4& colour);

/// Where the ray near → far meets the plane through `pivot` that contains `axis` (a
/// coordinate axis or the sum of two) and faces the viewer most. False, with no
/// point, when the ray runs along the axis, or too close to it for a finite point.
bool intersectAxisPlane(const osg::Vec3& axis, const osg::Vec3d& pivot, const osg::Vec3& nearPoint,
                        const osg::Vec3& farPoint, osg::Vec3& point);

bool isFinite(const osg::Vec3& v);
bool isFinite(const osg::Vec3d& v);

} // namespace gizmo

#endif
