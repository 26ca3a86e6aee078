// What a document's pane shows and picks in the main window, for models made by the
// tests: faces lit on both sides, meshes placed by their matrices and picked by a
// click, wireframe lines in black.
#include <support/GuiTestSupport.h>

#include "DisplayTestSupport.h"
#include "MainWindowFixture.h"

#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <selection/SelectionSet.h>

#include <viewport/Viewport.h>

#include <display/DisplaySync.h>

#include <fltapi/MeshRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <framework/Settings.h>
#include <framework/ZelkButton.h>
#include <framework/base/Preferences.h>

#include <support/TestSupport.h>

#include <osg/io_utils>
#include <osgUtil/SceneView>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/gl.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace displaytest;

namespace {

/// A colour read from the screen, 0..1.
struct Pixel
{
    float r = 0, g = 0, b = 0;
};

class ViewportLookTest : public MainWindowFixture
{
protected:
    /// Writes the database to `name` and opens it; its pane, looking down at the XY
    /// plane with the whole model in view, or null.
    Viewport* open(Builder& db, const std::string& name)
    {
        const std::string path = dir.file(name);
        if (!writeCopy(*db.file, path)) return nullptr;
        gui->getDocuments().openCB(path, false);
        runFor(30, [&] { return !gui->getDocuments().isOpening(); });
        Model* model = gui->getCurrentModel();
        if (!model || model->getPanes().getViewports().empty()) return nullptr;
        Viewport* pane = model->getPanes().getViewports().front();
        osg::Vec3f down(0, 0, -1);
        pane->setViewDirection(down, osg::Vec3f(0, 1, 0));
        pane->fitInView();
        return pane;
    }

    /// Presses the mode button of selection mode `mode` (4: objects).
    void pressMode(int mode)
    {
        const auto& modes = MainWindowUi::kModeNumbers;
        const auto buttons = gui->getMainWindow()->modeButtonList();
        const size_t at = static_cast<size_t>(std::find(modes.begin(), modes.end(), mode) - modes.begin());
        ASSERT_LT(at, buttons.size());
        buttons[at]->setonly();
        buttons[at]->do_callback();
    }

    /// The pane's pixels as it draws now, rows from the top.
    std::vector<unsigned char> picture(Viewport* pane)
    {
        for (int i = 0; i < 10; ++i) Fl::wait(0.02);
        pane->redraw();
        Fl::flush();
        pane->make_current();
        uchar* pixels = fl_read_image(nullptr, 0, 0, pane->w(), pane->h());
        std::vector<unsigned char> copy;
        if (pixels) copy.assign(pixels, pixels + 3 * pane->w() * pane->h());
        delete[] pixels;
        zelktest::screenshot(gui->getMainWindow()->window, ::testing::UnitTest::GetInstance()->current_test_info()->name());
        return copy;
    }

    static Pixel at(const std::vector<unsigned char>& picture, Viewport* pane, int x, int y)
    {
        Pixel p;
        if (x < 0 || y < 0 || x >= pane->w() || y >= pane->h() || picture.empty()) return p;
        const unsigned char* rgb = &picture[3 * (static_cast<size_t>(y) * pane->w() + x)];
        p.r = rgb[0] / 255.0f;
        p.g = rgb[1] / 255.0f;
        p.b = rgb[2] / 255.0f;
        return p;
    }

    /// Where a model point lies in the pane, in FLTK's coordinates (y downward).
    static bool windowPoint(Viewport* pane, const osg::Vec3f& point, int& x, int& y)
    {
        osgUtil::SceneView* view = pane->getSceneView();
        view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        osg::Vec3f window;
        if (!view->projectObjectIntoWindow(point, window)) return false;
        x = static_cast<int>(window.x());
        y = pane->h() - 1 - static_cast<int>(window.y());
        return true;
    }

};

/// The vertex records of a face's list.
std::vector<fltapi::NormalVertexRecord*> verticesOf(fltapi::FaceRecord* face)
{
    std::vector<fltapi::NormalVertexRecord*> vertices;
    auto* list = static_cast<fltapi::VertexListRecord*>(face->getFirstChildWithOpcode(72));
    for (int i = 0; list && i < list->getNumVertices(); ++i)
        vertices.push_back(static_cast<fltapi::NormalVertexRecord*>(list->getVertex(i)));
    return vertices;
}

} // namespace

