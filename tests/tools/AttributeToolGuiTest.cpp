// The attribute tool in the running program: the Attributes button of the tool column
// shows the object panel in the tool panel area; a check button toggled and Apply
// pressed changes that flag of both selected objects and nothing else, as one undo
// step; the Apply button flashes once; records of two kinds show no panel.
#include "ToolWindowFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/ObjectAttributeGui.h>

#include <app/Model.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/ZelkButton.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Value_Input.H>

#include <functional>
#include <string>
#include <vector>

namespace attributeguitest {

class AttributeToolGuiTest : public ToolWindowFixture
{
protected:
    /// Objects o1 and o2 (o2 not illuminated), each with a triangle.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        for (const char* name : {"o1", "o2"})
        {
            auto* object = static_cast<fltapi::ObjectRecord*>(b.node(b.header, 4));
            object->setName(name, true);
            object->setIlluminated(std::string(name) == "o1");
            b.face(object, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName(std::string("f") + name, true);
        }
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
        Fl::add_timeout(0.05, answerMessages, this);
    }
    void TearDown() override
    {
        if (gui) Fl::remove_timeout(answerMessages, this);
        ToolWindowFixture::TearDown();
    }
    /// The first widget under `group` (depth first) that `match` accepts.
    static Fl_Widget* findIn(Fl_Group* group, const std::function<bool(Fl_Widget*)>& match)
    {
        for (int i = 0; group && i < group->children(); ++i)
        {
            Fl_Widget* child = group->child(i);
            if (match(child)) return child;
            if (Fl_Widget* found = findIn(child->as_group(), match)) return found;
        }
        return nullptr;
    }
    /// Takes every message dialog's text and closes it while the loop runs.
    static void answerMessages(void* data)
    {
        auto* test = static_cast<AttributeToolGuiTest*>(data);
        std::vector<Fl_Window*> windows;
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
        for (Fl_Window* w : windows)
        {
            if (w == test->gui->getMainWindow()->window || !w->shown() || !w->visible()) continue;
            auto* text = dynamic_cast<Fl_Multiline_Output*>(
                findIn(w, [](Fl_Widget* c) { return dynamic_cast<Fl_Multiline_Output*>(c) != nullptr; }));
            auto* ok = dynamic_cast<Fl_Button*>(findIn(w, [](Fl_Widget* c) {
                return dynamic_cast<Fl_Button*>(c) && c->label() && std::string(c->label()) == "OK";
            }));
            if (text && ok)
            {
                test->messages.push_back(text->value());
                ok->do_callback();
            }
        }
        Fl::repeat_timeout(0.05, answerMessages, data);
    }
    void select(const std::vector<std::string>& names)
    {
        Model* model = gui->getCurrentModel();
        ObjectSelection::Records records;
        for (const std::string& name : names) records.insert(static_cast<fltapi::ObjectRecord*>(node(name)));
        ObjectSelection selection(model->getSync(), records);
        model->getSelectionSet()->setSelection(&selection, false);
        Fl::check();
    }
    fltapi::ObjectRecord* object(const std::string& name)
    {
        return static_cast<fltapi::ObjectRecord*>(node(name));
    }
    /// Starts the attribute tool as its button does; its object panel, or null.
    ObjectAttributeGui* pressAttributes()
    {
        ZelkButton* button = gui->getMainWindow()->toolButton("AttributeTool");
        EXPECT_NE(button, nullptr);
        if (!button) return nullptr;
        EXPECT_TRUE(button->active());
        button->value(1);
        button->do_callback();
        settle();
        auto* tool = dynamic_cast<AttributeTool*>(gui->getCurrentModel()->getTool());
        EXPECT_NE(tool, nullptr);
        return tool ? dynamic_cast<ObjectAttributeGui*>(tool->getPanel()) : nullptr;
    }

