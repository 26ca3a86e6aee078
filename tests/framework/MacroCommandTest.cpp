#include "FakeHooks.h"
#include "LuaCall.h"
#include "TestCommands.h"

#include <framework/CommandHistory.h>
#include <framework/MacroCommand.h>

#include <framework/base/Preferences.h>

#include <gtest/gtest.h>

#include <limits>
#include <memory>

using Strings = std::vector<std::string>;

namespace {
MacroParameter parameter(const std::string& name, int kind)
{
    MacroParameter p;
    p.name = name;
    p.kind = kind;
    return p;
}
} // namespace

TEST(MacroCommand, UndoesAndRedoesItsChildrenAsOneInScriptMode)
{
    FakeHooks hooks;
    std::vector<std::string> log;
    MacroCommand macro("Move And Delete");
    EXPECT_EQ(macro.getName(), "MacroCommand: Move And Delete");
    macro.addChild(std::make_unique<LogCommand>("move", log));
    macro.addChild(std::make_unique<LogCommand>("delete", log));
    macro.undo();
    macro.redo();
    EXPECT_EQ(log, (Strings{"undo delete", "undo move", "redo move", "redo delete"}));
    EXPECT_EQ(hooks.scriptModeBegun, 2);
    EXPECT_EQ(hooks.scriptModeEnded, 2);

    // Undone from a running script: the script's mode is left alone.
    hooks.scriptMode = true;
    macro.undo();
    EXPECT_EQ(hooks.scriptModeBegun, 2);
    EXPECT_EQ(hooks.scriptModeEnded, 2);
    EXPECT_TRUE(hooks.scriptMode);
}

TEST(MacroCommand, NestedRunsFillTheInnermostMacro)
{
    FakeHooks hooks;
    Preferences::instance()->resetValues();
    std::vector<std::string> log;
    CommandHistory history;
    MacroCommand* outer = new MacroCommand("outer");
    MacroCommand* inner = new MacroCommand("inner");
    hooks.macros = {outer};
    history.add(std::make_unique<LogCommand>("a", log));
    hooks.macros.push_back(inner);
    history.add(std::make_unique<LogCommand>("b", log));
    hooks.macros.pop_back();
    history.add(std::unique_ptr<Command>(inner));
    hooks.macros.clear();
    history.add(std::unique_ptr<Command>(outer));
    // An empty macro is still one entry.
    history.add(std::make_unique<MacroCommand>("empty"));

    ASSERT_EQ(history.getUndoList().size(), 2u);
    EXPECT_EQ(outer->getChildren().size(), 2u);
    EXPECT_EQ(inner->getChildren().size(), 1u);
    history.undo();
    EXPECT_TRUE(log.empty());
    history.undo();
    EXPECT_EQ(log, (Strings{"undo b", "undo a"}));
}

TEST(MacroCommand, DescriptionListsTheCall)
{
    MacroCommand macro("m");
    EXPECT_EQ(macro.getDescriptionText(),
              "--\n"
              "-- zelk.executeMacro(scriptFile, paramName1, paramValue1, ...)\n"
              "-- Executes a macro with parameters.\n"
              "-- scriptFile: The script file to execute.\n"
              "-- paramNameX: The name of the parameter number X.\n"
              "-- paramValueX: The value for the parameter number X.\n");
}

TEST(MacroCommand, ScriptLineReplaysExactlyTheRecordedArguments)
{
    Preferences::instance()->resetValues();
    MacroCommand macro("m");
    macro.scriptFile = "C:\\macros\\run.lua";
    MacroParameter s = parameter("say \"hi\"", MacroParameter::STRING);
    s.stringValue = "line1\nline2\\\\x\t\"q\" ]] \r\x01\x7f end\\";
    MacroParameter b = parameter("flag", MacroParameter::BOOLEAN);
    b.booleanValue = true;
    MacroParameter n = parameter("size", MacroParameter::NUMBER);
    n.numberValue = 0.1 + 0.2;
    MacroParameter f = parameter("file", MacroParameter::FILE);
    f.fileValue = "D:\\data\\a b.flt";
    MacroParameter d = parameter("folder", MacroParameter::FOLDER);
    d.folderValue = "/tmp/x'); os.exit(1) --";
    MacroParameter inf = parameter("far", MacroParameter::NUMBER);
    inf.numberValue = std::numeric_limits<double>::infinity();
    macro.parameters = {s, b, n, f, d, inf};

    const std::string line = macro.getScriptText();
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    const LuaCall call = runRecordedLine(line);
    ASSERT_EQ(call.error, "") << line;
    EXPECT_EQ(call.function, "executeMacro");
    EXPECT_EQ(call.arguments,
              (Strings{macro.scriptFile, s.name, s.stringValue, "flag", "boolean:true", "size", "number:0.3", "file",
                       f.fileValue, "folder", d.folderValue, "far", "number:inf"}));
}

TEST(MacroCommand, NumbersUseTheParameterPrecision)
{
    Preferences::instance()->resetValues();
    MacroCommand macro("m");
    macro.scriptFile = "a.lua";
    MacroParameter n = parameter("x", MacroParameter::NUMBER);
    n.numberValue = 1.0 / 3.0;
    MacroParameter unknown = parameter("odd", 9);
    macro.parameters = {n, unknown};
    EXPECT_EQ(macro.getScriptText(), "zelk.executeMacro(\"a.lua\", \"x\", 0.333333333333, \"odd\")");
}
