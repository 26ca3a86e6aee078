// zelk.applyColor: the surface operations on the selection of the run's document, as
// their buttons run them. Each call makes the operation from the document (arguments
// are not looked at), runs it once and returns whether it changed anything.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ColorizeTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace surfaceapi {

/// Runs `operation` on `model`: it records its command unless the run is a batch run.
int runOperation(lua_State* L, SurfaceOperation& operation, ModelBase& model)
{
    operation.record = recordsLines();
    return pushBoolean(L, operation.run(model));
}

int applyColor(lua_State* L)
{
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    ColorizeOperation operation(ColorizeOperation::currentColor(*model));
    return runOperation(L, operation, *model);
}

} // namespace surfaceapi

const luaL_Reg scriptapi::surfaceFunctions[] = {{"applyColor", surfaceapi::applyColor}, {nullptr, nullptr}};
