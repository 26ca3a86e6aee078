// zelk.slice: the slice operation on the selection of the run's document, with the
// mode the call gives and the grid of the document's last active viewport.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/SliceTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace sliceapi {

int slice(lua_State* L)
{
    const bool alongGridPlane = checkNumericFlag(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    SliceOperation operation;
    operation.grid = SliceGrid::of(*model);
    operation.sliceAlongGridPlane = alongGridPlane;
    operation.record = recordsLines();
    return pushBoolean(L, operation.run(*model));
}

} // namespace sliceapi

const luaL_Reg scriptapi::sliceFunctions[] = {{"slice", sliceapi::slice}, {nullptr, nullptr}};
