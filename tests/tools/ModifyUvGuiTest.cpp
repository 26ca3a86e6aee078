// The UV editor in the running program: its button and panel, the refusal of an
// ambiguous texture, the "Modify UV" window at its size over the layer's texture with
// its shaders compiled and linked, a point picked and dragged in the view (moved in
// the 2D view and in the 3D display's arrays, one undo step, a shared coordinate moved
// once), the recorded line replaying to the same bytes, and the picture of the view;
// the frame's scale and rotate handles, the mirror buttons and the shrink mode, each one
// undo step; Fit Viewport framing the edited polygons in the 3D view; external
// references shown greyed and never picked; outlines left out of the drawing changing
// no pixel; a recorded drag among polygons of one name replaying onto the same ones.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"
#include "../support/GuiTestSupport.h"
#include "../support/ImageReference.h"

#include <tools/MapTexture.h>
#include <tools/ModifyUvTool.h>
#include <tools/ModifyUvViewport.h>

#include <scripting/ScriptEditorWindow.h>

#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/ScriptSession.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <selection/SelectionPaths.h>
#include <selection/SelectionSet.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <framework/CommandHistory.h>
#include <framework/ZelkButton.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Window.H>
#include <FL/gl.h>

#include <osg/Image>
#include <osg/Program>
#include <osgDB/WriteFile>
#include <osgUtil/SceneView>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <set>
#include <sstream>

namespace modifyuvguitest {

/// A 256 x 128 texture: four coloured quarters, so that the picture shows which way up
/// it is.
bool writeQuarters(const std::string& path)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(256, 128, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    for (int y = 0; y < 128; ++y)
        for (int x = 0; x < 256; ++x)
        {
            unsigned char* p = image->data(x, y);
            const bool right = x >= 128, top = y >= 64;
            p[0] = right ? 220 : 40;
            p[1] = top ? 200 : 60;
            p[2] = right == top ? 200 : 50;
            p[3] = 255;
        }
    return osgDB::writeImageFile(*image, path);
}

class ModifyUvGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holds f1 (a unit square, coordinates 0..1, texture 0) and f2, a triangle
    /// whose first coordinate is f1's third; o2 holds g1, with texture 1.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        ASSERT_TRUE(writeQuarters(dir.file("tex.png")));
        displaytest::Builder b;
        b.texture(0, dir.file("tex.png"));
        b.texture(1, dir.file("tex.png"));
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* f1 =
            b.uvFace(o1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        f1->setName("f1", true);
        f1->setTextureIndex(0, 0);
        fltapi::FaceRecord* f2 = b.uvFace(o1, {{2, 2, 0}, {3, 2, 0}, {3, 3, 0}}, {{1, 1}, {0.75f, 0.5f}, {0.5f, 0.25f}});
        f2->setName("f2", true);
        f2->setTextureIndex(0, 0);
        fltapi::PrimNodeRecord* o2 = b.node(b.header, 4);
        o2->setName("o2", true);
        fltapi::FaceRecord* g1 = b.uvFace(o2, {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}});
        g1->setName("g1", true);
        g1->setTextureIndex(0, 1);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
        Fl::check();
    }
    void TearDown() override
    {
        if (gui)
        {
            gui->getScriptSession().setRecording(false);
            gui->getScriptSession().setScriptEditor(nullptr);
        }
        ToolWindowFixture::TearDown();
    }
    void select(const std::set<std::string>& names)
    {
        gui->getCurrentModel()->getSelectionSet()->selectByName(names, true, false, false);
        settle();
    }
    /// Answers the message box that the next step shows, as its OK button would.
    static void dismissNextMessage(int& count)
    {
        zelktest::whenShown([&count] {
            for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
                if (w->modal() && w->label() && std::string(w->label()) != "Modify UV")
                {
                    ++count;
                    w->hide();
                    return;
                }
        });
    }
    ModifyUvTool* tool() const { return dynamic_cast<ModifyUvTool*>(gui->getCurrentModel()->getTool()); }
    fltapi::FaceRecord* face(const char* object, int index) const
    {
        return dynamic_cast<fltapi::FaceRecord*>(node(object)->getPrimaryChild(index));
    }
    static osg::Vec2f uvOf(fltapi::FaceRecord* f, int i)
    {
        osg::Vec2f uv;
        vertexTextureCoordinate(f->getVertex(i), uv);
        return uv;
    }
    /// The tool of the button, its panel's "Modify UV" pressed.
    void openEditor()
    {
        MainWindowUi* ui = gui->getMainWindow();
        ZelkButton* button = ui->toolButton("ModifyUvTool");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->active());
        button->value(1);
        button->do_callback();
        settle();
        ASSERT_NE(tool(), nullptr);
        ASSERT_NE(tool()->getPanel(), nullptr);
        tool()->getPanel()->modifyButton->do_callback();
        settle();
    }
    /// A left-button event at (x, y) of the view.
    static void mouse(ModifyUvViewport* view, int event, int state, const osg::Vec2f& at)
    {
        zelktest::mouseEvent(view, event, FL_LEFT_MOUSE, state, static_cast<int>(std::lround(at.x())),
                             static_cast<int>(std::lround(at.y())));
    }
    /// The view's pixels as its window shows them.
    static osg::ref_ptr<osg::Image> pictureOf(ModifyUvViewport* view)
    {
        Fl_Window* window = view->window();
        window->redraw();
        Fl::flush();
        window->make_current();
        const int w = view->w(), h = view->h();
        uchar* pixels = fl_read_image(nullptr, view->x(), view->y(), w, h);
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->allocateImage(w, h, 1, GL_RGB, GL_UNSIGNED_BYTE);
        for (int row = 0; row < h && pixels; ++row)
            std::memcpy(image->data(0, h - 1 - row), pixels + row * w * 3, static_cast<size_t>(w) * 3);
        delete[] pixels;
        return image;
    }

    ScriptEditorWindow editor;
};

