// The vertex attribute panel in the running program: the Attributes button shows it
// for selected vertices, a coordinate typed and applied moves them as one undoable
// step, and undo gives the saved bytes back.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/VertexAttributeGui.h>

#include <palettes/ColorChooser.h>

#include <app/Model.h>

#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

namespace vertexattributesguitest {

class VertexAttributesGuiTest : public ToolWindowFixture
{
protected:
    /// o1 holding q1, a quad of vertices with colour and normal; its second vertex
    /// hard-edged, its last one of a packed colour. The header asks for packed colours.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        b.header->setPackedColorMode(true);
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* q1 = b.face(o1, {{0, 0, 0}, {4, 0, 0}, {4, 0, 4}, {0, 0, 4}});
        q1->setName("q1", true);
        fltapi::setVertexHardEdge(q1->getVertexList()->getVertex(1), true);
        fltapi::PackedColor blue;
        blue.b = 200, blue.a = 255;
        fltapi::setVertexPackedColor(q1->getVertexList()->getVertex(3), blue);
        fltapi::setVertexColorIndex(q1->getVertexList()->getVertex(0), 5 * 128 + 10);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    fltapi::VertexListRecord* list()
    {
        return static_cast<fltapi::FaceRecord*>(node("o1")->getPrimaryChild(0))->getVertexList();
    }
    void selectVertices(const std::vector<int>& positions)
    {
        Model* model = gui->getCurrentModel();
        FltVertexSet picked;
        for (int position : positions) picked.insert(makeFltVertex(list(), position));
        VertexSelection selection(model->getSync(), picked);
        model->getSelectionSet()->setSelection(&selection, false);
        Fl::check();
    }
};

TEST_F(VertexAttributesGuiTest, ACoordinateTypedAndAppliedMovesTheSelectedVerticesAsOneUndoableStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    const std::vector<unsigned char> before = saved();
    selectVertices({1, 2});
    ZelkButton* button = ui->toolButton("AttributeTool");
    ASSERT_NE(button, nullptr);
    button->value(1);
    button->do_callback();
    settle();
    auto* tool = dynamic_cast<AttributeTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    auto* panel = dynamic_cast<VertexAttributeGui*>(tool->getPanel());
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(panel->getWindow()->visible());

    // The two vertices: same x, different z, one hard-edged; both with a normal and no UV.
    EXPECT_STREQ(panel->name->value(), "");
    EXPECT_STREQ(panel->x->input.value(), "4.000000");
    EXPECT_EQ(panel->z->value(), 0);
    EXPECT_EQ(panel->z->color(), FL_DARK3);
    EXPECT_TRUE(panel->hardEdge->value());
    EXPECT_EQ(panel->hardEdge->selection_color(), fl_rgb_color(192, 192, 192));
    EXPECT_TRUE(panel->normalEnabled->value());
    EXPECT_FALSE(panel->textureEnabled->value());
    EXPECT_FALSE(panel->u->active());
    EXPECT_TRUE(panel->i->active());
    EXPECT_FALSE(panel->getApplyButton()->active());
    zelktest::screenshot(ui->window, "vertex-panel-filled");
    // The colour page: both vertices without colour, white.
    panel->getTabs()->value(panel->getTabs()->child(1));
    settle();
    EXPECT_EQ(panel->colorIndex->value(), -1);
    EXPECT_EQ(panel->red->value(), 255);
    zelktest::screenshot(ui->window, "vertex-panel-color");
    panel->getTabs()->value(panel->getTabs()->child(0));

    // A typed y marks the field and turns Apply on.
    panel->y->value(2.5);
    panel->y->do_callback();
    EXPECT_TRUE(panel->getApplyButton()->active());
    settle();
    zelktest::screenshot(ui->window, "vertex-panel-changed");
    panel->getApplyButton()->do_callback();
    settle();
    zelktest::screenshot(ui->window, "vertex-panel-applied");

    EXPECT_EQ(fltapi::getVertexCoordinates(list()->getVertex(1)), osg::Vec3d(4, 2.5, 0));
    EXPECT_EQ(fltapi::getVertexCoordinates(list()->getVertex(2)), osg::Vec3d(4, 2.5, 4));
    // Nothing else of them changed: kinds and flags stay.
    EXPECT_EQ(list()->getVertex(1)->getOpcode(), 69);
    EXPECT_TRUE(fltapi::isVertexHardEdge(list()->getVertex(1)));
    EXPECT_FALSE(fltapi::isVertexHardEdge(list()->getVertex(2)));
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), 1u);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Coordinate y\", 2.5)");
    // The refilled panel shows the vertices as they are now, nothing marked.
    panel = dynamic_cast<VertexAttributeGui*>(tool->getPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->y->input.value(), "2.500000");
    EXPECT_FALSE(panel->getApplyButton()->active());

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
    panel = dynamic_cast<VertexAttributeGui*>(tool->getPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->y->input.value(), "0.000000");
    zelktest::screenshot(ui->window, "vertex-panel-undone");
}

TEST_F(VertexAttributesGuiTest, AColourPickedWithTheSwatchGoesToPackedVerticesOnly)
{
    MainWindowUi* ui = gui->getMainWindow();
    Model* model = gui->getCurrentModel();
    const std::vector<unsigned char> before = saved();
    selectVertices({0, 3});
    ZelkButton* button = ui->toolButton("AttributeTool");
    ASSERT_NE(button, nullptr);
    button->value(1);
    button->do_callback();
    settle();
    auto* tool = dynamic_cast<AttributeTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    auto* panel = dynamic_cast<VertexAttributeGui*>(tool->getPanel());
    ASSERT_NE(panel, nullptr);
    panel->getTabs()->value(panel->getTabs()->child(1));
    // An indexed vertex and a packed one: the colour fields are mixed and inactive.
    EXPECT_FALSE(panel->red->active());
    EXPECT_EQ(panel->red->color(), FL_DARK3);

    zelktest::whenShown([] {
        const ColorChooserPopupUi* popup = currentColorChooserPopup();
        ASSERT_NE(popup, nullptr);
        popup->chooser->rgb(1.0, 0.5, 0.0);
        popup->okButton->do_callback();
    });
    panel->swatch->do_callback();
    settle();
    EXPECT_EQ(panel->red->value(), 255);
    EXPECT_EQ(panel->green->value(), 127);
    EXPECT_EQ(panel->blue->value(), 0);
    EXPECT_TRUE(tool->isChanged(panel->swatch));
    EXPECT_TRUE(panel->getApplyButton()->active());
    zelktest::screenshot(ui->window, "vertex-panel-picked");
    panel->getApplyButton()->do_callback();
    settle();

    const fltapi::PackedColor colour = fltapi::getVertexPackedColor(list()->getVertex(3));
    EXPECT_EQ(int(colour.r), 255);
    EXPECT_EQ(int(colour.g), 127);
    EXPECT_EQ(int(colour.b), 0);
    // The vertex that uses its colour index keeps it.
    EXPECT_EQ(fltapi::getVertexColorIndex(list()->getVertex(0)), 5 * 128 + 10);
    EXPECT_FALSE(fltapi::isVertexPackedColor(list()->getVertex(0)));
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Color Red\", 255, \"Color Green\", 127, \"Color Blue\", 0)");
    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
}

} // namespace vertexattributesguitest
