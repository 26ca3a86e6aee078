// The six-axis input device: what an unconnected or failing driver reports, how its
// motion moves the camera by the sensitivities, its fit key, and the camera
// sensitivities that the preferences give.

#include "ViewportTestSupport.h"

#include <viewport/ModManipulator.h>
#include <viewport/Mouse3D.h>

#include <support/TestInputDevice.h>

#include <osg/Geode>
#include <osg/Geometry>

#include <cmath>
#include <limits>

using namespace viewporttest;
using zelktest::TestInputDevice;

namespace inputdevicetest {

using Motion = std::array<double, 7>;

class InputDeviceTest : public ::testing::Test
{
protected:
    void TearDown() override { Mouse3D::destroy(); }
};

void expectVecNear(const osg::Vec3d& a, const osg::Vec3d& b, double eps = 1e-5)
{
    EXPECT_NEAR((a - b).length(), 0.0, eps) << a << " / " << b;
}

/// The model's current viewport, as the application reports it.
struct CurrentViewportHooks : zelktest::TestViewportHooks
{
    Viewport* lastActiveViewport(ModelBase*) const override { return current; }
    Viewport* current = nullptr;
};

} // namespace inputdevicetest

using namespace inputdevicetest;

TEST_F(InputDeviceTest, WithoutADriverTheDeviceStaysUnconnectedAndReportsNothing)
{
    for (bool platform : {true, false})
    {
        SCOPED_TRACE(platform ? "the platform's (no driver)" : "a driver that fails to connect");
        Mouse3D::destroy();
        std::shared_ptr<TestInputDevice::State> state;
        if (!platform)
        {
            state = TestInputDevice::install(false);
            state->keysDown = {30, 31};
            state->motions.push_back({1, 2, 3, 0, 1, 0, 1});
        }
        Mouse3D* device = Mouse3D::instance();
        EXPECT_FALSE(device->isConnected());
        EXPECT_EQ(device->getKey(), 0);
        double v[7] = {9, 9, 9, 9, 9, 9, 9};
        device->getMotion(v[0], v[1], v[2], v[3], v[4], v[5], v[6]);
        for (double each : v) EXPECT_EQ(each, 0.0);

        TestModel model(0, 0, 10, 10);
        osg::ref_ptr<ModManipulator> camera = new ModManipulator(&model);
        camera->handleMouse3D();
        EXPECT_EQ(camera->getCentre(), osg::Vec3f());
        EXPECT_EQ(model.redraws, 0);
        if (state)
        {
            EXPECT_EQ(state->motionReads, 0) << "an unconnected driver is not asked";
            Mouse3D::destroy();
            EXPECT_EQ(state->disconnections, 0) << "what never connected is not disconnected";
        }
    }
}

TEST_F(InputDeviceTest, KeysAndMotionOfAConnectedDevice)
{
    std::shared_ptr<TestInputDevice::State> state = TestInputDevice::install();
    Mouse3D* device = Mouse3D::instance();
    ASSERT_TRUE(device->isConnected());
    EXPECT_EQ(state->connections, 1);

    // The fit key wins over the other; other keys are not reported.
    const struct
    {
        std::set<int> down;
        int key;
    } keys[] = {{{}, 0}, {{30}, 30}, {{31}, 31}, {{30, 31}, 31}, {{1, 29, 32}, 0}};
    for (const auto& k : keys)
    {
        state->keysDown = k.down;
        EXPECT_EQ(device->getKey(), k.key);
    }
    state->keysDown = {31};
    state->failsReads = true;
    EXPECT_EQ(device->getKey(), 0) << "a failing driver reports no key";

    // A failed read, or a reading that is not all numbers, is no motion at all.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const struct
    {
        const char* what;
        bool fails;
        Motion reading, expected;
    } motions[] = {
        {"a reading", false, {1, -2, 3, 0, 0.6, 0.8, 0.25}, {1, -2, 3, 0, 0.6, 0.8, 0.25}},
        {"a failed read", true, {1, -2, 3, 0, 0.6, 0.8, 0.25}, {0, 0, 0, 0, 0, 0, 0}},
        {"not a number", false, {1, nan, 3, 0, 0, 1, 0.5}, {0, 0, 0, 0, 0, 0, 0}},
        {"an infinite angle", false, {1, 2, 3, 0, 0, 1, inf}, {0, 0, 0, 0, 0, 0, 0}},
    };
    for (const auto& m : motions)
    {
        SCOPED_TRACE(m.what);
        state->failsReads = m.fails;
        state->motions = {m.reading};
        Motion got;
        got.fill(7);
        device->getMotion(got[0], got[1], got[2], got[3], got[4], got[5], got[6]);
        EXPECT_EQ(got, m.expected);
    }

    // A non-finite reading never reaches the camera.
    TestModel model(0, 0, 10, 10);
    osg::ref_ptr<ModManipulator> camera = new ModManipulator(&model);
    state->failsReads = false;
    state->keysDown.clear();
    state->motions = {{nan, 0, 0, 0, 0, 0, 0}, {0, 0, inf, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, nan}};
    for (int i = 0; i < 3; ++i) camera->handleMouse3D();
    EXPECT_EQ(camera->getCentre(), osg::Vec3f());
    EXPECT_EQ(camera->getDistance(), 3.0);
    EXPECT_EQ(model.redraws, 0);

    Mouse3D::destroy();
    EXPECT_EQ(state->disconnections, 1);
    Mouse3D::destroy();
    EXPECT_EQ(state->disconnections, 1);
}

