#include <app/AboutDialog.h>
#include <app/EventHandler.h>
#include <app/FileOperation.h>
#include <app/Gui.h>
#include <app/GuiToolHost.h>
#include <app/GuiViewportHooks.h>
#include <app/HierarchyScriptHooks.h>
#include <app/MainWindowUi.h>
#include <app/SplashScreen.h>
#include <app/Model.h>

#include <attributes/AnimationPreview.h>
#include <attributes/DofPreviewWindow.h>

#include <selection/ViewportSelection.h>
#include <viewport/ViewportHooks.h>

#include <framework/CommandListWindow.h>
#include <framework/CustomCursor.h>
#include <framework/ZelkButton.h>
#include <framework/Dialogs.h>
#include <framework/PreferencesWindow.h>
#include <framework/Tool.h>

#include <framework/base/Messenger.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <display/DisplaySync.h>

#include <selection/SelectionSet.h>

#include <viewport/SensitivityGui.h>
#include <viewport/Viewport.h>

#include <fltapi/FltFile.h>

#include <app/ScriptDocuments.h>

#include <scripting/MacroEditor.h>
#include <scripting/ScriptEditorWindow.h>
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Gl_Window.H>
#include <FL/Fl_Menu_Bar.H>
#include <FL/Fl_Menu_Item.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>

#include <algorithm>

namespace {
Gui* s_instance = nullptr;
// The DOF preview reads each document's DOF selection through it.
DofPreviewSelectionHooks dofPreviewHooks;
} // namespace

Gui* Gui::instance()
{
    if (!s_instance)
    {
        s_instance = new Gui;
        zelk::installFrameworkHooks(&s_instance->frameworkHooks);
        zelk::installScriptingHooks(&s_instance->frameworkHooks);
        installSelectionHooks(&s_instance->windowController);
        installViewportSelection();
        DofPreview::installHooks(&dofPreviewHooks);
        fltapi::installLibraryHooks(&s_instance->documentHooks);
        installDisplayHooks(&s_instance->documentHooks);
        s_instance->viewportHooks.reset(
            new GuiViewportHooks(*s_instance, s_instance->windowController, s_instance->viewDialogs));
        installViewportHooks(s_instance->viewportHooks.get());
        installScriptHooks(s_instance->scriptDocuments.get());
        zelk::installHierarchyHooks(s_instance->hierarchyScriptHooks.get());
        zelk::installToolHost(s_instance->toolHost.get());
        EventHandler::connect(&s_instance->handlerLinks);
        // zelk.executeMacro runs through the macro list, as the Macros menu does.
        ScriptRunner::setMacroRunner([](const std::string& name, const std::string& scriptFile,
                                        const std::vector<MacroParameter>& parameters, bool batch) {
            return MacroEditor::instance()->runMacro(Macro{name, scriptFile, parameters}, batch);
        });
    }
    return s_instance;
}

void Gui::destroy()
{
    if (!s_instance) return;
    // The macro dialogs in the tool panel area and then the documents on the tabs go
    // while the hooks they call on the way still reach the controller.
    MacroEditor::destroy();
    s_instance->shutDown();
    DofPreview::installHooks(nullptr);
    ScriptRunner::setMacroRunner(nullptr);
    installScriptHooks(nullptr);
    zelk::installHierarchyHooks(nullptr);
    installSelectionHooks(nullptr);
    installViewportSelectionHooks(nullptr);
    installViewportHooks(nullptr);
    installDisplayHooks(nullptr);
    zelk::installToolHost(nullptr);
    EventHandler::connect(nullptr);
    fltapi::installLibraryHooks(nullptr);
    zelk::installScriptingHooks(nullptr);
    zelk::installFrameworkHooks(nullptr);
    delete s_instance;
    s_instance = nullptr;
}

Gui::Gui()
    : guiThread(std::this_thread::get_id()),
      scriptDocuments(std::make_unique<ScriptDocuments>(*this, windowController, documents, script)),
      hierarchyScriptHooks(std::make_unique<HierarchyScriptHooks>(*this, editActions)),
      toolHost(std::make_unique<GuiToolHost>(*this, windowController))
{
    // Workers reach the messenger: it exists before the first of them.
    Messenger::instance();
}

