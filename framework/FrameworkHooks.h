// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_FRAMEWORKHOOKS
#define ZELK_FRAMEWORK_FRAMEWORKHOOKS 1

#include <framework/base/AppHooks.h>

#include <string>
#include <vector>

class CommandHistory;
class Fl_Window;
class MacroCommand;
class ModelBase;

namespace zelk {

/// The services of the application controller (`Gui`) that commands, tools,
/// preferences, the settings file and the file dialogs of the layers above call.
/// The application installs its own at start-up. Every answer but the busy cursor
/// is the program's: its default fails loudly when nobody answered it (tests of the
/// layers install their own answers).
class FrameworkHooks : public AppHooks
{
public:
    ~FrameworkHooks() override;

    // Busy cursor. beginBusy answers whether it set the cursor. Without a window there
    // is no cursor to set, so the defaults do nothing, as the program would.
    virtual bool beginBusy();
    virtual void endBusy();

    // Long work on the GUI thread (a tool's commit on a large selection): the progress
    // window of the file operations shows `text` and the share done, and between the
    // steps the windows are drawn again while input waits. Without a window there is
    // nothing to show, so the defaults do nothing, as the program would.
    virtual void beginLongWork(const std::string& text);
    /// A step is done: the progress shows `percentage` (0 to 100), the windows are drawn.
    virtual void stepLongWork(float percentage);
    virtual void endLongWork();

    // Script mode: messages go to the log, questions take the preset answer.
    /// Enters script mode (quiet: also no GUI refreshes); begins the busy cursor.
    virtual void beginScriptMode(bool quiet);
    /// Leaves script mode and, unless the run was quiet, refreshes the views.
    virtual void endScriptMode();

    // Recording into the Script Editor.
    virtual bool isRecording() const;
    /// Recording, with the Script Editor's "Implicit Selections" option on.
    virtual bool isRecordingImplicitSelections() const;
    /// Lines of the Script Editor's script text; 0 without a text buffer, -1 without a Script Editor.
    virtual int scriptLineCount() const;
    virtual void appendScriptComment(const std::string& text);
    virtual void appendScriptLine(const std::string& text);
    /// Cuts the script text after `lineCount` lines.
    virtual void truncateScript(int lineCount);

    /// The innermost open macro, or null.
    virtual MacroCommand* currentMacroCommand() const;
    /// Opens a macro run: commands added to any history go into it until it is closed.
    virtual void pushMacroCommand(MacroCommand* macro);
    virtual void popMacroCommand();

    /// Refreshes the Undo/Redo menu items, toolbar buttons and the Command List.
    virtual void updateUndoRedo();

    /// The histories of every open model.
    virtual std::vector<CommandHistory*> openHistories() const;
    /// The document the user works on (the visible tab), or null. GUI thread only.
    virtual ModelBase* currentDocument() const;
    void maxCommandsChanged() override;

    // Main window, for the preferences and the settings file.
    /// Placement of the main window; false without one.
    virtual bool getMainWindowState(int& x, int& y, int& width, int& height, bool& maximised) const;
    virtual void setMainWindowPlacement(int x, int y, int width, int height);
    virtual std::vector<std::string> getRecentFiles() const;
    virtual void addRecentFile(const std::string& path);
    /// Gives the keyboard focus back to the current model (or the main window).
    virtual void restoreFocus();
    /// Makes `window` the window whose keyboard focus the application follows while
    /// it is shown (a tool or preferences window over the main window).
    virtual void setFocusWindow(Fl_Window* window);
    /// Lets Ctrl+Z and Ctrl+Y undo and redo while `window` (a palette window) has the
    /// focus; removeUndoWindow ends that before the window goes.
    virtual void addUndoWindow(Fl_Window* window);
    virtual void removeUndoWindow(Fl_Window* window);
    /// Copies the selection mode and display switches to every open model.
    virtual void applyModeToModels();
    /// Rebuilds the current model's panes when the viewport layout changed.
    virtual void updateViewportLayout();

    /// The single-file dialog: the chosen path, or an empty string when cancelled and
    /// in script mode. `filter` lists "Name (pattern)" entries separated by tabs;
    /// `start` is a folder ending in '/' or a file to preselect; `pattern` preselects
    /// a filter's pattern and receives the chosen one.
    virtual std::string chooseFile(const std::string& title, const std::string& filter, bool save,
                                   const std::string& start, std::string& pattern);
    /// The multi-file open dialog: the chosen paths in ascending order, none when
    /// cancelled and in script mode. `filter` and `pattern` as for `chooseFile`;
    /// `startFolder` is where the dialog opens.
    virtual std::vector<std::string> chooseFiles(const std::string& title, const std::string& filter,
                                                 const std::string& startFolder, std::string& pattern);
    /// The folder dialog: a folder ending in '/', or an empty string when cancelled
    /// and in script mode.
    virtual std::string chooseFolder(const std::string& title, const std::string& startFolder);
};

/// Long work from construction to destruction, shown only when `shown` (a small
/// selection's work ends before a window could be seen).
class LongWork
{
public:
    LongWork(bool shown, const std::string& text);
    ~LongWork();
    LongWork(const LongWork&) = delete;
    LongWork& operator=(const LongWork&) = delete;
    void step(float percentage);

private:
    bool shown;
};

/// The installed hooks; never null.
FrameworkHooks& frameworkHooks();

/// Installs `hooks` (not owned) as both the framework and the base hooks; null restores
/// the defaults (which fail loudly wherever the program must answer).
void installFrameworkHooks(FrameworkHooks* hooks);

} // namespace zelk

#endif
