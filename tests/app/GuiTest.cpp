// The application controller without a display: message routing by thread and
// mode, recording into the Script Editor, the Undo/Redo labels and tools.
#include <gtest/gtest.h>

#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <framework/CommandHistory.h>
#include <framework/MacroCommand.h>
#include <framework/Tool.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>

#include <scripting/ScriptEditorWindow.h>

#include <support/TestSupport.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Item.H>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <memory>

namespace {

class NamedCommand : public Command
{
public:
    explicit NamedCommand(const std::string& label, const std::string& scriptFunction = "openModel")
        : function(scriptFunction)
    {
        name = label;
    }
    void undo() override {}
    void redo() override {}
    void replaceRecord(fltapi::Record*, fltapi::Record*) override {}
    std::string getScriptText() const override { return "zelk." + function + "(\"" + name + "\")"; }
    std::string getDescriptionText() const override { return "-- opens " + name + "\n"; }
    std::string function;
};

class GuiTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        unsetenv("DISPLAY"); // nothing here may open one
        setenv("ZELKON_LOG", log.file("zelkon.log").c_str(), 1);
        Preferences::instance()->resetValues();
        gui = Gui::instance();
    }
    void TearDown() override
    {
        Gui::destroy();
        Preferences::destroy();
        unsetenv("ZELKON_LOG");
    }
    std::string logText() const
    {
        std::ifstream in(log.file("zelkon.log"));
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
    void inWorker(std::function<void()> work)
    {
        std::thread t(work);
        t.join();
    }

    zelktest::TempDir log;
    Gui* gui = nullptr;
};

} // namespace

TEST_F(GuiTest, ScriptModeLinesReachTheEditorOrTheLog)
{
    zelk::frameworkHooks().beginScriptMode(false);
    gui->getScriptSession().setConsoleScript(true);
    Messenger::instance()->info("opened");
    Messenger::instance()->warning("no texture");
    EXPECT_EQ(logText(), "INFO: opened\nWARNING: no texture\n");

    ScriptEditorWindow editor;
    gui->getScriptSession().setScriptEditor(&editor);
    Messenger::instance()->warning("to the editor");
    EXPECT_EQ(editor.getOutput(), "WARNING: to the editor\n");
    gui->getScriptSession().setScriptEditor(nullptr);

    // Questions take the preset answer and input requests get nothing, without a dialog.
    EXPECT_EQ(Messenger::instance()->question("Overwrite?"), 0);
    gui->getScriptSession().setPresetAnswer(1);
    EXPECT_EQ(Messenger::instance()->question("Overwrite?"), 1);
    EXPECT_EQ(Messenger::instance()->input("Name:", "x"), "");
    zelk::frameworkHooks().endScriptMode();
    EXPECT_FALSE(gui->isScriptMode());
}

TEST_F(GuiTest, WorkerMessagesAreQueuedForTheGuiThread)
{
    inWorker([] {
        Messenger::instance()->warning("first", false, 0);
        Messenger::instance()->warning("second", false, 0);
        Messenger::instance()->info("a", true, 0);
        Messenger::instance()->info("b", true, 0);
        Messenger::instance()->info("a", true, 0);
    });
    EXPECT_EQ(logText(), ""); // nothing shown from the worker
    gui->showQueuedMessages();
    // Without a shown main window the GUI thread writes them to the log.
    EXPECT_EQ(logText(), "WARNING: first\nINFO: a\nINFO: b\n");

    inWorker([] { Messenger::instance()->warning("dropped", true, 0); });
    Messenger::instance()->clearQueuedWarnings();
    gui->showQueuedMessages();
    EXPECT_EQ(logText().find("dropped"), std::string::npos);
}

TEST_F(GuiTest, ManyWorkersAtOnce)
{
    std::vector<std::thread> workers;
    for (int t = 0; t < 4; ++t)
        workers.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
            {
                Messenger::instance()->warning("w" + std::to_string(t), true, 0);
                Messenger::instance()->info("i" + std::to_string(i % 5), true, i % 3);
                zelk::appHooks().setProgress(static_cast<float>(i));
            }
        });
    for (int i = 0; i < 50; ++i) gui->showQueuedMessages();
    for (std::thread& w : workers) w.join();
    gui->showQueuedMessages();
    EXPECT_EQ(zelk::appHooks().getProgress(), 100.0f);
    EXPECT_NE(logText().find("WARNING: w3"), std::string::npos);
}

