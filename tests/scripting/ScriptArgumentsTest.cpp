// The argument helpers of the zelk table, through functions added to it the way an
// area adds one: the function and its row in the area's luaL_Reg list.
#include <scripting/api/ScriptApi.h>

#include <gtest/gtest.h>

#include <memory>

using namespace scriptapi;

namespace {

// ------------------------------------------------------------ an example function

/// zelk.midpoint(x1, y1, z1, x2, y2, z2): the point halfway between two points.
int midpoint(lua_State* L)
{
    const osg::Vec3d from = checkVector(L, 1);
    const osg::Vec3d to = checkVector(L, 4);
    return pushVector(L, (from + to) * 0.5);
}

// ------------------------------------------------------------ probes of the other helpers

int integerProbe(lua_State* L)
{
    lua_pushinteger(L, checkInteger(L, 1));
    return 1;
}

int looseIntegerProbe(lua_State* L)
{
    lua_pushinteger(L, toInteger(L, 1));
    return 1;
}

int flagProbe(lua_State* L) { return pushBoolean(L, checkNumericFlag(L, 1)); }

/// The points as one line "x y z|x y z"; the table form only for the first list.
int pointsProbe(lua_State* L)
{
    const bool tableForm = toFlag(L, 1);
    std::string line;
    for (const osg::Vec3d& p : checkPoints(L, 2, tableForm, "Incorrect number of points.", "Incorrect point."))
        line += (line.empty() ? "" : "|") + std::to_string(static_cast<int>(p.x())) + " " +
                std::to_string(static_cast<int>(p.y())) + " " + std::to_string(static_cast<int>(p.z()));
    return pushString(L, line);
}

int sourceProbe(lua_State* L)
{
    lua_pushinteger(L, checkEnum(L, 1, {{"CLIPBOARD", 0}, {"FILE", 1}}, "Invalid differences source type."));
    return 1;
}

int modeProbe(lua_State* L)
{
    lua_pushinteger(L, checkSelectionMode(L, 1));
    return 1;
}

/// The area the example joins, with its row.
const luaL_Reg exampleFunctions[] = {{"midpoint", midpoint}, {nullptr, nullptr}};

const luaL_Reg probeFunctions[] = {{"integerProbe", integerProbe}, {"looseIntegerProbe", looseIntegerProbe},
                                   {"flagProbe", flagProbe},       {"pointsProbe", pointsProbe},
                                   {"sourceProbe", sourceProbe},   {"modeProbe", modeProbe},
                                   {nullptr, nullptr}};

class ScriptArgumentsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        luaL_openlibs(state.get());
        registerScriptApi(state.get());
        lua_getglobal(state.get(), "zelk");
        // As registerScriptApi puts in every area.
        luaL_setfuncs(state.get(), exampleFunctions, 0);
        luaL_setfuncs(state.get(), probeFunctions, 0);
        lua_pop(state.get(), 1);
    }

    /// The results of the Lua expression joined by blanks, or "error: " and the message.
    std::string evaluate(const std::string& expression)
    {
        lua_State* L = state.get();
        const int base = lua_gettop(L);
        if (luaL_loadstring(L, ("return " + expression).c_str()) != LUA_OK || lua_pcall(L, 0, LUA_MULTRET, 0) != LUA_OK)
        {
            std::string message = lua_tostring(L, -1);
            lua_settop(L, base);
            // Without the chunk's position, which Lua puts before its own argument errors.
            const std::string position = "\"]:1: ";
            if (message.compare(0, 9, "[string \"") == 0 && message.find(position) != std::string::npos)
                message.erase(0, message.find(position) + position.size());
            return "error: " + message;
        }
        std::string text;
        for (int i = base + 1; i <= lua_gettop(L); ++i)
        {
            if (i > base + 1) text += ' ';
            text += lua_isboolean(L, i) ? (lua_toboolean(L, i) ? "true" : "false") : luaL_tolstring(L, i, nullptr);
            if (!lua_isboolean(L, i)) lua_pop(L, 1);
        }
        lua_settop(L, base);
        return text;
    }

    std::unique_ptr<lua_State, void (*)(lua_State*)> state{luaL_newstate(), lua_close};
};

TEST_F(ScriptArgumentsTest, AddedFunctionReadsItsArgumentsWithTheHelpers)
{
    EXPECT_EQ(evaluate("zelk.midpoint(1, 2, 3, 3, 6, -3)"), "2 4 0");
    EXPECT_EQ(evaluate("zelk.midpoint('1', 2, 3, 1, 2, 3.5)"), "1 2 3.25");
    EXPECT_EQ(evaluate("zelk.midpoint(1, 2, 3, 4, {}, 3)"),
              "error: bad argument #5 to 'midpoint' (number expected, got table)");
    EXPECT_EQ(evaluate("zelk.midpoint(1, 2)"),
              "error: bad argument #3 to 'midpoint' (number expected, got no value)");
    // The rest of the table is still there.
    EXPECT_EQ(evaluate("zelk.getVersion()"), "2.9");
}