// Seen from behind, a face drawn on both sides takes the light as its front would.
TEST_F(ViewportLookTest, AFaceDrawnOnBothSidesIsLitFromBehindInSolid)
{
    Builder db;
    // Wound clockwise seen from above, its normals pointing down: the eye sees its back.
    fltapi::FaceRecord* face = db.face(db.node(db.header, 2), {{0, 0, 0}, {0, 1, 0}, {1, 1, 0}, {1, 0, 0}});
    face->setDrawType(1);
    Builder::setColour(face, 255, 255, 255, 2);
    for (fltapi::NormalVertexRecord* vertex : verticesOf(face)) vertex->setNormal(0, 0, -1);
    Viewport* pane = open(db, "back.flt");
    ASSERT_NE(pane, nullptr);
    pane->setAppearance(2);
    int x = 0, y = 0;
    ASSERT_TRUE(windowPoint(pane, osg::Vec3f(0.5f, 0.5f, 0), x, y));
    const Pixel centre = at(picture(pane), pane, x, y);
    EXPECT_GT(centre.r, 0.6f) << "the back of the face is dark: " << centre.r;
    EXPECT_NEAR(centre.r, centre.b, 0.05f);
}

namespace {

/// A white mesh, unlit, over the unit square at z = 0 below `parent`.
fltapi::MeshRecord* whiteMesh(Builder& db, fltapi::PrimNodeRecord* parent)
{
    fltapi::MeshRecord* mesh = db.mesh(parent, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {1, 1, 0}});
    mesh->setField<uint8_t>(52, 0);
    mesh->setField<uint32_t>(48, mesh->getField<uint32_t>(48) | fltapi::MeshRecord::NO_COLOR);
    return mesh;
}

bool isWhite(const Pixel& p) { return p.r > 0.9f && p.g > 0.9f && p.b > 0.9f; }

} // namespace

// A mesh's matrix record moves it where the file says, beside a face at the origin.
TEST_F(ViewportLookTest, AMeshIsDrawnWhereItsMatrixPutsIt)
{
    Builder db;
    auto* group = db.node(db.header, 2);
    fltapi::FaceRecord* face = db.face(group, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    Builder::setColour(face, 255, 0, 0, 0);
    db.translate(whiteMesh(db, group), {3, 0, 0});
    Viewport* pane = open(db, "placed.flt");
    ASSERT_NE(pane, nullptr);
    pane->setAppearance(2);
    const std::vector<unsigned char> shown = picture(pane);
    int x = 0, y = 0;
    ASSERT_TRUE(windowPoint(pane, osg::Vec3f(3.5f, 0.5f, 0), x, y));
    EXPECT_TRUE(isWhite(at(shown, pane, x, y))) << "no mesh where its matrix puts it";
    ASSERT_TRUE(windowPoint(pane, osg::Vec3f(0.5f, 0.5f, 0), x, y));
    const Pixel origin = at(shown, pane, x, y);
    EXPECT_TRUE(origin.r > 0.9f && origin.g < 0.1f) << "the face is covered";
}

// A click on a mesh picks the node above it of the selection mode, where the mesh is
// drawn: its matrix moved it away from where its vertices are.
TEST_F(ViewportLookTest, AClickOnAPlacedMeshSelectsTheNodesAboveIt)
{
    Builder db;
    auto* group = db.node(db.header, 2);
    group->setName("g1", true);
    auto* object = db.node(group, 4);
    object->setName("o1", true);
    db.translate(whiteMesh(db, object), {3, 0, 0});
    // A face at the origin, so that the pane looks at both places.
    Builder::setColour(db.face(db.node(db.header, 4), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}), 255, 0, 0, 0);
    Viewport* pane = open(db, "pick.flt");
    ASSERT_NE(pane, nullptr);
    picture(pane);
    Model* model = gui->getCurrentModel();
    const auto buttons = gui->getMainWindow()->modeButtonList();
    const auto& modes = MainWindowUi::kModeNumbers;
    struct Case
    {
        int mode;
        const char* selected;
    };
    for (const Case& c : {Case{4, "o1"}, Case{5, "g1"}})
    {
        SCOPED_TRACE(c.mode);
        const size_t i = static_cast<size_t>(std::find(modes.begin(), modes.end(), c.mode) - modes.begin());
        ASSERT_LT(i, buttons.size());
        buttons[i]->setonly();
        buttons[i]->do_callback();
        model->getSelectionSet()->clear(false, false);
        int x = 0, y = 0;
        ASSERT_TRUE(windowPoint(pane, osg::Vec3f(3.5f, 0.5f, 0), x, y));
        zelktest::click(pane, x, y);
        Fl::check();
        EXPECT_EQ(model->getSelectionSet()->getNames(), std::set<std::string>{c.selected});
    }
}

