// The tool table: its rows are consistent with each other, each factory makes its
// row's tool, a factory stood in for a row's own reaches the application, immediate
// tools run as their row says, and a host that the application did not install fails
// loudly.
#include <framework/ToolHost.h>
#include <tools/ToolRegistry.h>

#include <framework/Tool.h>

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <utility>

namespace {

using zelk::ToolRow;
using zelk::ToolRun;
using zelk::ToolSection;

/// Counts the application's answers.
struct CountingHost : zelk::ToolHost
{
    int changes = 0;
    Fl_Group* getToolPanel() override { return nullptr; }
    void endTool() override {}
    void toolsChanged() override { ++changes; }
};

/// Installs a counting host for one test and takes it away after.
struct ToolRegistryTest : testing::Test
{
    CountingHost host;
    void SetUp() override { zelk::installToolHost(&host); }
    void TearDown() override { zelk::installToolHost(nullptr); }
};

/// The example of a tool of the program: its class, here with the work it counts;
/// in the program its row's factory is `tools::factoryOf<ExampleTool>()`.
class ExampleTool : public Tool
{
public:
    static int applied;
    static int executed;
    bool can = true;
    void apply() override { ++applied; }
    bool canApply() override { return can; }
    void execute() { ++executed; }
};
int ExampleTool::applied = 0;
int ExampleTool::executed = 0;

/// The class name of `tool`, as its row names it.
std::string classOf(const Tool& tool)
{
    int status = 0;
    char* name = abi::__cxa_demangle(typeid(tool).name(), nullptr, nullptr, &status);
    const std::string result = name ? name : "";
    std::free(name);
    return result;
}

} // namespace

TEST_F(ToolRegistryTest, RowsNameEachToolButtonItemAndScriptFunctionOnce)
{
    std::set<std::string> names, scriptNames, tooltips;
    std::set<std::pair<int, int>> columnPlaces;
    for (const ToolRow& row : zelk::tools::rows())
    {
        SCOPED_TRACE(row.name);
        EXPECT_TRUE(names.insert(row.name).second);
        EXPECT_TRUE(!row.tooltip || tooltips.insert(row.tooltip).second);
        EXPECT_EQ(zelk::tools::find(row.name), &row);
        if (row.scriptName)
        {
            EXPECT_TRUE(scriptNames.insert(row.scriptName).second);
            EXPECT_EQ(zelk::tools::findByScriptName(row.scriptName), &row);
        }
        // Column buttons are 30 x 30 in two columns and never share a place.
        if (row.letters && zelk::tools::section(row.section).label)
        {
            EXPECT_TRUE(row.x == 0 || row.x == 30);
            EXPECT_TRUE(columnPlaces.insert({row.x, row.y / 30}).second);
        }
        // A tool of the program is made by its own row.
        if (row.factory)
        {
            std::unique_ptr<Tool> tool(row.factory());
            ASSERT_NE(tool, nullptr);
            EXPECT_EQ(classOf(*tool), row.name);
        }
        // Only an immediate tool has a run-once operation.
        EXPECT_TRUE(!row.runOnce || row.immediate());
    }
    EXPECT_EQ(zelk::tools::rows().size(), 45u);
    EXPECT_EQ(zelk::tools::find("NoSuchTool"), nullptr);
    EXPECT_EQ(zelk::tools::indexOf("NoSuchTool"), -1);
    EXPECT_EQ(zelk::tools::findByScriptName("move")->tooltip, std::string("Move"));

    // Every section's menu places run from 0 without gaps, so the menu order is whole.
    for (const zelk::ToolSectionRow& section : zelk::tools::sections())
    {
        const std::vector<size_t> order = zelk::tools::menuOrder(section.section);
        EXPECT_FALSE(order.empty());
        for (size_t i = 0; i < order.size(); ++i) EXPECT_EQ(zelk::tools::rows()[order[i]].menuPlace, int(i));
    }
    // The MODIFY menu lists Merge before Simplify and Subdivide, the column the other way.
    const std::vector<size_t> modify = zelk::tools::menuOrder(ToolSection::MODIFY);
    ASSERT_EQ(modify.size(), 11u);
    EXPECT_STREQ(zelk::tools::rows()[modify[6]].name, "MergeTool");
    EXPECT_STREQ(zelk::tools::rows()[modify[8]].name, "SubdivideTool");
}

