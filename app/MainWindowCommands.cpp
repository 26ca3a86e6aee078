// What the main window's controls do: mode buttons, display toggles, tool
// buttons, the View, Selection and Palettes commands, the information panel and
// the hooks through which the viewports and the selection reach the window.
#include <app/Gui.h>
#include <app/GuiToolHost.h>
#include <app/GuiViewportHooks.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>

#include <tools/ToolRegistry.h>

#include <selection/SelectByNameUi.h>
#include <selection/SelectionList.h>
#include <selection/SelectionSet.h>

#include <viewport/Grid.h>
#include <viewport/Viewport.h>

#include <palettes/ColorPalette.h>

#include <display/Sync.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>

#include <framework/CustomCursor.h>
#include <framework/ZelkButton.h>

#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <app/CurrentEntryCommands.h>
#include <app/EventHandler.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Tabs.H>

#include <cstdlib>
#include <typeinfo>

// ------------------------------------------------------------ modes and display switches

void Gui::modeButtonPressed(Fl_Button* button)
{
    // The release of a radio button that was switched off reports too.
    if (!mainWindow || !button || !button->value()) return;
    const auto buttons = mainWindow->modeButtonList();
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        if (buttons[i] != button) continue;
        selectionMode = MainWindowUi::kModeNumbers[i];
        applyModeToModels();
        if (mainWindow->modeItems[i]) mainWindow->modeItems[i]->setonly();
        mainWindow->menuBar->redraw();
        return;
    }
}

void Gui::displayToggled(Fl_Button* button)
{
    if (!mainWindow || !button) return;
    const auto toggles = mainWindow->displayToggleList();
    bool* flags[] = {&shrinkPolygons, &showNormals, &showVerticesLarge, &showVertexNumbers, &snapToGrid};
    for (size_t i = 0; i < toggles.size(); ++i)
    {
        if (toggles[i] != button) continue;
        *flags[i] = !*flags[i];
        applyModeToModels();
        Fl_Menu_Item* item = mainWindow->miscToggleItems[i];
        if (button->value()) item->set();
        else item->clear();
        return;
    }
}

void Gui::applyModeToModel(Model* model)
{
    DisplaySwitches switches;
    switches.selectionMode = selectionMode;
    switches.snapToGrid = snapToGrid;
    switches.showNormals = showNormals;
    switches.showVerticesLarge = showVerticesLarge;
    switches.shrinkPolygons = shrinkPolygons;
    switches.showVertexNumbers = showVertexNumbers;
    model->setDisplaySwitches(switches);
}

void Gui::applyModeToModels()
{
    for (Model* model : tabModels())
    {
        applyModeToModel(model);
        model->getPanes().updateViewports();
        model->redrawViewports();
    }
    if (mainWindow && mainWindow->showGizmosItem)
    {
        if (Preferences::instance()->showGizmos) mainWindow->showGizmosItem->set();
        else mainWindow->showGizmosItem->clear();
    }
    viewDialogs.updateSensitivityWindow();
}

void Gui::toggleGizmos()
{
    if (!mainWindow) return;
    Preferences::instance()->showGizmos = mainWindow->showGizmosItem->value() != 0;
    applyModeToModels();
}

// ------------------------------------------------------------ tools

void Gui::releaseToolButtons()
{
    if (mainWindow)
        for (ZelkButton* button : mainWindow->toolButtonList()) button->value(0);
    if (currentModel) currentModel->setTool(nullptr);
}

void Gui::toolButtonPressed(ZelkButton* button)
{
    if (!mainWindow || !button) return;
    const zelk::ToolRow* spec = mainWindow->toolRowOf(button);
    if (!spec || !spec->factory)
    {
        releaseToolButtons();
        return;
    }
    if (!spec->immediate())
    {
        if (!button->value())
        {
            releaseToolButtons();
            return;
        }
        releaseToolButtons();
        button->value(1);
        setTool(spec->factory());
        // A refused tool leaves every button off.
        if (!currentModel || !currentModel->getTool()) releaseToolButtons();
        return;
    }
    releaseToolButtons();
    setTool(spec->factory());
    if (currentModel && currentModel->getTool())
    {
        Tool* tool = currentModel->getTool();
        tool->recordOnNextApply = true;
        zelk::tools::runOnce(*spec, *tool);
    }
    setTool(nullptr);
    button->value(0);
}

void Gui::setTool(Tool* tool)
{
    if (currentModel)
    {
        currentModel->setTool(tool);
        return;
    }
    delete tool;
    if (tool) releaseToolButtons();
}

Fl_Group* GuiToolHost::getToolPanel()
{
    Gui* gui = Gui::instance();
    MainWindowUi* ui = gui->getMainWindow();
    return ui && !gui->isQuiet() ? ui->toolPanelArea : nullptr;
}