TEST_F(ModifyUvGuiTest, AmbiguousTexturesAreRefusedWithoutAWindow)
{
    select({"o1", "o2"});
    int messages = 0;
    dismissNextMessage(messages);
    openEditor();
    EXPECT_EQ(messages, 1) << "Selected geometry has ambiguous or no texture for this layer.";
    EXPECT_EQ(tool()->getWindow(), nullptr);
    EXPECT_EQ(tool()->texture, -1);
    // Layer 1 of o1 has no texture at all.
    select({"o1"});
    tool()->getPanel()->layerChoice->value(1);
    tool()->getPanel()->layerChoice->do_callback();
    EXPECT_EQ(tool()->layer, 1);
    dismissNextMessage(messages);
    tool()->getPanel()->modifyButton->do_callback();
    settle();
    EXPECT_EQ(messages, 2);
    EXPECT_EQ(tool()->getWindow(), nullptr);
}

TEST_F(ModifyUvGuiTest, EditorOpensOverTheTextureAndADraggedPointIsOneUndoStep)
{
    select({"o1"});
    Model* model = gui->getCurrentModel();
    const std::vector<unsigned char> before = saved();
    gui->getScriptSession().setScriptEditor(&editor);
    gui->getScriptSession().setRecording(true);
    openEditor();
    ModifyUvTool* t = tool();
    Fl_Window* window = t->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(window->label(), "Modify UV");
    EXPECT_TRUE(window->visible());
    EXPECT_EQ(window->w(), 450);
    EXPECT_EQ(window->h(), 225 + 70);
    ModifyUvViewport* view = t->getView();
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->x(), 0);
    EXPECT_EQ(view->y(), 35);
    EXPECT_EQ(view->w(), 450);
    EXPECT_EQ(view->h(), 225);
    EXPECT_STREQ(t->getWindowGui().textureName->label(), "tex.png");
    EXPECT_TRUE(t->getWindowGui().snap->value());
    EXPECT_FALSE(t->getWindowGui().freezeU->value());
    for (int i = 0; i < 8; ++i) EXPECT_EQ(t->getGroup(i)->getNumChildren(), t->getGroup(0)->getNumChildren());
    EXPECT_GT(t->getGroup(0)->getNumChildren(), 0u) << "the selection's highlight geometry";
    EXPECT_EQ(t->getGroup(5)->getNumParents(), 1u) << "the 3D point groups are shown in the viewports";

    // Fit Texture shows the unit square from bottom to top.
    t->getWindowGui().fitTexture->do_callback();
    settle();
    EXPECT_DOUBLE_EQ(view->getZoom(), 1.0);
    EXPECT_NEAR(view->toWindow(osg::Vec2f(0, 0)).y(), 225, 1e-3);
    EXPECT_NEAR(view->toWindow(osg::Vec2f(0, 1)).y(), 0, 1e-3);

    // The shaders compile and link in the view's context.
    osg::State* state = t->getSceneView()->getState();
    for (int i = 0; i < 5; ++i)
    {
        auto* program = dynamic_cast<osg::Program*>(
            ModifyUvTool::getStateSet(i)->getAttribute(osg::StateAttribute::PROGRAM));
        ASSERT_NE(program, nullptr) << i;
        osg::Program::PerContextProgram* pcp = program->getPCP(*state);
        ASSERT_NE(pcp, nullptr) << i;
        EXPECT_TRUE(pcp->isLinked()) << "program of group " << i;
    }
    zelktest::screenshot(window, "modify-uv-open");
    zelktest::expectLikeReference(*pictureOf(view), std::string(ZELK_TEST_SOURCE_DIR) + "/ModifyUvReference.png");

    // A click on f1's third coordinate (1, 1) selects it, and f2's first on the same spot.
    fltapi::FaceRecord* f1 = face("o1", 0);
    fltapi::FaceRecord* f2 = face("o1", 1);
    const osg::Vec2f at = view->toWindow(osg::Vec2f(1, 1));
    mouse(view, FL_PUSH, FL_BUTTON1, at);
    mouse(view, FL_RELEASE, 0, at);
    settle();
    EXPECT_EQ(view->getSelection().size(), 2u);
    const size_t commands = model->getCommandHistory().getUndoList().size();

    // Dragged 45 pixels left and 45 down, in steps: (1, 1) becomes (0.9, 0.8), each once.
    mouse(view, FL_PUSH, FL_BUTTON1, at);
    for (int i = 1; i <= 5; ++i) mouse(view, FL_DRAG, FL_BUTTON1, at + osg::Vec2f(-9.0f * i, 9.0f * i));
    mouse(view, FL_RELEASE, 0, at + osg::Vec2f(-45, 45));
    settle();
    EXPECT_NEAR(uvOf(f1, 2).x(), 0.9f, 1e-5);
    EXPECT_NEAR(uvOf(f1, 2).y(), 0.8f, 1e-5);
    EXPECT_EQ(uvOf(f2, 0), uvOf(f1, 2));
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Modify UV");
    // The 3D viewports draw the same coordinate from the display's arrays.
    ZelkPolygon* polygon = model->getSync()->getFaceNode(f1);
    ASSERT_NE(polygon, nullptr);
    auto* uvs = dynamic_cast<osg::Vec2Array*>(polygon->getGeometry()->getTexCoordArray(0));
    ASSERT_NE(uvs, nullptr);
    EXPECT_EQ((*uvs)[static_cast<size_t>(polygon->getFirst() + 2)], uvOf(f1, 2));
    ZelkPolygon* polygon2 = model->getSync()->getFaceNode(f2);
    ASSERT_NE(polygon2, nullptr);
    auto* uvs2 = dynamic_cast<osg::Vec2Array*>(polygon2->getGeometry()->getTexCoordArray(0));
    EXPECT_EQ((*uvs2)[static_cast<size_t>(polygon2->getFirst())], uvOf(f1, 2));
    zelktest::screenshot(window, "modify-uv-dragged");
    const std::vector<unsigned char> after = saved();

    // The recorded line.
    std::string line;
    std::istringstream lines(editor.getScript());
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("zelk.modifyUV(", 0) == 0) line = l;
    EXPECT_EQ(line.rfind("zelk.modifyUV(0, ", 0), 0u) << editor.getScript();
    EXPECT_NE(line.find("\"f1/V2\", 0.9000"), std::string::npos) << line;
    EXPECT_NE(line.find("\"f2/V0\", 0.9000"), std::string::npos) << line;

    // Ctrl+Z in the view undoes the drag and selects what it edited.
    Fl::e_keysym = 'z';
    Fl::e_state = FL_CTRL;
    view->handle(FL_SHORTCUT);
    Fl::e_state = 0;
    settle();
    EXPECT_EQ(uvOf(f1, 2), osg::Vec2f(1, 1));
    EXPECT_EQ(saved(), before);
    EXPECT_FALSE(view->getSelection().empty());

    // Closed, the recorded line gives the same bytes again.
    t->getWindowGui().close->do_callback();
    settle();
    EXPECT_EQ(t->getWindow(), nullptr);
    gui->getScriptSession().setRecording(false);
    ASSERT_FALSE(line.empty());
    script(line + "\n");
    EXPECT_EQ(saved(), after);
}