    std::vector<std::string> messages;
};

TEST_F(AttributeToolGuiTest, ToggledFlagAppliedToTwoObjectsIsOneUndoStep)
{
    MainWindowUi* ui = gui->getMainWindow();
    select({"o1", "o2"});
    const std::vector<unsigned char> before = saved();
    ObjectAttributeGui* panel = pressAttributes();
    ASSERT_NE(panel, nullptr);
    // The panel fills the tool panel area, shows the objects, and waits for a change.
    EXPECT_EQ(panel->window->parent(), ui->toolPanelArea);
    EXPECT_TRUE(panel->window->visible());
    EXPECT_EQ(panel->window->w(), ui->toolPanelArea->w());
    EXPECT_STREQ(panel->name->value(), ""); // the names differ
    EXPECT_EQ(panel->illuminated->selection_color(), 0xC0C0C000u); // mixed
    EXPECT_EQ(panel->shadow->value(), 0);
    EXPECT_FALSE(panel->apply->active());
    zelktest::screenshot(ui->window, "object-panel");

    // A click on Shadow marks it changed: Apply comes on and flashes once.
    const Fl_Color applyColour = panel->apply->color();
    // Clicked through the main window, as the pointer reaches the panel.
    zelktest::click(ui->window, panel->window->x() + panel->shadow->x() + 5,
                    panel->window->y() + panel->shadow->y() + panel->shadow->h() / 2);
    EXPECT_EQ(panel->shadow->value(), 1);
    EXPECT_TRUE(panel->apply->active());
    EXPECT_TRUE(Fl::has_timeout(attributes::flashWidget, panel->apply));
    int reds = 0;
    for (int i = 0; i < 40 && Fl::has_timeout(attributes::flashWidget, panel->apply); ++i)
    {
        Fl::wait(0.02);
        reds += panel->apply->color() == FL_RED;
    }
    EXPECT_GT(reds, 0);
    EXPECT_EQ(panel->apply->color(), applyColour);
    // A second change starts no second flash.
    panel->flatShaded->do_callback();
    EXPECT_FALSE(Fl::has_timeout(attributes::flashWidget, panel->apply));
    zelktest::screenshot(ui->window, "object-panel-changed");

    panel->apply->do_callback();
    settle();
    EXPECT_TRUE(object("o1")->isShadow());
    EXPECT_TRUE(object("o2")->isShadow());
    EXPECT_TRUE(object("o1")->isIlluminated());
    EXPECT_FALSE(object("o2")->isIlluminated());
    EXPECT_FALSE(object("o1")->isFlatShaded());
    const std::vector<unsigned char> after = saved();
    size_t differing = 0;
    for (size_t i = 0; i < before.size() && i < after.size(); ++i) differing += before[i] != after[i];
    EXPECT_EQ(after.size(), before.size());
    EXPECT_EQ(differing, 2u); // the shadow bit of each object's flags
    const auto& undo = gui->getCurrentModel()->getCommandHistory().getUndoList();
    ASSERT_FALSE(undo.empty());
    EXPECT_EQ(undo.back()->getName(), "Apply Attributes");
    // Flat Shaded was touched but still shows what both objects hold: it is left out.
    EXPECT_EQ(undo.back()->getScriptText(), "zelk.applyAttributes(\"Shadow\", true)");

    // A fresh panel shows the objects as they are now.
    auto* tool = dynamic_cast<AttributeTool*>(gui->getCurrentModel()->getTool());
    ASSERT_NE(tool, nullptr);
    auto* refilled = dynamic_cast<ObjectAttributeGui*>(tool->getPanel());
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->shadow->value(), 1);
    EXPECT_FALSE(refilled->apply->active());
    zelktest::screenshot(ui->window, "object-panel-applied");

    gui->getCurrentModel()->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
    gui->getCurrentModel()->getCommandHistory().redo();
    settle();
    EXPECT_EQ(saved(), after);
    EXPECT_TRUE(messages.empty());

    // Ending the tool while Apply flashes leaves no flash running.
    tool = dynamic_cast<AttributeTool*>(gui->getCurrentModel()->getTool());
    ASSERT_NE(tool, nullptr);
    refilled = dynamic_cast<ObjectAttributeGui*>(tool->getPanel());
    ASSERT_NE(refilled, nullptr);
    refilled->shadow->do_callback();
    EXPECT_TRUE(Fl::has_timeout(attributes::flashWidget, refilled->apply));
    gui->setTool(nullptr);
    EXPECT_FALSE(Fl::has_timeout(attributes::flashWidget));
    EXPECT_EQ(ui->toolPanelArea->children(), 0);
}

TEST_F(AttributeToolGuiTest, RecordsOfTwoKindsWarnAndShowNoPanel)
{
    select({"o1"});
    ObjectAttributeGui* panel = pressAttributes();
    ASSERT_NE(panel, nullptr);
    // A face beside the object: two kinds selected.
    Model* model = gui->getCurrentModel();
    FaceSelection::Records faces;
    faces.insert(static_cast<fltapi::FaceRecord*>(object("o2")->getPrimaryChild(0)));
    FaceSelection face(model->getSync(), faces);
    model->getSelectionSet()->select(&face, false);
    settle();
    auto* tool = dynamic_cast<AttributeTool*>(model->getTool());
    ASSERT_NE(tool, nullptr);
    EXPECT_EQ(tool->getPanel(), nullptr);
    EXPECT_EQ(gui->getMainWindow()->toolPanelArea->children(), 0);
    runFor(2, [&] { return !messages.empty(); });
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "Can't handle attributes for multiple primitive types.");
}

} // namespace attributeguitest
