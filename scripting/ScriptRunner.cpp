#include <scripting/ScriptRunner.h>
#include <scripting/ScriptEditorWindow.h>
#include <scripting/ScriptHooks.h>
#include <scripting/ScriptRun.h>
#include <scripting/api/ScriptApi.h>

#include <framework/ToolHost.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/Settings.h>

#include <framework/base/Messenger.h>
#include <framework/base/RegularFile.h>
#include <framework/base/Util.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <fltapi/FltFile.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

// Debian's C++ build of Lua: its headers are included without an extern "C" wrapper.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {
ScriptRunner* s_running = nullptr;
ScriptRunner::MacroRunner s_macroRunner;

/// Lua states running now: the outermost script and the macros it runs inside it.
int s_runDepth = 0;
/// Set once the user stopped the editor's run; every script of the run fails from then on.
bool s_stopped = false;
std::chrono::steady_clock::time_point s_lastLook;
/// How often a running script lets the editor repaint and look for the stop key.
const std::chrono::milliseconds kLookInterval(50);
const int kInstructionsBetweenLooks = 1000;
const char* const kStopped = "Script stopped by the user.";

void stopHook(lua_State* state, lua_Debug*)
{
    if (s_stopped) luaL_error(state, kStopped);
    const auto now = std::chrono::steady_clock::now();
    if (now - s_lastLook < kLookInterval) return;
    s_lastLook = now;
    if (!scriptHooks().keepResponsive()) return;
    s_stopped = true;
    // Every instruction fails from now on: a pcall in a loop cannot keep the script going.
    lua_sethook(state, stopHook, LUA_MASKCOUNT, 1);
    luaL_error(state, kStopped);
}

/// The editor's `os.exit`: a script there cannot end the program behind the user's
/// back (with documents unsaved and no question asked).
int refuseExit(lua_State* state)
{
    return luaL_error(state, "os.exit is not allowed in the editor: a script can't end the program.");
}

/// Calls the function below its arguments with the given upvalue's function first.
int callWithUpvalue(lua_State* state)
{
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_callk(state, lua_gettop(state) - 1, LUA_MULTRET, 0, [](lua_State* s) { return lua_gettop(s); });
    return lua_gettop(state);
}

/// The message handler of an `xpcall` in the editor. The stop is raised from the
/// instruction hook, where Lua runs handlers without hooks: the user's handler is
/// left out then, so that a handler that never returns cannot outlast the stop.
int guardedMessageHandler(lua_State* state)
{
    if (s_stopped) return 1;
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, 1);
    return 1;
}

int guardedXpcall(lua_State* state)
{
    luaL_checkany(state, 2);
    lua_pushvalue(state, 2);
    lua_pushcclosure(state, guardedMessageHandler, 1);
    lua_replace(state, 2);
    return callWithUpvalue(state);
}

/// `setmetatable` and `debug.setmetatable` in the editor: Lua runs finalizers
/// without hooks, so a `__gc` that never returns could not be stopped.
int guardedSetmetatable(lua_State* state)
{
    if (lua_istable(state, 2))
    {
        lua_pushliteral(state, "__gc");
        lua_rawget(state, 2);
        const bool finalizer = !lua_isnil(state, -1);
        lua_pop(state, 1);
        if (finalizer) return luaL_error(state, "__gc metamethods are not allowed in the editor: they can't be stopped.");
    }
    return callWithUpvalue(state);
}

/// Replaces table[name] (the table on top of the stack) by `guard`, which gets the
/// original as its upvalue.
void guardField(lua_State* state, const char* name, lua_CFunction guard)
{
    lua_getfield(state, -1, name);
    lua_pushcclosure(state, guard, 1);
    lua_setfield(state, -2, name);
}

