// zelk.setCurrentLightPointAppearanceIndex ... zelk.applyLightPointAnimationAttributes:
// the light point palette of the run's document, as its window's menus and buttons
// edit it. Each appearance function has an animation twin that differs only in kind.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Util.h>

#include <palettes/LightPointPalette.h>


#include <map>
#include <string>
#include <vector>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace lightpointapi {

const int APPEARANCE = Palette::KIND_LIGHT_POINT_APPEARANCE;
const int ANIMATION = Palette::KIND_LIGHT_POINT_ANIMATION;

bool record() { return recordsLines(); }

ModelBase* model() { return scriptModel(); }

LightPointPalette* palette()
{
    ModelBase* m = model();
    return m ? m->getLightPointPalette() : nullptr;
}

/// True when the palette holds entry `index` of `kind`. A missing entry gives the
/// function's neutral result without a message, as a script asks about entries that
/// may not be there.
bool hasEntry(LightPointPalette& p, int kind, int index)
{
    return kind == APPEARANCE ? p.getAppearance(index) != nullptr : p.getAnimation(index) != nullptr;
}

// ------------------------------------------------------------ current entries

int setCurrentIndex(lua_State* L, int kind)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    ModelBase* m = model();
    LightPointPalette* p = palette();
    if (!m || !p) return 0;
    // Stored as given: a current index may name an entry that a later open brings.
    if (kind == APPEARANCE)
        m->getCurrentEntries().setCurrentLightPointAppearanceIndex(index, record());
    else
        m->getCurrentEntries().setCurrentLightPointAnimationIndex(index, record());
    return 0;
}
int setCurrentLightPointAppearanceIndex(lua_State* L) { return setCurrentIndex(L, APPEARANCE); }
int setCurrentLightPointAnimationIndex(lua_State* L) { return setCurrentIndex(L, ANIMATION); }

int getCurrentIndex(lua_State* L, int kind)
{
    ModelBase* m = runner() ? model() : nullptr;
    int index = -1;
    if (m && palette())
        index = kind == APPEARANCE ? m->getCurrentEntries().getCurrentLightPointAppearanceIndex()
                                   : m->getCurrentEntries().getCurrentLightPointAnimationIndex();
    lua_pushinteger(L, index);
    return 1;
}
int getCurrentLightPointAppearanceIndex(lua_State* L) { return getCurrentIndex(L, APPEARANCE); }
int getCurrentLightPointAnimationIndex(lua_State* L) { return getCurrentIndex(L, ANIMATION); }

// ------------------------------------------------------------ entries

int changeIndex(lua_State* L, int kind)
{
    if (!runner()) return pushBoolean(L, false);
    const int oldIndex = checkInteger(L, 1);
    const int newIndex = checkInteger(L, 2);
    LightPointPalette* p = palette();
    if (!p || oldIndex == newIndex) return pushBoolean(L, false);
    return pushBoolean(L, p->changeIndex(oldIndex, newIndex, record(), kind));
}
int changeLightPointAppearanceIndex(lua_State* L) { return changeIndex(L, APPEARANCE); }
int changeLightPointAnimationIndex(lua_State* L) { return changeIndex(L, ANIMATION); }

int newEntry(lua_State* L, int kind)
{
    LightPointPalette* p = runner() ? palette() : nullptr;
    // Always recorded, as the window's "New" is.
    lua_pushinteger(L, p ? p->newEntry(kind) : -1);
    return 1;
}
int newLightPointAppearance(lua_State* L) { return newEntry(L, APPEARANCE); }
int newLightPointAnimation(lua_State* L) { return newEntry(L, ANIMATION); }

int getMaxIndex(lua_State* L, int kind)
{
    LightPointPalette* p = runner() ? palette() : nullptr;
    int index = -1;
    if (p) index = kind == APPEARANCE ? p->getMaxAppearanceIndex() : p->getMaxAnimationIndex();
    lua_pushinteger(L, index);
    return 1;
}
int getMaxLightPointAppearanceIndex(lua_State* L) { return getMaxIndex(L, APPEARANCE); }
int getMaxLightPointAnimationIndex(lua_State* L) { return getMaxIndex(L, ANIMATION); }

