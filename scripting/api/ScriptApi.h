// -*- c++ -*-
#ifndef ZELK_SCRIPTING_API_SCRIPTAPI
#define ZELK_SCRIPTING_API_SCRIPTAPI 1

// Debian's C++ build of Lua: its headers are included without an extern "C" wrapper.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <osg/Vec3d>

#include <string>
#include <vector>

class ModelBase;
class ScriptRunner;
class Tool;

/// Installs the global `print` (script output through the running runner) and
/// the table `zelk` into a fresh Lua state.
void registerScriptApi(lua_State* state);
/// True when the table `zelk` has a function of that name: a recorded line may call only those.
bool isScriptFunction(const std::string& name);

/// One area of the table `zelk`: its title (as the manual heads it) and its functions,
/// ending with {nullptr, nullptr}.
struct ScriptArea
{
    const char* title;
    const luaL_Reg* functions;
};
/// Every area, in registration order.
const std::vector<ScriptArea>& scriptAreas();

/// What every `zelk` function shares: each area of the API is one `luaL_Reg`
/// list, and each function reads all its arguments (raising Lua's argument
/// errors) before it changes anything.
namespace scriptapi {

/// The areas of the table, in registration order; each list ends with {nullptr, nullptr}.
extern const luaL_Reg coreFunctions[];
extern const luaL_Reg modelFileFunctions[];
extern const luaL_Reg hierarchyFunctions[];
extern const luaL_Reg selectionFunctions[];
extern const luaL_Reg traversalFunctions[];
extern const luaL_Reg gridFunctions[];
extern const luaL_Reg transformFunctions[];
extern const luaL_Reg transformationMatrixFunctions[];
extern const luaL_Reg modellingFunctions[];
extern const luaL_Reg mergeFunctions[];
extern const luaL_Reg creationFunctions[];
extern const luaL_Reg sliceFunctions[];
extern const luaL_Reg splitReverseFunctions[];
extern const luaL_Reg extrudeFunctions[];
extern const luaL_Reg shapeCreationFunctions[];
extern const luaL_Reg lightPointPaletteFunctions[];
extern const luaL_Reg texturePaletteFunctions[];
extern const luaL_Reg attributeFunctions[];
extern const luaL_Reg surfaceFunctions[];
extern const luaL_Reg mapTextureFunctions[];
extern const luaL_Reg texmapFunctions[];
extern const luaL_Reg commentFunctions[];
extern const luaL_Reg switchMaskFunctions[];
extern const luaL_Reg meshFunctions[];
extern const luaL_Reg textureAttributeFunctions[];
extern const luaL_Reg materialPaletteFunctions[];
extern const luaL_Reg colorPaletteFunctions[];
extern const luaL_Reg uvFunctions[];
extern const luaL_Reg shadeFunctions[];
extern const luaL_Reg reportFunctions[];
extern const luaL_Reg shaderPaletteFunctions[];
extern const luaL_Reg textureMappingPaletteFunctions[];

/// The running script's runner; null when none runs (the function then returns its neutral result).
ScriptRunner* runner();
/// The run's document; null when no script runs or the run has none.
ModelBase* scriptModel();
/// Whether the run records its lines: false for a batch run and without a run.
bool recordsLines();
/// A tool made for one call works on `model` as a current tool would: it records its
/// command unless the run is a batch run, and takes the document's selection.
void bindTool(Tool& tool, ModelBase* model);

/// Argument `index` as a string (Lua's string check); a string holding a NUL raises
/// an argument error, since every string the API takes ends at its first NUL somewhere.
std::string checkString(lua_State* state, int index);
/// Argument `index` as an integer, read as Lua's integer check reads it (a number or
/// a numeric string, truncated). A number whose integer part is no int (NaN, an
/// infinity, beyond the range of int) raises an argument error before anything changes.
int checkInteger(lua_State* state, int index);
/// Argument `index` as an integer by Lua's lenient conversion, for the arguments read
/// without a type check: a value that is not a number (or a numeric string) is 0; a
/// number is held to what `checkInteger` takes.
int toInteger(lua_State* state, int index);
/// Argument `index` as a number (Lua's number check; a numeric string counts).
double checkNumber(lua_State* state, int index);
/// Argument `index` as a flag by Lua truth: a missing argument, nil and false are false.
inline bool toFlag(lua_State* state, int index) { return lua_toboolean(state, index) != 0; }
/// A flag given as a boolean or a number: a boolean as it is; anything else through
/// the integer check (so nil raises its argument error), true when not 0.
bool checkNumericFlag(lua_State* state, int index);
/// Arguments `index` to `index` + 2 as a point or vector x, y, z (three number checks).
osg::Vec3d checkVector(lua_State* state, int index);
/// The points of a point list from argument `first` on. With `tableForm` and a table
/// at `first`, its number values (numeric strings too) in iteration order, three to a
/// point, other values skipped and an incomplete last point dropped. Otherwise the
/// arguments themselves: their count must be a multiple of three (else `countError`)
/// and each must be a number (else `valueError`); none gives no points.
std::vector<osg::Vec3d> checkPoints(lua_State* state, int first, bool tableForm, const char* countError,
                                    const char* valueError);

/// One name of an enumeration that scripts give by name (in upper case).
struct EnumName
{
    const char* name;
    int value;
};
/// Argument `index` (a string) as the value of one of `names`, compared without
/// regard to letter case; any other name raises `error` before anything changes.
int checkEnum(lua_State* state, int index, const std::vector<EnumName>& names, const char* error);
/// Argument `index` as a selection mode name ("polygon" is POLYGON); another name
/// raises "Invalid selection mode.".
int checkSelectionMode(lua_State* state, int index);

/// A file name given by a script, made absolute against the working folder, so that
/// a recorded line names the same file wherever the recording is replayed from.
std::string absoluteScriptPath(const std::string& path);

/// An optional trailing argument counts as present when the call reaches its position.
inline bool hasArgument(lua_State* state, int index) { return lua_gettop(state) >= index; }

inline int pushBoolean(lua_State* state, bool value)
{
    lua_pushboolean(state, value ? 1 : 0);
    return 1;
}
inline int pushString(lua_State* state, const std::string& value)
{
    lua_pushlstring(state, value.data(), value.size());
    return 1;
}
/// A point or vector as the three results x, y, z.
inline int pushVector(lua_State* state, const osg::Vec3d& value)
{
    for (int i = 0; i < 3; ++i) lua_pushnumber(state, value[i]);
    return 3;
}
/// Raises a Lua error with `message` as its text (never expanded as a format).
[[noreturn]] void raise(lua_State* state, const std::string& message);

} // namespace scriptapi

#endif
