#include <scripting/ScriptRunner>
#include <scripting/ScriptEditorWindow>
#include <scripting/ScriptHooks>
#include <scripting/api/ScriptApi>

#include <framework/FrameworkHooks>
#include <framework/ModelBase>
#include <framework/Settings>

#include <framework/base/Messenger>
#include <framework/base/Util>

#include <selection/FaceSelection>
#include <selection/NodeSelections>
#include <selection/SelectionSet>
#include <selection/VertexSelection>

#include <fltapi/FltFile>
#include <fltapi/LightPointRecords>
#include <fltapi/PrimaryRecords>
#include <fltapi/VertexRecords>

// Debian's C++ build of Lua: its headers are included without an extern "C" wrapper.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {
ScriptRunner* s_running = nullptr;
ScriptRunner::MacroRunner s_macroRunner;

std::string environment(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

void setStringGlobal(lua_State* state, const char* name, const std::string& value)
{
    lua_pushlstring(state, value.data(), value.size());
    lua_setglobal(state, name);
}

/// The Lua error object as text: strings and numbers as Lua prints them.
std::string errorObjectText(lua_State* state)
{
    const int type = lua_type(state, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return "UNDEFINED ERROR MESSAGE";
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    return std::string(text, length);
}

const char* const kDuplicateModel = "Can't create multiple models with the same filename ";
} // namespace

// ------------------------------------------------------------ the run

ScriptRunner::ScriptRunner(bool batchRun) : batch(batchRun)
{
    // A run started from within another (a macro from a script) works on the
    // documents the outer run has open and leaves them to it.
    nested = s_running != nullptr;
    wasInScriptMode = zelk::appHooks().isScriptMode() && nested;
    noLineFeed = Util::toUpper(environment("ZELKON_NO_LINE_FEED")) == "ON";
    logFileName = environment("ZELKON_LOG");
    zelk::frameworkHooks().beginScriptMode(batch);
    scriptHooks().removeCurrentTool();
    if (batch && !nested)
    {
        // A command-line run works with the user's preferences (precision, tolerance).
        bool maximised = false, newerVersion = false;
        Settings::instance()->load(&maximised, &newerVersion);
        if (newerVersion)
            Messenger::instance()->warning("Existing settings file is from a newer version, writing default settings.");
        return;
    }
    for (ModelBase* model : scriptHooks().openModels())
        if (model->getFltFile()) models[model->getFltFile()->getFileName()] = model;
    currentModel = zelk::frameworkHooks().currentDocument();
    currentFileName = currentModel && currentModel->getFltFile() ? currentModel->getFltFile()->getFileName() : "";
}

ScriptRunner::~ScriptRunner()
{
    // The documents a command-line script made or opened go with it, unsaved.
    if (batch && !nested) closeAllModels();
    if (!wasInScriptMode) zelk::frameworkHooks().endScriptMode();
    scriptHooks().refreshCurrentModel();
}

ScriptRunner* ScriptRunner::getScriptRunner() { return s_running; }
void ScriptRunner::setScriptRunner(ScriptRunner* runner) { s_running = runner; }
void ScriptRunner::setMacroRunner(MacroRunner runner) { s_macroRunner = std::move(runner); }

bool ScriptRunner::runScriptFile(const std::string& scriptFile, std::string& errorText,
                                 const std::vector<MacroParameter>& parameters,
                                 const std::vector<std::string>& arguments, const std::string& programName)
{
    errorText.clear();
    std::unique_ptr<lua_State, void (*)(lua_State*)> owner(luaL_newstate(), lua_close);
    lua_State* state = owner.get();
    if (!state)
    {
        errorText = "not enough memory";
        return false;
    }
    luaL_openlibs(state);
    registerScriptApi(state);
    for (const MacroParameter& parameter : parameters)
    {
        switch (parameter.kind)
        {
        case MacroParameter::STRING: setStringGlobal(state, parameter.name.c_str(), parameter.stringValue); break;
        case MacroParameter::BOOLEAN:
            lua_pushboolean(state, parameter.booleanValue);
            lua_setglobal(state, parameter.name.c_str());
            break;
        case MacroParameter::NUMBER:
            lua_pushnumber(state, parameter.numberValue);
            lua_setglobal(state, parameter.name.c_str());
            break;
        case MacroParameter::FILE: setStringGlobal(state, parameter.name.c_str(), parameter.fileValue); break;
        case MacroParameter::FOLDER: setStringGlobal(state, parameter.name.c_str(), parameter.folderValue); break;
        default: break;
        }
    }
    if (batch)
    {
        lua_createtable(state, static_cast<int>(arguments.size()), 2);
        lua_pushlstring(state, programName.data(), programName.size());
        lua_rawseti(state, -2, -1);
        lua_pushlstring(state, scriptFile.data(), scriptFile.size());
        lua_rawseti(state, -2, 0);
        for (size_t i = 0; i < arguments.size(); ++i)
        {
            lua_pushlstring(state, arguments[i].data(), arguments[i].size());
            lua_rawseti(state, -2, static_cast<int>(i + 1));
        }
        lua_setglobal(state, "arg");
    }
    // Paths stay native: the script's folder as given, with its final separator
    // (empty for a bare file name, which names the working folder).
    setStringGlobal(state, "ZELK_PATH_TO_SCRIPT", Util::getDirectory(scriptFile));

    if (luaL_loadfile(state, scriptFile.c_str()) == LUA_OK && lua_pcall(state, 0, LUA_MULTRET, 0) == LUA_OK)
        return true;
    errorText = errorObjectText(state);
    if (!errorText.empty() && !logFileName.empty())
        if (std::FILE* log = std::fopen(logFileName.c_str(), "a"))
        {
            std::fprintf(log, "ERROR: %s%s", errorText.c_str(), noLineFeed ? "" : "\n");
            std::fclose(log);
        }
    return false;
}

void ScriptRunner::writeLog(const std::string& text)
{
    if (ScriptEditorWindow* editor = scriptHooks().getScriptEditor())
        editor->appendOutput(text);
    else
    {
        std::fwrite(text.data(), 1, text.size(), stdout);
        if (!noLineFeed)
        {
            std::fputc('\n', stdout);
            std::fflush(stdout);
        }
    }
    if (logFileName.empty()) return;
    if (std::FILE* log = std::fopen(logFileName.c_str(), "a"))
    {
        std::fwrite(text.data(), 1, text.size(), log);
        if (!noLineFeed) std::fputc('\n', log);
        std::fclose(log);
    }
}

// ------------------------------------------------------------ documents of the run

ModelBase* ScriptRunner::getCurrentModel() const
{
    if (!currentModel) return nullptr;
    // A document closed by other means (a nested macro run) is no longer there to act on.
    const std::vector<ModelBase*> open = scriptHooks().openModels();
    return std::find(open.begin(), open.end(), currentModel) != open.end() ? currentModel : nullptr;
}

void ScriptRunner::forgetClosedModels()
{
    const std::vector<ModelBase*> open = scriptHooks().openModels();
    for (auto it = models.begin(); it != models.end();)
        it = std::find(open.begin(), open.end(), it->second) == open.end() ? models.erase(it) : std::next(it);
    if (currentModel && std::find(open.begin(), open.end(), currentModel) == open.end())
    {
        currentModel = nullptr;
        currentFileName.clear();
    }
}

bool ScriptRunner::takeCurrentModel(const std::string& fileName)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model || !model->getFltFile()) return false;
    models[fileName] = model;
    currentModel = model;
    currentFileName = fileName;
    return true;
}

