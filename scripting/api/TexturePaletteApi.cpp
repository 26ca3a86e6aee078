// zelk.loadTexture ... zelk.makeTexturePathsAbsolute: the texture palette of the run's
// document, as its window's menus edit it. Texture file names are taken with '\' as
// their separator, as the palette stores them; palette files are paths on disk.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Util.h>

#include <palettes/TexturePalette.h>


#include <set>
#include <string>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace texturepaletteapi {

TexturePalette* palette()
{
    ModelBase* m = scriptModel();
    return m ? m->getTexturePalette() : nullptr;
}

int loadTexture(lua_State* L)
{
    if (!runner()) return lua_pushinteger(L, -1), 1;
    const std::string name = Util::toBackslashes(checkString(L, 1));
    TexturePalette* p = palette();
    lua_pushinteger(L, p ? p->loadTexture(name, recordsLines()) : -1);
    return 1;
}

int loadTextures(lua_State* L)
{
    std::set<std::string> names;
    for (int i = 1; i <= lua_gettop(L); ++i) names.insert(checkString(L, i));
    TexturePalette* p = runner() ? palette() : nullptr;
    if (!p) return 0;
    std::set<std::string> stored;
    for (const std::string& name : names) stored.insert(Util::toBackslashes(name));
    p->loadTextures(stored, recordsLines());
    return 0;
}

int replaceTexture(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    const std::string name = Util::toBackslashes(checkString(L, 2));
    TexturePalette* p = palette();
    return pushBoolean(L, p && p->replaceTexture(index, name, true, recordsLines()));
}

int getTextureIndex(lua_State* L)
{
    if (!runner()) return lua_pushinteger(L, -1), 1;
    const std::string name = Util::toBackslashes(checkString(L, 1));
    TexturePalette* p = palette();
    lua_pushinteger(L, p ? p->getTextureIndex(name) : -1);
    return 1;
}

int getMaxTextureIndex(lua_State* L)
{
    TexturePalette* p = runner() ? palette() : nullptr;
    lua_pushinteger(L, p ? p->getMaxTextureIndex() : -1);
    return 1;
}

int getTextureFilename(lua_State* L)
{
    if (!runner()) return pushString(L, std::string());
    const int index = checkInteger(L, 1);
    TexturePalette* p = palette();
    return pushString(L, p ? p->getTextureFileName(index).fileName : std::string());
}

int getTextureSize(lua_State* L)
{
    int width = -1, height = -1;
    if (runner())
    {
        const int index = checkInteger(L, 1);
        TexturePalette* p = palette();
        const TexturePalette::Entry entry = p ? p->getTextureFileName(index) : TexturePalette::Entry();
        if (entry.image.valid())
        {
            width = entry.image->s();
            height = entry.image->t();
        }
    }
    lua_pushinteger(L, width);
    lua_pushinteger(L, height);
    return 2;
}

int setCurrentTextureIndex(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    ModelBase* m = scriptModel();
    if (!m || !palette()) return 0;
    m->getCurrentEntries().setCurrentTexture(index, recordsLines());
    return 0;
}

int getCurrentTextureIndex(lua_State* L)
{
    ModelBase* m = runner() ? scriptModel() : nullptr;
    lua_pushinteger(L, m && palette() ? m->getCurrentEntries().getCurrentTexture() : -1);
    return 1;
}

int changeTextureIndex(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int oldIndex = checkInteger(L, 1);
    const int newIndex = checkInteger(L, 2);
    TexturePalette* p = palette();
    return pushBoolean(L, p && p->changeIndex(oldIndex, newIndex, recordsLines(), 0));
}

int openTexturePalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    TexturePalette* p = palette();
    // A name too short to be "x.rtp" is refused as given: a folder in front would hide that.
    const std::string path = name.size() < 5 ? name : absoluteScriptPath(name);
    // Opening is recorded also in batch mode: it is undone as one step.
    return pushBoolean(L, p && p->open(path, true, true));
}

int saveTexturePalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    TexturePalette* p = palette();
    return pushBoolean(L, p && p->save(absoluteScriptPath(name), true));
}

int removeTextureFromPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    TexturePalette* p = palette();
    return pushBoolean(L, p && p->remove(index, recordsLines(), 0));
}

int removeUnusedTexturesFromPalette(lua_State* L)
{
    TexturePalette* p = runner() ? palette() : nullptr;
    return pushBoolean(L, p && p->removeUnused(recordsLines(), 0));
}

int removeTexturePath(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    TexturePalette* p = palette();
    return pushBoolean(L, p && p->removeTexturePath(index, recordsLines()));
}

int changeAllTexturePaths(lua_State* L)
{
    if (!runner()) return 0;
    const std::string folder = Util::toBackslashes(checkString(L, 1));
    if (TexturePalette* p = palette()) p->changeAllTexturePaths(folder, recordsLines());
    return 0;
}

int removeAllTexturePaths(lua_State* L)
{
    if (TexturePalette* p = runner() ? palette() : nullptr) p->changeAllTexturePaths(std::string(), recordsLines());
    return 0;
}

int makeTexturePathsRelative(lua_State* L)
{
    if (TexturePalette* p = runner() ? palette() : nullptr) p->makePathsRelative(recordsLines());
    return 0;
}

int makeTexturePathsAbsolute(lua_State* L)
{
    if (TexturePalette* p = runner() ? palette() : nullptr) p->makePathsAbsolute(recordsLines());
    return 0;
}

} // namespace texturepaletteapi

const luaL_Reg scriptapi::texturePaletteFunctions[] = {
    {"loadTexture", texturepaletteapi::loadTexture},
    {"loadTextures", texturepaletteapi::loadTextures},
    {"replaceTexture", texturepaletteapi::replaceTexture},
    {"getTextureIndex", texturepaletteapi::getTextureIndex},
    {"getMaxTextureIndex", texturepaletteapi::getMaxTextureIndex},
    {"getTextureFilename", texturepaletteapi::getTextureFilename},
    {"getTextureSize", texturepaletteapi::getTextureSize},
    {"setCurrentTextureIndex", texturepaletteapi::setCurrentTextureIndex},
    {"getCurrentTextureIndex", texturepaletteapi::getCurrentTextureIndex},
    {"changeTextureIndex", texturepaletteapi::changeTextureIndex},
    {"openTexturePalette", texturepaletteapi::openTexturePalette},
    {"saveTexturePalette", texturepaletteapi::saveTexturePalette},
    {"removeTextureFromPalette", texturepaletteapi::removeTextureFromPalette},
    {"removeUnusedTexturesFromPalette", texturepaletteapi::removeUnusedTexturesFromPalette},
    {"removeTexturePath", texturepaletteapi::removeTexturePath},
    {"changeAllTexturePaths", texturepaletteapi::changeAllTexturePaths},
    {"removeAllTexturePaths", texturepaletteapi::removeAllTexturePaths},
    {"makeTexturePathsRelative", texturepaletteapi::makeTexturePathsRelative},
    {"makeTexturePathsAbsolute", texturepaletteapi::makeTexturePathsAbsolute},
    {nullptr, nullptr}};