TEST_F(ModifyUvGuiTest, ClosingMidDragCommitsWhatTheDragChanged)
{
    select({"o1"});
    Model* model = gui->getCurrentModel();
    openEditor();
    ModifyUvViewport* view = tool()->getView();
    ASSERT_NE(view, nullptr);
    tool()->fitTexture();
    const osg::Vec2f at = view->toWindow(osg::Vec2f(1, 0));
    mouse(view, FL_PUSH, FL_BUTTON1, at);
    mouse(view, FL_RELEASE, 0, at);
    ASSERT_EQ(view->getSelection().size(), 1u);
    const size_t commands = model->getCommandHistory().getUndoList().size();
    mouse(view, FL_PUSH, FL_BUTTON1, at);
    mouse(view, FL_DRAG, FL_BUTTON1, at + osg::Vec2f(-45, 0));
    // The tool ends with the drag under way.
    gui->setTool(nullptr);
    settle();
    fltapi::FaceRecord* f1 = face("o1", 0);
    EXPECT_NEAR(uvOf(f1, 1).x(), 0.9f, 1e-5);
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1);
    model->getCommandHistory().undo();
    EXPECT_EQ(uvOf(f1, 1), osg::Vec2f(1, 0));
}

/// The frame's handles, the mirror buttons and the shrink mode, each drag or press one
/// "Modify UV" step that the view's Ctrl+Z takes back.
class ModifyUvHandlesGuiTest : public ModifyUvGuiTest
{
protected:
    /// Every coordinate of o1 selected by a band, the frame [0, 1] x [0, 1] well
    /// inside the view.
    ModifyUvViewport* openWithAllSelected()
    {
        select({"o1"});
        openEditor();
        ModifyUvViewport* view = tool()->getView();
        if (!view) return nullptr;
        view->fitView(osg::Vec2f(-0.5f, -0.5f), osg::Vec2f(1.5f, 1.5f));
        selectAllCoordinates(view);
        return view;
    }
    /// A plain band around the whole texture, away from the frame's handles.
    void selectAllCoordinates(ModifyUvViewport* view)
    {
        view->getSelection().clear();
        mouse(view, FL_PUSH, FL_BUTTON1, view->toWindow(osg::Vec2f(-0.3f, 1.3f)));
        mouse(view, FL_DRAG, FL_BUTTON1, view->toWindow(osg::Vec2f(1.3f, -0.3f)));
        mouse(view, FL_RELEASE, 0, view->toWindow(osg::Vec2f(1.3f, -0.3f)));
        settle();
    }
    /// A left drag from `from` by `by` pixels, in nine steps.
    void drag(ModifyUvViewport* view, const osg::Vec2f& from, const osg::Vec2f& by)
    {
        mouse(view, FL_PUSH, FL_BUTTON1, from);
        for (int i = 1; i <= 9; ++i) mouse(view, FL_DRAG, FL_BUTTON1, from + by * (static_cast<float>(i) / 9.0f));
        mouse(view, FL_RELEASE, 0, from + by);
        settle();
    }
    /// The coordinates of o1's five vertices: f1's four, then f2's last two.
    std::vector<osg::Vec2f> coordinates() const
    {
        fltapi::FaceRecord* f1 = face("o1", 0);
        fltapi::FaceRecord* f2 = face("o1", 1);
        return {uvOf(f1, 0), uvOf(f1, 1), uvOf(f1, 2), uvOf(f1, 3), uvOf(f2, 1), uvOf(f2, 2)};
    }
    /// Checks that the last step was one "Modify UV" command, and undoes it in the view.
    void expectOneStepAndUndo(ModifyUvViewport* view, size_t commandsBefore, const std::vector<osg::Vec2f>& original,
                              const char* what)
    {
        const auto& undo = gui->getCurrentModel()->getCommandHistory().getUndoList();
        ASSERT_EQ(undo.size(), commandsBefore + 1) << what;
        EXPECT_EQ(undo.back()->getName(), "Modify UV") << what;
        Fl::e_keysym = 'z';
        Fl::e_state = FL_CTRL;
        view->handle(FL_SHORTCUT);
        Fl::e_state = 0;
        settle();
        EXPECT_EQ(coordinates(), original) << what;
        EXPECT_EQ(undo.size(), commandsBefore) << what;
    }
};

