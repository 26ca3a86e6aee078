// What a script's model-file functions ask of the application: new, open, revert,
// save, import, export and close of the current document, inline and with every
// question answered by the preset answer.
#include <app/Gui>
#include <app/MainWindowUi>
#include <app/Model>
#include <app/ScriptDocuments>

#include <fltapi/FltFile>

#include <framework/base/AtomicFile>
#include <framework/base/Messenger>
#include <framework/base/Util>
#include <framework/base/ostringstream>

#include <FL/Fl_Tabs.H>

#include <osgDB/Registry>
#include <osgDB/WriteFile>

#include <sys/stat.h>

#include <algorithm>

namespace {

bool fileExists(const std::string& name)
{
    struct stat info;
    return ::stat(name.c_str(), &info) == 0;
}

/// Writes a copy of the document's database: the writer uses its tree up.
bool writeDatabase(Model& model, const std::string& fileName, int revision)
{
    fltapi::FltFile* file = model.getFltFile();
    if (!file) return false;
    osg::ref_ptr<fltapi::FltFile> copy = new fltapi::FltFile(*file);
    file->setCopying(false);
    return copy->write(fileName, static_cast<uint32_t>(revision));
}

std::string extensionOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    const size_t slash = name.rfind('/');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string();
    return name.substr(dot + 1);
}

} // namespace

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
    Gui* gui = Gui::instance();
    Model* model = gui->getCurrentModel();
    if (!model) return false;
    const std::string name = model->getFileName();
    if (!fileExists(name))
    {
        Messenger::instance()->warning("Can't revert " + name + " since the file doesn't exist anymore.");
        return false;
    }
    if (Messenger::instance()->question("Revert file " + name + "?") != 0) return false;
    gui->openCB(name, false);
    // The file read again replaces the document; a failed read leaves it as it was.
    Model* reverted = gui->getCurrentModel();
    if (!reverted || reverted == model || reverted->getFileName() != name) return false;
    if (model->parent()) model->parent()->remove(model);
    delete model;
    gui->setCurrentModel(reverted);
    refreshCurrentModel();
    return true;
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

void ScriptDocuments::importModel(const std::string& fileName, const std::string&, const std::string&,
                                  const std::string&, const std::string&)
{
    Gui::instance()->importCB(fileName, false);
}

bool ScriptDocuments::exportModel(const std::string& fileName)
{
    Model* model = Gui::instance()->getCurrentModel();
    if (!model || !model->getFltFile()) return false;
    if (fileExists(fileName) && Messenger::instance()->question("Overwrite file " + fileName + "?") != 0) return false;
    const std::string extension = extensionOf(fileName);
    if (Util::isFltFile(fileName)) return writeDatabase(*model, fileName, 1620);
    osgDB::ReaderWriter* writer = extension.empty()
                                      ? nullptr
                                      : osgDB::Registry::instance()->getReaderWriterForExtension(extension);
    if (!writer || !model->getModelNode())
    {
        Messenger::instance()->warning("Invalid export file " + fileName);
        return false;
    }
    // Through a temporary file of the same extension: a failed export leaves an old file as it was.
    zelk::AtomicFile target(fileName);
    if (!target.valid() || !osgDB::writeNodeFile(*model->getModelNode(), target.tempPath()) || !target.commit())
    {
        Messenger::instance()->warning("Failed exporting " + fileName + ".");
        return false;
    }
    return true;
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
