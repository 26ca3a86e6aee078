// The move, rotate and scale texture map tools in the running program: their buttons,
// their windows in the tool panel, typed work recorded by the Script Editor that
// replays to the same file, and the move gizmo dragged in a viewport moving the
// checker texture of a square (compared with a reference picture).
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"
#include "../support/GuiTestSupport.h"
#include "../support/ImageReference.h"
#include "../support/SquarePaneModel.h"

#include <tools/MoveTexmapTool.h>
#include <tools/RotateTexmapTool.h>
#include <tools/ScaleTexmapTool.h>

#include <scripting/ScriptEditorWindow.h>

#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/ScriptSession.h>

#include <gizmos/Gizmo.h>

#include <viewport/ModManipulator.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/base/Preferences.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Value_Input.H>
#include <FL/fl_draw.H>

#include <osgUtil/SceneView>

#include <cstring>

namespace texmapguitest {

class TexmapToolsGuiTest : public ToolWindowFixture
{
protected:
    /// Texture 0 (an 8 x 8 checker) and o1 holding the square f1 (0..2 × 0..2 in z = 0)
    /// whose coordinates run from 0 to 1 across it.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("tex.png")));
        displaytest::Builder b;
        b.texture(0, dir.file("tex.png"));
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* f1 =
            b.uvFace(o1, {{0, 0, 0}, {2, 0, 0}, {2, 2, 0}, {0, 2, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        f1->setName("f1", true);
        f1->setTextureIndex(0, 0);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        openTree();
    }
    void openTree()
    {
        script("zelk.closeAllModels()\nzelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    /// Selects as a click in the hierarchy view does, recorded when the editor records.
    void select(const std::string& name)
    {
        gui->getCurrentModel()->getSelectionSet()->selectByName(name, true, false, true);
        Fl::check();
    }
    template <class T>
    T* press(const char* name)
    {
        ZelkButton* button = gui->getMainWindow()->toolButton(name);
        EXPECT_NE(button, nullptr) << name;
        if (!button) return nullptr;
        EXPECT_TRUE(button->active()) << name;
        button->value(1);
        button->do_callback();
        settle();
        return dynamic_cast<T*>(gui->getCurrentModel()->getTool());
    }
    std::vector<osg::Vec2f> uvs()
    {
        std::vector<osg::Vec2f> found;
        auto* f1 = dynamic_cast<fltapi::FaceRecord*>(node("o1")->getPrimaryChild(0));
        for (int32_t i = 0; f1 && i < f1->getNumVertices(); ++i)
        {
            osg::Vec2f uv(NAN, NAN);
            texmap::getVertexTexCoord(*f1->getVertexList(), i, 0, uv);
            found.push_back(uv);
        }
        return found;
    }
    static void clickButton(Fl_Widget* button)
    {
        button->do_callback();
        Fl::check();
    }
};

void expectPlace(const Fl_Widget* widget, int x, int y, int w, int h, const char* label)
{
    ASSERT_NE(widget, nullptr) << label;
    EXPECT_EQ(widget->x(), x) << label;
    EXPECT_EQ(widget->y(), y) << label;
    EXPECT_EQ(widget->w(), w) << label;
    EXPECT_EQ(widget->h(), h) << label;
    EXPECT_STREQ(widget->label() ? widget->label() : "", label);
}

TEST_F(TexmapToolsGuiTest, TypedWorkInTheThreeWindowsIsRecordedAndReplaysToTheSameFile)
{
    const std::vector<unsigned char> original = saved();
    MainWindowUi* ui = gui->getMainWindow();
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());
    select("o1");

    auto* move = press<MoveTexmapTool>("MoveTexmapTool");
    ASSERT_NE(move, nullptr);
    MoveTexmapToolGui* m = move->getGui();
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(m->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(m->window->visible());
    expectPlace(m->layer, 80, 25, 120, 20, "Texture Layer:");
    EXPECT_STREQ(m->layer->text(7), "Layer 7");
    expectPlace(m->freeze[2], 151, 80, 33, 20, "Z");
    expectPlace(m->x, 64, 125, 80, 20, "x:");
    expectPlace(m->move, 64, 212, 75, 23, "Move");
    EXPECT_EQ(viewportHooks().statusText(),
              "Select geometry and move texture with middle mouse button click/drag or give exact movement.");
    // Nothing typed: nothing moves, nothing is recorded.
    const size_t commandsBefore = gui->getCurrentModel()->getCommandHistory().getUndoList().size();
    clickButton(m->move);
    EXPECT_EQ(gui->getCurrentModel()->getCommandHistory().getUndoList().size(), commandsBefore);
    m->x->value(0.5);
    m->y->value(0.25);
    clickButton(m->move);
    const std::vector<osg::Vec2f> moved = uvs(),
                                  expected{{-0.25f, -0.125f}, {0.75f, -0.125f}, {0.75f, 0.875f}, {-0.25f, 0.875f}};
    ASSERT_EQ(moved.size(), expected.size());
    for (size_t i = 0; i < moved.size(); ++i) EXPECT_LT((moved[i] - expected[i]).length(), 1e-6f) << i;
    zelktest::screenshot(ui->window, "texmap-moved");

    auto* rotate = press<RotateTexmapTool>("RotateTexmapTool");
    ASSERT_NE(rotate, nullptr);
    RotateTexmapToolGui* r = rotate->getGui();
    expectPlace(r->axisButtons[2], 146, 80, 25, 25, "z");
    expectPlace(r->pickEdge, 56, 140, 100, 23, "Pick Rotation Edge");
    expectPlace(r->angle, 60, 240, 90, 20, "Angle [deg]:");
    expectPlace(r->rotate, 67, 277, 75, 23, "Rotate");
    EXPECT_EQ(viewportHooks().statusText(), "Select rotation axis with X, Y, Z buttons or 'Pick Rotation Edge' button.");
    r->axisButtons[2]->setonly();
    clickButton(r->axisButtons[2]);
    EXPECT_EQ(viewportHooks().statusText(),
              "Select geometry and rotate texture with middle mouse button vertical drag or give exact angle.");
    r->angle->value(90);
    clickButton(r->rotate);
    zelktest::screenshot(ui->window, "texmap-rotated");

    auto* scale = press<ScaleTexmapTool>("ScaleTexmapTool");
    ASSERT_NE(scale, nullptr);
    ScaleTexmapToolGui* s = scale->getGui();
    expectPlace(s->freeze[0], 50, 80, 25, 20, "X");
    expectPlace(s->percent, 60, 130, 90, 20, "Scale (%):");
    expectPlace(s->scale, 67, 167, 75, 23, "Scale");
    s->freeze[2]->value(1);
    clickButton(s->freeze[2]);
    s->percent->value("200");
    clickButton(s->scale);
    EXPECT_STREQ(s->percent->value(), "200.00");
    zelktest::screenshot(ui->window, "texmap-scaled");
    gui->setTool(nullptr);
    settle();

    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->getScriptSession().isRecording());
    const std::string recorded = editor->getScript();
    for (const char* line : {"zelk.moveTextureMap(0.5, 0.25, 0, 0, false, false, false)\n",
                             "zelk.rotateTextureMap(90, 0, 0, 1, 0)\n", "zelk.scaleTextureMap(2, 2, 1, 0)\n"})
        EXPECT_NE(recorded.find(line), std::string::npos) << line << " in\n" << recorded;
    const std::vector<unsigned char> guiBytes = saved();
    EXPECT_NE(guiBytes, original);

    // Three undo steps back to the file as it was.
    for (int i = 0; i < 3; ++i) gui->getCurrentModel()->getCommandHistory().undo();
    EXPECT_EQ(saved(), original);

    openTree();
    script(recorded);
    EXPECT_EQ(saved(), guiBytes) << recorded;
}

TEST_F(TexmapToolsGuiTest, TheMoveGizmoDragsTheTextureAlongItsAxisAsOneUndoStep)
{
    Model* model = gui->getCurrentModel();
    ASSERT_FALSE(model->getPanes().getViewports().empty());
    Viewport* pane = model->getPanes().getViewports().front();
    select("f1");
    auto* move = press<MoveTexmapTool>("MoveTexmapTool");
    ASSERT_NE(move, nullptr);
    // Orthographic from above, the square in the middle.
    pane->setProjectionMode(0);
    osg::Vec3f down(0, 0, -1);
    pane->setViewDirection(down, osg::Vec3f(0, 1, 0));
    pane->getManipulator()->setView(osg::Vec3f(1, 1, 0), 6.0, pane->getManipulator()->getRotation());
    move->selectionChanged();
    settle();
    pane->redraw();
    settle();

    auto windowOf = [pane](const osg::Vec3d& world) {
        osgUtil::SceneView* view = pane->getSceneView();
        view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        osg::Vec3f w;
        view->projectObjectIntoWindow(osg::Vec3f(world), w);
        return osg::Vec2(w.x(), static_cast<float>(pane->h()) - w.y());
    };
    auto* gizmo = dynamic_cast<Gizmo*>(move->getGizmoNode());
    ASSERT_NE(gizmo, nullptr);
    const double unit = gizmo->getScreenTransform()->getScale().x();
    const osg::Vec3d pivot = model->getSelectionSet()->getPivot();
    const osg::Vec2 arrow = windowOf(pivot + osg::Vec3d(1.1, 0, 0) * (Preferences::instance()->gizmoSize * unit));

    const std::vector<osg::Vec2f> before = uvs();
    const size_t commands = model->getCommandHistory().getUndoList().size();
    zelktest::middleDrag(pane, arrow, osg::Vec2(120, 20), 6);
    settle();
    const std::vector<osg::Vec2f> after = uvs();
    ASSERT_EQ(after.size(), before.size());
    const float du = after[0].x() - before[0].x();
    EXPECT_LT(du, -0.05f) << "the image went +x: each corner shows what lay before it";
    for (size_t i = 0; i < after.size(); ++i)
    {
        EXPECT_NEAR(after[i].x() - before[i].x(), du, 1e-5) << i;
        EXPECT_EQ(after[i].y(), before[i].y()) << i;
    }
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands + 1) << "one drag, one command";
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), "Move Texture Map");
    pane->redraw();
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "texmap-gizmo-dragged");

