// The Macro Editor: its list, OK, export and the macro file beside the settings.
// GoogleTest first: the X11 headers behind FLTK define macros that clash with it.
#include <gtest/gtest.h>

#include "MacroTestSupport.h"

#include <support/GuiTestSupport.h>

#include <support/TestSupport.h>

#include <scripting/ExecuteMacroDialog.h>
#include <scripting/MacroEditor.h>

#include <framework/Settings.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>

#include <cstdlib>

using namespace macrotest;

namespace {
/// The Macro Editor singleton with its macro file in a temporary settings folder.
class MacroEditorTest : public MacroFileTest
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        const char* old = std::getenv("XDG_CONFIG_HOME");
        savedConfig = old ? old : "";
        hadConfig = old != nullptr;
        setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
        Settings::destroy();
        ASSERT_EQ(system(("mkdir -p " + dir.path() + "/Zelkon").c_str()), 0);
        macroFile = dir.path() + "/Zelkon/macro.cfg";
    }
    void TearDown() override
    {
        MacroEditor::destroy();
        Settings::destroy();
        if (hadConfig) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
        else unsetenv("XDG_CONFIG_HOME");
    }
    std::string savedConfig;
    bool hadConfig = false;
    std::string macroFile;
};

std::vector<std::string> menuLabels(const Fl_Menu_Item* items)
{
    std::vector<std::string> labels;
    for (int i = 0; items && items[i].label(); ++i) labels.push_back(items[i].label());
    return labels;
}
} // namespace

TEST_F(MacroEditorTest, OkSortsWritesAndRebuildsTheSubmenu)
{
    writeText(macroFile, "\"beta\" \"b.lua\"\n\"Alpha\" \"a.lua\" \"x\" NUMBER\n");
    MacroEditor* editor = MacroEditor::instance();
    EXPECT_EQ(editor->getMacroFilePath(), macroFile);
    EXPECT_EQ(menuLabels(editor->getMenuItems()), (std::vector<std::string>{"beta", "Alpha..."}));

    editor->fillWindow(editor->getMacros());
    editor->onAdd();
    EXPECT_EQ(editor->getWindowMacros().back().name, "<new macro>");
    editor->applyWindow();
    EXPECT_EQ(menuLabels(editor->getMenuItems()), (std::vector<std::string>{"<new macro>", "Alpha...", "beta"}));
    EXPECT_EQ(readText(macroFile), "\"<new macro>\" \"\"\n\"Alpha\" \"" + dir.path() +
                                       "/Zelkon/a.lua\" \"x\" NUMBER\n\"beta\" \"" + dir.path() + "/Zelkon/b.lua\"\n");
    EXPECT_TRUE(hooks.questions.empty());
}

TEST_F(MacroEditorTest, AFileWithUnreadLinesIsRewrittenOnlyWhenTheUserAgrees)
{
    const std::string original = "\"A\" \"a.lua\"\nnot a macro\n\"B\" \"b.lua\" \"x\" number\n";
    writeText(macroFile, original);
    MacroEditor* editor = MacroEditor::instance();
    EXPECT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(editor->getMacros().size(), 2u);

    editor->fillWindow(editor->getMacros());
    hooks.answers = {1};
    editor->applyWindow();
    ASSERT_EQ(hooks.questions.size(), 1u);
    EXPECT_NE(hooks.questions[0].find("couldn't be read"), std::string::npos);
    EXPECT_EQ(readText(macroFile), original);
    // The list in memory and the submenu follow the editor all the same.
    EXPECT_EQ(menuLabels(editor->getMenuItems()), (std::vector<std::string>{"A", "B"}));

    hooks.answers = {0};
    editor->fillWindow(editor->getMacros());
    editor->applyWindow();
    EXPECT_EQ(readText(macroFile), "\"A\" \"" + dir.path() + "/Zelkon/a.lua\"\n\"B\" \"" + dir.path() +
                                       "/Zelkon/b.lua\"\n");
    // Once agreed, later saves do not ask again.
    hooks.questions.clear();
    editor->fillWindow(editor->getMacros());
    editor->applyWindow();
    EXPECT_TRUE(hooks.questions.empty());
}

