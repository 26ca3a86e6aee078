// zelk.subdivide and zelk.simplify: the mesh tools run once on the selection of the run's document;
// outside batch runs the change is recorded like the same change made in the tool's
// panel.
#include <scripting/api/ScriptApi.h>

#include <tools/mesh/SubdivideTool.h>
#include <tools/mesh/SimplifyTool.h>

#include <framework/ModelBase.h>
#include <framework/base/Messenger.h>

#include <cmath>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace meshapi {

const char* const NEGATIVE_ITERATIONS = "Subdividing takes a number of iterations from 0 on.";

int subdivide(lua_State* L)
{
    const int iterations = checkInteger(L, 1);
    // The border option counts only as the second of exactly two arguments.
    const bool borders = lua_gettop(L) == 2 ? checkNumericFlag(L, 2) : false;
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    if (iterations < 0)
    {
        Messenger::instance()->warning(NEGATIVE_ITERATIONS, false, 0);
        return pushBoolean(L, false);
    }
    SubdivideOperation subdivision;
    subdivision.iterations = static_cast<unsigned>(iterations);
    subdivision.subdivideBorders = borders;
    return pushBoolean(L, subdivision.run(*model, recordsLines()));
}

int simplify(lua_State* L)
{
    SimplifyOperation simplification;
    simplification.parameters.level = checkNumber(L, 1);
    simplification.parameters.weightRatio = checkNumber(L, 2);
    simplification.parameters.boundaryLevel = checkNumber(L, 3);
    simplification.parameters.boundaryWeightRatio = checkNumber(L, 4);
    simplification.parameters.vertexWeightEqual = checkNumericFlag(L, 5);
    const SimplifyParameters& p = simplification.parameters;
    // The panel's sliders hold numbers only, and so does the recorded line.
    for (double value : {p.level, p.weightRatio, p.boundaryLevel, p.boundaryWeightRatio})
        if (!std::isfinite(value)) raise(L, "Invalid simplify parameter.");
    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);
    return pushBoolean(L, simplification.run(*model, recordsLines()));
}

} // namespace meshapi

const luaL_Reg scriptapi::meshFunctions[] = {{"subdivide", meshapi::subdivide},
                                              {"simplify", meshapi::simplify},
                                              {nullptr, nullptr}};
