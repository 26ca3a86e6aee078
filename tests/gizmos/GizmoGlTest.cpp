// Gizmos in a viewport on a (virtual) screen, driven by FLTK mouse events as a user
// would: hovering highlights a handle, middle drags of every handle of the move,
// rotate and scale gizmos hand the test tool the motion the gadget formulas give
// for the pointer's path, the gizmo keeps its size on screen at every zoom, and a
// camera standing at the pivot gives no bad numbers. The move gizmo's picture is
// compared with the one kept beside this test (ZELK_WRITE_REFERENCE=1 writes it
// anew). Needs an X display (run under xvfb-run); skipped without one.
#include "GizmoTestSupport.h"
#include "DisplayTestSupport.h"

#include <support/GuiTestSupport.h>
#include <support/SquarePaneModel.h>
#include <support/ImageReference.h>
#include <support/TestHooks.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>
#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Preferences.h>

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <osg/Image>
#include <osg/io_utils>
#include <osgUtil/SceneView>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace gizmotest;

// Fonts that Xft loads through fontconfig stay cached for the life of the display connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

namespace {

const int WIDTH = 480, HEIGHT = 360;

/// The document: the square, in a group the size of the window.
struct PaneModel : zelktest::SquarePaneModel
{
    PaneModel() : SquarePaneModel(WIDTH, HEIGHT) {}
};

/// A window with one pane showing the square with `tool`'s gizmo at the pivot (1, 0.5, 0).
struct GizmoPane
{
    GizmoPane(RecordingTool& t, Gizmo* gizmo) : tool(t), window(WIDTH, HEIGHT, "gizmos")
    {
        window.begin();
        model = new PaneModel;
        model->begin();
        pane = new Viewport(0, 0, WIDTH, HEIGHT);
        model->end();
        window.end();
        scene->addChild(decorations.get());
        pane->setSceneData(scene.get());
        pane->setModelNode(model->root.get());
        pane->setSync(&model->sync);
        pane->setSelectionSet(&model->selection);
        pane->setDecorationGroup(decorations.get());
        pane->setNodeMask(1);
        tool.setGizmo(gizmo);
        tool.setModel(model);
        tool.setDecorationGroup(decorations.get());
        pane->setTool(&tool);
        FaceSelection all(&model->sync, FaceSelection::Records{model->face});
        model->selection.select(&all, false);
        model->selection.setPivot(osg::Vec3d(1, 0.5, 0), 0, true);
        tool.selectionChanged();
        window.show();
        look({0, 0, -1}, {0, 1, 0}, 12.0);
    }
    ~GizmoPane()
    {
        pane->setTool(nullptr);
        // The decoration group holds the gizmo too: it leaves the selection set before the document goes.
        tool.getGizmo()->setSelectionList(nullptr);
        decorations->removeChildren(0, decorations->getNumChildren());
        tool.setGizmo(nullptr);
        window.hide();
        model->remove(pane);
        delete pane;
    }

    /// Looks along `direction` at the pivot from `distance` away, and draws.
    void look(osg::Vec3f direction, const osg::Vec3f& up, double distance)
    {
        pane->setViewDirection(direction, up);
        const osg::Quat rotation = pane->getManipulator()->getRotation();
        pane->getManipulator()->setView(osg::Vec3f(1, 0.5f, 0), distance, rotation);
        settle();
    }

    void settle()
    {
        for (int i = 0; i < 10; ++i) Fl::wait(0.01);
        pane->redraw();
        Fl::flush();
        for (int i = 0; i < 3; ++i) Fl::wait(0.01);
    }

    /// World units per gizmo unit (one screen pixel at the pivot), as last drawn.
    double unit() const { return tool.getGizmo()->getScreenTransform()->getScale().x(); }

    /// FLTK's window position (y downward) of a world point.
    osg::Vec2 windowOf(const osg::Vec3d& world) const
    {
        osgUtil::SceneView* view = pane->getSceneView();
        view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        osg::Vec3f w;
        view->projectObjectIntoWindow(osg::Vec3f(world), w);
        return osg::Vec2(w.x(), static_cast<float>(pane->h()) - w.y());
    }

