// -*- c++ -*-
#ifndef ZELK_APP_GUI
#define ZELK_APP_GUI 1


#include <framework/MessageQueue.h>

#include <app/DocumentController.h>
#include <app/DocumentHooks.h>
#include <app/EditActions.h>
#include <app/ExternalReferences.h>
#include <app/GuiFrameworkHooks.h>
#include <app/HelpViewer.h>
#include <app/MainWindowController.h>
#include <app/MainWindowLinks.h>
#include <app/ScriptSession.h>
#include <app/ViewDialogs.h>

#include <array>
#include <tree/TreeView.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class AboutDialog;
class CommandListWindow;
class FileOperation;
class Fl_Button;
class Fl_Widget;
class GuiToolHost;
class GuiViewportHooks;
class HierarchyScriptHooks;
class ScriptDocuments;
class ZelkButton;
class MacroCommand;
class Model;
class ScriptEditorWindow;
class Tool;
class Viewport;
struct ImportResults;
struct MainWindowUi;
class DofPreviewWindow;
struct NonModalInputDialog;
struct ProgressWindow;
struct SensitivityGui;

/// The application: the open documents and the current one, the messages (with
/// those raised off the GUI thread), and the parts that own the rest: the main
/// window's controller, the document controller (files), the script session and
/// the Edit menu's actions. At its creation it installs the answers through which
/// the lower layers reach the application (`GuiFrameworkHooks`, `DocumentHooks`,
/// `GuiViewportHooks`, the main window's selection hooks).
/// Each part is handed the siblings it works with when it is made and keeps them as
/// plain references: the parts live exactly as long as the `Gui` that owns them, and
/// none of them reaches another through the `Gui`. The accessors below are for
/// `main` and the tests.
class Gui
{
public:
    static Gui* instance();
    static void destroy();
    /// True on the thread that made the controller (the toolkit's thread).
    bool isGuiThread() const { return std::this_thread::get_id() == guiThread; }

    /// Builds the main window (not shown). Without it every message goes to the log.
    void buildMainWindow();
    MainWindowUi* getMainWindow() const { return windowController.getUi(); }
    /// The main window's menus, buttons, panels and cursors.
    MainWindowController& getWindowController() { return windowController; }
    /// What the record library and the display ask about the open documents.
    DocumentHooks& getDocumentHooks() { return documentHooks; }
    /// The Edit menu's actions.
    EditActions& getEditActions() { return editActions; }
    /// Loads the system's OpenGL driver by choosing the viewports' visual: a GUI run
    /// does it before its main window shows, as loading it (a good part of a second
    /// for a software renderer) would otherwise stall the window while the first
    /// document comes on screen. Opens the display.
    static void loadOpenGlDriver();

    // Models
    Model* getCurrentModel() const { return currentModel; }
    /// Makes `model` current without a main window to follow (tests, scripts).
    void setCurrentModel(Model* model);
    const std::vector<Model*>& getModels() const { return models; }
    /// The models on the tabs, in tab order (the live models without a main window).
    std::vector<Model*> tabModels() const;
    void modelCreated(Model* model);
    void modelDestroyed(Model* model);
    /// Hands a new tool to the current model; without one the tool is deleted.
    void setTool(Tool* tool);
    /// Makes the model on the visible tab current and brings the main window into
    /// line with it (title, swatches, Undo/Redo). Nothing without a main window.
    void updateCurrentModel();
    /// Shows the open model of `fileName` (exact match); false when there is none.
    bool setCurrentModelByName(const std::string& fileName);
    /// The tab label of a document of `baseName`, told apart from the documents
    /// already open: pairs of their base names and labels, in tab order.
    static std::string documentLabel(const std::string& baseName,
                                     const std::vector<std::pair<std::string, std::string>>& others);
    /// The file name without folders and without a leading drive letter.
    static std::string baseName(const std::string& path);

    /// Opening and importing documents.
    DocumentController& getDocuments() { return documents; }

    // File dialogs
    /// One file picked in the dialog ("" when cancelled). `pattern` preselects a filter
    /// and receives the chosen one; `versionChoice` adds the revision list, whose
    /// confirmed entry becomes the save revision.
    std::string chooseFile(const std::string& title, const std::string& filter, bool saveDialog,
                           const std::string& startPath, std::string& pattern, bool versionChoice);
    /// The files picked in the dialog, sorted; empty when cancelled.
    std::vector<std::string> chooseFiles(const std::string& title, const std::string& filter,
                                         const std::string& startFolder, std::string& pattern);
    /// A folder ending in "/", or "" when cancelled.
    std::string chooseFolder(const std::string& title, const std::string& startFolder);

    // Progress window

    // Script mode and recording
    /// Script mode, recording, macro runs and the preset answer.
    ScriptSession& getScriptSession() { return script; }