Gui::~Gui()
{
    stopHelp();
    shutDown();
}

void Gui::shutDown()
{
    documentHooks.stopTimers();
    externals.discard();
    documents.discardFileOperation();
    documents.discardWrite();
    // The models on the tabs go with the window, while the controller is whole.
    if (MacroEditor* macros = MacroEditor::existing()) macros->setMacrosMenuItem(nullptr);
    // The event handler outlives the windows that go here: its keyboard focus may
    // still name one of them.
    if (script.getScriptEditor() && script.getScriptEditor()->window)
        EventHandler::forget(script.getScriptEditor()->window);
    if (script.getOwnScriptEditor()) EventHandler::forget(script.getOwnScriptEditor()->window);
    if (aboutWindow && aboutWindow->window) EventHandler::forget(aboutWindow->window);
    if (ExternalReferencesDialog* dialog = externals.getDialog()) EventHandler::forget(dialog->window);
    aboutWindow.reset();
    // The preview gives back what it moved while the documents are still there.
    if (dofPreview) dofPreview->destroy();
    windowController.destroyWindow();
}

// ------------------------------------------------------------ models

void Gui::noteCurrentModel(const Model* previous)
{
    if (previous == currentModel) return;
    script.noteDocumentSwitched();
}

void Gui::setCurrentModel(Model* model)
{
    const Model* previous = currentModel;
    currentModel = model;
    noteCurrentModel(previous);
    windowController.updateUndoRedo();
    if (previous != model) updatePreviewDof();
}

void Gui::buildMainWindow() { windowController.build(); }

void Gui::modelCreated(Model* model)
{
    models.push_back(model);
    model->setMainWindowController(&windowController);
}

void Gui::modelDestroyed(Model* model)
{
    models.erase(std::remove(models.begin(), models.end(), model), models.end());
    // A document closed while it was coming on screen ends its presentation.
    FileOperation* fileOperation = documents.getFileOperation();
    if (fileOperation && fileOperation->presented == model) fileOperation->presented = nullptr;
    if (currentModel == model)
    {
        currentModel = nullptr;
        noteCurrentModel(model);
    }
    if (dofPreview) dofPreview->forgetModel(model);
    windowController.updateUndoRedo();
}

void Gui::showPreviewDof()
{
    if (!dofPreview) dofPreview = std::make_unique<DofPreviewWindow>();
    dofPreview->show();
}

void Gui::closePreviewDof()
{
    if (dofPreview) dofPreview->close();
    else windowController.refocusCurrentModel();
}

void Gui::updatePreviewDof()
{
    if (dofPreview && !isScriptMode()) dofPreview->updateWindow(true);
}

std::vector<Model*> Gui::tabModels() const
{
    if (!getMainWindow()) return models;
    std::vector<Model*> result;
    for (int i = 0; i < getMainWindow()->modelTabs->children(); ++i)
        if (Model* model = dynamic_cast<Model*>(getMainWindow()->modelTabs->child(i))) result.push_back(model);
    return result;
}

namespace {
const char* const kSetCurrentModelHelp = "--\n"
                                         "-- zelk.setCurrentModel(filename)\n"
                                         "-- Sets the current model to the model with the given filename.\n"
                                         "-- If no such model exists, this does nothing.\n"
                                         "-- filename: The filename of the model that is to be made current.\n"
                                         "-- returns: true if the current model switch succeeded.\n";
} // namespace