    /// Where a point of the gizmo, in gizmo units from the pivot, is in the window.
    osg::Vec2 handle(const osg::Vec3& local) const
    {
        return windowOf(pivot() + osg::Vec3d(local) * (Preferences::instance()->gizmoSize * unit()));
    }

    osg::Vec3d pivot() const { return model->selection.getPivot(); }

    /// Where the ray under an FLTK window position meets the plane through the pivot with `normal`.
    osg::Vec3d onPlane(const osg::Vec2& at, const osg::Vec3d& normal) const
    {
        osg::Vec3d n, f;
        pane->getSceneView()->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        pane->projectWindowPoint(at.x(), pane->h() - at.y(), n, f);
        const double t = ((pivot() - n) * normal) / ((f - n) * normal);
        return n + (f - n) * t;
    }

    void mouse(int event, int state, const osg::Vec2& at) { zelktest::middleMouse(pane, event, state, at); }

    /// A middle-button drag from `from` by `by` pixels in `steps` moves.
    void drag(const osg::Vec2& from, const osg::Vec2& by, int steps = 4)
    {
        zelktest::middleDrag(pane, from, by, steps);
    }

    /// The pane's pixels, bottom row first as OpenSceneGraph keeps images.
    osg::ref_ptr<osg::Image> picture(const char* name)
    {
        settle();
        pane->make_current();
        uchar* pixels = fl_read_image(nullptr, 0, 0, WIDTH, HEIGHT);
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->allocateImage(WIDTH, HEIGHT, 1, GL_RGB, GL_UNSIGNED_BYTE);
        for (int y = 0; y < HEIGHT; ++y)
            std::copy(pixels + (HEIGHT - 1 - y) * WIDTH * 3, pixels + (HEIGHT - y) * WIDTH * 3, image->data(0, y));
        delete[] pixels;
        zelktest::screenshot(&window, name);
        return image;
    }

    RecordingTool& tool;
    Fl_Window window;
    PaneModel* model = nullptr;
    Viewport* pane = nullptr;
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    osg::ref_ptr<osg::Group> decorations = new osg::Group;
};

/// The width in pixels of the pixels of one pure colour channel (0 red, 1 green, 2 blue); 0 when none.
int extent(const osg::Image& image, int channel, int& minX, int& maxX)
{
    minX = image.s();
    maxX = -1;
    for (int y = 0; y < image.t(); ++y)
        for (int x = 0; x < image.s(); ++x)
        {
            // The orientation axes in the top left corner are not the gizmo.
            if (x < 130 && y > image.t() - 130) continue;
            const osg::Vec4 c = image.getColor(x, y);
            if (c[channel] > 0.3f && c[(channel + 1) % 3] < 0.05f && c[(channel + 2) % 3] < 0.05f)
            {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
            }
        }
    return maxX >= minX ? maxX - minX + 1 : 0;
}

struct SavedPreferences
{
    SavedPreferences() : uniform(Preferences::instance()->uniformScale), size(Preferences::instance()->gizmoSize) {}
    ~SavedPreferences()
    {
        Preferences::instance()->uniformScale = uniform;
        Preferences::instance()->gizmoSize = size;
    }
    bool uniform;
    double size;
};

} // namespace