int removeEntry(lua_State* L, int kind)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    LightPointPalette* p = palette();
    if (!p || !hasEntry(*p, kind, index)) return pushBoolean(L, false);
    return pushBoolean(L, p->remove(index, record(), kind));
}
int removeLightPointAppearanceFromPalette(lua_State* L) { return removeEntry(L, APPEARANCE); }
int removeLightPointAnimationFromPalette(lua_State* L) { return removeEntry(L, ANIMATION); }

int removeUnused(lua_State* L, int kind)
{
    LightPointPalette* p = runner() ? palette() : nullptr;
    return pushBoolean(L, p && p->removeUnused(record(), kind));
}
int removeUnusedLightPointAppearancesFromPalette(lua_State* L) { return removeUnused(L, APPEARANCE); }
int removeUnusedLightPointAnimationsFromPalette(lua_State* L) { return removeUnused(L, ANIMATION); }

// ------------------------------------------------------------ files

int openLightPointPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    LightPointPalette* p = palette();
    // Opening is recorded also in batch mode: it is undone as one step.
    return pushBoolean(L, p && p->open(absoluteScriptPath(name), true, true));
}

int saveLightPointPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    LightPointPalette* p = palette();
    return pushBoolean(L, p && p->save(absoluteScriptPath(name), true));
}

// ------------------------------------------------------------ sequence states

int addLightPointSequenceState(lua_State* L)
{
    if (!runner())
    {
        lua_pushinteger(L, -1);
        return 1;
    }
    const int index = checkInteger(L, 1);
    LightPointPalette* p = palette();
    int added = -1;
    if (p && hasEntry(*p, ANIMATION, index) && p->setCurrentAnimation(index)) added = p->addSequenceState(record());
    lua_pushinteger(L, added);
    return 1;
}

int removeLightPointSequenceState(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    const int state = checkInteger(L, 2);
    LightPointPalette* p = palette();
    if (!p || !hasEntry(*p, ANIMATION, index) || !p->setCurrentAnimation(index)) return pushBoolean(L, false);
    // Without that state the one chosen now would go in its place: nothing is removed,
    // and the call still counts as done.
    if (!p->selectSequenceState(state)) return pushBoolean(L, true);
    return pushBoolean(L, p->removeSequenceState(record()));
}

int getNumLightPointSequenceStates(lua_State* L)
{
    if (!runner())
    {
        lua_pushinteger(L, 0);
        return 1;
    }
    const int index = checkInteger(L, 1);
    LightPointPalette* p = palette();
    int count = 0;
    if (p && hasEntry(*p, ANIMATION, index) && p->setCurrentAnimation(index)) count = p->getNumSequenceStates(index);
    lua_pushinteger(L, count);
    return 1;
}

// ------------------------------------------------------------ attributes by name

const char* title(int kind) { return kind == APPEARANCE ? "Appearance" : "Animation"; }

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

/// zelk.getLightPoint<Kind>Attributes(index, name1, name2, ...): one value per name.
int getAttributes(lua_State* L, int kind)
{
    if (!runner()) return 0;
    const int count = lua_gettop(L);
    if (count < 2) raise(L, std::string("Invalid number of getLightPoint") + title(kind) + "Attributes parameters.");
    const int index = checkInteger(L, 1);
    std::vector<std::string> names;
    for (int i = 2; i <= count; ++i) names.push_back(checkString(L, i));
    LightPointPalette* p = palette();
    if (!p || !hasEntry(*p, kind, index)) return 0;
    const std::vector<ScriptValue> values = p->getAttributes(index, kind, names);
    luaL_checkstack(L, static_cast<int>(values.size()), "too many attribute names");
    for (const ScriptValue& value : values) pushValue(L, value);
    return static_cast<int>(values.size());
}
int getLightPointAppearanceAttributes(lua_State* L) { return getAttributes(L, APPEARANCE); }
int getLightPointAnimationAttributes(lua_State* L) { return getAttributes(L, ANIMATION); }

