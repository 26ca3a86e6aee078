// The orbit camera: its matrices, projections, mouse movements and sensitivities,
// and that no input makes its matrices non-finite.

#include "ViewportTestSupport.h"

#include <viewport/EventAdapters.h>
#include <viewport/ModManipulator.h>

#include <cmath>
#include <functional>
#include <limits>

using namespace viewporttest;

namespace {

const double EPS = 1e-5;

/// A 200 x 100 window: the normalised cursor is (x - 100) / 100, (50 - y) / 50.
osg::ref_ptr<FLTKEventAdapter> windowEvent()
{
    osg::ref_ptr<FLTKEventAdapter> event = new FLTKEventAdapter;
    event->adaptResize(0.0f, 0, 0, 200, 100);
    return event;
}

/// Presses the camera mode's button at `from` and drags to `to`.
void drag(ModManipulator& camera, int mode, osg::Vec2 from, osg::Vec2 to)
{
    osg::ref_ptr<FLTKEventAdapter> event = windowEvent();
    FLTKActionAdapter actions;
    event->adaptButton(0.0f, mode, FL_PUSH, int(from.x()), int(from.y()));
    EXPECT_TRUE(camera.handle(*event, actions));
    event->adaptDrag(0.0f, int(to.x()), int(to.y()));
    EXPECT_TRUE(camera.handle(*event, actions));
}

void expectEachNear(const osg::Vec3d& a, const osg::Vec3d& b)
{
    EXPECT_NEAR(a.x(), b.x(), EPS);
    EXPECT_NEAR(a.y(), b.y(), EPS);
    EXPECT_NEAR(a.z(), b.z(), EPS);
}

void expectSameRotation(const osg::Quat& a, const osg::Quat& b)
{
    // q and -q are the same rotation.
    const double dot = std::abs(a.asVec4() * b.asVec4());
    EXPECT_NEAR(dot, 1.0, 1e-6) << a << " / " << b;
}

} // namespace

TEST(EventAdapters, StartEmptyAndResizeSetsTheInputRange)
{
    osg::ref_ptr<FLTKEventAdapter> event = new FLTKEventAdapter;
    EXPECT_EQ(event->getKey(), -1);
    EXPECT_EQ(event->getButton(), -1);
    EXPECT_EQ(event->getX(), -1.0f);
    EXPECT_EQ(event->getY(), -1.0f);
    event->adaptResize(1.5f, 7, 9, 640, 480);
    EXPECT_EQ(event->getEventType(), osgGA::GUIEventAdapter::RESIZE);
    EXPECT_EQ(event->getXmin(), 0.0f);
    EXPECT_EQ(event->getXmax(), 640.0f);
    EXPECT_EQ(event->getYmax(), 480.0f);
    EXPECT_DOUBLE_EQ(event->getTime(), 1.5);
    // Modes 1..3 are osgGA's left, middle and right; push sets the bit, release clears it.
    event->adaptButton(0.0f, 3, FL_PUSH, 10, 20);
    EXPECT_EQ(event->getButtonMask(), unsigned(osgGA::GUIEventAdapter::RIGHT_MOUSE_BUTTON));
    event->adaptButton(0.0f, 3, FL_RELEASE, 10, 20);
    EXPECT_EQ(event->getButtonMask(), 0u);

    FLTKActionAdapter actions;
    actions.requestWarpPointer(3, 4);
    EXPECT_TRUE(actions.warpRequested);
    actions.clearWarpRequest();
    EXPECT_FALSE(actions.warpRequested);
}

TEST(ModManipulator, ViewAndCameraMatricesAreInverseAndTheEyeIsBehindTheCentre)
{
    osg::ref_ptr<ModManipulator> camera = new ModManipulator;
    const osg::Quat rotation(0.7, osg::Vec3d(1, 2, 3));
    camera->setView(osg::Vec3f(1, 2, 3), 5.0, rotation);
    const osg::Matrixd product = camera->getMatrix() * camera->getInverseMatrix();
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(product(r, c), r == c ? 1.0 : 0.0, 1e-9);
    const osg::Vec3d eye = osg::Vec3d(0, 0, 0) * camera->getMatrix();
    expectEachNear(eye, osg::Vec3d(1, 2, 3) + (rotation * osg::Vec3d(0, 0, 1)) * 5.0);
    osg::Vec3f view, up;
    camera->getViewDirection(view);
    camera->getUpVector(up);
    expectEachNear(osg::Vec3d(view), -(rotation * osg::Vec3d(0, 0, 1)));
    expectEachNear(osg::Vec3d(up), rotation * osg::Vec3d(0, 1, 0));
    // setByMatrix gives back the centre and rotation of a camera matrix.
    osg::ref_ptr<ModManipulator> copy = new ModManipulator;
    copy->setView(osg::Vec3f(), 5.0, osg::Quat());
    copy->setByMatrix(camera->getMatrix());
    expectEachNear(osg::Vec3d(copy->getCentre()), osg::Vec3d(1, 2, 3));
    expectSameRotation(copy->getRotation(), rotation);
}

