// zelk.newModel ... zelk.closeAllModels: the document operations of the File menu,
// run inline with the preset answers; the runner keeps the run's documents.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

using namespace scriptapi;

namespace {

int newModel(lua_State* L)
{
    const std::string name = checkString(L, 1);
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->newModel(name));
}

int openModel(lua_State* L)
{
    const std::string name = checkString(L, 1);
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->openModel(name));
}

int revertModel(lua_State* L)
{
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->revertModel());
}

int saveModel(lua_State* L)
{
    // The revision is read only when it is the only argument.
    const int revision = lua_gettop(L) == 1 ? checkInteger(L, 1) : 1620;
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->saveModel(revision));
}

int saveModelAs(lua_State* L)
{
    const std::string name = checkString(L, 1);
    const int revision = lua_gettop(L) == 2 ? checkInteger(L, 2) : 1620;
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->saveModelAs(name, revision));
}

int isModelUnsaved(lua_State* L)
{
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->isModelUnsaved());
}

int importModel(lua_State* L)
{
    const std::string source = checkString(L, 1);
    const std::string target = checkString(L, 2);
    std::string paths[4];
    for (int i = 0; i < 4; ++i)
        if (hasArgument(L, 3 + i)) paths[i] = checkString(L, 3 + i);
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->importModel(source, target, paths[0], paths[1], paths[2], paths[3]));
}

int exportModel(lua_State* L)
{
    const std::string name = checkString(L, 1);
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->exportModel(name));
}

int closeModel(lua_State* L)
{
    if (ScriptRunner* r = runner()) r->closeModel();
    return 0;
}

int setCurrentModel(lua_State* L)
{
    const std::string name = checkString(L, 1);
    ScriptRunner* r = runner();
    return pushBoolean(L, r && r->setCurrentModel(name));
}

int getCurrentModelFilename(lua_State* L)
{
    ScriptRunner* r = runner();
    return pushString(L, r ? r->getCurrentModelFilename() : std::string());
}

int saveAllModels(lua_State* L)
{
    if (ScriptRunner* r = runner()) r->saveAllModels();
    return 0;
}

int closeAllModels(lua_State* L)
{
    if (ScriptRunner* r = runner()) r->closeAllModels();
    return 0;
}

} // namespace

const luaL_Reg scriptapi::modelFileFunctions[] = {{"newModel", newModel},
                                                  {"openModel", openModel},
                                                  {"revertModel", revertModel},
                                                  {"saveModel", saveModel},
                                                  {"saveModelAs", saveModelAs},
                                                  {"isModelUnsaved", isModelUnsaved},
                                                  {"importModel", importModel},
                                                  {"exportModel", exportModel},
                                                  {"closeModel", closeModel},
                                                  {"setCurrentModel", setCurrentModel},
                                                  {"getCurrentModelFilename", getCurrentModelFilename},
                                                  {"saveAllModels", saveAllModels},
                                                  {"closeAllModels", closeAllModels},
                                                  {nullptr, nullptr}};
