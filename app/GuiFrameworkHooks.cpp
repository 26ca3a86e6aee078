#include <app/GuiFrameworkHooks.h>
#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowController.h>
#include <app/Model.h>
#include <app/ScriptSession.h>

#include <scripting/MacroEditor.h>
#include <tools/TransformTexmapTool.h>

// ------------------------------------------------------------ messages and progress

void GuiFrameworkHooks::info(const std::string& text, bool allowSeveral, int messageId)
{
    gui.info(text, allowSeveral, messageId);
}

void GuiFrameworkHooks::warning(const std::string& text, bool allowSeveral, int messageId)
{
    gui.warning(text, allowSeveral, messageId);
}

int GuiFrameworkHooks::question(const std::string& text) { return gui.question(text); }

std::string GuiFrameworkHooks::input(const std::string& prompt, const std::string& defaultValue)
{
    return gui.input(prompt, defaultValue);
}

void GuiFrameworkHooks::clearQueuedWarnings() { gui.clearQueuedWarnings(); }
void GuiFrameworkHooks::setProgress(float percentage) { gui.setProgress(percentage); }
float GuiFrameworkHooks::getProgress() const { return gui.getProgress(); }
bool GuiFrameworkHooks::isScriptMode() const { return gui.isScriptMode(); }
bool GuiFrameworkHooks::hasMainWindow() const { return gui.hasMainWindow(); }
bool GuiFrameworkHooks::isQuiet() const { return gui.isQuiet(); }

// ------------------------------------------------------------ script mode, recording and macro runs

void GuiFrameworkHooks::beginScriptMode(bool quiet)
{
    mainWindow.beginBusy();
    script.begin(quiet);
}

void GuiFrameworkHooks::endScriptMode()
{
    if (!script.end())
    {
        mainWindow.updateUndoRedo();
        // A script may have changed the macro list.
        if (MacroEditor* macros = MacroEditor::existing()) macros->buildMacrosMenu();
    }
    mainWindow.endBusy();
}

bool GuiFrameworkHooks::isRecording() const { return script.isRecording(); }

bool GuiFrameworkHooks::isRecordingImplicitSelections() const
{
    return script.isRecordingImplicitSelections();
}

int GuiFrameworkHooks::scriptLineCount() const { return script.scriptLineCount(); }

void GuiFrameworkHooks::appendScriptComment(const std::string& text)
{
    script.appendScriptComment(text);
}

void GuiFrameworkHooks::appendScriptLine(const std::string& text) { script.appendScriptLine(text); }
void GuiFrameworkHooks::truncateScript(int lineCount) { script.truncateScript(lineCount); }

MacroCommand* GuiFrameworkHooks::currentMacroCommand() const
{
    return script.currentMacroCommand();
}

void GuiFrameworkHooks::pushMacroCommand(MacroCommand* macro) { script.pushMacroCommand(macro); }
void GuiFrameworkHooks::popMacroCommand() { script.popMacroCommand(); }
void GuiFrameworkHooks::setRecording(bool on)
{
    // A texture map drag waiting for the next press is committed in the recording it
    // was made in, not in the one after.
    for (Model* model : gui.getModels())
        if (auto* texmap = dynamic_cast<TransformTexmapTool*>(model->getTool())) texmap->closePendingSeries();
    script.setRecording(on);
}

// ------------------------------------------------------------ documents

std::vector<CommandHistory*> GuiFrameworkHooks::openHistories() const
{
    std::vector<CommandHistory*> histories;
    for (Model* model : gui.getModels()) histories.push_back(&model->getCommandHistory());
    return histories;
}

ModelBase* GuiFrameworkHooks::currentDocument() const { return gui.getCurrentModel(); }
void GuiFrameworkHooks::updateViewportLayout() { gui.updateViewportLayout(); }

// ------------------------------------------------------------ the main window

bool GuiFrameworkHooks::beginBusy() { return mainWindow.beginBusy(); }
void GuiFrameworkHooks::endBusy() { mainWindow.endBusy(); }
void GuiFrameworkHooks::beginLongWork(const std::string& text) { longWork.begin(text); }
void GuiFrameworkHooks::stepLongWork(float percentage) { longWork.step(percentage); }
void GuiFrameworkHooks::endLongWork() { longWork.end(); }
void GuiFrameworkHooks::updateUndoRedo() { mainWindow.updateUndoRedo(); }
void GuiFrameworkHooks::applyModeToModels() { mainWindow.applyModeToModels(); }

bool GuiFrameworkHooks::getMainWindowState(int& x, int& y, int& width, int& height, bool& maximised) const
{
    return mainWindow.getWindowState(x, y, width, height, maximised);
}

void GuiFrameworkHooks::setMainWindowPlacement(int x, int y, int width, int height)
{
    mainWindow.setWindowPlacement(x, y, width, height);
}

std::vector<std::string> GuiFrameworkHooks::getRecentFiles() const
{
    return mainWindow.getRecentFiles();
}

void GuiFrameworkHooks::addRecentFile(const std::string& path) { mainWindow.addRecentFile(path); }
void GuiFrameworkHooks::restoreFocus() { mainWindow.restoreFocus(); }
void GuiFrameworkHooks::setFocusWindow(Fl_Window* window) { mainWindow.setFocusWindow(window); }
void GuiFrameworkHooks::addUndoWindow(Fl_Window* window) { mainWindow.addUndoWindow(window); }

void GuiFrameworkHooks::removeUndoWindow(Fl_Window* window)
{
    if (window) EventHandler::forget(window);
}

void GuiFrameworkHooks::closeScriptEditor() { mainWindow.closeScriptEditor(); }

// ------------------------------------------------------------ file dialogs

std::string GuiFrameworkHooks::chooseFile(const std::string& title, const std::string& filter, bool save,
                                          const std::string& start, std::string& pattern)
{
    return gui.chooseFile(title, filter, save, start, pattern, false);
}

std::vector<std::string> GuiFrameworkHooks::chooseFiles(const std::string& title, const std::string& filter,
                                                        const std::string& startFolder, std::string& pattern)
{
    return gui.chooseFiles(title, filter, startFolder, pattern);
}

std::string GuiFrameworkHooks::chooseFolder(const std::string& title, const std::string& startFolder)
{
    return gui.chooseFolder(title, startFolder);
}
