// zelk.split, zelk.reverse: the split and reverse tools on the selection of the run's
// document, as their buttons run them. Each call builds the tool for the call, runs
// it and returns whether it changed anything.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ReverseFaceTool.h>
#include <tools/SplitTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace splitreverseapi {

/// Runs a tool of class T on the run's document: it records its command unless the
/// run is a batch run. False without a document.
template <class T>
int runTool(lua_State* L)
{
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    T tool;
    bindTool(tool, model);
    return pushBoolean(L, tool.execute());
}

int split(lua_State* L) { return runTool<SplitTool>(L); }

int reverse(lua_State* L) { return runTool<ReverseFaceTool>(L); }

} // namespace splitreverseapi

const luaL_Reg scriptapi::splitReverseFunctions[] = {
    {"split", splitreverseapi::split}, {"reverse", splitreverseapi::reverse}, {nullptr, nullptr}};
