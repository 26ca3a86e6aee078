// zelk.setCurrentTextureMappingIndex ... zelk.getTextureMappingRepetitions: the texture
// mapping palette of the run's document, edited through the same operations as its window.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <palettes/TextureMappingPalette.h>

#include <string>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace texturemappingapi {

TextureMappingPalette* palette()
{
    ModelBase* m = scriptModel();
    return m ? m->getTextureMappingPalette() : nullptr;
}

int pushIndex(lua_State* L, int index)
{
    lua_pushinteger(L, index);
    return 1;
}

int setCurrentTextureMappingIndex(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    ModelBase* m = scriptModel();
    // Stored as given: a current index may name a mapping that a later open brings.
    if (m && palette()) m->getCurrentEntries().setCurrentTextureMapping(index, recordsLines());
    return 0;
}

int getCurrentTextureMappingIndex(lua_State* L)
{
    ModelBase* m = runner() ? scriptModel() : nullptr;
    return pushIndex(L, m && palette() ? m->getCurrentEntries().getCurrentTextureMapping() : -1);
}

int changeTextureMappingIndex(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int oldIndex = checkInteger(L, 1);
    const int newIndex = checkInteger(L, 2);
    TextureMappingPalette* p = palette();
    return pushBoolean(L, p && p->changeIndex(oldIndex, newIndex, recordsLines(), 0));
}

int openTextureMappingPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    TextureMappingPalette* p = palette();
    // Opening is recorded also in batch mode: it is undone as one step.
    return pushBoolean(L, p && p->open(absoluteScriptPath(name), true, true));
}

int saveTextureMappingPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    TextureMappingPalette* p = palette();
    return pushBoolean(L, p && p->save(absoluteScriptPath(name), true));
}

int removeTextureMappingFromPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    TextureMappingPalette* p = palette();
    return pushBoolean(L, p && p->remove(index, recordsLines(), 0));
}

int removeUnusedTextureMappingsFromPalette(lua_State* L)
{
    TextureMappingPalette* p = runner() ? palette() : nullptr;
    return pushBoolean(L, p && p->removeUnused(recordsLines(), 0));
}

int getMaxTextureMappingIndex(lua_State* L)
{
    TextureMappingPalette* p = runner() ? palette() : nullptr;
    return pushIndex(L, p ? p->getMaxIndex() : -1);
}

int setTextureMappingName(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const std::string name = checkString(L, 2);
    if (TextureMappingPalette* p = palette()) p->setName(index, name, recordsLines());
    return 0;
}

int getTextureMappingName(lua_State* L)
{
    if (!runner()) return pushString(L, std::string());
    const int index = checkInteger(L, 1);
    TextureMappingPalette* p = palette();
    return pushString(L, p ? p->getName(index) : std::string());
}

int getTextureMappingType(lua_State* L)
{
    if (!runner()) return pushString(L, std::string());
    const int index = checkInteger(L, 1);
    TextureMappingPalette* p = palette();
    return pushString(L, p ? TextureMappingPalette::typeWord(p->getType(index)) : std::string());
}

int setTextureMappingUV(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const int number = checkInteger(L, 2);
    const double u = checkNumber(L, 3);
    const double v = checkNumber(L, 4);
    if (TextureMappingPalette* p = palette()) p->setUv(index, number, u, v, recordsLines());
    return 0;
}

int getTextureMappingUV(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const int number = checkInteger(L, 2);
    TextureMappingPalette* p = palette();
    double u = 0.0, v = 0.0;
    if (!p || !p->getUv(index, number, u, v)) return 0;
    lua_pushnumber(L, u);
    lua_pushnumber(L, v);
    return 2;
}

int setTextureMappingRepetitions(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const double repetitions = checkNumber(L, 2);
    if (TextureMappingPalette* p = palette()) p->setRepetitions(index, repetitions, recordsLines());
    return 0;
}

int getTextureMappingRepetitions(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    TextureMappingPalette* p = palette();
    lua_pushnumber(L, p ? p->getRepetitions(index) : 0.0);
    return 1;
}

} // namespace texturemappingapi

const luaL_Reg scriptapi::textureMappingPaletteFunctions[] = {
    {"setCurrentTextureMappingIndex", texturemappingapi::setCurrentTextureMappingIndex},
    {"getCurrentTextureMappingIndex", texturemappingapi::getCurrentTextureMappingIndex},
    {"changeTextureMappingIndex", texturemappingapi::changeTextureMappingIndex},
    {"openTextureMappingPalette", texturemappingapi::openTextureMappingPalette},
    {"saveTextureMappingPalette", texturemappingapi::saveTextureMappingPalette},
    {"removeTextureMappingFromPalette", texturemappingapi::removeTextureMappingFromPalette},
    {"removeUnusedTextureMappingsFromPalette", texturemappingapi::removeUnusedTextureMappingsFromPalette},
    {"getMaxTextureMappingIndex", texturemappingapi::getMaxTextureMappingIndex},
    {"setTextureMappingName", texturemappingapi::setTextureMappingName},
    {"getTextureMappingName", texturemappingapi::getTextureMappingName},
    {"getTextureMappingType", texturemappingapi::getTextureMappingType},
    {"setTextureMappingUV", texturemappingapi::setTextureMappingUV},
    {"getTextureMappingUV", texturemappingapi::getTextureMappingUV},
    {"setTextureMappingRepetitions", texturemappingapi::setTextureMappingRepetitions},
    {"getTextureMappingRepetitions", texturemappingapi::getTextureMappingRepetitions},
    {nullptr, nullptr}};
