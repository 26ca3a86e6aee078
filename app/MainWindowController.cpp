// What the main window's controls do: mode buttons, display toggles, tool
// buttons, the View, Selection and Palettes commands, the information panel, the
// status line, progress, busy cursor and the selection layer's calls.
#include <app/MainWindowController.h>
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/SplashScreen.h>
#include <app/Model.h>
#include <app/CurrentEntries.h>
#include <app/ModelPanes.h>

#include <tools/ToolRegistry.h>

#include <app/SelectByAttributesDialog.h>
#include <selection/SelectByNameUi.h>
#include <selection/SelectionList.h>
#include <selection/SelectionSet.h>

#include <viewport/Grid.h>
#include <viewport/Viewport.h>

#include <palettes/ColorPalette.h>
#include <palettes/LightPointPalette.h>
#include <palettes/TexturePalette.h>

#include <display/DisplaySync.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>

#include <framework/CustomCursor.h>
#include <framework/ZelkButton.h>

#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <app/CurrentEntryCommands.h>
#include <app/EventHandler.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scrollbar.H>
#include <FL/Fl_Tabs.H>

#include <cstdlib>
#include <typeinfo>

// ------------------------------------------------------------ modes and display switches

void MainWindowController::modeButtonPressed(Fl_Button* button)
{
    // The release of a radio button that was switched off reports too.
    if (!ui || !button || !button->value()) return;
    const auto buttons = ui->modeButtonList();
    for (size_t i = 0; i < buttons.size(); ++i)
    {
        if (buttons[i] != button) continue;
        switches.selectionMode = MainWindowUi::kModeNumbers[i];
        applyModeToModels();
        if (ui->menu.modeItems[i]) ui->menu.modeItems[i]->setonly();
        ui->menuBar->redraw();
        return;
    }
}

void MainWindowController::displayToggled(Fl_Button* button)
{
    if (!ui || !button) return;
    const auto toggles = ui->displayToggleList();
    bool* flags[] = {&switches.shrinkPolygons, &switches.showNormals, &switches.showVerticesLarge,
                     &switches.showVertexNumbers, &switches.snapToGrid};
    for (size_t i = 0; i < toggles.size(); ++i)
    {
        if (toggles[i] != button) continue;
        *flags[i] = !*flags[i];
        applyModeToModels();
        Fl_Menu_Item* item = ui->menu.miscToggleItems[i];
        if (button->value()) item->set();
        else item->clear();
        return;
    }
}

void MainWindowController::applyModeToModel(Model* model)
{
    model->setDisplaySwitches(switches);
}

void MainWindowController::applyModeToModels()
{
    for (Model* model : gui.tabModels())
    {
        applyModeToModel(model);
        model->getPanes().updateViewports();
        model->redrawViewports();
    }
    if (ui && ui->menu.showGizmosItem)
    {
        if (Preferences::instance()->showGizmos) ui->menu.showGizmosItem->set();
        else ui->menu.showGizmosItem->clear();
    }
    viewDialogs.updateSensitivityWindow();
}

void MainWindowController::toggleGizmos()
{
    if (!ui) return;
    Preferences::instance()->showGizmos = ui->menu.showGizmosItem->value() != 0;
    applyModeToModels();
}

// ------------------------------------------------------------ tools

void MainWindowController::releaseToolButtons()
{
    if (ui)
        for (ZelkButton* button : ui->toolButtonList()) button->value(0);
    if (current()) current()->setTool(nullptr);
}

void MainWindowController::toolButtonPressed(ZelkButton* button)
{
    if (!ui || !button) return;
    const zelk::ToolRow* spec = ui->toolRowOf(button);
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
        gui.setTool(spec->factory());
        // A refused tool leaves every button off.
        if (!current() || !current()->getTool()) releaseToolButtons();
        return;
    }
    releaseToolButtons();
    gui.setTool(spec->factory());
    if (current() && current()->getTool())
    {
        Tool* tool = current()->getTool();
        tool->recordOnNextApply = true;
        zelk::tools::runOnce(*spec, *tool);
    }
    gui.setTool(nullptr);
    button->value(0);
}

