// zelk.setCurrentShaderIndex ... zelk.removeShaderPaths: the shader palette of the
// run's document, edited through the same operations as its window.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <palettes/ShaderPalette.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace shaderapi {

ShaderPalette* palette()
{
    ModelBase* m = scriptModel();
    return m ? m->getShaderPalette() : nullptr;
}

int pushIndex(lua_State* L, int index)
{
    lua_pushinteger(L, index);
    return 1;
}

// ------------------------------------------------------------ current shader and entries

int setCurrentShaderIndex(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    ModelBase* m = scriptModel();
    // Stored as given: a current index may name a shader that a later open brings.
    if (m && palette()) m->getCurrentEntries().setCurrentShaderIndex(index, recordsLines());
    return 0;
}

int getCurrentShaderIndex(lua_State* L)
{
    ModelBase* m = runner() ? scriptModel() : nullptr;
    return pushIndex(L, m && palette() ? m->getCurrentEntries().getCurrentShader() : -1);
}

int changeShaderIndex(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int oldIndex = checkInteger(L, 1);
    const int newIndex = checkInteger(L, 2);
    ShaderPalette* p = palette();
    return pushBoolean(L, p && p->changeIndex(oldIndex, newIndex, recordsLines(), 0));
}

int setShaderName(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    const std::string name = checkString(L, 2);
    ShaderPalette* p = palette();
    // An empty name is asked for; a run without a window gets an empty answer and keeps it.
    return pushBoolean(L, p && p->setShaderName(index, name, recordsLines()));
}

int getShaderName(lua_State* L)
{
    if (!runner()) return pushString(L, std::string());
    const int index = checkInteger(L, 1);
    ShaderPalette* p = palette();
    return pushString(L, p ? p->getShaderName(index) : std::string());
}

int openShaderPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    ShaderPalette* p = palette();
    // Opening is recorded also in batch mode: it is undone as one step.
    return pushBoolean(L, p && p->open(absoluteScriptPath(name), true, true));
}

int saveShaderPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const std::string name = checkString(L, 1);
    ShaderPalette* p = palette();
    return pushBoolean(L, p && p->save(absoluteScriptPath(name), true));
}

int newShader(lua_State* L)
{
    if (!runner()) return pushIndex(L, -1);
    const std::string name = checkString(L, 1);
    ShaderPalette* p = palette();
    // Always recorded, as the window's "New" is.
    return pushIndex(L, p ? p->newShader(name) : -1);
}

int getMaxShaderIndex(lua_State* L)
{
    ShaderPalette* p = runner() ? palette() : nullptr;
    return pushIndex(L, p ? p->getMaxIndex() : -1);
}

int removeShaderFromPalette(lua_State* L)
{
    if (!runner()) return pushBoolean(L, false);
    const int index = checkInteger(L, 1);
    ShaderPalette* p = palette();
    return pushBoolean(L, p && p->remove(index, recordsLines(), 0));
}

int removeUnusedShadersFromPalette(lua_State* L)
{
    ShaderPalette* p = runner() ? palette() : nullptr;
    return pushBoolean(L, p && p->removeUnused(recordsLines(), 0));
}

// ------------------------------------------------------------ type

int setShaderType(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    std::string word = checkString(L, 2);
    std::transform(word.begin(), word.end(), word.begin(), [](unsigned char c) { return std::toupper(c); });
    // Any word but "Cg" is the OpenGL Shading Language.
    if (ShaderPalette* p = palette()) p->setShaderType(index, word == "CG" ? ShaderPalette::CG : ShaderPalette::GLSL, recordsLines());
    return 0;
}

int getShaderType(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    ShaderPalette* p = palette();
    const int type = p ? p->getShaderType(index) : -1;
    return pushString(L, type == ShaderPalette::GLSL ? "GLSL" : type == ShaderPalette::CG ? "Cg" : "");
}

// ------------------------------------------------------------ OpenGL program lists

using AddProgram = void (ShaderPalette::*)(const int&, const std::string&, const bool&);
using RemoveProgram = void (ShaderPalette::*)(const int&, const int&, const bool&);
using ListPrograms = std::vector<std::string> (ShaderPalette::*)(const int&) const;