TEST_F(ModifyUvHandlesGuiTest, ScaleHandlesScaleAboutTheOppositeSide)
{
    ModifyUvViewport* view = openWithAllSelected();
    ASSERT_NE(view, nullptr);
    ASSERT_EQ(view->getSelection().size(), 7u) << "f1's four and f2's three";
    const std::vector<osg::Vec2f> original = coordinates();
    const size_t commands = gui->getCurrentModel()->getCommandHistory().getUndoList().size();
    struct Case
    {
        const char* handle;
        osg::Vec2f at, pivot;
        bool scalesU, scalesV;
    };
    // The right edge scales u about the left edge; the bottom-left corner scales both
    // about the top-right corner; the top edge scales v about the bottom.
    const Case cases[] = {{"right edge", {1, 0.5f}, {0, 0}, true, false},
                          {"bottom-left corner", {0, 0}, {1, 1}, true, true},
                          {"top edge", {0.5f, 1}, {0, 0}, false, true}};
    const osg::Vec2f by(27, -27);
    for (const Case& c : cases)
    {
        // Undo selects only what the last step changed.
        selectAllCoordinates(view);
        const osg::Vec2f from = view->toWindow(c.at);
        // What the handle moves by, in texture units, and so the factor of each axis.
        const osg::Vec2f moved = view->toTexture(static_cast<int>(from.x() + by.x()), static_cast<int>(from.y() + by.y())) -
                                 view->toTexture(static_cast<int>(from.x()), static_cast<int>(from.y()));
        const osg::Vec2f factor(c.scalesU ? (c.at.x() - c.pivot.x() + moved.x()) / (c.at.x() - c.pivot.x()) : 1,
                                c.scalesV ? (c.at.y() - c.pivot.y() + moved.y()) / (c.at.y() - c.pivot.y()) : 1);
        drag(view, from, by);
        const std::vector<osg::Vec2f> now = coordinates();
        for (size_t i = 0; i < now.size(); ++i)
        {
            const osg::Vec2f expected(c.pivot.x() + (original[i].x() - c.pivot.x()) * factor.x(),
                                      c.pivot.y() + (original[i].y() - c.pivot.y()) * factor.y());
            EXPECT_NEAR(now[i].x(), expected.x(), 1e-4) << c.handle << " vertex " << i;
            EXPECT_NEAR(now[i].y(), expected.y(), 1e-4) << c.handle << " vertex " << i;
        }
        EXPECT_NE(now, original) << c.handle;
        expectOneStepAndUndo(view, commands, original, c.handle);
    }
}

TEST_F(ModifyUvHandlesGuiTest, RotateHandleTurnsAboutTheOppositeHandle)
{
    ModifyUvViewport* view = openWithAllSelected();
    ASSERT_NE(view, nullptr);
    const std::vector<osg::Vec2f> original = coordinates();
    const size_t commands = gui->getCurrentModel()->getCommandHistory().getUndoList().size();
    tool()->getWindowGui().rotateMode->value(1);
    tool()->getWindowGui().rotateMode->do_callback();
    EXPECT_FALSE(view->isScaleMode());
    // The right edge's handle dragged up turns everything counter-clockwise about the
    // left edge's handle (0, 0.5), as one rigid turn.
    drag(view, view->toWindow(osg::Vec2f(1, 0.5f)), osg::Vec2f(0, -40));
    const osg::Vec2f pivot(0, 0.5f);
    const std::vector<osg::Vec2f> now = coordinates();
    const osg::Vec2f a = original[1] - pivot, b = now[1] - pivot;
    const float angle = std::atan2(a.x() * b.y() - a.y() * b.x(), a * b);
    EXPECT_GT(angle, 0.1f);
    EXPECT_LT(angle, 1.0f);
    for (size_t i = 0; i < now.size(); ++i)
    {
        const osg::Vec2f p = original[i] - pivot;
        const osg::Vec2f turned(p.x() * std::cos(angle) - p.y() * std::sin(angle),
                                p.x() * std::sin(angle) + p.y() * std::cos(angle));
        EXPECT_NEAR(now[i].x(), pivot.x() + turned.x(), 1e-4) << i;
        EXPECT_NEAR(now[i].y(), pivot.y() + turned.y(), 1e-4) << i;
    }
    expectOneStepAndUndo(view, commands, original, "rotate");
}

TEST_F(ModifyUvHandlesGuiTest, MirrorButtonsFlipAboutTheFramesCentre)
{
    ModifyUvViewport* view = openWithAllSelected();
    ASSERT_NE(view, nullptr);
    const std::vector<osg::Vec2f> original = coordinates();
    const size_t commands = gui->getCurrentModel()->getCommandHistory().getUndoList().size();
    for (bool vertical : {false, true})
    {
        selectAllCoordinates(view);
        ZelkButton* button = vertical ? tool()->getWindowGui().mirrorVertically : tool()->getWindowGui().mirrorHorizontally;
        button->do_callback();
        settle();
        const std::vector<osg::Vec2f> now = coordinates();
        for (size_t i = 0; i < now.size(); ++i)
        {
            const osg::Vec2f expected = vertical ? osg::Vec2f(original[i].x(), 1 - original[i].y())
                                                 : osg::Vec2f(1 - original[i].x(), original[i].y());
            EXPECT_NEAR(now[i].x(), expected.x(), 1e-6) << vertical << " vertex " << i;
            EXPECT_NEAR(now[i].y(), expected.y(), 1e-6) << vertical << " vertex " << i;
        }
        expectOneStepAndUndo(view, commands, original, vertical ? "mirror vertically" : "mirror horizontally");
    }
}

