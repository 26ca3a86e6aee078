// The tool table's script names are functions of the `zelk` table: a tool of the
// program is driven by the function its row names.
#include <scripting/api/ScriptApi.h>

#include <tools/ToolRegistry.h>

#include <gtest/gtest.h>

TEST(ToolScriptNamesTest, EveryScriptNameOfAToolOfTheProgramIsAZelkFunction)
{
    int named = 0;
    for (const zelk::ToolRow& row : zelk::tools::rows())
    {
        if (!row.scriptName) continue;
        // A tool that is not part of the program yet names the function it will have.
        if (!row.factory) continue;
        EXPECT_TRUE(isScriptFunction(row.scriptName)) << row.name << ": zelk." << row.scriptName;
        ++named;
    }
    EXPECT_GT(named, 0);
    // And the check tells a function from a name that is none.
    EXPECT_FALSE(isScriptFunction("moveTool"));
}
