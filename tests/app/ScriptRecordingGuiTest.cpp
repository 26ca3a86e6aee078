// A session recorded in the Script Editor on a (virtual) display and replayed by
// the program in script mode: the recorded lines, and the same file written.
#include <support/GuiTestSupport>

#include <app/Gui>
#include <app/MainWindowUi>
#include <app/Model>

#include <scripting/ScriptEditorWindow>
#include <scripting/ScriptHooks>

#include <selection/SelectionSet>

#include <framework/CommandHistory>

#include <framework/base/Preferences>

#include <support/TestSupport>

#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Light_Button.H>

#include <cstdlib>
#include <cstring>
#include <fstream>

namespace {

std::string readText(const std::string& path)
{
    const std::vector<unsigned char> bytes = zelktest::readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

std::vector<unsigned char> withoutRevisionDate(std::vector<unsigned char> bytes)
{
    // The header's "date and time of last revision": 32 characters after opcode,
    // length, ID and the two revision numbers.
    for (size_t i = 20; i < 52 && i < bytes.size(); ++i) bytes[i] = 0;
    return bytes;
}

/// The first button labelled `label` below `group`.
Fl_Button* findButton(Fl_Group* group, const char* label)
{
    for (int i = 0; i < group->children(); ++i)
    {
        Fl_Widget* child = group->child(i);
        Fl_Button* button = dynamic_cast<Fl_Button*>(child);
        if (button && child->label() && std::strcmp(child->label(), label) == 0) return button;
        if (Fl_Group* inner = child->as_group())
            if (Fl_Button* found = findButton(inner, label)) return found;
    }
    return nullptr;
}

/// Closes the message dialogs (the conversion notice of an opened file) while the loop runs.
void pressOk(void*)
{
    std::vector<Fl_Window*> windows;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) windows.push_back(w);
    for (Fl_Window* w : windows)
        if (w->modal() && w->shown())
            if (Fl_Button* ok = findButton(w, "OK")) ok->do_callback();
    Fl::repeat_timeout(0.05, pressOk);
}

class ScriptRecordingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1);
        Preferences::instance()->resetValues();
        gui = Gui::instance();
        gui->buildMainWindow();
        gui->getMainWindow()->window->show();
        Fl::check();
        Fl::add_timeout(0.05, pressOk);
    }
    void TearDown() override
    {
        if (!gui) return;
        Fl::remove_timeout(pressOk);
        Gui::destroy();
        Preferences::destroy();
        unsetenv("XDG_CONFIG_HOME");
    }
    zelktest::TempDir dir;
    Gui* gui = nullptr;
};

} // namespace

TEST_F(ScriptRecordingTest, ARecordedSessionReplaysToTheSameFile)
{
    const std::string source = zelktest::sharedFltDir() + "/osg/robot.flt";
    if (!std::ifstream(source).good()) GTEST_SKIP() << "no shared data";

    gui->showScriptEditor();
    ScriptEditorWindow* editor = gui->getScriptEditor();
    ASSERT_NE(editor, nullptr);
    Fl::check();
    // Record switched on by a click, as the user does.
    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_TRUE(gui->isRecording());
    zelktest::screenshot(editor->window, "script-editor-recording");

    gui->openCB(source, false);
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    SelectionSet* selection = model->getSelectionSet();
    selection->selectByName("GeodeCube", true, false, true);
    selection->clear(true, true);
    selection->selectByName("geodecube", false, true, true);
    const unsigned selected = selection->getNumPrimitives();
    EXPECT_GT(selected, 0u);
    const std::string saved = dir.file("gui.flt");
    ASSERT_TRUE(scriptHooks().saveModelToFile(saved, 1620));

    // With comments each line comes with its description and an empty line.
    const std::string script = editor->getScript();
    const std::string first = "zelk.selectByName(\"GeodeCube\", true, false)\n\n";
    const std::string none = "zelk.selectNone()\n\n";
    const std::string second = "zelk.selectByName(\"geodecube\", false, true)\n\n";
    EXPECT_NE(script.find("-- zelk.selectByName(name1, name2, ... , caseSensitive, addToSelection)\n"),
              std::string::npos)
        << script;
    ASSERT_NE(script.find(first), std::string::npos) << script;
    EXPECT_GT(script.find(none), script.find(first)) << script;
    EXPECT_EQ(script.find(second), script.size() - second.size()) << script;

    // Undo takes the last line out again; Redo records it anew.
    model->getCommandHistory().undo();
    EXPECT_EQ(editor->getScript().find(second), std::string::npos);
    model->getCommandHistory().redo();
    EXPECT_EQ(editor->getScript(), script);

    zelktest::click(editor->window, editor->record->x() + 10, editor->record->y() + 10);
    ASSERT_FALSE(gui->isRecording());
    editor->fileName = dir.file("recorded.lua");
    editor->save();
    ASSERT_TRUE(editor->saved);

    // The program replays the recorded file between an open and a save of its own.
    // The grid's functions come with their own area of the API; until then the
    // grid lines that opening a document records are let through.
    std::ofstream(dir.file("replay.lua")) << "zelk.setGridSpacing = zelk.setGridSpacing or function() end\n"
                                          << "zelk.openModel(" << '"' << source << "\")\n"
                                          << "dofile(\"" << dir.file("recorded.lua") << "\")\n"
                                          << "print(zelk.getTotalNumSelectedPrimitives())\n"
                                          << "zelk.saveModelAs(\"" << dir.file("script.flt") << "\", 1620)\n";
    const std::string command = "env -u DISPLAY ZELKON_LOG=" + dir.file("log") + " " ZELKON_PROGRAM " " +
                                dir.file("replay.lua") + " > " + dir.file("out") + " 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << readText(dir.file("out"));
    EXPECT_NE(readText(dir.file("log")).find(std::to_string(selected) + "\n"), std::string::npos)
        << readText(dir.file("log"));
    const std::vector<unsigned char> guiBytes = zelktest::readBytes(saved);
    ASSERT_FALSE(guiBytes.empty());
    EXPECT_EQ(withoutRevisionDate(zelktest::readBytes(dir.file("script.flt"))), withoutRevisionDate(guiBytes));
}
