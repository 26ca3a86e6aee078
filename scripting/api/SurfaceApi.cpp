// zelk.applyColor: the surface tools on the selection of the run's document, as their
// buttons run them. Each call builds the tool for the call, runs it once and returns
// whether it changed anything; arguments are not looked at.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ColorizeTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace surfaceapi {

/// Runs a surface tool of class T on the run's document: it records its command
/// unless the run is a batch run. False without a document.
template <class T>
int runTool(lua_State* L)
{
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    T tool;
    bindTool(tool, model);
    return pushBoolean(L, tool.run());
}

int applyColor(lua_State* L) { return runTool<ColorizeTool>(L); }

} // namespace surfaceapi

const luaL_Reg scriptapi::surfaceFunctions[] = {{"applyColor", surfaceapi::applyColor}, {nullptr, nullptr}};
