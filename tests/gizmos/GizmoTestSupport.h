// -*- c++ -*-
// Tools that show a gizmo and keep every call its gadgets make, and rays from a
// camera through world points, for the gizmo tests.
#ifndef ZELK_TESTS_GIZMOS_GIZMOTESTSUPPORT
#define ZELK_TESTS_GIZMOS_GIZMOTESTSUPPORT 1

#include <gizmos/MoveGizmo.h>
#include <gizmos/RotateGizmo.h>
#include <gizmos/ScaleGizmo.h>

#include <framework/Tool.h>

#include <osg/Vec2d>
#include <osg/Vec3d>

#include <vector>

namespace gizmotest {

/// Keeps the points, drags and 2D calls its gadgets hand it; shows the gizmo it is given.
class RecordingTool : public Tool
{
public:
    void pickPoint(const osg::Vec3d& point) override { picked.push_back(point); }
    void dragPoint(const osg::Vec3d& delta) override
    {
        dragged.push_back(delta);
        recordedOnDrag.push_back(recordOnNextApply);
    }
    void beginDrag2D(const osg::Vec2d& window) override { begun.push_back(window); }
    void drag2D(const osg::Vec2d& delta) override { drags2D.push_back(delta); }
    void apply() override { ++applies; }
    void setGizmo(Gizmo* g) { gizmo = g; }
    Gizmo* getGizmo() const { return static_cast<Gizmo*>(gizmo.get()); }
    /// The sum of the point drags.
    osg::Vec3d moved() const
    {
        osg::Vec3d sum;
        for (const osg::Vec3d& d : dragged) sum += d;
        return sum;
    }

    std::vector<osg::Vec3d> picked, dragged;
    std::vector<bool> recordedOnDrag;
    std::vector<osg::Vec2d> begun, drags2D;
    int applies = 0;
};

/// A rotate tool's view of its axis, and what its axis was at each 2D drag.
class RotatingRecordingTool : public RecordingTool, public RotatingTool
{
public:
    osg::Vec3d getAxis() const override { return axis; }
    bool isAxisGiven() const override { return given; }
    void setAxis(const osg::Vec3d& a) override
    {
        axis = a;
        given = true;
        ++setterCalls;
    }
    void clearAxis() override
    {
        axis = osg::Vec3d();
        given = false;
    }
    void drag2D(const osg::Vec2d& delta) override
    {
        RecordingTool::drag2D(delta);
        axesAtDrag.push_back(axis);
    }

    osg::Vec3d axis;
    bool given = false;
    int setterCalls = 0;
    std::vector<osg::Vec3d> axesAtDrag;
};

/// A scale tool: multiplies each step's factors into a running total when it applies.
class ScalingRecordingTool : public RecordingTool, public ScalingTool
{
public:
    void setScaleFactors(const osg::Vec3d& f) override
    {
        factors = f;
        factorsGiven = true;
        steps.push_back(f);
    }
    void apply() override
    {
        RecordingTool::apply();
        total = osg::componentMultiply(total, factors);
    }
    void commitScaleStep() override { ++commits; }
    bool canApply() override { return applicable; }

    osg::Vec3d factors{1, 1, 1}, total{1, 1, 1};
    bool factorsGiven = false;
    bool applicable = true;
    int commits = 0;
    std::vector<osg::Vec3d> steps;
};

/// A mouse ray: from `eye` through `target` and twice as far.
struct Ray
{
    osg::Vec3 nearPoint, farPoint;
};

inline Ray rayThrough(const osg::Vec3d& eye, const osg::Vec3d& target)
{
    return {osg::Vec3(eye), osg::Vec3(eye + (target - eye) * 2.0)};
}

} // namespace gizmotest

#endif