TEST(GizmoGl, TheMoveGizmoKeepsItsSizeOnScreenAndLooksAsKept)
{
    REQUIRE_DISPLAY();
    RecordingTool tool;
    GizmoPane screen(tool, new MoveGizmo(&tool));
    ASSERT_EQ(tool.getGizmo()->getNodeMask(), 0xffffffu);
    // Seen from above at three distances, the blue tip of the X arrow (from 1 to 1.2
    // gizmo units of about 75 pixels) stays where it is on screen.
    int widths[3], offsets[3];
    const double distances[3] = {12.0, 40.0, 4.0};
    for (int i = 0; i < 3; ++i)
    {
        screen.look({0, 0, -1}, {0, 1, 0}, distances[i]);
        osg::ref_ptr<osg::Image> image = screen.picture(("MoveGizmoAt" + std::to_string(i)).c_str());
        int minX = 0, maxX = 0;
        widths[i] = extent(*image, 2, minX, maxX);
        const osg::Vec2 centre = screen.windowOf(screen.pivot());
        offsets[i] = minX - static_cast<int>(std::lround(centre.x()));
        EXPECT_NEAR(widths[i], 15, 3) << "at distance " << distances[i];
        EXPECT_NEAR(offsets[i], 75, 8) << "at distance " << distances[i];
        EXPECT_NEAR(widths[i], widths[0], 1) << "at distance " << distances[i];
        EXPECT_NEAR(offsets[i], offsets[0], 1) << "at distance " << distances[i];
        if (i == 0) zelktest::expectLikeReference(*image, std::string(ZELK_TEST_SOURCE_DIR) + "/MoveGizmoReference.png");
    }
    // The selection emptied: the gizmo is gone from the picture.
    screen.model->selection.clear(false, false);
    tool.selectionChanged();
    int minX = 0, maxX = 0;
    EXPECT_EQ(extent(*screen.picture("MoveGizmoHidden"), 2, minX, maxX), 0);
}

TEST(GizmoGl, DraggingEachMoveHandleMovesAlongItsConstraint)
{
    REQUIRE_DISPLAY();
    RecordingTool tool;
    GizmoPane screen(tool, new MoveGizmo(&tool));
    // Orthographic: every ray runs along the view, so the plane facing the viewer is
    // the one across the view.
    screen.pane->setProjectionMode(0);
    struct Case
    {
        const char* what;
        osg::Vec3f view, up;
        osg::Vec3 grab;  // gizmo units
        osg::Vec2 by;    // pixels, FLTK's y downward
        osg::Vec3d keep; // components kept
    };
    const Case cases[] = {
        {"X arrow from above", {0, 0, -1}, {0, 1, 0}, {1.1f, 0, 0}, {40, 25}, {1, 0, 0}},
        {"Y arrow from above", {0, 0, -1}, {0, 1, 0}, {0, 1.1f, 0}, {-20, -35}, {0, 1, 0}},
        {"XY square from above", {0, 0, -1}, {0, 1, 0}, {0.15f, 0.15f, 0}, {30, -18}, {1, 1, 0}},
        {"Z arrow from the front", {0, 1, 0}, {0, 0, 1}, {0, 0, 1.1f}, {15, -30}, {0, 0, 1}},
        {"XZ square from the front", {0, 1, 0}, {0, 0, 1}, {0.15f, 0, 0.15f}, {-25, -12}, {1, 0, 1}},
        {"YZ square from the side", {-1, 0, 0}, {0, 0, 1}, {0, 0.15f, 0.15f}, {22, 16}, {0, 1, 1}},
    };
    for (const Case& c : cases)
    {
        tool.picked.clear();
        tool.dragged.clear();
        screen.look(c.view, c.up, 12.0);
        const osg::Vec2 from = screen.handle(c.grab);
        screen.drag(from, c.by);
        ASSERT_EQ(tool.picked.size(), 1u) << c.what << ": no gadget under " << from;
        EXPECT_EQ(tool.picked[0], screen.pivot()) << c.what;
        const osg::Vec3d normal(c.view);
        osg::Vec3d expected = screen.onPlane(from + c.by, normal) - screen.onPlane(from, normal);
        expected = osg::componentMultiply(expected, c.keep);
        const osg::Vec3d moved = tool.moved();
        EXPECT_NEAR((moved - expected).length(), 0.0, 0.01 * expected.length()) << c.what << ": " << moved << " for "
                                                                                 << expected;
        EXPECT_GT(expected.length(), 0.0);
        EXPECT_TRUE(tool.recordedOnDrag.back()) << c.what << ": the release step records";
    }
}