TEST_F(MacroEditorTest, ExportNamesTheFileAndAsksBeforeOverwriting)
{
    MacroEditor* editor = MacroEditor::instance();
    editor->fillWindow({Macro{"A", "", {}}});
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    for (const Case& c : {Case{"macros", "macros.cfg"}, Case{"x.CFG", "x.CFG.cfg"}, Case{"y.cfg", "y.cfg"}})
    {
        editor->exportTo(folder() + c.chosen);
        EXPECT_EQ(readText(folder() + c.written), "\"A\" \"\"\n") << c.chosen;
    }
    editor->fillWindow({Macro{"B", "", {}}});
    hooks.answers = {1};
    editor->exportTo(folder() + "y.cfg");
    EXPECT_EQ(hooks.questions.back(), "Overwrite file " + folder() + "y.cfg?");
    EXPECT_EQ(readText(folder() + "y.cfg"), "\"A\" \"\"\n");
}

TEST_F(MacroEditorTest, WithoutTheSettingsNameThereIsNoMacroFile)
{
    unsetenv("XDG_CONFIG_HOME");
    const char* home = std::getenv("HOME");
    std::string savedHome = home ? home : "";
    unsetenv("HOME");
    Settings::destroy();
    MacroEditor* editor = MacroEditor::instance();
    EXPECT_TRUE(editor->getMacroFilePath().empty());
    EXPECT_TRUE(editor->getMacros().empty());
    if (home) setenv("HOME", savedHome.c_str(), 1);
}

TEST_F(MacroEditorTest, TheExecuteDialogOffersOneFieldPerParameterAndRunsWithTheirValues)
{
    EXPECT_EQ(ExecuteMacroDialog::makeLabel("scaleFactor:"), "Scale Factor:");
    EXPECT_EQ(ExecuteMacroDialog::makeLabel("keepCenter"), "Keep Center");
    EXPECT_EQ(ExecuteMacroDialog::makeLabel("Width:"), " Width:");

    ExecuteMacroDialog dialog(MacroEditor::instance());
    dialog.build();
    dialog.setMacro(Macro{"B", "", {parameter("visible", MacroParameter::BOOLEAN)}});
    ASSERT_EQ(dialog.parameterArea->children(), 3); // the check button and the two scroll bars
    Fl_Widget* check = dialog.parameterArea->child(0) == &dialog.parameterArea->scrollbar ||
                               dialog.parameterArea->child(0) == &dialog.parameterArea->hscrollbar
                           ? dialog.parameterArea->child(2)
                           : dialog.parameterArea->child(0);
    EXPECT_STREQ(check->label(), "Visible");
    EXPECT_EQ(check->y(), 55);
    EXPECT_EQ(dialog.parameterArea->h(), 55);
    dialog.setMacro(Macro{"S", "", {parameter("name", MacroParameter::STRING)}});
    EXPECT_EQ(dialog.parameterArea->h(), 65);

    // The entered values become the run's globals.
    writeText(folder() + "check.lua", "assert(name == 'abc' and n == 2.5 and on == true and f == 'x.flt')\n");
    dialog.setMacro(Macro{"All", folder() + "check.lua",
                          {parameter("name", MacroParameter::STRING), parameter("n", MacroParameter::NUMBER),
                           parameter("on", MacroParameter::BOOLEAN), parameter("f", MacroParameter::FILE)}});
    std::vector<Fl_Widget*> fields;
    for (int i = 0; i < dialog.parameterArea->children(); ++i)
    {
        Fl_Widget* w = dialog.parameterArea->child(i);
        if (w != &dialog.parameterArea->scrollbar && w != &dialog.parameterArea->hscrollbar) fields.push_back(w);
    }
    ASSERT_EQ(fields.size(), 5u); // the file field has its "..." button
    static_cast<Fl_Input*>(fields[0])->value("abc");
    static_cast<Fl_Value_Input*>(fields[1])->value(2.5);
    static_cast<Fl_Check_Button*>(fields[2])->value(1);
    static_cast<Fl_Input*>(fields[3])->value("x.flt");
    hooks.warnings.clear();
    dialog.execute();
    EXPECT_TRUE(hooks.warnings.empty()) << hooks.warnings.front();
    static_cast<Fl_Input*>(fields[0])->value("other");
    dialog.execute();
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(hooks.warnings[0].rfind("Failed to execute " + folder() + "check.lua.\n", 0), 0u) << hooks.warnings[0];
}
