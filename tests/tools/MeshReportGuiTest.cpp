// The Shade, Statistics and Differences tools from the running program: their panels
// in the tool panel, "Shade" as one undo step back to the same bytes, a Script Editor
// recording of shading replaying to the same file, the statistics following the
// selection, and "Compare" reporting the first difference.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/DifferencesTool.h>
#include <tools/mesh/ShadeTool.h>
#include <tools/mesh/StatisticsTool.h>
#include <tree/Clipboard.h>

#include <app/Model.h>
#include <app/ScriptSession.h>

#include <viewport/Viewport.h>

#include <scripting/ScriptEditorWindow.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

namespace meshreportguitest {

class MeshReportGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding the square f1 and, at a right angle to it, the square f2.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})->setName("f1", true);
        b.face(o1, {{0, 0, 0}, {0, 1, 0}, {0, 1, 1}, {0, 0, 1}})->setName("f2", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        openTree();
    }
    void openTree()
    {
        script("zelk.closeAllModels()\nzelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    template <class T>
    T* pressTool(const char* name)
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
    fltapi::FaceRecord* faceOf(const char* name)
    {
        fltapi::PrimNodeRecord* o1 = node("o1");
        for (int i = 0; i < static_cast<int>(o1->getNumPrimaryChildren()); ++i)
            if (o1->getPrimaryChild(i)->getName() == name) return dynamic_cast<fltapi::FaceRecord*>(o1->getPrimaryChild(i));
        return nullptr;
    }
    SelectionSet* selection() { return gui->getCurrentModel()->getSelectionSet(); }
    static void press(Fl_Widget* widget)
    {
        widget->do_callback();
    }
    /// Closes the message boxes an operation opens, keeping their texts.
    static void closeDialogs(void* data)
    {
        if (Fl_Window* modal = Fl::modal())
        {
            static_cast<std::vector<std::string>*>(data)->push_back(modal->label() ? modal->label() : "");
            modal->hide();
        }
        Fl::repeat_timeout(0.05, closeDialogs, data);
    }
};

TEST_F(MeshReportGuiTest, ShadePanelShadesAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    script("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> before = saved();
    ShadeTool* tool = pressTool<ShadeTool>("ShadeTool");
    ASSERT_NE(tool, nullptr);
    ShadeToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(panel->window->visible());
    // Flat, the crease angle inactive, the light mode updated to "Polygon Color Lit".
    EXPECT_EQ(panel->flatButton->value(), 1);
    EXPECT_FALSE(panel->creaseAngle->active());
    EXPECT_EQ(panel->creaseAngle->value(), 180);
    EXPECT_EQ(panel->updateButton->value(), 1);
    EXPECT_STREQ(panel->lightMode->text(), "Polygon Color Lit");
    EXPECT_EQ(panel->shadeButton->x(), 67);
    EXPECT_EQ(panel->shadeButton->y(), 200);
    panel->smoothButton->setonly();
    press(panel->smoothButton);
    EXPECT_TRUE(panel->creaseAngle->active());
    panel->updateButton->value(0);
    press(panel->updateButton);
    EXPECT_FALSE(panel->lightMode->active());
    settle();
    zelktest::screenshot(ui->window, "shade-panel");
    panel->flatButton->setonly();
    press(panel->flatButton);
    panel->updateButton->value(1);
    press(panel->updateButton);

    press(panel->shadeButton);
    settle();
    EXPECT_EQ(faceOf("f1")->getLightMode(), 2);
    EXPECT_EQ(faceOf("f2")->getLightMode(), 2);
    const auto& undo = gui->getCurrentModel()->getCommandHistory().getUndoList();
    ASSERT_FALSE(undo.empty());
    EXPECT_EQ(undo.back()->getName(), "Shade");
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.shade(true, true, false, 180)");
    gui->getCurrentModel()->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
}

TEST_F(MeshReportGuiTest, ARecordingOfShadingReplaysToTheSameFile)
{
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());

    gui->getCurrentModel()->getSelectionSet()->selectByName("o1", true, false, true);
    Fl::check();
    ShadeTool* tool = pressTool<ShadeTool>("ShadeTool");
    ASSERT_NE(tool, nullptr);
    ShadeToolUi* panel = tool->getUi();
    panel->smoothButton->setonly();
    press(panel->smoothButton);
    panel->creaseAngle->value(100);
    panel->lightMode->value(1);
    press(panel->shadeButton);
    settle();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->getScriptSession().isRecording());
    const std::string recorded = editor->getScript();
    EXPECT_NE(recorded.find("zelk.shade(false, true, true, 100)"), std::string::npos) << recorded;
    EXPECT_EQ(faceOf("f1")->getLightMode(), 3);
    gui->setTool(nullptr);
    const std::vector<unsigned char> guiBytes = saved();

    openTree();
    script(recorded);
    EXPECT_EQ(saved(), guiBytes) << recorded;
}