// ------------------------------------------------------------ recent files

void MainWindowController::addRecentFile(const std::string& path)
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

void MainWindowController::updateRecentFilesMenu()
{
    if (!ui || !ui->menu.recentItems[0]) return;
    for (size_t i = 0; i < recentFiles.size() && i < 4; ++i)
    {
        ui->menu.recentLabels[i] = "&" + std::to_string(i + 1) + ". " + recentFiles[i];
        ui->menu.recentItems[i]->label(ui->menu.recentLabels[i].c_str());
    }
    ui->menuBar->redraw();
}

void MainWindowController::openRecentFile(int n)
{
    if (n < 1 || n > 4 || static_cast<size_t>(n) > recentFiles.size()) return;
    const std::string name = recentFiles[static_cast<size_t>(n - 1)];
    if (name.empty()) return;
    if (Util::isFltFile(name)) documents.openCB(name, true);
    else documents.importCB(name, true);
}

// ------------------------------------------------------------ View

void MainWindowController::switchModel(bool previous)
{
    if (!ui) return;
    const std::vector<Model*> tabs = gui.tabModels();
    if (tabs.size() < 2) return;
    const auto found = std::find(tabs.begin(), tabs.end(), current());
    if (found == tabs.end()) return;
    const size_t i = static_cast<size_t>(found - tabs.begin());
    const size_t next = previous ? (i + tabs.size() - 1) % tabs.size() : (i + 1) % tabs.size();
    ui->modelTabs->value(tabs[next]);
    gui.updateCurrentModel();
}

void MainWindowController::busyStep(void (Model::*step)())
{
    Model* model = current();
    if (!model) return;
    const bool busy = beginBusy();
    (model->*step)();
    if (busy) endBusy();
}

void MainWindowController::moreDetail() { busyStep(&Model::moreDetail); }

void MainWindowController::mostDetail() { busyStep(&Model::mostDetail); }

void MainWindowController::lessDetail() { busyStep(&Model::lessDetail); }

void MainWindowController::leastDetail() { busyStep(&Model::leastDetail); }

void MainWindowController::showAllLods() { busyStep(&Model::showAllLods); }

void MainWindowController::updateTextureLayers()
{
    // A worker's rebuild of a document not shown yet: its presentation applies them.
    if (!gui.isGuiThread() || !ui || !ui->menu.layerItems[0]) return;
    bool layers[8];
    for (int i = 0; i < 8; ++i) layers[i] = ui->menu.layerItems[i]->value() != 0;
    for (Model* model : gui.tabModels())
        if (model->getSync()) model->setTextureLayers(layers);
}

void MainWindowController::showPreferences() { Preferences::instance()->show(); }

// ------------------------------------------------------------ Selection

namespace {
SelectionSet* boundSelectionSet(Model* model)
{
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    return set && set->getModel() ? set : nullptr;
}
} // namespace

void MainWindowController::selectAll()
{
    if (current() && current()->getSelectionSet())
        current()->getSelectionSet()->selectAll(switches.selectionMode, true, true);
}

void MainWindowController::selectNone()
{
    if (current() && current()->getSelectionSet()) current()->getSelectionSet()->clear(true, true);
}

void MainWindowController::invertSelection()
{
    if (SelectionSet* set = boundSelectionSet(current())) set->invertSelection(switches.selectionMode, true);
}

void MainWindowController::selectByName()
{
    if (!boundSelectionSet(current())) return;
    runSelectByNameDialog();
    refocusCurrentModel();
}

void MainWindowController::selectByAttributes()
{
    if (!boundSelectionSet(current())) return;
    runSelectByAttributesDialog(gui);
    refocusCurrentModel();
}

