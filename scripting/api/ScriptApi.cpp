#include <scripting/api/ScriptApi.h>
#include <scripting/ScriptRunner.h>

#include <framework/Tool.h>

#include <framework/base/FloatRange.h>
#include <framework/base/Util.h>

#include <selection/Selection.h>

#include <cstring>
#include <unistd.h>

namespace scriptapi {

ScriptRunner* runner() { return ScriptRunner::getScriptRunner(); }

ModelBase* scriptModel()
{
    ScriptRunner* run = runner();
    return run ? run->getCurrentModel() : nullptr;
}

bool recordsLines()
{
    ScriptRunner* run = runner();
    return run && run->recordFlag();
}

void bindTool(Tool& tool, ModelBase* model)
{
    tool.recordOnNextApply = recordsLines();
    tool.setModel(model);
}

std::string absoluteScriptPath(const std::string& path)
{
    if (path.empty() || path[0] == '/') return path;
    std::string cwd(4096, '\0');
    if (!::getcwd(&cwd[0], cwd.size())) return path;
    cwd.resize(std::char_traits<char>::length(cwd.c_str()));
    return Util::makeAbsolutePath(path, cwd + "/");
}

std::string checkString(lua_State* state, int index)
{
    size_t length = 0;
    const char* text = luaL_checklstring(state, index, &length);
    // Names, comments, paths and labels all end at a NUL on their way into records and
    // file names: the string would be cut short without a word.
    if (std::memchr(text, 0, length)) luaL_argerror(state, index, "string contains a NUL character");
    return std::string(text, length);
}

namespace {

/// The integer part of `value`, which Lua's integer check would take; a number with
/// none an int can hold raises the argument error of `index`, rather than going on
/// as 0 or as the nearest end of the range.
int integerArgument(lua_State* state, int index, double value)
{
    if (!zelk::fitsInt(value)) luaL_argerror(state, index, "number has no integer representation");
    return static_cast<int>(value);
}

} // namespace

int checkInteger(lua_State* state, int index) { return integerArgument(state, index, luaL_checknumber(state, index)); }

int toInteger(lua_State* state, int index)
{
    int isNumber = 0;
    const double value = lua_tonumberx(state, index, &isNumber);
    return isNumber ? integerArgument(state, index, value) : 0;
}

double checkNumber(lua_State* state, int index) { return luaL_checknumber(state, index); }

bool checkNumericFlag(lua_State* state, int index)
{
    if (lua_type(state, index) == LUA_TBOOLEAN) return toFlag(state, index);
    return checkInteger(state, index) != 0;
}

osg::Vec3d checkVector(lua_State* state, int index)
{
    const double x = checkNumber(state, index);
    const double y = checkNumber(state, index + 1);
    const double z = checkNumber(state, index + 2);
    return osg::Vec3d(x, y, z);
}

std::vector<osg::Vec3d> checkPoints(lua_State* state, int first, bool tableForm, const char* countError,
                                    const char* valueError)
{
    std::vector<double> values;
    if (tableForm && lua_type(state, first) == LUA_TTABLE)
    {
        lua_pushnil(state);
        while (lua_next(state, first) != 0)
        {
            int isNumber = 0;
            const double value = lua_tonumberx(state, -1, &isNumber);
            if (isNumber) values.push_back(value);
            lua_pop(state, 1);
        }
    }
    else
    {
        const int count = lua_gettop(state) - first + 1;
        if (count > 0 && count % 3 != 0) raise(state, countError);
        for (int i = first; i < first + count; ++i)
        {
            int isNumber = 0;
            const double value = lua_tonumberx(state, i, &isNumber);
            if (!isNumber) raise(state, valueError);
            values.push_back(value);
        }
    }
    std::vector<osg::Vec3d> points;
    for (size_t i = 0; i + 2 < values.size(); i += 3)
        points.emplace_back(values[i], values[i + 1], values[i + 2]);
    return points;
}

int checkEnum(lua_State* state, int index, const std::vector<EnumName>& names, const char* error)
{
    const std::string name = Util::toUpper(checkString(state, index));
    for (const EnumName& entry : names)
        if (name == entry.name) return entry.value;
    raise(state, error);
}

int checkSelectionMode(lua_State* state, int index)
{
    const int mode = Util::stringToSelectionMode(checkString(state, index));
    if (mode < VERTEX_MODE || mode > LIGHTPOINTSYSTEM_MODE) raise(state, "Invalid selection mode.");
    return mode;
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

const std::vector<ScriptArea> s_areas = {
    {"Core", scriptapi::coreFunctions},
    {"Model files", scriptapi::modelFileFunctions},
    {"Hierarchy", scriptapi::hierarchyFunctions},
    {"Selection", scriptapi::selectionFunctions},
    {"Traversal and macros", scriptapi::traversalFunctions},
    {"Grid and pivot", scriptapi::gridFunctions},
    {"Move, rotate and scale", scriptapi::transformFunctions},
    {"Transformation matrices", scriptapi::transformationMatrixFunctions},
    {"Mirror and quantify", scriptapi::modellingFunctions},
    {"Merge", scriptapi::mergeFunctions},
    {"Creation", scriptapi::creationFunctions},
    {"Slice", scriptapi::sliceFunctions},
    {"Split and reverse", scriptapi::splitReverseFunctions},
    {"Extrude and revolve", scriptapi::extrudeFunctions},
    {"Disks and spheres", scriptapi::shapeCreationFunctions},
    {"Attributes", scriptapi::attributeFunctions},
    {"Surface", scriptapi::surfaceFunctions},
    {"Comments", scriptapi::commentFunctions},
    {"Light point palette", scriptapi::lightPointPaletteFunctions},
    {"Switch masks", scriptapi::switchMaskFunctions},
    {"Map texture", scriptapi::mapTextureFunctions},
    {"Subdivide and simplify", scriptapi::meshFunctions},
    {"Texture maps", scriptapi::texmapFunctions},
    {"Texture attributes", scriptapi::textureAttributeFunctions},
    {"Texture palette", scriptapi::texturePaletteFunctions},
    {"Material palette", scriptapi::materialPaletteFunctions},
    {"Color palette", scriptapi::colorPaletteFunctions},
    {"UV editing", scriptapi::uvFunctions},
    {"Shade", scriptapi::shadeFunctions},
    {"Reports", scriptapi::reportFunctions},
    {"Shader palette", scriptapi::shaderPaletteFunctions},
    {"Texture mapping palette", scriptapi::textureMappingPaletteFunctions},
};

} // namespace

void registerScriptApi(lua_State* state)
{
    lua_pushcfunction(state, print);
    lua_setglobal(state, "print");
    lua_newtable(state);
    for (const ScriptArea& area : s_areas) luaL_setfuncs(state, area.functions, 0);
    lua_setglobal(state, "zelk");
}

bool isScriptFunction(const std::string& name)
{
    for (const ScriptArea& area : s_areas)
        for (const luaL_Reg* f = area.functions; f->name; ++f)
            if (name == f->name) return true;
    return false;
}

const std::vector<ScriptArea>& scriptAreas() { return s_areas; }