/// One running Lua state: counts the nesting, and brackets the outermost run in
/// the editor for the application.
class RunScope
{
public:
    explicit RunScope(bool inEditor) : editorRun(inEditor && s_runDepth == 0)
    {
        ++s_runDepth;
        if (!editorRun) return;
        s_stopped = false;
        s_lastLook = std::chrono::steady_clock::now();
        scriptHooks().setScriptRunning(true);
    }
    ~RunScope()
    {
        --s_runDepth;
        if (editorRun) scriptHooks().setScriptRunning(false);
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    const bool editorRun;
};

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
/// Loads the script file as `luaL_loadfile` does (a byte-order mark and a first line
/// starting with '#' are skipped, line numbers kept), but only from a regular file:
/// a FIFO or device given as a script would block the program or never end.
int loadScriptFile(lua_State* state, const std::string& path)
{
    std::string bytes, problem;
    if (!zelk::readRegularFile(path, zelk::kMaxScriptBytes, bytes, problem))
    {
        const std::string message = "cannot open " + path + ": " + problem;
        lua_pushlstring(state, message.data(), message.size());
        return LUA_ERRFILE;
    }
    size_t start = bytes.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    // The first line of "#!/usr/bin/env zelkon" files: its line break stays, so that
    // line numbers in messages are those of the file.
    if (start < bytes.size() && bytes[start] == '#')
    {
        const size_t end = bytes.find('\n', start);
        start = end == std::string::npos ? bytes.size() : end;
    }
    const std::string chunkName = "@" + path;
    return luaL_loadbuffer(state, bytes.data() + start, bytes.size() - start, chunkName.c_str());
}

std::string errorObjectText(lua_State* state)
{
    const int type = lua_type(state, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return "UNDEFINED ERROR MESSAGE";
    size_t length = 0;
    const char* text = lua_tolstring(state, -1, &length);
    return std::string(text, length);
}

const char* const kDuplicateModel = "Can't create multiple models with the same filename ";

unsigned long long serialOf(const ModelBase* model) { return model ? model->getSerial() : 0; }

/// The open document of that serial; null when it was closed (or for 0).
ModelBase* openModelWithSerial(unsigned long long serial)
{
    if (!serial) return nullptr;
    for (ModelBase* model : scriptHooks().openModels())
        if (model->getSerial() == serial) return model;
    return nullptr;
}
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
    zelk::toolHost().endTool();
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
        if (model->getFltFile()) models[model->getFltFile()->getFileName()] = model->getSerial();
    ModelBase* current = zelk::frameworkHooks().currentDocument();
    currentSerial = serialOf(current);
    currentFileName = current && current->getFltFile() ? current->getFltFile()->getFileName() : "";
}

ScriptRunner::~ScriptRunner()
{
    // The documents a command-line script made or opened go with it, unsaved: also
    // a second document of a file opened twice, which the run knows by name only once.
    if (batch && !nested)
    {
        closeAllModels();
        for (std::vector<ModelBase*> open = scriptHooks().openModels(); !open.empty();
             open = scriptHooks().openModels())
        {
            ModelBase* left = open.front();
            if (!left->getFltFile() || !scriptHooks().setCurrentModelByName(left->getFltFile()->getFileName())) break;
            scriptHooks().setPresetAnswer(1);
            scriptHooks().closeModel();
            if (scriptHooks().openModels().size() >= open.size()) break;
        }
    }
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
    outputError.clear();
    // In the editor (a main window exists) a script shares the program with the user.
    const bool inEditor = zelk::frameworkHooks().hasMainWindow();
    RunScope scope(inEditor);
    std::unique_ptr<lua_State, void (*)(lua_State*)> owner(luaL_newstate(), lua_close);
    lua_State* state = owner.get();
    if (!state)
    {
        errorText = "not enough memory";
        return false;
    }
    luaL_openlibs(state);
    registerScriptApi(state);
    if (inEditor)
    {
        lua_sethook(state, stopHook, LUA_MASKCOUNT, kInstructionsBetweenLooks);
        lua_getglobal(state, "os");
        lua_pushcfunction(state, refuseExit);
        lua_setfield(state, -2, "exit");
        lua_pop(state, 1);
        lua_pushglobaltable(state);
        guardField(state, "xpcall", guardedXpcall);
        guardField(state, "setmetatable", guardedSetmetatable);
        lua_pop(state, 1);
        lua_getglobal(state, "debug");
        guardField(state, "setmetatable", guardedSetmetatable);
        lua_pop(state, 1);
    }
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

    if (loadScriptFile(state, scriptFile) == LUA_OK && lua_pcall(state, 0, LUA_MULTRET, 0) == LUA_OK)
    {
        // Output that did not reach its file is no success.
        if (outputError.empty()) return true;
        errorText = outputError;
        return false;
    }
    errorText = errorObjectText(state);
    if (!errorText.empty() && !logFileName.empty())
        if (std::FILE* log = std::fopen(logFileName.c_str(), "a"))
        {
            std::fprintf(log, "ERROR: %s%s", errorText.c_str(), noLineFeed ? "" : "\n");
            std::fclose(log);
        }
    return false;
}

bool ScriptRunner::writeLog(const std::string& text)
{
    if (ScriptEditorWindow* editor = scriptHooks().getScriptEditor())
        editor->appendOutput(text);
    else
    {
        bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
        if (!noLineFeed) written = std::fputc('\n', stdout) != EOF && std::fflush(stdout) == 0 && written;
        if (!written) noteOutputError("standard output");
    }
    if (!text.empty()) atLineStart = !noLineFeed || text.back() == '\n';
    if (logFileName.empty()) return outputError.empty();
    std::FILE* log = std::fopen(logFileName.c_str(), "a");
    bool logged = log && std::fwrite(text.data(), 1, text.size(), log) == text.size();
    if (log && !noLineFeed) logged = std::fputc('\n', log) != EOF && logged;
    if (log && std::fclose(log) != 0) logged = false;
    if (!logged) noteOutputError(logFileName);
    return outputError.empty();
}

bool ScriptRunner::writeMessageLine(const std::string& line)
{
    // The Script Editor's output ends each piece of output with a line of its own.
    if (scriptHooks().getScriptEditor()) return writeLog(line);
    return writeLog((atLineStart ? "" : "\n") + line + (noLineFeed ? "\n" : ""));
}

void ScriptRunner::noteOutputError(const std::string& target)
{
    const int code = errno;
    if (!outputError.empty()) return;
    outputError = "Couldn't write the script's output to " + target +
                  (code ? std::string(": ") + std::strerror(code) : std::string()) + ".";
}

// ------------------------------------------------------------ documents of the run

ModelBase* ScriptRunner::getCurrentModel() const
{
    // A document closed by other means (a nested macro run) is no longer there to act on.
    return openModelWithSerial(currentSerial);
}

SelectionSet* ScriptRunner::getSelectionSet() const
{
    ModelBase* model = getCurrentModel();
    return model ? model->getSelectionSet() : nullptr;
}

void ScriptRunner::forgetClosedModels()
{
    for (auto it = models.begin(); it != models.end();)
        it = openModelWithSerial(it->second) ? std::next(it) : models.erase(it);
    if (currentSerial && !openModelWithSerial(currentSerial))
    {
        currentSerial = 0;
        currentFileName.clear();
    }
}

bool ScriptRunner::takeCurrentModel(const std::string& fileName)
{
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model || !model->getFltFile()) return false;
    models[fileName] = model->getSerial();
    currentSerial = model->getSerial();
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

/// Where the editor would ask for a file name in a dialog a script gets a warning instead.
bool refuseEmptyName(const std::string& name)
{
    if (!name.empty()) return false;
    Messenger::instance()->warning("Empty filename.");
    return true;
}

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
    const unsigned long long before = serialOf(zelk::frameworkHooks().currentDocument());
    scriptHooks().newModel();
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model || model->getSerial() == before || !model->getFltFile()) return false;
    scriptHooks().renameModel(model, name);
    return takeCurrentModel(name);
}

