// The Subdivide tool from the tool column of the running program: its panel in the
// tool panel, the wireframe preview following the counter and the border option,
// "Done" as one undo step back to the same bytes, and a Script Editor recording of
// the work replaying to the same file.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/SubdivideTool.h>

#include <app/Model.h>
#include <app/MainWindowController.h>
#include <app/ScriptSession.h>

#include <scripting/ScriptEditorWindow.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/Dialogs.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Counter.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Progress.H>

#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

namespace subdivideguitest {

class SubdivideGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding the square f1 and the triangle f2 beside it.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})->setName("f1", true);
        b.face(o1, {{2, 0, 0}, {3, 0, 0}, {2, 1, 0}})->setName("f2", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        openTree();
    }
    void openTree()
    {
        script("zelk.closeAllModels()\nzelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    SubdivideTool* pressTool()
    {
        ZelkButton* button = gui->getMainWindow()->toolButton("SubdivideTool");
        EXPECT_NE(button, nullptr);
        if (!button) return nullptr;
        EXPECT_TRUE(button->active());
        button->value(1);
        button->do_callback();
        settle();
        return dynamic_cast<SubdivideTool*>(gui->getCurrentModel()->getTool());
    }
    void setCounter(SubdivideToolUi* panel, double value)
    {
        panel->iterations->value(value);
        panel->iterations->do_callback();
        settle();
    }
    /// The line segments the preview draws.
    size_t previewLines(SubdivideTool* tool)
    {
        osg::Group* preview = tool->getPreview();
        if (!preview || preview->getNumChildren() == 0) return 0;
        auto* geode = dynamic_cast<osg::Geode*>(preview->getChild(0));
        auto* geometry = geode ? dynamic_cast<osg::Geometry*>(geode->getDrawable(0)) : nullptr;
        if (!geometry || geometry->getNumPrimitiveSets() == 0) return 0;
        return geometry->getPrimitiveSet(0)->getNumIndices() / 2;
    }
    size_t facesOfO1() const { return node("o1")->getNumPrimaryChildren(); }
};

TEST_F(SubdivideGuiTest, PanelPreviewsAndDoneSubdividesAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    script("zelk.selectByName('f1')\n");
    const std::vector<unsigned char> before = saved();
    SubdivideTool* tool = pressTool();
    ASSERT_NE(tool, nullptr);
    SubdivideToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(panel->window->visible());
    EXPECT_STREQ(panel->iterations->label(), "Iterations:");
    EXPECT_EQ(panel->iterations->x(), 65);
    EXPECT_EQ(panel->iterations->y(), 45);
    EXPECT_STREQ(panel->subdivideBorders->label(), "Subdivide Borders");
    EXPECT_STREQ(panel->done->label(), "Done");
    EXPECT_EQ(panel->done->x(), 65);
    EXPECT_EQ(panel->done->y(), 112);
    EXPECT_EQ(panel->iterations->value(), 0);
    // The square's outline, the highlight hidden under the preview.
    EXPECT_EQ(previewLines(tool), 4u);
    EXPECT_TRUE(gui->getCurrentModel()->getSelectionSet()->isHighlightHidden());

    setCounter(panel, 2);
    EXPECT_EQ(previewLines(tool), 16u * 4u);
    panel->subdivideBorders->value(1);
    panel->subdivideBorders->do_callback();
    settle();
    EXPECT_EQ(previewLines(tool), 16u * 4u);
    setCounter(panel, 1);
    EXPECT_EQ(previewLines(tool), 4u * 4u);
    zelktest::screenshot(ui->window, "subdivide-panel");

    panel->done->do_callback();
    settle();
    EXPECT_EQ(facesOfO1(), 1u + 4u);
    EXPECT_EQ(panel->iterations->value(), 0);
    const auto& undo = gui->getCurrentModel()->getCommandHistory().getUndoList();
    ASSERT_FALSE(undo.empty());
    EXPECT_EQ(undo.back()->getName(), "Subdivide");
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.subdivide(1, true)");
    // The tool stays on the new faces, not subdivided.
    EXPECT_EQ(previewLines(tool), 4u * 4u);

    // "Done" at 0 makes nothing.
    panel->done->do_callback();
    settle();
    EXPECT_EQ(facesOfO1(), 1u + 4u);

    gui->getCurrentModel()->getCommandHistory().undo();
    settle();
    EXPECT_EQ(facesOfO1(), 2u);
    EXPECT_EQ(saved(), before);

    ZelkButton* button = ui->toolButton("SubdivideTool");
    button->value(0);
    button->do_callback();
    settle();
    EXPECT_EQ(gui->getCurrentModel()->getTool(), nullptr);
    EXPECT_EQ(ui->toolPanelArea->children(), 0);
    EXPECT_FALSE(gui->getCurrentModel()->getSelectionSet()->isHighlightHidden());
}

TEST_F(SubdivideGuiTest, ARecordingOfTheWorkReplaysToTheSameFile)
{
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());

    gui->getCurrentModel()->getSelectionSet()->selectByName("o1", true, false, true);
    Fl::check();
    SubdivideTool* tool = pressTool();
    ASSERT_NE(tool, nullptr);
    setCounter(tool->getUi(), 2);
    tool->getUi()->done->do_callback();
    settle();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->getScriptSession().isRecording());
    const std::string recorded = editor->getScript();
    EXPECT_NE(recorded.find("zelk.subdivide(2, false)"), std::string::npos) << recorded;
    // The square gives 16, the triangle 12.
    EXPECT_EQ(facesOfO1(), 28u);
    gui->setTool(nullptr);
    const std::vector<unsigned char> guiBytes = saved();

    openTree();
    script(recorded);
    EXPECT_EQ(saved(), guiBytes) << recorded;
}

