// What each gadget hands its tool for a drag: the move gadget's displacements on
// its constraint, the rotate gadget's step angles about its ring with the tool's
// axis lent and given back, and the scale gadget's factors, from cameras looking
// from several sides, including views along the constraint and other rays that
// give no point.
#include "GizmoTestSupport.h"
#include "SelectionTestSupport.h"

#include <framework/base/Preferences.h>

#include <osg/io_utils>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

using namespace gizmotest;

namespace {

const osg::Vec3d PIVOT(10, -20, 30);

/// A gizmo of `Kind` for `tool`, following a selection whose pivot is PIVOT.
template <class Kind>
struct Fixture
{
    explicit Fixture(RecordingTool& t) : tool(t), uniform(Preferences::instance()->uniformScale)
    {
        tool.setGizmo(new Kind(&tool));
        tree.selectOnly(tree.f[0]);
        tree.set().setPivot(PIVOT, 0, true);
        tool.getGizmo()->setSelectionList(&tree.set());
        tool.getGizmo()->update();
    }
    ~Fixture()
    {
        tool.setGizmo(nullptr);
        Preferences::instance()->uniformScale = uniform;
    }
    template <class G>
    G* gadget(unsigned i) const
    {
        return static_cast<G*>(tool.getGizmo()->getGadget(i));
    }

    seltest::Tree tree;
    RecordingTool& tool;
    bool uniform;
};

/// An orthographic mouse ray along `direction` through `point`.
Ray along(const osg::Vec3d& direction, const osg::Vec3d& point)
{
    osg::Vec3d d = direction;
    d.normalize();
    return {osg::Vec3(point - d * 1000.0), osg::Vec3(point + d * 1000.0)};
}

void step(Gadget* g, const Ray& ray, const osg::Vec2& mouse, int kind = 1)
{
    if (kind == 0) g->press(ray.nearPoint, ray.farPoint, mouse);
    else if (kind == 1) g->drag(ray.nearPoint, ray.farPoint, mouse);
    else g->release(ray.nearPoint, ray.farPoint, mouse);
}

std::string failures(const std::string& err)
{
    size_t n = 0;
    for (size_t at = err.find("Intersection failed.\n"); at != std::string::npos;
         at = err.find("Intersection failed.\n", at + 1))
        ++n;
    return std::to_string(n);
}

} // namespace

// Points on the plane that holds the gadget's axis and faces the viewer, reached
// from the grab point in several steps: the sum of the drags is their distance
// with every coordinate off the gadget's axes dropped.
TEST(MoveGadget, ArrowsAndSquaresFollowThePointerOnTheirConstraint)
{
    const osg::Vec3d views[] = {{0, 0, -1}, {0, 1, 0}, {-1, 0, 0}, {1, -2, -3}, {-0.3, 0.2, 0.9}};
    const double steps[][2] = {{0.3, 0.0}, {0.4, 0.5}, {-0.2, 1.3}, {1.1, -0.7}};
    const float size = 75.0f;
    for (unsigned g = 0; g < 6; ++g)
        for (const osg::Vec3d& view : views)
        {
            RecordingTool tool;
            Fixture<MoveGizmo> f(tool);
            auto* gadget = f.gadget<MoveGadget>(g);
            osg::Vec3d a(gadget->getAxis()), d = view;
            a.normalize();
            d.normalize();
            osg::Vec3d across = a ^ d;
            if (across.length() < 1e-3) continue; // along the constraint: below
            across.normalize();
            auto point = [&](const double* s) { return PIVOT + (a * s[0] + across * s[1]) * size; };
            gadget->setHit(osg::Vec3(point(steps[0])), osg::Vec2(5, 5));
            gadget->picked();
            step(gadget, along(view, point(steps[0])), osg::Vec2(), 0);
            for (int i = 1; i < 3; ++i) step(gadget, along(view, point(steps[i])), osg::Vec2());
            tool.recordOnNextApply = true;
            step(gadget, along(view, point(steps[3])), osg::Vec2(), 2);

            const std::string what = "gadget " + std::to_string(g) + " view " + std::to_string(view.x()) + "," +
                                     std::to_string(view.y()) + "," + std::to_string(view.z());
            ASSERT_EQ(tool.picked.size(), 1u) << what;
            EXPECT_EQ(tool.picked[0], PIVOT) << what << ": the pivot, not the grab point";
            ASSERT_EQ(tool.dragged.size(), 4u) << what;
            EXPECT_TRUE(tool.recordedOnDrag.back());
            osg::Vec3d expected = point(steps[3]) - point(steps[0]);
            for (int k = 0; k < 3; ++k)
                if (gadget->getAxis()[k] == 0.0f) expected[k] = 0.0;
            const osg::Vec3d moved = tool.moved();
            for (int k = 0; k < 3; ++k)
            {
                EXPECT_NEAR(moved[k], expected[k], 1e-3) << what << " component " << k;
                if (gadget->getAxis()[k] != 0.0f) continue;
                for (const osg::Vec3d& delta : tool.dragged) EXPECT_EQ(delta[k], 0.0) << what;
            }
        }
}

