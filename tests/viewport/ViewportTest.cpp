// A viewport that is never shown: its camera framing and views, node masks and
// appearance, menu actions and shortcuts, wheel zoom, right drags, and the tool
// point of a middle click on the grid.

#include "ViewportTestSupport.h"

#include <display/DisplaySync.h>
#include <framework/base/Preferences.h>

#include <FL/Fl.H>

#include <osg/Geode>
#include <osg/Geometry>

#include <limits>

#ifdef __GLIBC__
#include <malloc.h>
#endif

using namespace viewporttest;

namespace {

/// A square from (-1, -1) to (1, 1) at z = 0, facing +Z.
osg::ref_ptr<osg::Group> squareModel(double half = 1.0)
{
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(-half, -half, 0));
    vertices->push_back(osg::Vec3(half, -half, 0));
    vertices->push_back(osg::Vec3(half, half, 0));
    vertices->push_back(osg::Vec3(-half, half, 0));
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_QUADS, 0, 4));
    osg::ref_ptr<osg::Geode> geode = new osg::Geode;
    geode->addDrawable(geometry.get());
    osg::ref_ptr<osg::Group> group = new osg::Group;
    group->addChild(geode.get());
    return group;
}

/// A 200 x 100 viewport in a model, with scene data and a model node.
struct Pane
{
    explicit Pane(osg::Node* node = nullptr) : model(0, 0, 200, 100)
    {
        model.begin();
        viewport = new Viewport(0, 0, 200, 100);
        model.end();
        viewport->setSceneData(new osg::Group);
        viewport->setModelNode(node ? node : squareModel().get());
    }
    ModManipulator& camera() { return *viewport->getManipulator(); }

    TestModel model;
    Viewport* viewport;
};

void expectNear(const osg::Vec3d& a, const osg::Vec3d& b, double eps = 1e-5)
{
    EXPECT_NEAR((a - b).length(), 0.0, eps) << a << " / " << b;
}

/// Sets the FLTK event state that the viewport reads.
void eventState(int state, int x = 0, int y = 0)
{
    Fl::e_state = state;
    Fl::e_x = x;
    Fl::e_y = y;
}

} // namespace

TEST(Viewport, FirstModelNodeIsFramedAndANewOneKeepsTheView)
{
    Pane pane;
    ASSERT_NE(pane.viewport->getManipulator(), nullptr);
    ModManipulator& camera = pane.camera();
    expectNear(osg::Vec3d(camera.getCentre()), osg::Vec3d(0, 0, 0));
    osg::Vec3f view;
    camera.getViewDirection(view);
    expectNear(osg::Vec3d(view), osg::Vec3d(0, 1, 0)); // along +Y
    // The square's half diagonal sqrt(2) over the smaller half angle: 15 degrees
    // vertically in a window half as high as wide.
    EXPECT_NEAR(camera.getDistance(), std::sqrt(2.0) / (15.0 * osg::PI / 180.0), 1e-4);

    camera.setView(osg::Vec3f(1, 2, 3), 7.0, osg::Quat(0.3, osg::Vec3d(0, 0, 1)));
    pane.viewport->setProjectionMode(0);
    pane.viewport->setModelNode(squareModel(5.0).get());
    ModManipulator& next = pane.camera();
    EXPECT_NE(&next, &camera);
    expectNear(osg::Vec3d(next.getCentre()), osg::Vec3d(1, 2, 3));
    EXPECT_DOUBLE_EQ(next.getDistance(), 7.0);
    EXPECT_TRUE(next.isOrthographic());
}

TEST(Viewport, FramingViewsAndResetStayFinite)
{
    Pane pane;
    ModManipulator& camera = pane.camera();
    // A box of one point frames a sphere of the near distance.
    pane.viewport->fitToBox(osg::Vec3d(4, 4, 4), osg::Vec3d(4, 4, 4));
    expectNear(osg::Vec3d(camera.getCentre()), osg::Vec3d(4, 4, 4));
    EXPECT_NEAR(camera.getDistance(), std::sqrt(3.0) * 0.1 / (15.0 * osg::PI / 180.0), 1e-4);
    // A box beyond what doubles measure leaves the camera.
    const double big = std::numeric_limits<double>::max();
    pane.viewport->fitToBox(osg::Vec3d(-big, -big, -big), osg::Vec3d(big, big, big));
    expectNear(osg::Vec3d(camera.getCentre()), osg::Vec3d(4, 4, 4));
    EXPECT_TRUE(isFiniteMatrix(camera.getInverseMatrix()));

    struct Case
    {
        osg::Vec3f direction;
        osg::Vec3f up;
    };
    const Case cases[] = {{{0, 0, -1}, {0, 1, 0}}, {{1, 0, 0}, {0, 0, 1}}, {{0, -1, 0}, {0, 0, 1}}};
    for (const Case& c : cases)
    {
        osg::Vec3f direction = c.direction;
        pane.viewport->setViewDirection(direction, osg::Vec3f());
        osg::Vec3f view, up;
        camera.getViewDirection(view);
        camera.getUpVector(up);
        expectNear(osg::Vec3d(view), osg::Vec3d(c.direction));
        expectNear(osg::Vec3d(up), osg::Vec3d(c.up));
        expectNear(osg::Vec3d(camera.getCentre()), osg::Vec3d(4, 4, 4)); // the centre stays
    }
    pane.viewport->resetView();
    EXPECT_DOUBLE_EQ(camera.getDistance(), 3.0);
    osg::Vec3f view;
    camera.getViewDirection(view);
    EXPECT_NEAR(view.z(), -std::cos(1.3700834512710571), 1e-6);
}