void GuiToolHost::endTool() { Gui::instance()->setTool(nullptr); }

void GuiToolHost::toolsChanged()
{
    if (MainWindowUi* ui = Gui::instance()->getMainWindow()) ui->updateToolAvailability();
}

// ------------------------------------------------------------ recent files

void Gui::addRecentFile(const std::string& path)
{
    if (path.size() >= 5)
    {
        if (!(Util::isFltFile(path) || Util::isImportableFile(path))) return;
        recentFiles.erase(std::remove(recentFiles.begin(), recentFiles.end(), path), recentFiles.end());
        recentFiles.insert(recentFiles.begin(), path);
        if (recentFiles.size() > 4) recentFiles.resize(4);
    }
    updateRecentFilesMenu();
}

void Gui::updateRecentFilesMenu()
{
    if (!mainWindow || !mainWindow->recentItems[0]) return;
    for (size_t i = 0; i < recentFiles.size() && i < 4; ++i)
    {
        mainWindow->recentLabels[i] = "&" + std::to_string(i + 1) + ". " + recentFiles[i];
        mainWindow->recentItems[i]->label(mainWindow->recentLabels[i].c_str());
    }
    mainWindow->menuBar->redraw();
}

void Gui::openRecentFile(int n)
{
    if (n < 1 || n > 4 || static_cast<size_t>(n) > recentFiles.size()) return;
    const std::string name = recentFiles[static_cast<size_t>(n - 1)];
    if (name.empty()) return;
    if (Util::isFltFile(name)) documents.openCB(name, true);
    else documents.importCB(name, true);
}

// ------------------------------------------------------------ View

void Gui::switchModel(bool previous)
{
    if (!mainWindow) return;
    const std::vector<Model*> tabs = tabModels();
    if (tabs.size() < 2) return;
    const auto found = std::find(tabs.begin(), tabs.end(), currentModel);
    if (found == tabs.end()) return;
    const size_t i = static_cast<size_t>(found - tabs.begin());
    const size_t next = previous ? (i + tabs.size() - 1) % tabs.size() : (i + 1) % tabs.size();
    mainWindow->modelTabs->value(tabs[next]);
    updateCurrentModel();
}

namespace {
/// Runs a step of the current model inside the busy cursor.
void busyStep(Model* model, void (Model::*step)())
{
    if (!model) return;
    Gui* gui = Gui::instance();
    const bool busy = gui->beginBusy();
    (model->*step)();
    if (busy) gui->endBusy();
}
} // namespace

void Gui::moreDetail() { busyStep(currentModel, &Model::moreDetail); }
void Gui::mostDetail() { busyStep(currentModel, &Model::mostDetail); }
void Gui::lessDetail() { busyStep(currentModel, &Model::lessDetail); }
void Gui::leastDetail() { busyStep(currentModel, &Model::leastDetail); }
void Gui::showAllLods() { busyStep(currentModel, &Model::showAllLods); }

void Gui::updateTextureLayers()
{
    // A worker's rebuild of a document not shown yet: its presentation applies them.
    if (!isGuiThread() || !mainWindow || !mainWindow->layerItems[0]) return;
    bool layers[8];
    for (int i = 0; i < 8; ++i) layers[i] = mainWindow->layerItems[i]->value() != 0;
    for (Model* model : tabModels())
        if (model->getSync()) model->setTextureLayers(layers);
}

void Gui::showPreferences() { Preferences::instance()->show(); }


// ------------------------------------------------------------ Selection

namespace {
SelectionSet* boundSelectionSet(Model* model)
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    return set && set->getModel() ? set : nullptr;
}
} // namespace

void Gui::selectAll()
{
    if (currentModel && currentModel->getSelectionSet())
        currentModel->getSelectionSet()->selectAll(selectionMode, true, true);
}

void Gui::selectNone()
{
    if (currentModel && currentModel->getSelectionSet()) currentModel->getSelectionSet()->clear(true, true);
}

void Gui::invertSelection()
{
    if (SelectionSet* set = boundSelectionSet(currentModel)) set->invertSelection(selectionMode, true);
}

void Gui::selectByName()
{
    if (!boundSelectionSet(currentModel)) return;
    runSelectByNameDialog();
    refocusCurrentModel();
}

void Gui::selectByNumberOfVertices()
{
    SelectionSet* set = boundSelectionSet(currentModel);
    if (!set) return;
    const std::string answer = input("Number Of Vertices:", "");
    // Read as a decimal number up to the first character that is not part of one.
    const int count = static_cast<int>(std::strtol(answer.c_str(), nullptr, 10));
    set->selectByNumberOfVertices(count, false, true);
}

void Gui::selectSliverPolygons()
{
    if (SelectionSet* set = boundSelectionSet(currentModel)) set->selectSliverPolygons(true);
}

