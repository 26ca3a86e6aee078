// The Simplify tool from the tool column of the running program: its panel in the
// tool panel, the wireframe preview following the sliders and choices, "Done" as one
// undo step back to the same bytes, and a Script Editor recording of the work
// replaying to the same file.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/SimplifyTool.h>

#include <app/Model.h>
#include <app/ModelPanes.h>
#include <app/ScriptSession.h>

#include <scripting/ScriptEditorWindow.h>
#include <selection/SelectionSet.h>
#include <viewport/Viewport.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Light_Button.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Slider.H>
#include <FL/Fl_Value_Output.H>

#include <osg/Geode>
#include <osg/Geometry>

#include <algorithm>
#include <array>
#include <utility>
#include <vector>

namespace simplifyguitest {

class SimplifyGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding a 10 × 10 grid of unit squares, each split into two triangles.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        for (int i = 0; i < 10; ++i)
            for (int j = 0; j < 10; ++j)
            {
                const osg::Vec3d a(i, j, 0), c(i + 1, j + 1, 0);
                b.face(o1, {a, {i + 1.0, double(j), 0}, c});
                b.face(o1, {a, c, {double(i), j + 1.0, 0}});
            }
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        openTree();
    }
    void openTree()
    {
        script("zelk.closeAllModels()\nzelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    SimplifyTool* pressTool()
    {
        ZelkButton* button = gui->getMainWindow()->toolButton("SimplifyTool");
        EXPECT_NE(button, nullptr);
        if (!button) return nullptr;
        EXPECT_TRUE(button->active());
        button->value(1);
        button->do_callback();
        settle();
        return dynamic_cast<SimplifyTool*>(gui->getCurrentModel()->getTool());
    }
    void release(Fl_Slider* slider, double value)
    {
        slider->value(value);
        slider->do_callback();
        settle();
    }
    void press(Fl_Round_Button* button)
    {
        button->setonly();
        button->do_callback();
        settle();
    }
    osg::Geometry* previewGeometry(SimplifyTool* tool)
    {
        osg::Group* preview = tool->getPreview();
        if (!preview || preview->getNumChildren() == 0) return nullptr;
        auto* geode = dynamic_cast<osg::Geode*>(preview->getChild(0));
        return geode ? dynamic_cast<osg::Geometry*>(geode->getDrawable(0)) : nullptr;
    }
    /// The line segments the preview draws.
    size_t previewLines(SimplifyTool* tool)
    {
        osg::Geometry* geometry = previewGeometry(tool);
        if (!geometry || geometry->getNumPrimitiveSets() == 0) return 0;
        return geometry->getPrimitiveSet(0)->getNumIndices() / 2;
    }
    size_t facesOfO1() const { return node("o1")->getNumPrimaryChildren(); }
};

TEST_F(SimplifyGuiTest, PanelPreviewsAndDoneSimplifiesAsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    script("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> before = saved();
    SimplifyTool* tool = pressTool();
    ASSERT_NE(tool, nullptr);
    SimplifyToolUi* panel = tool->getUi();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(panel->window->visible());
    struct Placed
    {
        Fl_Widget* widget;
        const char* label;
        int x, y, w, h;
    };
    for (const Placed& p : std::vector<Placed>{
             {panel->level, "Simplify Level (0-100%)", 20, 38, 170, 20},
             {panel->weightRatio, "< Edge Length", 30, 98, 150, 20},
             {panel->boundaryLevel, "Boundary Simplify Level (0-100%)", 20, 164, 170, 20},
             {panel->boundaryWeightRatio, "< Edge Length", 31, 225, 150, 20},
             {panel->equal, "Equal", 25, 298, 50, 20},
             {panel->normalDeviation, "Normal Deviation", 25, 318, 105, 20},
             {panel->uniform, "Uniform", 25, 373, 55, 20},
             {panel->vertexWeight, "Vertex Weight", 25, 393, 90, 20},
             {panel->edgeWeight, "Edge Weight", 25, 413, 80, 20},
             {panel->faceCount, "Number Of Faces:", 60, 469, 90, 20},
             {panel->done, "Done", 67, 504, 75, 23},
         })
    {
        EXPECT_STREQ(p.widget->label(), p.label);
        EXPECT_EQ(p.widget->x(), p.x) << p.label;
        EXPECT_EQ(p.widget->y(), p.y) << p.label;
        EXPECT_EQ(p.widget->w(), p.w) << p.label;
        EXPECT_EQ(p.widget->h(), p.h) << p.label;
    }
    EXPECT_TRUE(panel->equal->value());
    EXPECT_TRUE(panel->uniform->value());
    // 100 squares: 320 edges, 200 faces, the highlight hidden under the preview.
    EXPECT_EQ(previewLines(tool), 320u);
    EXPECT_EQ(panel->faceCount->value(), 200);
    EXPECT_TRUE(gui->getCurrentModel()->getSelectionSet()->isHighlightHidden());

    release(panel->level, 90);
    const size_t lines = previewLines(tool);
    const double left = panel->faceCount->value();
    EXPECT_LT(lines, 120u);
    EXPECT_LT(left, 60);
    // Twice in a row is once: every run starts from the unsimplified mesh.
    release(panel->level, 90);
    EXPECT_EQ(previewLines(tool), lines);
    EXPECT_EQ(panel->faceCount->value(), left);
    // Colouring by weight: per-vertex colours, the same simplification.
    press(panel->vertexWeight);
    ASSERT_NE(previewGeometry(tool), nullptr);
    EXPECT_EQ(previewGeometry(tool)->getColorArray()->getBinding(), osg::Array::BIND_PER_VERTEX);
    EXPECT_EQ(previewGeometry(tool)->getColorArray()->getNumElements(), lines * 2);
    press(panel->edgeWeight);
    EXPECT_EQ(previewLines(tool), lines);
    zelktest::screenshot(ui->window, "simplify-panel");

    panel->done->do_callback();
    settle();
    // The count is an estimate: faces left without area are not written.
    const size_t written = facesOfO1();
    EXPECT_LE(written, static_cast<size_t>(left));
    EXPECT_GT(written, 20u);
    EXPECT_EQ(panel->level->value(), 0);
    const auto& undo = gui->getCurrentModel()->getCommandHistory().getUndoList();
    ASSERT_FALSE(undo.empty());
    EXPECT_EQ(undo.back()->getName(), "Simplify");
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.simplify(0.9, 0, 0, 0, true)");
    // The tool stays on the new faces, not simplified.
    EXPECT_EQ(panel->faceCount->value(), written);

    // "Done" at 0 changes nothing.
    panel->done->do_callback();
    settle();
    EXPECT_EQ(facesOfO1(), written);
    EXPECT_EQ(gui->getCurrentModel()->getCommandHistory().getUndoList().size(), undo.size());

    gui->getCurrentModel()->getCommandHistory().undo();
    settle();
    EXPECT_EQ(facesOfO1(), 200u);
    EXPECT_EQ(saved(), before);

    ZelkButton* button = ui->toolButton("SimplifyTool");
    button->value(0);
    button->do_callback();
    settle();
    EXPECT_EQ(gui->getCurrentModel()->getTool(), nullptr);
    EXPECT_EQ(ui->toolPanelArea->children(), 0);
    EXPECT_FALSE(gui->getCurrentModel()->getSelectionSet()->isHighlightHidden());
}

TEST_F(SimplifyGuiTest, ARecordingOfTheWorkReplaysToTheSameFile)
{
    gui->getWindowController().showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptSession().getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->getScriptSession().isRecording());

    gui->getCurrentModel()->getSelectionSet()->selectByName("o1", true, false, true);
    Fl::check();
    SimplifyTool* tool = pressTool();
    ASSERT_NE(tool, nullptr);
    SimplifyToolUi* panel = tool->getUi();
    // Moved more than once, with other weights, before "Done".
    release(panel->level, 30);
    release(panel->weightRatio, 0.7);
    press(panel->normalDeviation);
    release(panel->boundaryLevel, 20);
    release(panel->level, 70);
    panel->done->do_callback();
    settle();
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->getScriptSession().isRecording());
    const std::string recorded = editor->getScript();
    EXPECT_NE(recorded.find("zelk.simplify(0.7, 0.7, 0.2, 0, false)"), std::string::npos) << recorded;
    EXPECT_LT(facesOfO1(), 200u);
    gui->setTool(nullptr);
    const std::vector<unsigned char> guiBytes = saved();

    openTree();
    script(recorded);
    EXPECT_EQ(saved(), guiBytes) << recorded;
}

