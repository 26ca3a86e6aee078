#include <scripting/api/ScriptApi.h>
#include <scripting/ScriptRunner.h>

namespace scriptapi {

ScriptRunner* runner() { return ScriptRunner::getScriptRunner(); }

std::string checkString(lua_State* state, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    return std::string(text, length);
}

void raise(lua_State* state, const std::string& message)
{
    lua_pushlstring(state, message.data(), message.size());
    lua_error(state);
    // lua_error does not return; the C++ build of Lua unwinds through here.
    __builtin_unreachable();
}

} // namespace scriptapi

namespace {

/// The replaced `print`: the arguments joined by single blanks into one line of
/// the running script's output. nil shows as "<nil> "; tables, functions,
/// userdata and threads add nothing but their separator.
int print(lua_State* state)
{
    ScriptRunner* running = scriptapi::runner();
    if (!running) return 0;
    std::string line;
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i)
    {
        if (i > 1) line += ' ';
        switch (lua_type(state, i))
        {
        case LUA_TSTRING:
        case LUA_TNUMBER:
        {
            // A copy is converted, so that a number argument stays a number.
            lua_pushvalue(state, i);
            size_t length = 0;
            const char* text = lua_tolstring(state, -1, &length);
            line.append(text, length);
            lua_pop(state, 1);
            break;
        }
        case LUA_TBOOLEAN: line += lua_toboolean(state, i) ? "true" : "false"; break;
        case LUA_TNIL: line += "<nil> "; break;
        default: break;
        }
    }
    // Output that cannot be written (a full disk) stops the script.
    if (!running->writeLog(line)) scriptapi::raise(state, running->getOutputError());
    return 0;
}

const luaL_Reg* const s_areas[] = {scriptapi::coreFunctions, scriptapi::modelFileFunctions,
                                   scriptapi::selectionFunctions, scriptapi::traversalFunctions, scriptapi::gridFunctions};

void registerArea(lua_State* state, const luaL_Reg* functions)
{
    for (const luaL_Reg* f = functions; f->name; ++f)
    {
        lua_pushcfunction(state, f->func);
        lua_setfield(state, -2, f->name);
    }
}

} // namespace

void registerScriptApi(lua_State* state)
{
    lua_pushcfunction(state, print);
    lua_setglobal(state, "print");
    lua_newtable(state);
    for (const luaL_Reg* area : s_areas) registerArea(state, area);
    lua_setglobal(state, "zelk");
}

bool isScriptFunction(const std::string& name)
{
    for (const luaL_Reg* area : s_areas)
        for (const luaL_Reg* f = area; f->name; ++f)
            if (name == f->name) return true;
    return false;
}
