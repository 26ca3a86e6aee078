// zelk.createDisk, zelk.createSphere: the disk and sphere operations given the points a
// user would pick. Each call runs the operation once and returns the name of the
// record it made (an empty string when it made none).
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
    // Counts go to the operation as given; it refuses those it cannot build.
    const int segments = checkInteger(L, 10);
    ModelBase* model = databaseModel();
    if (!model) return pushString(L, std::string());
    CreateDiskOperation operation;
    operation.centre = centre;
    operation.border = border;
    operation.span = normal ^ (border - centre);
    operation.normal = normal;
    operation.numSegments = segments;
    operation.record = recordsLines();
    fltapi::FaceRecord* face = operation.run(*model);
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
    CreateSphereOperation operation;
    operation.centre = centre;
    operation.border = border;
    operation.numRows = rows;
    operation.numSegments = segments;
    operation.record = recordsLines();
    fltapi::ObjectRecord* object = operation.run(*model);
    return pushString(L, object ? object->getName() : std::string());
}

} // namespace shapecreationapi

const luaL_Reg scriptapi::shapeCreationFunctions[] = {{"createDisk", shapecreationapi::createDisk},
                                                      {"createSphere", shapecreationapi::createSphere},
                                                      {nullptr, nullptr}};