// A worker asks while the GUI thread enters and leaves script mode: it gets the
// preset answer in script mode and Cancel outside it, never anything else. Under
// ThreadSanitizer this also shows that the flags are read without a race.
TEST_F(GuiTest, WorkersReadTheScriptModeFlagsWhileTheGuiThreadChangesThem)
{
    gui->getScriptSession().setPresetAnswer(1);
    std::atomic<bool> done{false};
    std::atomic<int> odd{0};
    std::thread worker([&] {
        while (!done)
        {
            const int answer = Messenger::instance()->question("Overwrite?");
            if (answer != 1 && answer != 2) ++odd;
            zelk::frameworkHooks().isQuiet();
            zelk::frameworkHooks().isRecording();
        }
    });
    for (int i = 0; i < 2000; ++i)
    {
        zelk::frameworkHooks().beginScriptMode(i % 2 == 0);
        gui->getScriptSession().setRecording(i % 3 == 0);
        zelk::frameworkHooks().endScriptMode();
    }
    done = true;
    worker.join();
    EXPECT_EQ(odd, 0);
    gui->getScriptSession().setRecording(false);
}

TEST_F(GuiTest, RecordingEchoesCommandsAndUndoCutsThemOff)
{
    ScriptEditorWindow editor;
    gui->getScriptSession().setScriptEditor(&editor);
    gui->getScriptSession().setRecording(true);
    Model model(0, 0, 100, 100);
    CommandHistory& history = model.getCommandHistory();
    // With comments each command adds its comment, its line and an empty line.
    history.add(std::make_unique<NamedCommand>("a"));
    history.add(std::make_unique<NamedCommand>("b"));
    const std::string a = "-- opens a\nzelk.openModel(\"a\")\n\n";
    EXPECT_EQ(editor.getScript(), a + "-- opens b\nzelk.openModel(\"b\")\n\n");
    history.undo();
    EXPECT_EQ(editor.getScript(), a);
    history.redo();
    EXPECT_EQ(editor.getScript(), a + "-- opens b\nzelk.openModel(\"b\")\n\n");
    history.undo();
    // A line of a function the script table lacks would fail on replay: it is left
    // out with its comment, and its undo takes nothing away.
    history.add(std::make_unique<NamedCommand>("c", "notAScriptFunction"));
    EXPECT_EQ(editor.getScript(), a);
    history.undo();
    EXPECT_EQ(editor.getScript(), a);

    // A macro is recorded once, as its own line.
    MacroCommand* macro = new MacroCommand("m");
    macro->scriptFile = "m.lua";
    macro->documentSerial = model.getSerial();
    gui->getScriptSession().pushMacroCommand(macro);
    history.add(std::make_unique<NamedCommand>("inner"));
    gui->getScriptSession().popMacroCommand();
    EXPECT_FALSE(macro->switchedDocuments);
    history.add(std::unique_ptr<Command>(macro));
    const std::string macroLine = "zelk.executeMacro(\"m.lua\")\n\n";
    EXPECT_EQ(editor.getScript().substr(editor.getScript().size() - macroLine.size()), macroLine);
    EXPECT_EQ(editor.getScript().find("inner"), std::string::npos);
    gui->getScriptSession().setRecording(false);
    gui->getScriptSession().setScriptEditor(nullptr);
}

TEST_F(GuiTest, AMacroLearnsOfAnotherCurrentDocument)
{
    Model first(0, 0, 100, 100);
    Model second(0, 0, 100, 100);
    gui->setCurrentModel(&first);
    MacroCommand macro("m");
    macro.documentSerial = first.getSerial();
    gui->getScriptSession().pushMacroCommand(&macro);
    // A command of another document, and another current document, both count.
    second.getCommandHistory().add(std::make_unique<NamedCommand>("x"));
    EXPECT_TRUE(macro.switchedDocuments);
    macro.switchedDocuments = false;
    gui->setCurrentModel(&second);
    EXPECT_TRUE(macro.switchedDocuments);
    gui->getScriptSession().popMacroCommand();
    gui->setCurrentModel(nullptr);
}

