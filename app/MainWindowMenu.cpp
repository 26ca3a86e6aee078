// The main menu bar's table: one item per command, built once with the window.
// Mode, Tools and Misc items press the matching button of the main window or the
// tool column and run its callback, so that a menu choice, a click and a shortcut
// take the same path.
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <tools/ToolRegistry.h>

#include <palettes/TexturePalette.h>

#include <framework/FittedLabel.h>
#include <framework/ZelkButton.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Menu_Bar.H>

#include <cstring>
#include <stdexcept>
#include <string>

namespace {

/// The structure whose menu bar `w` is (the bar's user data).
MainWindowUi* ui(Fl_Widget* w) { return static_cast<MainWindowUi*>(w->user_data()); }
const MainWindowLinks& links(Fl_Widget* w) { return ui(w)->links; }
Gui* gui(Fl_Widget* w) { return &links(w).gui; }
MainWindowController* window(Fl_Widget* w) { return &links(w).window; }
DocumentController& documents(Fl_Widget* w) { return links(w).documents; }
EditActions& edit(Fl_Widget* w) { return links(w).edit; }
Model* currentModel(Fl_Widget* w) { return gui(w)->getCurrentModel(); }

/// Runs a button's callback with its own user data.
void pressButton(Fl_Button* button)
{
    if (button && button->active_r()) button->do_callback(button, button->user_data());
}

// ---- File
void newCb(Fl_Widget* w, void*) { documents(w).newModel(); }
void openCb(Fl_Widget* w, void*) { documents(w).openCB("", true); }
void revertCb(Fl_Widget* w, void*)
{
    if (currentModel(w)) documents(w).revertCB(true);
}
void revertExternalsCb(Fl_Widget* w, void*)
{
    if (currentModel(w)) gui(w)->getExternals().revertExternalsCB(true);
}
void revertTexturesCb(Fl_Widget* w, void*)
{
    Model* model = currentModel(w);
    if (TexturePalette* palette = model ? model->getTexturePalette() : nullptr) palette->reloadChangedTextures();
}
void externalReferencesCb(Fl_Widget* w, void*) { gui(w)->getExternals().showExternalReferences(); }
void recentCb(Fl_Widget* w, void* data) { window(w)->openRecentFile(static_cast<int>(reinterpret_cast<long>(data))); }
void saveCb(Fl_Widget* w, void*)
{
    if (currentModel(w)) documents(w).saveModel(true);
}
void saveAsCb(Fl_Widget* w, void*) { documents(w).saveModelAs(); }
void importCb(Fl_Widget* w, void*) { documents(w).importCB("", true); }
void exportCb(Fl_Widget* w, void*) { documents(w).exportAs(); }
void closeModelCb(Fl_Widget* w, void*) { documents(w).closeModel(); }
void closeAllCb(Fl_Widget* w, void*)
{
    if (currentModel(w)) documents(w).closeAllModels();
}
void exitCb(Fl_Widget* w, void*) { documents(w).exit(); }

// ---- Edit
void undoCb(Fl_Widget* w, void*)
{
    if (Model* model = currentModel(w)) model->getCommandHistory().undo();
}
void redoCb(Fl_Widget* w, void*)
{
    if (Model* model = currentModel(w)) model->getCommandHistory().redo();
}
void cutCb(Fl_Widget* w, void*) { edit(w).cut(); }
void copyCb(Fl_Widget* w, void*) { edit(w).copy(); }
void pasteCb(Fl_Widget* w, void*) { edit(w).paste(); }
void deleteCb(Fl_Widget* w, void*) { edit(w).deleteSelection(); }
void setParentCb(Fl_Widget* w, void*)
{
    if (Model* model = currentModel(w)) model->setParent();
}
void changeParentCb(Fl_Widget* w, void*) { edit(w).changeParent(); }
void shiftFarLeftCb(Fl_Widget* w, void*) { edit(w).shiftFarLeft(); }
void shiftLeftCb(Fl_Widget* w, void*) { edit(w).shiftLeft(); }
void shiftRightCb(Fl_Widget* w, void*) { edit(w).shiftRight(); }
void shiftFarRightCb(Fl_Widget* w, void*) { edit(w).shiftFarRight(); }
void preferencesCb(Fl_Widget* w, void*) { window(w)->showPreferences(); }

// ---- View
void nextModelCb(Fl_Widget* w, void*) { window(w)->switchModel(false); }
void previousModelCb(Fl_Widget* w, void*) { window(w)->switchModel(true); }
void moreDetailCb(Fl_Widget* w, void*) { window(w)->moreDetail(); }
void mostDetailCb(Fl_Widget* w, void*) { window(w)->mostDetail(); }
void lessDetailCb(Fl_Widget* w, void*) { window(w)->lessDetail(); }
void leastDetailCb(Fl_Widget* w, void*) { window(w)->leastDetail(); }
void showAllLodsCb(Fl_Widget* w, void*) { window(w)->showAllLods(); }
void layerCb(Fl_Widget* w, void*) { window(w)->updateTextureLayers(); }
/// 0 enable all, 1 disable all, 2 base only.
void layerPresetCb(Fl_Widget* w, void* data)
{
    MainWindowUi* u = ui(w);
    if (!u) return;
    const long preset = reinterpret_cast<long>(data);
    for (int i = 0; i < 8; ++i)
    {
        const bool on = preset == 0 || (preset == 2 && i == 0);
        if (on) u->menu.layerItems[i]->set();
        else u->menu.layerItems[i]->clear();
    }
    window(w)->updateTextureLayers();
}
void gizmosCb(Fl_Widget* w, void*) { window(w)->toggleGizmos(); }
void commandListCb(Fl_Widget* w, void*) { window(w)->showCommandList(); }
void previewAnimationCb(Fl_Widget* w, void*) { gui(w)->showPreviewAnimation(); }
void previewDofCb(Fl_Widget* w, void*) { gui(w)->showPreviewDof(); }

// ---- Selection
template <void (MainWindowController::*operation)()>
void windowCb(Fl_Widget* w, void*)
{
    (window(w)->*operation)();
}
void sensitivityCb(Fl_Widget* w, void*) { links(w).viewDialogs.showSensitivity(); }

// ---- Mode, Tools, Misc: the buttons act
/// The mode item's button (its index in toolbar order is the item's user data).
void modeItemCb(Fl_Widget* w, void* data)
{
    MainWindowUi* u = ui(w);
    if (!u) return;
    ZelkButton* button = u->modeButtonList()[static_cast<size_t>(reinterpret_cast<long>(data))];
    button->setonly();
    pressButton(button);
}

/// The tool's button (the item's user data is the tool's row of the tool table).
void toolItemCb(Fl_Widget* w, void* data)
{
    MainWindowUi* u = ui(w);
    if (!u) return;
    const size_t index = static_cast<size_t>(reinterpret_cast<long>(data));
    ZelkButton* button = index < u->toolButtons.size() ? u->toolButtons[index] : nullptr;
    if (!button) return;
    button->value(1);
    pressButton(button);
}

void miscToggleCb(Fl_Widget* w, void* data)
{
    MainWindowUi* u = ui(w);
    if (!u) return;
    const size_t index = static_cast<size_t>(reinterpret_cast<long>(data));
    // The toolkit has flipped the check mark: the button follows it.
    u->displayToggleList()[index]->value(u->menu.miscToggleItems[index]->value() ? 1 : 0);
    pressButton(u->displayToggleList()[index]);
}

// ---- Help
void helpCb(Fl_Widget* w, void*) { gui(w)->showHelp(); }
void aboutCb(Fl_Widget* w, void*) { gui(w)->showAbout(); }

void *index(long i) { return reinterpret_cast<void*>(i); }

const int INACTIVE = FL_MENU_INACTIVE, DIV = FL_MENU_DIVIDER, TOGGLE = FL_MENU_TOGGLE, ON = FL_MENU_VALUE,
          RADIO = FL_MENU_RADIO, SUB = FL_SUBMENU;

/// The main menu's table while it is built: every item has label size 11. It is
/// built once at its full size, and each item is kept by the pointer `add` returns:
/// the table never grows past what was reserved, so the pointers stay valid.
class MenuTable
{
public:
    explicit MenuTable(std::vector<Fl_Menu_Item>& items) : items(items)
    {
        items.clear();
        items.reserve(260);
    }
    Fl_Menu_Item* add(const char* label, int shortcut, Fl_Callback* callback, void* data, int flags)
    {
        if (items.size() == items.capacity()) throw std::logic_error("the main menu outgrew its table");
        Fl_Menu_Item item = {label, shortcut, callback, data, flags, FL_NORMAL_LABEL, 0, 11, 0};
        items.push_back(item);
        return &items.back();
    }
    void end() { items.push_back(Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}); }
    /// The items of the tools of the menu's sections, each section in its submenu
    /// when it has one.
    void addToolItems(zelk::ToolMenu menu)
    {
        for (const zelk::ToolSectionRow& section : zelk::tools::sections())
        {
            if (section.menu != menu) continue;
            if (section.menuTitle) add(section.menuTitle, 0, nullptr, nullptr, FL_SUBMENU);
            for (size_t row : zelk::tools::menuOrder(section.section))
                add(zelk::tools::rows()[row].menuLabel, 0, toolItemCb, index(static_cast<long>(row)), 0);
            if (section.menuTitle) end();
        }
    }

private:
    std::vector<Fl_Menu_Item>& items;
};