void Gui::selectNakedEdges()
{
    if (SelectionSet* set = boundSelectionSet(currentModel)) set->selectNakedEdges(true);
}

void Gui::selectParents()
{
    if (SelectionSet* set = boundSelectionSet(currentModel)) set->selectParents(true);
}

void Gui::selectChildren()
{
    if (SelectionSet* set = boundSelectionSet(currentModel)) set->selectChildren(true);
}

void Gui::selectPrevious()
{
    if (SelectionSet* set = boundSelectionSet(currentModel)) set->selectPrevious(true);
}

// ------------------------------------------------------------ Palettes

void Gui::pickCurrentColor()
{
    Model* model = currentModel;
    fltapi::FltFile* file = model ? model->getFltFile() : nullptr;
    fltapi::ColorPaletteRecord* record = file ? file->getColorPalette() : nullptr;
    if (!model || !record) return;
    ColorPalette palette(model, record);
    CurrentEntries& entries = model->getCurrentEntries();
    const bool packed = entries.usesPackedColors();
    palette.show("Pick Current Color", packed ? -1 : entries.getCurrentColorIndex(),
                 packed ? 127 : entries.getCurrentColorIntensity());
    while (palette.isShown()) Fl::wait();
    refocusCurrentModel();
    // The model may have gone while the window was open.
    if (!palette.isPicked() || currentModel != model || std::find(models.begin(), models.end(), model) == models.end())
        return;
    if (packed)
    {
        const int combined = palette.getColorIndex() * 128 + palette.getIntensity();
        const fltapi::PackedColor c = record->getIndexedColor(combined);
        const uint32_t colour = (uint32_t(c.r) << 24) | (uint32_t(c.g) << 16) | (uint32_t(c.b) << 8) | 0xFFu;
        entries.setCurrentRgbColor(colour, colour != entries.getCurrentPackedColor());
        return;
    }
    entries.setCurrentColorIndex(palette.getColorIndex(), true);
    entries.setCurrentColorIntensity(palette.getIntensity(), true);
}

// ------------------------------------------------------------ information panel

void Gui::alignGrid(int plane)
{
    Viewport* viewport = currentModel ? currentModel->getPanes().getCurrentViewport() : nullptr;
    if (!viewport) return;
    Grid& grid = viewport->getGrid();
    if (plane == 0) grid.setXY();
    else if (plane == 1) grid.setXZ();
    else grid.setYZ();
    grid.updateGeometry();
    viewport->redraw();
}

void Gui::alignGridXY() { alignGrid(0); }
void Gui::alignGridXZ() { alignGrid(1); }
void Gui::alignGridYZ() { alignGrid(2); }

void Gui::updateModelLabel()
{
    if (isQuiet() || !mainWindow || !mainWindow->parentButton) return;
    std::string label;
    if (currentModel && currentModel->getCurrentParent()) label = currentModel->getCurrentParent()->getName();
    mainWindow->parentButton->copy_label(label.c_str());
    mainWindow->parentButton->redraw();
}

void Gui::clearPickFields()
{
    if (!mainWindow || !mainWindow->previousX) return;
    for (Fl_Output* o : {mainWindow->previousX, mainWindow->previousY, mainWindow->previousZ, mainWindow->currentX,
                         mainWindow->currentY, mainWindow->currentZ, mainWindow->deltaX, mainWindow->deltaY,
                         mainWindow->deltaZ, mainWindow->distanceOutput})
        o->value("");
}

void Gui::showSelectionList(ModelBase* model, SelectionSet& set)
{
    if (isQuiet() || !mainWindow || !mainWindow->selectionList || model != currentModel) return;
    // The list's lines come with the selection kinds' line texts; the count is kept here.
    SelectionList* list = mainWindow->selectionList;
    list->setModel(model);
    list->setSelectionSet(&set);
    list->setSync(model ? model->getSync() : nullptr);
    showSelectionCount(static_cast<int>(set.getNumPrimitives()));
}

void Gui::showSelectionCount(int count)
{
    if (!mainWindow || !mainWindow->selectionCountOutput) return;
    mainWindow->selectionCountOutput->value(std::to_string(count).c_str());
}

void Gui::clearSelectionList()
{
    if (!mainWindow || !mainWindow->selectionList) return;
    mainWindow->selectionList->clear();
    showSelectionCount(0);
}

void Gui::showPivotFields(const std::array<std::string, 10>& texts)
{
    if (!mainWindow || !mainWindow->previousX) return;
    Fl_Output* fields[] = {mainWindow->previousX, mainWindow->previousY, mainWindow->previousZ,
                           mainWindow->currentX,  mainWindow->currentY,  mainWindow->currentZ,
                           mainWindow->deltaX,    mainWindow->deltaY,    mainWindow->deltaZ,
                           mainWindow->distanceOutput};
    for (size_t i = 0; i < texts.size(); ++i) fields[i]->value(texts[i].c_str());
}