TEST_F(SimplifyGuiTest, EveryLevelOfTheSliderDrawsWhatAFreshRunLeaves)
{
    script("zelk.selectByName('o1')\n");
    SimplifyTool* tool = pressTool();
    ASSERT_NE(tool, nullptr);
    SimplifyToolUi* panel = tool->getUi();
    using Segment = std::pair<std::array<float, 3>, std::array<float, 3>>;
    auto segment = [](const osg::Vec3& a, const osg::Vec3& b) {
        std::array<float, 3> p{a.x(), a.y(), a.z()}, q{b.x(), b.y(), b.z()};
        return p < q ? Segment(p, q) : Segment(q, p);
    };
    for (double level : {0.0, 90.0, 10.0, 50.0, 100.0, 0.0, 70.0, 30.0})
    {
        release(panel->level, level);
        // The pass was carried to its end while the panel opened: no step makes a
        // collapse or leaves one to make.
        EXPECT_FALSE(tool->getVisitor().isLogOpen()) << level;
        const SimplifyParameters p = tool->getParameters();
        SimplifyTool::SimplifyVisitor fresh;
        fresh.collect(gui->getCurrentModel()->getSelectionSet(), p);
        fresh.simplify(p);
        std::vector<Segment> expected, drawn;
        for (const auto& entry : fresh.getGroups())
            for (const SimplifyTool::FaceGroup& group : entry.second)
                for (const SimplifyTool::Edge* edge : group.edges)
                    expected.push_back(segment(osg::Vec3(edge->first->position), osg::Vec3(edge->second->position)));
        osg::Geometry* geometry = previewGeometry(tool);
        ASSERT_NE(geometry, nullptr) << level;
        const auto* points = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
        ASSERT_NE(points, nullptr) << level;
        if (geometry->getNumPrimitiveSets() > 0)
        {
            const osg::PrimitiveSet* lines = geometry->getPrimitiveSet(0);
            for (unsigned i = 0; i + 1 < lines->getNumIndices(); i += 2)
                drawn.push_back(segment((*points)[lines->index(i)], (*points)[lines->index(i + 1)]));
        }
        std::sort(expected.begin(), expected.end());
        std::sort(drawn.begin(), drawn.end());
        EXPECT_EQ(drawn, expected) << level;
        EXPECT_EQ(panel->faceCount->value(), fresh.getFaceCount() - fresh.getRemovedFaceCount()) << level;
    }
}

