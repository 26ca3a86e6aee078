// -*- c++ -*-
#ifndef ZELK_SCRIPTING_SCRIPTHOOKS
#define ZELK_SCRIPTING_SCRIPTHOOKS 1

#include <string>
#include <vector>

class ModelBase;
class ScriptEditorWindow;

/// The document operations of the application controller that scripts run,
/// inline on the GUI thread with every question taking the preset answer (a script
/// ends the current tool through `zelk::ToolHost::endTool`). The application
/// installs its own; every answer is the program's, so each default fails loudly,
/// except renaming, whose default renames the database and which the application
/// extends with its tab label.
class ScriptHooks
{
public:
    virtual ~ScriptHooks();

    /// The open documents, in the order the user sees them.
    virtual std::vector<ModelBase*> openModels() const;
    /// The answer every question takes in script mode: 0 Yes, 1 No, 2 Cancel.
    virtual void setPresetAnswer(int answer);
    /// The Script Editor, or null while it was never opened.
    virtual ScriptEditorWindow* getScriptEditor() const;
    /// Brings the main window up to date with the current document.
    virtual void refreshCurrentModel();

    /// A new empty document "untitled.flt" that becomes current.
    virtual void newModel();
    /// Opens an OpenFlight file into a new document that becomes current.
    virtual void openModel(const std::string& fileName);
    /// Reloads the current document from its file (after the "Revert file " question);
    /// false when it was not reloaded.
    virtual bool revertModel();
    /// Writes the current document to `fileName` in `revision` (one of the five the
    /// writer knows); true only when the file was written. The document keeps its name.
    virtual bool saveModelToFile(const std::string& fileName, int revision);
    /// Reads another model file into a new document that becomes current; the
    /// folders receive the embedded textures, shaders and external files.
    virtual void importModel(const std::string& fileName, const std::string& textureOutputPath,
                             const std::string& shaderOutputPath, const std::string& shaderOutputBaseName,
                             const std::string& externalOutputPath);
    /// Writes the current document in the format of the file name's extension.
    virtual bool exportModel(const std::string& fileName);
    /// Closes the current document (after the "Save file " question) and makes the next one current.
    virtual void closeModel();
    /// Makes the open document of exactly that file name current; false when none has it.
    virtual bool setCurrentModelByName(const std::string& fileName);
    /// Gives the document a new file name (after it was saved under it); the default
    /// renames its database, which is all a document without a window shows.
    virtual void renameModel(ModelBase* model, const std::string& fileName);

    /// The outermost script run in the editor begins (true) or ends (false): while
    /// it runs, the user's input reaches nothing but the stop key (Escape).
    virtual void setScriptRunning(bool running);
    /// Called between a running script's instructions now and then: lets the editor
    /// repaint and take the stop key. True once the user asked to stop the script.
    virtual bool keepResponsive();
};

/// The installed hooks; never null.
ScriptHooks& scriptHooks();
/// Installs `hooks` (not owned), or the defaults (which fail loudly) when null.
void installScriptHooks(ScriptHooks* hooks);

#endif
