// zelk.mapTexture: the map-texture tool, built for the call on the run's document and
// driven through its window as a user would (type, layer, palette mode, coordinates,
// repetitions, then the picks), so that the mapping, its command and its script line
// are those of work done by hand.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <tools/MapTextureTool.h>

#include <framework/ModelBase.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <vector>

using namespace scriptapi;

// Named: the unity build joins this file with the other areas' files.
namespace maptextureapi {

/// Sets `input` as typing would and fires its callback.
void type(Fl_Value_Input* input, double value)
{
    input->value(value);
    input->do_callback();
}

int mapTexture(lua_State* L)
{
    const int mappingType = mappingTypeFromName(checkString(L, 1));
    if (mappingType == NO_MAPPING) raise(L, "Invalid texture mapping type.");
    const int layer = checkInteger(L, 2);
    if (layer < 0 || layer > 7) raise(L, "Invalid texture mapping layer index.");
    const bool palette = checkNumericFlag(L, 3);

    // Every number is read before anything changes.
    int pointCount = 3;
    if (mappingType == FOURPOINT) pointCount = 4;
    else if (palette && mappingType == CYLINDRICAL) pointCount = 2;
    else if (palette && mappingType == SPHERICAL) pointCount = 1;
    std::vector<osg::Vec3d> points;
    int at = 4;
    for (int k = 0; k < pointCount; ++k, at += 3) points.push_back(checkVector(L, at));
    std::vector<double> uvs;
    if (mappingType == THREEPOINT || mappingType == FOURPOINT)
        for (int k = 0; k < 2 * pointCount; ++k) uvs.push_back(checkNumber(L, at++));
    double horizontal = 1.0, vertical = 1.0;
    if (mappingType == CYLINDRICAL || mappingType == SPHERICAL) horizontal = checkNumber(L, at++);
    if (mappingType == SPHERICAL && !palette) vertical = checkNumber(L, at++);

    // The mapping the numbers describe must exist before the tool is driven with them.
    MapTextureParameters asked;
    asked.mappingType = mappingType;
    asked.addToPalette = palette;
    for (size_t k = 0; k < points.size(); ++k) asked.points[k] = points[k];
    for (size_t k = 0; 2 * k + 1 < uvs.size(); ++k) asked.uvs[k].set(uvs[2 * k], uvs[2 * k + 1]);
    if (mappingType == THREEPOINT) asked.uvs[3] = asked.uvs[2] - (asked.uvs[1] - asked.uvs[0]);
    asked.paletteRepetitions = horizontal;
    asked.degreesPerHorizontalRepetition = horizontal == 0.0 ? 0.0 : 360.0 / horizontal;
    asked.degreesPerVerticalRepetition = vertical == 0.0 ? 0.0 : -180.0 / vertical;
    // Zero repetitions are not an error of the call: the tool declines them and nothing is mapped.
    const bool projection = mappingType == CYLINDRICAL || mappingType == SPHERICAL;
    const bool zeroRepetitions =
        projection && (horizontal == 0.0 || (mappingType == SPHERICAL && !palette && vertical == 0.0));
    const std::string problem = mappingProblem(asked);
    if (!problem.empty() && !zeroRepetitions) raise(L, problem);

    ModelBase* model = scriptModel();
    if (!model) return pushBoolean(L, false);

    MapTextureTool tool;
    // The mapping is recorded in every run, as the tool records work done by hand.
    tool.recordOnNextApply = true;
    tool.setModel(model);
    MapTextureWindow* window = tool.getWindow();
    if (!window) return pushBoolean(L, false);
    window->layerChoice->value(layer);
    window->layerChoice->do_callback();
    window->addToPaletteButton->value(palette ? 1 : 0);
    window->addToPaletteButton->do_callback();
    window->typeButtons[static_cast<size_t>(mappingType)]->setonly();
    window->typeButtons[static_cast<size_t>(mappingType)]->do_callback();
    if (mappingType == CYLINDRICAL)
    {
        (palette ? window->repetitionsInput : window->horizontalInput)->value(horizontal);
        tool.repetitionsChanged();
    }
    else if (mappingType == SPHERICAL)
    {
        if (palette) window->repetitionsInput->value(horizontal);
        else
        {
            window->horizontalInput->value(horizontal);
            window->verticalInput->value(vertical);
        }
        tool.repetitionsChanged();
    }
    // Choosing four points turns the palette mode on: the call's mode holds.
    window->addToPaletteButton->value(palette ? 1 : 0);
    window->addToPaletteButton->do_callback();
    if (!uvs.empty())
    {
        for (size_t i = 0; i < uvs.size(); ++i) type(window->uvInputs[i], uvs[i]);
        tool.uvsChanged();
    }
    for (const osg::Vec3d& point : points)
    {
        tool.recordOnNextApply = true;
        tool.pickPoint(point);
    }
    return pushBoolean(L, tool.isApplied());
}

} // namespace maptextureapi

const luaL_Reg scriptapi::mapTextureFunctions[] = {{"mapTexture", maptextureapi::mapTexture}, {nullptr, nullptr}};
