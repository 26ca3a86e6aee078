// Runs a recorded script line through Lua 5.2 and captures the arguments of the
// `zelk.*` function it calls, as Lua values turned back into text.
#ifndef ZELK_TESTS_FRAMEWORK_LUACALL
#define ZELK_TESTS_FRAMEWORK_LUACALL 1

// Debian's C++ build of Lua: its headers are included without an extern "C" wrapper.
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

#include <string>
#include <vector>

struct LuaCall
{
    std::string function;
    /// One entry per argument: strings as they are, others as "<type>:" + tostring.
    std::vector<std::string> arguments;
    std::string error;
};

inline int luaCaptureCall(lua_State* L)
{
    LuaCall* call = static_cast<LuaCall*>(lua_touserdata(L, lua_upvalueindex(1)));
    call->function = lua_tostring(L, lua_upvalueindex(2));
    for (int i = 1; i <= lua_gettop(L); ++i)
    {
        if (lua_type(L, i) == LUA_TSTRING)
        {
            size_t n = 0;
            const char* s = lua_tolstring(L, i, &n);
            call->arguments.emplace_back(s, n);
        }
        else
        {
            lua_getglobal(L, "tostring");
            lua_pushvalue(L, i);
            lua_call(L, 1, 1);
            call->arguments.push_back(std::string(luaL_typename(L, i)) + ":" + lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }
    return 0;
}

/// Runs `chunk` with a `zelk` table whose every function records its call.
inline LuaCall runRecordedLine(const std::string& chunk)
{
    LuaCall call;
    lua_State* L = luaL_newstate();
    luaL_openlibs(L);
    lua_newtable(L);
    lua_newtable(L);
    lua_pushlightuserdata(L, &call);
    lua_pushcclosure(L, [](lua_State* S) -> int {
        lua_pushlightuserdata(S, lua_touserdata(S, lua_upvalueindex(1)));
        lua_pushvalue(S, 2); // the function name
        lua_pushcclosure(S, luaCaptureCall, 2);
        return 1;
    }, 1);
    lua_setfield(L, -2, "__index");
    lua_setmetatable(L, -2);
    lua_setglobal(L, "zelk");
    if (luaL_loadbuffer(L, chunk.data(), chunk.size(), "recorded") != LUA_OK || lua_pcall(L, 0, 0, 0) != LUA_OK)
        call.error = lua_tostring(L, -1);
    lua_close(L);
    return call;
}

#endif
