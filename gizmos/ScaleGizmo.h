// -*- c++ -*-
#ifndef ZELK_GIZMOS_SCALEGIZMO
#define ZELK_GIZMOS_SCALEGIZMO 1

#include <gizmos/Gizmo.h>

/// What the scale gadget asks of its tool: the scale tool and the texture-map scale
/// tool take a step's factors and apply them through their guarded run.
class ScalingTool
{
public:
    virtual ~ScalingTool();
    /// Stores the step's factors and sets the factors-given flag.
    virtual void setScaleFactors(const osg::Vec3d& factors) = 0;
    /// After the step's run: what the tool does to finish a step (the texture-map
    /// scale tool commits its command here; the scale tool's run records its own).
    virtual void commitScaleStep() = 0;
};

/// An axis handle or a triangle of the scale gizmo. Each drag step becomes three
/// factors, 1.05 per pixel the pointer travels (20/21 going back), along the
/// gadget's axis or its two axes (uniformly while the preference says so).
class ScaleGadget : public Gadget
{
public:
    /// `axis`: a coordinate axis for a handle, the sum of two for a triangle.
    ScaleGadget(Tool* tool, const osg::Vec3& axis);

    void drag(const osg::Vec3& nearPoint, const osg::Vec3& farPoint, const osg::Vec2& mouse) override;
    /// Also starts the tool's 2D drag afresh and clears its recording.
    void resetDrag() override;

    /// The factors of a step that moved `d` on the constraint plane while the
    /// pointer travelled `pixels`: (1, 1, 1) without motion or when not finite.
    static osg::Vec3d stepFactors(const osg::Vec3& axis, const osg::Vec3& d, float pixels, bool uniform);

    const osg::Vec3& getAxis() const { return axis; }
    const osg::Vec2& getLastMouse() const { return lastMouse; }
    const osg::Vec3& getLastPoint() const { return lastPoint; }
    bool isDragging() const { return dragging; }

protected:
    ~ScaleGadget() override;

    osg::Vec2 lastMouse;
    osg::Vec3 lastPoint;
    bool dragging = false;
    osg::Vec3 axis;
};

/// The handle of the scale and texture-map scale tools: axis handles for X, Y and
/// Z, then triangles in XY, XZ and YZ.
class ScaleGizmo : public Gizmo
{
public:
    explicit ScaleGizmo(Tool* tool);

    void createGadgets();
    ScaleGadget* createAxisGadget(const osg::Vec3& axis, const osg::Vec4& colour);
    ScaleGadget* createPlaneGadget(const osg::Vec3& axis, const osg::Vec4& colour);

protected:
    ~ScaleGizmo() override;
};

#endif