TEST(ModManipulator, ProjectionFollowsTheFormulas)
{
    struct Case
    {
        bool orthographic;
        double aspect, distance, fov;
        std::function<osg::Matrixd()> expected;
    };
    const double t30 = std::tan(osg::DegreesToRadians(30.0));
    const Case cases[] = {
        // Perspective: fovy = fov / aspect.
        {false, 2.0, 3.0, 60.0, [] { return osg::Matrixd::perspective(30.0, 2.0, 0.1, 100000.0); }},
        {false, 0.5, 3.0, 60.0, [] { return osg::Matrixd::perspective(120.0, 0.5, 0.1, 100000.0); }},
        // Orthographic, wide: w = tan(f/2) * 2d, h = w / a.
        {true, 2.0, 4.0, 60.0,
         [&] { return osg::Matrixd::ortho(-t30 * 8, t30 * 8, -t30 * 4, t30 * 4, 0.1, 100000.0); }},
        // Square: h = 2d tan(f/2), w = h.
        {true, 1.0, 4.0, 60.0,
         [&] { return osg::Matrixd::ortho(-t30 * 8, t30 * 8, -t30 * 8, t30 * 8, 0.1, 100000.0); }},
        // A negative distance gives negative extents, negated again.
        {true, 1.0, -4.0, 60.0,
         [&] { return osg::Matrixd::ortho(-t30 * 8, t30 * 8, -t30 * 8, t30 * 8, 0.1, 100000.0); }},
    };
    for (const Case& c : cases)
    {
        osg::ref_ptr<ModManipulator> camera = new ModManipulator;
        osg::Matrixd projection;
        camera->setAspect(c.aspect);
        camera->setFieldOfView(c.fov);
        camera->setView(osg::Vec3f(), c.distance, osg::Quat());
        camera->setOrthographic(c.orthographic);
        camera->setProjectionMatrix(&projection);
        const osg::Matrixd expected = c.expected();
        for (int r = 0; r < 4; ++r)
            for (int k = 0; k < 4; ++k)
                EXPECT_NEAR(projection(r, k), expected(r, k), 1e-9)
                    << "ortho " << c.orthographic << " aspect " << c.aspect << " distance " << c.distance;
    }
}