void Gui::setEditItemsActive(bool active)
{
    if (!mainWindow || !mainWindow->cutItem) return;
    std::vector<Fl_Menu_Item*> items = {mainWindow->cutItem, mainWindow->copyItem, mainWindow->deleteItem};
    items.insert(items.end(), mainWindow->shiftItems.begin(), mainWindow->shiftItems.end());
    for (Fl_Menu_Item* item : items)
    {
        if (active) item->activate();
        else item->deactivate();
    }
    for (Fl_Widget* button : {static_cast<Fl_Widget*>(mainWindow->cutButton), static_cast<Fl_Widget*>(mainWindow->copyButton)})
    {
        if (active) button->activate();
        else button->deactivate();
    }
}

// ------------------------------------------------------------ windows

void Gui::refocusCurrentModel()
{
    if (currentModel) currentModel->getPanes().refocus();
    else if (mainWindow) setFocusWindow(mainWindow->window);
}

void Gui::setScrollbarColors(Fl_Widget* widget)
{
    if (!widget) return;
    // Only plain scrollbars: a derived kind keeps the colours its class chose.
    if (typeid(*widget) == typeid(Fl_Scrollbar))
    {
        widget->color(0xC0C0C000);
        return;
    }
    if (Fl_Group* group = widget->as_group())
        for (int i = 0; i < group->children(); ++i) setScrollbarColors(group->child(i));
}

// ------------------------------------------------------------ cursors

GuiViewportHooks::GuiViewportHooks()
    : panCursor(new CustomCursor(CustomCursorDefinition::pan())),
      rotateCursor(new CustomCursor(CustomCursorDefinition::rotate())),
      zoomInCursor(new CustomCursor(CustomCursorDefinition::zoomIn())),
      zoomOutCursor(new CustomCursor(CustomCursorDefinition::zoomOut()))
{
}

GuiViewportHooks::~GuiViewportHooks() = default;

void GuiViewportHooks::setCursor(CustomCursor* cursor)
{
    Gui* gui = Gui::instance();
    MainWindowUi* mainWindow = gui->getMainWindow();
    if (gui->isScriptMode() || !mainWindow) return;
    CustomCursor::apply(mainWindow->window, cursor);
    Fl_Widget* focus = EventHandler::instance()->getFocusWidget();
    if (focus && focus->as_window() && focus->as_window() != mainWindow->window)
        CustomCursor::apply(focus->as_window(), cursor);
    else if (focus && focus->window() && focus->window() != mainWindow->window)
        CustomCursor::apply(focus->window(), cursor);
    currentCustomCursor = cursor;
}

// ------------------------------------------------------------ the viewports' hooks

void GuiViewportHooks::setRotateCursor() { setCursor(rotateCursor.get()); }
void GuiViewportHooks::setPanCursor() { setCursor(panCursor.get()); }
void GuiViewportHooks::setZoomInCursor() { setCursor(zoomInCursor.get()); }
void GuiViewportHooks::setZoomOutCursor() { setCursor(zoomOutCursor.get()); }

bool GuiViewportHooks::isZoomOutCursor() const
{
    return currentCustomCursor && currentCustomCursor == zoomOutCursor.get();
}

void GuiViewportHooks::setActivePane(ModelBase* model, VPBase* pane)
{
    if (auto* m = dynamic_cast<Model*>(model)) m->getPanes().setActivePane(pane);
}

Viewport* GuiViewportHooks::activeViewport() const
{
    Model* model = Gui::instance()->getCurrentModel();
    return model ? dynamic_cast<Viewport*>(model->getPanes().getActivePane()) : nullptr;
}

Viewport* GuiViewportHooks::lastActiveViewport(ModelBase* model) const
{
    auto* document = dynamic_cast<Model*>(model);
    return document ? document->getPanes().getCurrentViewport() : nullptr;
}

void GuiViewportHooks::setStatusText(const std::string& text) { Gui::instance()->setStatusText(text); }

std::string GuiViewportHooks::statusText() const { return Gui::instance()->getStatusText(); }

int GuiViewportHooks::menuBarShortcut()
{
    MainWindowUi* ui = Gui::instance()->getMainWindow();
    if (!ui || !ui->menuBar) return -1;
    return ui->menuBar->handle(FL_SHORTCUT) ? 1 : 0;
}

void GuiViewportHooks::mirrorMenu(const Fl_Menu_Item* items, int count)
{
    if (MainWindowUi* ui = Gui::instance()->getMainWindow()) ui->mirrorViewportMenu(items, count);
}

void GuiViewportHooks::clearMenuMirror()
{
    if (MainWindowUi* ui = Gui::instance()->getMainWindow()) ui->clearViewportMenu();
}