TEST_F(ModifyUvHandlesGuiTest, ShrunkPolygonsArePickedAndDraggedWhereTheyAreDrawn)
{
    select({"o1"});
    openEditor();
    ModifyUvViewport* view = tool()->getView();
    ASSERT_NE(view, nullptr);
    tool()->fitTexture();
    const std::vector<osg::Vec2f> original = coordinates();
    const size_t commands = gui->getCurrentModel()->getCommandHistory().getUndoList().size();
    tool()->getWindowGui().shrink->do_callback();
    settle();
    ASSERT_TRUE(view->shrink);
    // f1's first corner (0, 0) is drawn a fifth of the way to f1's centre: (0.1, 0.1).
    const osg::Vec2f at = view->toWindow(osg::Vec2f(0.1f, 0.1f));
    mouse(view, FL_PUSH, FL_BUTTON1, at);
    mouse(view, FL_RELEASE, 0, at);
    settle();
    ASSERT_EQ(view->getSelection().size(), 1u);
    // Drawn where it is picked: orange once selected, white beside it.
    {
        osg::ref_ptr<osg::Image> picture = pictureOf(view);
        auto pixel = [&](const osg::Vec2f& p) {
            const unsigned char* c = picture->data(static_cast<int>(std::lround(p.x())),
                                                   view->h() - 1 - static_cast<int>(std::lround(p.y())));
            return osg::Vec3i(c[0], c[1], c[2]);
        };
        const osg::Vec3i orange = pixel(at), white = pixel(view->toWindow(osg::Vec2f(0.9f, 0.1f)));
        EXPECT_NEAR(orange.x(), 204, 1) << "the selected point";
        EXPECT_NEAR(orange.y(), 128, 1) << "the selected point";
        EXPECT_EQ(orange.z(), 0) << "the selected point";
        EXPECT_EQ(white, osg::Vec3i(255, 255, 255)) << "f1's second, shrunk";
        // Drawn by the point groups' arrays of distinct points: the selected one, and
        // f1's four corners and f2's three (f2's first, shrunk, is not f1's third).
        const osg::Group* top = tool()->getTopGroup();
        const osg::Group* batches = nullptr;
        for (unsigned i = 0; i < top->getNumChildren(); ++i)
            if (top->getChild(i)->getName() == "pointbatches") batches = top->getChild(i)->asGroup();
        ASSERT_NE(batches, nullptr);
        ASSERT_EQ(batches->getNumChildren(), 2u);
        auto pointsOf = [&](unsigned i) {
            const osg::Geometry* g = batches->getChild(i)->asGeode()->getDrawable(0)->asGeometry();
            return g->getVertexArray() ? g->getVertexArray()->getNumElements() : 0u;
        };
        EXPECT_EQ(pointsOf(0), 7u);
        EXPECT_EQ(pointsOf(1), 1u);
    }
    drag(view, at, osg::Vec2f(45, 0));
    const std::vector<osg::Vec2f> now = coordinates();
    EXPECT_NEAR(now[0].x(), 0.1f, 1e-5) << "45 of 450 pixels";
    EXPECT_EQ(now[0].y(), 0.0f);
    for (size_t i = 1; i < now.size(); ++i) EXPECT_EQ(now[i], original[i]) << i;
    expectOneStepAndUndo(view, commands, original, "shrunk drag");
    // Shrink off again: (0, 0) is where it is drawn.
    tool()->getWindowGui().shrink->do_callback();
    EXPECT_FALSE(view->shrink);
    EXPECT_EQ(view->pickVertices(static_cast<int>(std::lround(view->toWindow(osg::Vec2f(0, 0)).x())),
                                 static_cast<int>(std::lround(view->toWindow(osg::Vec2f(0, 0)).y())))
                  .size(),
              1u);
}

TEST_F(ModifyUvGuiTest, FitViewportFramesAndFacesTheEditedPolygons)
{
    select({"o1"});
    openEditor();
    ModifyUvViewport* view = tool()->getView();
    ASSERT_NE(view, nullptr);
    Viewport* viewport = viewportHooks().lastActiveViewport(gui->getCurrentModel());
    ASSERT_NE(viewport, nullptr);
    // Looking sideways at somewhere else.
    osg::Vec3f sideways(1, 0, 0);
    viewport->setViewDirection(sideways, osg::Vec3f(0, 0, 1));
    viewport->fitToBox(osg::Vec3d(100, 100, 100), osg::Vec3d(101, 101, 101));

    // No coordinate selected: the whole selection (o1: x and y 0..3, z 0), seen from
    // above.
    tool()->getWindowGui().fitViewport->do_callback();
    settle();
    osg::Vec3f direction;
    viewport->getManipulator()->getViewDirection(direction);
    direction.normalize();
    EXPECT_NEAR(direction.z(), -1.0f, 1e-4);
    const osg::Vec3f centre = viewport->getManipulator()->getCentre();
    EXPECT_NEAR(centre.x(), 1.5f, 1e-4);
    EXPECT_NEAR(centre.y(), 1.5f, 1e-4);
    EXPECT_NEAR(centre.z(), 0.0f, 1e-4);
    const double whole = viewport->getManipulator()->getDistance();

    // One selected coordinate, f2's second at (3, 2, 0): framed on its own, closer.
    tool()->fitTexture();
    const osg::Vec2f at = view->toWindow(osg::Vec2f(0.75f, 0.5f));
    mouse(view, FL_PUSH, FL_BUTTON1, at);
    mouse(view, FL_RELEASE, 0, at);
    ASSERT_EQ(view->getSelection().size(), 1u);
    tool()->getWindowGui().fitViewport->do_callback();
    settle();
    const osg::Vec3f one = viewport->getManipulator()->getCentre();
    EXPECT_NEAR(one.x(), 3.0f, 1e-4);
    EXPECT_NEAR(one.y(), 2.0f, 1e-4);
    EXPECT_LT(viewport->getManipulator()->getDistance(), whole);
    EXPECT_EQ(tool()->getWindow() != nullptr, true) << "the editor stays open";
}

