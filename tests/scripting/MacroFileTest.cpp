// The macro file: reading every line (blank, long, CRLF and malformed ones),
// writing what reads back, exporting with scripts.
// GoogleTest first: the X11 headers behind FLTK define macros that clash with it.
#include <gtest/gtest.h>

#include "MacroTestSupport.h"

#include <cstdlib>

using namespace macrotest;

TEST_F(MacroFileTest, EveryLineIsReadAndWhatIsNotUnderstoodIsReported)
{
    const std::string longName(3000, 'n');
    struct Case
    {
        const char* what;
        std::string text;
        std::string macros; // relative script names are shown after the file's folder
        bool warned;
    };
    const std::string f = folder();
    const Case cases[] = {
        {"parameters of each type", "\"A\" \"a.lua\" \"x\" NUMBER \"on\" BOOLEAN \"s\" STRING \"f\" FILE \"d\" FOLDER\n",
         "A(" + f + "a.lua: x NUMBER: on BOOLEAN: s STRING: f FILE: d FOLDER)", false},
        {"a blank line ends nothing", "\"A\" \"a.lua\"\n\"B\" \"b.lua\"\n\n  \n\"C\" \"c.lua\"",
         "A(" + f + "a.lua)B(" + f + "b.lua)C(" + f + "c.lua)", false},
        {"CRLF line ends", "\"A\" \"a.lua\" \"x\" NUMBER\r\n\"B\" \"b.lua\"\r\n",
         "A(" + f + "a.lua: x NUMBER)B(" + f + "b.lua)", false},
        {"a long line is read whole", "\"" + longName + "\" \"a.lua\" \"x\" FILE\n",
         longName + "(" + f + "a.lua: x FILE)", false},
        {"a lone last word", "\"A\" \"a.lua\" \"x\" NUMBER \"y\"\n", "A(" + f + "a.lua: x NUMBER)", true},
        {"type words have case", "\"A\" \"a.lua\" \"x\" number\n\"B\" \"b.lua\"\n", "A(" + f + "a.lua)B(" + f + "b.lua)",
         true},
        {"only a name", "\"A\"\n\"B\" \"b.lua\"\n", "B(" + f + "b.lua)", true},
        {"script without its closing quote", "\"A\" \"a.lua\n", "", true},
        {"one character", "x\n", "", true},
        {"an unquoted name", "A \"a.lua\"\n", "", true},
        {"Windows folders", "\"A\" \"s\\a.lua\"\n\"B\" \"C:\\s\\b.lua\"\n\"C\" \"/abs/c.lua\"\n",
         "A(" + f + "s/a.lua)B(C:\\s\\b.lua)C(/abs/c.lua)", false},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        writeText(dir.file("macro.cfg"), c.text);
        hooks.warnings.clear();
        std::vector<Macro> list;
        const int unread = MacroEditor::readMacroFile(dir.file("macro.cfg"), list);
        EXPECT_EQ(describe(list), c.macros);
        EXPECT_EQ(unread > 0, c.warned);
        if (c.warned)
        {
            ASSERT_EQ(hooks.warnings.size(), 1u);
            EXPECT_EQ(hooks.warnings[0], "All macros couldn't be read from " + dir.file("macro.cfg"));
        }
        else
            EXPECT_TRUE(hooks.warnings.empty());
    }

    std::vector<Macro> none;
    EXPECT_EQ(MacroEditor::readMacroFile(dir.file("missing.cfg"), none), -1);
    EXPECT_TRUE(none.empty());
    EXPECT_TRUE(hooks.warnings.empty() || hooks.warnings.size() == 1u);
}

TEST_F(MacroFileTest, WrittenMacrosReadBackAndUnwritableOnesLeaveTheFileAlone)
{
    Macro scale{"Scale All", folder() + "scale.lua", {parameter("factor", MacroParameter::NUMBER),
                                                      parameter("keepCenter", MacroParameter::BOOLEAN)}};
    Macro plain{"Plain", "/elsewhere/p.lua", {}};
    const std::string path = dir.file("macro.cfg");
    ASSERT_TRUE(MacroEditor::writeMacroFile(path, {scale, plain}, false));
    EXPECT_EQ(readText(path), "\"Scale All\" \"" + folder() +
                                  "scale.lua\" \"factor\" NUMBER \"keepCenter\" BOOLEAN\n\"Plain\" \"/elsewhere/p.lua\"\n");
    std::vector<Macro> back;
    EXPECT_EQ(MacroEditor::readMacroFile(path, back), 0);
    EXPECT_EQ(describe(back), describe({scale, plain}));

    const std::string before = readText(path);
    Macro quoted{"say \"hi\"", "a.lua", {}};
    Macro blank{"B", "b.lua", {parameter("two words", MacroParameter::STRING)}};
    Macro untyped{"U", "u.lua", {parameter("x", 7)}};
    for (const Macro& bad : {quoted, blank, untyped})
    {
        hooks.warnings.clear();
        EXPECT_FALSE(MacroEditor::writeMacroFile(path, {plain, bad}, false));
        ASSERT_EQ(hooks.warnings.size(), 1u);
        EXPECT_EQ(hooks.warnings[0].rfind("Can't save macros to " + path + ": ", 0), 0u) << hooks.warnings[0];
        EXPECT_EQ(readText(path), before);
    }

    hooks.warnings.clear();
    EXPECT_FALSE(MacroEditor::writeMacroFile(dir.file("no/such/folder/macro.cfg"), {plain}, false));
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(hooks.warnings[0], "Can't save macros to " + dir.file("no/such/folder/macro.cfg"));
}

TEST_F(MacroFileTest, ExportCopiesScriptsBesideTheFileAndRefusesNameClashes)
{
    ASSERT_EQ(system(("mkdir -p " + folder() + "one " + folder() + "two " + folder() + "out").c_str()), 0);
    writeText(folder() + "one/a.lua", "print('a')\n");
    writeText(folder() + "two/b.lua", "print('b')\n");
    writeText(folder() + "two/a.lua", "print('other a')\n");
    Macro a{"A", folder() + "one/a.lua", {parameter("x", MacroParameter::NUMBER)}};
    Macro b{"B", folder() + "two/b.lua", {}};

    const std::string exported = folder() + "out/macros.cfg";
    ASSERT_TRUE(MacroEditor::writeMacroFile(exported, {a, b}, true));
    EXPECT_EQ(readText(exported), "\"A\" \"a.lua\" \"x\" NUMBER\n\"B\" \"b.lua\"\n");
    EXPECT_EQ(readText(folder() + "out/a.lua"), "print('a')\n");
    EXPECT_EQ(readText(folder() + "out/b.lua"), "print('b')\n");
    std::vector<Macro> imported;
    MacroEditor::readMacroFile(exported, imported);
    EXPECT_EQ(describe(imported), "A(" + folder() + "out/a.lua: x NUMBER)B(" + folder() + "out/b.lua)");

    // Two scripts of one file name would overwrite each other beside the export.
    Macro otherA{"Other", folder() + "two/a.lua", {}};
    hooks.warnings.clear();
    const std::string clash = folder() + "clash.cfg";
    EXPECT_FALSE(MacroEditor::writeMacroFile(clash, {a, otherA}, true));
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_NE(hooks.warnings[0].find("have the same file name"), std::string::npos);
    std::ifstream none(clash);
    EXPECT_FALSE(none.good());
    EXPECT_FALSE(std::ifstream(folder() + "a.lua").good());
}