TEST_F(InputDeviceTest, DeviceMotionMovesTheCameraByTheSensitivities)
{
    const float pan = 9.637f, zoom = 20.0f, rotate = 1.7549f;
    const osg::Vec3f centre0(1, 2, 3);
    const double distance0 = 10.0;
    const osg::Quat rotation0(0.4, osg::Vec3d(1, 2, 3) / osg::Vec3d(1, 2, 3).length());
    const osg::Vec3d right = rotation0 * osg::Vec3d(1, 0, 0), up = rotation0 * osg::Vec3d(0, 1, 0),
                     back = rotation0 * osg::Vec3d(0, 0, 1);
    struct Case
    {
        const char* what;
        Motion motion;
        bool orthographic;
        int redraws;
    };
    const Case cases[] = {
        {"pan right", {50, 0, 0, 0, 0, 0, 0}, false, 1},
        {"pan down", {0, -80, 0, 0, 0, 0, 0}, false, 1},
        {"zoom in", {0, 0, 100, 0, 0, 0, 0}, false, 1},
        {"zoom out", {0, 0, -100, 0, 0, 0, 0}, false, 1},
        {"perspective zoom through the centre", {0, 0, 5000, 0, 0, 0, 0}, false, 1},
        {"orthographic zoom stops at the centre", {0, 0, 5000, 0, 0, 0, 0}, true, 1},
        {"yaw", {0, 0, 0, 0, 1, 0, 2000}, false, 1},
        {"pitch", {0, 0, 0, 1, 0, 0, 2000}, false, 1},
        {"roll", {0, 0, 0, 0, 0, -1, 2000}, false, 1},
        {"everything at once", {30, 40, -50, 0.6, 0, 0.8, 1500}, false, 1},
        {"a still device", {0, 0, 0, 0, 0, 0, 0}, false, 0},
        {"an angle without an axis", {0, 0, 0, 0, 0, 0, 2}, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        std::shared_ptr<TestInputDevice::State> state = TestInputDevice::install();
        TestModel model(0, 0, 10, 10);
        osg::ref_ptr<ModManipulator> camera = new ModManipulator(&model);
        camera->setView(centre0, distance0, rotation0);
        camera->setOrthographic(c.orthographic);
        camera->setPanSensitivity(pan);
        camera->setZoomSensitivity(zoom);
        camera->setRotateSensitivity(rotate);
        model.redraws = 0;
        state->motions.push_back(c.motion);
        camera->handleMouse3D();

        const Motion& m = c.motion;
        const double p = pan / 5000.0, r = rotate * m[6] / 7000.0;
        expectVecNear(osg::Vec3d(camera->getCentre()), osg::Vec3d(centre0) - right * (m[0] * p) - up * (m[1] * p));
        double distance = distance0 - m[2] * (zoom / 5000.0);
        if (c.orthographic) distance = std::max(distance, 0.0);
        EXPECT_NEAR(camera->getDistance(), distance, 1e-9);
        // Turns about the camera's axes as they were before the reading: up, then right, then back.
        osg::Vec3f view, cameraUp;
        camera->getViewDirection(view);
        camera->getUpVector(cameraUp);
        const auto turned = [&](const osg::Vec3d& v) {
            return osg::Quat(-m[5] * r, back) * (osg::Quat(-m[3] * r, right) * (osg::Quat(-m[4] * r, up) * v));
        };
        const osg::Vec3d wantView = -turned(back);
        const osg::Vec3d wantUp = turned(up);
        expectVecNear(osg::Vec3d(view), wantView);
        expectVecNear(osg::Vec3d(cameraUp), wantUp);
        EXPECT_EQ(model.redraws, c.redraws);
    }
}

TEST_F(InputDeviceTest, FitKeyFramesTheModelInTheModelsCurrentViewport)
{
    std::shared_ptr<TestInputDevice::State> state = TestInputDevice::install();
    // A 4 x 4 square about (5, 0, 0).
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    for (const osg::Vec3& v : {osg::Vec3(3, -2, 0), osg::Vec3(7, -2, 0), osg::Vec3(7, 2, 0), osg::Vec3(3, 2, 0)})
        vertices->push_back(v);
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());

    TestModel model(0, 0, 200, 100);
    model.begin();
    Viewport* viewport = new Viewport(0, 0, 200, 100);
    model.end();
    viewport->setSceneData(new osg::Group);
    viewport->setModelNode(geode.get());
    CurrentViewportHooks hooks;
    hooks.current = viewport;
    installViewportHooks(&hooks);

    ModManipulator& camera = *viewport->getManipulator();
    camera.setView(osg::Vec3f(-20, 7, 1), 3.0, osg::Quat());
    viewport->pollInputDevice();
    expectVecNear(osg::Vec3d(camera.getCentre()), osg::Vec3d(-20, 7, 1));

    state->keysDown = {30};
    viewport->pollInputDevice();
    {
        SCOPED_TRACE("key 30 does nothing");
        expectVecNear(osg::Vec3d(camera.getCentre()), osg::Vec3d(-20, 7, 1));
    }

    state->keysDown = {31};
    viewport->pollInputDevice();
    expectVecNear(osg::Vec3d(camera.getCentre()), osg::Vec3d(5, 0, 0));
    EXPECT_GT(camera.getDistance(), 3.0);
    // Framing keeps the view direction, and the fit's motion reading follows.
    osg::Vec3f view;
    camera.getViewDirection(view);
    expectVecNear(osg::Vec3d(view), osg::Vec3d(0, 0, -1));
    state->motions.push_back({1000, 0, 0, 0, 0, 0, 0});
    viewport->pollInputDevice();
    EXPECT_LT(camera.getCentre().x(), 5.0f - 0.1f);

    // Without a current viewport the key has nothing to fit, and the motion still moves.
    hooks.current = nullptr;
    const osg::Vec3f before = camera.getCentre();
    state->motions.push_back({0, 1000, 0, 0, 0, 0, 0});
    viewport->pollInputDevice();
    EXPECT_LT(camera.getCentre().y(), before.y() - 0.1f);
    zelktest::installTestViewportHooks();
}

