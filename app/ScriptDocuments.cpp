// What a script's model-file functions ask of the application: new, open, revert,
// save, import, export and close of the current document, inline and with every
// question answered by the preset answer.
#include <app/Gui.h>
#include <app/MainWindowUi.h>
#include <app/Model.h>
#include <app/ScriptDocuments.h>

#include <fltapi/FltFile.h>

#include <framework/base/Messenger.h>

#include <FL/Fl.H>
#include <FL/Fl_Double_Window.H>

namespace {
const char* const kRunningNotice = "A script is running: press Escape to stop it.";

// While a script runs in the editor: the dispatch that was installed before, and
// whether the user asked to stop.
bool s_blocking = false;
bool s_stopRequested = false;
Fl_Event_Dispatch s_previousDispatch = nullptr;
// The window whose status line tells about the run, while input is blocked (the
// dispatch takes no data of its own).
MainWindowController* s_blockedWindow = nullptr;

/// The toolkit's dispatch while a script runs: windows repaint and keep their focus,
/// but no click, key, wheel, drop or close request reaches them (no second script,
/// no closed document, no exit under the running one); Escape stops the script.
int blockInput(int event, Fl_Window* window)
{
    switch (event)
    {
    case FL_KEYDOWN:
        if (Fl::event_key() == FL_Escape)
        {
            s_stopRequested = true;
            s_blockedWindow->showStatusLine("Stopping the script...");
            return 1;
        }
        [[fallthrough]];
    case FL_PUSH:
    case FL_MOUSEWHEEL:
    case FL_CLOSE:
        if (!s_stopRequested) s_blockedWindow->showStatusLine(kRunningNotice);
        return 1;
    case FL_KEYUP:
    case FL_RELEASE:
    case FL_DRAG:
    case FL_MOVE:
    case FL_SHORTCUT: return 1;
    case FL_DND_ENTER:
    case FL_DND_DRAG:
    case FL_DND_LEAVE:
    case FL_DND_RELEASE:
    case FL_PASTE: return 0;
    default: return s_previousDispatch ? s_previousDispatch(event, window) : Fl::handle_(event, window);
    }
}
} // namespace

std::vector<ModelBase*> ScriptDocuments::openModels() const
{
    const std::vector<Model*>& models = gui.getModels();
    return std::vector<ModelBase*>(models.begin(), models.end());
}

void ScriptDocuments::setPresetAnswer(int answer) { script.setPresetAnswer(answer); }

ScriptEditorWindow* ScriptDocuments::getScriptEditor() const { return script.getScriptEditor(); }

void ScriptDocuments::refreshCurrentModel()
{
    if (window.getUi()) gui.updateCurrentModel();
}

void ScriptDocuments::newModel() { documents.newModel(); }

void ScriptDocuments::openModel(const std::string& fileName) { documents.openCB(fileName, false); }

bool ScriptDocuments::revertModel()
{
    // The same revert as the File menu's, inline: the document is read again from its file.
    Model* model = gui.getCurrentModel();
    if (!model) return false;
    // The new document may take the old one's address: told apart by serial.
    const unsigned long long before = model->getSerial();
    documents.revertCB(false);
    Model* reverted = gui.getCurrentModel();
    return reverted && reverted->getSerial() != before;
}

bool ScriptDocuments::saveModelToFile(const std::string& fileName, int revision)
{
    Model* model = gui.getCurrentModel();
    if (!model || !model->getFltFile()) return false;
    if (fileName.empty())
    {
        Messenger::instance()->warning("Empty filename.");
        return false;
    }
    // The same write as the File menu's: a copy on the worker's path, replaced
    // atomically, the header's revision and date taken only when it succeeded.
    const int savedRevision = documents.getSaveRevision();
    documents.setSaveRevision(revision);
    documents.save(fileName, false);
    documents.setSaveRevision(savedRevision);
    if (!documents.hasWriteSucceeded()) return false;
    model->setModified(false);
    return true;
}

void ScriptDocuments::importModel(const std::string& fileName, const std::string& textureOutputPath,
                                  const std::string& shaderOutputPath, const std::string& shaderOutputBaseName,
                                  const std::string& externalOutputPath)
{
    documents.setImportOutputs(textureOutputPath, shaderOutputPath, shaderOutputBaseName, externalOutputPath);
    documents.importCB(fileName, false);
    // Also after a failed read: a later import from the menu asks for its folders.
    documents.setImportOutputs("", "", "", "");
}

bool ScriptDocuments::exportModel(const std::string& fileName)
{
    // The File menu's export, inline: its outcome is known when it returns.
    if (!gui.getCurrentModel()) return false;
    documents.exportModel(fileName, false);
    return documents.hasWriteSucceeded();
}

void ScriptDocuments::closeModel() { documents.closeModel(); }

bool ScriptDocuments::setCurrentModelByName(const std::string& fileName)
{
    if (window.getUi()) return gui.setCurrentModelByName(fileName);
    for (Model* model : gui.getModels())
        if (model->getFileName() == fileName)
        {
            gui.setCurrentModel(model);
            return true;
        }
    return false;
}

void ScriptDocuments::renameModel(ModelBase* document, const std::string& fileName)
{
    ScriptHooks::renameModel(document, fileName);
    if (Model* model = dynamic_cast<Model*>(document))
        if (model->parent()) model->setLabelText(Gui::baseName(fileName));
}

void ScriptDocuments::setScriptRunning(bool running)
{
    if (running)
    {
        s_stopRequested = false;
        MainWindowUi* ui = window.getUi();
        if (s_blocking || !ui || !ui->window->shown()) return;
        s_blocking = true;
        s_blockedWindow = &window;
        s_previousDispatch = Fl::event_dispatch();
        Fl::event_dispatch(blockInput);
        window.showStatusLine(kRunningNotice);
        return;
    }
    if (!s_blocking) return;
    s_blocking = false;
    Fl::event_dispatch(s_previousDispatch);
    s_previousDispatch = nullptr;
    s_blockedWindow = nullptr;
    window.showStatusLine("");
}

bool ScriptDocuments::keepResponsive()
{
    if (!s_blocking) return false;
    Fl::check();
    return s_stopRequested;
}
