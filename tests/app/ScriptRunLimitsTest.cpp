// `zelkon script.lua` with scripts that pull the ground from under themselves: a
// traversal whose callback closes its document, a macro that runs itself, output
// that cannot be written. Each ends with a clear message, never a crash.
#include "ProgramRunSupport.h"

#include <support/TestSupport.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

using apptest::readText;

namespace {

struct ProgramRun
{
    int exitCode = -1;
    std::string out;
    std::string err;
};

/// Runs the program on `script` (written as run.lua in `dir`) without a display;
/// `redirect` replaces where standard output goes, `environment` is put before the program.
ProgramRun runProgram(const zelktest::TempDir& dir, const std::string& script, const std::string& environment = "",
                      const std::string& redirect = "> out.txt")
{
    std::ofstream(dir.file("run.lua")) << script;
    const std::string command = "cd '" + dir.path() + "' && env -u DISPLAY ZELKON_LOG= " + environment +
                                " " ZELKON_PROGRAM " run.lua " + redirect + " 2> err.txt";
    const int status = std::system(command.c_str());
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readText(dir.file("out.txt"));
    run.err = readText(dir.file("err.txt"));
    return run;
}

/// A database with a group holding three objects, each with a face.
void writeGroupOfObjects(const std::string& path)
{
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    osg::ref_ptr<fltapi::Record> group = db->createRecord(2);
    db->getHeader()->addChild(group.get(), true);
    group->setName("g1", false);
    for (int i = 0; i < 3; ++i)
    {
        osg::ref_ptr<fltapi::Record> object = db->createRecord(4);
        group->asPrimNode()->addChild(object.get(), true);
        object->asPrimNode()->addChild(db->createRecord(5), true);
    }
    ASSERT_TRUE(db->write(path, 1620));
}

} // namespace

TEST(ScriptRunLimitsTest, ATraversalWhoseCallbackClosesItsDocumentStopsWithAnError)
{
    zelktest::TempDir dir;
    const std::string path = dir.file("a.flt");
    writeGroupOfObjects(path);
    const std::string quoted = "\"" + path + "\"";
    struct Case
    {
        const char* name;
        std::string action;
        std::string currentAfter;
    };
    const std::vector<Case> cases = {
        {"close", "zelk.closeModel()", ""},
        {"revert", "zelk.revertModel()", path},
        {"close all", "zelk.closeAllModels()", ""},
        // The new document of the same file may take the old one's place in memory.
        {"close and reopen", "zelk.closeModel() zelk.openModel(" + quoted + ")", path},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string script = "assert(zelk.openModel(" + quoted + "))\n"
                                   "zelk.selectAll('HEADER')\n"
                                   "local calls = 0\n"
                                   "local ok, err = pcall(zelk.traverse, function(kind)\n"
                                   "  calls = calls + 1\n"
                                   "  if calls == 2 then " + c.action + " end\n"
                                   "  return true\n"
                                   "end, function(kind) calls = calls + 1 end)\n"
                                   "print(ok, calls, err)\n"
                                   "print('current', zelk.getCurrentModelFilename())\n";
        const ProgramRun run = runProgram(dir, script);
        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The walk ends right after the callback that took the document away.
        EXPECT_NE(run.out.find("false 2 Current model changed, traversal has been terminated."), std::string::npos)
            << run.out;
        EXPECT_NE(run.out.find("current " + c.currentAfter + "\n"), std::string::npos) << run.out;
        EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
    }
}

TEST(ScriptRunLimitsTest, AMacroThatRunsItselfStopsAtTheNestingLimit)
{
    zelktest::TempDir dir;
    // Every level appends a line: the depth reached is counted afterwards.
    std::ofstream(dir.file("self.lua")) << "local f = io.open(" << "\"" << dir.file("levels") << "\", \"a\")\n"
                                        << "f:write(\"x\\n\") f:close()\n"
                                        << "zelk.executeMacro(\"" << dir.file("self.lua") << "\")\n";
    const ProgramRun run = runProgram(dir, "zelk.executeMacro(\"" + dir.file("self.lua") + "\")\n");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_NE(run.err.find("FAILED TO EXECUTE run.lua."), std::string::npos) << run.err;
    EXPECT_NE((run.out + run.err).find("Macros nested too deeply: " + dir.file("self.lua") + " not run"),
              std::string::npos)
        << run.out << run.err;
    // The script and 31 macros ran inside one another.
    const std::string levels = readText(dir.file("levels"));
    EXPECT_EQ(std::count(levels.begin(), levels.end(), '\n'), 31);
    EXPECT_EQ(run.err.find("AddressSanitizer"), std::string::npos) << run.err;
}

TEST(ScriptRunLimitsTest, OutputThatCannotBeWrittenFailsTheRun)
{
    zelktest::TempDir dir;
    struct Case
    {
        const char* name;
        std::string environment;
        std::string redirect;
        const char* target;
    };
    const std::vector<Case> cases = {
        {"print to a full disk", "", "> /dev/full", "standard output"},
        {"without line feeds, found at the end", "ZELKON_NO_LINE_FEED=on", "> /dev/full", "standard output"},
        {"a log on a full disk", "ZELKON_LOG=/dev/full", "> out.txt", "/dev/full"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const ProgramRun run = runProgram(dir, "print('a line')\nio.write('more')\n", c.environment, c.redirect);
        EXPECT_NE(run.exitCode, 0) << run.err;
        EXPECT_NE(run.err.find("FAILED TO EXECUTE run.lua."), std::string::npos) << run.err;
        EXPECT_NE(run.err.find(std::string("Couldn't write the script's output to ") + c.target +
                               ": No space left on device."),
                  std::string::npos)
            << run.err;
        EXPECT_EQ(run.out.find("Executed"), std::string::npos) << run.out;
    }
    // Output that fits still ends the usual way.
    const ProgramRun good = runProgram(dir, "print('a line')\n");
    EXPECT_EQ(good.exitCode, 0) << good.err;
    EXPECT_EQ(good.out, "a line\nExecuted run.lua.\n");
}

TEST(ScriptRunLimitsTest, EveryDocumentOfTheRunGoesWithIt)
{
    // A file opened twice gives two documents of one name: both are closed at the
    // end (a sanitizer build reports what is left as a leak and exits non-zero).
    zelktest::TempDir dir;
    writeGroupOfObjects(dir.file("a.flt"));
    const std::string open = "assert(zelk.openModel(\"" + dir.file("a.flt") + "\"))\n";
    const ProgramRun run = runProgram(dir, open + open + "print(zelk.getCurrentModelFilename())\n");
    EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find(dir.file("a.flt") + "\nExecuted run.lua.\n"), std::string::npos) << run.out;
}
