// The inline light point panel in the running program's tool panel area: opened with
// the Attributes button for two light points, one field edited and applied, undone;
// the back colour's check box and its "Pick Back Color" picker.
#include "AttributePanelFixture.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/LightPointAttributeGui.h>

#include <app/Model.h>

#include <framework/AttributeValues.h>
#include <framework/CommandHistory.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Multiline_Output.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>

#include <cstring>
#include <string>
#include <vector>

namespace lppanelguitest {

class LightPointPanelGuiTest : public AttributePanelFixture
{
protected:
    /// lp1 (back colour entry 1 at full intensity, flashing, front intensity 0.75, not
    /// at night) and lp2 (defaults, no back colour), three points each; an indexed
    /// light point ilp. Palette entry 7 is black.
    void SetUp() override
    {
        ToolWindowFixture::SetUp();
        if (!gui) return;
        displaytest::Builder b;
        int x = 0;
        for (const char* name : {"lp1", "lp2"})
        {
            auto* light = b.add<fltapi::LightPointRecord>(b.header, fltapi::LightPointRecord::OPCODE);
            light->setName(name, true);
            auto* list = b.add<fltapi::VertexListRecord>(light, 72);
            for (int k = 0; k < 3; ++k)
            {
                osg::ref_ptr<fltapi::Record> v = b.file->createRecord(68);
                fltapi::setVertexCoordinates(v.get(), osg::Vec3d(x + 2 * k, 0, k));
                list->addVertex(v.get());
            }
            x += 8;
        }
        auto* lp1 = dynamic_cast<fltapi::LightPointRecord*>(b.header->getPrimaryChild(0));
        lp1->setBackColor(1 * 128 + 127);
        lp1->setUseBackColor(true);
        lp1->setFlashing(true);
        lp1->setIntensity(0.75f);
        lp1->setDisplayAtNight(false);
        fltapi::PackedColor black;
        black.a = 255;
        b.file->getColorPalette()->setColor(7, black);
        b.add<fltapi::IndexedLightPointRecord>(b.header, fltapi::IndexedLightPointRecord::OPCODE)->setName("ilp", true);
        ASSERT_TRUE(displaytest::writeCopy(*b.file, dir.file("tree.flt")));
        script("zelk.openModel('" + dir.file("tree.flt") + "')\n");
        ASSERT_NE(gui->getCurrentModel(), nullptr);
    }
    void TearDown() override
    {
        if (gui) Fl::remove_timeout(answerMessages, this);
        ToolWindowFixture::TearDown();
    }
    /// The first widget under `group` (depth first) of class `W`, or with label `label`.
    template <class W>
    static W* findIn(Fl_Group* group, const char* label = nullptr)
    {
        for (int i = 0; group && i < group->children(); ++i)
        {
            Fl_Widget* child = group->child(i);
            auto* widget = dynamic_cast<W*>(child);
            if (widget && (!label || (child->label() && std::strcmp(child->label(), label) == 0))) return widget;
            if (W* found = findIn<W>(child->as_group(), label)) return found;
        }
        return nullptr;
    }
    /// Takes every message dialog's text and closes it while the loop runs.
    static void answerMessages(void* data)
    {
        auto* test = static_cast<LightPointPanelGuiTest*>(data);
        std::vector<Fl_Window*> windows;
        for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
        for (Fl_Window* w : windows)
        {
            if (w == test->gui->getMainWindow()->window || !w->shown() || !w->visible()) continue;
            auto* text = findIn<Fl_Multiline_Output>(w);
            auto* ok = findIn<Fl_Button>(w, "OK");
            if (!text || !ok) continue;
            test->messages.push_back(text->value());
            ok->do_callback();
        }
        Fl::repeat_timeout(0.05, answerMessages, data);
    }
    std::vector<unsigned char> recordBytes(const char* name)
    {
        fltapi::PrimNodeRecord* record = node(name);
        return std::vector<unsigned char>(record->getData(), record->getData() + record->getDataLength());
    }
    std::vector<std::string> messages;
};

TEST_F(LightPointPanelGuiTest, TwoLightPointsGetTheFrontIntensityTypedInThePanelAndUndoGivesTheFileBack)
{
    script("zelk.selectByName({'lp1', 'lp2'})\n");
    const std::vector<unsigned char> before = saved();
    const std::vector<unsigned char> lp1Before = recordBytes("lp1"), lp2Before = recordBytes("lp2");
    Model* model = gui->getCurrentModel();
    const size_t steps = model->getCommandHistory().getUndoList().size();
    LightPointAttributeGui* panel = openPanel<LightPointAttributeGui>();
    ASSERT_NE(panel, nullptr);
    // Where the two differ: mixed looks of both kinds of check buttons and a grey swatch.
    EXPECT_EQ(panel->frontIntensity->color(), FL_DARK3);
    EXPECT_EQ(panel->flashing->value(), 0);
    EXPECT_EQ(panel->flashing->color(), FL_DARK3);
    EXPECT_EQ(panel->displayAtNight->value(), 1);
    EXPECT_EQ(panel->displayAtNight->selection_color(), 0xC0C0C000u);
    EXPECT_EQ(panel->backColorSwatch->color(), FL_DARK3);
    EXPECT_FALSE(panel->backColorIndex->active());
    EXPECT_EQ(panel->displayAtDusk->color(), FL_BACKGROUND_COLOR);
    EXPECT_FALSE(panel->apply->active());
    EXPECT_EQ(panel->name->when(), FL_WHEN_ENTER_KEY_CHANGED);
    zelktest::screenshot(gui->getMainWindow()->window, "lightpoint-panel-mixed");
    // Every page, as the user would look through them.
    for (int i = 1; i < panel->tabs->children(); ++i)
    {
        panel->tabs->value(panel->tabs->child(i));
        settle();
        zelktest::screenshot(gui->getMainWindow()->window,
                             (std::string("lightpoint-page-") + panel->tabs->child(i)->label()).c_str());
    }
    panel->tabs->value(panel->tabs->child(0));

    panel->frontIntensity->value(0.5);
    panel->frontIntensity->do_callback();
    EXPECT_TRUE(panel->apply->active());
    EXPECT_EQ(panel->frontIntensity->color(), FL_BACKGROUND2_COLOR);
    settle();
    panel->apply->do_callback();
    settle();

    // The record dump: bytes 24 to 27 of both light points, nothing else.
    for (const auto& [name, was] : {std::pair{"lp1", lp1Before}, std::pair{"lp2", lp2Before}})
    {
        const std::vector<unsigned char> now = recordBytes(name);
        ASSERT_EQ(now.size(), was.size());
        for (size_t k = 0; k < now.size(); ++k)
            if (now[k] != was[k]) EXPECT_TRUE(k >= 24 && k < 28) << name << " byte " << k;
        EXPECT_EQ(static_cast<fltapi::LightPointRecord*>(node(name))->getIntensity(), 0.5f) << name;
    }
    ASSERT_EQ(model->getCommandHistory().getUndoList().size(), steps + 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().back()->getScriptText(),
              "zelk.applyAttributes(\"Front Intensity\", 0.5)");
    // The refilled panel shows the light points as they are now.
    ASSERT_NE(tool(), nullptr);
    auto* refilled = dynamic_cast<LightPointAttributeGui*>(tool()->getPanel());
    ASSERT_NE(refilled, nullptr);
    EXPECT_EQ(refilled->frontIntensity->value(), 0.5);
    EXPECT_EQ(refilled->frontIntensity->color(), FL_BACKGROUND2_COLOR);
    EXPECT_FALSE(refilled->apply->active());
    zelktest::screenshot(gui->getMainWindow()->window, "lightpoint-panel-applied");

    model->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
}

TEST_F(LightPointPanelGuiTest, TheBackColourCheckBoxAndPickerOfOneLightPoint)
{
    script("zelk.selectByName('lp1')\n");
    const std::vector<unsigned char> before = saved();
    LightPointAttributeGui* panel = openPanel<LightPointAttributeGui>();
    ASSERT_NE(panel, nullptr);
    const fltapi::PackedColor entry1 = gui->getCurrentModel()->getFltFile()->getColorPalette()->getIndexedColor(255);
    EXPECT_EQ(panel->backColorSwatch->color(), fl_rgb_color(entry1.r, entry1.g, entry1.b));
    EXPECT_TRUE(panel->backColorIndex->active());
    EXPECT_EQ(panel->backColorIndex->value(), 1);
    EXPECT_EQ(panel->backColorIntensity->value(), 127);

    // Switched off: the three widgets go grey and only the check box is marked.
    panel->backColorEnabled->value(0);
    panel->backColorEnabled->do_callback();
    EXPECT_FALSE(panel->backColorIndex->active());
    EXPECT_FALSE(panel->backColorIntensity->active());
    EXPECT_FALSE(panel->backColorSwatch->active());
    EXPECT_EQ(panel->backColorSwatch->color(), FL_DARK3);
    EXPECT_EQ(tool()->changedWidgets, (std::set<Fl_Widget*>{panel->backColorEnabled}));
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "lightpoint-panel-back-off");
    panel->backColorEnabled->value(1);
    panel->backColorEnabled->do_callback();
    EXPECT_EQ(panel->backColorSwatch->color(), fl_rgb_color(entry1.r, entry1.g, entry1.b));

