// -*- c++ -*-
#ifndef ZELK_APP_SCRIPTDOCUMENTS
#define ZELK_APP_SCRIPTDOCUMENTS 1

#include <scripting/ScriptHooks.h>

class DocumentController;
class Gui;
class MainWindowController;
class ScriptSession;

/// The document operations that scripts run, carried out by the application
/// controller inline on the GUI thread. Installed with the controller.
class ScriptDocuments : public ScriptHooks
{
public:
    ScriptDocuments(Gui& gui, MainWindowController& window, DocumentController& documents, ScriptSession& script)
        : gui(gui), window(window), documents(documents), script(script)
    {
    }
    std::vector<ModelBase*> openModels() const override;
    void setPresetAnswer(int answer) override;
    ScriptEditorWindow* getScriptEditor() const override;
    void refreshCurrentModel() override;
    void newModel() override;
    void openModel(const std::string& fileName) override;
    bool revertModel() override;
    bool saveModelToFile(const std::string& fileName, int revision) override;
    void importModel(const std::string& fileName, const std::string& textureOutputPath,
                     const std::string& shaderOutputPath, const std::string& shaderOutputBaseName,
                     const std::string& externalOutputPath) override;
    bool exportModel(const std::string& fileName) override;
    void closeModel() override;
    bool setCurrentModelByName(const std::string& fileName) override;
    void renameModel(ModelBase* model, const std::string& fileName) override;
    void setScriptRunning(bool running) override;
    bool keepResponsive() override;

private:
    Gui& gui;
    MainWindowController& window;
    DocumentController& documents;
    ScriptSession& script;
};

#endif
