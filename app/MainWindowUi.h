// -*- c++ -*-
#ifndef ZELK_APP_MAINWINDOWUI
#define ZELK_APP_MAINWINDOWUI 1

#include <app/MainWindowLinks.h>

#include <attributes/AttributeTool.h>

#include <framework/ZelkButton.h>

#include <FL/Fl_Group.H>
#include <FL/Fl_Menu_Item.H>

#include <array>
#include <string>
#include <vector>

class Fl_Image;
class Fl_Button;
class Fl_Double_Window;
class Fl_Menu_Bar;
class Fl_Output;
class Fl_Scroll;
class Fl_Tabs;
class Fl_Widget;
class SelectionList;
namespace zelk {
struct ToolRow;
enum class ToolSection;
}

struct MainWindowUi;

/// The container of the model tabs: files dropped on it are opened or imported,
/// and clicks over the "Close Model" button drawn on the tab row reach that button.
class ModelGroup : public Fl_Group
{
public:
    ModelGroup(int x, int y, int w, int h, MainWindowUi& ui);
    int handle(int event) override;

private:
    MainWindowUi& ui;
};

/// The information panel's widgets: pick coordinates, selection count, grid
/// alignment, current parent and selection list.
struct InfoPanelUi
{
    Fl_Group* infoPanel = nullptr;
    Fl_Output* previousX = nullptr;
    Fl_Output* previousY = nullptr;
    Fl_Output* previousZ = nullptr;
    Fl_Output* currentX = nullptr;
    Fl_Output* currentY = nullptr;
    Fl_Output* currentZ = nullptr;
    Fl_Output* deltaX = nullptr;
    Fl_Output* deltaY = nullptr;
    Fl_Output* deltaZ = nullptr;
    Fl_Output* distanceOutput = nullptr;
    Fl_Output* selectionCountOutput = nullptr;
    Fl_Button* gridXYButton = nullptr;
    Fl_Button* gridXZButton = nullptr;
    Fl_Button* gridYZButton = nullptr;
    Fl_Button* parentButton = nullptr;
    SelectionList* selectionList = nullptr;
};

/// The main menu's items that other operations change (activate, check, relabel),
/// each kept by the table builder as it adds it.
struct MainMenuItems
{
    Fl_Menu_Item* revertItem = nullptr;
    Fl_Menu_Item* revertExternalsItem = nullptr;
    Fl_Menu_Item* revertTexturesItem = nullptr;
    Fl_Menu_Item* externalReferencesItem = nullptr;
    std::array<Fl_Menu_Item*, 4> recentItems{};
    Fl_Menu_Item* saveItem = nullptr;
    Fl_Menu_Item* saveAsItem = nullptr;
    Fl_Menu_Item* exportItem = nullptr;
    Fl_Menu_Item* closeModelItem = nullptr;
    Fl_Menu_Item* closeAllModelsItem = nullptr;
    Fl_Menu_Item* undoItem = nullptr;
    Fl_Menu_Item* redoItem = nullptr;
    Fl_Menu_Item* cutItem = nullptr;
    Fl_Menu_Item* copyItem = nullptr;
    Fl_Menu_Item* pasteItem = nullptr;
    Fl_Menu_Item* deleteItem = nullptr;
    Fl_Menu_Item* setParentItem = nullptr;
    Fl_Menu_Item* changeParentItem = nullptr;
    std::array<Fl_Menu_Item*, 4> shiftItems{};
    Fl_Menu_Item* nextModelItem = nullptr;
    Fl_Menu_Item* previousModelItem = nullptr;
    std::array<Fl_Menu_Item*, 5> detailItems{}; ///< more, most, less, least detail, show all LODs
    std::array<Fl_Menu_Item*, 8> layerItems{};
    Fl_Menu_Item* showGizmosItem = nullptr;
    Fl_Menu_Item* commandListItem = nullptr;
    /// The "&Viewport" submenu title; its 55 items follow it.
    Fl_Menu_Item* viewportItem = nullptr;
    std::vector<Fl_Menu_Item*> selectionItems;
    std::vector<Fl_Menu_Item*> paletteItems;
    /// Mode items in toolbar order (vertex ... external reference).
    std::array<Fl_Menu_Item*, 11> modeItems{};
    /// Misc toggles in toolbar order (shrink, normals, vertices large, vertex numbers, snap).
    std::array<Fl_Menu_Item*, 5> miscToggleItems{};
    /// Script > "M&acros": a submenu pointer whose items the macro editor supplies.
    Fl_Menu_Item* macrosItem = nullptr;

    // ---- run-time labels of the table (the items point at these strings)
    std::array<std::string, 4> recentLabels;
    std::string undoLabel = "Undo";
    std::string redoLabel = "Redo";
};

/// The main window's widgets, filled by the two builders the way a GUI designer's
/// code does: `makeMainWindow` builds the window, `makeToolWindow` the tool buttons,
/// whose column then moves into the window's tool scroll. The tool buttons and the
/// tool menu items are made from the tool table. The widgets belong to
/// their windows; the structure owns the two windows and the menu table. The
/// controls' callbacks find the structure (and through it `links`) in their user
/// data, the menu's through the menu bar's.
struct MainWindowUi
{
    explicit MainWindowUi(const MainWindowLinks& links) : links(links) {}
    ~MainWindowUi();
    MainWindowUi(const MainWindowUi&) = delete;
    MainWindowUi& operator=(const MainWindowUi&) = delete;

    /// Builds the main window (1362 x 740, not shown) and its menu table.
    Fl_Double_Window* makeMainWindow();
    /// Builds the tool buttons into the (never shown) tool window.
    Fl_Double_Window* makeToolWindow();

    /// What the controls act on.
    const MainWindowLinks links;

