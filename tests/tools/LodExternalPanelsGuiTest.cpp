// The LOD and external reference attribute panels in the running program's tool panel
// area: opened with the Attributes button, fields edited (Get From Pivot, the Set
// External File dialog) and applied, undone.
#include "AttributePanelFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/ExternalAttributeGui.h>
#include <attributes/LodAttributeGui.h>

#include <app/GuiFrameworkHooks.h>
#include <app/Model.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

namespace lodextguitest {

/// The program's hooks with the file dialog answering what the test chose.
class LodExtChosenFileHooks : public GuiFrameworkHooks
{
public:
    using GuiFrameworkHooks::GuiFrameworkHooks;
    std::string chooseFile(const std::string& title, const std::string& filter, bool save, const std::string& start,
                           std::string&) override
    {
        asked.push_back(title + "|" + filter + "|" + (save ? "save" : "open") + "|" + start);
        return chosen;
    }
    std::string chosen;
    std::vector<std::string> asked;
};

/// Installs `hooks` for the life of the object.
struct LodExtHooksScope
{
    explicit LodExtHooksScope(zelk::FrameworkHooks& hooks) { zelk::installFrameworkHooks(&hooks); }
    ~LodExtHooksScope() { zelk::installFrameworkHooks(previous); }
    zelk::FrameworkHooks* previous = &zelk::frameworkHooks();
};

/// The name of the first top-level record of an external reference's loaded file
/// (the reference holds them); empty when none is loaded.
std::string loadedGroupOf(fltapi::ExternalRecord* external)
{
    if (!external || !external->getExternalFile() || external->getNumPrimaryChildren() == 0) return "";
    return external->getPrimaryChild(0)->getName();
}

class LodExternalPanelsGuiTest : public AttributePanelFixture
{
protected:
    /// a.flt, b.flt, c.flt: a group "ga", "gb", "gc" over a face each, of growing size.
    /// tree.flt: LODs l1 (switch in 1000, centre 1, 2, 3) and l2 (2000, centre 4, 5, 6)
    /// over a face each; references to a.flt and b.flt.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        double size = 4;
        for (const char* name : {"a", "b", "c"})
        {
            displaytest::Builder e;
            auto* group = e.add<fltapi::GroupRecord>(e.header, 2);
            group->setName(std::string("g") + name, true);
            e.face(e.node(group, 4), {{-size, -size, 0}, {size, -size, 0}, {0, size, 0}});
            ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file(std::string(name) + ".flt")));
            size += 4;
        }
        displaytest::Builder b;
        int x = 0;
        for (const char* name : {"l1", "l2"})
        {
            auto* lod = b.add<fltapi::LodRecord>(b.header, fltapi::LodRecord::OPCODE);
            lod->setName(name, true);
            lod->setSwitchInDistance(x == 0 ? 1000 : 2000);
            lod->setCenter(x == 0 ? osg::Vec3d(1, 2, 3) : osg::Vec3d(4, 5, 6));
            b.face(b.node(lod, 4), {{x + 0.0, 0, 0}, {x + 4.0, 0, 0}, {x + 4.0, 0, 4}});
            x += 6;
        }
        for (const char* path : {"a.flt", "b.flt"})
            b.add<fltapi::ExternalRecord>(b.header, fltapi::ExternalRecord::OPCODE)->setFilename(path);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    std::vector<fltapi::ExternalRecord*> externals()
    {
        std::vector<fltapi::ExternalRecord*> found;
        fltapi::HeaderRecord* header = gui->getCurrentModel()->getFltFile()->getHeader();
        for (unsigned i = 0; i < header->getNumChildren(); ++i)
            if (auto* external = dynamic_cast<fltapi::ExternalRecord*>(header->getChild(i))) found.push_back(external);
        return found;
    }
};

/// The "Get From Pivot" button of a LOD panel.
Fl_Button* getFromPivotButton(LodAttributeGui& panel)
{
    Fl_Group* frame = panel.freezeCenter->parent();
    for (int i = 0; i < frame->children(); ++i)
        if (Fl_Widget* w = frame->child(i); w->label() && std::string(w->label()) == "Get From Pivot")
            return dynamic_cast<Fl_Button*>(w);
    return nullptr;
}