void MainWindowController::selectByNumberOfVertices()
{
    SelectionSet* set = boundSelectionSet(current());
    if (!set) return;
    const std::string answer = gui.input("Number Of Vertices:", "");
    // Read as a decimal number up to the first character that is not part of one.
    const int count = static_cast<int>(std::strtol(answer.c_str(), nullptr, 10));
    set->selectByNumberOfVertices(count, false, true);
}

void MainWindowController::selectSliverPolygons()
{
    if (SelectionSet* set = boundSelectionSet(current())) set->selectSliverPolygons(true);
}

void MainWindowController::selectNakedEdges()
{
    if (SelectionSet* set = boundSelectionSet(current())) set->selectNakedEdges(true);
}

void MainWindowController::selectParents()
{
    if (SelectionSet* set = boundSelectionSet(current())) set->selectParents(true);
}

void MainWindowController::selectChildren()
{
    if (SelectionSet* set = boundSelectionSet(current())) set->selectChildren(true);
}

void MainWindowController::selectPrevious()
{
    if (SelectionSet* set = boundSelectionSet(current())) set->selectPrevious(true);
}

// ------------------------------------------------------------ Palettes

void MainWindowController::pickCurrentColor()
{
    Model* model = current();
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
    if (!palette.isPicked() || current() != model || std::find(gui.getModels().begin(), gui.getModels().end(), model) == gui.getModels().end())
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

void MainWindowController::pickCurrentLightPoint()
{
    Model* model = current();
    LightPointPalette* palette = model ? model->getLightPointPalette() : nullptr;
    if (!palette) return;
    const unsigned long long serial = model->getSerial();
    // The palette belongs to the model, which may close while the window is open.
    const auto modelOpen = [this, model, serial] {
        const std::vector<Model*>& models = gui.getModels();
        return std::find(models.begin(), models.end(), model) != models.end() && model->getSerial() == serial;
    };
    CurrentEntries& entries = model->getCurrentEntries();
    palette->showPicker("Pick Current Light Point", entries.getCurrentLightPointAppearanceIndex(),
                        entries.getCurrentLightPointAnimationIndex());
    while (modelOpen() && palette->isShown()) Fl::wait();
    refocusCurrentModel();
    if (!modelOpen() || !palette->isPicked()) return;
    entries.setCurrentLightPointAppearanceIndex(palette->getCurrentAppearance(), true);
    entries.setCurrentLightPointAnimationIndex(palette->getCurrentAnimation(), true);
    // Light points show the entries as they were edited in the window.
    if (fltapi::FltFile* file = model->getFltFile()) model->updateRecord(file->getHeader());
}

void MainWindowController::pickCurrentTexture()
{
    Model* model = current();
    TexturePalette* palette = model ? model->getTexturePalette() : nullptr;
    if (!palette) return;
    CurrentEntries& entries = model->getCurrentEntries();
    int index = entries.getCurrentTexture();
    // The picker's loop ends when the palette goes with its document.
    if (!palette->runPicker("Pick Current Texture", index)) return;
    refocusCurrentModel();
    entries.setCurrentTexture(index, true);
}

void MainWindowController::pickCurrentMaterial()
{
    Model* model = current();
    if (!model || !model->getMaterialPalette()) return;
    int index = model->getCurrentEntries().getCurrentMaterial();
    if (!model->pickMaterial("Pick Current Material", index)) return;
    model->getCurrentEntries().setCurrentMaterial(index, true);
}

void MainWindowController::pickCurrentShader()
{
    Model* model = current();
    if (!model || !model->getShaderPalette()) return;
    int index = model->getCurrentEntries().getCurrentShader();
    if (!model->pickShader("Pick Current Shader", index)) return;
    model->getCurrentEntries().setCurrentShaderIndex(index, true);
}

void MainWindowController::pickCurrentTextureMapping()
{
    Model* model = current();
    if (!model || !model->getTextureMappingPalette()) return;
    int index = model->getCurrentEntries().getCurrentTextureMapping();
    if (!model->pickTextureMapping("Pick Current Texture Mapping", index)) return;
    model->getCurrentEntries().setCurrentTextureMapping(index, true);
}

// ------------------------------------------------------------ information panel and the selection layer's calls

void MainWindowController::alignGrid(int plane)
{
    Viewport* viewport = current() ? current()->getPanes().getCurrentViewport() : nullptr;
    if (!viewport) return;
    Grid& grid = viewport->getGrid();
    if (plane == 0) grid.setXY();
    else if (plane == 1) grid.setXZ();
    else grid.setYZ();
    grid.updateGeometry();
    viewport->redraw();
}

void MainWindowController::updateModelLabel()
{
    if (gui.isQuiet() || !ui || !ui->info.parentButton) return;
    std::string label;
    if (current() && current()->getCurrentParent()) label = current()->getCurrentParent()->getName();
    ui->info.parentButton->copy_label(label.c_str());
    ui->info.parentButton->redraw();
}

void MainWindowController::clearPickFields()
{
    if (!ui || !ui->info.previousX) return;
    for (Fl_Output* o : {ui->info.previousX, ui->info.previousY, ui->info.previousZ, ui->info.currentX,
                         ui->info.currentY, ui->info.currentZ, ui->info.deltaX, ui->info.deltaY,
                         ui->info.deltaZ, ui->info.distanceOutput})
        o->value("");
}

void MainWindowController::showSelectionList(ModelBase* model, SelectionSet& set)
{
    if (gui.isQuiet() || !ui || !ui->info.selectionList || model != current()) return;
    // The list's lines come with the selection kinds' line texts; the count is kept here.
    SelectionList* list = ui->info.selectionList;
    list->setModel(model);
    list->setSelectionSet(&set);
    list->setSync(model ? model->getSync() : nullptr);
    showSelectionCount(static_cast<int>(set.getNumPrimitives()));
}

void MainWindowController::showSelectionCount(int count)
{
    if (!ui || !ui->info.selectionCountOutput) return;
    ui->info.selectionCountOutput->value(std::to_string(count).c_str());
}

void MainWindowController::clearSelectionList()
{
    if (!ui || !ui->info.selectionList) return;
    ui->info.selectionList->clear();
    showSelectionCount(0);
}

void MainWindowController::showPivotFields(const std::array<std::string, 10>& texts)
{
    if (!ui || !ui->info.previousX) return;
    Fl_Output* fields[] = {ui->info.previousX, ui->info.previousY, ui->info.previousZ,
                           ui->info.currentX,  ui->info.currentY,  ui->info.currentZ,
                           ui->info.deltaX,    ui->info.deltaY,    ui->info.deltaZ,
                           ui->info.distanceOutput};
    for (size_t i = 0; i < texts.size(); ++i) fields[i]->value(texts[i].c_str());
}

void MainWindowController::setEditItemsActive(bool active)
{
    if (!ui || !ui->menu.cutItem) return;
    std::vector<Fl_Menu_Item*> items = {ui->menu.cutItem, ui->menu.copyItem, ui->menu.deleteItem};
    items.insert(items.end(), ui->menu.shiftItems.begin(), ui->menu.shiftItems.end());
    for (Fl_Menu_Item* item : items)
    {
        if (active) item->activate();
        else item->deactivate();
    }
    for (Fl_Widget* button : {static_cast<Fl_Widget*>(ui->cutButton), static_cast<Fl_Widget*>(ui->copyButton)})
    {
        if (active) button->activate();
        else button->deactivate();
    }
}

// ------------------------------------------------------------ the window

void MainWindowController::refocusCurrentModel()
{
    if (current() && current()->getPanes().getActivePane()) current()->getPanes().setActivePane(current()->getPanes().getActivePane());
    else if (ui) setFocusWindow(ui->window);
}

void MainWindowController::setScrollbarColors(Fl_Widget* widget)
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

void MainWindowController::build()
{
    if (ui) return;
    ui.reset(new MainWindowUi(MainWindowLinks{gui, *this, documents, edit, viewDialogs}));
    ui->makeMainWindow();
    MacroEditor::instance()->setMacrosMenuItem(ui->menu.macrosItem);
    buildToolColumn();
    // The "Current:" fields show no text cursor.
    for (Fl_Output* o : {ui->info.currentX, ui->info.currentY, ui->info.currentZ})
        o->cursor_color(o->color());
    ui->window->copy_label(title.c_str());
    ui->updateToolAvailability();
    updateRecentFilesMenu();
    updateModelItems();
    updateUndoRedo();
    PreferencesWindow::install();
}

void MainWindowController::buildToolColumn()
{
    // The column is built into a window of its own and moves into the scroll; the
    // tool window stays empty and is never shown.
    ui->makeToolWindow();
    ui->toolScroll->add(ui->toolButtonGroup);
    ui->toolButtonGroup->position(ui->toolScroll->x(), ui->toolScroll->y() - 1);
    setScrollbarColors(ui->toolScroll);
}

void MainWindowController::updateModelItems()
{
    if (!ui || gui.isQuiet()) return;
    MainWindowUi& w = *ui;
    const bool has = current() != nullptr;
    std::vector<Fl_Menu_Item*> items = {w.menu.saveItem,        w.menu.saveAsItem,       w.menu.exportItem,
                                        w.menu.closeModelItem,  w.menu.closeAllModelsItem, w.menu.setParentItem,
                                        w.menu.changeParentItem, w.menu.showGizmosItem,  w.menu.commandListItem,
                                        w.menu.revertExternalsItem, w.menu.revertTexturesItem};
    items.insert(items.end(), w.menu.detailItems.begin(), w.menu.detailItems.end());
    items.insert(items.end(), w.menu.selectionItems.begin(), w.menu.selectionItems.end());
    items.insert(items.end(), w.menu.paletteItems.begin(), w.menu.paletteItems.end());
    for (Fl_Menu_Item* item : items)
    {
        if (has) item->activate();
        else item->deactivate();
    }
    if (has && !current()->isNewDocument()) w.menu.revertItem->activate();
    else w.menu.revertItem->deactivate();
    const bool several = gui.tabModels().size() > 1;
    for (Fl_Menu_Item* item : {w.menu.nextModelItem, w.menu.previousModelItem})
    {
        if (several) item->activate();
        else item->deactivate();
    }
    for (Fl_Widget* w : {static_cast<Fl_Widget*>(w.saveButton), static_cast<Fl_Widget*>(w.closeModelButton),
                         static_cast<Fl_Widget*>(w.info.parentButton), static_cast<Fl_Widget*>(w.colorSwatch)})
    {
        if (has) w->activate();
        else w->deactivate();
    }
    if (has) w.closeModelButton->show();
    else w.closeModelButton->hide();
    w.menuBar->redraw();
}

void MainWindowController::setTitle(const std::string& text)
{
    title = text;
    if (ui) ui->window->copy_label(title.c_str());
}

// ------------------------------------------------------------ busy cursor and script windows

bool MainWindowController::beginBusy()
{
    if (gui.isScriptMode() || busy) return false;
    busy = true;
    if (ui && ui->window->shown()) ui->window->cursor(FL_CURSOR_WAIT);
    Fl_Window* focus = Fl::focus() ? Fl::focus()->window() : nullptr;
    if (focus && focus->shown()) focus->cursor(FL_CURSOR_WAIT);
    return true;
}

void MainWindowController::endBusy()
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->cursor(FL_CURSOR_DEFAULT);
    busy = false;
}

