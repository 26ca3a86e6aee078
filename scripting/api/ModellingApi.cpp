// zelk.mirror, zelk.quantify: the modelling tools that run once on the selection of
// the run's document, as their button or window does. Each call builds the tool for
// the call, runs it and returns whether it changed anything.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/MirrorTool.h>
#include <tools/QuantifyTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace modellingapi {

int mirror(lua_State* L)
{
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    MirrorTool tool;
    bindTool(tool, model);
    return pushBoolean(L, tool.execute());
}

int quantify(lua_State* L)
{
    const double quantification = checkNumber(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    QuantifyTool tool;
    bindTool(tool, model);
    if (!tool.getUi()) return pushBoolean(L, false);
    tool.setQuantification(quantification);
    if (tool.canApply()) tool.run();
    const bool quantified = tool.isQuantified();
    tool.closeWindow();
    return pushBoolean(L, quantified);
}

} // namespace modellingapi

const luaL_Reg scriptapi::modellingFunctions[] = {
    {"mirror", modellingapi::mirror}, {"quantify", modellingapi::quantify}, {nullptr, nullptr}};
