// The Move window's "Plant" option in the running program: while it is on, the soft
// selection's controls lent to the window are inactive, as the point comes from the
// geometry under the pointer.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <tools/MoveTool.h>

#include <framework/ZelkButton.h>

#include <selection/SelectionSet.h>
#include <selection/SoftSelection.h>
#include <selection/SoftSelectionUi.h>

#include <app/Model.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>

namespace moveplantguitest {

class MovePlantGuiTest : public ToolWindowFixture
{
protected:
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        b.face(b.node(b.header, 4), {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
};

TEST_F(MovePlantGuiTest, PlantMakesTheSoftSelectionControlsInactiveWhileItIsOn)
{
    ZelkButton* button = gui->getMainWindow()->toolButton("MoveTool");
    ASSERT_NE(button, nullptr);
    button->value(1);
    button->do_callback();
    settle();
    auto* tool = dynamic_cast<MoveTool*>(gui->getCurrentModel()->getTool());
    ASSERT_NE(tool, nullptr);
    SoftSelectionUi* panel = gui->getCurrentModel()->getSelectionSet()->getSoftSelection().getPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_EQ(panel->window->parent(), tool->getUi()->outer);
    EXPECT_TRUE(panel->activeButton->active());
    tool->getUi()->plant->value(1);
    tool->getUi()->plant->do_callback();
    EXPECT_TRUE(tool->isPlant());
    EXPECT_FALSE(panel->activeButton->active());
    EXPECT_FALSE(panel->optionsGroup->active());
    tool->getUi()->plant->value(0);
    tool->getUi()->plant->do_callback();
    EXPECT_TRUE(panel->activeButton->active());
    EXPECT_TRUE(panel->optionsGroup->active());
}

} // namespace moveplantguitest
