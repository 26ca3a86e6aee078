// zelk.selectAll ... zelk.selectNakedEdges: the Selection menu's operations and
// the selection queries, on the run's current document through its selection set.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <attributes/AttributeConditions.h>

#include <selection/SelectionSet.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <cmath>
#include <cstring>
#include <set>
#include <string>
#include <vector>

using namespace scriptapi;

namespace {

/// The current document's selection set, or null (the function then returns its neutral result).
SelectionSet* selectionSet()
{
    ScriptRunner* r = runner();
    return r ? r->getSelectionSet() : nullptr;
}

bool record() { return recordsLines(); }

int selectAll(lua_State* L)
{
    const int mode = checkSelectionMode(L, 1);
    SelectionSet* set = selectionSet();
    if (!set) return pushBoolean(L, false);
    set->selectAll(mode, true, record());
    return pushBoolean(L, set->getNumPrimitives() > 0);
}

/// Adds a string or number argument (or the string and number values of a table) to the names.
void addNames(lua_State* L, int index, std::set<std::string>& names)
{
    if (lua_type(L, index) == LUA_TSTRING || lua_type(L, index) == LUA_TNUMBER)
    {
        names.insert(checkString(L, index));
        return;
    }
    lua_pushnil(L);
    while (lua_next(L, index) != 0)
    {
        if (lua_type(L, -1) == LUA_TSTRING || lua_type(L, -1) == LUA_TNUMBER)
        {
            // A copy is converted: converting the key's neighbour in place would confuse lua_next.
            lua_pushvalue(L, -1);
            size_t length = 0;
            const char* text = lua_tolstring(L, -1, &length);
            // No name holds a NUL: refused as the names given as arguments are.
            if (std::memchr(text, 0, length)) luaL_argerror(L, index, "string contains a NUL character");
            names.insert(std::string(text, length));
            lua_pop(L, 1);
        }
        lua_pop(L, 1);
    }
}

int selectByName(lua_State* L)
{
    const int n = lua_gettop(L);
    std::set<std::string> names;
    bool caseSensitive = false, addToSelection = false, flagSeen = false;
    const char* const invalid = "Invalid parameters to selectByName.";
    for (int i = 1; i <= n; ++i)
    {
        const int type = lua_type(L, i);
        if (type == LUA_TSTRING || type == LUA_TNUMBER || type == LUA_TTABLE)
            addNames(L, i, names);
        else if (type == LUA_TBOOLEAN && !flagSeen && i >= n - 1)
        {
            caseSensitive = toFlag(L, i);
            flagSeen = true;
        }
        else if (type == LUA_TBOOLEAN && flagSeen && i == n)
            addToSelection = toFlag(L, i);
        else
            raise(L, invalid);
    }
    if (names.empty()) raise(L, invalid);
    SelectionSet* set = selectionSet();
    if (!set) return pushBoolean(L, false);
    const unsigned before = set->getNumPrimitives();
    set->selectByName(names, caseSensitive, addToSelection, record());
    const unsigned after = set->getNumPrimitives();
    return pushBoolean(L, addToSelection ? after > before : after > 0);
}

/// zelk.selectByPath(path1, path2, ..., addToSelection): the exact form of the
/// selections that pointing records, for databases whose names repeat.
int selectByPath(lua_State* L)
{
    const int n = lua_gettop(L);
    std::set<std::string> unique;
    std::vector<std::string> paths;
    bool addToSelection = false;
    const char* const invalid = "Invalid parameters to selectByPath.";
    for (int i = 1; i <= n; ++i)
    {
        const int type = lua_type(L, i);
        if (type == LUA_TSTRING || type == LUA_TTABLE)
        {
            std::set<std::string> some;
            addNames(L, i, some);
            for (const std::string& path : some)
                if (unique.insert(path).second) paths.push_back(path);
        }
        else if (type == LUA_TBOOLEAN && i == n)
            addToSelection = toFlag(L, i);
        else
            raise(L, invalid);
    }
    if (paths.empty()) raise(L, invalid);
    SelectionSet* set = selectionSet();
    if (!set) return pushBoolean(L, false);
    const unsigned before = set->getNumPrimitives();
    std::string bad;
    if (!set->selectByPath(paths, addToSelection, record(), bad))
    {
        // Nothing has changed: a path that names nothing stops the script as a bad argument would.
        if (!bad.empty()) raise(L, "No item at the path " + Util::quoteLuaString(bad) + " in selectByPath.");
        return pushBoolean(L, false);
    }
    const unsigned after = set->getNumPrimitives();
    return pushBoolean(L, addToSelection ? after > before : after > 0);
}

int selectNone(lua_State* L)
{
    if (SelectionSet* set = selectionSet()) set->clear(record(), true);
    return 0;
}

int invertSelection(lua_State* L)
{
    const int mode = checkSelectionMode(L, 1);
    if (SelectionSet* set = selectionSet()) set->invertSelection(mode, record());
    return 0;
}

int getNumSelectedPrimitives(lua_State* L)
{
    const int mode = checkSelectionMode(L, 1);
    SelectionSet* set = selectionSet();
    const Selection* selection = set ? set->getSelectionForMode(mode) : nullptr;
    lua_pushinteger(L, selection ? selection->getNumPrimitives() : 0);
    return 1;
}

int getTotalNumSelectedPrimitives(lua_State* L)
{
    SelectionSet* set = selectionSet();
    lua_pushinteger(L, set ? static_cast<lua_Integer>(set->getNumPrimitives()) : 0);
    return 1;
}

int getSelectionNames(lua_State* L)
{
    if (!runner())
    {
        lua_pushinteger(L, 0);
        return 1;
    }
    SelectionSet* set = selectionSet();
    const std::set<std::string> names = set ? set->getNames() : std::set<std::string>();
    lua_createtable(L, static_cast<int>(names.size()), 0);
    int i = 0;
    for (const std::string& name : names)
    {
        lua_pushlstring(L, name.data(), name.size());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

int convertSelection(lua_State* L)
{
    const int mode = checkSelectionMode(L, 1);
    SelectionSet* set = selectionSet();
    // Recorded in batch runs too, as the menu item does.
    return pushBoolean(L, set && set->convertSelection(mode, true));
}

int selectSliverPolygons(lua_State* L)
{
    if (SelectionSet* set = selectionSet()) set->selectSliverPolygons(record());
    return 0;
}

int selectByNumberOfVertices(lua_State* L)
{
    const int count = checkInteger(L, 1);
    const bool fromCurrent = toFlag(L, 2);
    if (SelectionSet* set = selectionSet()) set->selectByNumberOfVertices(count, fromCurrent, record());
    return 0;
}

int selectVerticesByLocation(lua_State* L)
{
    const double x = checkNumber(L, 1);
    const double y = checkNumber(L, 2);
    // No vertex lies at a place that is no number, and its line would not replay.
    if (!std::isfinite(x) || !std::isfinite(y)) raise(L, "Invalid vertex location.");
    if (SelectionSet* set = selectionSet()) set->selectVerticesByLocation(x, y, record());
    return 0;
}

int selectParents(lua_State* L)
{
    if (SelectionSet* set = selectionSet()) set->selectParents(record());
    return 0;
}

int selectChildren(lua_State* L)
{
    if (SelectionSet* set = selectionSet()) set->selectChildren(record());
    return 0;
}

int selectPrevious(lua_State* L)
{
    if (SelectionSet* set = selectionSet()) set->selectPrevious(record());
    return 0;
}

int selectNakedEdges(lua_State* L)
{
    if (SelectionSet* set = selectionSet()) set->selectNakedEdges(record());
    return 0;
}

int selectByAttributes(lua_State* L)
{
    const int mode = checkSelectionMode(L, 1);
    const std::string condition = checkString(L, 2);
    const bool addToSelection = toFlag(L, 3);
    const bool indexedLightPoints = toFlag(L, 4);
    SelectionSet* set = selectionSet();
    if (condition.empty() || !set) return pushBoolean(L, false);
    const unsigned before = set->getNumPrimitives();
    const attributes::SelectByAttributesResult result =
        attributes::selectByAttributes(scriptModel(), mode, condition, addToSelection, indexedLightPoints, record());
    if (!result.error.empty()) Messenger::instance()->warning(result.error, true);
    // A refused mode still answers for the selection that stays.
    if (!result.ran && !result.modeRefused) return pushBoolean(L, false);
    return pushBoolean(L, addToSelection ? set->getNumPrimitives() > before : set->getNumPrimitives() > 0);
}

} // namespace

const luaL_Reg scriptapi::selectionFunctions[] = {{"selectAll", selectAll},
                                                  {"selectByName", selectByName},
                                                  {"selectByPath", selectByPath},
                                                  {"selectByAttributes", selectByAttributes},
                                                  {"selectNone", selectNone},
                                                  {"invertSelection", invertSelection},
                                                  {"getNumSelectedPrimitives", getNumSelectedPrimitives},
                                                  {"getTotalNumSelectedPrimitives", getTotalNumSelectedPrimitives},
                                                  {"getSelectionNames", getSelectionNames},
                                                  {"convertSelection", convertSelection},
                                                  {"selectSliverPolygons", selectSliverPolygons},
                                                  {"selectByNumberOfVertices", selectByNumberOfVertices},
                                                  {"selectVerticesByLocation", selectVerticesByLocation},
                                                  {"selectParents", selectParents},
                                                  {"selectChildren", selectChildren},
                                                  {"selectPrevious", selectPrevious},
                                                  {"selectNakedEdges", selectNakedEdges},
                                                  {nullptr, nullptr}};