void MainWindowController::showScriptEditor()
{
    ScriptEditorWindow* scriptEditor = script.makeScriptEditor(ui ? ui->window : nullptr);
    scriptEditor->window->show();
    setFocusWindow(scriptEditor->window);
    scriptEditor->window->redraw();
    scriptEditor->editor->take_focus();
}

void MainWindowController::closeScriptEditor()
{
    ScriptEditorWindow* scriptEditor = script.getScriptEditor();
    if (scriptEditor && scriptEditor->window) scriptEditor->window->hide();
    restoreFocus();
}

void MainWindowController::showMacroEditor() { MacroEditor::instance()->showWindow(); }

// ------------------------------------------------------------ undo labels, Command List, status line, placement and focus

void MainWindowController::updateUndoRedo()
{
    if (gui.isQuiet() || !ui) return;
    const CommandHistory* history = current() ? &current()->getCommandHistory() : nullptr;
    struct Entry
    {
        Fl_Menu_Item* item;
        Fl_Button* button;
        std::string& label;
        const char* word;
        const CommandHistory::CommandList* list;
    };
    Entry entries[] = {{ui->menu.undoItem, ui->undoButton, ui->menu.undoLabel, "Undo",
                        history ? &history->getUndoList() : nullptr},
                       {ui->menu.redoItem, ui->redoButton, ui->menu.redoLabel, "Redo",
                        history ? &history->getRedoList() : nullptr}};
    for (Entry& e : entries)
    {
        const bool any = e.list && !e.list->empty();
        e.label = any ? std::string(e.word) + " " + e.list->back()->getName() : std::string(e.word);
        // The item and the button's tooltip show the structure's string.
        e.item->label(e.label.c_str());
        if (any) e.item->activate();
        else e.item->deactivate();
        if (any) e.button->activate();
        else e.button->deactivate();
        e.button->tooltip(e.label.c_str());
    }
    ui->menuBar->redraw();
    if (commandListWindow && commandListWindow->isShown()) commandListWindow->fill(history);
}

