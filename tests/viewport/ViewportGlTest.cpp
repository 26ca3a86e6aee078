// Viewports on a (virtual) screen: a database drawn in one and in four panes with
// the grid, compared with the pictures kept beside this test (ZELK_WRITE_REFERENCE=1
// writes them anew); camera drags, a middle click on the grid and a face pick fed
// as FLTK events. Needs an X display (run under xvfb-run); skipped without one.

#include <support/TestHooks.h>
#include "DisplayTestSupport.h"
#include "ViewportTestSupport.h"

#include <support/GuiTestSupport.h>
#include <support/TestSupport.h>

#include <display/DisplaySync.h>

#include <plugins/FilePlugins.h>

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <osg/Image>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

using namespace viewporttest;

// Fonts that Xft loads through fontconfig stay cached for the life of the display connection.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

namespace {

/// A box from (1, 1, 0) to (3, 3, 2) of six unlit faces in six colours, beside the grid's origin.
struct BoxDatabase
{
    BoxDatabase() : document((build(), db.file.get()))
    {
        document.build();
    }
    void build()
    {
        auto* object = db.node(db.header, 4);
        const std::vector<std::vector<osg::Vec3d>> sides = {
            {{1, 1, 0}, {1, 3, 0}, {3, 3, 0}, {3, 1, 0}}, {{1, 1, 2}, {3, 1, 2}, {3, 3, 2}, {1, 3, 2}},
            {{1, 1, 0}, {3, 1, 0}, {3, 1, 2}, {1, 1, 2}}, {{1, 3, 0}, {1, 3, 2}, {3, 3, 2}, {3, 3, 0}},
            {{1, 1, 0}, {1, 1, 2}, {1, 3, 2}, {1, 3, 0}}, {{3, 1, 0}, {3, 3, 0}, {3, 3, 2}, {3, 1, 2}}};
        const unsigned char colours[6][3] = {{200, 200, 40},  {220, 60, 60},  {60, 160, 60},
                                             {60, 60, 220}, {200, 120, 40}, {160, 60, 200}};
        for (size_t i = 0; i < sides.size(); ++i)
        {
            faces.push_back(db.face(object, sides[i]));
            displaytest::Builder::setColour(faces.back(), colours[i][0], colours[i][1], colours[i][2], 0);
        }
    }

    displaytest::Builder db;
    std::vector<fltapi::FaceRecord*> faces;
    displaytest::Document document;
};

/// A window of `rows` x `columns` viewports of one model showing the box database.
struct PaneWindow
{
    PaneWindow(int rows, int columns, int paneWidth = 320, int paneHeight = 240)
        : window(columns * paneWidth, rows * paneHeight, "viewports")
    {
        window.begin();
        model = new TestModel(0, 0, window.w(), window.h());
        model->begin();
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                panes.push_back(new Viewport(c * paneWidth, r * paneHeight, paneWidth, paneHeight));
        model->end();
        window.end();
        for (size_t i = 0; i < panes.size(); ++i)
        {
            Viewport* v = panes[i];
            v->setSceneData(scene.get());
            v->setModelNode(box.document.root.get());
            v->setSync(&box.document.sync);
            v->setNodeMask(1u << i);
        }
        window.show();
        settle();
    }
    ~PaneWindow() { window.hide(); }

    void settle()
    {
        for (int i = 0; i < 20; ++i) Fl::wait(0.02);
        window.redraw();
        Fl::flush();
        for (int i = 0; i < 5; ++i) Fl::wait(0.02);
    }

    /// The window's pixels, bottom row first as OpenSceneGraph keeps images.
    osg::ref_ptr<osg::Image> picture()
    {
        settle();
        window.make_current();
        uchar* pixels = fl_read_image(nullptr, 0, 0, window.w(), window.h());
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->allocateImage(window.w(), window.h(), 1, GL_RGB, GL_UNSIGNED_BYTE);
        for (int y = 0; y < window.h(); ++y)
            std::copy(pixels + (window.h() - 1 - y) * window.w() * 3, pixels + (window.h() - y) * window.w() * 3,
                      image->data(0, y));
        delete[] pixels;
        return image;
    }