    // ---- main window
    Fl_Double_Window* window = nullptr;
    Fl_Group* menuBarGroup = nullptr;
    Fl_Menu_Bar* menuBar = nullptr;
    Fl_Group* toolBar = nullptr;
    Fl_Group* fileButtons = nullptr;
    ZelkButton* newButton = nullptr;
    ZelkButton* openButton = nullptr;
    ZelkButton* saveButton = nullptr;
    Fl_Group* toolBarSeparator1 = nullptr;
    Fl_Group* editButtons = nullptr;
    ZelkButton* cutButton = nullptr;
    ZelkButton* copyButton = nullptr;
    ZelkButton* pasteButton = nullptr;
    Fl_Group* toolBarSeparator2 = nullptr;
    Fl_Group* undoRedoButtons = nullptr;
    ZelkButton* undoButton = nullptr;
    ZelkButton* redoButton = nullptr;
    Fl_Group* toolBarSeparator3 = nullptr;
    Fl_Group* modeButtons = nullptr;
    ZelkButton* vertexModeButton = nullptr;
    ZelkButton* edgeModeButton = nullptr;
    ZelkButton* polygonModeButton = nullptr;
    ZelkButton* objectModeButton = nullptr;
    ZelkButton* groupModeButton = nullptr;
    ZelkButton* lodModeButton = nullptr;
    ZelkButton* dofModeButton = nullptr;
    ZelkButton* switchModeButton = nullptr;
    ZelkButton* lightPointModeButton = nullptr;
    ZelkButton* lightPointSystemModeButton = nullptr;
    ZelkButton* externalReferenceModeButton = nullptr;
    Fl_Group* toolBarSeparator4 = nullptr;
    Fl_Group* displayButtons = nullptr;
    ZelkButton* shrinkPolygonsButton = nullptr;
    ZelkButton* showNormalsButton = nullptr;
    ZelkButton* showVerticesLargeButton = nullptr;
    ZelkButton* showVertexNumbersButton = nullptr;
    ZelkButton* snapToGridButton = nullptr;
    Fl_Group* toolColumn = nullptr;
    Fl_Group* toolColumnSeparator = nullptr;
    Fl_Scroll* toolScroll = nullptr;
    ModelGroup* modelGroup = nullptr;
    /// One tab per open model; the visible tab is the current model.
    Fl_Tabs* modelTabs = nullptr;
    Fl_Group* closeModelGroup = nullptr;
    ZelkButton* closeModelButton = nullptr;
    /// The information panel below the documents.
    InfoPanelUi info;
    Fl_Group* rightColumn = nullptr;
    Fl_Group* swatchGroup = nullptr;
    Fl_Button* colorSwatch = nullptr;
    Fl_Button* textureSwatch = nullptr;
    Fl_Button* textureMappingSwatch = nullptr;
    Fl_Button* materialSwatch = nullptr;
    Fl_Button* lightPointSwatch = nullptr;
    Fl_Button* shaderSwatch = nullptr;
    /// What the shader swatch shows while no shader is current.
    static constexpr const char* SHADER_SWATCH_LABEL = "SHD";
    Fl_Group* toolPanelArea = nullptr;
    Fl_Group* statusGroup = nullptr;
    Fl_Output* statusOutput = nullptr;

    // ---- tool window
    Fl_Double_Window* toolWindow = nullptr;
    Fl_Group* toolButtonGroup = nullptr;
    /// The tool buttons (the column's and the toolbar's), by their row of the tool
    /// table; null for a tool without a button.
    std::vector<ZelkButton*> toolButtons;

    // ---- the menu table and the items other operations change
    /// The menu bar's items; built once with the window, never reallocated.
    std::vector<Fl_Menu_Item> menuItems;
    /// The item of `label` (exact text), or null.
    Fl_Menu_Item* findMenuItem(const char* label);

    /// The items other operations change, kept as the table is built.
    MainMenuItems menu;

    /// The mode buttons in toolbar order and their mode numbers.
    std::array<ZelkButton*, 11> modeButtonList() const;
    static const std::array<int, 11> kModeNumbers;
    /// The display toggles in toolbar order (shrink, normals, vertices large, vertex numbers, snap).
    std::array<ZelkButton*, 5> displayToggleList() const;
    /// The tool toggle buttons in the tool table's order: the tool column's, then the toolbar's.
    std::vector<ZelkButton*> toolButtonList() const;
    /// The button of the tool of that class name, or null.
    ZelkButton* toolButton(const std::string& name) const;
    /// The tool table's row of a tool button, or null.
    const zelk::ToolRow* toolRowOf(const ZelkButton* button) const;

    /// Tool buttons and Tools items are active exactly when their tool is part of the program.
    void updateToolAvailability();
    /// Shows a palette index on an image swatch ("" for none).
    void showSwatchIndex(Fl_Button* swatch, int index);
    /// Shows `image` (taken over; null: none) on a swatch, or the index without one.
    void showSwatchImage(Fl_Button* swatch, Fl_Image* image, int index);
    /// Copies a viewport's context menu over the "&Viewport" submenu and makes it active.
    void mirrorViewportMenu(const Fl_Menu_Item* items, int count);
    /// Blanks the "&Viewport" submenu and makes it inactive.
    void clearViewportMenu();

private:
    void buildMenuTable();
    void buildToolBar();
    void buildInfoPanel();
    void buildRightColumn();
    /// Makes the buttons of the section's tools in the current group.
    void addToolButtons(zelk::ToolSection section);
};

/// The number n of a tab label "name <n>"; -1 without both brackets.
int getLabelNumber(const std::string& label);

/// Flashes a widget red twice at 0.1 s steps (a toolkit time-out callback; one
/// flash at a time): the attribute panels' flash.
inline void (*const flashWidget)(void*) = &attributes::flashWidget;

#endif