void MainWindowController::showCommandList()
{
    const bool first = !commandListWindow;
    if (first) commandListWindow.reset(new CommandListWindow);
    // Placed over the main window the first time; later it stays where the user put it.
    if (first && ui) zelk::centreWindow(commandListWindow->window, ui->window);
    commandListWindow->show();
    commandListWindow->window->redraw();
    if (!first) commandListWindow->window->take_focus();
    updateUndoRedo();
    if (!commandListWindow->isShown())
        commandListWindow->fill(current() ? &current()->getCommandHistory() : nullptr);
}

void MainWindowController::showStatusLine(const std::string& text)
{
    if (!ui) return;
    ui->statusOutput->value(text.c_str());
    // The output has no box of its own: the group behind it wipes the old text.
    ui->statusGroup->redraw();
}

std::string MainWindowController::getStatusText() const
{
    return ui && ui->statusOutput->value() ? ui->statusOutput->value() : "";
}

bool MainWindowController::getWindowState(int& x, int& y, int& width, int& height, bool& maximised) const
{
    if (!ui) return false;
    Fl_Window* w = ui->window;
    x = w->x();
    y = w->y();
    width = w->w();
    height = w->h();
    int sx, sy, sw, sh;
    maximised = false;
    if (w->shown())
    {
        Fl::screen_work_area(sx, sy, sw, sh);
        maximised = width >= sw && height >= sh;
    }
    return true;
}

