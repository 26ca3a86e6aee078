// zelk.moveTextureMap, zelk.rotateTextureMap and zelk.scaleTextureMap: the texture map
// tool, built for the call on the run's document, given the values a user would type
// and committed, so that the change and its line are those of work done by hand.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/MoveTexmapTool.h>
#include <tools/RotateTexmapTool.h>
#include <tools/ScaleTexmapTool.h>
#include <tools/TransformSupport.h>

#include <framework/ModelBase.h>

#include <cmath>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace texmapapi {

/// The temporary tool works on `model` as the current tool would; a series it leaves
/// open is recorded only when the run records lines.
void bind(TransformTexmapTool& tool, ModelBase* model, int layer)
{
    bindTool(tool, model);
    tool.recordsOnClose = recordsLines();
    tool.setLayer(layer);
}

int moveTextureMap(lua_State* L)
{
    if (!runner()) return 0;
    const osg::Vec3d xyz = checkVector(L, 1);
    const int layer = toInteger(L, 4);
    const bool freeze[3] = {toFlag(L, 5), toFlag(L, 6), toFlag(L, 7)};
    if (!transform::isFinite(xyz)) raise(L, "Invalid movement.");
    ModelBase* model = scriptModel();
    if (!model) return 0;
    MoveTexmapTool tool;
    for (int k = 0; k < 3; ++k) tool.setFreeze(k, freeze[k]);
    bind(tool, model, layer);
    // A zero movement changes nothing and records nothing.
    tool.move(xyz);
    return 0;
}

int rotateTextureMap(lua_State* L)
{
    if (!runner()) return 0;
    const double angle = checkNumber(L, 1);
    const osg::Vec3d axis = checkVector(L, 2);
    const int layer = toInteger(L, 5);
    if (!std::isfinite(angle)) raise(L, "Invalid rotation angle.");
    if (!transform::isFinite(axis)) raise(L, "Invalid rotation axis.");
    ModelBase* model = scriptModel();
    if (!model) return 0;
    RotateTexmapTool tool;
    bind(tool, model, layer);
    tool.setRotationAxis(axis);
    tool.rotateByAngle(angle);
    return 0;
}

int scaleTextureMap(lua_State* L)
{
    if (!runner()) return 0;
    const osg::Vec3d factors = checkVector(L, 1);
    const int layer = toInteger(L, 4);
    if (!transform::isFinite(factors)) raise(L, "Invalid scale factors.");
    ModelBase* model = scriptModel();
    if (!model) return 0;
    ScaleTexmapTool tool;
    bind(tool, model, layer);
    tool.setScale(factors);
    return 0;
}

} // namespace texmapapi

const luaL_Reg scriptapi::texmapFunctions[] = {{"moveTextureMap", texmapapi::moveTextureMap},
                                               {"rotateTextureMap", texmapapi::rotateTextureMap},
                                               {"scaleTextureMap", texmapapi::scaleTextureMap},
                                               {nullptr, nullptr}};