TEST_F(LodExternalPanelsGuiTest, TwoLodsTakeTheRangeTypedAndTheCentreFromThePivotAndUndoGivesTheFileBack)
{
    script("zelk.selectByName({'l1', 'l2'})\n");
    const std::vector<unsigned char> before = saved();
    Model* model = gui->getCurrentModel();
    const size_t steps = model->getCommandHistory().getUndoList().size();
    auto* panel = openPanel<LodAttributeGui>();
    ASSERT_NE(panel, nullptr);
    // The LODs differ in switch-in and centre: the mixed look; the transition is shared.
    EXPECT_EQ(panel->switchIn->color(), FL_DARK3);
    EXPECT_EQ(panel->switchIn->value(), 0);
    EXPECT_EQ(panel->centerX->color(), FL_DARK3);
    EXPECT_EQ(panel->transition->color(), FL_BACKGROUND2_COLOR);
    EXPECT_FALSE(panel->apply->active());
    zelktest::screenshot(gui->getMainWindow()->window, "lod-panel-mixed");

    model->getSelectionSet()->setPivot(osg::Vec3d(7, -8, 9.5), 0, true);
    Fl_Button* fromPivot = getFromPivotButton(*panel);
    ASSERT_NE(fromPivot, nullptr);
    fromPivot->do_callback();
    EXPECT_EQ(panel->centerX->value(), 7);
    EXPECT_EQ(panel->centerY->value(), -8);
    EXPECT_EQ(panel->centerZ->value(), 9.5);
    EXPECT_EQ(panel->centerX->color(), FL_BACKGROUND2_COLOR);
    EXPECT_TRUE(panel->apply->active());
    panel->switchIn->value(1500);
    panel->switchIn->do_callback();
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "lod-panel-changed");
    panel->apply->do_callback();
    settle();

    for (const char* name : {"l1", "l2"})
    {
        auto* lod = dynamic_cast<fltapi::LodRecord*>(node(name));
        ASSERT_NE(lod, nullptr);
        EXPECT_EQ(lod->getSwitchInDistance(), 1500) << name;
        EXPECT_EQ(lod->getCenter(), osg::Vec3d(7, -8, 9.5)) << name;
        EXPECT_EQ(lod->getTransitionRange(), 0) << name;
    }
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), steps + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Switch In\", 1500, \"LOD Center x\", 7, \"LOD Center y\", -8, "
              "\"LOD Center z\", 9.5)");
    // The refilled panel shows the LODs as they are now.
    auto* refilled = currentPanel<LodAttributeGui>();
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->switchIn->value(), 1500);
    EXPECT_EQ(refilled->switchIn->color(), FL_BACKGROUND2_COLOR);
    EXPECT_EQ(refilled->centerY->value(), -8);
    EXPECT_FALSE(refilled->apply->active());
    zelktest::screenshot(gui->getMainWindow()->window, "lod-panel-applied");

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
}

TEST_F(LodExternalPanelsGuiTest, TwoReferencesTakeTheFileChosenInTheDialogAndUndoLoadsTheirOwnFilesAgain)
{
    script("zelk.selectAll('EXTERNAL')\n");
    const std::vector<unsigned char> before = saved();
    Model* model = gui->getCurrentModel();
    const std::vector<fltapi::ExternalRecord*> refs = externals();
    ASSERT_EQ(refs.size(), 2u);
    ASSERT_EQ(loadedGroupOf(refs[0]), "ga");
    auto* panel = openPanel<ExternalAttributeGui>();
    ASSERT_NE(panel, nullptr);
    // Two paths: empty on dark grey; the flags are shared.
    EXPECT_STREQ(panel->filename->value(), "");
    EXPECT_EQ(panel->filename->color(), FL_DARK3);
    EXPECT_EQ(panel->shaderPalette->value(), 1);
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "external-panel-mixed");

    LodExtChosenFileHooks hooks(*gui, gui->getWindowController(), gui->getScriptSession());
    LodExtHooksScope scope(hooks);
    // Cancelled: nothing changes.
    panel->browse->do_callback();
    ASSERT_EQ(hooks.asked.size(), 1u);
    EXPECT_EQ(hooks.asked[0], "Set External File|OpenFlight (*.flt)|open|");
    EXPECT_STREQ(panel->filename->value(), "");
    EXPECT_FALSE(panel->apply->active());

    hooks.chosen = dir.file("c.flt");
    panel->browse->do_callback();
    EXPECT_EQ(std::string(panel->filename->value()), hooks.chosen);
    EXPECT_EQ(panel->filename->color(), FL_BACKGROUND2_COLOR);
    EXPECT_TRUE(panel->apply->active());
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "external-panel-chosen");
    panel->apply->do_callback();
    settle();

    // The path as the dialog gave it, in both; both show the new file.
    for (fltapi::ExternalRecord* external : refs)
    {
        EXPECT_EQ(external->getFilename(), hooks.chosen);
        EXPECT_EQ(loadedGroupOf(external), "gc");
    }
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Filename\", \"" + hooks.chosen + "\")");
    auto* refilled = currentPanel<ExternalAttributeGui>();
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(std::string(refilled->filename->value()), hooks.chosen);
    gui->getMainWindow()->window->redraw();
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "external-panel-applied");

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
    EXPECT_EQ(loadedGroupOf(refs[0]), "ga");
    EXPECT_EQ(loadedGroupOf(refs[1]), "gb");
    zelktest::screenshot(gui->getMainWindow()->window, "external-panel-undone");
}

} // namespace lodextguitest