/// File: documents, recent files, saving, import and export.
void addFileMenu(MenuTable& t, MainMenuItems& menu)
{
    t.add("&File", 0, nullptr, nullptr, SUB);
    t.add("&New", FL_CTRL + 'n', newCb, nullptr, 0);
    t.add("&Open...", FL_CTRL + 'o', openCb, nullptr, 0);
    menu.revertItem = t.add("&Revert...", 0, revertCb, nullptr, INACTIVE);
    menu.revertExternalsItem = t.add("Re&vert Externals", 0, revertExternalsCb, nullptr, INACTIVE);
    menu.revertTexturesItem = t.add("Rever&t Textures", 0, revertTexturesCb, nullptr, INACTIVE);
    menu.externalReferencesItem = t.add("External Re&ferences...", 0, externalReferencesCb, nullptr, DIV);
    t.add("O&pen Recent", 0, nullptr, nullptr, SUB | DIV);
    for (long i = 1; i <= 4; ++i)
        menu.recentItems[i - 1] = t.add(i == 1 ? "&1. " : i == 2 ? "&2. " : i == 3 ? "&3. " : "&4. ", 0, recentCb, index(i), 0);
    t.end();
    menu.saveItem = t.add("&Save", FL_CTRL + 's', saveCb, nullptr, INACTIVE);
    menu.saveAsItem = t.add("Save &As...", FL_CTRL + 'S', saveAsCb, nullptr, INACTIVE | DIV);
    t.add("&Import...", FL_CTRL + 'i', importCb, nullptr, 0);
    menu.exportItem = t.add("&Export As...", FL_CTRL + 'e', exportCb, nullptr, INACTIVE | DIV);
    menu.closeModelItem = t.add("&Close Model", FL_CTRL + 'w', closeModelCb, nullptr, INACTIVE);
    menu.closeAllModelsItem = t.add("C&lose All Models    ", FL_CTRL + 'W', closeAllCb, nullptr, INACTIVE);
    t.add("E&xit", FL_CTRL + 'q', exitCb, nullptr, 0);
    t.end();
}

