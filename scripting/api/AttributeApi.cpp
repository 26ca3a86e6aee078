// zelk.getAttributes, zelk.applyAttributes and its alias zelk.setAttributes: the
// attributes of the selected records by the labels their attribute panel shows, read
// and applied through the rows of the kind's field table: the same apply as the
// panel's Apply button.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>

#include <display/DofGadgets.h>
#include <display/DisplaySync.h>

#include <framework/ModelBase.h>

#include <map>
#include <string>
#include <vector>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace attributeapi {

/// The panel row of the selection of `model` when its kind has a field table; null
/// otherwise. Without one, a tool started on the selection says why (records of
/// several kinds) as the panel would.
const AttributePanelKind* fieldKind(ModelBase* model)
{
    const AttributePanelKind* kind = AttributeTool::findPanelKind(model->getSelectionSet(), attributePanelKinds());
    if (!kind || !kind->fields)
    {
        AttributeTool tool(false);
        bindTool(tool, model);
        tool.selectionChanged();
        return nullptr;
    }
    // What starting the tool does to the display: DOFs show their records' own place.
    if (Sync* sync = model->getSync()) DofPreview::updateDofTransforms(&sync->getDofGadgets());
    return kind;
}

int getAttributes(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 1) raise(L, "Invalid number of getAttributes parameters.");
    std::vector<std::string> labels;
    for (int i = 1; i <= count; ++i) labels.push_back(checkString(L, i));
    ModelBase* model = scriptModel();
    if (!model) return 0;
    std::vector<ScriptValue> values;
    if (const AttributePanelKind* kind = fieldKind(model)) values = attributes::getAttributeFields(model, *kind, labels);
    if (!lua_checkstack(L, static_cast<int>(values.size()) + 1)) raise(L, "Too many getAttributes parameters.");
    for (const ScriptValue& value : values)
    {
        switch (value.type)
        {
        case ScriptValue::STRING: lua_pushlstring(L, value.text.data(), value.text.size()); break;
        case ScriptValue::BOOLEAN: lua_pushboolean(L, value.flag ? 1 : 0); break;
        case ScriptValue::NUMBER: lua_pushnumber(L, value.number); break;
        default: lua_pushnil(L); break;
        }
    }
    return static_cast<int>(values.size());
}

int applyAttributes(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count % 2 != 0) raise(L, "Invalid number of applyAttributes parameters.");
    // Every argument is read before anything changes; a label given twice keeps its last value.
    std::map<std::string, ScriptValue> values;
    for (int i = 1; i + 1 <= count; i += 2)
    {
        const std::string label = checkString(L, i);
        ScriptValue value;
        switch (lua_type(L, i + 1))
        {
        case LUA_TSTRING: value = ScriptValue::ofText(checkString(L, i + 1)); break;
        case LUA_TBOOLEAN: value = ScriptValue::ofFlag(toFlag(L, i + 1)); break;
        case LUA_TNUMBER: value = ScriptValue::ofNumber(lua_tonumber(L, i + 1)); break;
        default:
            raise(L, "Parameter " + std::to_string(i + 1) + " to applyAttributes for " + label +
                         " is of invalid type.");
        }
        values[label] = value;
    }
    ModelBase* model = scriptModel();
    if (!model || values.empty()) return pushBoolean(L, false);
    const AttributePanelKind* kind = fieldKind(model);
    return pushBoolean(L, kind && attributes::applyAttributeFieldsByLabel(model, *kind, values));
}

} // namespace attributeapi

const luaL_Reg scriptapi::attributeFunctions[] = {{"getAttributes", attributeapi::getAttributes},
                                                  {"applyAttributes", attributeapi::applyAttributes},
                                                  {"setAttributes", attributeapi::applyAttributes},
                                                  {nullptr, nullptr}};
