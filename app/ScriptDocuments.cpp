// What a script's model-file functions ask of the application: new, open, revert,
// save, import, export and close of the current document, inline and with every
// question answered by the preset answer.
#include <app/Gui>
#include <app/MainWindowUi>
#include <app/Model>
#include <app/ScriptDocuments>

#include <fltapi/FltFile>

#include <framework/base/Messenger>

#include <FL/Fl_Tabs.H>

std::vector<ModelBase*> ScriptDocuments::openModels() const
{
    const std::vector<Model*>& models = Gui::instance()->getModels();
    return std::vector<ModelBase*>(models.begin(), models.end());
}

void ScriptDocuments::setPresetAnswer(int answer) { Gui::instance()->setPresetAnswer(answer); }

ScriptEditorWindow* ScriptDocuments::getScriptEditor() const { return Gui::instance()->getScriptEditor(); }

void ScriptDocuments::removeCurrentTool() { Gui::instance()->setTool(nullptr); }

void ScriptDocuments::refreshCurrentModel()
{
    if (Gui::instance()->getMainWindow()) Gui::instance()->updateCurrentModel();
}

void ScriptDocuments::newModel()
{
    Gui* gui = Gui::instance();
    Model* model = gui->createModelPane();
    model->newDocument();
    gui->presentModel(model, Gui::PRESENT_NEW);
}

void ScriptDocuments::openModel(const std::string& fileName) { Gui::instance()->openCB(fileName, false); }

bool ScriptDocuments::revertModel()
{
    // The same revert as the File menu's, inline: the document is read again from its file.
    Gui* gui = Gui::instance();
    Model* model = gui->getCurrentModel();
    if (!model) return false;
    gui->revertCB(false);
    Model* reverted = gui->getCurrentModel();
    return reverted && reverted != model;
}

bool ScriptDocuments::saveModelToFile(const std::string& fileName, int revision)
{
    Model* model = Gui::instance()->getCurrentModel();
    if (!model || !model->getFltFile()) return false;
    if (fileName.empty())
    {
        Messenger::instance()->warning("Empty filename.");
        return false;
    }
    // The same write as the File menu's: a copy on the worker's path, replaced
    // atomically, the header's revision and date taken only when it succeeded.
    Gui* gui = Gui::instance();
    const int savedRevision = gui->getSaveRevision();
    gui->setSaveRevision(revision);
    gui->save(fileName, false);
    gui->setSaveRevision(savedRevision);
    if (!gui->hasWriteSucceeded()) return false;
    model->setModified(false);
    return true;
}

void ScriptDocuments::importModel(const std::string& fileName, const std::string& textureOutputPath,
                                  const std::string& shaderOutputPath, const std::string& shaderOutputBaseName,
                                  const std::string& externalOutputPath)
{
    Gui* gui = Gui::instance();
    gui->setImportOutputs(textureOutputPath, shaderOutputPath, shaderOutputBaseName, externalOutputPath);
    gui->importCB(fileName, false);
    // Also after a failed read: a later import from the menu asks for its folders.
    gui->setImportOutputs("", "", "", "");
}

bool ScriptDocuments::exportModel(const std::string& fileName)
{
    // The File menu's export, inline: its outcome is known when it returns.
    Gui* gui = Gui::instance();
    if (!gui->getCurrentModel()) return false;
    gui->exportModel(fileName, false);
    return gui->hasWriteSucceeded();
}

void ScriptDocuments::closeModel()
{
    Gui* gui = Gui::instance();
    Model* model = gui->getCurrentModel();
    if (!model) return;
    if (model->isModified())
    {
        const int answer = Messenger::instance()->question("Save file " + model->getFileName() + "?");
        if (answer == 2) return;
        if (answer == 0 && !saveModelToFile(model->getFileName(), 1620)) return;
    }
    // A script is not asked about the clipboard: records of a closed document go.
    if (gui->clipboardFrom(model)) gui->clearClipboard();
    if (model->parent()) model->parent()->remove(model);
    delete model;
    if (gui->getMainWindow()) gui->updateCurrentModel();
    else gui->setCurrentModel(gui->getModels().empty() ? nullptr : gui->getModels().front());
}

bool ScriptDocuments::setCurrentModelByName(const std::string& fileName)
{
    Gui* gui = Gui::instance();
    if (gui->getMainWindow()) return gui->setCurrentModelByName(fileName);
    for (Model* model : gui->getModels())
        if (model->getFileName() == fileName)
        {
            gui->setCurrentModel(model);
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