/// Edit: undo, the clipboard, parents, shifting and the preferences.
void addEditMenu(MenuTable& t, MainMenuItems& menu)
{
    t.add("&Edit", 0, nullptr, nullptr, SUB);
    menu.undoItem = t.add("&Undo", FL_CTRL + 'z', undoCb, nullptr, INACTIVE);
    menu.redoItem = t.add("&Redo", FL_CTRL + 'y', redoCb, nullptr, INACTIVE | DIV);
    menu.cutItem = t.add("Cu&t", FL_CTRL + 'x', cutCb, nullptr, INACTIVE);
    menu.copyItem = t.add("&Copy", FL_CTRL + 'c', copyCb, nullptr, INACTIVE);
    menu.pasteItem = t.add("&Paste", FL_CTRL + 'v', pasteCb, nullptr, INACTIVE);
    menu.deleteItem = t.add("&Delete", FL_Delete, deleteCb, nullptr, INACTIVE | DIV);
    menu.setParentItem = t.add("&Set Parent", FL_CTRL + 'p', setParentCb, nullptr, INACTIVE);
    menu.changeParentItem = t.add("C&hange Parent    ", FL_CTRL + 'r', changeParentCb, nullptr, INACTIVE | DIV);
    menu.shiftItems[0] = t.add("Shift F&ar Left", 0, shiftFarLeftCb, nullptr, INACTIVE);
    menu.shiftItems[1] = t.add("Sh&ift Left", 0, shiftLeftCb, nullptr, INACTIVE);
    menu.shiftItems[2] = t.add("Shi&ft Right", 0, shiftRightCb, nullptr, INACTIVE);
    menu.shiftItems[3] = t.add("Shift Far Ri&ght", 0, shiftFarRightCb, nullptr, INACTIVE | DIV);
    t.add("Pr&eferences...", 0, preferencesCb, nullptr, 0);
    t.end();
}