    BoxDatabase box;
    osg::ref_ptr<osg::Group> scene = new osg::Group;
    Fl_Window window;
    TestModel* model;
    std::vector<Viewport*> panes;
};

/// Compares with the reference picture of that name beside this test, or writes it.
void expectLikeReference(osg::Image& image, const std::string& name)
{
    const std::string reference = std::string(ZELK_TEST_SOURCE_DIR) + "/" + name + ".png";
    if (std::getenv("ZELK_WRITE_REFERENCE"))
    {
        ASSERT_TRUE(osgDB::writeImageFile(image, reference));
        return;
    }
    osg::ref_ptr<osg::Image> expected = osgDB::readRefImageFile(reference);
    ASSERT_TRUE(expected.valid()) << "cannot read " << reference;
    ASSERT_EQ(expected->s(), image.s());
    ASSERT_EQ(expected->t(), image.t());
    // Rasterisers may differ on edge pixels: a few may differ a lot, the rest barely.
    int far = 0;
    double total = 0.0;
    for (int y = 0; y < image.t(); ++y)
        for (int x = 0; x < image.s(); ++x)
        {
            const osg::Vec4 a = image.getColor(x, y), b = expected->getColor(x, y);
            const float d = std::max({std::abs(a.r() - b.r()), std::abs(a.g() - b.g()), std::abs(a.b() - b.b())});
            total += d;
            if (d > 0.1f) ++far;
        }
    const int pixels = image.s() * image.t();
    EXPECT_LT(far, pixels / 100) << "pixels far from " << reference;
    EXPECT_LT(total / pixels, 0.01) << "mean difference from " << reference;
}

/// Hands one FLTK mouse event at a position in the viewport to the viewport.
void mouse(Viewport* v, int event, int button, int state, int x, int y)
{
    Fl::e_x = x;
    Fl::e_y = y;
    Fl::e_keysym = FL_Button + button;
    Fl::e_state = state;
    Fl::e_clicks = 0;
    v->handle(event);
}

} // namespace

TEST(ViewportGl, ADatabaseIsFramedInOneAndInFourPanesWithTheGrid)
{
    REQUIRE_DISPLAY();
    {
        PaneWindow one(1, 1);
        osg::ref_ptr<osg::Image> picture = one.picture();
        expectLikeReference(*picture, "OnePaneReference");
    }
    PaneWindow four(2, 2);
    // Front (the first frame), top, right, and a perspective from above a corner.
    const osg::Vec3f directions[4] = {{0, 1, 0}, {0, 0, -1}, {-1, 0, 0}, {-1, 1, -0.8f}};
    for (int i = 1; i < 4; ++i)
    {
        osg::Vec3f d = directions[i];
        four.panes[i]->setViewDirection(d, osg::Vec3f());
        four.panes[i]->fitInView();
    }
    four.panes[2]->setProjectionMode(0);
    osg::ref_ptr<osg::Image> picture = four.picture();
    expectLikeReference(*picture, "FourPaneReference");
}

TEST(ViewportGl, RightDragsRotateAndShiftDragsZoomByTheFormulas)
{
    REQUIRE_DISPLAY();
    PaneWindow screen(1, 1, 400, 200);
    Viewport* v = screen.panes[0];
    ModManipulator& camera = *v->getManipulator();
    camera.setRotateSensitivity(2.0f);
    camera.setZoomSensitivity(3.0f);
    const osg::Quat start = camera.getRotation();
    // Along the middle row from the centre to three quarters across: a turn of
    // -0.5 * 2 radians about the camera's up axis.
    mouse(v, FL_PUSH, 3, FL_BUTTON3, 200, 100);
    mouse(v, FL_DRAG, 3, FL_BUTTON3, 300, 100);
    mouse(v, FL_RELEASE, 3, 0, 300, 100);
    const osg::Quat expected = start * osg::Quat(-1.0, start * osg::Vec3d(0, 1, 0));
    EXPECT_NEAR(std::abs(camera.getRotation().asVec4() * expected.asVec4()), 1.0, 1e-6);
    // Shift: upward by a quarter of the height (y' + 0.5) zooms out by 0.5 * 3.
    const double distance = camera.getDistance();
    mouse(v, FL_PUSH, 3, FL_BUTTON3 | FL_SHIFT, 200, 100);
    mouse(v, FL_DRAG, 3, FL_BUTTON3 | FL_SHIFT, 200, 50);
    mouse(v, FL_RELEASE, 3, FL_SHIFT, 200, 50);
    EXPECT_NEAR(camera.getDistance(), distance + 1.5, 1e-4);
    // The mouse wheel zooms in by a tenth of the step times the sensitivity.
    Fl::e_dy = 1;
    Fl::e_state = 0;
    v->handle(FL_MOUSEWHEEL);
    EXPECT_NEAR(camera.getDistance(), distance + 1.5 - 0.3, 1e-4);
    Fl::e_state = 0;
}