void Gui::updateCurrentModel()
{
    MainWindowUi* ui = getMainWindow();
    if (!ui) return;
    const std::string previousName = currentModel ? currentModel->getFileName() : std::string();
    if (currentModel) currentModel->setTool(nullptr);
    const Model* previous = currentModel;
    currentModel = dynamic_cast<Model*>(ui->modelTabs->value());
    noteCurrentModel(previous);
    windowController.showCurrentModel();
    if (previous != currentModel) updatePreviewDof();
    if (!currentModel) return;
    const std::string name = currentModel->getFileName();
    // A switch while a worker loads is not recorded; the document a load presents is.
    const FileOperation* fileOperation = documents.getFileOperation();
    const bool loading = fileOperation && fileOperation->state.load(std::memory_order_acquire) == FileOperation::RUNNING;
    if (!loading && !documents.isPresentingModel() && !name.empty() && name != previousName)
    {
        script.appendScriptComment(kSetCurrentModelHelp);
        script.appendScriptLine("zelk.setCurrentModel(" + Util::quoteLuaString(name) + ")");
    }
}

void Gui::setTool(Tool* tool)
{
    // A DOF moved by the preview (its slider moved from the keyboard) shows its record again.
    if (dofPreview) dofPreview->endPreview();
    if (currentModel)
    {
        currentModel->setTool(tool);
        return;
    }
    delete tool;
    if (tool) windowController.releaseToolButtons();
}

bool Gui::setCurrentModelByName(const std::string& fileName)
{
    if (!getMainWindow() || !currentModel) return false;
    for (Model* model : tabModels())
        if (model->getFileName() == fileName)
        {
            getMainWindow()->modelTabs->value(model);
            updateCurrentModel();
            return true;
        }
    return false;
}

std::string Gui::baseName(const std::string& path)
{
    std::string name = Util::getFileName(path);
    if (name.size() >= 2 && name[1] == ':' && std::isalpha(static_cast<unsigned char>(name[0]))) name.erase(0, 2);
    return name;
}

std::string Gui::documentLabel(const std::string& base, const std::vector<std::pair<std::string, std::string>>& others)
{
    long n = 1;
    for (const auto& other : others)
    {
        if (other.first != base) continue;
        const std::string& label = other.second;
        const size_t open = label.rfind('<');
        const size_t close = label.rfind('>');
        long number = -1;
        // A label whose text between the brackets is no plain decimal number counts
        // as one without a number.
        if (open != std::string::npos && close != std::string::npos && close > open + 1 && close - open <= 10)
        {
            const std::string digits = label.substr(open + 1, close - open - 1);
            if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
                number = std::stol(digits);
        }
        if (number > 0) n = std::max(n, number + 1);
        else ++n;
    }
    return n == 1 ? base : base + " <" + std::to_string(n) + ">";
}

// ------------------------------------------------------------ messages