// From a perspective camera, rays through points of an arrow's axis meet it there.
TEST(MoveGadget, APerspectiveDragAlongAnArrowMovesByTheAxisDistance)
{
    const osg::Vec3d eyes[] = {PIVOT + osg::Vec3d(40, 300, 500), PIVOT + osg::Vec3d(-500, 10, -20),
                               PIVOT + osg::Vec3d(2, -3, 400)};
    for (unsigned g = 0; g < 3; ++g)
        for (const osg::Vec3d& eye : eyes)
        {
            RecordingTool tool;
            Fixture<MoveGizmo> f(tool);
            auto* arrow = f.gadget<MoveGadget>(g);
            const osg::Vec3d a(arrow->getAxis());
            arrow->setHit(osg::Vec3(PIVOT + a * 82.0), osg::Vec2());
            arrow->picked();
            const double along[] = {82.0, 90.0, 20.0, -35.5};
            step(arrow, rayThrough(eye, PIVOT + a * along[0]), osg::Vec2(), 0);
            for (int i = 1; i < 4; ++i) step(arrow, rayThrough(eye, PIVOT + a * along[i]), osg::Vec2(), i == 3 ? 2 : 1);
            EXPECT_NEAR((tool.moved() - a * (along[3] - along[0])).length(), 0.0, 1e-3) << g << " " << eye;
        }
}

// Rays that give no plane point: the tool receives the start of the drag and
// nothing else, one message says so, and no number goes bad.
TEST(MoveGadget, RaysAlongTheConstraintOrWithoutLengthMoveNothing)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    struct Case
    {
        const char* what;
        unsigned gadget;
        osg::Vec3 nearPoint, farPoint;
    };
    const osg::Vec3 p(PIVOT);
    const Case cases[] = {
        {"X arrow seen end on", 0, p + osg::Vec3(500, 0, 0), p - osg::Vec3(500, 0, 0)},
        {"Y arrow seen end on, off the axis", 1, p + osg::Vec3(3, 500, 2), p + osg::Vec3(3, -500, 2)},
        {"Z arrow nearly end on", 2, p + osg::Vec3(0, 0, 500), p + osg::Vec3(1e-5f, 0, -500)},
        {"XY square along its diagonal", 3, p + osg::Vec3(400, 400, 1), p - osg::Vec3(400, 400, -1)},
        {"a ray of no length", 4, p + osg::Vec3(5, 5, 5), p + osg::Vec3(5, 5, 5)},
        {"a ray of no number", 5, osg::Vec3(nan, 0, 0), p},
        {"a ray from infinity", 0, osg::Vec3(inf, 0, 0), p},
    };
    for (const Case& c : cases)
    {
        RecordingTool tool;
        Fixture<MoveGizmo> f(tool);
        Gadget* gadget = f.gadget<Gadget>(c.gadget);
        gadget->setHit(osg::Vec3(p), osg::Vec2());
        gadget->picked();
        testing::internal::CaptureStderr();
        for (int i = 0; i < 4; ++i) step(gadget, {c.nearPoint, c.farPoint}, osg::Vec2(), i == 0 ? 0 : i == 3 ? 2 : 1);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(tool.picked.size(), 1u) << c.what;
        EXPECT_TRUE(tool.dragged.empty()) << c.what;
        EXPECT_EQ(failures(err), "1") << c.what << ": " << err;
    }
}

