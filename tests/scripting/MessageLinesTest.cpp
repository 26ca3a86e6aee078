// Warnings and information in a script's output: each on a line of its own, right
// after the output before it, with and without line feeds after prints, in the log,
// on standard output and in an open Script Editor.
#include "ScriptTestSupport.h"

#include <scripting/ScriptEditorWindow.h>

#include <cstdio>
#include <string>
#include <unistd.h>

using scripttest::ScriptTest;

namespace {

using MessageLinesTest = ScriptTest;

/// A warning (the second document of one name) and an information (a save in an
/// older revision) between prints.
std::string messagesBetweenPrints(const zelktest::TempDir& dir)
{
    const std::string a = dir.file("a.flt");
    return "print('a')\n"
           "zelk.newModel('" + a + "')\n"
           "zelk.newModel('" + a + "')\n"
           "print('b')\n"
           "zelk.saveModelAs('" + dir.file("b.flt") + "', 1570)\n"
           "print('c')\n";
}

std::string warningLine(const zelktest::TempDir& dir)
{
    return "WARNING: Can't create multiple models with the same filename " + dir.file("a.flt") + ".";
}
const char* const INFO_LINE = "INFO: b.flt will be saved with OpenFlight version 15.7.";

TEST_F(MessageLinesTest, WarningAndInfoLinesFollowTheOutputWithoutAnEmptyLine)
{
    const std::string log = run(messagesBetweenPrints(dir));
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "a\n" + warningLine(dir) + "\nb\n" + INFO_LINE + "\nc\n");

    // A message before any output stands on the first line.
    const std::string opened = run("zelk.newModel('" + dir.file("c.flt") + "')\n"
                                   "zelk.saveModelAs('" + dir.file("c.flt") + "', 1570)\nprint('x')\n");
    EXPECT_EQ(opened, "INFO: c.flt will be saved with OpenFlight version 15.7.\nx\n");
}

TEST_F(MessageLinesTest, WithoutLineFeedsAMessageStillTakesALineOfItsOwn)
{
    setenv("ZELKON_NO_LINE_FEED", "ON", 1);
    const std::string log = run(messagesBetweenPrints(dir));
    unsetenv("ZELKON_NO_LINE_FEED");
    ASSERT_TRUE(succeeded) << error;
    // The prints run on; a message ends the line before it and its own.
    EXPECT_EQ(log, "a\n" + warningLine(dir) + "\nb\n" + INFO_LINE + "\nc");
}

TEST_F(MessageLinesTest, StandardOutputHoldsTheSameLinesAsTheLog)
{
    unsetenv("ZELKON_LOG");
    const std::string captured = dir.file("stdout");
    std::fflush(stdout);
    const int saved = dup(fileno(stdout));
    ASSERT_NE(std::freopen(captured.c_str(), "w", stdout), nullptr);
    run(messagesBetweenPrints(dir));
    std::fflush(stdout);
    dup2(saved, fileno(stdout));
    close(saved);
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> bytes = zelktest::readBytes(captured);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "a\n" + warningLine(dir) + "\nb\n" + INFO_LINE + "\nc\n");
}

TEST_F(MessageLinesTest, AnOpenScriptEditorShowsEachMessageAsOneLine)
{
    ScriptEditorWindow editor;
    gui->getScriptSession().setScriptEditor(&editor);
    run(messagesBetweenPrints(dir));
    gui->getScriptSession().setScriptEditor(nullptr);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(editor.getOutput(), "a\n" + warningLine(dir) + "\nb\n" + INFO_LINE + "\nc\n");
}

} // namespace
