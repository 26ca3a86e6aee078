// zelk.mirror, zelk.quantify: the modelling tools' operations run once on the
// selection of the run's document, as their button or window runs them. Each call
// returns whether it changed anything.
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
    MirrorChanges changes;
    return pushBoolean(L, MirrorOperation().run(*model, recordsLines(), changes));
}

int quantify(lua_State* L)
{
    const double quantification = checkNumber(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    const QuantifyOperation operation{quantification};
    const bool quantified = QuantifyOperation::canRun(*model) && operation.run(*model, recordsLines());
    return pushBoolean(L, quantified);
}

} // namespace modellingapi

const luaL_Reg scriptapi::modellingFunctions[] = {
    {"mirror", modellingapi::mirror}, {"quantify", modellingapi::quantify}, {nullptr, nullptr}};