bool ScriptRunner::openModel(const std::string& fileName)
{
    if (refuseEmptyName(fileName)) return false;
    const std::string name = nativeName(fileName);
    const unsigned long long before = serialOf(zelk::frameworkHooks().currentDocument());
    scriptHooks().setPresetAnswer(0);
    scriptHooks().openModel(name);
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    forgetClosedModels();
    if (!model || model->getSerial() == before || !model->getFltFile() || model->getFltFile()->getFileName() != name)
        return false;
    return takeCurrentModel(name);
}

bool ScriptRunner::revertModel()
{
    scriptHooks().setPresetAnswer(0);
    // A revert that did not happen (no file to read again) is no success.
    const bool reverted = zelk::frameworkHooks().currentDocument() && scriptHooks().revertModel();
    // Reverting replaces the document: the run follows it under the same name.
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    forgetClosedModels();
    if (reverted && model && model->getFltFile()) takeCurrentModel(model->getFltFile()->getFileName());
    return reverted && model && !model->isModified();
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
    if (refuseEmptyName(fileName)) return false;
    const std::string name = nativeName(fileName);
    ModelBase* model = getCurrentModel();
    if (!model || !model->getFltFile()) return false;
    if (refuseRevision(revision)) return false;
    scriptHooks().setPresetAnswer(0);
    // The document takes the new name only once it was written under it.
    if (!scriptHooks().saveModelToFile(name, revision)) return false;
    scriptHooks().renameModel(model, name);
    models.erase(currentFileName);
    models[name] = model->getSerial();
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
    if (refuseEmptyName(source) || refuseEmptyName(target)) return false;
    const std::string sourceName = nativeName(source), targetName = nativeName(target);
    forgetClosedModels();
    if (models.count(targetName))
    {
        Messenger::instance()->warning(kDuplicateModel + targetName + ".");
        return false;
    }
    const unsigned long long before = serialOf(zelk::frameworkHooks().currentDocument());
    scriptHooks().setPresetAnswer(0);
    scriptHooks().importModel(sourceName, nativeName(textureOutputPath), nativeName(shaderOutputPath),
                              shaderOutputBaseName, nativeName(externalOutputPath));
    ModelBase* model = zelk::frameworkHooks().currentDocument();
    if (!model || model->getSerial() == before || !model->getFltFile() || !model->getFltFile()->getHeader())
        return false;
    scriptHooks().renameModel(model, targetName);
    return takeCurrentModel(targetName);
}