void MainWindowController::setWindowPlacement(int x, int y, int width, int height)
{
    if (ui) ui->window->resize(x, y, width, height);
}

void MainWindowController::restoreFocus()
{
    if (current() && current()->window() && current()->window()->shown()) current()->take_focus();
    else if (ui && ui->window->shown()) ui->window->take_focus();
}

void MainWindowController::setFocusWindow(Fl_Window* window)
{
    if (window && gui.isGuiThread()) EventHandler::instance()->setFocusWidget(window);
}

void MainWindowController::addUndoWindow(Fl_Window* window)
{
    // A headless run builds palettes without an event handler.
    if (window && gui.isGuiThread() && ui) EventHandler::instance()->addUndoWindow(window);
}

// ------------------------------------------------------------ progress

void MainWindowController::showProgress(const std::string& text)
{
    if (gui.isScriptMode() || !ui || !progressWindow) return;
    progressWindow->setMessage(text);
    progressWindow->setValue(0);
    zelk::centreWindow(progressWindow->window, ui->window);
    if (ui->window->shown()) progressWindow->window->show();
    if (SplashScreen* splash = SplashScreen::existing()) splash->raise();
    gui.setProgress(0.0f);
}

void MainWindowController::hideProgress()
{
    if (gui.isScriptMode() || !ui || !progressWindow) return;
    progressWindow->setValue(0);
    progressWindow->setMessage("");
    progressWindow->window->hide();
    gui.setProgress(0.0f);
    restoreFocus();
}