TEST(CameraSensitivities, FollowTheFormulasAcrossTheSlidersRange)
{
    // Pan and zoom: (P/100)^21 * 20000000 + 0.1; rotate: (R/100)^4 * 127pi/16 + pi/16.
    const struct
    {
        int preference;
        float panOrZoom, rotate;
    } cases[] = {
        {0, 0.1f, float(osg::PI / 16)},
        {25, float(std::pow(0.25, 21) * 20000000.0 + 0.1), float(std::pow(0.25, 4) * 127 * osg::PI / 16 + osg::PI / 16)},
        {50, float(std::pow(0.5, 21) * 20000000.0 + 0.1), float(std::pow(0.5, 4) * 127 * osg::PI / 16 + osg::PI / 16)},
        {90, float(std::pow(0.9, 21) * 20000000.0 + 0.1), float(std::pow(0.9, 4) * 127 * osg::PI / 16 + osg::PI / 16)},
        {100, 20000000.0f, float(8 * osg::PI)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.preference);
        EXPECT_FLOAT_EQ(ModManipulator::sensitivityFor(c.preference), c.panOrZoom);
        EXPECT_FLOAT_EQ(ModManipulator::rotateSensitivityFor(c.preference), c.rotate);
    }
    // Growing with the slider: 0 gives the smallest, 100 the largest.
    for (int p = 1; p <= 100; ++p)
    {
        EXPECT_GE(ModManipulator::sensitivityFor(p), ModManipulator::sensitivityFor(p - 1));
        EXPECT_GT(ModManipulator::rotateSensitivityFor(p), ModManipulator::rotateSensitivityFor(p - 1));
    }
}
