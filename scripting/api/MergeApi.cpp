// zelk.merge: the merge operation on the selection of the run's document, as its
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
    MergeOperation operation(loose);
    operation.record = recordsLines();
    return pushBoolean(L, operation.run(*model));
}

} // namespace mergeapi

const luaL_Reg scriptapi::mergeFunctions[] = {{"merge", mergeapi::merge}, {nullptr, nullptr}};