bool ScriptRunner::isWritableRevision(int revision)
{
    return revision == 1570 || revision == 1580 || revision == 1600 || revision == 1610 || revision == 1620;
}

namespace {
/// Names from scripts made on Windows use '\': they are made native.
std::string nativeName(const std::string& name) { return Util::toForwardSlashes(name); }

bool refuseRevision(int revision)
{
    if (ScriptRunner::isWritableRevision(revision)) return false;
    Messenger::instance()->warning("Invalid OpenFlight version " + std::to_string(revision) +
                                   ": 1570, 1580, 1600, 1610 or 1620 expected.");
    return true;
}
} // namespace

bool ScriptRunner::newModel(const std::string& fileName)
{
    if (fileName.empty()) return false;
    const std::string name = nativeName(fileName);
    forgetClosedModels();
    if (models.count(name))
    {
        Messenger::instance()->warning(kDuplicateModel + name + ".");
        return false;
    }
    ModelBase* before = zelk::frameworkHooks().currentDocument();
    scriptHooks().newModel();
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model || model == before || !model->getFltFile()) return false;
    scriptHooks().renameModel(model, name);
    return takeCurrentModel(name);
}

bool ScriptRunner::openModel(const std::string& fileName)
{
    if (fileName.empty()) return false;
    const std::string name = nativeName(fileName);
    ModelBase* before = zelk::frameworkHooks().currentDocument();
    scriptHooks().setPresetAnswer(0);
    scriptHooks().openModel(name);
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    forgetClosedModels();
    if (!model || model == before || !model->getFltFile() || model->getFltFile()->getFileName() != name) return false;
    return takeCurrentModel(name);
}

bool ScriptRunner::revertModel()
{
    scriptHooks().setPresetAnswer(0);
    if (zelk::frameworkHooks().currentDocument()) scriptHooks().revertModel();
    // Reverting replaces the document: the run follows it under the same name.
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    forgetClosedModels();
    if (model && model->getFltFile() && !model->isModified() && !currentFileName.empty() &&
        model->getFltFile()->getFileName() == currentFileName && !currentModel)
        takeCurrentModel(currentFileName);
    else if (model && model->getFltFile() && !currentModel)
        takeCurrentModel(model->getFltFile()->getFileName());
    return model && !model->isModified();
}

bool ScriptRunner::saveModel(int revision)
{
    ModelBase* model = getCurrentModel();
    if (!model || !model->getFltFile()) return false;
    revision = std::min(std::max(revision, 1570), 1620);
    if (refuseRevision(revision)) return false;
    scriptHooks().setPresetAnswer(0);
    return scriptHooks().saveModelToFile(model->getFltFile()->getFileName(), revision);
}