TEST_F(ModifyUvGuiTest, ExternalReferencesAreShownGreyedAndNeverPicked)
{
    // g holds o1 (a local square over the whole texture) and x1, an external
    // reference whose triangle lies at 0.2 .. 0.4.
    displaytest::Builder e;
    e.texture(0, dir.file("tex.png"));
    fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
    xo->setName("xo", true);
    fltapi::FaceRecord* xf = e.uvFace(xo, {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}}, {{0.2f, 0.2f}, {0.4f, 0.2f}, {0.4f, 0.4f}});
    xf->setName("xf", true);
    xf->setTextureIndex(0, 0);
    ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
    displaytest::Builder b;
    b.texture(0, dir.file("tex.png"));
    fltapi::PrimNodeRecord* g = b.node(b.header, 2);
    g->setName("g", true);
    fltapi::PrimNodeRecord* o1 = b.node(g, 4);
    o1->setName("o1", true);
    b.uvFace(o1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}})->setTextureIndex(0, 0);
    auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(g, 63));
    ASSERT_NE(x1, nullptr);
    x1->setFilename("ext.flt");
    ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("withext.flt")));
    script("zelk.openModel('" + dir.file("withext.flt") + "')\n");
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    settle();
    select({"g"});
    openEditor();
    ModifyUvTool* t = tool();
    ModifyUvViewport* view = t->getView();
    ASSERT_NE(view, nullptr);
    t->fitTexture();

    // The external triangle's geometry is in the grey groups only.
    ASSERT_NE(t->getGreyGroup(0), nullptr);
    ASSERT_EQ(t->getGreyGroup(0)->getNumChildren(), 1u);
    EXPECT_EQ(t->getGreyGroup(1)->getNumChildren(), 1u);
    EXPECT_EQ(t->getGroup(0)->getNumChildren(), 1u) << "o1 alone";
    osg::Node* external = t->getGreyGroup(0)->getChild(0);
    for (int i = 0; i < 5; ++i) EXPECT_FALSE(t->getGroup(i)->containsNode(external)) << i;
    auto* program = dynamic_cast<osg::Program*>(ModifyUvTool::getGreyStateSet(0)->getAttribute(osg::StateAttribute::PROGRAM));
    ASSERT_NE(program, nullptr);
    pictureOf(view);
    osg::Program::PerContextProgram* pcp = program->getPCP(*t->getSceneView()->getState());
    ASSERT_NE(pcp, nullptr);
    EXPECT_TRUE(pcp->isLinked());

    // Drawn grey: the middle of its bottom edge.
    osg::ref_ptr<osg::Image> picture = pictureOf(view);
    zelktest::screenshot(t->getWindow(), "modify-uv-external");
    const osg::Vec2f edge = view->toWindow(osg::Vec2f(0.3f, 0.2f));
    bool grey = false;
    for (int dx = -2; dx <= 2; ++dx)
        for (int dy = -2; dy <= 2; ++dy)
        {
            const int x = static_cast<int>(edge.x()) + dx, y = view->h() - 1 - static_cast<int>(edge.y()) + dy;
            if (x < 0 || y < 0 || x >= picture->s() || y >= picture->t()) continue;
            const unsigned char* p = picture->data(x, y);
            if (std::abs(p[0] - 140) <= 3 && p[0] == p[1] && p[1] == p[2]) grey = true;
        }
    EXPECT_TRUE(grey) << "a grey pixel on the external triangle's edge";

    // A band over the whole texture takes o1's four coordinates and none of the triangle's.
    mouse(view, FL_PUSH, FL_BUTTON1, view->toWindow(osg::Vec2f(-0.05f, 1.05f)));
    mouse(view, FL_DRAG, FL_BUTTON1, view->toWindow(osg::Vec2f(1.05f, -0.05f)));
    mouse(view, FL_RELEASE, 0, view->toWindow(osg::Vec2f(1.05f, -0.05f)));
    settle();
    EXPECT_EQ(view->getSelection().size(), 4u);
    for (const auto& v : view->getSelection()) EXPECT_EQ(v->getRecord()->getFltFile(), model->getFltFile());

    // Closed, the grey geometry keeps nothing of the editor's.
    t->closeWindow();
    settle();
    struct Geometries : osg::NodeVisitor
    {
        Geometries() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geode& geode) override
        {
            for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
                if (osg::Geometry* g = geode.getDrawable(d)->asGeometry()) found.push_back(g);
        }
        std::vector<osg::Geometry*> found;
    } geometries;
    external->accept(geometries);
    ASSERT_FALSE(geometries.found.empty());
    for (osg::Geometry* geometry : geometries.found)
    {
        EXPECT_EQ(geometry->getStateSet() ? geometry->getStateSet()->getUniform("slimmedLayer") : nullptr, nullptr);
        EXPECT_EQ(geometry->getVertexAttribArray(7), nullptr);
    }
}