// Outlines are black lines in the wireframe and scribed looks, also with the pane's
// lighting switched off (which would leave them in the faces' colours).
TEST_F(ViewportLookTest, OutlinesAreBlackWithOrWithoutThePanesLighting)
{
    Builder db;
    fltapi::FaceRecord* face = db.face(db.node(db.header, 4), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    Builder::setColour(face, 255, 0, 0, 2);
    Viewport* pane = open(db, "outline.flt");
    ASSERT_NE(pane, nullptr);
    for (bool lighting : {true, false})
        for (int appearance : {3, 1})
        {
            SCOPED_TRACE(std::string(lighting ? "lit" : "unlit") + (appearance == 3 ? ", wireframe" : ", scribed"));
            pane->setLightingOn(lighting);
            pane->setAppearance(appearance);
            const std::vector<unsigned char> shown = picture(pane);
            // The darkest pixel across the face's left side.
            int x = 0, y = 0;
            ASSERT_TRUE(windowPoint(pane, osg::Vec3f(0.0f, 0.5f, 0), x, y));
            float darkest = 1.0f;
            for (int dx = -2; dx <= 2; ++dx)
            {
                const Pixel p = at(shown, pane, x + dx, y);
                darkest = std::min(darkest, std::max({p.r, p.g, p.b}));
            }
            EXPECT_LT(darkest, 0.1f) << "no black line on the side";
        }
}

namespace {

/// How many pixels of `picture` left and right of window column `split` have the
/// normals' magenta.
std::pair<int, int> magentaLeftAndRight(const std::vector<unsigned char>& picture, int width, int split)
{
    std::pair<int, int> counts{0, 0};
    for (size_t i = 0; i + 2 < picture.size(); i += 3)
        if (picture[i] > 200 && picture[i + 1] < 60 && picture[i + 2] > 200)
            ++(static_cast<int>((i / 3) % width) < split ? counts.first : counts.second);
    return counts;
}

} // namespace

// With "Only Selection", the pane draws the normals of what is selected, and they
// follow the selection as it changes.
TEST_F(ViewportLookTest, NormalsOfOnlyTheSelectionFollowTheSelection)
{
    ViewportPreferencesBlock stored = Settings::instance()->getViewportPreferences();
    stored.normalColor = osg::Vec3f(1, 0, 1);
    stored.normalScale = 0.6;
    stored.normalsOnlyForSelection = true;
    Settings::instance()->setViewportPreferences(stored);
    Builder db;
    for (int i = 0; i < 2; ++i)
    {
        auto* object = db.node(db.header, 4);
        object->setName(i == 0 ? "left" : "right", true);
        const float x = 3.0f * i;
        fltapi::FaceRecord* face = db.face(object, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
        Builder::setColour(face, 128, 128, 128, 2);
        // Sideways, so that they show from above.
        for (fltapi::NormalVertexRecord* vertex : verticesOf(face)) vertex->setNormal(0, 1, 0);
    }
    Viewport* pane = open(db, "normals.flt");
    ASSERT_NE(pane, nullptr);
    Model* model = gui->getCurrentModel();
    ZelkButton* normalsButton = gui->getMainWindow()->displayToggleList()[1];
    normalsButton->value(1);
    normalsButton->do_callback();
    int split = 0, y = 0;
    ASSERT_TRUE(windowPoint(pane, osg::Vec3f(2, 0.5f, 0), split, y));
    EXPECT_EQ(magentaLeftAndRight(picture(pane), pane->w(), split), std::make_pair(0, 0)) << "nothing is selected";

    pressMode(4);
    int x = 0;
    ASSERT_TRUE(windowPoint(pane, osg::Vec3f(3.5f, 0.5f, 0), x, y));
    zelktest::click(pane, x, y);
    Fl::check();
    ASSERT_EQ(model->getSelectionSet()->getNames(), std::set<std::string>{"right"});
    std::pair<int, int> shown = magentaLeftAndRight(picture(pane), pane->w(), split);
    EXPECT_EQ(shown.first, 0);
    EXPECT_GT(shown.second, 10) << "the selected face shows no normals";

    gui->getWindowController().selectAll();
    Fl::check();
    shown = magentaLeftAndRight(picture(pane), pane->w(), split);
    EXPECT_GT(shown.first, 10);
    EXPECT_GT(shown.second, 10);

    gui->getWindowController().selectNone();
    Fl::check();
    EXPECT_EQ(magentaLeftAndRight(picture(pane), pane->w(), split), std::make_pair(0, 0));
}

namespace {

/// The pane's last frame as OpenGL holds it (its back buffer), rows from the bottom.
std::vector<unsigned char> readPane(Viewport* pane)
{
    pane->make_current();
    std::vector<unsigned char> pixels(3 * static_cast<size_t>(pane->w()) * pane->h());
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, pane->w(), pane->h(), GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

/// The pane's frame drawn whole now, as `readPane` reads it.
std::vector<unsigned char> wholeFrame(Viewport* pane)
{
    pane->redraw();
    Fl::flush();
    return readPane(pane);
}

/// Turns the event loop, one turn at a time, until the pane has shown a frame more
/// than `shown` (at most ten seconds); the turns it took.
int turnsUntilShown(Viewport* pane, unsigned shown)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int turns = 0;
    while (pane->getFramesShown() == shown && std::chrono::steady_clock::now() < end)
    {
        Fl::wait(0.0);
        ++turns;
    }
    return turns;
}

} // namespace

// A large display is drawn a slice a turn of the event loop into the back buffer and
// shown once its last slice is drawn: the picture is the one the whole frame draws in
// one go, opaque and transparent faces and the selection's highlight alike. A view
// change while slices are drawn starts the frame again for the new view; a frame given
// up twice in a row for a new one makes the next one whole.
TEST_F(ViewportLookTest, AFrameDrawnInSlicesShowsWhatTheWholeFrameShows)
{
    struct DefaultSlicing
    {
        ~DefaultSlicing() { Viewport::setFrameSlicing(0, 0); }
    } restore;
    Builder db;
    for (int i = 0; i < 8; ++i)
    {
        auto* object = db.node(db.header, 4);
        object->setName("o" + std::to_string(i), true);
        const double x = 1.5 * (i % 4), y = 1.5 * (i / 4);
        fltapi::FaceRecord* face = db.face(object, {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}});
        Builder::setColour(face, static_cast<unsigned char>(40 + 25 * i), static_cast<unsigned char>(200 - 20 * i), 90, 2);
        if (i % 2 == 0) continue;
        // Glass over this face and its left neighbour.
        fltapi::FaceRecord* glass =
            db.face(object, {{x - 1.2, y + 0.2, 0.5}, {x + 0.8, y + 0.2, 0.5}, {x + 0.8, y + 0.8, 0.5}, {x - 1.2, y + 0.8, 0.5}});
        Builder::setColour(glass, 250, 250, 250, 2);
        glass->setTransparency(40000);
    }
    Viewport* pane = open(db, "slices.flt");
    ASSERT_NE(pane, nullptr);
    picture(pane);
    pressMode(4);
    int x = 0, y = 0;
    ASSERT_TRUE(windowPoint(pane, osg::Vec3f(3.1f, 0.5f, 0), x, y));
    zelktest::click(pane, x, y);
    Fl::check();
    ASSERT_EQ(gui->getCurrentModel()->getSelectionSet()->getNames(), std::set<std::string>{"o2"});

    picture(pane);
    const std::vector<unsigned char> whole = wholeFrame(pane);
    ASSERT_EQ(pane->getSliceCount(), 1u) << "a small display is drawn in one go";

    // Every drawable a slice of its own.
    Viewport::setFrameSlicing(1, 1);
    unsigned shown = pane->getFramesShown();
    pane->redraw();
    Fl::wait(0.0);
    EXPECT_TRUE(pane->isDrawingSlices());
    EXPECT_EQ(pane->getFramesShown(), shown) << "a frame is shown before its last slice";
    EXPECT_GT(turnsUntilShown(pane, shown), 2);
    EXPECT_GT(pane->getSliceCount(), 4u);
    const std::vector<unsigned char> sliced = readPane(pane);
    zelktest::screenshot(gui->getMainWindow()->window, "AFrameDrawnInSlices");
    ASSERT_EQ(sliced.size(), whole.size());
    EXPECT_TRUE(sliced == whole) << "the sliced frame differs from the whole one";

    // The view turns while the slices are drawn, with no redraw asked for.
    shown = pane->getFramesShown();
    pane->redraw();
    Fl::wait(0.0);
    ASSERT_TRUE(pane->isDrawingSlices());
    osg::Vec3f slanted(0.4f, 0.3f, -1.0f);
    pane->setViewDirection(slanted, osg::Vec3f(0, 1, 0));
    turnsUntilShown(pane, shown);
    EXPECT_EQ(pane->getFramesShown(), shown + 1);
    EXPECT_GT(pane->getSliceCount(), 4u);
    const std::vector<unsigned char> turned = readPane(pane);
    zelktest::screenshot(gui->getMainWindow()->window, "AFrameDrawnInSlicesAfterTurning");
    Viewport::setFrameSlicing(0, 0);
    EXPECT_TRUE(wholeFrame(pane) == turned) << "the frame started again is not the new view's";
    EXPECT_FALSE(turned == whole);

    // Redraws asked for while slices are drawn: each starts the frame again, until the
    // frames given up have kept the pane from showing one for a moment (0.3 s); the
    // next is drawn whole.
    Viewport::setFrameSlicing(1, 1);
    shown = pane->getFramesShown();
    for (int i = 0; i < 2; ++i)
    {
        pane->redraw();
        Fl::wait(0.0);
        Fl::wait(0.0);
        ASSERT_TRUE(pane->isDrawingSlices());
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    pane->redraw();
    Fl::wait(0.0);
    EXPECT_FALSE(pane->isDrawingSlices());
    EXPECT_EQ(pane->getFramesShown(), shown + 1);
    EXPECT_EQ(pane->getSliceCount(), 1u);
}

// The panes of a large display share the turns of the event loop: among them all, one
// slice (or the cull that starts a frame) a turn, and each shows its whole frame.
TEST_F(ViewportLookTest, PanesDrawingInSlicesTakeOneSliceATurnBetweenThem)
{
    struct Restore
    {
        int layout = Preferences::instance()->viewportLayout;
        Gui* gui;
        ~Restore()
        {
            Viewport::setFrameSlicing(0, 0);
            Preferences::instance()->viewportLayout = layout;
            gui->updateViewportLayout();
        }
    } restore{Preferences::instance()->viewportLayout, gui};
    Builder db;
    for (int i = 0; i < 6; ++i)
    {
        auto* object = db.node(db.header, 4);
        object->setName("o" + std::to_string(i), true);
        const double x = 1.5 * i;
        db.face(object, {{x, 0, 0}, {x + 1, 0, 0}, {x + 1, 1, 0}, {x, 1, 0}});
    }
    ASSERT_NE(open(db, "panes.flt"), nullptr);
    Preferences::instance()->viewportLayout = 2;
    gui->updateViewportLayout();
    const std::vector<Viewport*> panes = gui->getCurrentModel()->getPanes().getViewports();
    ASSERT_EQ(panes.size(), 2u);
    for (int i = 0; i < 10; ++i) Fl::wait(0.02);

    Viewport::setFrameSlicing(1, 1);
    std::vector<unsigned> shown;
    for (Viewport* pane : panes)
    {
        shown.push_back(pane->getFramesShown());
        pane->redraw();
    }
    // How far a pane's frame has come: started, its slices, shown.
    auto progress = [&](size_t k) {
        const Viewport* pane = panes[k];
        return (pane->getFramesShown() - shown[k]) * 100000 +
               (pane->isDrawingSlices() ? 1 + pane->getSlicesDrawn() : 0);
    };
    std::vector<size_t> before{progress(0), progress(1)};
    int turns = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while ((panes[0]->getFramesShown() == shown[0] || panes[1]->getFramesShown() == shown[1]) &&
           std::chrono::steady_clock::now() < end)
    {
        Fl::wait(0.0);
        ++turns;
        const std::vector<size_t> now{progress(0), progress(1)};
        EXPECT_FALSE(now[0] != before[0] && now[1] != before[1]) << "both panes went on in turn " << turns;
        before = now;
    }
    EXPECT_EQ(panes[0]->getFramesShown(), shown[0] + 1);
    EXPECT_EQ(panes[1]->getFramesShown(), shown[1] + 1);
    EXPECT_GT(panes[0]->getSliceCount(), 2u);
    EXPECT_GT(panes[1]->getSliceCount(), 2u);
}
