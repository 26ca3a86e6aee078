// -*- c++ -*-
#ifndef ZELK_GIZMOS_MOVEGIZMO
#define ZELK_GIZMOS_MOVEGIZMO 1

#include <gizmos/Gizmo.h>

/// An arrow or a square of the move gizmo: each drag step hands the tool the
/// displacement of the pointer on the constraint plane, reduced to the gadget's
/// axis (an arrow) or its two axes (a square), as a point drag.
class MoveGadget : public Gadget
{
public:
    /// `axis`: a coordinate axis for an arrow, the sum of two for a square.
    MoveGadget(Tool* tool, const osg::Vec3& axis);

    void drag(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse) override;
    void resetDrag() override;

    const osg::Vec3& getAxis() const { return axis; }
    const osg::Vec3& getLastPoint() const { return lastPoint; }
    bool isDragging() const { return dragging; }

protected:
    ~MoveGadget() override;

    osg::Vec3 lastPoint;
    bool dragging = false;
    osg::Vec3 axis;
};

/// The handle of the move, extrude and texture-map move tools: arrows along X, Y
/// and Z, then squares in XY, XZ and YZ.
class MoveGizmo : public Gizmo
{
public:
    explicit MoveGizmo(Tool* tool);

    void createGadgets();
    MoveGadget* createAxisGadget(const osg::Vec3& axis, const osg::Vec4& colour);
    MoveGadget* createPlaneGadget(const osg::Vec3& axis, const osg::Vec4& colour);

protected:
    ~MoveGizmo() override;
};

#endif
