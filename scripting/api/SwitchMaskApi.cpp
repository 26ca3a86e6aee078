// zelk.getCurrentSwitchMaskIndex, getSwitchState, getSwitchMask, getNumSwitchMasks,
// setActiveSwitchMaskIndex, setSwitchMask, deleteSwitchMask and addSwitchMask: the
// masks of the first selected switch, read and edited through a temporary attribute
// tool whose switch panel applies them as the Apply button does.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <attributes/AttributeTool.h>

#include <framework/ModelBase.h>

#include <string>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace switchmaskapi {

/// A tool for the run's document, its panel filled from the selection.
void startTool(AttributeTool& tool, ModelBase* model)
{
    bindTool(tool, model);
    tool.selectionChanged();
}

int getCurrentSwitchMaskIndex(lua_State* L)
{
    if (!runner())
    {
        lua_pushinteger(L, -1);
        return 1;
    }
    ModelBase* model = scriptModel();
    if (!model)
    {
        lua_pushinteger(L, 0);
        return 1;
    }
    AttributeTool tool(false);
    startTool(tool, model);
    lua_pushinteger(L, tool.getCurrentSwitchMaskIndex());
    return 1;
}

int getSwitchState(lua_State* L)
{
    const int mask = checkInteger(L, 1);
    const int child = checkInteger(L, 2);
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    AttributeTool tool(false);
    startTool(tool, model);
    return pushBoolean(L, tool.getSwitchState(mask, child));
}

int getSwitchMask(lua_State* L)
{
    const int mask = checkInteger(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return pushString(L, std::string());
    AttributeTool tool(false);
    startTool(tool, model);
    return pushString(L, tool.getSwitchMask(mask));
}

int getNumSwitchMasks(lua_State* L)
{
    if (!runner()) return pushString(L, std::string());
    ModelBase* model = scriptModel();
    if (!model)
    {
        lua_pushinteger(L, 0);
        return 1;
    }
    AttributeTool tool(false);
    startTool(tool, model);
    lua_pushinteger(L, tool.getNumSwitchMasks());
    return 1;
}

int setActiveSwitchMaskIndex(lua_State* L)
{
    const int index = checkInteger(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return 0;
    AttributeTool tool(false);
    startTool(tool, model);
    tool.setActiveSwitchMaskIndex(index);
    return 0;
}

int setSwitchMask(lua_State* L)
{
    const int mask = checkInteger(L, 1);
    const std::string bits = checkString(L, 2);
    ModelBase* model = scriptModel();
    if (!model) return 0;
    AttributeTool tool(false);
    startTool(tool, model);
    tool.setSwitchMask(mask, bits, true);
    return 0;
}

int deleteSwitchMask(lua_State* L)
{
    const int mask = checkInteger(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return 0;
    AttributeTool tool(false);
    startTool(tool, model);
    tool.deleteSwitchMask(mask);
    return 0;
}

int addSwitchMask(lua_State* L)
{
    const std::string bits = checkString(L, 1);
    // Without an index the new mask goes after the last one.
    const int index = hasArgument(L, 2) && !lua_isnil(L, 2) ? checkInteger(L, 2) : -1;
    ModelBase* model = scriptModel();
    if (!model) return 0;
    AttributeTool tool(false);
    startTool(tool, model);
    tool.addSwitchMask(bits, index);
    return 0;
}

} // namespace switchmaskapi

const luaL_Reg scriptapi::switchMaskFunctions[] = {
    {"getCurrentSwitchMaskIndex", switchmaskapi::getCurrentSwitchMaskIndex},
    {"getSwitchState", switchmaskapi::getSwitchState},
    {"getSwitchMask", switchmaskapi::getSwitchMask},
    {"getNumSwitchMasks", switchmaskapi::getNumSwitchMasks},
    {"setActiveSwitchMaskIndex", switchmaskapi::setActiveSwitchMaskIndex},
    {"setSwitchMask", switchmaskapi::setSwitchMask},
    {"deleteSwitchMask", switchmaskapi::deleteSwitchMask},
    {"addSwitchMask", switchmaskapi::addSwitchMask},
    {nullptr, nullptr}};