TEST(Viewport, FitInViewOfAnEmptyModelKeepsTheCameraAndTakesTheGridSpacing)
{
    Pane pane(new osg::Group);
    ModManipulator& camera = pane.camera();
    const osg::Vec3f centre = camera.getCentre();
    const double distance = camera.getDistance();
    pane.viewport->getGrid().setSpacing(2.5);
    pane.viewport->fitInView();
    EXPECT_EQ(camera.getCentre(), centre);
    EXPECT_EQ(camera.getDistance(), distance);
    EXPECT_FLOAT_EQ(camera.getPanSensitivity(), 2.5f);
    EXPECT_FLOAT_EQ(camera.getZoomSensitivity(), 5.0f);
}

TEST(Viewport, NodeMaskAndAppearanceChooseWhatIsDrawn)
{
    Pane pane;
    Viewport& v = *pane.viewport;
    v.setNodeMask(4);
    EXPECT_EQ(v.getSceneView()->getCullMask(), 4u);
    EXPECT_EQ(v.getGrid().getNode()->getNodeMask(), 4u);
    struct Case
    {
        int solid, wireframe;
        const char* radio;
    };
    // The key w cycles Scribed -> Solid -> Wireframe -> Scribed.
    const Case cycle[] = {{4, 0, "Solid"}, {0, 4, "Wireframe"}, {4, 4, "Scribed"}};
    eventState(0);
    for (const Case& c : cycle)
    {
        EXPECT_EQ(v.handleShortcut('w'), 1);
        EXPECT_EQ(v.getSolidGroup()->getNodeMask(), unsigned(c.solid));
        EXPECT_EQ(v.getWireframeGroup()->getNodeMask(), unsigned(c.wireframe));
        const Fl_Menu_Item* item = menuItem(v, c.radio);
        ASSERT_NE(item, nullptr);
        EXPECT_TRUE(item->value()) << c.radio;
    }
    v.setAppearance(2);
    v.setNodeMask(8);
    EXPECT_EQ(v.getSolidGroup()->getNodeMask(), 8u) << "a new mask re-applies the appearance";
    EXPECT_EQ(v.getWireframeGroup()->getNodeMask(), 0u);
}

TEST(Viewport, ItsContextShowsItsBitUntilItGoes)
{
    Sync sync;
    unsigned context = 0;
    {
        Pane pane;
        pane.viewport->setSync(&sync);
        pane.viewport->setNodeMask(2);
        context = pane.viewport->getSceneView()->getState()->getContextID();
        ASSERT_EQ(sync.getContextMasks().count(context), 1u);
        EXPECT_EQ(sync.getContextMasks().at(context), 2u);
        Pane other;
        EXPECT_NE(other.viewport->getSceneView()->getState()->getContextID(), context) << "a context of its own";
    }
    EXPECT_EQ(sync.getContextMasks().count(context), 0u);
}

TEST(Viewport, StoreAndRecallView)
{
    Pane pane;
    pane.camera().setView(osg::Vec3f(), 100.0, osg::Quat());
    pane.viewport->storeView();
    EXPECT_EQ(viewportHooks().getStoredView(),
              "0.000000 0.000000 0.000000 100.000000 0.000000 0.000000 0.000000 1.000000");

    Pane other;
    const osg::Quat turn(0.5, osg::Vec3d(0, 0, 1));
    other.camera().setView(osg::Vec3f(1.5f, -2, 3), 12.25, turn);
    other.viewport->storeView();
    for (const char* bad : {"", "1 2 3", "1 2 3 4 5 6 7 x", "1 2 3 4 5 6 7 8 9"})
    {
        viewportHooks().setStoredView(bad);
        pane.viewport->recallView();
        EXPECT_DOUBLE_EQ(pane.camera().getDistance(), 100.0) << bad;
    }
    other.viewport->storeView();
    pane.viewport->recallView();
    expectNear(osg::Vec3d(pane.camera().getCentre()), osg::Vec3d(1.5, -2, 3));
    EXPECT_DOUBLE_EQ(pane.camera().getDistance(), 12.25);
    EXPECT_NEAR(pane.camera().getRotation().z(), turn.z(), 1e-6);
    viewportHooks().setStoredView("");
}

