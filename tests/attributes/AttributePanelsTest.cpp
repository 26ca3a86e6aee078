// The table of attribute panels: a panel is its class and one row, and the
// attribute tool finds, builds and drops panels only through the rows.
#include "../selection/SelectionTestSupport.h"

#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

#include <gtest/gtest.h>

namespace {

/// An example panel, as a real one is written: its window and widgets made by `build`.
class GroupExampleAttributeGui : public AttributeGui
{
public:
    ~GroupExampleAttributeGui() override
    {
        ++destroyed;
        delete window;
    }
    Fl_Window* getWindow() override { return window; }
    void build()
    {
        window = new Fl_Double_Window(210, 630, "Group record");
        window->user_data(this);
        name = new Fl_Input(70, 30, 130, 20, "Name:");
        window->end();
    }

    Fl_Double_Window* window = nullptr;
    Fl_Input* name = nullptr;
    static int destroyed;
};
int GroupExampleAttributeGui::destroyed = 0;

class ObjectExampleAttributeGui : public GroupExampleAttributeGui
{
};

/// The program's table as it would read with the example panels in it.
const std::vector<AttributePanelKind>& exampleKinds()
{
    static const std::vector<AttributePanelKind> kinds = {
        panelKindOf<GroupExampleAttributeGui>(GROUP_MODE),
        panelKindOf<ObjectExampleAttributeGui>(OBJECT_MODE).labelled({{{"LOD Center", "Freeze"}}, {"Texture Index"}}),
        panelKindOf<GroupExampleAttributeGui>(LIGHTPOINT_MODE, fltapi::IndexedLightPointRecord::OPCODE),
        panelKindOf<ObjectExampleAttributeGui>(LIGHTPOINT_MODE),
    };
    return kinds;
}

} // namespace

TEST(AttributePanels, RowsAreFoundByModeAndOpcode)
{
    const std::vector<AttributePanelKind>& kinds = exampleKinds();
    EXPECT_EQ(findAttributePanelKind(kinds, GROUP_MODE, 0), &kinds[0]);
    EXPECT_EQ(findAttributePanelKind(kinds, OBJECT_MODE, 0)->labels.perLayer.size(), 1u);
    // A mode with a row of its own for one opcode: that row for the opcode, the mode's row for the rest.
    EXPECT_EQ(findAttributePanelKind(kinds, LIGHTPOINT_MODE, fltapi::IndexedLightPointRecord::OPCODE), &kinds[2]);
    EXPECT_EQ(findAttributePanelKind(kinds, LIGHTPOINT_MODE, fltapi::LightPointRecord::OPCODE), &kinds[3]);
    EXPECT_EQ(findAttributePanelKind(kinds, POLYGON_MODE, 0), nullptr);
    // Every row of the program's table builds its panel, fills and applies it.
    for (const AttributePanelKind& kind : attributePanelKinds())
    {
        EXPECT_TRUE(kind.build && kind.fill && kind.fields) << kind.mode;
        std::unique_ptr<AttributeGui> panel(kind.build());
        ASSERT_NE(panel, nullptr);
        EXPECT_NE(panel->getWindow(), nullptr) << kind.mode;
        EXPECT_NE(panel->getApplyButton(), nullptr) << kind.mode;
    }
    EXPECT_NE(findAttributePanelKind(attributePanelKinds(), OBJECT_MODE, 0), nullptr);
    EXPECT_EQ(findAttributePanelKind(attributePanelKinds(), UNSUPPORTED_MODE, 0), nullptr);
}

TEST(AttributePanels, EveryPanelIsBuiltAsItsOwnWindowAndLeavesTheOpenGroupOpen)
{
    // A builder may run while a window of the program is being built.
    Fl_Group open(0, 0, 100, 100);
    for (const AttributePanelKind& kind : attributePanelKinds())
    {
        std::unique_ptr<AttributeGui> panel(kind.build());
        EXPECT_EQ(panel->getWindow()->parent(), nullptr) << kind.mode;
        EXPECT_EQ(panel->getWindow()->user_data(), panel.get()) << kind.mode;
        EXPECT_EQ(Fl_Group::current(), &open) << kind.mode;
    }
    open.end();
    EXPECT_EQ(open.children(), 0);
}

