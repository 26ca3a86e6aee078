#include <app/GuiFrameworkHooks.h>
#include <app/EventHandler.h>
#include <app/Gui.h>
#include <app/MainWindowController.h>
#include <app/Model.h>
#include <app/ScriptSession.h>

#include <scripting/MacroEditor.h>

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
    gui.getWindowController().beginBusy();
    gui.getScriptSession().begin(quiet);
}

void GuiFrameworkHooks::endScriptMode()
{
    if (!gui.getScriptSession().end())
    {
        gui.getWindowController().updateUndoRedo();
        // A script may have changed the macro list.
        if (MacroEditor* macros = MacroEditor::existing()) macros->buildMacrosMenu();
    }
    gui.getWindowController().endBusy();
}

bool GuiFrameworkHooks::isRecording() const { return gui.getScriptSession().isRecording(); }

bool GuiFrameworkHooks::isRecordingImplicitSelections() const
{
    return gui.getScriptSession().isRecordingImplicitSelections();
}

int GuiFrameworkHooks::scriptLineCount() const { return gui.getScriptSession().scriptLineCount(); }

void GuiFrameworkHooks::appendScriptComment(const std::string& text)
{
    gui.getScriptSession().appendScriptComment(text);
}

void GuiFrameworkHooks::appendScriptLine(const std::string& text) { gui.getScriptSession().appendScriptLine(text); }
void GuiFrameworkHooks::truncateScript(int lineCount) { gui.getScriptSession().truncateScript(lineCount); }

MacroCommand* GuiFrameworkHooks::currentMacroCommand() const
{
    return gui.getScriptSession().currentMacroCommand();
}

void GuiFrameworkHooks::pushMacroCommand(MacroCommand* macro) { gui.getScriptSession().pushMacroCommand(macro); }
void GuiFrameworkHooks::popMacroCommand() { gui.getScriptSession().popMacroCommand(); }
void GuiFrameworkHooks::setRecording(bool on) { gui.getScriptSession().setRecording(on); }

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

bool GuiFrameworkHooks::beginBusy() { return gui.getWindowController().beginBusy(); }
void GuiFrameworkHooks::endBusy() { gui.getWindowController().endBusy(); }
void GuiFrameworkHooks::updateUndoRedo() { gui.getWindowController().updateUndoRedo(); }
void GuiFrameworkHooks::applyModeToModels() { gui.getWindowController().applyModeToModels(); }

bool GuiFrameworkHooks::getMainWindowState(int& x, int& y, int& width, int& height, bool& maximised) const
{
    return gui.getWindowController().getWindowState(x, y, width, height, maximised);
}

void GuiFrameworkHooks::setMainWindowPlacement(int x, int y, int width, int height)
{
    gui.getWindowController().setWindowPlacement(x, y, width, height);
}

std::vector<std::string> GuiFrameworkHooks::getRecentFiles() const
{
    return gui.getWindowController().getRecentFiles();
}

void GuiFrameworkHooks::addRecentFile(const std::string& path) { gui.getWindowController().addRecentFile(path); }
void GuiFrameworkHooks::restoreFocus() { gui.getWindowController().restoreFocus(); }
void GuiFrameworkHooks::setFocusWindow(Fl_Window* window) { gui.getWindowController().setFocusWindow(window); }
void GuiFrameworkHooks::addUndoWindow(Fl_Window* window) { gui.getWindowController().addUndoWindow(window); }

void GuiFrameworkHooks::removeUndoWindow(Fl_Window* window)
{
    if (window) EventHandler::forget(window);
}

void GuiFrameworkHooks::closeScriptEditor() { gui.getWindowController().closeScriptEditor(); }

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