TEST(GizmoGl, DraggingARingsCubeAroundThePivotTurnsByTheSweptAngle)
{
    REQUIRE_DISPLAY();
    RotatingRecordingTool tool;
    GizmoPane screen(tool, new RotateGizmo(&tool));
    struct Case
    {
        const char* what;
        unsigned ring;
        osg::Vec3f view, up;
        osg::Vec3 start;
        double sweep; // degrees on screen, counter-clockwise
        double turn;  // what the tool is handed in all
    };
    // Counter-clockwise on screen is right-handed about the axis toward the viewer;
    // the tool is handed the previous angle minus the current one.
    const Case cases[] = {
        {"ring about Z from above", 2, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}, 40, -40},
        {"ring about Z, the other way", 2, {0, 0, -1}, {0, 1, 0}, {0, 1, 0}, -25, 25},
        {"ring about X from the side", 0, {-1, 0, 0}, {0, 0, 1}, {0, 0, 1}, 30, -30},
        {"ring about Y from the front", 1, {0, 1, 0}, {0, 0, 1}, {1, 0, 0}, 35, 35},
    };
    for (const Case& c : cases)
    {
        tool.drags2D.clear();
        tool.begun.clear();
        screen.look(c.view, c.up, 12.0);
        const osg::Vec2 centre = screen.windowOf(screen.pivot());
        const osg::Vec2 from = screen.handle(c.start);
        const osg::Vec2 arm = from - centre;
        const double radius = arm.length(), start = std::atan2(-arm.y(), arm.x());
        screen.mouse(FL_MOVE, 0, from);
        screen.mouse(FL_PUSH, FL_BUTTON2, from);
        for (int i = 1; i <= 8; ++i)
        {
            const double a = start + osg::DegreesToRadians(c.sweep) * i / 8;
            screen.mouse(FL_DRAG, FL_BUTTON2,
                         centre + osg::Vec2(static_cast<float>(radius * std::cos(a)), static_cast<float>(-radius * std::sin(a))));
            if (i == 6 && c.ring == 2 && c.sweep > 0)
            {
                ASSERT_NE(static_cast<RotateGadget*>(tool.getGizmo()->getGadget(2))->getIndicatorGeometry(), nullptr);
                screen.picture("RotateGizmoTurning");
            }
        }
        ASSERT_FALSE(tool.drags2D.empty()) << c.what << ": no ring under " << from;
        double total = 0;
        for (const osg::Vec2d& d : tool.drags2D) total += d.y();
        EXPECT_NEAR(total, c.turn, 1.0) << c.what;
        screen.mouse(FL_RELEASE, 0, from);
        ASSERT_EQ(tool.begun.size(), 1u) << c.what;
        EXPECT_TRUE(tool.recordOnNextApply) << "the viewport set it before the release";
        tool.recordOnNextApply = false;
        EXPECT_FALSE(tool.isAxisGiven());
        EXPECT_EQ(tool.getAxis(), osg::Vec3d());
    }
}

TEST(GizmoGl, DraggingScaleHandlesScalesByTheirFactors)
{
    REQUIRE_DISPLAY();
    SavedPreferences saved;
    ScalingRecordingTool tool;
    GizmoPane screen(tool, new ScaleGizmo(&tool));
    // Hovering the X handle highlights it and restarts the tool's drag.
    const osg::Vec2 x = screen.handle({1.1f, 0, 0});
    tool.recordOnNextApply = true;
    screen.mouse(FL_MOVE, 0, x);
    EXPECT_TRUE(tool.getGizmo()->getGadget(0)->isHighlighted());
    EXPECT_FALSE(tool.recordOnNextApply);
    EXPECT_FALSE(tool.begun.empty());
    screen.picture("ScaleGizmoHover");
    screen.mouse(FL_MOVE, 0, x + osg::Vec2(0, 60));
    EXPECT_FALSE(tool.getGizmo()->getGadget(0)->isHighlighted());

    // Ten pixels out along the X handle, then back.
    screen.drag(x, {10, 0}, 5);
    EXPECT_NEAR(tool.total.x(), std::pow(1.05, 10), 1e-3);
    EXPECT_EQ(tool.total.y(), 1.0);
    EXPECT_EQ(tool.total.z(), 1.0);
    screen.drag(x, {-10, 0}, 5);
    EXPECT_NEAR(tool.total.x(), 1.0, 1e-3);

    // The XY triangle, 12 pixels right and 5 up in one step: uniformly by the larger
    // motion, or each axis by its own share of the 13 pixels travelled.
    // Clear of the Z handle, which perspective makes look larger from above.
    const osg::Vec2 xy = screen.handle({0.2f, 0.1f, 0});
    Preferences::instance()->uniformScale = true;
    tool.total = osg::Vec3d(1, 1, 1);
    screen.drag(xy, {12, -5}, 1);
    EXPECT_NEAR(tool.total.x(), std::pow(1.05, 12), 2e-2);
    EXPECT_NEAR(tool.total.y(), std::pow(1.05, 12), 2e-2);
    EXPECT_EQ(tool.total.z(), 1.0);
    Preferences::instance()->uniformScale = false;
    tool.total = osg::Vec3d(1, 1, 1);
    screen.drag(xy, {12, -5}, 1);
    EXPECT_NEAR(tool.total.x(), std::pow(1.05, 12), 2e-2);
    EXPECT_NEAR(tool.total.y(), std::pow(1.05, 5), 2e-2);
    EXPECT_EQ(tool.total.z(), 1.0);
}

