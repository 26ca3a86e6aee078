// Running macros: from the Macros submenu, the Execute Macro dialog and scripts.
#include <scripting/ExecuteMacroDialog.h>
#include <scripting/MacroEditor.h>
#include <scripting/ScriptRun.h>
#include <scripting/ScriptingHooks.h>

#include <framework/ToolHost.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <framework/base/Messenger.h>
#include <framework/base/RegularFile.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Scroll.H>


namespace {
/// Empties the histories of the documents a run that switched documents touched:
/// their older commands no longer fit what is in the documents. The document the
/// run began on is found by its serial: it may have been closed meanwhile.
void clearHistories(unsigned long long started, ModelBase* current)
{
    for (CommandHistory* history : zelk::frameworkHooks().openHistories())
        if (started && history->getOwner() && history->getOwner()->getSerial() == started) history->clear();
    if (current) current->getCommandHistory().clear();
}
} // namespace

void MacroEditor::onMacroMenuItem(Fl_Widget*, void* data)
{
    const long index = static_cast<long>(reinterpret_cast<intptr_t>(data));
    if (index >= 0 && existing()) existing()->runMacroFromMenu(static_cast<int>(index));
}

void MacroEditor::runMacroFromMenu(int index)
{
    if (index < 0 || index >= static_cast<int>(macros.size())) return;
    zelk::toolHost().endTool();
    closeExecuteMacroDialog();
    const Macro macro = macros[static_cast<size_t>(index)];
    if (macro.parameters.empty())
    {
        runMacro(macro, false);
        return;
    }
    if (!zelk::toolHost().getToolPanel()) return;
    executeMacroDialog = new ExecuteMacroDialog(this);
    executeMacroDialog->build();
    executeMacroDialog->setMacro(macro);
    showExecuteMacroDialog();
}

void MacroEditor::showExecuteMacroDialog()
{
    Fl_Group* panel = zelk::toolHost().getToolPanel();
    if (!executeMacroDialog || !panel) return;
    Fl_Double_Window* dialog = executeMacroDialog->window;
    dialog->resize(panel->x(), panel->y(), panel->w(), panel->h());
    if (dialog->parent() != panel) panel->add(dialog);
    if (!zelk::frameworkHooks().isScriptMode()) dialog->show();
    panel->redraw();
}

void MacroEditor::closeExecuteMacroDialog()
{
    if (!executeMacroDialog) return;
    Fl_Group* parent = executeMacroDialog->window ? executeMacroDialog->window->parent() : nullptr;
    delete executeMacroDialog;
    executeMacroDialog = nullptr;
    if (parent)
    {
        if (Fl_Window* top = parent->top_window()) top->redraw();
        else parent->redraw();
    }
}

bool MacroEditor::scriptSwitchesModels(const std::string& scriptFile)
{
    // A script that cannot be read is refused by the run itself, with the reason.
    std::string text, problem;
    if (!zelk::readRegularFile(scriptFile, zelk::kMaxScriptBytes, text, problem)) return false;
    for (const char* call : {"zelk.openModel", "zelk.importModel", "zelk.newModel", "zelk.closeModel"})
        if (text.find(call) != std::string::npos) return true;
    return false;
}

bool MacroEditor::runMacro(const Macro& macro, bool batch)
{
    // A run that switches documents cannot be undone as one step: the user decides first.
    const bool switches = scriptSwitchesModels(macro.scriptFile);
    if (switches && Messenger::instance()->question("This macro will switch models and won't be undoable. The complete "
                                                    "undoable command list will be erased. Do you still want to "
                                                    "activate the macro?") != 0)
        return false;
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    ModelBase* document = hooks.currentDocument();
    const unsigned long long started = document ? document->getSerial() : 0;

    auto command = std::make_unique<MacroCommand>(macro.name);
    command->scriptFile = macro.scriptFile;
    command->parameters = macro.parameters;
    command->documentSerial = started;

    hooks.pushMacroCommand(command.get());
    std::string error;
    const bool succeeded = zelk::runScriptInEditor(macro.scriptFile, macro.parameters, error);
    hooks.popMacroCommand();
    if (executeMacroDialog) showExecuteMacroDialog();

    ModelBase* after = hooks.currentDocument();
    if (switches || (after ? after->getSerial() : 0) != started) command->switchedDocuments = true;
    finishRun(std::move(command), started, succeeded, batch, macro.scriptFile, error);
    return succeeded;
}

void MacroEditor::finishRun(std::unique_ptr<MacroCommand> command, unsigned long long started, bool succeeded,
                            bool batch, const std::string& scriptFile, const std::string& error)
{
    zelk::FrameworkHooks& hooks = zelk::frameworkHooks();
    ModelBase* current = hooks.currentDocument();
    MacroCommand* outer = hooks.currentMacroCommand();
    const bool switched = command->switchedDocuments;
    // The outer run cannot be undone as one step either.
    if (outer && switched) outer->switchedDocuments = true;

    if (succeeded)
    {
        if (!current) return;
        if (!switched) current->getCommandHistory().add(std::move(command));
        else if (!outer) clearHistories(started, current);
        return;
    }
    const std::string message = "Failed to execute " + scriptFile + ".\n" + error;
    if (batch)
    {
        Messenger::instance()->warning(message);
        return;
    }
    if (switched)
    {
        Messenger::instance()->warning(message + "\n\nCan't be undone since the macro switched models.");
        if (!outer) clearHistories(started, current);
        return;
    }
    Messenger::instance()->warning(message + "\n\nUndoing command...");
    command->undo();
    hooks.updateUndoRedo();
}