TEST_F(GuiTest, UndoRedoLabelsFollowTheCurrentModel)
{
    gui->buildMainWindow(); // built, never shown
    MainWindowUi* ui = gui->getMainWindow();
    {
        Model model(0, 0, 100, 100);
        gui->setCurrentModel(&model);
        EXPECT_EQ(zelk::frameworkHooks().currentDocument(), &model); // what the lower layers see
        EXPECT_STREQ(ui->menu.undoItem->label(), "Undo");
        EXPECT_FALSE(ui->menu.undoItem->active());
        model.getCommandHistory().add(std::make_unique<NamedCommand>("Move"));
        model.getCommandHistory().add(std::make_unique<NamedCommand>("Rotate"));
        model.getCommandHistory().undo();
        EXPECT_STREQ(ui->menu.undoItem->label(), "Undo Move");
        EXPECT_STREQ(ui->menu.redoItem->label(), "Redo Rotate");
        EXPECT_TRUE(ui->redoButton->active());
        EXPECT_STREQ(ui->redoButton->tooltip(), "Redo Rotate");

        // A quiet script run leaves the labels alone until it ends.
        zelk::frameworkHooks().beginScriptMode(true);
        model.getCommandHistory().redo();
        EXPECT_STREQ(ui->menu.undoItem->label(), "Undo Move");
        zelk::frameworkHooks().endScriptMode();
        gui->getWindowController().updateUndoRedo();
        EXPECT_STREQ(ui->menu.undoItem->label(), "Undo Rotate");
    }
    // The model is gone: nothing to undo.
    EXPECT_EQ(gui->getCurrentModel(), nullptr);
    EXPECT_EQ(zelk::frameworkHooks().currentDocument(), nullptr);
    EXPECT_STREQ(ui->menu.undoItem->label(), "Undo");
    EXPECT_FALSE(ui->undoButton->active());
}

TEST_F(GuiTest, ModelOwnsItsToolAndRefreshesIt)
{
    struct CountingTool : Tool
    {
        explicit CountingTool(int& deleted) : _deleted(deleted) {}
        ~CountingTool() override { ++_deleted; }
        void apply() override {}
        void afterUndoRedo() override { ++refreshes; }
        int refreshes = 0;
        int& _deleted;
    };
    int deleted = 0;
    Model model(0, 0, 100, 100);
    gui->setCurrentModel(&model);
    CountingTool* first = new CountingTool(deleted);
    gui->setTool(first);
    EXPECT_EQ(first->getModel(), &model);
    model.getCommandHistory().add(std::make_unique<NamedCommand>("a"));
    model.getCommandHistory().undo();
    EXPECT_EQ(first->refreshes, 1);
    gui->setTool(new CountingTool(deleted));
    EXPECT_EQ(deleted, 1);
    gui->setCurrentModel(nullptr);
    gui->setTool(new CountingTool(deleted)); // no model: deleted at once
    EXPECT_EQ(deleted, 2);
}

TEST_F(GuiTest, RecentFilesKeepFourOpenFlightOrImportableNames)
{
    for (const char* name : {"/m/a.flt", "x.fl", "/m/notes.txt", "/m/b.obj", "/m/c.FLT", "/m/d.flt", "/m/e.3ds", "/m/a.flt"})
        gui->getWindowController().addRecentFile(name);
    EXPECT_EQ(gui->getWindowController().getRecentFiles(), (std::vector<std::string>{"/m/a.flt", "/m/e.3ds", "/m/d.flt", "/m/c.FLT"}));
}

TEST_F(GuiTest, MaxCommandsTrimsEveryOpenModel)
{
    Model first(0, 0, 10, 10), second(0, 0, 10, 10);
    for (int i = 0; i < 5; ++i)
    {
        first.getCommandHistory().add(std::make_unique<NamedCommand>("f"));
        second.getCommandHistory().add(std::make_unique<NamedCommand>("s"));
    }
    Preferences::instance()->setMaxCommands(2);
    EXPECT_EQ(first.getCommandHistory().getUndoList().size(), 2u);
    EXPECT_EQ(second.getCommandHistory().getUndoList().size(), 2u);
}