// The outline groups leave out what is never seen (polygons too small to reach the
// white stroke's first dash, outlines their corners' points paint over): the view's
// pictures, points shown and hidden, shrink off and on, with f1 from 225 pixels across
// down to under one and its corner in the middle or at the window's edge, are those
// of the outline groups drawing every polygon themselves.
TEST_F(ModifyUvGuiTest, OutlinesLeftOutChangeNoPixel)
{
    select({"o1"});
    openEditor();
    ModifyUvTool* t = tool();
    ASSERT_NE(t, nullptr);
    ModifyUvViewport* view = t->getView();
    ASSERT_NE(view, nullptr);
    osg::Group* outlines[2] = {t->getGroup(0), t->getGroup(1)};
    osg::ref_ptr<osg::Callback> callbacks[2] = {outlines[0]->getCullCallback(), outlines[1]->getCullCallback()};
    ASSERT_TRUE(callbacks[0].valid() && callbacks[1].valid());
    // Half the view's height (225 pixels) in texture units.
    const float spans[] = {0.5f, 20, 35, 55, 60, 75, 110, 115, 160, 300};
    for (bool shrink : {false, true})
    {
        if (view->shrink != shrink) t->getWindowGui().shrink->do_callback();
        settle();
        ASSERT_EQ(view->shrink, shrink);
        for (bool points : {true, false})
        {
            for (int g = 2; g < 5; ++g) t->getGroup(g)->setNodeMask(points ? ~0u : 0u);
            for (float span : spans)
                for (bool atEdge : {false, true})
                {
                    // In the middle, or f1's first corner just inside the bottom left.
                    const osg::Vec2f centre = atEdge ? osg::Vec2f(2 * span - 0.012f * span, span - 0.012f * span)
                                                     : osg::Vec2f(0.3f, 0.4f);
                    view->fitView(centre - osg::Vec2f(2 * span, span), centre + osg::Vec2f(2 * span, span));
                    osg::ref_ptr<osg::Image> leftOut = pictureOf(view);
                    for (osg::Group* group : outlines) group->setCullCallback(nullptr);
                    osg::ref_ptr<osg::Image> whole = pictureOf(view);
                    for (int i = 0; i < 2; ++i) outlines[i]->setCullCallback(callbacks[i].get());
                    ASSERT_EQ(leftOut->getTotalSizeInBytes(), whole->getTotalSizeInBytes());
                    EXPECT_EQ(std::memcmp(leftOut->data(), whole->data(), whole->getTotalSizeInBytes()), 0)
                        << "shrink " << shrink << ", points " << points << ", span " << span << ", at edge "
                        << atEdge;
                }
        }
    }
}

} // namespace modifyuvguitest

namespace modifyuvguitest {

// Enough faces that the point groups' batch is drawn in several slices: the view shows
// what the groups drawing themselves show, and after a drag (which makes again only the
// slice of the points it moves) what an editor opened afresh shows.
TEST_F(ModifyUvGuiTest, ADragOfSomeOfManyPointsShowsWhatTheGroupsThemselvesShow)
{
    displaytest::Builder b;
    b.texture(0, dir.file("tex.png"));
    const int OBJECTS = 5, SIDE = 32;
    for (int o = 0; o < OBJECTS; ++o)
    {
        fltapi::PrimNodeRecord* object = b.node(b.header, 4);
        object->setName("m" + std::to_string(o), true);
        for (int i = 0; i < SIDE; ++i)
            for (int j = 0; j < SIDE; ++j)
            {
                // Each cell its own corners in UV: four distinct points a face.
                const float u0 = (i + 0.1f) / SIDE, u1 = (i + 0.9f) / SIDE;
                const float v0 = (j + 0.1f + o * 0.02f) / SIDE, v1 = (j + 0.9f) / SIDE;
                const double x = i + o * SIDE, y = j;
                fltapi::FaceRecord* f = b.uvFace(object, {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0}, {x, y + 1, 0}},
                                                 {{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}});
                f->setTextureIndex(0, 0);
            }
    }
    ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("many.flt")));
    script("zelk.openModel('" + dir.file("many.flt") + "')\n");
    select({"m0", "m1", "m2", "m3", "m4"});
    openEditor();
    ModifyUvTool* t = tool();
    ASSERT_NE(t, nullptr);
    ModifyUvViewport* view = t->getView();
    ASSERT_NE(view, nullptr);
    view->fitView(osg::Vec2f(0, 0), osg::Vec2f(0.5f, 0.5f));
    const auto samePictures = [&](const char* when) {
        osg::ref_ptr<osg::Image> batched = pictureOf(view);
        osg::ref_ptr<osg::Callback> callbacks[5];
        for (int g = 0; g < 5; ++g)
        {
            callbacks[g] = t->getGroup(g)->getCullCallback();
            t->getGroup(g)->setCullCallback(nullptr);
        }
        osg::ref_ptr<osg::Image> whole = pictureOf(view);
        for (int g = 0; g < 5; ++g) t->getGroup(g)->setCullCallback(callbacks[g].get());
        ASSERT_EQ(batched->getTotalSizeInBytes(), whole->getTotalSizeInBytes());
        EXPECT_EQ(std::memcmp(batched->data(), whole->data(), whole->getTotalSizeInBytes()), 0) << when;
    };
    samePictures("before");
    // The points of the first object selected.
    const auto selectFirstObject = [&](ModifyUvViewport* in) {
        UvSelection& uvs = in->getSelection();
        for (int i = 0; i < SIDE * SIDE; ++i)
        {
            auto* f = dynamic_cast<fltapi::FaceRecord*>(node("m0")->getPrimaryChild(i));
            ASSERT_NE(f, nullptr);
            for (int k = 0; k < 4; ++k)
            {
                osg::ref_ptr<FltVertex> v = new FltVertex;
                v->set(f->getVertexList(), k);
                uvs.insert(v);
            }
        }
        in->updateSelectionBounds();
        tool()->updateDisplay();
    };
    selectFirstObject(view);
    samePictures("selected");
    const osg::Vec2f before = uvOf(face("m0", 0), 0);
    for (int step = 0; step < 2; ++step) view->applyTransform(osg::Vec2f(0.01f, 0.005f), osg::Vec2f(1, 1), 0);
    EXPECT_NEAR(uvOf(face("m0", 0), 0).x(), before.x() + 0.02f, 1e-5);
    EXPECT_NEAR(uvOf(face("m1", 0), 0).x(), 0.1f / SIDE, 1e-6) << "not selected";
    EXPECT_NEAR(uvOf(face("m1", 0), 0).y(), 0.12f / SIDE, 1e-6) << "not selected";
    // What the drag steps made again shows what an editor opened afresh on the same
    // points shows (the selection's frame aside, which the drag moves on its own).
    t->getFrame()->setNodeMask(0);
    osg::ref_ptr<osg::Image> dragged = pictureOf(view);
    t->closeWindow();
    settle();
    openEditor();
    t = tool();
    ASSERT_NE(t, nullptr);
    view = t->getView();
    ASSERT_NE(view, nullptr);
    view->fitView(osg::Vec2f(0, 0), osg::Vec2f(0.5f, 0.5f));
    selectFirstObject(view);
    t->getFrame()->setNodeMask(0);
    osg::ref_ptr<osg::Image> afresh = pictureOf(view);
    ASSERT_EQ(dragged->getTotalSizeInBytes(), afresh->getTotalSizeInBytes());
    EXPECT_EQ(std::memcmp(dragged->data(), afresh->data(), afresh->getTotalSizeInBytes()), 0);
    // The batch holds every distinct point, over more than one slice.
    const osg::Group* top = t->getTopGroup();
    const osg::Group* batches = nullptr;
    for (unsigned i = 0; i < top->getNumChildren(); ++i)
        if (top->getChild(i)->getName() == "pointbatches") batches = top->getChild(i)->asGroup();
    ASSERT_NE(batches, nullptr);
    const osg::Geode* points = batches->getChild(0)->asGeode();
    unsigned count = 0;
    for (unsigned d = 0; d < points->getNumDrawables(); ++d)
        if (const osg::Array* vertices = points->getDrawable(d)->asGeometry()->getVertexArray())
            count += vertices->getNumElements();
    EXPECT_GT(points->getNumDrawables(), 1u);
    EXPECT_EQ(count, static_cast<unsigned>(OBJECTS * SIDE * SIDE * 4));
}