int addProgram(lua_State* L, AddProgram add)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const std::string fileName = checkString(L, 2);
    ShaderPalette* p = palette();
    // An empty name opens the chooser, which a run without a window answers with no file.
    if (p) (p->*add)(index, fileName, recordsLines());
    return 0;
}

int removeProgram(lua_State* L, RemoveProgram remove)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const int programIndex = checkInteger(L, 2);
    if (ShaderPalette* p = palette()) (p->*remove)(index, programIndex, recordsLines());
    return 0;
}

int listPrograms(lua_State* L, ListPrograms list)
{
    if (!runner()) return pushString(L, std::string());
    const int index = checkInteger(L, 1);
    ShaderPalette* p = palette();
    const std::vector<std::string> names = p ? (p->*list)(index) : std::vector<std::string>();
    lua_createtable(L, static_cast<int>(std::min<size_t>(names.size(), 1u << 20)), 0);
    for (size_t i = 0; i < names.size(); ++i)
    {
        lua_pushlstring(L, names[i].data(), names[i].size());
        lua_rawseti(L, -2, static_cast<int>(i + 1));
    }
    return 1;
}

int addOpenGLShaderVertexProgram(lua_State* L) { return addProgram(L, &ShaderPalette::addGlslVertexProgram); }
int addOpenGLShaderFragmentProgram(lua_State* L) { return addProgram(L, &ShaderPalette::addGlslFragmentProgram); }
int removeOpenGLShaderVertexProgram(lua_State* L) { return removeProgram(L, &ShaderPalette::removeGlslVertexProgram); }
int removeOpenGLShaderFragmentProgram(lua_State* L)
{
    return removeProgram(L, &ShaderPalette::removeGlslFragmentProgram);
}
int getOpenGLShaderVertexPrograms(lua_State* L) { return listPrograms(L, &ShaderPalette::getGlslVertexPrograms); }
int getOpenGLShaderFragmentPrograms(lua_State* L) { return listPrograms(L, &ShaderPalette::getGlslFragmentPrograms); }

// ------------------------------------------------------------ Cg fields

using SetText = void (ShaderPalette::*)(const int&, const std::string&, const bool&);
using GetText = std::string (ShaderPalette::*)(const int&) const;
using SetNumber = void (ShaderPalette::*)(const int&, const int&, const bool&);
using GetNumber = int (ShaderPalette::*)(const int&) const;

int setText(lua_State* L, SetText setter)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    const std::string value = checkString(L, 2);
    if (ShaderPalette* p = palette()) (p->*setter)(index, value, recordsLines());
    return 0;
}

int getText(lua_State* L, GetText getter)
{
    if (!runner()) return pushString(L, std::string());
    const int index = checkInteger(L, 1);
    ShaderPalette* p = palette();
    return pushString(L, p ? (p->*getter)(index) : std::string());
}

int setNumber(lua_State* L, SetNumber setter)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    // The recorded line quotes the profile: a numeric string counts as the number.
    const int value = checkInteger(L, 2);
    if (ShaderPalette* p = palette()) (p->*setter)(index, value, recordsLines());
    return 0;
}

int getNumber(lua_State* L, GetNumber getter)
{
    if (!runner()) return pushIndex(L, 0);
    const int index = checkInteger(L, 1);
    ShaderPalette* p = palette();
    return pushIndex(L, p ? (p->*getter)(index) : -1);
}