TEST_F(SimplifyGuiTest, ACtrlClickInTheViewDrawsThePreviewAgainAtTheLevelShown)
{
    script("zelk.selectByName('o1')\n");
    SimplifyTool* tool = pressTool();
    ASSERT_NE(tool, nullptr);
    SimplifyToolUi* panel = tool->getUi();
    Viewport* pane = gui->getCurrentModel()->getPanes().getViewports().front();
    // Ctrl with the middle button moves the pivot and has the tool redraw.
    auto ctrlClick = [&] {
        for (const int event : {FL_PUSH, FL_RELEASE})
            zelktest::mouseEvent(pane, event, FL_MIDDLE_MOUSE, FL_CTRL | (event == FL_PUSH ? FL_BUTTON2 : 0),
                                 pane->w() / 2, pane->h() / 2);
        settle();
    };
    struct Case
    {
        const char* label;
        Fl_Round_Button* colouring;
        double level;
    };
    for (const Case& c : {Case{"uniform", panel->uniform, 40}, Case{"uniform at 0", panel->uniform, 0},
                          Case{"by vertex weight", panel->vertexWeight, 60}})
    {
        press(c.colouring);
        release(panel->level, c.level);
        const osg::ref_ptr<osg::Group> before = tool->getPreview();
        const size_t lines = previewLines(tool);
        const double faces = panel->faceCount->value();
        ctrlClick();
        // Drawn again, at the level the slider shows (the mesh went on to the end of
        // its pass meanwhile), in the colouring chosen.
        if (c.colouring != panel->uniform)
        {
            EXPECT_NE(tool->getPreview(), before.get()) << c.label;
        }
        EXPECT_EQ(previewLines(tool), lines) << c.label;
        EXPECT_EQ(panel->faceCount->value(), faces) << c.label;
        ASSERT_NE(previewGeometry(tool), nullptr) << c.label;
        EXPECT_EQ(previewGeometry(tool)->getColorArray()->getBinding(),
                  c.colouring == panel->uniform ? osg::Array::BIND_OVERALL : osg::Array::BIND_PER_VERTEX)
            << c.label;
    }
}

} // namespace simplifyguitest