    // A typed entry of pure black shows black (colour-map entry 56), not colour 0.
    panel->backColorIndex->value(7);
    panel->backColorIndex->do_callback();
    EXPECT_EQ(panel->backColorSwatch->color(), FL_BLACK);

    // The picker: entry 5 clicked, OK.
    std::string title;
    zelktest::whenShown([&title] {
        for (Fl_Window* window = Fl::first_window(); window; window = Fl::next_window(window))
        {
            if (!window->label() || std::strcmp(window->label(), "Pick Back Color") != 0) continue;
            title = window->label();
            zelktest::click(window, 5 * 15 + 7, 23 + 7);
            zelktest::click(window, 350, 540);
            return;
        }
    });
    panel->backColorSwatch->do_callback();
    settle();
    EXPECT_EQ(title, "Pick Back Color");
    EXPECT_EQ(panel->backColorIndex->value(), 5);
    EXPECT_EQ(panel->backColorIntensity->value(), 127);
    EXPECT_TRUE(tool()->isChanged(panel->backColorIndex));
    EXPECT_TRUE(tool()->isChanged(panel->backColorIntensity));
    const fltapi::PackedColor entry5 =
        gui->getCurrentModel()->getFltFile()->getColorPalette()->getIndexedColor(5 * 128 + 127);
    EXPECT_EQ(panel->backColorSwatch->color(), fl_rgb_color(entry5.r, entry5.g, entry5.b));
    settle();
    zelktest::screenshot(gui->getMainWindow()->window, "lightpoint-panel-picked");
    panel->apply->do_callback();
    settle();
    auto* lp1 = static_cast<fltapi::LightPointRecord*>(node("lp1"));
    EXPECT_EQ(lp1->getBackColor(), 5 * 128 + 127);
    EXPECT_TRUE(lp1->getUseBackColor());
    gui->getCurrentModel()->getCommandHistory().undo();
    settle();
    EXPECT_EQ(saved(), before);
}