// OpenSceneGraph's writer gives every polygon of a geode its name: a rubber band and a
// drag over eight of them in the editor record a line that, replayed, moves the same
// eight and no other.
TEST_F(ModifyUvGuiTest, ARecordedDragAmongPolygonsOfOneNameReplaysOntoTheSamePolygons)
{
    ASSERT_TRUE(displaytest::writeOsgQuadGrid(dir.file("grid.flt"), "t0_0", 16, "tex.png"));
    script("zelk.openModel('" + dir.file("grid.flt") + "')\n");
    Model* model = gui->getCurrentModel();
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    const std::vector<fltapi::Record*> faces = header->findDescendants(fltapi::FaceRecord::OPCODE, false);
    ASSERT_EQ(faces.size(), 256u);
    std::string select = "zelk.selectByPath(";
    SelectionPaths where(header);
    for (size_t f = 40; f < 48; ++f)
    {
        ASSERT_EQ(faces[f]->getName(), "t0_0");
        std::string path;
        ASSERT_TRUE(where.ofRecord(faces[f], path));
        select += "'" + path + "', ";
    }
    script(select + "false)\n");
    ASSERT_EQ(model->getSelectionSet()->getNumPrimitives(), 8u);
    const std::vector<unsigned char> before = saved();
    gui->getScriptSession().setScriptEditor(&editor);
    gui->getScriptSession().setRecording(true);
    openEditor();
    ModifyUvViewport* view = tool()->getView();
    ASSERT_NE(view, nullptr);

    // "Fit Texture" and the wheel until the whole texture shows (a window manager may
    // have made the window taller than its texture), a band over every point, then a
    // drag of them 30 pixels right and 15 up.
    tool()->getWindowGui().fitTexture->do_callback();
    for (int i = 0; i < 20 && (view->toWindow(osg::Vec2f(0, 0)).x() < 4 ||
                               view->toWindow(osg::Vec2f(1, 1)).x() > static_cast<float>(view->w() - 4));
         ++i)
    {
        Fl::e_dy = -5;
        view->handle(FL_MOUSEWHEEL);
        Fl::e_dy = 0;
    }
    settle();
    mouse(view, FL_PUSH, FL_BUTTON1, osg::Vec2f(2, 2));
    mouse(view, FL_DRAG, FL_BUTTON1, osg::Vec2f(static_cast<float>(view->w() - 2), static_cast<float>(view->h() - 2)));
    mouse(view, FL_RELEASE, 0, osg::Vec2f(static_cast<float>(view->w() - 2), static_cast<float>(view->h() - 2)));
    settle();
    EXPECT_EQ(view->getSelection().size(), 32u);
    osg::Vec2f first;
    ASSERT_TRUE(vertexTextureCoordinate(static_cast<fltapi::FaceRecord*>(faces[40])->getVertex(2), first));
    const osg::Vec2f at = view->toWindow(first);
    mouse(view, FL_PUSH, FL_BUTTON1, at);
    for (int i = 1; i <= 5; ++i) mouse(view, FL_DRAG, FL_BUTTON1, at + osg::Vec2f(6.0f * i, -3.0f * i));
    mouse(view, FL_RELEASE, 0, at + osg::Vec2f(30, -15));
    settle();
    osg::Vec2f moved;
    ASSERT_TRUE(vertexTextureCoordinate(static_cast<fltapi::FaceRecord*>(faces[47])->getVertex(0), moved));
    ASSERT_NE(moved, osg::Vec2f(15.0f / 16, 2.0f / 16)) << "the drag moved the last polygon's points";
    const std::vector<unsigned char> after = saved();
    tool()->getWindowGui().close->do_callback();
    settle();
    gui->getScriptSession().setRecording(false);

    std::string line;
    std::istringstream lines(editor.getScript());
    for (std::string l; std::getline(lines, l);)
        if (l.rfind("zelk.modifyUV", 0) == 0) line = l;
    EXPECT_EQ(line.rfind("zelk.modifyUVByPath(0, ", 0), 0u) << line;
    model->getCommandHistory().undo();
    ASSERT_EQ(saved(), before);
    script(line + "\n");
    EXPECT_EQ(saved(), after) << line;
}

} // namespace modifyuvguitest