void MainWindowController::updateProgressBar()
{
    if (progressWindow && progressWindow->window->shown()) progressWindow->setValue(gui.getProgress());
}

// ------------------------------------------------------------ display of the selection

void MainWindowController::updateDofPreview() { gui.updatePreviewDof(); }

void MainWindowController::updateNormals(ModelBase* model)
{
    if (auto* document = dynamic_cast<Model*>(model)) document->getPanes().updateNormals();
}

void MainWindowController::updateLargeVertices(ModelBase* model)
{
    if (auto* document = dynamic_cast<Model*>(model)) document->getPanes().updateLargeVertices();
}

// ------------------------------------------------------------ the current model

void MainWindowController::showCurrentModel()
{
    if (!ui) return;
    Model* model = current();
    updateModelItems();
    if (model)
    {
        if (!gui.isQuiet())
        {
            ui->modelTabs->resizable(model);
            setTitle("Zelkon - " + model->getFileName());
        }
        gui.updateViewportLayout();
        if (model->getPanes().getActivePane()) model->getPanes().setActivePane(model->getPanes().getActivePane());
        releaseToolButtons();
        // A document loaded while a layer was off shows that layer off too.
        for (Fl_Menu_Item* layer : ui->menu.layerItems)
            if (!layer->value())
            {
                updateTextureLayers();
                break;
            }
        if (!gui.isQuiet())
        {
            model->getCurrentEntries().updateCurrentColorSwatch();
            model->getCurrentEntries().updateCurrentTextureSwatch();
            model->getCurrentEntries().updateCurrentTextureMappingSwatch();
            model->getCurrentEntries().updateCurrentMaterialSwatch();
            model->getCurrentEntries().updateCurrentShaderSwatch();
            model->updateSelectionList();
        }
        if (SelectionSet* set = model->getSelectionSet())
        {
            set->updatePivotFields();
            setEditItemsActive(set->getNumPrimitives() > 0);
        }
    }
    else
    {
        if (!gui.isQuiet())
        {
            setTitle("Zelkon");
            releaseToolButtons();
        }
        clearSelectionList();
        ui->colorSwatch->color(FL_BACKGROUND_COLOR);
        for (Fl_Button* swatch : {ui->textureSwatch, ui->textureMappingSwatch, ui->materialSwatch})
            ui->showSwatchIndex(swatch, -1);
        ui->shaderSwatch->label(MainWindowUi::SHADER_SWATCH_LABEL);
        ui->shaderSwatch->redraw();
        ui->colorSwatch->redraw();
        clearPickFields();
        setEditItemsActive(false);
    }
    updateModelLabel();
    updateUndoRedo();
}

// ------------------------------------------------------------ the controller

MainWindowController::MainWindowController(Gui& gui, DocumentController& documents, EditActions& edit,
                                           ViewDialogs& viewDialogs, ScriptSession& script)
    : gui(gui), documents(documents), edit(edit), viewDialogs(viewDialogs), script(script),
      progressWindow(new ProgressWindow)
{
}

MainWindowController::~MainWindowController() = default;

Model* MainWindowController::current() const { return gui.getCurrentModel(); }

void MainWindowController::destroyWindow()
{
    if (ui) EventHandler::forget(ui->window);
    ui.reset();
}
