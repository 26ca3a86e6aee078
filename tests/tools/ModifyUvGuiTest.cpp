// The UV editor in the running program: its button and panel, the refusal of an
// ambiguous texture, the "Modify UV" window at its size over the layer's texture with
// its shaders compiled and linked, a point picked and dragged in the view (moved in
// the 2D view and in the 3D display's arrays, one undo step, a shared coordinate moved
// once), the recorded line replaying to the same bytes, and the picture of the view.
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
#include <display/Sync.h>

#include <selection/SelectionSet.h>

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
        Fl::e_x = static_cast<int>(std::lround(at.x()));
        Fl::e_y = static_cast<int>(std::lround(at.y()));
        Fl::e_x_root = view->x() + Fl::e_x;
        Fl::e_y_root = view->y() + Fl::e_y;
        Fl::e_keysym = FL_Button + FL_LEFT_MOUSE;
        Fl::e_state = state;
        Fl::e_clicks = 0;
        view->handle(event);
        Fl::e_state = 0;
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

} // namespace modifyuvguitest