TEST(ViewportGl, MiddleClickOnTheGridGivesTheToolTheSnappedPoint)
{
    REQUIRE_DISPLAY();
    TestSelectionHooks selection;
    PaneWindow screen(1, 1);
    Viewport* v = screen.panes[0];
    TestTool tool;
    v->setTool(&tool);
    v->setGridSnap(true);
    osg::Vec3f down(-0.3f, 0.4f, -1.0f);
    v->setViewDirection(down, osg::Vec3f());
    screen.settle();
    osg::Vec3f window;
    v->getSceneView()->setViewMatrix(v->getManipulator()->getInverseMatrix());
    ASSERT_TRUE(v->getSceneView()->projectObjectIntoWindow(osg::Vec3f(-2, 3, 0), window));
    ASSERT_TRUE(window.valid());
    // Three pixels beside the crossing (-2, 3); FLTK's y runs downward.
    const int x = static_cast<int>(window.x()) + 3, y = v->h() - static_cast<int>(window.y()) - 2;
    mouse(v, FL_PUSH, 2, FL_BUTTON2, x, y);
    mouse(v, FL_RELEASE, 2, 0, x, y);
    ASSERT_FALSE(tool.picked.empty());
    EXPECT_NEAR((tool.picked.back() - osg::Vec3d(-2, 3, 0)).length(), 0.0, 1e-6) << tool.picked.back();
    v->setTool(nullptr);
}

TEST(ViewportGl, AFacePickGivesTheFaceAndTheHitPoint)
{
    REQUIRE_DISPLAY();
    TestSelectionHooks selection;
    PaneWindow screen(1, 1);
    Viewport* v = screen.panes[0];
    // The selection set is the selection layer's: here only a token that one exists.
    int token = 0;
    v->setSelectionSet(reinterpret_cast<SelectionSet*>(&token));
    v->setSelectionMode(3);
    // Looking straight down at the box's top from above its centre.
    v->getManipulator()->setView(osg::Vec3f(2, 2, 1), 10.0, osg::Quat());
    screen.settle();
    mouse(v, FL_PUSH, 1, FL_BUTTON1, v->w() / 2, v->h() / 2);
    mouse(v, FL_RELEASE, 1, 0, v->w() / 2, v->h() / 2);
    ASSERT_TRUE(selection.last.hit);
    ASSERT_EQ(selection.last.polygons.size(), 1u);
    EXPECT_EQ(screen.box.document.sync.getFaceRecord(selection.last.polygons[0].get()), screen.box.faces[1])
        << "the top face";
    EXPECT_NEAR((selection.last.point - osg::Vec3d(2, 2, 2)).length(), 0.0, 1e-2) << selection.last.point;

    // An object pick through the same point gives the object's node.
    v->setSelectionMode(4);
    PickHits hits;
    ASSERT_TRUE(v->pickLine(v->w() / 2, v->h() / 2, hits));
    ASSERT_EQ(hits.nodes.size(), 1u);
    EXPECT_NE(screen.box.document.sync.getObjectRecord(hits.nodes[0].get()), nullptr);
    // Nothing beside the box.
    v->setSelectionMode(3);
    EXPECT_FALSE(v->pickLine(5, 5, hits));
    v->setSelectionSet(nullptr);
}

