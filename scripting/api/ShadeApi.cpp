// zelk.shade: the normals of the selected polygons recomputed, flat or smooth within
// a crease angle, optionally with their light mode; outside batch runs the change is
// recorded like the same run from the tool's panel.
#include <scripting/api/ScriptApi.h>

#include <tools/mesh/ShadeTool.h>

#include <framework/ModelBase.h>

#include <selection/SelectionSet.h>

#include <cmath>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace shadeapi {

int shade(lua_State* L)
{
    ShadeOperation shading;
    shading.flat = checkNumericFlag(L, 1);
    const bool updateLightMode = checkNumericFlag(L, 2);
    const bool vertexColorLit = toFlag(L, 3);
    if (updateLightMode) shading.lightMode = vertexColorLit ? 1 : 0;
    shading.creaseAngle = hasArgument(L, 4) && !lua_isnil(L, 4) ? checkNumber(L, 4) : 180.0;
    // An angle that is no number would keep every normal apart, and record a line that
    // replays otherwise.
    if (!std::isfinite(shading.creaseAngle)) raise(L, "Invalid crease angle.");
    ModelBase* model = scriptModel();
    SelectionSet* set = model ? model->getSelectionSet() : nullptr;
    if (!set || !set->hasSelection()) return pushBoolean(L, false);
    return pushBoolean(L, shading.run(*model, recordsLines()));
}

} // namespace shadeapi

const luaL_Reg scriptapi::shadeFunctions[] = {{"shade", shadeapi::shade}, {nullptr, nullptr}};