/// View: models, detail, texture layers, gizmos and the Viewport submenu that mirrors the
/// current viewport's menu.
void addViewMenu(MenuTable& t, MainMenuItems& menu)
{
    t.add("&View", 0, nullptr, nullptr, SUB);
    menu.nextModelItem = t.add("&Next Model", FL_CTRL + FL_Tab, nextModelCb, nullptr, INACTIVE);
    menu.previousModelItem = t.add("&Previous Model", FL_CTRL + FL_SHIFT + FL_Tab, previousModelCb, nullptr, INACTIVE | DIV);
    menu.detailItems[0] = t.add("&More Detail", FL_CTRL + 'm', moreDetailCb, nullptr, INACTIVE);
    menu.detailItems[1] = t.add("M&ost Detail", FL_CTRL + 'M', mostDetailCb, nullptr, INACTIVE);
    menu.detailItems[2] = t.add("&Less Detail", FL_CTRL + 'l', lessDetailCb, nullptr, INACTIVE);
    menu.detailItems[3] = t.add("L&east Detail", FL_CTRL + 'L', leastDetailCb, nullptr, INACTIVE);
    menu.detailItems[4] = t.add("&Show All LODs", 0, showAllLodsCb, nullptr, INACTIVE | DIV);
    t.add("M&ulti-texture", 0, nullptr, nullptr, SUB | DIV);
    static const char* const layerLabels[8] = {"Layer &0   ", "Layer &1   ", "Layer &2   ", "Layer &3   ",
                                               "Layer &4   ", "Layer &5   ", "Layer &6   ", "Layer &7   "};
    for (int i = 0; i < 8; ++i) menu.layerItems[i] = t.add(layerLabels[i], FL_CTRL + FL_ALT + '0' + i, layerCb, nullptr, TOGGLE | ON);
    t.add("&Enable All", 0, layerPresetCb, index(0), 0);
    t.add("&Disable All", 0, layerPresetCb, index(1), 0);
    t.add("&Base Only", 0, layerPresetCb, index(2), 0);
    t.end();
    t.add("Sens&itivity...", FL_CTRL + 't', sensitivityCb, nullptr, DIV);
    menu.showGizmosItem = t.add("Show &Gizmos", FL_CTRL + 'g', gizmosCb, nullptr, INACTIVE | TOGGLE | ON | DIV);
    menu.commandListItem = t.add("&Command List...", 0, commandListCb, nullptr, INACTIVE | DIV);
    t.add("Preview &DOF...", 0, previewDofCb, nullptr, 0);
    t.add("Preview &Animation...", 0, previewAnimationCb, nullptr, DIV);
    menu.viewportItem = t.add("&Viewport", 0, nullptr, nullptr, SUB | INACTIVE);
    for (int i = 0; i < 55; ++i) t.add("item", 0, nullptr, nullptr, 0);
    t.end();
    t.end();
}