// The camera standing at the pivot: the screen-scaling transform is held finite,
// and what the gadgets find or hand on is a number.
TEST(GizmoGl, ACameraAtThePivotGivesNoBadNumbers)
{
    REQUIRE_DISPLAY();
    RecordingTool tool;
    GizmoPane screen(tool, new MoveGizmo(&tool));
    screen.look({0, 0, -1}, {0, 1, 0}, 0.0);
    screen.settle();
    EXPECT_TRUE(std::isfinite(screen.unit())) << screen.unit();
    const osg::Vec2 centre(WIDTH / 2.0f, HEIGHT / 2.0f);
    testing::internal::CaptureStderr();
    screen.drag(centre, {30, 10});
    screen.drag(centre + osg::Vec2(100, 50), {-30, 10});
    testing::internal::GetCapturedStderr();
    for (const osg::Vec3d& d : tool.dragged) EXPECT_TRUE(gizmo::isFinite(d)) << d;
    // Back at a distance everything works again.
    screen.look({0, 0, -1}, {0, 1, 0}, 12.0);
    tool.dragged.clear();
    screen.drag(screen.handle({1.1f, 0, 0}), {20, 0});
    EXPECT_FALSE(tool.dragged.empty());
    EXPECT_GT(tool.moved().x(), 0.0);
}

// A projection that cannot be inverted (a degenerate camera leaves one until the next
// frame) fails at every mouse event of a hover and a drag: one line in the log, no
// dialog, nothing handed to the tool but the start of a point drag.
TEST(GizmoGl, AFailedProjectionIsLoggedOnceAndShowsNoDialog)
{
    REQUIRE_DISPLAY();
    struct Warnings : zelktest::TestFrameworkHooks
    {
        Warnings() { zelk::installFrameworkHooks(this); }
        ~Warnings() override { zelktest::installTestFrameworkHooks(); }
        void warning(const std::string& text, bool, int) override { texts.push_back(text); }
        std::vector<std::string> texts;
    } warnings;
    RecordingTool tool;
    GizmoPane screen(tool, new MoveGizmo(&tool));
    const osg::Vec2 tip = screen.handle({1.1f, 0, 0});
    screen.pane->getSceneView()->setProjectionMatrix(osg::Matrixd::scale(0, 0, 0));
    testing::internal::CaptureStderr();
    for (int i = 0; i < 3; ++i) screen.mouse(FL_MOVE, 0, tip + osg::Vec2(i, 0));
    screen.drag(tip, {20, 0});
    const std::string err = testing::internal::GetCapturedStderr();
    size_t lines = 0;
    for (size_t at = err.find("Couldn't project window coordinates"); at != std::string::npos;
         at = err.find("Couldn't project window coordinates", at + 1))
        ++lines;
    EXPECT_EQ(lines, 1u) << err;
    EXPECT_TRUE(warnings.texts.empty()) << warnings.texts.front();
    EXPECT_TRUE(tool.dragged.empty() || tool.moved() == osg::Vec3d()) << tool.moved();
    for (const osg::Vec3d& p : tool.picked) EXPECT_TRUE(gizmo::isFinite(p)) << p;
}