    // The picture of the pane: the checker moved right, the square where it was.
    pane->redraw();
    Fl::flush();
    pane->make_current();
    const int w = pane->w(), h = pane->h();
    uchar* pixels = fl_read_image(nullptr, 0, 0, w, h);
    ASSERT_NE(pixels, nullptr);
    osg::ref_ptr<osg::Image> picture = new osg::Image;
    picture->allocateImage(w, h, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (int row = 0; row < h; ++row)
        std::memcpy(picture->data(0, h - 1 - row), pixels + row * w * 3, static_cast<size_t>(w) * 3);
    delete[] pixels;
    if (w == 1076 && h == 386)
        zelktest::expectLikeReference(*picture, std::string(ZELK_TEST_SOURCE_DIR) + "/TexmapMovedReference.png");
    else
        std::printf("pane of %d x %d: no reference picture for that size\n", w, h);

    model->getCommandHistory().undo();
    EXPECT_EQ(uvs(), before);

    // The scale gizmo's X handle stretches the image along x; a ring of the rotate
    // gizmo turns it about z. Each drag is one command; undo gives the coordinates back.
    struct Case
    {
        const char* tool;
        osg::Vec3 from, to; // gizmo units
        const char* command;
    };
    const Case cases[] = {
        {"ScaleTexmapTool", {1.1f, 0, 0}, {1.6f, 0, 0}, "Scale Texture Map"},
        {"RotateTexmapTool", {0, 1, 0}, {0.7071f, 0.7071f, 0}, "Rotate Texture Map"},
    };
    for (const Case& c : cases)
    {
        auto* tool = press<TransformTexmapTool>(c.tool);
        ASSERT_NE(tool, nullptr) << c.tool;
        tool->selectionChanged();
        settle();
        auto* handles = dynamic_cast<Gizmo*>(tool->getGizmoNode());
        ASSERT_NE(handles, nullptr) << c.tool;
        const double size = Preferences::instance()->gizmoSize * handles->getScreenTransform()->getScale().x();
        const osg::Vec2 from = windowOf(pivot + osg::Vec3d(c.from) * size);
        const osg::Vec2 to = windowOf(pivot + osg::Vec3d(c.to) * size);
        const size_t count = model->getCommandHistory().getUndoList().size();
        zelktest::middleDrag(pane, from, to - from, 8);
        settle();
        const std::vector<osg::Vec2f> changed = uvs();
        EXPECT_NE(changed, before) << c.tool;
        if (std::string(c.tool) == "ScaleTexmapTool")
        {
            for (size_t i = 0; i < changed.size(); ++i) EXPECT_EQ(changed[i].y(), before[i].y()) << c.tool << " " << i;
        }
        EXPECT_EQ(model->getCommandHistory().getUndoList().size(), count + 1) << c.tool;
        EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getName(), c.command);
        zelktest::screenshot(gui->getMainWindow()->window, c.tool);
        model->getCommandHistory().undo();
        EXPECT_EQ(uvs(), before) << c.tool;
    }
}

