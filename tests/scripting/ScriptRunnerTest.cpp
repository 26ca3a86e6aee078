// The script runner and the frame of the zelk table without documents: output,
// globals, errors and the neutral results of functions with nothing to act on.
#include "ScriptTestSupport.h"

#include <scripting/ScriptEditorWindow.h>

#include <framework/PreferencesWindow.h>

#include <FL/Fl_Value_Input.H>

using scripttest::ScriptTest;

namespace {

using ScriptRunnerTest = ScriptTest;

TEST_F(ScriptRunnerTest, PrintJoinsArgumentsAsTheScriptOutputLines)
{
    const std::string log = run("print('a', 1, true, nil, {}, 'b')\nprint()\nprint(2.5, 1e100, false)\n");
    ASSERT_TRUE(succeeded) << error;
    // nil is "<nil> "; the table adds only its separator.
    EXPECT_EQ(log, "a 1 true <nil>   b\n\n2.5 1e+100 false\n");
}

TEST_F(ScriptRunnerTest, OutputWithoutLineFeedsWhenAsked)
{
    setenv("ZELKON_NO_LINE_FEED", "On", 1);
    const std::string log = run("print('a')\nprint('b')\n");
    unsetenv("ZELKON_NO_LINE_FEED");
    EXPECT_EQ(log, "ab");
}

TEST_F(ScriptRunnerTest, AnOpenScriptEditorTakesTheOutputOneLineAPrint)
{
    ScriptEditorWindow editor;
    gui->getScriptSession().setScriptEditor(&editor);
    setenv("ZELKON_NO_LINE_FEED", "on", 1);
    const std::string log = run("print('a')\nprint('b')\n");
    unsetenv("ZELKON_NO_LINE_FEED");
    gui->getScriptSession().setScriptEditor(nullptr);
    EXPECT_EQ(editor.getOutput(), "a\nb\n");
    EXPECT_EQ(log, "ab");
}

TEST_F(ScriptRunnerTest, ParametersBecomeGlobalsAndEditorRunsHaveNoArg)
{
    std::vector<MacroParameter> parameters(5);
    const char* names[] = {"s", "b", "n", "f", "d"};
    for (int i = 0; i < 5; ++i)
    {
        parameters[i].name = names[i];
        parameters[i].kind = i;
    }
    parameters[0].stringValue = "text";
    parameters[1].booleanValue = true;
    parameters[2].numberValue = 2;
    parameters[3].fileValue = "a/b.flt";
    parameters[4].folderValue = "a/";
    MacroParameter again;
    again.name = "s";
    again.stringValue = "later";
    parameters.push_back(again);
    const std::string log =
        run("print(s, b, n, math.type and '' or type(n), n == 2, f, d, type(f), arg == nil, ZELK_PATH_TO_SCRIPT)\n",
            false, parameters);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "later true 2 number true a/b.flt a/ string true " + dir.path() + "/\n");
}

TEST_F(ScriptRunnerTest, FailuresGiveLuasMessageAndLogAnErrorLine)
{
    const struct
    {
        const char* script;
        const char* error;
    } cases[] = {
        {"local t = nil\nt.x = 1\n", "script.lua:2: attempt to index local 't'"},
        {"error({})\n", "UNDEFINED ERROR MESSAGE"},
        {"error(42)\n", "42"},
        {"print(\n", "script.lua:2: unexpected symbol near <eof>"},
        {"zelk.selectAll('FACE')\n", "Invalid selection mode."},
        {"zelk.traverse(nil)\n", "Invalid number of arguments to traverse."},
    };
    for (const auto& c : cases)
    {
        const std::string log = run(c.script);
        EXPECT_FALSE(succeeded) << c.script;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.script << " gave " << error;
        EXPECT_EQ(log, "ERROR: " + error + "\n") << c.script;
    }
    // Without a log nothing is written anywhere by the runner itself.
    unsetenv("ZELKON_LOG");
    run("error('x')\n");
    EXPECT_FALSE(succeeded);
    EXPECT_FALSE(std::ifstream(dir.file("log")).good());
}

