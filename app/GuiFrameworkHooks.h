// -*- c++ -*-
#ifndef ZELK_APP_GUIFRAMEWORKHOOKS
#define ZELK_APP_GUIFRAMEWORKHOOKS 1

#include <app/LongWorkProgress.h>

#include <framework/FrameworkHooks.h>

#include <scripting/ScriptingHooks.h>

class Gui;
class MainWindowController;
class ScriptSession;

/// The application's answers to the framework and the scripting layer: each call goes
/// to the part of the application that owns it (messages and documents to `Gui`,
/// script lines and macro runs to the script session, the cursor, focus, undo labels
/// and recent files to the main window's controller).
class GuiFrameworkHooks : public zelk::FrameworkHooks, public zelk::ScriptingHooks
{
public:
    GuiFrameworkHooks(Gui& gui, MainWindowController& window, ScriptSession& script)
        : gui(gui), mainWindow(window), script(script), longWork(gui, window)
    {
    }

    // zelk::AppHooks
    void info(const std::string& text, bool allowSeveral, int messageId) override;
    void warning(const std::string& text, bool allowSeveral, int messageId) override;
    int question(const std::string& text) override;
    std::string input(const std::string& prompt, const std::string& defaultValue) override;
    void clearQueuedWarnings() override;
    void setProgress(float percentage) override;
    float getProgress() const override;
    bool isScriptMode() const override;
    bool hasMainWindow() const override;
    bool isQuiet() const override;

    // zelk::FrameworkHooks
    bool beginBusy() override;
    void endBusy() override;
    void beginLongWork(const std::string& text) override;
    void stepLongWork(float percentage) override;
    void endLongWork() override;
    void beginScriptMode(bool quiet) override;
    void endScriptMode() override;
    bool isRecording() const override;
    bool isRecordingImplicitSelections() const override;
    int scriptLineCount() const override;
    void appendScriptComment(const std::string& text) override;
    void appendScriptLine(const std::string& text) override;
    void truncateScript(int lineCount) override;
    MacroCommand* currentMacroCommand() const override;
    void pushMacroCommand(MacroCommand* macro) override;
    void popMacroCommand() override;
    void updateUndoRedo() override;
    std::vector<CommandHistory*> openHistories() const override;
    ModelBase* currentDocument() const override;
    bool getMainWindowState(int& x, int& y, int& width, int& height, bool& maximised) const override;
    void setMainWindowPlacement(int x, int y, int width, int height) override;
    std::vector<std::string> getRecentFiles() const override;
    void addRecentFile(const std::string& path) override;
    void restoreFocus() override;
    void setFocusWindow(Fl_Window* window) override;
    void addUndoWindow(Fl_Window* window) override;
    void removeUndoWindow(Fl_Window* window) override;
    void applyModeToModels() override;
    void updateViewportLayout() override;
    std::string chooseFile(const std::string& title, const std::string& filter, bool save, const std::string& start,
                           std::string& pattern) override;
    std::vector<std::string> chooseFiles(const std::string& title, const std::string& filter,
                                         const std::string& startFolder, std::string& pattern) override;

    // zelk::ScriptingHooks
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override;
    void setRecording(bool on) override;
    void closeScriptEditor() override;

private:
    Gui& gui;
    MainWindowController& mainWindow;
    ScriptSession& script;
    LongWorkProgress longWork;
};

#endif
