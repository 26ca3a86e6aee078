// zelk.setCurrentMaterialIndex ... zelk.getMaterialAlpha: the material palette of the
// run's document, edited through the same operations as its window.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <palettes/MaterialPalette.h>

#include <string>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace materialapi {

MaterialPalette* palette()
{
    ModelBase* m = scriptModel();
    return m ? m->getMaterialPalette() : nullptr;
}

int pushIndex(lua_State* L, int index)
{
    lua_pushinteger(L, index);
    return 1;
}

/// A colour component as the palette takes it: its low eight bits (256 is 0, -1 is 255).
uint8_t lowByte(int value) { return static_cast<uint8_t>(value & 0xFF); }

// ------------------------------------------------------------ current material and entries

int setCurrentMaterialIndex(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    ModelBase* m = scriptModel();
    // Stored as given: a current index may name a material that a later open brings.
    if (m && palette()) m->getCurrentEntries().setCurrentMaterial(index, recordsLines());
    return 0;
}

int getCurrentMaterialIndex(lua_State* L)
{
    ModelBase* m = runner() ? scriptModel() : nullptr;
    return pushIndex(L, m && palette() ? m->getCurrentEntries().getCurrentMaterial() : -1);
}

int changeMaterialIndex(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int oldIndex = checkInteger(L, 1);
    const int newIndex = checkInteger(L, 2);
    MaterialPalette* p = palette();
    return pushBoolean(L, p && p->changeIndex(oldIndex, newIndex, recordsLines(), 0));
}

int openMaterialPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    MaterialPalette* p = palette();
    // Opening is recorded also in batch mode: it is undone as one step.
    return pushBoolean(L, p && p->open(absoluteScriptPath(name), true, true));
}

int saveMaterialPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    MaterialPalette* p = palette();
    return pushBoolean(L, p && p->save(absoluteScriptPath(name), true));
}

int newMaterial(lua_State* L)
{
    MaterialPalette* p = runner() ? palette() : nullptr;
    // Always recorded, as the window's "New" is.
    return pushIndex(L, p ? p->newMaterial() : -1);
}

int getMaxMaterialIndex(lua_State* L)
{
    MaterialPalette* p = runner() ? palette() : nullptr;
    return pushIndex(L, p ? p->getMaxIndex() : -1);
}

int removeMaterialFromPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    MaterialPalette* p = palette();
    return pushBoolean(L, p && p->remove(index, recordsLines(), 0));
}

int removeUnusedMaterialsFromPalette(lua_State* L)
{
    MaterialPalette* p = runner() ? palette() : nullptr;
    return pushBoolean(L, p && p->removeUnused(recordsLines(), 0));
}

// ------------------------------------------------------------ attributes

using ColorSetter = void (MaterialPalette::*)(const int&, const uint8_t&, const uint8_t&, const uint8_t&,
                                              const bool&);
using ColorGetter = bool (MaterialPalette::*)(const int&, uint8_t&, uint8_t&, uint8_t&) const;

int setColor(lua_State* L, ColorSetter setter)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const int red = checkInteger(L, 2);
    const int green = checkInteger(L, 3);
    const int blue = checkInteger(L, 4);
    if (MaterialPalette* p = palette()) (p->*setter)(index, lowByte(red), lowByte(green), lowByte(blue), recordsLines());
    return 0;
}

int getColor(lua_State* L, ColorGetter getter)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    MaterialPalette* p = palette();
    uint8_t red = 0, green = 0, blue = 0;
    if (!p || !(p->*getter)(index, red, green, blue)) return 0;
    lua_pushinteger(L, red);
    lua_pushinteger(L, green);
    lua_pushinteger(L, blue);
    return 3;
}

int setMaterialAmbient(lua_State* L) { return setColor(L, &MaterialPalette::setAmbient); }
int setMaterialDiffuse(lua_State* L) { return setColor(L, &MaterialPalette::setDiffuse); }
int setMaterialSpecular(lua_State* L) { return setColor(L, &MaterialPalette::setSpecular); }
int setMaterialEmissive(lua_State* L) { return setColor(L, &MaterialPalette::setEmissive); }
int getMaterialAmbient(lua_State* L) { return getColor(L, &MaterialPalette::getAmbient); }
int getMaterialDiffuse(lua_State* L) { return getColor(L, &MaterialPalette::getDiffuse); }
int getMaterialSpecular(lua_State* L) { return getColor(L, &MaterialPalette::getSpecular); }
int getMaterialEmissive(lua_State* L) { return getColor(L, &MaterialPalette::getEmissive); }

int setValue(lua_State* L, void (MaterialPalette::*setter)(const int&, const double&, const bool&))
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const double value = checkNumber(L, 2);
    if (MaterialPalette* p = palette()) (p->*setter)(index, value, recordsLines());
    return 0;
}

int getValue(lua_State* L, double (MaterialPalette::*getter)(const int&) const)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    MaterialPalette* p = palette();
    lua_pushnumber(L, p ? (p->*getter)(index) : 0.0);
    return 1;
}

int setMaterialShininess(lua_State* L) { return setValue(L, &MaterialPalette::setShininess); }
int setMaterialAlpha(lua_State* L) { return setValue(L, &MaterialPalette::setAlpha); }
int getMaterialShininess(lua_State* L) { return getValue(L, &MaterialPalette::getShininess); }
int getMaterialAlpha(lua_State* L) { return getValue(L, &MaterialPalette::getAlpha); }

} // namespace materialapi

const luaL_Reg scriptapi::materialPaletteFunctions[] = {
    {"setCurrentMaterialIndex", materialapi::setCurrentMaterialIndex},
    {"getCurrentMaterialIndex", materialapi::getCurrentMaterialIndex},
    {"changeMaterialIndex", materialapi::changeMaterialIndex},
    {"openMaterialPalette", materialapi::openMaterialPalette},
    {"saveMaterialPalette", materialapi::saveMaterialPalette},
    {"newMaterial", materialapi::newMaterial},
    {"getMaxMaterialIndex", materialapi::getMaxMaterialIndex},
    {"removeMaterialFromPalette", materialapi::removeMaterialFromPalette},
    {"removeUnusedMaterialsFromPalette", materialapi::removeUnusedMaterialsFromPalette},
    {"setMaterialAmbient", materialapi::setMaterialAmbient},
    {"setMaterialDiffuse", materialapi::setMaterialDiffuse},
    {"setMaterialSpecular", materialapi::setMaterialSpecular},
    {"setMaterialEmissive", materialapi::setMaterialEmissive},
    {"getMaterialAmbient", materialapi::getMaterialAmbient},
    {"getMaterialDiffuse", materialapi::getMaterialDiffuse},
    {"getMaterialSpecular", materialapi::getMaterialSpecular},
    {"getMaterialEmissive", materialapi::getMaterialEmissive},
    {"setMaterialShininess", materialapi::setMaterialShininess},
    {"getMaterialShininess", materialapi::getMaterialShininess},
    {"setMaterialAlpha", materialapi::setMaterialAlpha},
    {"getMaterialAlpha", materialapi::getMaterialAlpha},
    {nullptr, nullptr}};
