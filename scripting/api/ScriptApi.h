// -*- c++ -*-
#ifndef ZELK_SCRIPTING_API_SCRIPTAPI
#define ZELK_SCRIPTING_API_SCRIPTAPI 1

// Debian's C++ build of Lua: its headers are included without an extern "C" wrapper.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <string>

class ScriptRunner;

/// Installs the global `print` (script output through the running runner) and
/// the table `zelk` into a fresh Lua state.
void registerScriptApi(lua_State* state);
/// True when the table `zelk` has a function of that name: a recorded line may call only those.
bool isScriptFunction(const std::string& name);

/// What every `zelk` function shares: each area of the API is one `luaL_Reg`
/// list, and each function reads all its arguments (raising Lua's argument
/// errors) before it changes anything.
namespace scriptapi {

/// The areas of the table, in registration order; each list ends with {nullptr, nullptr}.
extern const luaL_Reg coreFunctions[];
extern const luaL_Reg modelFileFunctions[];
extern const luaL_Reg selectionFunctions[];
extern const luaL_Reg traversalFunctions[];
extern const luaL_Reg gridFunctions[];

/// The running script's runner; null when none runs (the function then returns its neutral result).
ScriptRunner* runner();

/// Argument `index` as a string (Lua's string check).
std::string checkString(lua_State* state, int index);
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
/// Raises a Lua error with `message` as its text (never expanded as a format).
[[noreturn]] void raise(lua_State* state, const std::string& message);

} // namespace scriptapi

#endif
