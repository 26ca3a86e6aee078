// zelk.move, zelk.rotate and zelk.scale: the selection of the run's document moved,
// rotated or scaled by the move, rotate and scale operations, as the tools' windows'
// buttons do. The soft-selection arguments are shared.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/MoveTool.h>
#include <tools/RotateTool.h>
#include <tools/ScaleTool.h>
#include <tools/TransformSupport.h>

#include <selection/SelectionSet.h>
#include <selection/SoftSelection.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <cmath>
#include <string>

using namespace scriptapi;

namespace {

/// The four soft-selection arguments from position `first` on; those left out take
/// their defaults, so a call without them turns soft selection off.
struct SoftSelectionArguments
{
    bool active = false;
    double radius = 10.0;
    std::string weightFunction = "LINEAR";
    std::string weightMode = "WEIGHT_PER_VERTEX";

    void read(lua_State* L, int first)
    {
        active = toFlag(L, first);
        if (hasArgument(L, first + 1)) radius = checkNumber(L, first + 1);
        if (hasArgument(L, first + 2)) weightFunction = checkString(L, first + 2);
        if (hasArgument(L, first + 3)) weightMode = checkString(L, first + 3);
        if (!std::isfinite(radius) || radius < 0.0) raise(L, "Invalid soft selection radius.");
    }

    /// The settings stay in the document after the call.
    void applyTo(SoftSelection& soft) const
    {
        if (radius != soft.getRadius())
        {
            soft.setRadius(radius);
            soft.updateWeights();
        }
        soft.setWeightFunction(weightFunction);
        const SoftSelection::WeightMode mode =
            weightMode == "WEIGHT_PER_PRIMITIVE" ? SoftSelection::WEIGHT_PER_PRIMITIVE : SoftSelection::WEIGHT_PER_VERTEX;
        if (mode != soft.getWeightMode())
        {
            soft.setWeightMode(mode);
            soft.selectionChanged(true);
        }
        if (active != soft.isActive())
        {
            soft.setActive(active);
            soft.selectionChanged(true);
        }
    }
};

/// The run's document after its soft selection took the arguments; null without one.
ModelBase* prepareModel(const SoftSelectionArguments& soft)
{
    ModelBase* model = scriptModel();
    if (!model) return nullptr;
    if (SelectionSet* set = model->getSelectionSet()) soft.applyTo(set->getSoftSelection());
    return model;
}

int move(lua_State* L)
{
    if (!runner()) return 0;
    const osg::Vec3d xyz = checkVector(L, 1);
    const bool absolute = toFlag(L, 4);
    const bool moveToPoint = toFlag(L, 5);
    SoftSelectionArguments soft;
    soft.read(L, 6);
    const bool freeze[3] = {toFlag(L, 10), toFlag(L, 11), toFlag(L, 12)};
    const bool applyMatrix = toFlag(L, 13);
    if (!transform::isFinite(xyz)) raise(L, "Invalid movement.");

    ModelBase* model = prepareModel(soft);
    if (!model) return 0;
    MoveOperation operation;
    operation.setModel(model);
    operation.moveToPoint = moveToPoint;
    for (int k = 0; k < 3; ++k) operation.freeze[k] = freeze[k];
    operation.applyMatrix = applyMatrix;
    if (!absolute && !moveToPoint)
    {
        if (xyz.length() == 0.0) Messenger::instance()->warning("Nothing was moved: the movement is 0.", false, 0);
        else if (operation.fitsExactMove(xyz, false)) operation.setDelta(xyz);
    }
    else if (operation.fitsExactMove(xyz, true))
    {
        operation.setTarget(xyz);
    }
    operation.run(recordsLines());
    return 0;
}

int rotate(lua_State* L)
{
    if (!runner()) return 0;
    const double angle = checkNumber(L, 1);
    const osg::Vec3d axis = checkVector(L, 2);
    const bool normal = toFlag(L, 5);
    SoftSelectionArguments soft;
    soft.read(L, 6);
    const bool applyMatrix = toFlag(L, 10);
    if (!std::isfinite(angle)) raise(L, "Invalid rotation angle.");
    // A zero axis is taken: the rotation then turns nothing.
    if (!transform::isFinite(axis)) raise(L, "Invalid rotation axis.");

    ModelBase* model = prepareModel(soft);
    if (!model) return 0;
    RotateOperation rotation;
    rotation.setModel(model);
    *rotation.record = recordsLines();
    rotation.normals = normal;
    rotation.setAxis(axis);
    rotation.applyMatrix = applyMatrix;
    rotation.rotate(angle);
    return 0;
}

int scale(lua_State* L)
{
    if (!runner()) return 0;
    const osg::Vec3d factors = checkVector(L, 1);
    SoftSelectionArguments soft;
    soft.read(L, 4);
    const bool applyMatrix = toFlag(L, 8);
    // A factor of 0 flattens the selection onto the pivot's plane.
    if (!transform::isFinite(factors)) raise(L, "Invalid scale factors: not a number.");

    ModelBase* model = prepareModel(soft);
    if (!model) return 0;
    ScaleOperation scaling;
    scaling.setModel(model);
    *scaling.record = recordsLines();
    scaling.applyMatrix = applyMatrix;
    scaling.scale(factors);
    return 0;
}

} // namespace

const luaL_Reg scriptapi::transformFunctions[] = {
    {"move", move}, {"rotate", rotate}, {"scale", scale}, {nullptr, nullptr}};