// A camera standing at the pivot: every ray starts on the plane, so the point is
// the pivot, finite, and stays there.
TEST(MoveGadget, ACameraAtThePivotGivesFinitePointsAndNoFurtherMotion)
{
    RecordingTool tool;
    Fixture<MoveGizmo> f(tool);
    auto* square = f.gadget<MoveGadget>(3);
    square->setHit(osg::Vec3(PIVOT + osg::Vec3d(10, 10, 0)), osg::Vec2());
    square->picked();
    const osg::Vec3 eye(PIVOT);
    step(square, {eye, eye + osg::Vec3(1, 2, -3)}, osg::Vec2(), 0);
    step(square, {eye, eye + osg::Vec3(-1, 2, -5)}, osg::Vec2());
    step(square, {eye, eye + osg::Vec3(4, 0, -1)}, osg::Vec2(), 2);
    ASSERT_EQ(tool.dragged.size(), 3u);
    for (const osg::Vec3d& d : tool.dragged) EXPECT_TRUE(gizmo::isFinite(d)) << d;
    EXPECT_EQ(tool.dragged[1], osg::Vec3d());
    EXPECT_EQ(tool.dragged[2], osg::Vec3d());
}

namespace {

/// A point of the ring about axis `ring` (0 X, 1 Y, 2 Z) at the angle that the
/// ring's plane measures, `radius` from the pivot.
osg::Vec3d ringPoint(int ring, double degrees, double radius = 75.0)
{
    const double t = osg::DegreesToRadians(degrees), c = std::cos(t) * radius, s = std::sin(t) * radius;
    if (ring == 0) return PIVOT + osg::Vec3d(0, c, s);
    if (ring == 1) return PIVOT + osg::Vec3d(s, 0, c);
    return PIVOT + osg::Vec3d(c, s, 0);
}

} // namespace

// Each step turns the tool by the previous angle minus the current one; only steps
// beyond 300 degrees are wrapped. The tool's own axis is lent out and given back.
TEST(RotateGadget, StepsTurnByTheSweptAngleWithTheRingsAxisLent)
{
    const double angles[] = {90, 80, 60, 175, -175, 100, -100};
    const double expected[] = {10, 20, -115, -10, -275, 200};
    const osg::Vec3d views[3][2] = {{{-1, 0, 0}, {-1, 0.5, -2}}, {{0, -1, 0}, {2, -1, 0.3}}, {{0, 0, -1}, {1, 1, -1}}};
    for (int ring = 0; ring < 3; ++ring)
        for (const osg::Vec3d& view : views[ring])
            for (bool hadAxis : {false, true})
            {
                RotatingRecordingTool tool;
                if (hadAxis) tool.setAxis(osg::Vec3d(0.6, 0.8, 0));
                tool.setterCalls = 0;
                Fixture<RotateGizmo> f(tool);
                auto* gadget = f.gadget<RotateGadget>(ring);
                const std::string what = "ring " + std::to_string(ring) + (hadAxis ? " with" : " without") + " an axis";
                gadget->setHit(osg::Vec3(ringPoint(ring, angles[0])), osg::Vec2());
                gadget->picked();
                step(gadget, along(view, ringPoint(ring, angles[0])), osg::Vec2(), 0);
                for (size_t i = 1; i < 7; ++i) step(gadget, along(view, ringPoint(ring, angles[i])), osg::Vec2());
                ASSERT_EQ(tool.drags2D.size(), 7u) << what;
                EXPECT_NEAR(tool.drags2D[0].y(), 0.0, 1e-3) << what;
                double sum = tool.drags2D[0].y();
                for (size_t i = 0; i < 6; ++i)
                {
                    EXPECT_EQ(tool.drags2D[i + 1].x(), 0.0);
                    EXPECT_NEAR(tool.drags2D[i + 1].y(), expected[i], 1e-3) << what << " step " << i;
                    sum += tool.drags2D[i + 1].y();
                }
                EXPECT_NEAR(gadget->getAngle(), sum, 1e-9) << what;
                for (const osg::Vec3d& axis : tool.axesAtDrag) EXPECT_EQ(axis, osg::Vec3d(gadget->getAxis())) << what;
                EXPECT_EQ(tool.isAxisGiven(), hadAxis) << what;
                EXPECT_EQ(tool.getAxis(), hadAxis ? osg::Vec3d(0.6, 0.8, 0) : osg::Vec3d()) << what;
                EXPECT_EQ(tool.setterCalls, hadAxis ? 14 : 7) << what << ": lent, and given back through the setter";
                ASSERT_NE(gadget->getIndicatorGeometry(), nullptr);

                // The release records through the tool's 2D start with the ring's axis, and takes the slice away.
                tool.recordOnNextApply = true;
                step(gadget, along(view, ringPoint(ring, 0)), osg::Vec2(), 2);
                EXPECT_EQ(tool.drags2D.size(), 7u) << "the release makes no step";
                ASSERT_EQ(tool.begun.size(), 1u);
                EXPECT_EQ(tool.begun[0], osg::Vec2d(0, 0));
                EXPECT_EQ(gadget->getIndicatorGeometry(), nullptr);
                EXPECT_EQ(gadget->getNumDrawables(), 1u);
                EXPECT_EQ(gadget->getAngle(), 0.0);
                EXPECT_EQ(tool.getAxis(), hadAxis ? osg::Vec3d(0.6, 0.8, 0) : osg::Vec3d());
            }
}