TEST_F(ToolRegistryTest, AFactoryStoodInForARowsOwnReachesTheApplication)
{
    const ToolRow* row = zelk::tools::find("CommentTool");
    ASSERT_TRUE(row->factory);
    const zelk::ToolRow* other = zelk::tools::find("MoveTool");
    {
        zelk::tools::FactoryOverride override;
        override.replace(*row, zelk::tools::factoryOf<ExampleTool>());
        EXPECT_EQ(host.changes, 1);
        ASSERT_TRUE(row->factory);
        std::unique_ptr<Tool> tool(row->factory());
        EXPECT_NE(dynamic_cast<ExampleTool*>(tool.get()), nullptr);
        // The other rows keep their own.
        std::unique_ptr<Tool> move(other->factory());
        EXPECT_EQ(classOf(*move), "MoveTool");

        override.replace(*row, {});
        EXPECT_EQ(host.changes, 2);
        EXPECT_FALSE(row->factory);
        override.removeAll();
        EXPECT_EQ(host.changes, 3);
        for (const ToolRow& any : zelk::tools::rows()) EXPECT_FALSE(any.factory) << any.name;
    }
    // The rows' own come back, once.
    EXPECT_EQ(host.changes, 4);
    ASSERT_TRUE(row->factory);
    std::unique_ptr<Tool> tool(row->factory());
    EXPECT_EQ(classOf(*tool), "CommentTool");
    EXPECT_TRUE(other->factory);
}

TEST_F(ToolRegistryTest, ImmediateToolsRunAsTheirRowSays)
{
    struct Case
    {
        const char* name;
        bool canApply;
        bool withOwnRun;
        int applied, executed;
    };
    const Case cases[] = {
        {"CreateTool", true, false, 1, 0},  // Tool::run when it can apply
        {"CreateTool", false, false, 0, 0}, // ... and not when it cannot
        {"MirrorTool", true, true, 0, 1},   // its execute operation
        {"ColorizeTool", true, false, 1, 0} // its own run, Tool::run when none is given
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        ExampleTool::applied = ExampleTool::executed = 0;
        std::function<void(Tool&)> own;
        if (c.withOwnRun) own = zelk::tools::executeOf<ExampleTool>();
        const ToolRow* row = zelk::tools::find(c.name);
        zelk::tools::FactoryOverride override;
        override.replace(*row, zelk::tools::factoryOf<ExampleTool>(), own);
        EXPECT_TRUE(row->immediate());
        std::unique_ptr<Tool> tool(row->factory());
        static_cast<ExampleTool&>(*tool).can = c.canApply;
        zelk::tools::runOnce(*row, *tool);
        EXPECT_EQ(ExampleTool::applied, c.applied);
        EXPECT_EQ(ExampleTool::executed, c.executed);
    }
    EXPECT_FALSE(zelk::tools::find("MoveTool")->immediate());
}

TEST(ToolHostDeathTest, AnUnansweredHostFailsLoudly)
{
    zelk::installToolHost(nullptr);
    EXPECT_DEATH(zelk::toolHost().getToolPanel(), "ToolHost::getToolPanel");
    EXPECT_DEATH(zelk::toolHost().endTool(), "ToolHost::endTool");
    EXPECT_DEATH(zelk::tools::FactoryOverride().replace(*zelk::tools::find("MoveTool"), {}), "ToolHost::toolsChanged");
}

TEST(ToolGadgetsTest, AToolWithoutAGizmoHasNoGadgets)
{
    ExampleTool tool;
    EXPECT_FALSE(tool.hasGizmo());
    EXPECT_EQ(tool.pickGadget(osg::Vec3d(0, 0, 1), osg::Vec3d(0, 0, -1), osg::Vec2f(1, 1)), nullptr);
    EXPECT_FALSE(tool.plantsOnGeometry());
}
