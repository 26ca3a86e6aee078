#include <scripting/ScriptHooks.h>

#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>

namespace {
ScriptHooks s_defaultHooks;
ScriptHooks* s_hooks = &s_defaultHooks;
} // namespace

ScriptHooks::~ScriptHooks() = default;

std::vector<ModelBase*> ScriptHooks::openModels() const { return {}; }
void ScriptHooks::setPresetAnswer(int) {}
ScriptEditorWindow* ScriptHooks::getScriptEditor() const { return nullptr; }
void ScriptHooks::removeCurrentTool() {}
void ScriptHooks::refreshCurrentModel() {}
void ScriptHooks::newModel() {}
void ScriptHooks::openModel(const std::string&) {}
bool ScriptHooks::revertModel() { return false; }
bool ScriptHooks::saveModelToFile(const std::string&, int) { return false; }
void ScriptHooks::importModel(const std::string&, const std::string&, const std::string&, const std::string&,
                              const std::string&)
{
}
bool ScriptHooks::exportModel(const std::string&) { return false; }
void ScriptHooks::closeModel() {}
bool ScriptHooks::setCurrentModelByName(const std::string&) { return false; }

void ScriptHooks::renameModel(ModelBase* model, const std::string& fileName)
{
    if (model && model->getFltFile()) model->getFltFile()->setFileName(fileName);
}

void ScriptHooks::setScriptRunning(bool) {}
bool ScriptHooks::keepResponsive() { return false; }

ScriptHooks& scriptHooks() { return *s_hooks; }

void installScriptHooks(ScriptHooks* hooks) { s_hooks = hooks ? hooks : &s_defaultHooks; }
