// zelk.getVersion and the traversal and core functions: tolerance, the single
// selected node's children and vertices, traverse and executeMacro.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <framework/base/Preferences.h>

#include <cmath>

using namespace scriptapi;

namespace {

int getVersion(lua_State* L)
{
    lua_pushnumber(L, 2.9);
    return 1;
}

int getTolerance(lua_State* L)
{
    lua_pushnumber(L, runner() ? Preferences::instance()->getTolerance() : 0.0);
    return 1;
}

int setTolerance(lua_State* L)
{
    const double tolerance = checkNumber(L, 1);
    // Every distance compared with a tolerance that is no number is out of it.
    if (!std::isfinite(tolerance)) raise(L, "Invalid tolerance.");
    if (!runner()) return 0;
    Preferences::instance()->setTolerance(tolerance);
    return 0;
}

int getNumChildren(lua_State* L)
{
    ScriptRunner* r = runner();
    lua_pushinteger(L, r ? r->getNumChildren() : 0);
    return 1;
}

int getNumVertices(lua_State* L)
{
    ScriptRunner* r = runner();
    lua_pushinteger(L, r ? r->getNumVertices() : 0);
    return 1;
}

/// Holds a callback in the registry for the length of one traverse call.
class CallbackReference
{
public:
    /// Takes the value on top of the stack off it; a function is kept, anything else dropped.
    explicit CallbackReference(lua_State* L) : _state(L)
    {
        if (lua_isfunction(L, -1)) _reference = luaL_ref(L, LUA_REGISTRYINDEX);
        else lua_pop(L, 1);
    }
    ~CallbackReference()
    {
        if (_reference != LUA_NOREF) luaL_unref(_state, LUA_REGISTRYINDEX, _reference);
    }
    CallbackReference(const CallbackReference&) = delete;
    CallbackReference& operator=(const CallbackReference&) = delete;
    int get() const { return _reference; }

private:
    lua_State* _state;
    int _reference = LUA_NOREF;
};

int traverse(lua_State* L)
{
    if (lua_gettop(L) != 2) raise(L, "Invalid number of arguments to traverse.");
    std::string error;
    {
        CallbackReference post(L);
        CallbackReference pre(L);
        if (pre.get() == LUA_NOREF && post.get() == LUA_NOREF)
            error = "At least one of the pre/post-callbacks has to be valid.";
        else if (ScriptRunner* r = runner())
            r->traverse(pre.get(), post.get(), L, error);
        else
            error = "Internal error.";
    }
    // The references are released before the error leaves the function.
    if (!error.empty()) raise(L, error);
    return 0;
}

int executeMacro(lua_State* L)
{
    ScriptRunner* r = runner();
    if (!r) raise(L, "Internal error.");
    const int count = lua_gettop(L);
    if (count % 2 == 0) raise(L, "Invalid number of parameters to executeMacro.");
    const std::string scriptFile = checkString(L, 1);
    std::vector<MacroParameter> parameters;
    for (int i = 2; i < count; i += 2)
    {
        MacroParameter parameter;
        parameter.name = checkString(L, i);
        switch (lua_type(L, i + 1))
        {
        case LUA_TBOOLEAN:
            parameter.kind = MacroParameter::BOOLEAN;
            parameter.booleanValue = toFlag(L, i + 1);
            break;
        case LUA_TNUMBER:
            parameter.kind = MacroParameter::NUMBER;
            parameter.numberValue = checkNumber(L, i + 1);
            break;
        case LUA_TSTRING:
            parameter.kind = MacroParameter::STRING;
            parameter.stringValue = checkString(L, i + 1);
            break;
        default:
            // A value of no parameter type sets no global in the macro's run.
            parameter.kind = -1;
            break;
        }
        parameters.push_back(parameter);
    }
    std::string refusal;
    if (!r->executeMacro(scriptFile, parameters, refusal))
        raise(L, refusal.empty() ? "Macro " + scriptFile + " failed.\n" : refusal);
    return pushBoolean(L, true);
}

} // namespace

const luaL_Reg scriptapi::coreFunctions[] = {{"getVersion", getVersion}, {nullptr, nullptr}};

const luaL_Reg scriptapi::traversalFunctions[] = {{"executeMacro", executeMacro},     {"traverse", traverse},
                                                  {"getNumChildren", getNumChildren}, {"getNumVertices", getNumVertices},
                                                  {"getTolerance", getTolerance},     {"setTolerance", setTolerance},
                                                  {nullptr, nullptr}};