TEST_F(ScriptArgumentsTest, HelpersReadValuesAsTheFrameAsks)
{
    struct Case
    {
        const char* expression;
        const char* result;
    };
    const Case cases[] = {
        // Integers: truncated like Lua's integer check, to the ends of the range of int.
        {"zelk.integerProbe(7.9), zelk.integerProbe('-3'), zelk.integerProbe(-2.5)", "7 -3 -2"},
        {"zelk.integerProbe(2147483647.5), zelk.integerProbe(-2147483648.9), zelk.integerProbe(-0.0)",
         "2147483647 -2147483648 0"},
        {"zelk.integerProbe('x')", "error: bad argument #1 to 'integerProbe' (number expected, got string)"},
        // A number with no integer part an int holds is refused, not taken as 0 or an end of the range.
        {"zelk.integerProbe(0/0)", "error: bad argument #1 to 'integerProbe' (number has no integer representation)"},
        {"zelk.integerProbe(math.huge)",
         "error: bad argument #1 to 'integerProbe' (number has no integer representation)"},
        {"zelk.integerProbe(2^31)", "error: bad argument #1 to 'integerProbe' (number has no integer representation)"},
        {"zelk.integerProbe(-2^31 - 1)",
         "error: bad argument #1 to 'integerProbe' (number has no integer representation)"},
        {"zelk.integerProbe('1e308')",
         "error: bad argument #1 to 'integerProbe' (number has no integer representation)"},
        // The lenient conversion: what is not a number is 0, a number is checked the same.
        {"zelk.looseIntegerProbe(), zelk.looseIntegerProbe({}), zelk.looseIntegerProbe('x'), "
         "zelk.looseIntegerProbe('5'), zelk.looseIntegerProbe(-3.5)",
         "0 0 0 5 -3"},
        {"zelk.looseIntegerProbe(0/0)",
         "error: bad argument #1 to 'looseIntegerProbe' (number has no integer representation)"},
        {"zelk.looseIntegerProbe(2^63)",
         "error: bad argument #1 to 'looseIntegerProbe' (number has no integer representation)"},
        // Flags that are booleans or numbers; nil is no number.
        {"zelk.flagProbe(true), zelk.flagProbe(false), zelk.flagProbe(2), zelk.flagProbe(0), zelk.flagProbe(0.5)",
         "true false true false false"},
        {"zelk.flagProbe(nil)", "error: bad argument #1 to 'flagProbe' (number expected, got nil)"},
        {"zelk.flagProbe(0/0)", "error: bad argument #1 to 'flagProbe' (number has no integer representation)"},
        // Point lists: a table three values to a point, or the arguments themselves.
        {"zelk.pointsProbe(true, {0, 0, 0, 1, 'x', 0, '2', 1, 1})", "0 0 0|1 0 2"},
        {"zelk.pointsProbe(true, {1, 2, 3, 4, 5})", "1 2 3"},
        {"zelk.pointsProbe(false, 1, 2, 3, 4, '5', 6)", "1 2 3|4 5 6"},
        {"zelk.pointsProbe(false)", ""},
        {"zelk.pointsProbe(false, {1, 2, 3})", "error: Incorrect number of points."},
        {"zelk.pointsProbe(false, 1, 2, 3, 4)", "error: Incorrect number of points."},
        {"zelk.pointsProbe(true, 1, 2, 'x')", "error: Incorrect point."},
        // Names of an enumeration, letter case ignored.
        {"zelk.sourceProbe('file'), zelk.sourceProbe('Clipboard')", "1 0"},
        {"zelk.sourceProbe('FILES')", "error: Invalid differences source type."},
        {"zelk.sourceProbe({})", "error: bad argument #1 to 'sourceProbe' (string expected, got table)"},
        {"zelk.modeProbe('polygon'), zelk.modeProbe('LIGHTPOINTSYSTEM'), zelk.modeProbe('vertex')", "3 12 1"},
        {"zelk.modeProbe('FACE')", "error: Invalid selection mode."},
        {"zelk.modeProbe('UNSUPPORTED')", "error: Invalid selection mode."},
    };
    for (const Case& c : cases) EXPECT_EQ(evaluate(c.expression), c.result) << c.expression;
}

} // namespace