// Middle-button work in a viewport with the three tools: a click commits at once, the
// steps of a drag only preview, and the next middle press commits them (on the drag's
// last point without moving further, on a new point with the move to it). The
// recording of it all replays to the same file.
TEST_F(TexmapToolsGuiTest, MiddleDragsAreCommittedByTheNextMiddlePressAndTheRecordingReplays)
{
    Model* model = gui->getCurrentModel();
    ASSERT_FALSE(model->getPanes().getViewports().empty());
    Viewport* pane = model->getPanes().getViewports().front();
    const std::vector<unsigned char> original = saved();
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());
    select("f1");
    auto* move = press<MoveTexmapTool>("MoveTexmapTool");
    ASSERT_NE(move, nullptr);
    pane->setProjectionMode(0);
    osg::Vec3f down(0, 0, -1);
    pane->setViewDirection(down, osg::Vec3f(0, 1, 0));
    pane->getManipulator()->setView(osg::Vec3f(1, 1, 0), 6.0, pane->getManipulator()->getRotation());
    // Points at the grid's crossings: movements of whole units, which the recorded
    // lines carry exactly.
    ASSERT_TRUE(pane->getGrid().isShown());
    pane->setGridSnap(true);
    move->selectionChanged();
    settle();
    auto windowOf = [pane](const osg::Vec3d& world) {
        osgUtil::SceneView* view = pane->getSceneView();
        view->setViewMatrix(pane->getManipulator()->getInverseMatrix());
        osg::Vec3f w;
        view->projectObjectIntoWindow(osg::Vec3f(world), w);
        return osg::Vec2(w.x(), static_cast<float>(pane->h()) - w.y());
    };
    auto middleClick = [pane](const osg::Vec2& at) {
        zelktest::middleMouse(pane, FL_MOVE, 0, at);
        zelktest::middleMouse(pane, FL_PUSH, FL_BUTTON2, at);
        zelktest::middleMouse(pane, FL_RELEASE, 0, at);
        Fl::check();
    };
    const auto& undo = model->getCommandHistory().getUndoList();
    // Below and left of the pivot (1, 1), away from the gizmo's handles.
    const osg::Vec2 from = windowOf(osg::Vec3d(-1, -1, 0));
    const osg::Vec2 by = windowOf(osg::Vec3d(1, -1, 0)) - from;

    // The press commits the move to its point; the drag's steps only preview.
    size_t count = undo.size();
    zelktest::middleDrag(pane, from, by, 5);
    settle();
    EXPECT_EQ(undo.size(), count + 1) << "the press's move, not the drag";
    EXPECT_TRUE(move->isSeriesOpen());
    const std::vector<osg::Vec2f> dragged = uvs();
    // A click where the drag ended commits it without moving further.
    middleClick(from + by);
    EXPECT_EQ(undo.size(), count + 2);
    EXPECT_FALSE(move->isSeriesOpen());
    EXPECT_EQ(uvs(), dragged);
    // After another drag a click on a new point commits the drag and moves there, one step.
    zelktest::middleDrag(pane, from, windowOf(osg::Vec3d(-1, 1, 0)) - from, 5);
    settle();
    count = undo.size();
    const std::vector<osg::Vec2f> second = uvs();
    middleClick(windowOf(osg::Vec3d(0, -2, 0)));
    EXPECT_EQ(undo.size(), count + 1);
    EXPECT_FALSE(move->isSeriesOpen());
    EXPECT_NE(uvs(), second);

    // Rotate about z: 30 pixels up previews 30 degrees; the next press records them.
    auto* rotate = press<RotateTexmapTool>("RotateTexmapTool");
    ASSERT_NE(rotate, nullptr);
    rotate->getGui()->axisButtons[2]->setonly();
    clickButton(rotate->getGui()->axisButtons[2]);
    count = undo.size();
    zelktest::middleDrag(pane, from, osg::Vec2(0, -30), 6);
    settle();
    EXPECT_EQ(undo.size(), count);
    EXPECT_EQ(rotate->getGui()->angle->value(), 30.0);
    EXPECT_TRUE(rotate->isSeriesOpen());
    middleClick(from);
    ASSERT_EQ(undo.size(), count + 1);
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.rotateTextureMap(30, 0, 0, 1, 0)\n");

    // Scale: 14 pixels up shows 197.99; the next press records 1.05^14.
    auto* scale = press<ScaleTexmapTool>("ScaleTexmapTool");
    ASSERT_NE(scale, nullptr);
    count = undo.size();
    zelktest::middleDrag(pane, from, osg::Vec2(0, -14), 7);
    settle();
    EXPECT_EQ(undo.size(), count);
    EXPECT_STREQ(scale->getGui()->percent->value(), "197.99");
    // "Scale" with nothing typed scales nothing and leaves the drag to the press.
    scale->getGui()->percent->value("");
    clickButton(scale->getGui()->scale);
    EXPECT_EQ(undo.size(), count);
    middleClick(from);
    ASSERT_EQ(undo.size(), count + 1);
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.scaleTextureMap(1.97993159944, 1.97993159944, 1.97993159944, 0)\n");
    zelktest::screenshot(gui->getMainWindow()->window, "texmap-middle-drags");

    // A drag still waiting for its press when the recording stops belongs to it.
    zelktest::middleDrag(pane, from, osg::Vec2(0, 10), 5);
    settle();
    EXPECT_TRUE(scale->isSeriesOpen());
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->getScriptSession().isRecording());
    EXPECT_FALSE(scale->isSeriesOpen());
    gui->setTool(nullptr);
    settle();
    const std::string recorded = editor->getScript();
    const std::vector<unsigned char> guiBytes = saved();
    EXPECT_NE(guiBytes, original);
    openTree();
    script(recorded);
    EXPECT_EQ(saved(), guiBytes) << recorded;
}

} // namespace texmapguitest
