// The indexed light point and light point system panels in the running program's tool
// panel area: opened with the Attributes button, one field edited and applied, undone.
#include "AttributePanelFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/IndexedLightPointAttributeGui.h>
#include <attributes/LightPointSystemAttributeGui.h>

#include <app/Model.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>

namespace lpidxguitest {

class LightPointIndexedSystemGuiTest : public AttributePanelFixture
{
protected:
    /// Appearance entries "bright" (index 5) and "appearance0" (index 0), animation
    /// entry "blink" (index 2); system s1 (intensity 0.5, enabled, on) over indexed
    /// light points i1 and i2 (appearance 0, animation 2); system s2 (0.8, disabled, off).
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        auto* bright = b.add<fltapi::LightPointAppearancePaletteRecord>(b.header, 128);
        bright->setName("bright");
        bright->setIndex(5);
        auto* zero = b.add<fltapi::LightPointAppearancePaletteRecord>(b.header, 128);
        zero->setName("appearance0");
        zero->setIndex(0);
        auto* blink = b.add<fltapi::LightPointAnimationPaletteRecord>(b.header, 129);
        blink->setName("blink");
        blink->setIndex(2);
        b.file->resetLightPointPalettes();
        int x = 0;
        for (const char* systemName : {"s1", "s2"})
        {
            auto* s = b.add<fltapi::LightPointSystemRecord>(b.header, 131);
            s->setName(systemName, true);
            const bool first = x == 0;
            s->setIntensity(first ? 0.5f : 0.8f);
            s->setEnabled(first);
            s->setAnimationState(first ? 1 : 0);
            for (int k = 0; k < 2; ++k, ++x)
            {
                auto* lp = b.add<fltapi::IndexedLightPointRecord>(s, 130);
                lp->setName("i" + std::to_string(x + 1), true);
                lp->setAppearanceIndex(0);
                lp->setAnimationIndex(2);
                auto* list = b.add<fltapi::VertexListRecord>(lp, 72);
                for (int z = 0; z < 3; ++z)
                {
                    fltapi::Record* v = b.file->createRecord(69);
                    fltapi::setVertexCoordinates(v, osg::Vec3d(2.0 * x, 0, z));
                    list->addVertex(v);
                }
            }
        }
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("lights.flt")));
        script("zelk.openModel('" + dir.file("lights.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    fltapi::PrimNodeRecord* named(const std::string& name)
    {
        fltapi::SearchByNameVisitor search(name, true);
        gui->getCurrentModel()->getFltFile()->getHeader()->accept(search);
        const std::set<fltapi::Record*> found = search.getFoundRecords();
        return found.empty() ? nullptr : dynamic_cast<fltapi::PrimNodeRecord*>(*found.begin());
    }
};

TEST_F(LightPointIndexedSystemGuiTest, TwoIndexedLightPointsTakeTheTypedAppearanceAndUndoGivesTheFileBack)
{
    script("zelk.selectByName({'i1', 'i2'})\n");
    const std::vector<unsigned char> before = saved();
    auto* panel = openPanel<IndexedLightPointAttributeGui>();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->appearanceIndex->value(), 0);
    EXPECT_STREQ(panel->appearanceName->value(), "appearance0");
    EXPECT_STREQ(panel->animationName->value(), "blink");
    // The names differ.
    EXPECT_EQ(panel->name->color(), 39u);
    EXPECT_FALSE(panel->apply->active());
    zelktest::screenshot(gui->getMainWindow()->window, "indexed-light-point-panel");

    // Typed as a user types: the name beside the index follows before the apply.
    panel->appearanceIndex->value(5);
    panel->appearanceIndex->do_callback();
    EXPECT_STREQ(panel->appearanceName->value(), "bright");
    EXPECT_TRUE(panel->apply->active());
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "indexed-light-point-typed");
    panel->apply->do_callback();
    settle();

    Model* model = gui->getCurrentModel();
    for (const char* name : {"i1", "i2"})
    {
        auto* lp = dynamic_cast<fltapi::IndexedLightPointRecord*>(named(name));
        ASSERT_NE(lp, nullptr);
        EXPECT_EQ(lp->getAppearanceIndex(), 5) << name;
        EXPECT_EQ(lp->getAnimationIndex(), 2) << name;
    }
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Appearance Index\", 5)");
    // The refilled panel shows the light points as they are now.
    auto* refilled = currentPanel<IndexedLightPointAttributeGui>();
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->appearanceIndex->value(), 5);
    EXPECT_STREQ(refilled->appearanceName->value(), "bright");
    EXPECT_FALSE(refilled->apply->active());

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
    refilled = currentPanel<IndexedLightPointAttributeGui>();
    ASSERT_NE(refilled, nullptr);
    EXPECT_STREQ(refilled->appearanceName->value(), "appearance0");
}

TEST_F(LightPointIndexedSystemGuiTest, TwoSystemsTakeTheChosenAnimationStateAndUndoGivesTheFileBack)
{
    script("zelk.selectByName({'s1', 's2'})\n");
    const std::vector<unsigned char> before = saved();
    auto* panel = openPanel<LightPointSystemAttributeGui>();
    ASSERT_NE(panel, nullptr);
    // Everything differs: the mixed look; the intensity shows 1.
    EXPECT_EQ(panel->intensity->value(), 1);
    EXPECT_EQ(panel->intensity->color(), 39u);
    EXPECT_EQ(panel->animationState->color(), 39u);
    zelktest::screenshot(gui->getMainWindow()->window, "light-point-system-panel-mixed");

    panel->animationState->value(LightPointSystemAttributeGui::STATE_RANDOM);
    panel->animationState->do_callback();
    settle();
    panel->apply->do_callback();
    settle();
    for (const char* name : {"s1", "s2"})
    {
        auto* s = dynamic_cast<fltapi::LightPointSystemRecord*>(named(name));
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getAnimationState(), 2) << name;
    }
    EXPECT_FLOAT_EQ(dynamic_cast<fltapi::LightPointSystemRecord*>(named("s1"))->getIntensity(), 0.5f);
    auto* refilled = currentPanel<LightPointSystemAttributeGui>();
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->animationState->value(), LightPointSystemAttributeGui::STATE_RANDOM);
    EXPECT_EQ(refilled->animationState->color(), FL_BACKGROUND2_COLOR);
    zelktest::screenshot(gui->getMainWindow()->window, "light-point-system-panel-applied");

    Model* model = gui->getCurrentModel();
    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);

    // One system selected as the hierarchy view selects: its own values, normal look.
    auto* s1 = dynamic_cast<fltapi::LightPointSystemRecord*>(named("s1"));
    LightPointSystemSelection one(model->getSync(), LightPointSystemSelection::Records{s1});
    model->getSelectionSet()->setSelection(&one, false);
    settle();
    auto* single = currentPanel<LightPointSystemAttributeGui>();
    ASSERT_NE(single, nullptr);
    EXPECT_STREQ(single->name->value(), "s1");
    EXPECT_EQ(single->intensity->value(), 0.5);
    EXPECT_EQ(single->enabled->value(), 1);
    EXPECT_EQ(single->animationState->value(), LightPointSystemAttributeGui::STATE_ON);
    zelktest::screenshot(gui->getMainWindow()->window, "light-point-system-panel-one");
}

} // namespace lpidxguitest