TEST(Viewport, GridItemsOfTheMenuAndKeys)
{
    Pane pane;
    Viewport& v = *pane.viewport;
    Grid& grid = v.getGrid();
    eventState(0);
    // Align To Vertices twice cancels; Align To XY cancels a pending alignment.
    v.handleShortcut('a');
    EXPECT_EQ(v.getGridAlignStep(), 1);
    v.handleShortcut('a');
    EXPECT_EQ(v.getGridAlignStep(), 0);
    v.handleShortcut('a');
    v.alignGridFromMenu(1);
    EXPECT_EQ(v.getGridAlignStep(), 0);
    v.alignGridFromMenu(6);
    EXPECT_TRUE(v.isGridTranslatePending());
    v.alignGridFromMenu(6);
    EXPECT_FALSE(v.isGridTranslatePending());

    grid.setLineCount(1);
    v.handleShortcut('-');
    EXPECT_EQ(grid.getLineCount(), 1);
    v.halfGridSize();
    EXPECT_EQ(grid.getLineCount(), 1);
    v.handleShortcut('=');
    EXPECT_EQ(grid.getLineCount(), 2);
    // 20 x 1 is below 100: always doubles. 20 x 10 doubles only within ten model radii.
    grid.setLineCount(20);
    v.doubleGridSize();
    EXPECT_EQ(grid.getLineCount(), 40);
    grid.setLineCount(20);
    grid.setSpacing(10.0);
    v.doubleGridSize();
    EXPECT_EQ(grid.getLineCount(), 20) << "200 is more than ten radii of the unit square";
    grid.setLineCount(Grid::MAX_LINE_COUNT);
    grid.setSpacing(0.001);
    v.doubleGridSize();
    v.increaseGridSize();
    EXPECT_EQ(grid.getLineCount(), Grid::MAX_LINE_COUNT) << "the bound on drawn lines holds";

    v.handleShortcut('g');
    EXPECT_FALSE(grid.isShown());
    EXPECT_FALSE(menuItem(v, "Show Grid")->value());
    v.handleShortcut('g');
    EXPECT_TRUE(grid.isShown());
    EXPECT_EQ(v.handleShortcut('k'), 0) << "an unknown key is left to the main menu";
}

TEST(Viewport, CaptureExtensionsFollowTheChosenFilter)
{
    struct Case
    {
        const char* path;
        const char* pattern;
        const char* expected;
    };
    const Case cases[] = {
        {"/t/a.jpg", "*.{jpg,jpe,jpeg}", "/t/a.jpg"},
        {"/t/a.JPG", "*.{jpg,jpe,jpeg}", "/t/a.JPG.jpg"},
        {"/t/a.jpeg", "*.{jpg,jpe,jpeg}", "/t/a.jpeg"},
        {"/t/a.tif", "*.{tif,tiff}", "/t/a.tif"},
        {"/t/a.tiff", "*.{tif,tiff}", "/t/a.tiff"},
        {"/t/a", "*.{tif,tiff}", "/t/a.tif"},
        {"/t/a.bw", "*.{rgb,rgba,int,inta,sgi,bw}", "/t/a.bw"},
        {"/t/a", "*.png", "/t/a.png"},
        {".xpm", "*.xpm", ".xpm.xpm"}, // too short to be a name with the extension
        {"/t/a.bmp", "*.{jpg,jpe,jpeg,png,rgb,rgba,int,inta,sgi,bw,tif,tiff,xpm}", "/t/a.bmp"},
    };
    for (const Case& c : cases) EXPECT_EQ(Viewport::completeCaptureExtension(c.path, c.pattern), c.expected);
}

TEST(Viewport, WheelZoomsTenTimesFinerWithShift)
{
    Pane pane;
    ModManipulator& camera = pane.camera();
    camera.setZoomSensitivity(4.0f);
    const double start = camera.getDistance();
    eventState(0);
    pane.viewport->handleWheel(2);
    EXPECT_NEAR(camera.getDistance(), start - 0.8, 1e-6);
    eventState(FL_SHIFT);
    pane.viewport->handleWheel(-2);
    EXPECT_NEAR(camera.getDistance(), start - 0.72, 1e-6);
    eventState(0);
}