/// Selection.
void addSelectionMenu(MenuTable& t, MainMenuItems& menu)
{
    t.add("&Selection", 0, nullptr, nullptr, SUB);
    menu.selectionItems.clear();
    menu.selectionItems.push_back(t.add("&All", FL_CTRL + 'a', windowCb<&MainWindowController::selectAll>, nullptr, INACTIVE));
    menu.selectionItems.push_back(t.add("&None", FL_CTRL + 'd', windowCb<&MainWindowController::selectNone>, nullptr, INACTIVE));
    menu.selectionItems.push_back(t.add("&Invert Selection", 0, windowCb<&MainWindowController::invertSelection>, nullptr, INACTIVE | DIV));
    menu.selectionItems.push_back(t.add("&Select By Name...", 0, windowCb<&MainWindowController::selectByName>, nullptr, INACTIVE));
    menu.selectionItems.push_back(t.add("Select &By Attributes...", 0, windowCb<&MainWindowController::selectByAttributes>, nullptr, INACTIVE));
    menu.selectionItems.push_back(t.add("Select Polygons By Number Of &Vertices...", 0, windowCb<&MainWindowController::selectByNumberOfVertices>, nullptr,
        INACTIVE | DIV));
    menu.selectionItems.push_back(t.add("Select Sliver &Polygons", 0, windowCb<&MainWindowController::selectSliverPolygons>, nullptr, INACTIVE));
    menu.selectionItems.push_back(t.add("Select Na&ked Edges", 0, windowCb<&MainWindowController::selectNakedEdges>, nullptr, INACTIVE | DIV));
    menu.selectionItems.push_back(t.add("S&elect Parents", 0, windowCb<&MainWindowController::selectParents>, nullptr, INACTIVE));
    menu.selectionItems.push_back(t.add("Select &Children", 0, windowCb<&MainWindowController::selectChildren>, nullptr, INACTIVE));
    menu.selectionItems.push_back(t.add("Se&lect Previous", 0, windowCb<&MainWindowController::selectPrevious>, nullptr, INACTIVE));
    t.end();
}

/// Mode: one radio item per selection mode.
void addModeMenu(MenuTable& t, MainMenuItems& menu)
{
    t.add("&Mode", 0, nullptr, nullptr, SUB);
    static const char* const modeLabels[11] = {"&Vertex Mode", "&Edge Mode",         "&Polygon Mode",
                                               "&Object Mode", "&Group Mode",        "&LOD Mode",
                                               "&DOF Mode",    "&Switch Mode",       "Light &Point Mode",
                                               "Light Point Sys&tem Mode", "External &Reference Mode"};
    static const int modeKeys[11] = {'V', 'E', 'F', 'O', 'G', 'L', 'D', 'S', 'P', FL_SHIFT + 't', 'R'};
    for (long i = 0; i < 11; ++i) menu.modeItems[i] = t.add(modeLabels[i], modeKeys[i], modeItemCb, index(i), RADIO | (i == 0 ? ON : 0));
    t.end();
}

/// Tools and Palettes.
void addToolAndPaletteMenus(MenuTable& t, MainMenuItems& menu)
{
    t.add("&Tools", 0, nullptr, nullptr, SUB);
    t.addToolItems(zelk::ToolMenu::TOOLS);
    t.end();

    t.add("&Palettes", 0, nullptr, nullptr, SUB);
    menu.paletteItems = {t.add("&Color Palette...", 0, windowCb<&MainWindowController::pickCurrentColor>, nullptr, INACTIVE)};
    menu.paletteItems.push_back(
        t.add("&Texture Palette...", 0, windowCb<&MainWindowController::pickCurrentTexture>, nullptr, INACTIVE));
    menu.paletteItems.push_back(t.add("T&exture Mapping Palette...", 0,
                                    windowCb<&MainWindowController::pickCurrentTextureMapping>, nullptr, INACTIVE));
    menu.paletteItems.push_back(
        t.add("&Material Palette...", 0, windowCb<&MainWindowController::pickCurrentMaterial>, nullptr, INACTIVE));
    menu.paletteItems.push_back(
        t.add("&Light Point Palette...", 0, windowCb<&MainWindowController::pickCurrentLightPoint>, nullptr, INACTIVE));
    menu.paletteItems.push_back(
        t.add("&Shader Palette...", 0, windowCb<&MainWindowController::pickCurrentShader>, nullptr, INACTIVE));
    t.end();
}