TEST(RotateGadget, TheSliceShowsTheAngleTurnedInFiveDegreeSteps)
{
    RotatingRecordingTool tool;
    Fixture<RotateGizmo> f(tool);
    auto* ring = f.gadget<RotateGadget>(2);
    ring->updateIndicator();
    ASSERT_EQ(ring->getIndicatorVertices()->size(), 2u) << "angle 0: a fan of the centre and the start";
    ring->setHit(osg::Vec3(ringPoint(2, 90)), osg::Vec2());
    ring->picked();
    step(ring, along({0, 0, -1}, ringPoint(2, 90)), osg::Vec2(), 0);
    step(ring, along({0, 0, -1}, ringPoint(2, 102)), osg::Vec2());
    EXPECT_NEAR(ring->getAngle(), -12.0, 1e-3);
    const osg::Vec3Array& v = *ring->getIndicatorVertices();
    ASSERT_EQ(v.size(), 5u);
    EXPECT_EQ(v[0], osg::Vec3());
    // Turned about the negative axis: -12 degrees there is where the pointer went.
    const double at[] = {-12, -7, -2, 0};
    for (int i = 0; i < 4; ++i)
    {
        const double t = osg::DegreesToRadians(90 - at[i]);
        EXPECT_NEAR((v[i + 1] - osg::Vec3(std::cos(t), std::sin(t), 0)).length(), 0.0f, 1e-3f) << i;
    }
    EXPECT_EQ(ring->getIndicatorGeometry()->getPrimitiveSet(0)->getMode(), static_cast<GLenum>(GL_TRIANGLE_FAN));
    EXPECT_EQ(ring->getIndicatorGeometry()->getPrimitiveSet(0)->getNumIndices(), 5u);
}

TEST(RotateGadget, RaysInTheRingsPlaneAndOtherToolsGetNothing)
{
    {
        RotatingRecordingTool tool;
        Fixture<RotateGizmo> f(tool);
        auto* ring = f.gadget<RotateGadget>(1);
        ring->setHit(osg::Vec3(ringPoint(1, 0)), osg::Vec2());
        ring->picked();
        testing::internal::CaptureStderr();
        // Looking along X, in the XZ plane of the ring about Y.
        for (double a : {0.0, 20.0, 40.0}) step(ring, along({1, 0, 0}, ringPoint(1, a)), osg::Vec2());
        EXPECT_EQ(failures(testing::internal::GetCapturedStderr()), "1");
        EXPECT_TRUE(tool.drags2D.empty());
        EXPECT_EQ(tool.setterCalls, 0);
    }
    RecordingTool other;
    Fixture<RotateGizmo> f(other);
    auto* ring = f.gadget<RotateGadget>(0);
    ring->setHit(osg::Vec3(ringPoint(0, 90)), osg::Vec2());
    ring->picked();
    step(ring, along({-1, 0, 0}, ringPoint(0, 90)), osg::Vec2(), 0);
    step(ring, along({-1, 0, 0}, ringPoint(0, 50)), osg::Vec2());
    step(ring, along({-1, 0, 0}, ringPoint(0, 50)), osg::Vec2(), 2);
    EXPECT_TRUE(other.drags2D.empty());
    EXPECT_TRUE(other.begun.empty());
    EXPECT_EQ(ring->getLastPoint(), osg::Vec3(ringPoint(0, 90))) << "the last point did not advance";
}

