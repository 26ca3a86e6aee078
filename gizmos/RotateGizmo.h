// -*- c++ -*-
#ifndef ZELK_GIZMOS_ROTATEGIZMO
#define ZELK_GIZMOS_ROTATEGIZMO 1

#include <gizmos/Gizmo.h>

#include <osg/Array>

/// What the rotate gadget asks of its tool: the rotate tool and the texture-map
/// rotate tool turn by a vertical 2D drag about an axis the user gives; the gadget
/// lends them its ring's axis for each step and gives their own back.
class RotatingTool
{
public:
    virtual ~RotatingTool();
    virtual osg::Vec3d getAxis() const = 0;
    virtual bool isAxisGiven() const = 0;
    /// The tool's own setter (with its status text): `RotateTool::setAxis`,
    /// `RotateTexmapTool::setRotationPoint`.
    virtual void setAxis(const osg::Vec3d& axis) = 0;
    /// Clears the axis-given flag and sets the axis to (0, 0, 0), without the setter.
    virtual void clearAxis() = 0;
};

/// A ring of the rotate gizmo. Dragging its cube along the ring turns the tool by
/// the angle the pointer sweeps about the ring's axis, step by step, while a pie
/// slice shows the angle turned so far.
class RotateGadget : public Gadget
{
public:
    RotateGadget(Tool* tool, const osg::Vec3& axis, const osg::Vec3& start);

    void drag(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse) override;
    /// Gives the tool its ring's axis to record the turn, and takes the slice away.
    void release(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse) override;
    void resetDrag() override;

    /// Where the ray meets the ring's plane through the pivot; false when it runs in that plane.
    bool intersect(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, osg::Vec3& point) const;
    void updateIndicator();

    const osg::Vec3& getAxis() const { return axis; }
    const osg::Vec3& getStart() const { return start; }
    const osg::Vec3& getLastPoint() const { return lastPoint; }
    bool isDragging() const { return dragging; }
    double getAngle() const { return angle; }
    osg::Geometry* getIndicatorGeometry() const { return indicatorGeometry.get(); }
    const osg::Vec3Array* getIndicatorVertices() const { return indicatorVertices.get(); }

protected:
    ~RotateGadget() override;

    osg::Vec3 lastPoint;
    bool dragging = false;
    osg::Vec3 axis;
    osg::Vec3 start;
    osg::ref_ptr<osg::Vec3Array> indicatorVertices;
    osg::ref_ptr<osg::Geometry> indicatorGeometry;
    double angle = 0.0;
};

/// The handle of the rotate and texture-map rotate tools: unit rings about X, Y
/// and Z, each with a cube where it starts.
class RotateGizmo : public Gizmo
{
public:
    explicit RotateGizmo(Tool* tool);

    void createGadgets();
    RotateGadget* createRingGadget(const osg::Vec3& axis, const osg::Vec3& start, const osg::Vec4& colour);

protected:
    ~RotateGizmo() override;
};

#endif