// Smooth shading in the window rewrites the normals where they are drawn: the viewport
// then shows what it shows of the saved file opened afresh. The sheet's vertices have
// no normal in the file, so the run copies them with one; its faces are lit by their
// vertex normals, so the shading changes the picture.
TEST_F(MeshReportGuiTest, ShadingShowsWhatTheShadedFileShowsWhenOpened)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    for (int q = 0; q < 9; ++q)
    {
        auto* f = b.add<fltapi::FaceRecord>(o, 5);
        f->setLightMode(3);
        auto* list = b.add<fltapi::VertexListRecord>(f, 72);
        for (int c = 0; c < 4; ++c)
        {
            const double x = q % 3 + (c == 1 || c == 2), y = q / 3 + (c >= 2);
            osg::ref_ptr<fltapi::Record> v = b.file->createRecord(71);
            fltapi::setVertexCoordinates(v.get(), osg::Vec3d(x, y, 0.6 * x * y - 0.4 * x * x));
            list->addVertex(v.get());
        }
    }
    const std::string sheet = dir.file("sheet.flt"), shaded = dir.file("shaded.flt");
    ASSERT_TRUE(displaytest::writeCopy(*b.file, sheet));
    MainWindowUi* ui = gui->getMainWindow();
    // The viewport's part of the window (the fields beside it show the pivot of the
    // selection, which the file opened afresh has not had).
    auto shown = [&](const char* name) {
        settle();
        zelktest::screenshot(ui->window, name);
        const std::vector<unsigned char> window = zelktest::windowPixels(ui->window);
        const std::vector<Viewport*>& panes = gui->getCurrentModel()->getPanes().getViewports();
        std::vector<unsigned char> part;
        if (panes.empty() || window.empty()) return part;
        int x = 0, y = 0;
        panes[0]->top_window_offset(x, y);
        for (int row = y; row < y + panes[0]->h(); ++row)
        {
            const auto from = window.begin() + 3 * (row * ui->window->w() + x);
            part.insert(part.end(), from, from + 3 * panes[0]->w());
        }
        return part;
    };
    script("zelk.closeAllModels()\nzelk.openModel('" + sheet + "')\n");
    const std::vector<unsigned char> before = shown("sheet");
    auto drawnBy = [&] {
        auto* face = dynamic_cast<fltapi::FaceRecord*>(node("o")->getPrimaryChild(0));
        const ZelkPolygon* polygon = face ? gui->getCurrentModel()->getSync()->getFaceNode(face) : nullptr;
        return polygon ? polygon->getGeometry() : nullptr;
    };
    const osg::Geometry* drawn = drawnBy();
    EXPECT_NE(drawn, nullptr);
    script("zelk.selectAll('POLYGON')\nassert(zelk.shade(false, false))\nzelk.selectNone()\n");
    EXPECT_EQ(drawnBy(), drawn) << "the display built again";
    const std::vector<unsigned char> after = shown("sheet-shaded");
    ASSERT_TRUE(displaytest::writeCopy(*gui->getCurrentModel()->getFltFile(), shaded));
    script("zelk.closeAllModels()\nzelk.openModel('" + shaded + "')\n");
    const std::vector<unsigned char> opened = shown("sheet-shaded-opened");
    ASSERT_FALSE(after.empty());
    EXPECT_NE(after, before) << "the shading shows";
    EXPECT_TRUE(after == opened) << "the shaded sheet shows as its file opened afresh";
}

TEST_F(MeshReportGuiTest, StatisticsFollowTheSelection)
{
    MainWindowUi* ui = gui->getMainWindow();
    script("zelk.selectByName('f1')\n");
    StatisticsTool* tool = pressTool<StatisticsTool>("StatisticsTool");
    ASSERT_NE(tool, nullptr);
    StatisticsToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_STREQ(panel->fields[0]->label(), "Vertices:");
    EXPECT_STREQ(panel->fields[0]->value(), "4");
    EXPECT_STREQ(panel->fields[1]->value(), "1");
    EXPECT_STREQ(panel->fields[13]->label(), "Max X:");
    EXPECT_STREQ(panel->fields[13]->value(), "1.000000");
    EXPECT_STREQ(panel->fields[22]->value(), "1.000000");
    EXPECT_EQ(panel->fields[24]->x(), 10);
    EXPECT_EQ(panel->fields[24]->y(), 530);

    // A script run ends the current tool: the selection changes as the viewport changes it.
    selection()->selectByName("o1", true, false, true);
    settle();
    ASSERT_NE(tool->getUi(), nullptr);
    EXPECT_STREQ(tool->getUi()->fields[0]->value(), "8");
    EXPECT_STREQ(tool->getUi()->fields[2]->value(), "1");
    EXPECT_STREQ(tool->getUi()->fields[22]->value(), "2.000000");
    zelktest::screenshot(ui->window, "statistics-panel");

    // Nothing selected: the panel closes.
    selection()->clear(true, true);
    settle();
    EXPECT_EQ(tool->getUi(), nullptr);
}

TEST_F(MeshReportGuiTest, CompareReportsTheFirstDifference)
{
    MainWindowUi* ui = gui->getMainWindow();
    Clipboard::instance()->clear();
    script("zelk.selectByName('o1')\nzelk.copy()\nzelk.selectByName('f1')\n");
    DifferencesTool* tool = pressTool<DifferencesTool>("DifferencesTool");
    ASSERT_NE(tool, nullptr);
    DifferencesToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_EQ(panel->clipboard->value(), 1);
    EXPECT_EQ(panel->ignoreRevisionDate->value(), 1);
    EXPECT_TRUE(panel->compare->active());
    settle();
    zelktest::screenshot(ui->window, "differences-panel");

    std::vector<std::string> shown;
    Fl::add_timeout(0.05, closeDialogs, &shown);
    press(panel->compare);
    EXPECT_EQ(tool->getReport(), "Polygon (f1) and object (o1) are of different types.");
    selection()->selectByName("o1", true, false, true);
    press(panel->compare);
    EXPECT_EQ(tool->getReport(), "");
    // Two selected nodes: "Compare" is off.
    selection()->selectByName(std::set<std::string>{"f1", "f2"}, true, false, true);
    settle();
    EXPECT_FALSE(panel->compare->active());
    Fl::remove_timeout(closeDialogs, &shown);
}

} // namespace meshreportguitest
