// zelk.merge: the Merge Polygons tool on the selection of the run's document, as its
// button runs it; returns whether anything was merged or made.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/MergeTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace mergeapi {

int merge(lua_State* L)
{
    // true/false or 1/0; missing or nil is false.
    const bool loose = hasArgument(L, 1) && !lua_isnil(L, 1) && checkNumericFlag(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    MergeTool tool(loose);
    bindTool(tool, model);
    return pushBoolean(L, tool.execute());
}

} // namespace mergeapi

const luaL_Reg scriptapi::mergeFunctions[] = {{"merge", mergeapi::merge}, {nullptr, nullptr}};