TEST(Viewport, ShiftDuringARightDragSwitchesFromRotatingToZooming)
{
    Pane pane;
    ModManipulator& camera = pane.camera();
    camera.setZoomSensitivity(2.0f);
    const osg::Quat rotation = camera.getRotation();
    const double distance = camera.getDistance();
    eventState(FL_BUTTON3, 100, 50);
    pane.viewport->handleButton(3, FL_PUSH, 100, 50, false);
    eventState(FL_BUTTON3 | FL_SHIFT, 100, 25);
    pane.viewport->handleDrag(Fl::e_state, 100, 25); // the camera sees the zoom button pressed here
    eventState(FL_BUTTON3 | FL_SHIFT, 100, 0);
    pane.viewport->handleDrag(Fl::e_state, 100, 0);
    EXPECT_EQ(camera.getRotation(), rotation) << "no rotation";
    EXPECT_NEAR(camera.getDistance(), distance + 0.5 * 2.0, 1e-5) << "zoomed out by the drag after the switch";
    eventState(0);
}

TEST(Viewport, MiddleClickOnTheGridGivesTheToolThePlaneOrTheSnappedPoint)
{
    TestSelectionHooks selection;
    Pane pane;
    Viewport& v = *pane.viewport;
    TestTool tool;
    v.setTool(&tool);
    // Looking down at the grid in an orthographic top view, 2 units across 200 pixels.
    osg::Vec3f down(0, 0, -1);
    v.setViewDirection(down, osg::Vec3f(0, 1, 0));
    v.getManipulator()->setView(osg::Vec3f(), 10.0, v.getManipulator()->getRotation());
    v.getSceneView()->setProjectionMatrixAsOrtho(-1, 1, -0.5, 0.5, 0.1, 100.0);

    struct Case
    {
        bool snap;
        double spacing;
        osg::Vec3d expected;
    };
    // Pixel (150, 30) from the top is (0.5, 0.2) on the plane.
    const Case cases[] = {{false, 1.0, {0.5, 0.2, 0}}, {true, 0.25, {0.5, 0.25, 0}}, {true, 0.3, {0.6, 0.3, 0}}};
    for (const Case& c : cases)
    {
        tool.picked.clear();
        v.setGridSnap(c.snap);
        v.getGrid().setSpacing(c.spacing);
        eventState(FL_BUTTON2, 150, 30);
        v.handleButton(2, FL_PUSH, 150, 30, false);
        eventState(0, 150, 30);
        v.handleButton(2, FL_RELEASE, 150, 30, false);
        ASSERT_EQ(tool.picked.size(), 2u) << "press and release";
        expectNear(tool.picked.back(), c.expected, 1e-4);
        EXPECT_TRUE(tool.recordOnNextApply) << "the release asks the next apply to record";
        ASSERT_FALSE(tool.windowPoints.empty());
        EXPECT_EQ(tool.windowPoints.back(), osg::Vec2d(150, 70)) << "window y upward";
    }
    // Translate Origin takes the next point for the grid, not the tool.
    v.setGridSnap(false);
    v.getGrid().setSpacing(1.0);
    v.alignGridFromMenu(6);
    tool.picked.clear();
    v.handleButton(2, FL_RELEASE, 150, 30, false);
    EXPECT_TRUE(tool.picked.empty());
    expectNear(v.getGrid().getOrigin(), osg::Vec3d(0.5, 0.2, 0), 1e-4);
    EXPECT_FALSE(v.isGridTranslatePending());
    v.setTool(nullptr);
}

TEST(FrameMemory, MadeReadyAStepAtATimeAndLeftInTheHeapOnceFreed)
{
    // More than the heap keeps free at its top otherwise.
    const size_t wanted = size_t(96) << 20;
    size_t added = 0, steps = 0;
    for (size_t step; steps < 100 && (step = Viewport::readyFrameMemory(wanted)) > 0; ++steps) added += step;
    EXPECT_GE(added, wanted);
    EXPECT_GT(steps, 1u) << "one block a step";
    EXPECT_LT(steps, 100u);
    EXPECT_EQ(Viewport::readyFrameMemory(wanted), 0u) << "ready already";
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // Freed, the blocks stay free memory of the heap (until a frame is shown) rather
    // than going back to the system: that is what the first frame then takes.
    const size_t freeBefore = mallinfo2().fordblks;
    Viewport::releaseFrameMemory();
    EXPECT_GE(mallinfo2().fordblks, freeBefore + added);
#else
    Viewport::releaseFrameMemory();
#endif
    EXPECT_GT(Viewport::readyFrameMemory(wanted), 0u) << "released: made ready anew";
    Viewport::releaseFrameMemory();
}
