#include <app/Gui>
#include <app/MainWindowUi>
#include <app/Model>

#include <framework/CommandListWindow>
#include <framework/Dialogs>
#include <framework/PreferencesWindow>
#include <framework/Tool>

#include <framework/base/Util>

#include <scripting/ScriptEditorWindow>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>

#include <algorithm>

namespace {
Gui* s_instance = nullptr;
// The DOF preview reads each document's DOF selection through it.
DofPreviewSelectionHooks dofPreviewHooks;
}

Gui* Gui::instance()
{
    if (!s_instance)
    {
        s_instance = new Gui;
        zelk::installFrameworkHooks(s_instance);
        installSelectionHooks(s_instance);
        DofPreview::installHooks(&dofPreviewHooks);
    }
    return s_instance;
}

void Gui::destroy()
{
    if (!s_instance) return;
    DofPreview::installHooks(nullptr);
    installSelectionHooks(nullptr);
    zelk::installFrameworkHooks(nullptr);
    delete s_instance;
    s_instance = nullptr;
}

Gui::Gui() : guiThread(std::this_thread::get_id()), progressWindow(new ProgressWindow) {}

Gui::~Gui() = default;

void Gui::buildMainWindow()
{
    if (mainWindow) return;
    mainWindow.reset(new MainWindowUi);
    PreferencesWindow::install();
}

// ------------------------------------------------------------ models

void Gui::setCurrentModel(Model* model)
{
    currentModel = model;
    updateUndoRedo();
}

void Gui::modelCreated(Model* model) { models.push_back(model); }

void Gui::modelDestroyed(Model* model)
{
    models.erase(std::remove(models.begin(), models.end(), model), models.end());
    if (currentModel == model) currentModel = nullptr;
    updateUndoRedo();
}

void Gui::setTool(Tool* tool)
{
    if (currentModel) currentModel->setTool(tool);
    else delete tool;
}

ModelBase* Gui::currentDocument() const { return currentModel; }

std::vector<CommandHistory*> Gui::openHistories() const
{
    std::vector<CommandHistory*> histories;
    for (Model* model : models) histories.push_back(&model->getCommandHistory());
    return histories;
}

// ------------------------------------------------------------ script mode and recording

bool Gui::beginBusy()
{
    if (scriptMode || busy) return false;
    busy = true;
    if (mainWindow && mainWindow->window->shown()) mainWindow->window->cursor(FL_CURSOR_WAIT);
    Fl_Window* focus = Fl::focus() ? Fl::focus()->window() : nullptr;
    if (focus && focus->shown()) focus->cursor(FL_CURSOR_WAIT);
    return true;
}

void Gui::endBusy()
{
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w)) w->cursor(FL_CURSOR_DEFAULT);
    busy = false;
}

void Gui::beginScriptMode(bool quietRun)
{
    beginBusy();
    scriptMode = true;
    if (!quiet) quiet = quietRun;
}

void Gui::endScriptMode()
{
    const bool wasQuiet = quiet;
    scriptMode = false;
    quiet = false;
    if (!wasQuiet) updateUndoRedo();
    endBusy();
}

bool Gui::isRecordingImplicitSelections() const
{
    return recording && scriptEditor && scriptEditor->implicitSelections;
}

int Gui::scriptLineCount() const { return scriptEditor ? scriptEditor->lineCount() : -1; }

void Gui::appendScriptComment(const std::string& text)
{
    if (text.empty() || !recording || !scriptEditor || !scriptEditor->includeComments) return;
    std::string comment(text);
    if (comment.back() == '\n') comment.pop_back();
    scriptEditor->appendScript(comment);
}

void Gui::appendScriptLine(const std::string& text)
{
    if (text.empty() || !recording || !scriptEditor) return;
    std::string line(text);
    if (scriptEditor->includeComments)
    {
        if (line.back() != '\n') line += '\n';
    }
    else if (line.back() == '\n')
        line.pop_back();
    scriptEditor->appendScript(line);
}

void Gui::truncateScript(int lineCount)
{
    if (scriptEditor) scriptEditor->truncateScript(lineCount);
}

void Gui::pushMacro(MacroCommand* macro) { openMacros.push_back(macro); }

void Gui::popMacro()
{
    if (!openMacros.empty()) openMacros.pop_back();
}

MacroCommand* Gui::currentMacroCommand() const { return openMacros.empty() ? nullptr : openMacros.back(); }

// ------------------------------------------------------------ undo and redo labels

