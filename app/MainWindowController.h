// -*- c++ -*-
#ifndef ZELK_APP_MAINWINDOWCONTROLLER
#define ZELK_APP_MAINWINDOWCONTROLLER 1

#include <app/DisplaySwitches.h>

#include <selection/SelectionHooks.h>

#include <array>
#include <memory>
#include <string>
#include <vector>

class CommandListWindow;
class DocumentController;
class EditActions;
class Fl_Button;
class Fl_Widget;
class Fl_Window;
class Gui;
class Model;
class ScriptSession;
class ViewDialogs;
class ZelkButton;
struct MainWindowUi;
struct ProgressWindow;

/// What the main window shows and what its controls do: the menus, the toolbar's
/// mode buttons and display toggles, the tool column, the information panel, the
/// status line, the progress window, the command list, the busy cursor and the
/// recent files. Answers the selection layer's calls for the information panel.
/// Without a main window (scripts, tests) every operation on widgets does nothing.
class MainWindowController : public SelectionHooks
{
public:
    /// The documents, the Edit menu's actions and the view dialogs are what the
    /// window's controls run; the script session keeps the script windows.
    MainWindowController(Gui& gui, DocumentController& documents, EditActions& edit, ViewDialogs& viewDialogs,
                         ScriptSession& script);
    ~MainWindowController() override;

    /// Builds the main window (not shown) with its tool column.
    void build();
    MainWindowUi* getUi() const { return ui.get(); }
    /// Drops the main window (its documents go with it).
    void destroyWindow();

    // Display switches of the toolbar and the Misc menu, for every document
    const DisplaySwitches& getDisplaySwitches() const { return switches; }
    /// A mode button's callback: the mode of its toolbar place for every model.
    void modeButtonPressed(Fl_Button* button);
    /// A display toggle's callback: flips its switch for every model.
    void displayToggled(Fl_Button* button);
    /// Hands `model` the display switches (its viewports take them when next updated).
    void applyModeToModel(Model* model);
    void applyModeToModels();
    void toggleGizmos();
    /// Turns the texture units of the multitexture layers of the Misc menu on and off.
    void updateTextureLayers();

    // Tools
    /// A tool button's callback: starts its tool (or ends it when switched off).
    void toolButtonPressed(ZelkButton* button);
    /// Turns every tool button off and takes the current model's tool away.
    void releaseToolButtons();

    // Recent files
    const std::vector<std::string>& getRecentFiles() const { return recentFiles; }
    void addRecentFile(const std::string& path);
    /// Writes the Open Recent labels from the recent-files list.
    void updateRecentFilesMenu();
    /// Opens (or imports) entry `n` (from 1) of the recent-files list.
    void openRecentFile(int n);

    // View and Selection menus
    /// The next (or previous) model tab, wrapping.
    void switchModel(bool previous);
    void moreDetail();
    void mostDetail();
    void lessDetail();
    void leastDetail();
    void showAllLods();
    void showPreferences();
    void selectAll();
    void selectNone();
    void invertSelection();
    /// Runs the "Select By Name" dialog.
    void selectByName();
    void selectByAttributes();
    void selectByNumberOfVertices();
    void selectSliverPolygons();
    void selectNakedEdges();
    void selectParents();
    void selectChildren();
    void selectPrevious();
    /// Picks the current model's current colour in the "Color Palette" window.
    void pickCurrentColor();
    /// The light point palette as the picker of the current appearance and animation;
    /// a pick sets each that changed as an undoable step of its own.
    void pickCurrentLightPoint();
    /// The Texture Palette window as a picker of the current texture.
    void pickCurrentTexture();
    /// The material palette as the picker of the current material ("Pick Current Material").
    void pickCurrentMaterial();
    /// The shader palette as the picker of the current shader ("Pick Current Shader").
    void pickCurrentShader();
    /// The texture mapping palette as the picker of the current mapping ("Pick Current Texture Mapping").
    void pickCurrentTextureMapping();

    // Information panel
    /// Aligns the current viewport's grid with the XY (0), XZ (1) or YZ (2) plane.
    void alignGrid(int plane);
    /// The parent button shows the current model's current parent.
    void updateModelLabel();
    /// Empties the pick coordinate fields of the main window.
    void clearPickFields();

    // SelectionHooks: the information panel and the Edit menu
    void showSelectionList(ModelBase* model, SelectionSet& set) override;
    void showSelectionCount(int count) override;
    void clearSelectionList() override;
    void showPivotFields(const std::array<std::string, 10>& texts) override;
    void setEditItemsActive(bool active) override;
    /// Refreshes the Preview DOF window (when it was ever opened).
    void updateDofPreview() override;
    void updateNormals(ModelBase* model) override;
    void updateLargeVertices(ModelBase* model) override;

    // The window as a whole
    /// Makes the main window follow the current model: title, items, swatches, panels.
    void showCurrentModel();
    /// Activates the menu items and buttons that need a current model (or not).
    void updateModelItems();
    void setTitle(const std::string& title);
    void updateUndoRedo();
    void showCommandList();
    CommandListWindow* getCommandListWindow() const { return commandListWindow.get(); }
    /// Gives the keyboard focus back to the current model's active pane (or the main window).
    void refocusCurrentModel();
    /// Gives every plain scrollbar in a widget tree the light grey of the program.
    static void setScrollbarColors(Fl_Widget* widget);
    bool getWindowState(int& x, int& y, int& width, int& height, bool& maximised) const;
    void setWindowPlacement(int x, int y, int width, int height);
    void restoreFocus();
    void setFocusWindow(Fl_Window* window);
    void addUndoWindow(Fl_Window* window);

    // Status line, progress and busy cursor
    /// The status line's text, also in script mode (which keeps it for the application's own notices).
    void showStatusLine(const std::string& text);
    std::string getStatusText() const;
    void showProgress(const std::string& text);
    void hideProgress();
    void updateProgressBar();
    ProgressWindow* getProgressWindow() const { return progressWindow.get(); }
    bool beginBusy();
    void endBusy();
    bool isBusy() const { return busy; }

    // Script windows
    /// Script > Script Editor: builds the window on first use, then shows it.
    void showScriptEditor();
    /// Script > Macro Editor.
    void showMacroEditor();
    void closeScriptEditor();

private:
    /// Builds the tool column into the main window's scroll.
    void buildToolColumn();
    Model* current() const;
    /// Runs a step of the current model inside the busy cursor.
    void busyStep(void (Model::*step)());

    Gui& gui;
    DocumentController& documents;
    EditActions& edit;
    ViewDialogs& viewDialogs;
    ScriptSession& script;
    std::unique_ptr<MainWindowUi> ui;
    /// A session starts in vertex mode.
    DisplaySwitches switches{1};
    std::unique_ptr<CommandListWindow> commandListWindow;
    std::unique_ptr<ProgressWindow> progressWindow;
    std::vector<std::string> recentFiles;
    std::string title = "Zelkon";
    bool busy = false;
};

#endif