namespace {

/// Answers the capture's save dialog with a fixed path and filter.
struct CaptureDialogHooks : zelktest::TestFrameworkHooks
{
    CaptureDialogHooks() { zelk::installFrameworkHooks(this); }
    ~CaptureDialogHooks() override { zelktest::installTestFrameworkHooks(); }
    std::string chooseFile(const std::string&, const std::string&, bool, const std::string&,
                           std::string& pattern) override
    {
        pattern = filter;
        return path;
    }
    std::string path;
    std::string filter;
};

/// An image file read by ImageMagick as RGB rows from the bottom; null when it cannot.
osg::ref_ptr<osg::Image> readWithImageMagick(const std::string& file, const std::string& raw, int width, int height)
{
    const std::string command = "convert '" + file + "' -flatten -flip -depth 8 rgb:'" + raw + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0) return nullptr;
    const std::vector<unsigned char> bytes = zelktest::readBytes(raw);
    if (bytes.size() != static_cast<size_t>(width) * height * 3) return nullptr;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(width, height, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::copy(bytes.begin(), bytes.end(), image->data());
    return image;
}

} // namespace

TEST(ViewportGl, CaptureScreenWritesThePaneInEveryFormat)
{
    REQUIRE_DISPLAY();
    if (std::system("convert -version >/dev/null 2>&1") != 0) GTEST_SKIP() << "ImageMagick is not installed";
    zelk::registerFilePlugins();
    zelktest::TempDir dir;
    CaptureDialogHooks dialog;
    PaneWindow one(1, 1);
    Viewport* pane = one.panes[0];
    osg::ref_ptr<osg::Image> window = one.picture();

    struct Case
    {
        const char* name;
        const char* filter;
        double tolerance;
    };
    // The chosen filter adds its extension to a bare name; JPEG loses a little.
    const Case cases[] = {{"shot", "*.{jpg,jpe,jpeg}", 0.04},
                          {"shot", "*.png", 0.02},
                          {"shot.rgb", "*.{rgb,rgba,int,inta,sgi,bw}", 0.02},
                          {"shot", "*.{tif,tiff}", 0.02},
                          {"shot.xpm", "*.xpm", 0.02}};
    const char* written[] = {"shot.jpg", "shot.png", "shot.rgb", "shot.tif", "shot.xpm"};
    for (size_t i = 0; i < 5; ++i)
    {
        const Case& c = cases[i];
        dialog.path = dir.file(c.name);
        dialog.filter = c.filter;
        pane->captureScreen();
        EXPECT_TRUE(pane->isCaptureRequested());
        pane->redraw();
        one.settle();
        // A loaded machine may take a few more rounds before the pane draws.
        for (int round = 0; round < 200 && pane->isCaptureRequested(); ++round)
        {
            pane->redraw();
            Fl::flush();
            Fl::wait(0.05);
        }
        EXPECT_FALSE(pane->isCaptureRequested()) << c.filter;
        osg::ref_ptr<osg::Image> capture =
            readWithImageMagick(dir.file(written[i]), dir.file("raw"), window->s(), window->t());
        ASSERT_TRUE(capture.valid()) << "cannot read back " << written[i];
        // The capture holds the background and the scene, not the frame, axes and
        // letters drawn over them afterwards: nearly all pixels agree with the window.
        int far = 0;
        double total = 0.0;
        for (int y = 0; y < window->t(); ++y)
            for (int x = 0; x < window->s(); ++x)
            {
                const osg::Vec4 a = window->getColor(x, y), b = capture->getColor(x, y);
                const float d =
                    std::max({std::abs(a.r() - b.r()), std::abs(a.g() - b.g()), std::abs(a.b() - b.b())});
                total += d;
                if (d > 0.2f) ++far;
            }
        const int pixels = window->s() * window->t();
        EXPECT_LT(far, pixels / 20) << written[i];
        EXPECT_LT(total / pixels, c.tolerance) << written[i];
        // The gradient: the top row is the darker sky colour, the bottom row the lighter.
        EXPECT_LT(capture->getColor(5, window->t() - 3).b(), capture->getColor(5, 2).b() + 0.01f) << written[i];
        EXPECT_LT(capture->getColor(5, window->t() - 3).r(), capture->getColor(5, 2).r() - 0.2f) << written[i];
    }
    EXPECT_EQ(zelktest::findFiles(dir.path(), "").size(), 6u) << "five captures and the raw read-back";
}