TEST_F(LightPointPanelGuiTest, InlineAndIndexedLightPointsTogetherLeaveThePanelInactiveAndChangeNothing)
{
    script("zelk.selectByName('lp1')\n");
    LightPointAttributeGui* panel = openPanel<LightPointAttributeGui>();
    ASSERT_NE(panel, nullptr);
    const std::vector<unsigned char> before = saved();
    Model* model = gui->getCurrentModel();
    const size_t steps = model->getCommandHistory().getUndoList().size();
    Fl::add_timeout(0.05, answerMessages, this);
    auto* lp1 = static_cast<fltapi::LightPointRecord*>(node("lp1"));
    auto* ilp = static_cast<fltapi::IndexedLightPointRecord*>(node("ilp"));
    // Selected as the hierarchy view selects: the tool stays.
    LightPointSelection both(model->getSync(), LightPointSelection::LightPoints{lp1},
                             LightPointSelection::IndexedLightPoints{ilp});
    model->getSelectionSet()->setSelection(&both, false);
    for (int i = 0; i < 40 && messages.empty(); ++i) Fl::wait(0.05);
    settle();
    EXPECT_EQ(messages, (std::vector<std::string>{
                            "Can't handle attributes for inline and indexed light points at the same time."}));
    ASSERT_NE(tool(), nullptr);
    EXPECT_EQ(tool()->getPanel(), panel);
    EXPECT_FALSE(panel->getWindow()->active());
    EXPECT_STREQ(panel->name->value(), "lp1");
    zelktest::screenshot(gui->getMainWindow()->window, "lightpoint-panel-mixed-kinds");

    LightPointSelection one(model->getSync(), LightPointSelection::LightPoints{lp1},
                            LightPointSelection::IndexedLightPoints{});
    model->getSelectionSet()->setSelection(&one, false);
    settle();
    EXPECT_EQ(tool()->getPanel(), panel);
    EXPECT_TRUE(panel->getWindow()->active());
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), steps);
    EXPECT_EQ(saved(), before);
}

} // namespace lppanelguitest
