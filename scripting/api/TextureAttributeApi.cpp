// zelk.getTextureAttributes, zelk.applyTextureAttributes and its alias
// zelk.setTextureAttributes: the fields of a texture's attribute file by the labels
// of the "Texture Attributes" window, as the window reads and saves them.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <framework/ModelBase.h>

#include <palettes/TexturePalette.h>

#include <map>
#include <string>
#include <vector>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace textureattributeapi {

TexturePalette* palette()
{
    ModelBase* model = scriptModel();
    return model ? model->getTexturePalette() : nullptr;
}

int pushValue(lua_State* L, const ScriptValue& value)
{
    switch (value.type)
    {
    case ScriptValue::STRING: return pushString(L, value.text);
    case ScriptValue::BOOLEAN: return pushBoolean(L, value.flag);
    case ScriptValue::NUMBER: lua_pushnumber(L, value.number); return 1;
    default: lua_pushnil(L); return 1;
    }
}

/// zelk.getTextureAttributes(index, name1, name2, ...): one value per name.
int getTextureAttributes(lua_State* L)
{
    if (!runner()) return 0;
    const int count = lua_gettop(L);
    if (count < 2) raise(L, "Invalid number of getTextureAttributes parameters.");
    const int index = checkInteger(L, 1);
    std::vector<std::string> names;
    for (int i = 2; i <= count; ++i) names.push_back(checkString(L, i));
    TexturePalette* p = palette();
    if (!p) return 0;
    const std::vector<ScriptValue> values = p->getAttributes(index, names);
    luaL_checkstack(L, static_cast<int>(values.size()), "too many attribute names");
    for (const ScriptValue& value : values) pushValue(L, value);
    return static_cast<int>(values.size());
}

/// zelk.applyTextureAttributes(index, name1, value1, ...): every pair is checked
/// before anything changes.
int applyTextureAttributes(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int count = lua_gettop(L);
    if (count % 2 == 0) raise(L, "Invalid number of applyTextureAttributes parameters.");
    const int index = checkInteger(L, 1);
    std::map<std::string, ScriptValue> values;
    for (int i = 2; i + 1 <= count; i += 2)
    {
        const std::string name = checkString(L, i);
        ScriptValue value;
        switch (lua_type(L, i + 1))
        {
        case LUA_TBOOLEAN: value = ScriptValue::ofFlag(lua_toboolean(L, i + 1) != 0); break;
        case LUA_TNUMBER: value = ScriptValue::ofNumber(lua_tonumber(L, i + 1)); break;
        case LUA_TSTRING: value = ScriptValue::ofText(checkString(L, i + 1)); break;
        default:
            raise(L, "Parameter " + std::to_string(i + 1) + " to applyTextureAttributes for " + name +
                         " is of invalid type.");
        }
        // A later pair of the same name replaces an earlier one.
        values[name] = value;
    }
    TexturePalette* p = palette();
    if (!p) return pushBoolean(L, false);
    return pushBoolean(L, p->applyAttributes(index, values, recordsLines()));
}

} // namespace textureattributeapi

const luaL_Reg scriptapi::textureAttributeFunctions[] = {
    {"getTextureAttributes", textureattributeapi::getTextureAttributes},
    {"applyTextureAttributes", textureattributeapi::applyTextureAttributes},
    {"setTextureAttributes", textureattributeapi::applyTextureAttributes},
    {nullptr, nullptr}};
