// zelk.split, zelk.reverse: the split and reverse operations on the selection of the
// run's document, as their buttons run them. Each call makes the operation, runs it
// and returns whether it changed anything.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ReverseFaceTool.h>
#include <tools/SplitTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace splitreverseapi {

/// Runs an operation of class T on the run's document: it records its command unless
/// the run is a batch run. False without a document.
template <class T>
int runOperation(lua_State* L)
{
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    T operation;
    operation.record = recordsLines();
    return pushBoolean(L, operation.run(*model));
}

int split(lua_State* L) { return runOperation<SplitOperation>(L); }

int reverse(lua_State* L) { return runOperation<ReverseFaceOperation>(L); }

} // namespace splitreverseapi

const luaL_Reg scriptapi::splitReverseFunctions[] = {
    {"split", splitreverseapi::split}, {"reverse", splitreverseapi::reverse}, {nullptr, nullptr}};