// Factors of one step: 1.05 per pixel along the direction the plane point moved,
// 20/21 back; uniformly by the largest component while the preference says so.
TEST(ScaleGadget, FactorsOfAStepFollowThePointersTravel)
{
    const double up = 1.05, down = 1.0 - 1.0 / 21.0;
    struct Case
    {
        const char* what;
        unsigned gadget;
        bool uniform;
        osg::Vec3d view, from, to;
        float pixels;
        osg::Vec3d factors;
    };
    const Case cases[] = {
        {"X handle, 10 px out", 0, true, {0, 0, -1}, {80, 0, 0}, {90, 0, 0}, 10, {std::pow(up, 10), 1, 1}},
        {"X handle, 10 px back", 0, false, {0, 0, -1}, {90, 0, 0}, {80, 0, 0}, 10, {std::pow(down, 10), 1, 1}},
        {"Y handle from the side", 1, false, {1, 0, 0}, {0, 80, 0}, {0, 86, 0}, 4, {1, std::pow(up, 4), 1}},
        {"XY separately", 3, false, {0, 0, -1}, {10, 10, 0}, {13, 14, 0}, 10, {std::pow(up, 6), std::pow(up, 8), 1}},
        {"XY uniformly", 3, true, {0, 0, -1}, {10, 10, 0}, {13, 14, 0}, 10, {std::pow(up, 8), std::pow(up, 8), 1}},
        {"XY separately, x shrinks", 3, false, {0, 0, -1}, {10, 10, 0}, {7, 14, 0}, 10,
         {std::pow(down, 6), std::pow(up, 8), 1}},
        {"XY uniformly by the larger shrink", 3, true, {0, 0, -1}, {10, 10, 0}, {6, 13, 0}, 10,
         {std::pow(down, 8), std::pow(down, 8), 1}},
        {"XY uniformly, a tie keeps x", 3, true, {0, 0, -1}, {10, 10, 0}, {14, 6, 0}, 10,
         {std::pow(up, 10 / std::sqrt(2.0)), std::pow(up, 10 / std::sqrt(2.0)), 1}},
        {"XZ from the front", 4, false, {0, 1, 0}, {10, 0, 10}, {10, 0, 15}, 10, {1, 1, std::pow(up, 10)}},
        {"YZ uniformly", 5, true, {-1, 0, 0}, {0, 10, 10}, {0, 12, 10}, 3, {1, std::pow(up, 3), std::pow(up, 3)}},
        {"no motion on the plane", 3, false, {0, 0, -1}, {10, 10, 0}, {10, 10, 0}, 25, {1, 1, 1}},
        {"a pointer that leaps a million pixels", 0, false, {0, 0, -1}, {80, 0, 0}, {90, 0, 0}, 1e6f, {1, 1, 1}},
    };
    for (const Case& c : cases)
    {
        ScalingRecordingTool tool;
        Fixture<ScaleGizmo> f(tool);
        Preferences::instance()->uniformScale = c.uniform;
        auto* gadget = f.gadget<ScaleGadget>(c.gadget);
        const osg::Vec2 mouse(200, 100);
        gadget->setHit(osg::Vec3(PIVOT + c.from), mouse);
        gadget->picked();
        step(gadget, along(c.view, PIVOT + c.from), mouse, 0);
        step(gadget, along(c.view, PIVOT + c.to), mouse + osg::Vec2(0.6f * c.pixels, -0.8f * c.pixels));
        ASSERT_EQ(tool.steps.size(), 2u) << c.what;
        EXPECT_EQ(tool.steps[0], osg::Vec3d(1, 1, 1)) << c.what << ": the press moved nothing";
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(tool.steps[1][k], c.factors[k], 1e-4) << c.what << " " << k;
        EXPECT_TRUE(tool.factorsGiven);
        EXPECT_EQ(tool.applies, 2) << c.what << ": every step runs, with or without motion";
        EXPECT_EQ(tool.commits, 2);
    }
}

