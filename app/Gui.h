// -*- c++ -*-
#ifndef ZELK_APP_GUI
#define ZELK_APP_GUI 1

#include <display/DisplayHooks.h>

#include <fltapi/Hooks.h>

#include <framework/FrameworkHooks.h>
#include <framework/MessageQueue.h>

#include <app/DocumentController.h>
#include <app/ScriptSession.h>
#include <app/ViewDialogs.h>

#include <selection/SelectionHooks.h>

#include <array>
#include <tree/TreeView.h>
#include <scripting/ScriptingHooks.h>

#include <atomic>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class CommandListWindow;
class FileOperation;
class Fl_Button;
class Fl_Widget;
class GuiViewportHooks;
class ZelkButton;
class MacroCommand;
class Model;
class ScriptEditorWindow;
class Tool;
class Viewport;
struct ImportResults;
struct MainWindowUi;
struct NonModalInputDialog;
struct ProgressWindow;
struct SensitivityGui;

/// The application controller: current model, script mode and recording state,
/// the open macros, the busy cursor, the messages raised off the GUI thread and
/// the background file operations. Installs itself as the hooks through which
/// the lower layers (record library, framework, display, selection) reach it.
class Gui : public zelk::FrameworkHooks, public fltapi::LibraryHooks, public DisplayHooks,
            public SelectionHooks, public zelk::ScriptingHooks
{
public:
    static Gui* instance();
    static void destroy();
    /// True on the thread that made the controller (the toolkit's thread).
    bool isGuiThread() const { return std::this_thread::get_id() == guiThread; }

    /// Builds the main window (not shown). Without it every message goes to the log.
    void buildMainWindow();
    MainWindowUi* getMainWindow() const { return mainWindow.get(); }
    /// Arms the timers of a GUI run (the one-second check of changed external files).
    void startTimers();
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

    // Documents: file dialogs, new, revert, save, export, close and exit. A save or
    // an export writes a copy of the database on a worker; one runs at a time.
    /// One file picked in the dialog ("" when cancelled). `pattern` preselects a filter
    /// and receives the chosen one; `versionChoice` adds the revision list, whose
    /// confirmed entry becomes the save revision.
    std::string chooseFile(const std::string& title, const std::string& filter, bool saveDialog,
                           const std::string& startPath, std::string& pattern, bool versionChoice);
    std::string chooseFile(const std::string& title, const std::string& filter, bool saveDialog,
                           const std::string& startPath, std::string& pattern) override
    {
        return chooseFile(title, filter, saveDialog, startPath, pattern, false);
    }
    /// The files picked in the dialog, sorted; empty when cancelled.
    std::vector<std::string> chooseFiles(const std::string& title, const std::string& filter,
                                         const std::string& startFolder, std::string& pattern);
    /// A folder ending in "/", or "" when cancelled.
    std::string chooseFolder(const std::string& title, const std::string& startFolder) override;
    void newModel();
    /// Closes the current document (and goes on while closing all or exiting): false
    /// while a document stays open (refused, cancelled, or waiting for its save).
    bool closeModel();
    void closeAllModels();
    void exit();
    /// The main window's close button: true when the window may go.
    bool requestExit();
    /// Saves nothing: shuts the main window down, which ends the event loop.
    void quit();
    /// Output folders (and shader base name) of the next import's embedded files, as a
    /// script gives them; empty ones are asked for interactively.
    void setImportOutputs(const std::string& textures, const std::string& shaders, const std::string& shaderBase,
                          const std::string& externals);
    bool isClosingModel() const override { return closingModel; }
    bool isSaving() const override { return documents.isSaving(); }
    // Clipboard and re-parenting (Edit menu)
    void cut();
    void copy();
    void paste();
    /// Moves the selected nodes under the current model's current parent.
    void changeParent();
    /// Makes the Edit menu's Paste item and the toolbar's Paste button usable or not.
    void setPasteActive(bool active);
    /// Whether the clipboard's records came from `model`'s database.
    bool clipboardFrom(const Model* model) const;
    /// Empties the clipboard; Paste has nothing to give then.
    void clearClipboard();

    // Progress window
    void showProgress(const std::string& text);
    void hideProgress();
    void updateProgressBar();

    // Script mode and recording
    /// Script mode, recording, macro runs and the preset answer.
    ScriptSession& getScriptSession() { return script; }
    /// Script > Script Editor: builds the window on first use, then shows it.
    void showScriptEditor();
    /// Script > Macro Editor.
    void showMacroEditor();
    bool isRecordingImplicitSelections() const override;
    bool isBusy() const { return busy; }

    // zelk::ScriptingHooks
    void setRecording(bool on) override { script.setRecording(on); }
    void closeScriptEditor() override;

    // Messages
    /// Shows what worker threads queued; GUI thread only.
    void showQueuedMessages();
    void showMessage(const std::string& text, int messageId);
    /// The status line, unless a script runs.
    void setStatusText(const std::string& text);
    /// The status line's text, also in script mode (which keeps it for the application's own notices).
    void showStatusLine(const std::string& text);
    std::string getStatusText() const;
    void showCommandList();
    CommandListWindow* getCommandListWindow() const { return commandListWindow.get(); }
    ProgressWindow* getProgressWindow() const { return progressWindow.get(); }

    // zelk::AppHooks
    void info(const std::string& text, bool allowSeveral, int messageId) override;
    void warning(const std::string& text, bool allowSeveral, int messageId) override;
    int question(const std::string& text) override;
    std::string input(const std::string& prompt, const std::string& defaultValue) override;
    void clearQueuedWarnings() override;
    bool isScriptMode() const override { return script.isScriptMode(); }
    void setProgress(float percentage) override;
    float getProgress() const override { return progress; }

    // zelk::FrameworkHooks
    bool beginBusy() override;
    void endBusy() override;
    void beginScriptMode(bool quiet) override;
    void endScriptMode() override;
    bool isQuiet() const override { return script.isQuiet(); }
    bool isRecording() const override { return script.isRecording(); }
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
    bool hasMainWindow() const override { return mainWindow != nullptr; }
    bool getMainWindowState(int& x, int& y, int& width, int& height, bool& maximised) const override;
    void setMainWindowPlacement(int x, int y, int width, int height) override;
    std::vector<std::string> getRecentFiles() const override { return recentFiles; }
    void addRecentFile(const std::string& path) override;
    void restoreFocus() override;
    void setFocusWindow(Fl_Window* window) override;
    void addUndoWindow(Fl_Window* window) override;
    void removeUndoWindow(Fl_Window* window) override;
    void applyModeToModels() override;
    /// Hands `model` the display switches of the Misc menu (its viewports take them when next updated).
    void applyModeToModel(Model* model);
    void updateViewportLayout() override;
    void updateTextureLayers() override;
    /// Gives every pane of the current document that was dragged to nothing one
    /// pixel back, taken from a neighbour.
    void restoreCollapsedPanes();


    // ---- main window: menus, toolbar, tool column and their command handlers
    int getSelectionMode() const { return selectionMode; }
    bool isSnapToGrid() const { return snapToGrid; }
    bool isShrinkPolygons() const { return shrinkPolygons; }
    bool isShowNormals() const { return showNormals; }
    bool isShowVerticesLarge() const { return showVerticesLarge; }
    bool isShowVertexNumbers() const { return showVertexNumbers; }
    /// A mode button's callback: the mode of its toolbar place for every model.
    void modeButtonPressed(Fl_Button* button);
    /// A display toggle's callback: flips its switch for every model.
    void displayToggled(Fl_Button* button);
    /// A tool button's callback: starts its tool (or ends it when switched off).
    void toolButtonPressed(ZelkButton* button);
    /// Turns every tool button off and takes the current model's tool away.
    void releaseToolButtons();
    /// Writes the Open Recent labels from the recent-files list.
    void updateRecentFilesMenu();
    /// Opens (or imports) entry `n` (from 1) of the recent-files list.
    void openRecentFile(int n);
    /// The next (or previous) model tab, wrapping.
    void switchModel(bool previous);
    void moreDetail();
    void mostDetail();
    void lessDetail();
    void leastDetail();
    void showAllLods();
    void toggleGizmos();
    void showPreferences();
    void selectAll();
    void selectNone();
    void invertSelection();
    /// Runs the "Select By Name" dialog.
    void selectByName();
    void selectByNumberOfVertices();
    void selectSliverPolygons();
    void selectNakedEdges();
    void selectParents();
    void selectChildren();
    void selectPrevious();
    /// Picks the current model's current colour in the "Color Palette" window.
    void pickCurrentColor();
    void alignGridXY();
    void alignGridXZ();
    void alignGridYZ();

    /// The grid and sensitivity dialogs.
    ViewDialogs& getViewDialogs() { return viewDialogs; }
    /// Gives the keyboard focus back to the current model's active pane (or the main window).
    void refocusCurrentModel();
    /// Gives every plain scrollbar in a widget tree the light grey of the program.
    static void setScrollbarColors(Fl_Widget* widget);
    /// The parent button shows the current model's current parent.
    void updateModelLabel();
    /// Empties the pick coordinate fields of the main window.
    void clearPickFields();

    // ---- operations of the edit menu, built elsewhere
    void deleteSelection();
    void shiftFarLeft();
    void shiftLeft();
    void shiftRight();
    void shiftFarRight();

    // fltapi::LibraryHooks
    bool isRevertingExternals() const override { return revertingExternals; }
    void setRevertingExternals(bool reverting) override { revertingExternals = reverting; }
    std::set<fltapi::PrimNodeRecord*> getInstanceNodes(fltapi::PrimNodeRecord& definition) const override;
    void startExternalCheckTimer(double seconds, void (*tick)()) override;
    void stopExternalCheckTimer() override;
    void removeExternalDisplay(fltapi::PrimNodeRecord& reference, const std::vector<fltapi::Record*>& records) override;
    void externalReloaded(fltapi::PrimNodeRecord& reference) override;
    void clearCommandHistory(fltapi::FltFile& file) override;
    /// A `ModUserData` with its contracted flag set: the hierarchy view starts with the row contracted.
    fltapi::UserData* createContractedUserData(fltapi::PrimNodeRecord& record) override;
    void unassociateExternals(fltapi::PrimNodeRecord& reference) override;

    // The hierarchy views (DisplayHooks)
    void rebuildHierarchyView(ModelBase* model) override;
    void refreshHierarchyViewStates(ModelBase* model) override;

    // DisplayHooks
    Sync* currentSync() const override;
    std::vector<Viewport*> currentViewports() const override;
    /// A viewport's bit is its node mask (pane i of a document has 1 << i).
    unsigned viewportBit(const Viewport* viewport) const override;
    std::vector<Viewport*> viewportsOf(const ModelBase* model) const override;
    void displayRebuilt(ModelBase* model) override;
    void updateSelectionList(ModelBase* model) override;

    // SelectionHooks: the information panel and the Edit menu
    void showSelectionList(ModelBase* model, SelectionSet& set) override;
    void showSelectionCount(int count) override;
    void clearSelectionList() override;
    void showPivotFields(const std::array<std::string, 10>& texts) override;
    void setEditItemsActive(bool active) override;
    /// The program has no Preview DOF window yet: nothing to refresh.
    void updateDofPreview() override {}
    void updateNormals(ModelBase* model) override;
    void updateLargeVertices(ModelBase* model) override;

private:
    // Scripts run the document operations inline through it.
    friend class ScriptDocuments;
    // It presents the documents it reads and takes the revert's panes over.
    friend class DocumentController;

    Gui();
    ~Gui() override;
    /// Ends the file operations and closes the main window with its documents.
    void shutDown();

    bool onGuiThread() const { return isGuiThread(); }
    void message(const char* prefix, MessageQueue& queue, const std::string& text, bool allowSeveral, int messageId);
    /// A message line in script mode or without a main window.
    void writeMessageLine(const std::string& line);
    void setTitle(const std::string& title);
    /// A running macro learns that the current document is no longer the one it began on.
    void noteCurrentModel(const Model* previous);
    /// The models on the tabs, in tab order (the live models without a main window).
    std::vector<Model*> tabModels() const;
    /// Builds the tool column into the main window's scroll.
    void buildToolColumn();
    /// Activates the menu items and buttons that need a current model (or not).
    void updateModelItems();
    void alignGrid(int plane);

    enum Presentation
    {
        PRESENT_OPENED,
        PRESENT_IMPORTED,
        PRESENT_NEW,
        PRESENT_REVERTED
    };
    /// Puts a freshly loaded model on a tab and makes it current. With `holdViewports`
    /// its new viewports are made but left for `Model::releaseHeldViewport`.
    void presentModel(Model* model, Presentation how, bool holdViewports = false);
    /// The models that hold `file`; every model when none does (a nested external
    /// database belongs to the model whose tree reaches it).
    std::vector<Model*> modelsOfFile(const fltapi::FltFile* file) const;
    static void externalCheckTick(void* data);

    // Documents: save, export, close and revert
    /// Takes the document on the visible tab off the tabs and deletes it.
    void deleteCurrentModel();
    /// Goes on with a close, close-all or exit after the save it waited for.
    void continueCloseAfterSave();
    void clearCloseFlags();
    /// False (with the script window's warning) while the Script Editor or a palette
    /// window of the current document is shown: Exit waits for them.
    bool mayExit();
    /// Offers the embedded files of a finished import to be written and records it.
    void finishImport(Model* model, const std::string& source, ImportResults& results);
    void recordOpen(Model* model, bool reverted);
    /// The tab label of `model` told apart from the other documents of its name.
    std::string labelFor(Model* model) const;
    std::atomic<bool> closingModel{false};
    bool closingAllModels = false;
    bool exiting = false;
    bool exitingFromWindow = false;
    std::string textureOutputPath, shaderOutputPath, shaderOutputBaseName, externalOutputPath;

    std::thread::id guiThread;
    std::unique_ptr<MainWindowUi> mainWindow;
    std::unique_ptr<GuiViewportHooks> viewportHooks;
    int selectionMode = 1;
    bool snapToGrid = true;
    bool shrinkPolygons = false;
    bool showNormals = false;
    bool showVerticesLarge = false;
    bool showVertexNumbers = false;
    std::unique_ptr<CommandListWindow> commandListWindow;
    std::unique_ptr<ProgressWindow> progressWindow;
    ViewDialogs viewDialogs{*this};
    ScriptSession script;

    Model* currentModel = nullptr;
    std::vector<Model*> models;
    std::vector<std::string> recentFiles;
    std::string title = "Zelkon";

    DocumentController documents{*this};
    std::atomic<float> progress{0.0f};

    bool inExternalCheck = false;
    std::atomic<bool> revertingExternals{false};

    bool busy = false;
    MessageQueue infoQueue;
    MessageQueue warningQueue;
    SuppressedMessageIds suppressedIds;
};

#endif