/// zelk.applyLightPoint<Kind>Attributes(index, name1, value1, ...) and its alias
/// zelk.setLightPoint<Kind>Attributes: every pair is checked before anything changes.
int applyAttributes(lua_State* L, int kind)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string function = std::string("applyLightPoint") + title(kind) + "Attributes";
    const int count = lua_gettop(L);
    if (count % 2 == 0) raise(L, "Invalid number of " + function + " parameters.");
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
            raise(L, "Parameter " + std::to_string(i + 1) + " to " + function + " for " + name +
                         " is of invalid type.");
        }
        // A later pair of the same name replaces an earlier one.
        values[name] = value;
    }
    LightPointPalette* p = palette();
    if (!p || !hasEntry(*p, kind, index)) return pushBoolean(L, false);
    return pushBoolean(L, p->applyAttributes(index, values, kind));
}
int applyLightPointAppearanceAttributes(lua_State* L) { return applyAttributes(L, APPEARANCE); }
int applyLightPointAnimationAttributes(lua_State* L) { return applyAttributes(L, ANIMATION); }

} // namespace lightpointapi

const luaL_Reg scriptapi::lightPointPaletteFunctions[] = {
    {"setCurrentLightPointAppearanceIndex", lightpointapi::setCurrentLightPointAppearanceIndex},
    {"setCurrentLightPointAnimationIndex", lightpointapi::setCurrentLightPointAnimationIndex},
    {"getCurrentLightPointAppearanceIndex", lightpointapi::getCurrentLightPointAppearanceIndex},
    {"getCurrentLightPointAnimationIndex", lightpointapi::getCurrentLightPointAnimationIndex},
    {"changeLightPointAppearanceIndex", lightpointapi::changeLightPointAppearanceIndex},
    {"changeLightPointAnimationIndex", lightpointapi::changeLightPointAnimationIndex},
    {"openLightPointPalette", lightpointapi::openLightPointPalette},
    {"saveLightPointPalette", lightpointapi::saveLightPointPalette},
    {"newLightPointAppearance", lightpointapi::newLightPointAppearance},
    {"newLightPointAnimation", lightpointapi::newLightPointAnimation},
    {"getMaxLightPointAppearanceIndex", lightpointapi::getMaxLightPointAppearanceIndex},
    {"getMaxLightPointAnimationIndex", lightpointapi::getMaxLightPointAnimationIndex},
    {"removeLightPointAppearanceFromPalette", lightpointapi::removeLightPointAppearanceFromPalette},
    {"removeLightPointAnimationFromPalette", lightpointapi::removeLightPointAnimationFromPalette},
    {"removeUnusedLightPointAppearancesFromPalette", lightpointapi::removeUnusedLightPointAppearancesFromPalette},
    {"removeUnusedLightPointAnimationsFromPalette", lightpointapi::removeUnusedLightPointAnimationsFromPalette},
    {"addLightPointSequenceState", lightpointapi::addLightPointSequenceState},
    {"removeLightPointSequenceState", lightpointapi::removeLightPointSequenceState},
    {"getNumLightPointSequenceStates", lightpointapi::getNumLightPointSequenceStates},
    {"getLightPointAppearanceAttributes", lightpointapi::getLightPointAppearanceAttributes},
    {"getLightPointAnimationAttributes", lightpointapi::getLightPointAnimationAttributes},
    {"applyLightPointAppearanceAttributes", lightpointapi::applyLightPointAppearanceAttributes},
    {"setLightPointAppearanceAttributes", lightpointapi::applyLightPointAppearanceAttributes},
    {"applyLightPointAnimationAttributes", lightpointapi::applyLightPointAnimationAttributes},
    {"setLightPointAnimationAttributes", lightpointapi::applyLightPointAnimationAttributes},
    {nullptr, nullptr}};