bool ScriptRunner::saveModelAs(const std::string& fileName, int revision)
{
    if (fileName.empty()) return false;
    const std::string name = nativeName(fileName);
    ModelBase* model = getCurrentModel();
    if (!model || !model->getFltFile()) return false;
    if (refuseRevision(revision)) return false;
    scriptHooks().setPresetAnswer(0);
    // The document takes the new name only once it was written under it.
    if (!scriptHooks().saveModelToFile(name, revision)) return false;
    scriptHooks().renameModel(model, name);
    models.erase(currentFileName);
    models[name] = model;
    currentFileName = name;
    return true;
}

bool ScriptRunner::isModelUnsaved() const
{
    ModelBase* model = getCurrentModel();
    return model && model->isModified();
}

bool ScriptRunner::importModel(const std::string& source, const std::string& target,
                               const std::string& textureOutputPath, const std::string& shaderOutputPath,
                               const std::string& shaderOutputBaseName, const std::string& externalOutputPath)
{
    if (source.empty() || target.empty()) return false;
    const std::string sourceName = nativeName(source), targetName = nativeName(target);
    forgetClosedModels();
    if (models.count(targetName))
    {
        Messenger::instance()->warning(kDuplicateModel + targetName + ".");
        return false;
    }
    ModelBase* before = zelk::frameworkHooks().currentDocument();
    scriptHooks().setPresetAnswer(0);
    scriptHooks().importModel(sourceName, nativeName(textureOutputPath), nativeName(shaderOutputPath),
                              shaderOutputBaseName, nativeName(externalOutputPath));
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model || model == before || !model->getFltFile() || !model->getFltFile()->getHeader()) return false;
    scriptHooks().renameModel(model, targetName);
    return takeCurrentModel(targetName);
}

bool ScriptRunner::exportModel(const std::string& fileName)
{
    if (fileName.empty() || !getCurrentModel()) return false;
    scriptHooks().setPresetAnswer(0);
    return scriptHooks().exportModel(nativeName(fileName));
}

void ScriptRunner::closeModel()
{
    ModelBase* model = getCurrentModel();
    if (!model) return;
    // The controller closes its current document: it must be the run's.
    if (zelk::frameworkHooks().currentDocument() != model && !scriptHooks().setCurrentModelByName(currentFileName))
        return;
    scriptHooks().setPresetAnswer(1);
    scriptHooks().closeModel();
    models.erase(currentFileName);
    forgetClosedModels();
    ModelBase* next = zelk::frameworkHooks().currentDocument();
    if (next && next->getFltFile())
    {
        currentModel = next;
        currentFileName = next->getFltFile()->getFileName();
    }
    else
    {
        currentModel = nullptr;
        currentFileName.clear();
    }
}

bool ScriptRunner::setCurrentModel(const std::string& fileName)
{
    if (fileName.empty()) return false;
    const std::string name = nativeName(fileName);
    forgetClosedModels();
    auto it = models.find(name);
    if (it == models.end()) return false;
    currentModel = it->second;
    currentFileName = name;
    return scriptHooks().setCurrentModelByName(name);
}

std::string ScriptRunner::getCurrentModelFilename() const
{
    ModelBase* model = getCurrentModel();
    return model && model->getFltFile() ? model->getFltFile()->getFileName() : std::string();
}

void ScriptRunner::saveAllModels()
{
    forgetClosedModels();
    for (const auto& entry : models)
    {
        // Each document is saved only when it is the one the controller made current.
        if (!scriptHooks().setCurrentModelByName(entry.first) ||
            zelk::frameworkHooks().currentDocument() != entry.second)
            continue;
        scriptHooks().setPresetAnswer(0);
        scriptHooks().saveModelToFile(entry.first, 1620);
    }
    if (!currentFileName.empty()) scriptHooks().setCurrentModelByName(currentFileName);
}

void ScriptRunner::closeAllModels()
{
    forgetClosedModels();
    const std::map<std::string, ModelBase*> closing = models;
    for (const auto& entry : closing)
    {
        scriptHooks().setCurrentModelByName(entry.first);
        if (zelk::frameworkHooks().currentDocument() != entry.second) continue;
        scriptHooks().setPresetAnswer(1);
        scriptHooks().closeModel();
    }
    models.clear();
    currentModel = nullptr;
    currentFileName.clear();
}

// ------------------------------------------------------------ macros

bool ScriptRunner::executeMacro(const std::string& scriptFile, const std::vector<MacroParameter>& parameters)
{
    const std::string path = Util::toForwardSlashes(scriptFile);
    scriptHooks().setPresetAnswer(0);
    if (s_macroRunner) return s_macroRunner(Util::getFileName(path), path, parameters, batch);
    // Without the macro list's runner the macro runs as a plain nested run.
    ScriptRunner* caller = getScriptRunner();
    bool succeeded = false;
    {
        ScriptRunner nested(batch);
        setScriptRunner(&nested);
        std::string error;
        succeeded = nested.runScriptFile(path, error, parameters, {}, std::string());
        if (!succeeded) Messenger::instance()->warning(error);
    }
    setScriptRunner(caller);
    return succeeded;
}
