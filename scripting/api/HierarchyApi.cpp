// zelk.cut ... zelk.shiftFarRight: the Edit menu's clipboard and hierarchy operations,
// run through the application's own entry points so that each change is the menu's
// command. Refusals are the entry points' warnings; none of these raises an error.
#include <scripting/HierarchyHooks.h>
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tree/Shift.h>

#include <framework/ModelBase.h>

#include <fltapi/PrimNodeRecord.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace hierarchyapi {

/// The run's current document; the clipboard functions act on the one the window
/// shows instead, which the application's entry points find themselves.

int cut(lua_State*)
{
    if (runner()) zelk::hierarchyHooks().cut();
    return 0;
}

int copy(lua_State*)
{
    if (runner()) zelk::hierarchyHooks().copy();
    return 0;
}

int paste(lua_State*)
{
    if (runner()) zelk::hierarchyHooks().paste();
    return 0;
}

int deleteSelection(lua_State*)
{
    if (runner()) zelk::hierarchyHooks().deleteSelection();
    return 0;
}

int setParent(lua_State*)
{
    if (scriptModel()) zelk::hierarchyHooks().setParent();
    return 0;
}

int getParent(lua_State* L)
{
    if (!runner()) return 0;
    ModelBase* model = scriptModel();
    fltapi::PrimNodeRecord* parent = model ? model->getCurrentParent() : nullptr;
    return pushString(L, parent ? parent->getName() : std::string());
}

int changeParent(lua_State*)
{
    if (scriptModel()) zelk::hierarchyHooks().changeParent();
    return 0;
}

int shiftBy(lua_State* L, int delta)
{
    ModelBase* model = scriptModel();
    return pushBoolean(L, model && model->getSelectionSet() && zelk::hierarchyHooks().shift(delta));
}

int shiftFarLeft(lua_State* L) { return shiftBy(L, ShiftRecords::FAR_LEFT); }
int shiftLeft(lua_State* L) { return shiftBy(L, ShiftRecords::LEFT); }
int shiftRight(lua_State* L) { return shiftBy(L, ShiftRecords::RIGHT); }
int shiftFarRight(lua_State* L) { return shiftBy(L, ShiftRecords::FAR_RIGHT); }

} // namespace hierarchyapi

const luaL_Reg scriptapi::hierarchyFunctions[] = {{"cut", hierarchyapi::cut},
                                                  {"copy", hierarchyapi::copy},
                                                  {"paste", hierarchyapi::paste},
                                                  {"delete", hierarchyapi::deleteSelection},
                                                  {"setParent", hierarchyapi::setParent},
                                                  {"getParent", hierarchyapi::getParent},
                                                  {"changeParent", hierarchyapi::changeParent},
                                                  {"shiftFarLeft", hierarchyapi::shiftFarLeft},
                                                  {"shiftLeft", hierarchyapi::shiftLeft},
                                                  {"shiftRight", hierarchyapi::shiftRight},
                                                  {"shiftFarRight", hierarchyapi::shiftFarRight},
                                                  {nullptr, nullptr}};