int setCgShaderVertexProgram(lua_State* L) { return setText(L, &ShaderPalette::setCgVertexProgram); }
int setCgShaderFragmentProgram(lua_State* L) { return setText(L, &ShaderPalette::setCgFragmentProgram); }
int getCgShaderVertexProgram(lua_State* L) { return getText(L, &ShaderPalette::getCgVertexProgram); }
int getCgShaderFragmentProgram(lua_State* L) { return getText(L, &ShaderPalette::getCgFragmentProgram); }
int setCgShaderVertexProgramProfile(lua_State* L) { return setNumber(L, &ShaderPalette::setCgVertexProfile); }
int setCgShaderFragmentProgramProfile(lua_State* L) { return setNumber(L, &ShaderPalette::setCgFragmentProfile); }
int getCgShaderVertexProgramProfile(lua_State* L) { return getNumber(L, &ShaderPalette::getCgVertexProfile); }
int getCgShaderFragmentProgramProfile(lua_State* L) { return getNumber(L, &ShaderPalette::getCgFragmentProfile); }
int setCgShaderVertexProgramEntryPoint(lua_State* L) { return setText(L, &ShaderPalette::setCgVertexEntryPoint); }
int setCgShaderFragmentProgramEntryPoint(lua_State* L) { return setText(L, &ShaderPalette::setCgFragmentEntryPoint); }
int getCgShaderVertexProgramEntryPoint(lua_State* L) { return getText(L, &ShaderPalette::getCgVertexEntryPoint); }
int getCgShaderFragmentProgramEntryPoint(lua_State* L) { return getText(L, &ShaderPalette::getCgFragmentEntryPoint); }

int removeShaderPaths(lua_State* L)
{
    if (!runner()) return 0;
    const int index = checkInteger(L, 1);
    if (ShaderPalette* p = palette()) p->removeShaderPaths(index, recordsLines());
    return 0;
}

} // namespace shaderapi

const luaL_Reg scriptapi::shaderPaletteFunctions[] = {
    {"setCurrentShaderIndex", shaderapi::setCurrentShaderIndex},
    {"getCurrentShaderIndex", shaderapi::getCurrentShaderIndex},
    {"changeShaderIndex", shaderapi::changeShaderIndex},
    {"setShaderName", shaderapi::setShaderName},
    {"getShaderName", shaderapi::getShaderName},
    {"openShaderPalette", shaderapi::openShaderPalette},
    {"saveShaderPalette", shaderapi::saveShaderPalette},
    {"newShader", shaderapi::newShader},
    {"getMaxShaderIndex", shaderapi::getMaxShaderIndex},
    {"removeShaderFromPalette", shaderapi::removeShaderFromPalette},
    {"removeUnusedShadersFromPalette", shaderapi::removeUnusedShadersFromPalette},
    {"setShaderType", shaderapi::setShaderType},
    {"getShaderType", shaderapi::getShaderType},
    {"addOpenGLShaderVertexProgram", shaderapi::addOpenGLShaderVertexProgram},
    {"removeOpenGLShaderVertexProgram", shaderapi::removeOpenGLShaderVertexProgram},
    {"getOpenGLShaderVertexPrograms", shaderapi::getOpenGLShaderVertexPrograms},
    {"addOpenGLShaderFragmentProgram", shaderapi::addOpenGLShaderFragmentProgram},
    {"removeOpenGLShaderFragmentProgram", shaderapi::removeOpenGLShaderFragmentProgram},
    {"getOpenGLShaderFragmentPrograms", shaderapi::getOpenGLShaderFragmentPrograms},
    {"setCgShaderVertexProgram", shaderapi::setCgShaderVertexProgram},
    {"getCgShaderVertexProgram", shaderapi::getCgShaderVertexProgram},
    {"setCgShaderFragmentProgram", shaderapi::setCgShaderFragmentProgram},
    {"getCgShaderFragmentProgram", shaderapi::getCgShaderFragmentProgram},
    {"setCgShaderVertexProgramProfile", shaderapi::setCgShaderVertexProgramProfile},
    {"getCgShaderVertexProgramProfile", shaderapi::getCgShaderVertexProgramProfile},
    {"setCgShaderFragmentProgramProfile", shaderapi::setCgShaderFragmentProgramProfile},
    {"getCgShaderFragmentProgramProfile", shaderapi::getCgShaderFragmentProgramProfile},
    {"setCgShaderVertexProgramEntryPoint", shaderapi::setCgShaderVertexProgramEntryPoint},
    {"getCgShaderVertexProgramEntryPoint", shaderapi::getCgShaderVertexProgramEntryPoint},
    {"setCgShaderFragmentProgramEntryPoint", shaderapi::setCgShaderFragmentProgramEntryPoint},
    {"getCgShaderFragmentProgramEntryPoint", shaderapi::getCgShaderFragmentProgramEntryPoint},
    {"removeShaderPaths", shaderapi::removeShaderPaths},
    {nullptr, nullptr}};
