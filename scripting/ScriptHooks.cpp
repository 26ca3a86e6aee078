#include <scripting/ScriptHooks.h>

#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>

#include <framework/base/UnansweredHook.h>

namespace {
ScriptHooks s_defaultHooks;
ScriptHooks* s_hooks = &s_defaultHooks;
} // namespace

ScriptHooks::~ScriptHooks() = default;

std::vector<ModelBase*> ScriptHooks::openModels() const { zelk::unansweredHook("ScriptHooks::openModels"); }
void ScriptHooks::setPresetAnswer(int) { zelk::unansweredHook("ScriptHooks::setPresetAnswer"); }
ScriptEditorWindow* ScriptHooks::getScriptEditor() const { zelk::unansweredHook("ScriptHooks::getScriptEditor"); }
void ScriptHooks::refreshCurrentModel() { zelk::unansweredHook("ScriptHooks::refreshCurrentModel"); }
void ScriptHooks::newModel() { zelk::unansweredHook("ScriptHooks::newModel"); }
void ScriptHooks::openModel(const std::string&) { zelk::unansweredHook("ScriptHooks::openModel"); }
bool ScriptHooks::revertModel() { zelk::unansweredHook("ScriptHooks::revertModel"); }
bool ScriptHooks::saveModelToFile(const std::string&, int) { zelk::unansweredHook("ScriptHooks::saveModelToFile"); }
void ScriptHooks::importModel(const std::string&, const std::string&, const std::string&, const std::string&,
                              const std::string&)
{
    zelk::unansweredHook("ScriptHooks::importModel");
}
bool ScriptHooks::exportModel(const std::string&) { zelk::unansweredHook("ScriptHooks::exportModel"); }
void ScriptHooks::closeModel() { zelk::unansweredHook("ScriptHooks::closeModel"); }
bool ScriptHooks::setCurrentModelByName(const std::string&)
{
    zelk::unansweredHook("ScriptHooks::setCurrentModelByName");
}

void ScriptHooks::renameModel(ModelBase* model, const std::string& fileName)
{
    if (model && model->getFltFile()) model->getFltFile()->setFileName(fileName);
}

void ScriptHooks::setScriptRunning(bool) { zelk::unansweredHook("ScriptHooks::setScriptRunning"); }
bool ScriptHooks::keepResponsive() { zelk::unansweredHook("ScriptHooks::keepResponsive"); }

ScriptHooks& scriptHooks() { return *s_hooks; }

void installScriptHooks(ScriptHooks* hooks) { s_hooks = hooks ? hooks : &s_defaultHooks; }
