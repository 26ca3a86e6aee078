// zelk.getCurrentSwitchMaskIndex, getSwitchState, getSwitchMask, getNumSwitchMasks,
// setActiveSwitchMaskIndex, setSwitchMask, deleteSwitchMask and addSwitchMask: the
// masks of the one selected switch, read from the record and changed as the switch
// panel's Apply changes them, without a panel.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/SwitchMasks.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <display/DofGadgets.h>
#include <display/DisplaySync.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <string>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace switchmaskapi {

/// The one selected switch of `model`. Without one: null, after what the attribute
/// tool says of the selection (records of several kinds, several switches) and the
/// warning "No switch node selected for which to " and `what`.
fltapi::SwitchRecord* selectedSwitch(ModelBase* model, const std::string& what)
{
    SelectionSet* set = model->getSelectionSet();
    const AttributePanelKind* kind = AttributeTool::findPanelKind(set, attributePanelKinds());
    if (kind && kind->mode == SWITCH_MODE && kind->fields && kind->fields->records)
    {
        const std::vector<fltapi::Record*> records = kind->fields->records(set->getSelections().front());
        if (records.size() == 1)
            if (auto* record = dynamic_cast<fltapi::SwitchRecord*>(records.front()))
            {
                // What starting the tool does to the display: DOFs show their records' own place.
                if (Sync* sync = model->getSync()) DofPreview::updateDofTransforms(&sync->getDofGadgets());
                return record;
            }
    }
    // The tool's fill of the selection gives its warnings.
    AttributeTool tool(false);
    bindTool(tool, model);
    tool.selectionChanged();
    Messenger::instance()->warning("No switch node selected for which to " + what + ".", true);
    return nullptr;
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
    const fltapi::SwitchRecord* record = selectedSwitch(model, "get currently active switch mask index");
    lua_pushinteger(L, record ? switchmasks::currentMaskIndex(*record) : -1);
    return 1;
}

int getSwitchState(lua_State* L)
{
    const int mask = checkInteger(L, 1);
    const int child = checkInteger(L, 2);
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    const fltapi::SwitchRecord* record = selectedSwitch(model, "get switch state");
    return pushBoolean(L, record ? switchmasks::state(*record, mask, child) : true);
}

int getSwitchMask(lua_State* L)
{
    const int mask = checkInteger(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return pushString(L, std::string());
    const fltapi::SwitchRecord* record = selectedSwitch(model, "get switch mask");
    return pushString(L, record ? switchmasks::maskText(*record, mask) : std::string());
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
    const fltapi::SwitchRecord* record = selectedSwitch(model, "get number of switch masks");
    lua_pushinteger(L, record ? switchmasks::maskCount(*record) : 0);
    return 1;
}

int setActiveSwitchMaskIndex(lua_State* L)
{
    const int index = checkInteger(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return 0;
    if (fltapi::SwitchRecord* record = selectedSwitch(model, "set currently active switch mask index"))
        switchmasks::setActiveMask(model, *record, index);
    return 0;
}

int setSwitchMask(lua_State* L)
{
    const int mask = checkInteger(L, 1);
    const std::string bits = checkString(L, 2);
    ModelBase* model = scriptModel();
    if (!model) return 0;
    if (fltapi::SwitchRecord* record = selectedSwitch(model, "set switch mask"))
        switchmasks::setMask(model, *record, mask, bits);
    return 0;
}

int deleteSwitchMask(lua_State* L)
{
    const int mask = checkInteger(L, 1);
    ModelBase* model = scriptModel();
    if (!model) return 0;
    if (fltapi::SwitchRecord* record = selectedSwitch(model, "delete switch mask"))
        switchmasks::deleteMask(model, *record, mask);
    return 0;
}

int addSwitchMask(lua_State* L)
{
    const std::string bits = checkString(L, 1);
    // Without an index the new mask goes after the last one.
    const int index = hasArgument(L, 2) && !lua_isnil(L, 2) ? checkInteger(L, 2) : -1;
    ModelBase* model = scriptModel();
    if (!model) return 0;
    if (fltapi::SwitchRecord* record = selectedSwitch(model, "add switch mask"))
        switchmasks::addMask(model, *record, bits, index);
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
