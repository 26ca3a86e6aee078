// The Script Editor's text operations, files and recording switch (its text
// widgets measure fonts, so they need a display).
// GoogleTest first: the X11 headers behind FLTK define macros that clash with it.
#include <gtest/gtest.h>

#include "MacroTestSupport.h"
#include "ScriptingTestHooks.h"

#include <support/GuiTestSupport.h>

#include <support/TestSupport.h>

#include <scripting/ScriptEditorWindow.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/fl_draw.H>
#include <FL/Fl_Value_Output.H>


#include <fstream>
#include <sstream>

// The system's font libraries keep their caches until the process ends.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libXft.so\n"; }

namespace {
using macrotest::readText;

class ScriptEditorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        editor.build();
    }
    /// Switches Record as a click on the toggle would.
    void toggleRecord()
    {
        editor.record->value(!editor.record->value());
        editor.onRecord();
    }
    zelktest::TempDir dir;
    ScriptingTestHooks hooks;
    ScriptEditorWindow editor;
};
} // namespace

TEST_F(ScriptEditorTest, RemovingTheLastLineKeepsTheLinesBefore)
{
    struct Case
    {
        const char* text;
        const char* left;
    };
    for (const Case& c : {Case{"a\nb\n\n", "a\n"}, Case{"a", ""}, Case{"\n\n", "\n\n"}, Case{"a\n\nb\n", "a\n\n"}})
    {
        editor.setScript(c.text);
        editor.saved = true;
        editor.removeLastScriptLine();
        EXPECT_EQ(editor.getScript(), c.left) << c.text;
        EXPECT_FALSE(editor.saved);
    }

    editor.setScript("");
    editor.saved = true;
    editor.appendScriptLine("-- one");
    editor.appendScriptLine("zelk.one()");
    editor.appendScriptLine("zelk.two()");
    EXPECT_FALSE(editor.saved);
    EXPECT_EQ(editor.lineCount(), 3);
    editor.saved = true;
    editor.truncateScript(1);
    EXPECT_EQ(editor.getScript(), "-- one\n");
    EXPECT_TRUE(editor.saved);
    editor.truncateScript(0);
    EXPECT_EQ(editor.getScript(), "");
}

TEST_F(ScriptEditorTest, SaveAsAddsTheExtensionAndAsksBeforeOverwriting)
{
    struct Case
    {
        const char* chosen;
        const char* written;
    };
    for (const Case& c : {Case{"x", "x.lua"}, Case{"y.lua", "y.lua"}, Case{"z.LUA", "z.LUA.lua"}})
    {
        editor.setScript(std::string("print('") + c.chosen + "')\n");
        hooks.files = {dir.file(c.chosen)};
        EXPECT_TRUE(editor.saveAs());
        EXPECT_EQ(editor.fileName, dir.file(c.written));
        EXPECT_EQ(readText(dir.file(c.written)), std::string("print('") + c.chosen + "')\n");
        EXPECT_TRUE(editor.saved);
    }
    EXPECT_TRUE(hooks.questions.empty());

    editor.setScript("changed\n");
    hooks.files = {dir.file("x")};
    hooks.answers = {1};
    EXPECT_FALSE(editor.saveAs());
    EXPECT_EQ(hooks.questions.back(), "Overwrite file " + dir.file("x.lua") + "?");
    EXPECT_EQ(readText(dir.file("x.lua")), "print('x')\n");
    EXPECT_FALSE(editor.saved);

    hooks.files.clear();
    EXPECT_FALSE(editor.saveAs()); // cancelled

    editor.fileName = dir.file("no/folder/s.lua");
    editor.save();
    EXPECT_EQ(hooks.warnings.back(), "Failed saving script to " + dir.file("no/folder/s.lua") + ".");
    EXPECT_FALSE(editor.saved);
}

TEST_F(ScriptEditorTest, OpenReadsTheFileOrForgetsItsName)
{
    {
        std::ofstream out(dir.file("s.lua"));
        out << "zelk.selectAll()\n";
    }
    editor.appendOutput("old output");
    editor.setLineAndCharacter(4, 7);
    editor.saved = true;
    hooks.files = {dir.file("s.lua")};
    editor.open();
    EXPECT_EQ(editor.getScript(), "zelk.selectAll()\n");
    EXPECT_EQ(editor.fileName, dir.file("s.lua"));
    EXPECT_EQ(editor.openFolder, dir.path() + "/");
    EXPECT_EQ(editor.getOutput(), "");
    EXPECT_EQ(editor.line->value(), 1);
    EXPECT_EQ(editor.character->value(), 1);
    EXPECT_TRUE(editor.saved);

    hooks.files = {dir.file("missing.lua")};
    editor.open();
    EXPECT_EQ(hooks.warnings.back(), "Failed loading script from " + dir.file("missing.lua") + ".");
    EXPECT_TRUE(editor.fileName.empty());

    // An unsaved text is offered for saving first; Cancel ends the action.
    editor.setScript("unsaved\n");
    hooks.answers = {2};
    hooks.files = {dir.file("s.lua")};
    editor.open();
    EXPECT_EQ(hooks.questions.back(), "Save current script file?");
    EXPECT_EQ(editor.getScript(), "unsaved\n");
}