    // Messages: a dialog over the shown main window; in script mode or without a
    // window, a line of the log (or the running script's output). Off the GUI thread
    // they wait in a queue for `showQueuedMessages`.
    void info(const std::string& text, bool allowSeveral, int messageId);
    void warning(const std::string& text, bool allowSeveral, int messageId);
    /// The answer's index; the preset answer in script mode, Cancel (2) off the GUI thread.
    int question(const std::string& text);
    std::string input(const std::string& prompt, const std::string& defaultValue);
    void clearQueuedWarnings();
    /// The warning of the operation that `showQueuedMessages` ends: shown first, above
    /// the messages that explain it.
    void queueWarning(const std::string& text);
    /// Shows what worker threads queued; GUI thread only.
    void showQueuedMessages();
    /// While on, the GUI thread's messages wait in the queues too (none is dropped):
    /// an operation done on the GUI thread shows what it raised in one box, with
    /// `showQueuedMessages` once it is over.
    void gatherMessages(bool on) { gathering = on; }
    void showMessage(const std::string& text, int messageId);
    /// Several messages in one box, one line (or more) each.
    void showMessages(const std::vector<MessageQueue::Message>& messages);
    /// Makes the window a box shown now belongs to (the one the user last worked in,
    /// passing the start-up picture and the progress window) the toolkit's first
    /// window: a new window is made transient for that one, and a window manager
    /// keeps it above it.
    void ownNextDialog();
    /// The status line, unless a script runs.
    void setStatusText(const std::string& text);
    /// The progress a worker reports (0 to 100); the progress window shows it.
    void setProgress(float percentage);
    float getProgress() const { return progress; }

    // The one question of how the program runs
    bool isScriptMode() const { return script.isScriptMode(); }
    /// A quiet script run: no refreshes of the window either.
    bool isQuiet() const { return script.isQuiet(); }
    bool hasMainWindow() const { return getMainWindow() != nullptr; }

    /// Rebuilds the current model's panes when the viewport layout changed.
    void updateViewportLayout();

    // ---- main window: menus, toolbar, tool column and their command handlers

    /// The grid and sensitivity dialogs.
    ViewDialogs& getViewDialogs() { return viewDialogs; }
    /// View > Preview Animation...: plays the selected animated group in a modal window
    /// and returns when the window is closed.
    void showPreviewAnimation();

    // The Preview DOF window
    /// View, "Preview DOF...": the window (made on first use) shows the selected DOF.
    void showPreviewDof();
    /// Hides the window, ending a preview in progress; the focus goes back to the
    /// current document.
    void closePreviewDof();
    /// Refreshes the window with reset when it was ever made; not while a script runs.
    void updatePreviewDof();
    /// The window's logic; null until first shown.
    DofPreviewWindow* getDofPreview() const { return dofPreview.get(); }

    // Help menu
    /// Help > Help...: starts the viewer of the manual.
    void showHelp() { help.showHelp(); }
    /// Ends the viewer this program started (at shutdown).
    void stopHelp() { help.stopHelp(); }
    HelpViewer& getHelpViewer() { return help; }
    /// Help > About: the window, made on first use.
    void showAbout();
    /// Hides the About window; the focus goes back to the current document.
    void closeAbout();
    AboutDialog* getAboutDialog() const { return aboutWindow.get(); }

    /// Reverting, loading and unloading external references, and their window.
    ExternalReferences& getExternals() { return externals; }


private:
    // It presents the documents it reads and takes the revert's panes over.
    friend class DocumentController;

    Gui();
    ~Gui();
    /// Ends the file operations and closes the main window with its documents.
    void shutDown();

    bool onGuiThread() const { return isGuiThread(); }
    void message(const char* prefix, MessageQueue& queue, const std::string& text, bool allowSeveral, int messageId);
    /// A message line in script mode or without a main window.
    void writeMessageLine(const std::string& line);
    /// A running macro learns that the current document is no longer the one it began on.
    void noteCurrentModel(const Model* previous);


    std::thread::id guiThread;
    std::unique_ptr<GuiViewportHooks> viewportHooks;
    std::unique_ptr<DofPreviewWindow> dofPreview;
    // The parts may be handed siblings declared after them: they only keep the
    // reference while they are made, and use it later.
    ViewDialogs viewDialogs{*this, windowController};
    ScriptSession script;
    GuiFrameworkHooks frameworkHooks{*this, windowController, script};
    MainWindowController windowController{*this, documents, editActions, viewDialogs, script};
    EditActions editActions{*this, windowController};

    Model* currentModel = nullptr;
    std::vector<Model*> models;

    DocumentController documents{*this, windowController, editActions, script};
    DocumentHooks documentHooks{*this, windowController, documents};
    ExternalReferences externals{*this, windowController, documents, documentHooks};
    // What scripts, tools and the hierarchy view ask of the application.
    std::unique_ptr<ScriptDocuments> scriptDocuments;
    std::unique_ptr<HierarchyScriptHooks> hierarchyScriptHooks;
    std::unique_ptr<GuiToolHost> toolHost;
    // What the keyboard handler's keys and drops run.
    MainWindowLinks handlerLinks{*this, windowController, documents, editActions, viewDialogs};
    std::atomic<float> progress{0.0f};
    HelpViewer help{[this](const std::string& text) { warning(text, false, 0); }};
    std::unique_ptr<AboutDialog> aboutWindow;


    MessageQueue infoQueue;
    MessageQueue warningQueue;
    SuppressedMessageIds suppressedIds;
    bool gathering = false;
};

#endif
