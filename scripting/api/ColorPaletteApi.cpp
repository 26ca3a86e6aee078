// zelk.setCurrentColorIndex ... zelk.saveColorPalette: the current colour of the run's
// document and its colour palette, through the same operations as the window.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>

#include <palettes/ColorPalette.h>

#include <fltapi/Record.h>

#include <cstdint>
#include <string>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace colorapi {

ColorPalette* palette()
{
    ModelBase* m = scriptModel();
    return m ? m->getColorPalette() : nullptr;
}

/// The packed word of a colour: red, green and blue from their low eight bits, alpha 255.
uint32_t packedWord(int red, int green, int blue)
{
    return (uint32_t(red & 0xFF) << 24) | (uint32_t(green & 0xFF) << 16) | (uint32_t(blue & 0xFF) << 8) | 0xFFu;
}

// ------------------------------------------------------------ the current colour

int setCurrentColorIndex(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    // Stored as given, without a range test.
    if (ModelBase* m = scriptModel()) m->getCurrentEntries().setCurrentColorIndex(index, recordsLines());
    return 0;
}

int setCurrentColorIntensity(lua_State* L)
{
    if (!runner()) return 0;
    const int intensity = checkInteger(L, 1);
    if (ModelBase* m = scriptModel()) m->getCurrentEntries().setCurrentColorIntensity(intensity, recordsLines());
    return 0;
}

int getCurrentColorIndex(lua_State* L)
{
    ModelBase* m = runner() ? scriptModel() : nullptr;
    lua_pushinteger(L, m ? m->getCurrentEntries().getCurrentColorIndex() : -1);
    return 1;
}

int getCurrentColorIntensity(lua_State* L)
{
    ModelBase* m = runner() ? scriptModel() : nullptr;
    lua_pushinteger(L, m ? m->getCurrentEntries().getCurrentColorIntensity() : -1);
    return 1;
}

int setCurrentColorRGB(lua_State* L)
{
    if (!runner()) return 0;
    const int red = checkInteger(L, 1);
    const int green = checkInteger(L, 2);
    const int blue = checkInteger(L, 3);
    if (ModelBase* m = scriptModel())
    {
        const uint32_t word = packedWord(red, green, blue);
        m->getCurrentEntries().setCurrentRgbColor(word, recordsLines() && word != m->getCurrentEntries().getCurrentPackedColor());
    }
    return 0;
}

int getCurrentColorRGB(lua_State* L)
{
    if (!runner())
    {
        lua_pushinteger(L, -1);
        return 1;
    }
    ModelBase* m = scriptModel();
    const uint32_t word = m ? m->getCurrentEntries().getCurrentPackedColor() : 0u;
    lua_pushinteger(L, (word >> 24) & 0xFF);
    lua_pushinteger(L, (word >> 16) & 0xFF);
    lua_pushinteger(L, (word >> 8) & 0xFF);
    return 3;
}

// ------------------------------------------------------------ the palette

int openColorPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    ColorPalette* p = palette();
    return pushBoolean(L, p && p->open(absoluteScriptPath(name), true, true));
}

int saveColorPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    ColorPalette* p = palette();
    return pushBoolean(L, p && p->save(absoluteScriptPath(name), true));
}

int setPaletteColor(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    const int red = checkInteger(L, 2);
    const int green = checkInteger(L, 3);
    const int blue = checkInteger(L, 4);
    for (int component : {red, green, blue})
        if (component < 0 || component > 255) return pushBoolean(L, false);
    ColorPalette* p = palette();
    if (!p || index < 0 || index >= ColorPalette::NUM_ENTRIES) return pushBoolean(L, false);
    return pushBoolean(L, p->setPaletteColor(index, fltapi::PackedColor::fromWord(packedWord(red, green, blue)),
                                             recordsLines()));
}

int getPaletteColor(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    ColorPalette* p = palette();
    fltapi::PackedColor color;
    if (!p || !p->getPaletteColor(index, color)) raise(L, "Failed to get palette color.");
    lua_pushinteger(L, color.r);
    lua_pushinteger(L, color.g);
    lua_pushinteger(L, color.b);
    return 3;
}

} // namespace colorapi

const luaL_Reg scriptapi::colorPaletteFunctions[] = {
    {"setCurrentColorIndex", colorapi::setCurrentColorIndex},
    {"setCurrentColorIntensity", colorapi::setCurrentColorIntensity},
    {"getCurrentColorIndex", colorapi::getCurrentColorIndex},
    {"getCurrentColorIntensity", colorapi::getCurrentColorIntensity},
    {"setCurrentColorRGB", colorapi::setCurrentColorRGB},
    {"getCurrentColorRGB", colorapi::getCurrentColorRGB},
    {"openColorPalette", colorapi::openColorPalette},
    {"saveColorPalette", colorapi::saveColorPalette},
    {"setPaletteColor", colorapi::setPaletteColor},
    {"getPaletteColor", colorapi::getPaletteColor},
    {nullptr, nullptr}};
