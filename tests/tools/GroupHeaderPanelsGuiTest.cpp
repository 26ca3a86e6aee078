// The group and header attribute panels in the running program's tool panel area:
// opened with the Attributes button, one field edited and applied, undone.
#include "AttributePanelFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/GroupAttributeGui.h>
#include <attributes/HeaderAttributeGui.h>

#include <app/Model.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

namespace grouphdrguitest {

class GroupHeaderPanelsGuiTest : public AttributePanelFixture
{
protected:
    /// g1 (forward) and g2 (no animation), each over an object with one face.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        auto* g1 = b.add<fltapi::GroupRecord>(b.header, 2);
        g1->setName("g1", true);
        g1->setForwardAnimation(true);
        g1->setLoopCount(2);
        auto* g2 = b.add<fltapi::GroupRecord>(b.header, 2);
        g2->setName("g2", true);
        int x = 0;
        for (fltapi::GroupRecord* g : {g1, g2})
        {
            fltapi::PrimNodeRecord* object = b.node(g, 4);
            b.face(object, {{x + 0.0, 0, 0}, {x + 4.0, 0, 0}, {x + 4.0, 0, 4}});
            x += 6;
        }
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
};

TEST_F(GroupHeaderPanelsGuiTest, TwoGroupsGetTheSequenceChosenInThePanelAndUndoGivesTheFileBack)
{
    script("zelk.selectByName({'g1', 'g2'})\n");
    const std::vector<unsigned char> before = saved();
    const size_t steps = gui->getCurrentModel()->getCommandHistory().getUndoList().size();
    auto* panel = openPanel<GroupAttributeGui>();
    ASSERT_NE(panel, nullptr);
    // The groups differ: the mixed look, and the loop fields inactive.
    EXPECT_EQ(panel->sequence->color(), FL_DARK3);
    EXPECT_FALSE(panel->loopCount->active());
    EXPECT_FALSE(panel->apply->active());
    // The tool makes text fields report every edit.
    EXPECT_EQ(panel->name->when(), FL_WHEN_ENTER_KEY_CHANGED);
    zelktest::screenshot(gui->getMainWindow()->window, "group-panel-mixed");

    panel->sequence->value(GroupAttributeGui::SEQUENCE_BACKWARD);
    panel->sequence->do_callback();
    EXPECT_TRUE(panel->loopCount->active());
    EXPECT_TRUE(panel->apply->active());
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "group-panel-changed");
    panel->apply->do_callback();
    settle();

    Model* model = gui->getCurrentModel();
    for (const char* name : {"g1", "g2"})
    {
        auto* group = dynamic_cast<fltapi::GroupRecord*>(node(name));
        ASSERT_NE(group, nullptr);
        EXPECT_TRUE(group->isBackwardAnimation()) << name;
        EXPECT_FALSE(group->isForwardAnimation()) << name;
    }
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), steps + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Animation Sequence\", \"Backward\")");
    // The refilled panel shows the groups as they are now: both backward.
    auto* tool = dynamic_cast<AttributeTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    auto* refilled = dynamic_cast<GroupAttributeGui*>(tool->getPanel());
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->sequence->value(), GroupAttributeGui::SEQUENCE_BACKWARD);
    EXPECT_EQ(refilled->sequence->color(), FL_BACKGROUND2_COLOR);
    EXPECT_FALSE(refilled->apply->active());
    zelktest::screenshot(gui->getMainWindow()->window, "group-panel-applied");

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);

    // A new selection refills the panel: one forward group, the loop fields active.
    // (A script would end the tool: select as the hierarchy view does.)
    GroupSelection g1(model->getSync(), GroupSelection::Records{dynamic_cast<fltapi::GroupRecord*>(node("g1"))});
    model->getSelectionSet()->setSelection(&g1, false);
    settle();
    ASSERT_EQ(model->getTool(), tool);
    auto* single = dynamic_cast<GroupAttributeGui*>(tool->getPanel());
    ASSERT_NE(single, nullptr);
    EXPECT_EQ(single->sequence->value(), GroupAttributeGui::SEQUENCE_FORWARD);
    EXPECT_TRUE(single->loopCount->active());
    EXPECT_EQ(single->loopCount->value(), 2);
    EXPECT_STREQ(single->name->value(), "g1");
}

TEST_F(GroupHeaderPanelsGuiTest, TheHeaderPanelAppliesAProjectionFieldAndKeepsItsPage)
{
    script("zelk.selectAll('HEADER')\n");
    const std::vector<unsigned char> before = saved();
    auto* panel = openPanel<HeaderAttributeGui>();
    ASSERT_NE(panel, nullptr);
    EXPECT_STREQ(panel->formatVersion->value(), "16.20");
    zelktest::screenshot(gui->getMainWindow()->window, "header-panel-general");

    panel->tabs->value(panel->tabs->child(1));
    panel->offsetX->value(1250.5);
    panel->offsetX->do_callback();
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "header-panel-projection");
    panel->apply->do_callback();
    settle();

    Model* model = gui->getCurrentModel();
    EXPECT_EQ(model->getFltFile()->getHeader()->getDeltaXY().x(), 1250.5);
    auto* tool = dynamic_cast<AttributeTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    auto* refilled = dynamic_cast<HeaderAttributeGui*>(tool->getPanel());
    ASSERT_NE(refilled, nullptr);
    // The rebuilt panel shows the page that was shown.
    EXPECT_EQ(refilled->tabs->value(), refilled->tabs->child(1));
    EXPECT_EQ(refilled->offsetX->value(), 1250.5);
    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
}

} // namespace grouphdrguitest