TEST(ModManipulator, MouseDragsRotatePanAndZoomByTheFormulas)
{
    struct Case
    {
        const char* name;
        int mode;
        osg::Vec2 from, to;
        std::function<void(const ModManipulator&)> check;
    };
    const float sensitivity = 2.0f;
    const Case cases[] = {
        // A horizontal drag along the middle row turns about the camera's up axis by -dx' * s.
        {"rotate horizontally", 1, {100, 50}, {150, 50},
         [&](const ModManipulator& m) {
             expectSameRotation(m.getRotation(), osg::Quat(-0.5 * sensitivity, osg::Vec3d(0, 1, 0)));
         }},
        // A vertical drag along the middle column turns about the right axis by dy' * s.
        {"rotate vertically", 1, {100, 50}, {100, 25},
         [&](const ModManipulator& m) {
             expectSameRotation(m.getRotation(), osg::Quat(0.5 * sensitivity, osg::Vec3d(1, 0, 0)));
         }},
        // Pan: the centre moves against the cursor, by the normalised move times s.
        {"pan", 2, {100, 50}, {150, 75},
         [&](const ModManipulator& m) { expectEachNear(osg::Vec3d(m.getCentre()), osg::Vec3d(-1.0, 1.0, 0.0)); }},
        // Zoom: dragging upward (y' grows by 0.5) zooms out by 0.5 * s.
        {"zoom out", 3, {100, 50}, {100, 25}, [&](const ModManipulator& m) { EXPECT_NEAR(m.getDistance(), 4.0, EPS); }},
        {"zoom in", 3, {100, 50}, {100, 75}, [&](const ModManipulator& m) { EXPECT_NEAR(m.getDistance(), 2.0, EPS); }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        TestModel model(0, 0, 10, 10);
        osg::ref_ptr<ModManipulator> camera = new ModManipulator(&model);
        camera->setRotateSensitivity(sensitivity);
        camera->setPanSensitivity(sensitivity);
        camera->setZoomSensitivity(sensitivity);
        drag(*camera, c.mode, c.from, c.to);
        c.check(*camera);
        EXPECT_EQ(model.redraws, 2) << "push and drag redraw the model's viewports";
    }
}

TEST(ModManipulator, DragWithoutAButtonOnlyMovesTheLastPosition)
{
    osg::ref_ptr<ModManipulator> camera = new ModManipulator;
    osg::ref_ptr<FLTKEventAdapter> event = windowEvent();
    FLTKActionAdapter actions;
    event->adaptDrag(0.0f, 150, 20);
    EXPECT_TRUE(camera->handle(*event, actions));
    EXPECT_EQ(camera->getDistance(), 3.0);
    EXPECT_EQ(camera->getCentre(), osg::Vec3f());
    // The next drag counts from there: a zoom from (150, 20) to (150, 45) zooms in by 0.5 * 50.
    event->adaptButton(0.0f, 3, FL_PUSH, 150, 20);
    event->setEventType(osgGA::GUIEventAdapter::DRAG);
    event->setY(45);
    camera->handle(*event, actions);
    EXPECT_NEAR(camera->getDistance(), 3.0 - 25.0, EPS) << "perspective distance may pass the centre";
    event->adaptFrame(1.0f);
    EXPECT_FALSE(camera->handle(*event, actions)) << "frame events are ignored";
}

TEST(ModManipulator, OrthographicZoomStopsAtTheCentreAndTheProjectionStaysFinite)
{
    osg::ref_ptr<ModManipulator> camera = new ModManipulator;
    osg::Matrixd projection;
    camera->setOrthographic(true);
    camera->setProjectionMatrix(&projection);
    const osg::Matrixd before = projection;
    drag(*camera, 3, {100, 50}, {100, 90}); // zoom in by 0.8 * 50 = 40: past the centre
    EXPECT_EQ(camera->getDistance(), 0.0);
    EXPECT_TRUE(isFiniteMatrix(projection));
    EXPECT_EQ(projection, before) << "a camera zoomed onto its centre keeps its last projection";
}

TEST(ModManipulator, NoInputMakesTheMatricesNonFinite)
{
    osg::ref_ptr<ModManipulator> camera = new ModManipulator;
    osg::Matrixd projection;
    camera->setProjectionMatrix(&projection);
    const double inf = std::numeric_limits<double>::infinity();
    const double nan = std::numeric_limits<double>::quiet_NaN();

    camera->setZoomSensitivity(3e38f);
    camera->setPanSensitivity(3e38f);
    camera->setRotateSensitivity(3e38f);
    for (int mode = 1; mode <= 3; ++mode)
        for (int k = 0; k < 4; ++k) drag(*camera, mode, {0, 0}, {200, 100});
    camera->zoomBy(inf);
    camera->zoomBy(nan);
    camera->setView(osg::Vec3f(nan, 0, 0), 1.0, osg::Quat());
    camera->setView(osg::Vec3f(), inf, osg::Quat());
    camera->setLookAt(osg::Vec3f(1, 1, 1), osg::Vec3f(1, 1, 1), osg::Vec3f(0, 0, 1)); // eye on the centre
    camera->setLookAt(osg::Vec3f(0, 0, 5), osg::Vec3f(), osg::Vec3f(0, 0, 1));       // up along the view
    camera->setAspect(0.0);
    camera->setFieldOfView(nan);
    camera->setClipPlanes(1.0, 1.0);
    camera->updateProjection();
    camera->setOrthographic(true);
    camera->applyMotion(1e300, 1e300, 1e300, 1, 1, 1, 1e300); // no model: ignored
    EXPECT_TRUE(isFiniteMatrix(camera->getInverseMatrix()));
    EXPECT_TRUE(isFiniteMatrix(camera->getMatrix()));
    EXPECT_TRUE(isFiniteMatrix(projection));

    TestModel model(0, 0, 10, 10);
    osg::ref_ptr<ModManipulator> device = new ModManipulator(&model);
    device->applyMotion(0, 0, 0, 0, 0, 0, 5);
    EXPECT_EQ(model.redraws, 0) << "a still device changes nothing and redraws nothing";
    device->setPanSensitivity(3e38f);
    device->applyMotion(1e300, 1e300, 1e300, 1, 1, 1, 1e300);
    EXPECT_TRUE(isFiniteMatrix(device->getInverseMatrix()));
}

TEST(ModManipulator, SensitivitiesFromThePreferences)
{
    EXPECT_NEAR(ModManipulator::sensitivityFor(50), 9.637, 1e-3);
    EXPECT_NEAR(ModManipulator::sensitivityFor(0), 0.1, 1e-6);
    EXPECT_NEAR(ModManipulator::rotateSensitivityFor(50), 1.7549, 1e-4);
    EXPECT_NEAR(ModManipulator::rotateSensitivityFor(0), osg::PI / 16, 1e-6);
}