TEST(AttributePanels, ADoubleClickStartsTheToolOnlyForAKindWithAPanel)
{
    seltest::CatchingHooks hooks;
    seltest::Tree t;
    EXPECT_EQ(AttributeTool::startFor(t.model.get(), exampleKinds()), nullptr); // nothing selected
    EXPECT_EQ(AttributeTool::startFor(nullptr, exampleKinds()), nullptr);
    t.selectOnly(t.f[1]);
    EXPECT_EQ(AttributeTool::startFor(t.model.get(), exampleKinds()), nullptr); // no panel for polygons
    t.selectOnly(t.g2);
    EXPECT_NE(AttributeTool::startFor(t.model.get(), exampleKinds()), nullptr);
    t.selectOnly(t.o1);
    EXPECT_NE(AttributeTool::startFor(t.model.get()), nullptr); // the program's own table: objects have a panel
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(AttributePanels, TheToolBuildsThePanelOfTheSelectionsKindAndDropsItWithTheKind)
{
    seltest::CatchingHooks hooks;
    seltest::Tree t;
    GroupExampleAttributeGui::destroyed = 0;
    {
        AttributeTool tool(false, exampleKinds());
        tool.setModel(t.model.get());
        t.selectOnly(t.g2);
        tool.run();
        auto* panel = dynamic_cast<GroupExampleAttributeGui*>(tool.getPanel());
        ASSERT_NE(panel, nullptr);
        EXPECT_EQ(typeid(*panel), typeid(GroupExampleAttributeGui));
        EXPECT_EQ(panel->tool, &tool);
        ASSERT_NE(panel->name, nullptr);
        EXPECT_EQ(panel->getWindow()->user_data(), panel);
        EXPECT_EQ(tool.getPanelKind(), &exampleKinds()[0]);

        // The same kind keeps its panel; another kind gets its own.
        t.selectOnly(t.g1);
        tool.run();
        EXPECT_EQ(tool.getPanel(), panel);
        t.selectOnly(t.o1);
        tool.run();
        EXPECT_EQ(typeid(*tool.getPanel()), typeid(ObjectExampleAttributeGui));
        EXPECT_EQ(GroupExampleAttributeGui::destroyed, 1);

        // A kind without a panel takes the panel away.
        t.selectOnly(t.f[0]);
        tool.run();
        EXPECT_EQ(tool.getPanel(), nullptr);
        EXPECT_EQ(GroupExampleAttributeGui::destroyed, 2);
        t.selectOnly(t.o1);
        tool.run();
        ASSERT_NE(tool.getPanel(), nullptr);
    }
    // The tool takes its panel with it.
    EXPECT_EQ(GroupExampleAttributeGui::destroyed, 3);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(AttributePanels, RecordsOfSeveralKindsShowNoPanelAndWarnUnlessQuiet)
{
    seltest::CatchingHooks hooks;
    fltapi::Record* side = nullptr; // a group beside the object's branch
    seltest::Tree t([&](seltest::Tree& tree) { side = tree.b.node(tree.b.header, 2); });
    for (bool quiet : {false, true})
    {
        hooks.warnings.clear();
        AttributeTool tool(quiet, exampleKinds());
        tool.setModel(t.model.get());
        t.selectOnly(t.o1);
        tool.run();
        ASSERT_NE(tool.getPanel(), nullptr);
        std::unique_ptr<Selection> group(t.node(side));
        t.set().select(group.get(), false);
        ASSERT_EQ(t.set().getNumSelections(), 2u);
        EXPECT_FALSE(tool.canApply());
        EXPECT_EQ(tool.getPanel(), nullptr);
        EXPECT_EQ(AttributeTool::startFor(t.model.get(), exampleKinds()), nullptr);
        const std::vector<std::string> expected = {"Can't handle attributes for multiple primitive types."};
        EXPECT_EQ(hooks.warnings, quiet ? std::vector<std::string>{} : expected) << quiet;
    }
}
