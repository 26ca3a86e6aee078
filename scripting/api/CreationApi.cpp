// zelk.createPolygon, zelk.createLightPoint, zelk.create, zelk.createExternals: the
// creation operations run once on the run's document with the values a user would
// pick, under its current parent. Each call returns the name of what it made
// (createExternals: whether it made anything).
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/CreateExternalTool.h>
#include <tools/CreateLightPointTool.h>
#include <tools/CreatePolygonTool.h>
#include <tools/CreateTool.h>

#include <framework/ModelBase.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>

#include <cmath>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace creationapi {

/// The run's document when it has a database; the functions that name what they
/// made treat a document without one as none.
ModelBase* scriptModelWithFile()
{
    ModelBase* model = scriptModel();
    return model && model->getFltFile() && model->getFltFile()->getHeader() ? model : nullptr;
}

/// The points from argument `first` on, each coordinate a finite number.
std::vector<osg::Vec3d> checkFinitePoints(lua_State* L, int first, bool tableForm, const char* countError,
                                          const char* valueError)
{
    std::vector<osg::Vec3d> points = checkPoints(L, first, tableForm, countError, valueError);
    for (const osg::Vec3d& p : points)
        if (!std::isfinite(p.x()) || !std::isfinite(p.y()) || !std::isfinite(p.z())) raise(L, valueError);
    return points;
}

std::string nameOf(const fltapi::Record* record) { return record ? record->getName() : std::string(); }

int createPolygon(lua_State* L)
{
    const char* const countError = "Incorrect number of arguments for creating polygon.";
    if (lua_gettop(L) == 0) raise(L, countError);
    const std::vector<osg::Vec3d> points =
        checkFinitePoints(L, 1, true, countError, "Incorrect argument for creating polygon.");
    ModelBase* model = scriptModelWithFile();
    // A polygon needs at least one corner: an empty list makes nothing.
    if (!model || points.empty()) return pushString(L, std::string());
    CreatePolygonOperation operation;
    operation.points = points;
    // The given order stays, whatever the view.
    operation.orientation = 1.0;
    operation.record = recordsLines();
    return pushString(L, nameOf(operation.run(*model)));
}

int createLightPoint(lua_State* L)
{
    const bool indexed = checkNumericFlag(L, 1);
    const std::vector<osg::Vec3d> points =
        checkFinitePoints(L, 2, false, "Incorrect number of arguments for creating light point.",
                          "Incorrect argument for creating light point.");
    ModelBase* model = scriptModelWithFile();
    // A light point node without light points is nothing to make.
    if (!model || points.empty()) return pushString(L, std::string());
    CreateLightPointOperation operation;
    operation.points = points;
    operation.indexed = indexed;
    operation.record = recordsLines();
    return pushString(L, nameOf(operation.run(*model)));
}

int create(lua_State* L)
{
    static const std::vector<EnumName> kinds = {{"OBJECT", 4}, {"GROUP", 5},  {"LOD", 6},
                                                {"DOF", 7},    {"SWITCH", 9}, {"LIGHTPOINTSYSTEM", 12}};
    const int kind = checkEnum(L, 1, kinds, "Invalid selection mode for creation.");
    ModelBase* model = scriptModelWithFile();
    if (!model) return pushString(L, std::string());
    CreateNodeOperation operation;
    operation.kind = kind;
    operation.record = recordsLines();
    return pushString(L, nameOf(operation.run(*model)));
}

int createExternals(lua_State* L)
{
    std::set<std::string> paths;
    for (int i = 1; i <= lua_gettop(L); ++i) paths.insert(Util::toBackslashes(checkString(L, i)));
    if (!runner()) return pushBoolean(L, false);
    ModelBase* model = scriptModel();
    if (!model || paths.empty()) return pushBoolean(L, true);
    CreateExternalOperation operation;
    operation.paths = paths;
    operation.record = recordsLines();
    return pushBoolean(L, !operation.run(*model).empty());
}

} // namespace creationapi

const luaL_Reg scriptapi::creationFunctions[] = {{"createPolygon", creationapi::createPolygon},
                                                 {"createLightPoint", creationapi::createLightPoint},
                                                 {"create", creationapi::create},
                                                 {"createExternals", creationapi::createExternals},
                                                 {nullptr, nullptr}};
