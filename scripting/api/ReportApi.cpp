// zelk.reportStatistics and zelk.reportDifferences: a statistics or differences tool
// made for the call reports on the selection of the run's document; they change nothing.
#include <scripting/api/ScriptApi.h>

#include <tools/mesh/DifferencesTool.h>
#include <tools/mesh/StatisticsTool.h>

#include <framework/ModelBase.h>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace reportapi {

const char* const NO_NAMES = "Invalid number of reportStatistics parameters.";
const char* const BAD_SOURCE = "Invalid differences source type.";

int reportStatistics(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count < 1) raise(L, NO_NAMES);
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) names.push_back(checkString(L, i));
    if (!runner()) return 0;
    std::vector<double> values;
    if (ModelBase* model = scriptModel())
    {
        StatisticsTool tool;
        tool.recordOnNextApply = false;
        tool.setModel(model);
        if (tool.canApply()) tool.run();
        values = tool.getValues(names);
    }
    // An empty selection gives no panel and so no values: zeros stand for them.
    values.resize(names.size(), 0.0);
    if (!lua_checkstack(L, static_cast<int>(values.size()))) raise(L, NO_NAMES);
    for (double value : values) lua_pushnumber(L, value);
    return static_cast<int>(values.size());
}

/// An optional flag: a boolean as it is, another value through the integer check;
/// `fallback` when absent.
bool optionalFlag(lua_State* L, int index, bool fallback)
{
    return hasArgument(L, index) ? checkNumericFlag(L, index) : fallback;
}

int reportDifferences(lua_State* L)
{
    const int source = checkEnum(L, 1, {{"CLIPBOARD", DifferencesTool::CLIPBOARD}, {"FILE", DifferencesTool::FILE}},
                                 BAD_SOURCE);
    const bool ignoreRevisionDate = optionalFlag(L, 2, true);
    const bool ignoreDatabaseVersion = optionalFlag(L, 3, true);
    // The name is opened as given: this system's paths use '/'.
    const std::string fileName = hasArgument(L, 4) ? checkString(L, 4) : std::string();
    ModelBase* model = scriptModel();
    if (!model) return pushString(L, std::string());
    DifferencesTool tool;
    tool.setModel(model);
    tool.source = static_cast<uint32_t>(source);
    tool.ignoreRevisionDate = ignoreRevisionDate;
    tool.ignoreDatabaseVersion = ignoreDatabaseVersion;
    tool.fileName = fileName.empty() ? fileName : absoluteScriptPath(fileName);
    if (tool.canApply()) tool.run();
    return pushString(L, tool.getReport());
}

} // namespace reportapi

const luaL_Reg scriptapi::reportFunctions[] = {{"reportStatistics", reportapi::reportStatistics},
                                               {"reportDifferences", reportapi::reportDifferences},
                                               {nullptr, nullptr}};