void Gui::updateUndoRedo()
{
    if (quiet || !mainWindow) return;
    const CommandHistory* history = currentModel ? &currentModel->getCommandHistory() : nullptr;
    struct Entry
    {
        Fl_Menu_Item* item;
        Fl_Button* button;
        std::string& label;
        const char* word;
        const CommandHistory::CommandList* list;
    };
    Entry entries[] = {
        {mainWindow->undoItem, mainWindow->undoButton, undoLabel, "Undo", history ? &history->getUndoList() : nullptr},
        {mainWindow->redoItem, mainWindow->redoButton, redoLabel, "Redo", history ? &history->getRedoList() : nullptr}};
    for (Entry& e : entries)
    {
        const bool any = e.list && !e.list->empty();
        e.label = any ? std::string(e.word) + " " + e.list->back()->getName() : std::string(e.word);
        // The menu bar owns copies of its labels.
        mainWindow->menuBar->replace(mainWindow->menuBar->find_index(e.item), e.label.c_str());
        if (any) e.item->activate();
        else e.item->deactivate();
        if (any) e.button->activate();
        else e.button->deactivate();
        e.button->tooltip(e.label.c_str());
    }
    mainWindow->menuBar->redraw();
    if (commandListWindow && commandListWindow->isShown()) commandListWindow->fill(history);
}

void Gui::showCommandList()
{
    if (!commandListWindow) commandListWindow.reset(new CommandListWindow);
    commandListWindow->show();
    commandListWindow->fill(currentModel ? &currentModel->getCommandHistory() : nullptr);
}

// ------------------------------------------------------------ messages

void Gui::writeMessageLine(const std::string& line)
{
    if (scriptEditor) scriptEditor->appendOutput(line);
    else if (consoleScript) zelk::writeLogLine("\n" + line, stdout);
    else zelk::writeLogLine(line, stderr);
}

void Gui::message(const char* prefix, MessageQueue& queue, const std::string& text, bool allowSeveral, int messageId)
{
    if (suppressedIds.contains(messageId)) return;
    if (!onGuiThread())
    {
        queue.push(text, messageId, allowSeveral);
        return;
    }
    // Without a shown main window there is no one to show a dialog to: the line goes to the log.
    if (scriptMode || !mainWindow || !mainWindow->window->shown()) writeMessageLine(prefix + text);
    else showMessage(text, messageId);
}

void Gui::info(const std::string& text, bool allowSeveral, int messageId)
{
    message("INFO: ", infoQueue, text, allowSeveral, messageId);
}

void Gui::warning(const std::string& text, bool allowSeveral, int messageId)
{
    message("WARNING: ", warningQueue, text, allowSeveral, messageId);
}

void Gui::showMessage(const std::string& text, int messageId)
{
    if (!mainWindow || !mainWindow->window->shown()) return;
    MessageDialog dialog;
    if (dialog.run(text, messageId, mainWindow->window)) suppressedIds.add(messageId);
}

void Gui::showQueuedMessages()
{
    for (const auto& m : warningQueue.takeAll()) warning(m.first, true, m.second);
    for (const auto& m : infoQueue.takeAll()) info(m.first, true, m.second);
}

void Gui::clearQueuedWarnings() { warningQueue.clear(); }

int Gui::question(const std::string& text)
{
    if (scriptMode) return presetAnswer;
    if (!onGuiThread()) return 2; // a worker cannot ask; Cancel changes nothing
    if (!mainWindow || !mainWindow->window->shown()) return presetAnswer;
    QuestionDialog dialog;
    return dialog.run(text, mainWindow->window);
}

std::string Gui::input(const std::string& prompt, const std::string& defaultValue)
{
    if (scriptMode || !onGuiThread() || !mainWindow || !mainWindow->window->shown()) return std::string();
    InputDialog dialog;
    return dialog.run(prompt, defaultValue, mainWindow->window);
}

// ------------------------------------------------------------ main window

bool Gui::getMainWindowState(int& x, int& y, int& width, int& height, bool& maximised) const
{
    if (!mainWindow) return false;
    Fl_Window* w = mainWindow->window;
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

void Gui::setMainWindowPlacement(int x, int y, int width, int height)
{
    if (mainWindow) mainWindow->window->resize(x, y, width, height);
}

void Gui::addRecentFile(const std::string& path)
{
    if (path.size() < 5 || !(Util::isFltFile(path) || Util::isImportableFile(path))) return;
    recentFiles.erase(std::remove(recentFiles.begin(), recentFiles.end(), path), recentFiles.end());
    recentFiles.insert(recentFiles.begin(), path);
    if (recentFiles.size() > 4) recentFiles.resize(4);
}

void Gui::restoreFocus()
{
    if (currentModel && currentModel->window() && currentModel->window()->shown()) currentModel->take_focus();
    else if (mainWindow && mainWindow->window->shown()) mainWindow->window->take_focus();
}

void Gui::applyModeToModels()
{
    for (Model* model : models) model->redrawViewports();
}

void Gui::updateViewportLayout() {}