TEST(ScaleGadget, TenPixelsOutAndBackRestoreTheSize)
{
    ScalingRecordingTool tool;
    Fixture<ScaleGizmo> f(tool);
    auto* x = f.gadget<ScaleGadget>(0);
    x->setHit(osg::Vec3(PIVOT + osg::Vec3d(80, 0, 0)), osg::Vec2(100, 100));
    x->picked();
    step(x, along({0, 0, -1}, PIVOT + osg::Vec3d(80, 0, 0)), osg::Vec2(100, 100), 0);
    step(x, along({0, 0, -1}, PIVOT + osg::Vec3d(90, 0, 0)), osg::Vec2(110, 100));
    EXPECT_NEAR(tool.total.x(), 1.628895, 1e-5);
    tool.recordOnNextApply = true;
    step(x, along({0, 0, -1}, PIVOT + osg::Vec3d(80, 0, 0)), osg::Vec2(100, 100), 2);
    EXPECT_NEAR(tool.total.x(), 1.0, 1e-9);
    EXPECT_EQ(tool.total.y(), 1.0);
    EXPECT_EQ(tool.total.z(), 1.0);
}

TEST(ScaleGadget, HoverRestartsTheToolsDragAndOtherToolsGetNothing)
{
    ScalingRecordingTool tool;
    Fixture<ScaleGizmo> f(tool);
    tool.recordOnNextApply = true;
    const osg::Vec3 tip = osg::Vec3(PIVOT) + osg::Vec3(0, 82.5f, 0);
    ASSERT_EQ(tool.getGizmo()->pickGadget(tip + osg::Vec3(0, 0, 100), tip - osg::Vec3(0, 0, 100), osg::Vec2()),
              f.gadget<Gadget>(1));
    ASSERT_EQ(tool.begun.size(), 1u);
    EXPECT_EQ(tool.begun[0], osg::Vec2d(0, 0));
    EXPECT_FALSE(tool.recordOnNextApply);
    // A tool that cannot apply is not run; the step still ends with the commit.
    tool.applicable = false;
    auto* y = f.gadget<ScaleGadget>(1);
    step(y, along({0, 0, -1}, PIVOT + osg::Vec3d(0, 85, 0)), osg::Vec2(), 0);
    EXPECT_EQ(tool.applies, 0);
    EXPECT_EQ(tool.commits, 1);

    RecordingTool other;
    Fixture<ScaleGizmo> g(other);
    auto* x = g.gadget<ScaleGadget>(0);
    x->setHit(osg::Vec3(PIVOT + osg::Vec3d(80, 0, 0)), osg::Vec2(3, 4));
    x->picked();
    step(x, along({0, 0, -1}, PIVOT + osg::Vec3d(85, 0, 0)), osg::Vec2(30, 40), 0);
    step(x, along({0, 0, -1}, PIVOT + osg::Vec3d(95, 0, 0)), osg::Vec2(50, 40));
    EXPECT_EQ(other.applies, 0);
    EXPECT_EQ(x->getLastMouse(), osg::Vec2(3, 4));
    EXPECT_EQ(x->getLastPoint(), osg::Vec3(PIVOT + osg::Vec3d(80, 0, 0)));
}

TEST(ScaleGadget, ViewsAlongTheHandleGiveNoFactors)
{
    ScalingRecordingTool tool;
    Fixture<ScaleGizmo> f(tool);
    auto* z = f.gadget<ScaleGadget>(2);
    z->setHit(osg::Vec3(PIVOT + osg::Vec3d(0, 0, 80)), osg::Vec2());
    z->picked();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) step(z, along({0, 0, -1}, PIVOT + osg::Vec3d(0, 0, 80 + i)), osg::Vec2(i, 0), i == 0 ? 0 : 1);
    EXPECT_EQ(failures(testing::internal::GetCapturedStderr()), "1");
    EXPECT_TRUE(tool.steps.empty());
    EXPECT_TRUE(gizmo::isFinite(tool.total));
}