void Gui::writeMessageLine(const std::string& line)
{
    if (ScriptEditorWindow* scriptEditor = script.getScriptEditor()) scriptEditor->appendOutput(line);
    // A running script's messages are lines of its output, each on a line of its own.
    else if (ScriptRunner* runner = ScriptRunner::getScriptRunner()) runner->writeMessageLine(line);
    else if (script.isConsoleScript()) zelk::writeLogLine(line, stdout);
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
    if (gathering)
    {
        queue.push(text, messageId, true);
        return;
    }
    // Without a shown main window there is no one to show a dialog to: the line goes to the log.
    if (isScriptMode() || !getMainWindow() || !getMainWindow()->window->shown()) writeMessageLine(prefix + text);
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

void Gui::setStatusText(const std::string& text)
{
    if (!isScriptMode()) windowController.showStatusLine(text);
}

void Gui::ownNextDialog()
{
    // A box made over one of the passing windows went under the main window with it.
    SplashScreen* splash = SplashScreen::existing();
    const Fl_Window* picture = splash ? splash->window : nullptr;
    const ProgressWindow* progressWindow = windowController.getProgressWindow();
    const Fl_Window* progress = progressWindow ? progressWindow->window : nullptr;
    for (Fl_Window* w = Fl::first_window(); w; w = Fl::next_window(w))
        if (w != picture && w != progress && !w->parent() && !w->override() && w->visible())
        {
            Fl::first_window(w);
            return;
        }
    if (getMainWindow()) Fl::first_window(getMainWindow()->window);
}

void Gui::showMessage(const std::string& text, int messageId)
{
    if (!getMainWindow() || !getMainWindow()->window->shown()) return;
    MessageDialog dialog;
    ownNextDialog();
    // The start-up picture stays in front of the dialogs of its time.
    if (SplashScreen::existing() && SplashScreen::existing()->window)
        Fl::add_timeout(0.0, [](void*) {
            if (SplashScreen* splash = SplashScreen::existing()) splash->raise();
        });
    DialogKeys keys(dialog.window);
    if (dialog.run(text, messageId, getMainWindow()->window)) suppressedIds.add(messageId);
}

void Gui::showQueuedMessages()
{
    const std::vector<MessageQueue::Message> warnings = warningQueue.takeAll();
    const std::vector<MessageQueue::Message> infos = infoQueue.takeAll();
    if (isScriptMode() || !getMainWindow() || !getMainWindow()->window->shown())
    {
        for (const auto& m : warnings) warning(m.first, true, m.second);
        for (const auto& m : infos) info(m.first, true, m.second);
        return;
    }
    // What one operation raised is read in one box, not clicked away box by box.
    std::vector<MessageQueue::Message> shown;
    for (const auto* list : {&warnings, &infos})
        for (const auto& m : *list)
            if (!suppressedIds.contains(m.second)) shown.push_back(m);
    showMessages(shown);
}

void Gui::showMessages(const std::vector<MessageQueue::Message>& messages)
{
    if (messages.empty() || !getMainWindow() || !getMainWindow()->window->shown()) return;
    if (messages.size() == 1)
    {
        showMessage(messages.front().first, messages.front().second);
        return;
    }
    // A box taller than the screen could not be closed: the first messages, and how many more.
    const size_t most = 20;
    std::string text;
    int messageId = 0;
    for (size_t i = 0; i < messages.size(); ++i)
    {
        if (i < most) text += (i ? "\n" : "") + messages[i].first;
        if (!messageId) messageId = messages[i].second;
    }
    if (messages.size() > most) text += "\n... and " + std::to_string(messages.size() - most) + " more messages.";
    MessageDialog dialog;
    ownNextDialog();
    DialogKeys keys(dialog.window);
    // "Don't show again" holds for every message of the box that may be suppressed.
    if (dialog.run(text, messageId, getMainWindow()->window))
        for (const auto& m : messages) suppressedIds.add(m.second);
}

void Gui::clearQueuedWarnings() { warningQueue.clear(); }

void Gui::queueWarning(const std::string& text) { warningQueue.pushFront(text, 0); }

int Gui::question(const std::string& text)
{
    if (isScriptMode()) return script.getPresetAnswer();
    if (!onGuiThread()) return 2; // a worker cannot ask; Cancel changes nothing
    if (!getMainWindow() || !getMainWindow()->window->shown()) return script.getPresetAnswer();
    QuestionDialog dialog;
    ownNextDialog();
    DialogKeys keys(dialog.window);
    return dialog.run(text, getMainWindow()->window);
}

std::string Gui::input(const std::string& prompt, const std::string& defaultValue)
{
    if (isScriptMode() || !onGuiThread() || !getMainWindow() || !getMainWindow()->window->shown()) return std::string();
    InputDialog dialog;
    ownNextDialog();
    DialogKeys keys(dialog.window);
    return dialog.run(prompt, defaultValue, getMainWindow()->window);
}

// ------------------------------------------------------------ OpenGL and pane layout

void Gui::loadOpenGlDriver()
{
    // The mode the viewports ask for: the visual chosen here is kept for them.
    Fl_Gl_Window::can_do(FL_RGB | FL_DOUBLE | FL_DEPTH);
}

void Gui::updateViewportLayout()
{
    if (!currentModel || !onGuiThread()) return;
    int n = Preferences::instance()->viewportLayout;
    if (n < 1 || n > 4) n = 1;
    currentModel->getPanes().buildLayout(n);
}

// ------------------------------------------------------------ previews

void Gui::showPreviewAnimation()
{
    auto preview = std::make_unique<AnimationPreview>();
    preview->show();
    while (preview->isShown()) Fl::wait();
    preview->release();
    preview.reset();
    windowController.restoreFocus();
}
