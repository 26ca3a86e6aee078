// zelk.createDisk, zelk.createSphere: the disk and sphere tools given the points a user
// would pick. Each call builds the tool for the call, runs it once and returns the name
// of the record it made (an empty string when it made none).
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/CreateDiskTool.h>
#include <tools/CreateSphereTool.h>
#include <tools/ShapeCreation.h>

#include <framework/ModelBase.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/Vec3f>

#include <string>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace shapecreationapi {

/// The run's document when it has a database; null otherwise.
ModelBase* databaseModel()
{
    ModelBase* model = scriptapi::scriptModel();
    return model && model->getFltFile() ? model : nullptr;
}

osg::Vec3d checkPoint(lua_State* L, int index, const char* error)
{
    const osg::Vec3d point = checkVector(L, index);
    if (!shapecreation::isFinite(point)) raise(L, error);
    return point;
}

int createDisk(lua_State* L)
{
    const osg::Vec3d centre = checkPoint(L, 1, "Invalid center for creating disk.");
    const osg::Vec3d border = checkPoint(L, 4, "Invalid border for creating disk.");
    // The normal is taken in single precision, as the recorded line gives it (a zero
    // normal is taken too: the disk then collapses to a point, as its tool makes it).
    const osg::Vec3d given = checkVector(L, 7);
    if (!shapecreation::fitsFloat(given)) raise(L, "Invalid normal for creating disk.");
    const osg::Vec3d normal = osg::Vec3d(osg::Vec3f(given));
    // Counts go to the tool as given; it refuses those it cannot build.
    const int segments = checkInteger(L, 10);
    ModelBase* model = databaseModel();
    if (!model) return pushString(L, std::string());
    CreateDiskTool tool;
    bindTool(tool, model);
    tool.setAlignToGrid(false);
    tool.setNormal(normal);
    tool.setNumSegments(segments);
    tool.setPoints(centre, border, normal ^ (border - centre));
    fltapi::FaceRecord* face = tool.getFace();
    return pushString(L, face ? face->getName() : std::string());
}

int createSphere(lua_State* L)
{
    const osg::Vec3d centre = checkPoint(L, 1, "Invalid center for creating sphere.");
    const osg::Vec3d border = checkPoint(L, 4, "Invalid border for creating sphere.");
    const int rows = checkInteger(L, 7);
    const int segments = checkInteger(L, 8);
    ModelBase* model = databaseModel();
    if (!model) return pushString(L, std::string());
    CreateSphereTool tool;
    bindTool(tool, model);
    tool.setNumRows(rows);
    tool.setNumSegments(segments);
    tool.setPoints(centre, border);
    fltapi::ObjectRecord* object = tool.getObject();
    return pushString(L, object ? object->getName() : std::string());
}

} // namespace shapecreationapi

const luaL_Reg scriptapi::shapeCreationFunctions[] = {{"createDisk", shapecreationapi::createDisk},
                                                      {"createSphere", shapecreationapi::createSphere},
                                                      {nullptr, nullptr}};