TEST_F(ScriptRunnerTest, WrongCallsRaiseFixedErrorsBeforeAnythingChanges)
{
    const std::string log = run(R"(
local function try(f, ...) local ok, e = pcall(f, ...) print(ok, e) end
try(zelk.selectAll, {})
try(zelk.traverse, nil, nil)
try(zelk.traverse, 1, 2, 3)
try(zelk.executeMacro, "m.lua", "x")
try(zelk.executeMacro)
try(zelk.selectByName, true)
try(zelk.selectByName, "a", true, "b", false)
try(zelk.selectByName, "a", nil)
try(zelk.saveModelAs)
try(zelk.setTolerance, "x")
try(zelk.setTolerance, 0/0)
try(zelk.setTolerance, -1/0)
try(zelk.getNumSelectedPrimitives, "nothing")
)");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log,
              "false bad argument #1 to 'zelk.selectAll' (string expected, got table)\n"
              "false At least one of the pre/post-callbacks has to be valid.\n"
              "false Invalid number of arguments to traverse.\n"
              "false Invalid number of parameters to executeMacro.\n"
              "false Invalid number of parameters to executeMacro.\n"
              "false Invalid parameters to selectByName.\n"
              "false Invalid parameters to selectByName.\n"
              "false Invalid parameters to selectByName.\n"
              "false bad argument #1 to 'zelk.saveModelAs' (string expected, got no value)\n"
              "false bad argument #1 to 'zelk.setTolerance' (number expected, got string)\n"
              "false Invalid tolerance.\n"
              "false Invalid tolerance.\n"
              "false Invalid selection mode.\n");
    EXPECT_EQ(Preferences::instance()->getTolerance(), 0.0001);
}

TEST_F(ScriptRunnerTest, FunctionsWithoutADocumentReturnTheirNeutralResultsSilently)
{
    const std::string log = run(R"(
print(zelk.getVersion(), zelk.getNumChildren(), zelk.getNumVertices(), zelk.selectAll("polygon"))
print(zelk.selectByName("a"), #zelk.getSelectionNames(), zelk.getTotalNumSelectedPrimitives())
print(zelk.isModelUnsaved(), zelk.saveModel(), zelk.saveModelAs("x.flt"), zelk.exportModel("x.obj"))
print(zelk.getCurrentModelFilename() == "", zelk.setCurrentModel("x.flt"), zelk.revertModel())
zelk.selectNone() zelk.closeModel() zelk.closeAllModels() zelk.saveAllModels()
zelk.setTolerance(0.5) print(zelk.getTolerance())
)");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "2.9 0 0 false\nfalse 0 0\nfalse false false false\ntrue false false\n0.5\n");
    EXPECT_EQ(Preferences::instance()->getTolerance(), 0.5);
    EXPECT_FALSE(std::ifstream(dir.file("x.flt")).good());
}

TEST_F(ScriptRunnerTest, SetToleranceShowsTheValueInThePreferencesWindowAlone)
{
    PreferencesWindow::install();
    auto* window = static_cast<PreferencesWindow*>(Preferences::instance()->window);
    window->maxCommands->value(7); // an edit not applied yet
    run("zelk.setTolerance(0.5)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(Preferences::instance()->getTolerance(), 0.5);
    EXPECT_EQ(window->tolerance->value(), 0.5);
    EXPECT_EQ(window->maxCommands->value(), 7.0);
}

TEST_F(ScriptRunnerTest, MacrosRunInANestedRunAndFailuresRaise)
{
    std::ofstream(dir.file("m.lua")) << "print('macro', n, s, b)\n";
    std::ofstream(dir.file("bad.lua")) << "error('inner')\n";
    const std::string log = run("print(zelk.executeMacro('" + dir.file("m.lua") +
                                "', 'n', 2, 's', 'x', 'b', false))\n"
                                "print(pcall(zelk.executeMacro, 'bad.lua'))\n"
                                "print('after')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("macro 2 x false\ntrue\n"), std::string::npos) << log;
    EXPECT_NE(log.find("false Macro bad.lua failed.\n\nafter\n"), std::string::npos) << log;
    // The outer run is the running one again.
    EXPECT_EQ(ScriptRunner::getScriptRunner(), nullptr);
}

} // namespace
