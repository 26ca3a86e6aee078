// zelk.extrude, zelk.revolve: the operations that build new polygons from the
// selected ones, run once on the selection of the run's document. Each call returns
// whether it made anything; outside batch runs the change is recorded like the same
// change made in the tool's panel.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/ExtrudeTool.h>
#include <tools/RevolveTool.h>
#include <tools/TransformSupport.h>

#include <framework/ModelBase.h>
#include <framework/base/FloatRange.h>
#include <framework/base/Messenger.h>

#include <cmath>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace extrudeapi {

const char* const NOT_FINITE = "Extruding requires a finite height or point.";

int extrude(lua_State* L)
{
    const int count = lua_gettop(L);
    if (count != 2 && count != 5) raise(L, "Invalid number of extrude parameters.");
    ExtrudeParameters parameters;
    parameters.keepFloor = checkNumericFlag(L, 1);
    bool finite = true;
    if (count == 2)
    {
        const double height = checkNumber(L, 2);
        parameters.height = zelk::toFloat(height);
        parameters.hasHeight = parameters.height != 0.0f;
        parameters.polygonNormal = true;
        parameters.free = false;
        parameters.sharedAxis = false;
        finite = std::isfinite(parameters.height);
    }
    else
    {
        parameters.point = checkVector(L, 2);
        parameters.hasPoint = true;
        parameters.sharedAxis = checkNumericFlag(L, 5);
        parameters.free = true;
        parameters.polygonNormal = false;
        finite = transform::isFinite(parameters.point);
    }
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    if (!finite)
    {
        Messenger::instance()->warning(extrudeapi::NOT_FINITE, false, 0);
        return pushBoolean(L, false);
    }
    ExtrudeOperation extrusion;
    extrusion.parameters = parameters;
    return pushBoolean(L, extrusion.run(*model, recordsLines()));
}

int revolve(lua_State* L)
{
    const osg::Vec3d axis = checkVector(L, 1);
    const double angle = checkNumber(L, 4);
    const int steps = checkInteger(L, 5);
    const bool normals = checkNumericFlag(L, 6);
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    RevolveParameters parameters;
    parameters.axis = axis;
    parameters.angle = angle;
    parameters.numSteps = steps;
    parameters.revolveNormals = normals;
    return pushBoolean(L, RevolveOperation(parameters).run(*model, recordsLines()));
}

} // namespace extrudeapi

const luaL_Reg scriptapi::extrudeFunctions[] = {
    {"extrude", extrudeapi::extrude}, {"revolve", extrudeapi::revolve}, {nullptr, nullptr}};