/// Script, Misc and Help.
void addScriptMiscHelpMenus(MenuTable& t, MainMenuItems& menu)
{
    t.add("S&cript", 0, nullptr, nullptr, SUB);
    t.add("&Script Editor...", 0, windowCb<&MainWindowController::showScriptEditor>, nullptr, 0);
    t.add("&Macro Editor...", 0, windowCb<&MainWindowController::showMacroEditor>, nullptr, DIV);
    // An empty submenu until the macro editor points it at its items.
    menu.macrosItem = t.add("M&acros", 0, nullptr, nullptr, FL_SUBMENU_POINTER);
    t.end();

    t.add("M&isc", 0, nullptr, nullptr, SUB);
    menu.miscToggleItems[0] = t.add("&Shrink Polygons", 's', miscToggleCb, index(0), TOGGLE);
    menu.miscToggleItems[1] = t.add("Show &Normals", 'n', miscToggleCb, index(1), TOGGLE);
    menu.miscToggleItems[2] = t.add("Show &Vertices Large", 0, miscToggleCb, index(2), TOGGLE);
    menu.miscToggleItems[3] = t.add("Show Vertex N&umbers", 0, miscToggleCb, index(3), TOGGLE);
    menu.miscToggleItems[4] = t.add("Snap To &Grid", 0, miscToggleCb, index(4), TOGGLE | ON);
    t.addToolItems(zelk::ToolMenu::MISC);
    t.end();

    t.add("&Help", 0, nullptr, nullptr, SUB);
    t.add("&Help...", FL_F + 1, helpCb, nullptr, DIV);
    t.add("&About Zelkon...", 0, aboutCb, nullptr, 0);
    t.end();
}

/// The labels that change at run time, and the shortcuts spaced apart.
void finishMenuTable(std::vector<Fl_Menu_Item>& items, MainMenuItems& menu)
{
    static Fl_Menu_Item emptyMacros[] = {{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};
    menu.macrosItem->user_data(emptyMacros);

    // Labels that change at run time point at strings of this structure.
    for (int i = 0; i < 4; ++i)
    {
        menu.recentLabels[i] = menu.recentItems[i]->label();
        menu.recentItems[i]->label(menu.recentLabels[i].c_str());
    }
    menu.undoItem->label(menu.undoLabel.c_str());
    menu.redoItem->label(menu.redoLabel.c_str());
    // The bar's titles are spaced by the toolkit; its menus keep their shortcuts apart.
    for (Fl_Menu_Item* title = items.data(); title && title->text; title = title->next())
        if (title->flags & FL_SUBMENU) keepShortcutsApart(title + 1);
}

} // namespace

// The bar draws its titles at size 10, the items at 11.
void MainWindowUi::buildMenuTable()
{
    MenuTable table(menuItems);
    addFileMenu(table, menu);
    addEditMenu(table, menu);
    addViewMenu(table, menu);
    addSelectionMenu(table, menu);
    addModeMenu(table, menu);
    addToolAndPaletteMenus(table, menu);
    addScriptMiscHelpMenus(table, menu);
    // The bar's own end.
    table.end();
    finishMenuTable(menuItems, menu);
}

void MainWindowUi::updateToolAvailability()
{
    const std::vector<zelk::ToolRow>& rows = zelk::tools::rows();
    for (size_t i = 0; i < rows.size() && i < toolButtons.size(); ++i)
    {
        if (!toolButtons[i]) continue;
        if (rows[i].factory) toolButtons[i]->activate();
        else toolButtons[i]->deactivate();
    }
    // An item presses its button: it is active when the button is.
    for (Fl_Menu_Item& item : menuItems)
    {
        if (item.callback() != toolItemCb) continue;
        const size_t index = static_cast<size_t>(reinterpret_cast<long>(item.user_data()));
        if (index < toolButtons.size() && toolButtons[index] && toolButtons[index]->active()) item.activate();
        else item.deactivate();
    }
}

Fl_Menu_Item* MainWindowUi::findMenuItem(const char* label)
{
    if (!label) return nullptr;
    for (Fl_Menu_Item& item : menuItems)
        if (item.text && std::strcmp(item.text, label) == 0) return &item;
    return nullptr;
}

void MainWindowUi::mirrorViewportMenu(const Fl_Menu_Item* items, int count)
{
    if (!menu.viewportItem || !items) return;
    // The submenu holds 55 items and its end marker: exactly a viewport's table.
    Fl_Menu_Item* first = menu.viewportItem + 1;
    for (int i = 0; i < 56 && i < count; ++i) first[i] = items[i];
    menu.viewportItem->activate();
    if (menuBar) menuBar->redraw();
}

void MainWindowUi::clearViewportMenu()
{
    if (!menu.viewportItem) return;
    Fl_Menu_Item* first = menu.viewportItem + 1;
    for (int i = 0; i < 55; ++i) first[i] = Fl_Menu_Item{"Item", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0};
    first[55] = Fl_Menu_Item{nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0};
    menu.viewportItem->deactivate();
    if (menuBar) menuBar->redraw();
}