namespace {

/// A box of the main window that counts its draws.
class DrawCounter : public Fl_Box
{
public:
    DrawCounter(int x, int y) : Fl_Box(x, y, 4, 4) {}
    int draws = 0;

protected:
    void draw() override
    {
        ++draws;
        Fl_Box::draw();
    }
};

/// What a timer saw while "Done" worked: the progress window and whether the main
/// window's counting box, damaged at each look, had been drawn by the next.
struct DoneWatch
{
    DrawCounter* probe = nullptr;
    int lastDraws = 0;
    ProgressWindow* progress = nullptr;
    std::vector<float> values;
    std::string text;
    int looks = 0;
    int drawn = 0;
    std::function<void()> poke;

    static void look(void* data)
    {
        auto* watch = static_cast<DoneWatch*>(data);
        if (watch->progress->window->shown())
        {
            watch->values.push_back(static_cast<float>(watch->progress->progress->value()));
            watch->text = watch->progress->message->value();
        }
        if (watch->looks++ > 0 && watch->probe->draws > watch->lastDraws) ++watch->drawn;
        watch->lastDraws = watch->probe->draws;
        watch->probe->redraw();
        if (watch->poke) watch->poke();
        Fl::repeat_timeout(0.001, look, data);
    }
};

} // namespace

TEST_F(SubdivideGuiTest, DoneOnALargeSelectionShowsItsProgressAndKeepsTheWindowDrawn)
{
    // 16 384 quads: two iterations make 262 144 faces.
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
    o1->setName("o1", true);
    for (int i = 0; i < 128; ++i)
        for (int j = 0; j < 128; ++j)
            b.face(o1, {{double(i), double(j), 0}, {i + 1.0, double(j), 0}, {i + 1.0, j + 1.0, 0},
                        {double(i), j + 1.0, 0}});
    ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
    openTree();
    script("zelk.selectByName('o1')\n");
    SubdivideTool* tool = pressTool();
    ASSERT_NE(tool, nullptr);
    setCounter(tool->getUi(), 2);

    DoneWatch watch;
    MainWindowUi* ui = gui->getMainWindow();
    auto* probe = new DrawCounter(0, ui->window->h() - 4);
    ui->window->add(probe);
    watch.probe = probe;
    watch.progress = gui->getWindowController().getProgressWindow();
    ASSERT_NE(watch.progress, nullptr);
    // A press on another tool's button while the work runs waits with the rest of the input.
    ZelkButton* simplify = ui->toolButton("SimplifyTool");
    ASSERT_NE(simplify, nullptr);
    watch.poke = [&] {
        zelktest::click(ui->window, simplify->x() + simplify->w() / 2, simplify->y() + simplify->h() / 2);
    };
    Fl::add_timeout(0.0, DoneWatch::look, &watch);
    tool->getUi()->done->do_callback();
    Fl::remove_timeout(DoneWatch::look, &watch);
    watch.poke = nullptr;
    ui->window->remove(probe);
    delete probe;
    EXPECT_EQ(watch.text, "Subdividing polygons...");
    ASSERT_GE(watch.values.size(), 3u);
    EXPECT_EQ(watch.values.front(), 0.0f);
    EXPECT_TRUE(std::is_sorted(watch.values.begin(), watch.values.end()));
    EXPECT_GT(watch.values.back(), 50.0f);
    EXPECT_GE(watch.drawn, 2);
    EXPECT_FALSE(watch.progress->window->shown());
    EXPECT_EQ(gui->getCurrentModel()->getTool(), tool);
    EXPECT_EQ(simplify->value(), 0);
    settle();
    EXPECT_EQ(facesOfO1(), 262144u);
    const auto& undo = gui->getCurrentModel()->getCommandHistory().getUndoList();
    ASSERT_FALSE(undo.empty());
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.subdivide(2, false)");
    gui->setTool(nullptr);
    const std::vector<unsigned char> guiBytes = saved();
    openTree();
    script("zelk.selectByName('o1')\nzelk.subdivide(2, false)\n");
    EXPECT_EQ(saved(), guiBytes);
}

} // namespace subdivideguitest