TEST_F(ScriptEditorTest, RecordingLocksTheEditorAndStartsOnTheChosenText)
{
    // An empty text starts recording at once.
    toggleRecord();
    EXPECT_TRUE(hooks.recording);
    EXPECT_FALSE(editor.editor->active());
    EXPECT_FALSE(editor.closeButton->active());
    editor.onWindowClose();
    EXPECT_EQ(hooks.editorClosed, 0);
    toggleRecord();
    EXPECT_FALSE(hooks.recording);
    EXPECT_TRUE(editor.editor->active());

    editor.setScript("kept\n");
    // Cancel: Record goes off again.
    hooks.answers = {2};
    toggleRecord();
    EXPECT_EQ(hooks.questions.back(), "Append to current script file?");
    EXPECT_FALSE(editor.record->value());
    EXPECT_FALSE(hooks.recording);
    // No, then Cancel of the offer to save: nothing changes.
    hooks.answers = {1, 2};
    toggleRecord();
    EXPECT_EQ(hooks.questions.back(), "Save current script file?");
    EXPECT_FALSE(editor.record->value());
    EXPECT_EQ(editor.getScript(), "kept\n");
    // Yes: recording appends to the text.
    hooks.answers = {0};
    toggleRecord();
    EXPECT_TRUE(hooks.recording);
    EXPECT_EQ(editor.getScript(), "kept\n");
    toggleRecord();
    // No without saving: recording starts on an empty text.
    hooks.answers = {1, 1};
    toggleRecord();
    EXPECT_TRUE(hooks.recording);
    EXPECT_EQ(editor.getScript(), "");
    toggleRecord();

    // Execute of an empty text does nothing, not even ask.
    hooks.questions.clear();
    editor.execute();
    EXPECT_TRUE(hooks.questions.empty());
}

TEST_F(ScriptEditorTest, RecordIsDrawnSunkenAndRedWhileItRecords)
{
    editor.window->position(20, 20);
    editor.window->show();
    editor.window->wait_for_expose();
    // The share of the button's pixels, its label's row left out, that are pure red.
    const auto redShare = [this] {
        Fl_Widget* b = editor.record;
        editor.window->redraw();
        Fl::flush();
        editor.window->make_current();
        const int h = 4;
        uchar* pixels = fl_read_image(nullptr, b->x() + 3, b->y() + 2, b->w() - 6, h);
        int red = 0;
        for (int i = 0; i < (b->w() - 6) * h; ++i)
            if (pixels[3 * i] > 200 && pixels[3 * i + 1] < 60 && pixels[3 * i + 2] < 60) ++red;
        delete[] pixels;
        return double(red) / ((b->w() - 6) * h);
    };
    EXPECT_LT(redShare(), 0.05);
    zelktest::click(editor.window, editor.record->x() + 10, editor.record->y() + 10);
    ASSERT_TRUE(hooks.recording);
    zelktest::screenshot(editor.window, "script-editor-recording");
    EXPECT_GT(redShare(), 0.5);
    zelktest::click(editor.window, editor.record->x() + 10, editor.record->y() + 10);
    EXPECT_FALSE(hooks.recording);
    EXPECT_LT(redShare(), 0.05);
    editor.window->hide();
}

TEST_F(ScriptEditorTest, ExecuteRunsTheSavedFileAndReportsTheOutcome)
{
    // An unsaved text is saved first, with the user's consent.
    editor.setScript("local x = 1\n");
    hooks.answers = {1};
    editor.execute();
    EXPECT_EQ(hooks.questions.back(),
              "The LUA script file  will be saved before executing. Do you want to continue?");
    EXPECT_TRUE(hooks.infos.empty());

    hooks.answers = {0};
    hooks.files = {dir.file("ok")};
    editor.execute();
    EXPECT_EQ(editor.fileName, dir.file("ok.lua"));
    ASSERT_EQ(hooks.infos.size(), 1u);
    EXPECT_EQ(hooks.infos[0], "Executed " + dir.file("ok.lua") + " successfully.");

    // The file on disk runs, not the text: a failure names the file and Lua's message.
    {
        std::ofstream out(dir.file("ok.lua"));
        out << "error('broken', 0)\n";
    }
    editor.execute();
    EXPECT_EQ(editor.getOutput(), "FAILED TO EXECUTE " + dir.file("ok.lua") + "\nbroken\n");
    EXPECT_EQ(hooks.warnings.back(), "Failed to execute " + dir.file("ok.lua") + ".\nbroken");
    EXPECT_FALSE(hooks.scriptMode);
}
