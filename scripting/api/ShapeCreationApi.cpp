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
ModelBase* scriptModel()
{
    ModelBase* model = runner() ? runner()->getCurrentModel() : nullptr;
    return model && model->getFltFile() ? model : nullptr;
}

/// A tool of the call: it records its command unless the run is a batch run.
void bindTool(Tool& tool, ModelBase* model)
{
    tool.recordOnNextApply = runner()->recordFlag();
    tool.setModel(model);
}

/// Argument `index` as a count from `least` to the shapes' most; any other raises `what`'s bounds.
int checkCount(lua_State* L, int index, int least, const char* what)
{
    const int count = checkInteger(L, index);
    if (count < least || count > shapecreation::MAX_COUNT)
        raise(L, std::string("The number of ") + what + " must be between " + std::to_string(least) + " and " +
                     std::to_string(shapecreation::MAX_COUNT) + ".");
    return count;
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
    // The normal is taken in single precision, as the recorded line gives it.
    const osg::Vec3d normal(osg::Vec3f(checkVector(L, 7)));
    if (!shapecreation::isFinite(normal) || normal.length() == 0.0) raise(L, "Invalid normal for creating disk.");
    const int segments = checkCount(L, 10, 3, "segments");
    ModelBase* model = scriptModel();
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
    const int rows = checkCount(L, 7, 2, "rows");
    const int segments = checkCount(L, 8, 3, "segments");
    ModelBase* model = scriptModel();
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