bool ScriptRunner::exportModel(const std::string& fileName)
{
    if (refuseEmptyName(fileName) || !getCurrentModel()) return false;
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
        currentSerial = next->getSerial();
        currentFileName = next->getFltFile()->getFileName();
    }
    else
    {
        currentSerial = 0;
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
    currentSerial = it->second;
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
            serialOf(zelk::frameworkHooks().currentDocument()) != entry.second)
            continue;
        scriptHooks().setPresetAnswer(0);
        scriptHooks().saveModelToFile(entry.first, 1620);
    }
    if (!currentFileName.empty()) scriptHooks().setCurrentModelByName(currentFileName);
}

void ScriptRunner::closeAllModels()
{
    forgetClosedModels();
    const std::map<std::string, unsigned long long> closing = models;
    for (const auto& entry : closing)
    {
        scriptHooks().setCurrentModelByName(entry.first);
        if (serialOf(zelk::frameworkHooks().currentDocument()) != entry.second) continue;
        scriptHooks().setPresetAnswer(1);
        scriptHooks().closeModel();
    }
    models.clear();
    currentSerial = 0;
    currentFileName.clear();
}

// ------------------------------------------------------------ macros

bool ScriptRunner::executeMacro(const std::string& scriptFile, const std::vector<MacroParameter>& parameters,
                                std::string& refusal)
{
    const std::string path = Util::toForwardSlashes(scriptFile);
    // Each run is a Lua state of its own, so Lua's own limits never stop a macro
    // that runs itself: the nesting is bounded here, before the stack is.
    refusal.clear();
    if (s_runDepth >= kMaxNestedRuns)
    {
        refusal = "Macros nested too deeply: " + path + " not run, more than " + std::to_string(kMaxNestedRuns) +
                  " scripts would run inside one another.";
        return false;
    }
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
