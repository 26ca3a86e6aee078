// Every function of the zelk table, as registered, called with hostile arguments one
// at a time in each position: nil, wrong types, NaN, infinities, 1e308, -0, huge and
// negative integers, strings with NUL; with something selected, nothing selected and
// no document. None may crash, none may leave a number that is not finite in the
// document or the editor's state, none may take a number that is not a number for one
// (the call is refused or changes nothing), and every error it raises has a message.
// Files are written and read in the test's own folder only, which is the working
// folder meanwhile; nothing opens a display.
#include "DocumentScriptTest.h"

#include <app/Model.h>

#include <scripting/api/ScriptApi.h>

#include <selection/SelectionSet.h>

#include <viewport/Grid.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <framework/CurrentEntriesBase.h>
#include <framework/base/Preferences.h>

#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/MorePaletteRecords.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace scripttest {
namespace {

bool finite(std::initializer_list<double> values)
{
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}
bool finite(const osg::Vec3d& v) { return finite({v.x(), v.y(), v.z()}); }
bool finite(const osg::Matrixd& m)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (!std::isfinite(m(r, c))) return false;
    return true;
}

/// The numbers of the records that are not finite, each named by its record: vertex
/// coordinates, normals and texture coordinates, the matrices that place the nodes,
/// transformation records, levels of detail and degrees of freedom, light points and
/// the material, texture mapping and light point palettes.
class NonFiniteVisitor : public fltapi::RecordVisitor
{
public:
    NonFiniteVisitor() : RecordVisitor(TRAVERSE_ALL) {}
    using fltapi::RecordVisitor::apply;

    void apply(fltapi::Record& record) override { check(record); }
    void apply(fltapi::PrimNodeRecord& node) override
    {
        check(node);
        if (!finite(node.getWorldMatrix())) found.push_back(name(node) + ": world matrix");
        if (auto* face = dynamic_cast<fltapi::FaceRecord*>(&node))
            if (fltapi::VertexListRecord* list = face->getVertexList())
                for (int32_t i = 0; i < list->getNumVertices(); ++i)
                    if (fltapi::Record* vertex = list->getVertex(i)) checkVertex(*vertex, name(node));
        traverse(node);
    }

    std::vector<std::string> found;

private:
    static std::string name(const fltapi::Record& record)
    {
        return "opcode " + std::to_string(record.getOpcode()) + " '" + record.getName() + "'";
    }

    void checkVertex(fltapi::Record& vertex, const std::string& owner)
    {
        bool ok = finite(fltapi::getVertexCoordinates(&vertex));
        if (auto* n = dynamic_cast<fltapi::NormalVertexRecord*>(&vertex))
        {
            const osg::Vec3f v = n->getNormal();
            ok = ok && finite({v.x(), v.y(), v.z()});
        }
        if (auto* n = dynamic_cast<fltapi::NormalTextureVertexRecord*>(&vertex))
        {
            const osg::Vec3f v = n->getNormal();
            const osg::Vec2f uv = n->getUv();
            ok = ok && finite({v.x(), v.y(), v.z(), uv.x(), uv.y()});
        }
        if (auto* t = dynamic_cast<fltapi::TextureVertexRecord*>(&vertex))
        {
            const osg::Vec2f uv = t->getUv();
            ok = ok && finite({uv.x(), uv.y()});
        }
        if (!ok) found.push_back(owner + ": a vertex");
    }

    static bool finitePalette(const fltapi::MaterialPaletteRecord& m)
    {
        return finite(osg::Vec3d(m.getAmbient())) && finite(osg::Vec3d(m.getDiffuse())) &&
               finite(osg::Vec3d(m.getSpecular())) && finite(osg::Vec3d(m.getEmissive())) &&
               finite({m.getShininess(), m.getAlpha()});
    }
    static bool finitePalette(const fltapi::TextureMappingPaletteRecord& t)
    {
        bool ok = finite(t.getMatrix()) && finite(t.getProjectionMatrix()) && finite(t.getTrackplaneMatrix()) &&
                  finite(t.getLowerLeftCorner()) && finite(t.getUpperRightCorner()) &&
                  finite(t.getSphericalCenter()) && finite(t.getEndPoint1()) && finite(t.getEndPoint2()) &&
                  finite({t.getURepetition(), t.getVRepetition(), t.getDepthScale(), t.getSphericalScale(),
                          t.getSphericalFactor1(), t.getSphericalFactor2(), t.getRadialScale(), t.getRadialZScale()});
        for (int k = 0; k < 4; ++k) ok = ok && finite(t.getTexturePoint(k)) && finite(t.getGeometryPoint(k));
        return ok;
    }

    void check(fltapi::Record& record)
    {
        bool ok = true;
        if (auto* m = dynamic_cast<fltapi::MatrixRecord*>(&record)) ok = finite(m->getMatrix());
        else if (auto* g = dynamic_cast<fltapi::GeneralMatrixRecord*>(&record)) ok = finite(g->getMatrix());
        else if (dynamic_cast<fltapi::TranslateRecord*>(&record) || dynamic_cast<fltapi::ScaleRecord*>(&record) ||
                 dynamic_cast<fltapi::RotateAboutPointRecord*>(&record) ||
                 dynamic_cast<fltapi::RotateAboutEdgeRecord*>(&record) ||
                 dynamic_cast<fltapi::RotateScaleToPointRecord*>(&record) ||
                 dynamic_cast<fltapi::PutTransformRecord*>(&record))
            ok = finite(fltapi::composeTransformations({osg::ref_ptr<fltapi::Record>(&record)}));
        else if (auto* lod = dynamic_cast<fltapi::LodRecord*>(&record))
            ok = finite({lod->getSwitchInDistance(), lod->getSwitchOutDistance(), lod->getTransitionRange()});
        else if (auto* dof = dynamic_cast<fltapi::DofRecord*>(&record))
            ok = finite(dof->getMatrix()) && finite(dof->getLocalCoordinateSystem());
        else if (auto* a = dynamic_cast<fltapi::LightPointAppearancePaletteRecord*>(&record))
            ok = finite({a->getIntensity(), a->getBackIntensity(), a->getActualSize(), a->getVisibilityRange(),
                         a->getFadeInDuration(), a->getLodScale(), a->getSignificance()});
        else if (auto* n = dynamic_cast<fltapi::LightPointAnimationPaletteRecord*>(&record))
        {
            ok = finite({n->getPeriod(), n->getPhaseDelay(), n->getEnabledPeriod()});
            for (int32_t i = 0; i < n->getNumSequences(); ++i) ok = ok && std::isfinite(n->getSequenceDuration(i));
        }
        else if (auto* p = dynamic_cast<fltapi::LightPointRecord*>(&record))
            ok = finite({p->getIntensity(), p->getBackIntensity(), p->getActualSize(), p->getAnimationPeriod(),
                         p->getSignificance()});
        else if (auto* m = dynamic_cast<fltapi::MaterialPaletteRecord*>(&record))
            ok = finitePalette(*m);
        else if (auto* t = dynamic_cast<fltapi::TextureMappingPaletteRecord*>(&record))
            ok = finitePalette(*t);
        if (!ok) found.push_back(name(record));
    }
};

/// What of the document and the editor is not finite: its records, the selection's
/// pivot, the grid of its viewport, the tolerance of the preferences.
std::vector<std::string> nonFiniteNumbers(Model* model)
{
    std::vector<std::string> found;
    if (!std::isfinite(Preferences::instance()->getTolerance())) found.push_back("the tolerance");
    if (!model || !model->getFltFile()) return found;
    NonFiniteVisitor visitor;
    model->getFltFile()->getHeader()->accept(visitor);
    found.insert(found.end(), visitor.found.begin(), visitor.found.end());
    if (SelectionSet* set = model->getSelectionSet())
        if (!finite(set->getPivot())) found.push_back("the pivot");
    if (Viewport* viewport = viewportHooks().lastActiveViewport(model))
    {
        const Grid& grid = viewport->getGrid();
        if (!finite(grid.getOrigin()) || !finite(grid.getPointOnAxis()) || !finite(grid.getThirdPoint()) ||
            !std::isfinite(grid.getSpacing()))
            found.push_back("the grid");
    }
    return found;
}

/// What a call can change without a document's records: the editor's documents, the
/// current one's history, selection and current palette entries, and the tolerance.
using Fingerprint = std::vector<double>;

Fingerprint fingerprint(Gui& gui)
{
    Fingerprint f = {double(gui.getModels().size()), Preferences::instance()->getTolerance()};
    Model* model = gui.getCurrentModel();
    if (!model) return f;
    const CurrentEntriesBase& e = model->getCurrentEntries();
    f.insert(f.end(), {double(model->getCommandHistory().getUndoList().size()),
                       double(model->getCommandHistory().getRedoList().size()), double(e.getCurrentTexture()),
                       double(e.getCurrentColorIndex()), double(e.getCurrentColorIntensity()),
                       double(e.getCurrentPackedColor()), double(e.getCurrentMaterial()),
                       double(e.getCurrentTextureMapping()), double(e.getCurrentShader()),
                       double(e.getCurrentLightPointAppearanceIndex()),
                       double(e.getCurrentLightPointAnimationIndex())});
    if (SelectionSet* set = model->getSelectionSet()) f.push_back(set->getNumPrimitives());
    return f;
}

/// The names of the functions of the registered table, sorted.
std::vector<std::string> registeredFunctions()
{
    std::unique_ptr<lua_State, void (*)(lua_State*)> state(luaL_newstate(), lua_close);
    lua_State* L = state.get();
    registerScriptApi(L);
    std::vector<std::string> names;
    lua_getglobal(L, "zelk");
    lua_pushnil(L);
    while (lua_next(L, -2) != 0)
    {
        if (lua_type(L, -2) == LUA_TSTRING && lua_iscfunction(L, -1)) names.push_back(lua_tostring(L, -2));
        lua_pop(L, 1);
    }
    std::sort(names.begin(), names.end());
    return names;
}

/// A call of a function that does its work on the fixture; `select` names the node
/// selected first when something is to be selected.
struct Shape
{
    std::vector<std::string> arguments;
    const char* select = "o1";
    /// Each hostile call on a fresh document: a call that works grows what the next works on.
    bool fresh = false;
};

using Shapes = std::map<std::string, std::vector<Shape>>;

std::string text(const char* name) { return std::string("'") + name + "'"; }

/// The shapes of the editing functions: documents, selection, tools and attributes.
Shapes editingShapes()
{
    return {
        // core, traversal and documents
        {"executeMacro", {{{text("macro.lua"), text("n"), "1"}}}},
        {"traverse", {{{"function(kind) return true end", "function(kind) end"}}}},
        {"setTolerance", {{{"0.01"}}}},
        {"newModel", {{{text("new.flt")}}}},
        {"openModel", {{{text("tree.flt")}}}},
        {"setCurrentModel", {{{text("tree.flt")}}}},
        {"saveModel", {{{"1620"}}}},
        {"saveModelAs", {{{text("copy.flt"), "1620"}}}},
        {"importModel", {{{text("copy.osgt"), text("imported.flt")}}}},
        {"exportModel", {{{text("export.osgt")}}}},
        // selection
        {"selectAll", {{{text("POLYGON")}}}},
        {"selectByName", {{{text("o1"), "true", "false"}}}},
        {"selectByPath", {{{text("0/0/0"), "false"}}}},
        {"invertSelection", {{{text("POLYGON")}}}},
        {"selectByAttributes", {{{text("POLYGON"), text("Name = f1"), "false", "false"}}}},
        {"getNumSelectedPrimitives", {{{text("POLYGON")}}}},
        {"convertSelection", {{{text("POLYGON")}}}},
        {"selectByNumberOfVertices", {{{"3", "false"}}}},
        {"selectVerticesByLocation", {{{"0", "0"}}}},
        // transforms
        {"move", {{{"1", "2", "3", "false", "false", "false", "10", text("LINEAR"), text("WEIGHT_PER_VERTEX")}}}},
        {"rotate", {{{"45", "0", "0", "1", "true", "false", "10"}}}},
        {"scale", {{{"2", "2", "2", "false", "10"}}}},
        {"quantify", {{{"0.5"}}}},
        {"addTransformationMatrix",
         {{{text("TRANSLATE"), "0", "0", "0", "1", "2", "3"}},
          {{text("SCALE"), "0", "0", "0", "2", "2", "2", "0"}},
          {{text("ROTATE_ABOUT_POINT"), "0", "0", "0", "0", "0", "1", "45"}}}},
        {"getTransformationMatrixType", {{{"0"}}}},
        {"getTransformationMatrix", {{{"0"}}}},
        {"removeTransformationMatrix", {{{"0"}}}},
        {"moveTransformationMatrix", {{{"0", "1"}}}},
        // creation
        {"createPolygon", {{{"0", "0", "0", "1", "0", "0", "0", "1", "0"}}}},
        {"createLightPoint", {{{"false", "0", "0", "0"}}}},
        {"create", {{{text("group")}}}},
        {"createDisk", {{{"0", "0", "0", "1", "0", "0", "0", "0", "1", "8"}}}},
        {"createSphere", {{{"0", "0", "0", "1", "0", "0", "4", "4"}}}},
        {"createExternals", {{{text("external.flt")}}}},
        // modelling and mesh tools
        {"merge", {{{"false"}}}},
        {"slice", {{{"false"}}}},
        {"extrude", {{{"false", "1"}, "o1", true}}},
        {"revolve", {{{"0", "0", "1", "90", "4", "false"}, "o1", true}}},
        {"subdivide", {{{"1", "false"}, "o1", true}}},
        {"simplify", {{{"0.5", "0.5", "0.5", "0.5", "false"}}}},
        {"shade", {{{"false", "true", "true", "45"}}}},
        // texture mapping and coordinates
        {"mapTexture",
         {{{text("THREEPOINT"), "0", "false", "0", "0", "0", "1", "0", "0", "0", "1", "0", "0", "0", "1", "0", "0",
            "1"}},
          {{text("FOURPOINT"), "0", "false", "0", "0", "0", "1", "0", "0", "1", "1", "0", "0", "1", "0", "0", "0",
            "1", "0", "1", "1", "0", "1"}},
          {{text("CYLINDRICAL"), "0", "false", "0", "0", "0", "1", "0", "0", "0", "0", "1", "2"}},
          {{text("CYLINDRICAL"), "0", "true", "0", "0", "0", "0", "0", "1", "2"}},
          {{text("SPHERICAL"), "0", "false", "0", "0", "0", "1", "0", "0", "0", "0", "1", "2", "2"}},
          {{text("SPHERICAL"), "0", "true", "0", "0", "0", "2"}}}},
        {"moveTextureMap", {{{"0.5", "0", "0", "0", "false", "false", "false"}}}},
        {"rotateTextureMap", {{{"90", "0", "0", "1", "0"}}}},
        {"scaleTextureMap", {{{"2", "2", "1", "0"}}}},
        {"modifyUV", {{{"0", text("f2/V0"), "0.5", "0.5"}}}},
        // attributes, switch masks and comments
        {"applyAttributes", {{{text("Name"), text("x")}}, {{text("Transparency"), "10"}, "f1"}}},
        {"setAttributes", {{{text("Transparency"), "10"}, "f1"}}},
        {"getAttributes", {{{text("Name")}}}},
        {"applyComment", {{{text("hello")}}}},
        {"setComment", {{{text("hello")}}}},
        {"getComment", {{{}, "o1"}}},
        {"setActiveSwitchMaskIndex", {{{"0"}, "s1"}}},
        {"setSwitchMask", {{{"0", text("10")}, "s1"}}},
        {"deleteSwitchMask", {{{"0"}, "s1"}}},
        {"addSwitchMask", {{{text("01"), "0"}, "s1"}}},
        {"getSwitchMask", {{{"0"}, "s1"}}},
        {"getSwitchState", {{{"0", "1"}, "s1"}}},
        {"getNumSwitchMasks", {{{}, "s1"}}},
        {"getCurrentSwitchMaskIndex", {{{}, "s1"}}},
        // pivot, grid and reports
        {"changePivot", {{{"1", "2", "3"}}}},
        {"setGridSpacing", {{{"1"}}}},
        {"addGridOffset", {{{"1"}}}},
        {"setGridOrigin", {{{"0", "0", "1"}}}},
        {"setGridPointOnAxis", {{{"1", "0", "0"}}}},
        {"setGridThirdPoint", {{{"0", "1", "0"}}}},
        {"alignGridToPolygon", {{{}, "f1"}}},
        {"reportStatistics", {{{text("vertices"), text("Size Z")}}}},
        {"reportDifferences", {{{text("FILE"), "true", "true", text("tree.flt")}}}},
    };
}

/// The shapes of the palette functions.
Shapes paletteShapes()
{
    return {
        // colour palette
        {"setCurrentColorIndex", {{{"5"}}}},
        {"setCurrentColorIntensity", {{{"100"}}}},
        {"setCurrentColorRGB", {{{"1", "2", "3"}}}},
        {"openColorPalette", {{{text("colors.rcp")}}}},
        {"saveColorPalette", {{{text("colors.rcp")}}}},
        {"setPaletteColor", {{{"5", "255", "128", "0"}}}},
        {"getPaletteColor", {{{"5"}}}},
        // texture palette and texture attributes
        {"loadTexture", {{{text("tex.png")}}}},
        {"loadTextures", {{{text("tex.png"), text("tex2.png")}}}},
        {"replaceTexture", {{{"0", text("tex2.png")}}}},
        {"getTextureIndex", {{{text("tex.png")}}}},
        {"getTextureFilename", {{{"0"}}}},
        {"getTextureSize", {{{"0"}}}},
        {"setCurrentTextureIndex", {{{"0"}}}},
        {"changeTextureIndex", {{{"0", "1"}}}},
        {"openTexturePalette", {{{text("textures.rtp")}}}},
        {"saveTexturePalette", {{{text("textures.rtp")}}}},
        {"removeTextureFromPalette", {{{"0"}}}},
        {"removeTexturePath", {{{"0"}}}},
        {"changeAllTexturePaths", {{{text("folder")}}}},
        {"applyTextureAttributes", {{{"0", text("Pivot x"), "12.7"}}, {{"0", text("wrap method u"), text("clamp")}}}},
        {"setTextureAttributes", {{{"0", text("Pivot x"), "12.7"}}}},
        {"getTextureAttributes", {{{"0", text("Pivot x")}}}},
        // material palette
        {"setCurrentMaterialIndex", {{{"0"}}}},
        {"changeMaterialIndex", {{{"0", "1"}}}},
        {"openMaterialPalette", {{{text("materials.rmp")}}}},
        {"saveMaterialPalette", {{{text("materials.rmp")}}}},
        {"removeMaterialFromPalette", {{{"0"}}}},
        {"setMaterialAmbient", {{{"0", "10", "20", "30"}}}},
        {"setMaterialDiffuse", {{{"0", "10", "20", "30"}}}},
        {"setMaterialSpecular", {{{"0", "10", "20", "30"}}}},
        {"setMaterialEmissive", {{{"0", "10", "20", "30"}}}},
        {"getMaterialAmbient", {{{"0"}}}},
        {"getMaterialDiffuse", {{{"0"}}}},
        {"getMaterialSpecular", {{{"0"}}}},
        {"getMaterialEmissive", {{{"0"}}}},
        {"setMaterialShininess", {{{"0", "10"}}}},
        {"getMaterialShininess", {{{"0"}}}},
        {"setMaterialAlpha", {{{"0", "0.5"}}}},
        {"getMaterialAlpha", {{{"0"}}}},
        // texture mapping palette
        {"setCurrentTextureMappingIndex", {{{"0"}}}},
        {"changeTextureMappingIndex", {{{"0", "1"}}}},
        {"openTextureMappingPalette", {{{text("mappings.rxp")}}}},
        {"saveTextureMappingPalette", {{{text("mappings.rxp")}}}},
        {"removeTextureMappingFromPalette", {{{"0"}}}},
        {"setTextureMappingName", {{{"0", text("m")}}}},
        {"getTextureMappingName", {{{"0"}}}},
        {"getTextureMappingType", {{{"0"}}}},
        {"setTextureMappingUV", {{{"0", "0", "0.5", "0.5"}}}},
        {"getTextureMappingUV", {{{"0", "0"}}}},
        {"setTextureMappingRepetitions", {{{"0", "2"}}}},
        {"getTextureMappingRepetitions", {{{"0"}}}},
        // light point palette
        {"setCurrentLightPointAppearanceIndex", {{{"0"}}}},
        {"setCurrentLightPointAnimationIndex", {{{"0"}}}},
        {"changeLightPointAppearanceIndex", {{{"0", "1"}}}},
        {"changeLightPointAnimationIndex", {{{"0", "1"}}}},
        {"openLightPointPalette", {{{text("lights.rlp")}}}},
        {"saveLightPointPalette", {{{text("lights.rlp")}}}},
        {"removeLightPointAppearanceFromPalette", {{{"0"}}}},
        {"removeLightPointAnimationFromPalette", {{{"0"}}}},
        {"addLightPointSequenceState", {{{"0"}}}},
        {"removeLightPointSequenceState", {{{"0", "0"}}}},
        {"getNumLightPointSequenceStates", {{{"0"}}}},
        {"applyLightPointAppearanceAttributes",
         {{{"0", text("Front Intensity"), "0.5"}}, {{"0", text("Feature ID"), "3"}}}},
        {"setLightPointAppearanceAttributes", {{{"0", text("Front Intensity"), "0.5"}}}},
        {"getLightPointAppearanceAttributes", {{{"0", text("Front Intensity")}}}},
        // One pair a call: a refused pair leaves the others to be applied.
        {"applyLightPointAnimationAttributes",
         {{{"0", text("Period"), "2"}}, {{"0", text("Duration (SEQUENCE 0)"), "1"}}}},
        {"setLightPointAnimationAttributes", {{{"0", text("Period"), "2"}}}},
        {"getLightPointAnimationAttributes", {{{"0", text("Period")}}}},
        // shader palette
        {"setCurrentShaderIndex", {{{"0"}}}},
        {"changeShaderIndex", {{{"0", "1"}}}},
        {"setShaderName", {{{"0", text("s")}}}},
        {"getShaderName", {{{"0"}}}},
        {"openShaderPalette", {{{text("shaders.rsp")}}}},
        {"saveShaderPalette", {{{text("shaders.rsp")}}}},
        {"newShader", {{{text("s2")}}}},
        {"removeShaderFromPalette", {{{"0"}}}},
        {"setShaderType", {{{"0", text("Cg")}}}},
        {"getShaderType", {{{"0"}}}},
        {"addOpenGLShaderVertexProgram", {{{"0", text("shader.glsl")}}}},
        {"addOpenGLShaderFragmentProgram", {{{"0", text("shader.glsl")}}}},
        {"removeOpenGLShaderVertexProgram", {{{"0", "0"}}}},
        {"removeOpenGLShaderFragmentProgram", {{{"0", "0"}}}},
        {"getOpenGLShaderVertexPrograms", {{{"0"}}}},
        {"getOpenGLShaderFragmentPrograms", {{{"0"}}}},
        {"setCgShaderVertexProgram", {{{"0", text("v.cg")}}}},
        {"setCgShaderFragmentProgram", {{{"0", text("f.cg")}}}},
        {"getCgShaderVertexProgram", {{{"0"}}}},
        {"getCgShaderFragmentProgram", {{{"0"}}}},
        {"setCgShaderVertexProgramProfile", {{{"0", "1"}}}},
        {"setCgShaderFragmentProgramProfile", {{{"0", "1"}}}},
        {"getCgShaderVertexProgramProfile", {{{"0"}}}},
        {"getCgShaderFragmentProgramProfile", {{{"0"}}}},
        {"setCgShaderVertexProgramEntryPoint", {{{"0", text("main")}}}},
        {"setCgShaderFragmentProgramEntryPoint", {{{"0", text("main")}}}},
        {"getCgShaderVertexProgramEntryPoint", {{{"0"}}}},
        {"getCgShaderFragmentProgramEntryPoint", {{{"0"}}}},
        {"removeShaderPaths", {{{"0"}}}},
    };
}

/// The calls of the functions that take arguments or work on another selection. A
/// function not named here is called with two zeros (a number, a name and a flag at
/// once), so that one added to the table is covered in its first three positions.
const Shapes& shapes()
{
    static const Shapes table = [] {
        Shapes all = editingShapes();
        const Shapes palettes = paletteShapes();
        all.insert(palettes.begin(), palettes.end());
        return all;
    }();
    return table;
}

std::vector<Shape> shapesOf(const std::string& function)
{
    const auto found = shapes().find(function);
    return found != shapes().end() ? found->second : std::vector<Shape>{Shape{{"0", "0"}}};
}

const char* const HOSTILE[] = {"nil",    "{}",     "'x'",  "true",    "0/0",  "1/0",      "-1/0",
                               "1e308",  "-1e308", "-0.0", "2^31",    "2^53", "2^63",     "-2^31 - 1",
                               "-1",     "1e39",   "'a\\0b'", "string.rep('n', 70000)"};
/// The values that are a number for no argument, integer or not.
const char* const NOT_A_NUMBER[] = {"0/0", "1/0", "-1/0"};

/// Whether the argument is a number literal: an argument a hostile value replaces there
/// is one that takes a number.
bool isNumber(const std::string& argument)
{
    char* end = nullptr;
    std::strtod(argument.c_str(), &end);
    return !argument.empty() && *end == '\0';
}

enum class State
{
    SELECTED,
    NOTHING_SELECTED,
    NO_DOCUMENT
};

/// The call `function(arguments)` under pcall; an error without a message prints a
/// line beginning "SILENT:".
std::string protectedCall(const std::string& function, const std::vector<std::string>& arguments,
                          const std::string& label)
{
    std::string call;
    for (size_t k = 0; k < arguments.size(); ++k) call += (k ? ", " : "") + arguments[k];
    return "do local ok, message = pcall(zelk." + function + (call.empty() ? "" : ", ") + call + ")\n" +
           "if not ok and (type(message) ~= 'string' or message == '') then print('SILENT: " + function + " ' .. [[" +
           label + "]]) end end\n";
}

/// `shape`'s arguments with `value` at `position` (one past the last appends it).
std::vector<std::string> withValue(const Shape& shape, size_t position, const std::string& value)
{
    std::vector<std::string> arguments = shape.arguments;
    if (position < arguments.size()) arguments[position] = value;
    else arguments.push_back(value);
    return arguments;
}

class HostileFixture : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 (a DOF and an object o1 under it, with a face of normals and one of
    /// texture coordinates and a Matrix record), a switch s1 with two children and a
    /// level of detail; a material, a texture and a texture mapping in its palettes.
    /// Beside it the files the calls read: the texture images, a macro, a shader
    /// program and the database in another format.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("tex.png")));
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("tex2.png")));
        std::ofstream(dir.file("macro.lua")) << "print('macro', n)\n";
        std::ofstream(dir.file("shader.glsl")) << "void main() { gl_FragColor = vec4(1.0); }\n";
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* dof = b.node(g1, 14);
        dof->setName("d1", true);
        fltapi::PrimNodeRecord* o1 = b.node(dof, 4);
        o1->setName("o1", true);
        b.translate(o1, {1, 2, 3});
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})->setName("f1", true);
        b.uvFace(o1, {{2, 0, 0}, {3, 0, 0}, {3, 1, 1}}, {{0, 0}, {1, 0}, {1, 1}})->setName("f2", true);
        fltapi::PrimNodeRecord* s1 = b.node(b.header, 96);
        s1->setName("s1", true);
        for (const char* child : {"o2", "o3"})
        {
            fltapi::PrimNodeRecord* o = b.node(s1, 4);
            o->setName(child, true);
            b.face(o, {{0, 0, 5}, {1, 0, 5}, {0, 1, 5}});
        }
        fltapi::PrimNodeRecord* lod = b.node(b.header, 73);
        lod->setName("l1", true);
        b.face(b.node(lod, 4), {{0, 0, 9}, {1, 0, 9}, {0, 1, 9}});
        b.material(0, {0.5f, 0.5f, 0.5f});
        b.texture(0, dir.file("tex.png"));
        b.mapping(0, 1);
        writeTree(b);
        pristine = zelktest::readBytes(tree);
        osg::ref_ptr<osg::Node> copy = displaytest::readWithOsg(tree);
        ASSERT_TRUE(copy.valid() && osgDB::writeNodeFile(*copy, dir.file("copy.osgt")));
        // Names the calls give without a folder are files of the test's own folder.
        char* previous = ::getcwd(nullptr, 0);
        workingFolder = previous ? previous : "/";
        std::free(previous);
        ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    }
    void TearDown() override
    {
        EXPECT_EQ(::chdir(workingFolder.c_str()), 0);
        DocumentScriptTest::TearDown();
    }

    /// The fixture as it was written, with the preferences as they start, opened with a
    /// shader and a light point appearance and animation of two states in its palettes,
    /// in `state`, with `select` selected when something is to be selected.
    void prepare(State state, const char* select)
    {
        Preferences::instance()->resetValues();
        run("zelk.closeAllModels()\n");
        ASSERT_TRUE(succeeded) << error;
        ASSERT_TRUE(zelktest::writeBytes(tree, pristine));
        run("zelk.openModel('" + tree + "')\nzelk.newShader('sh')\nzelk.newLightPointAppearance()\n"
            "zelk.newLightPointAnimation()\nzelk.addLightPointSequenceState(0)\nzelk.addLightPointSequenceState(0)\n" +
            (state == State::SELECTED ? "zelk.selectByName('" + std::string(select) + "')\n" : std::string()) +
            (state == State::NO_DOCUMENT ? "zelk.closeAllModels()\n" : ""));
        ASSERT_TRUE(succeeded) << error;
    }

    /// Runs `script` after `prepare`; `where` names the calls in what fails.
    void runCalls(const std::string& script, const std::string& where)
    {
        const std::string out = run(script);
        ASSERT_TRUE(succeeded) << where << ": " << error;
        EXPECT_EQ(out.find("SILENT:"), std::string::npos) << where << ": " << out;
        const std::vector<std::string> found = nonFiniteNumbers(gui->getCurrentModel());
        EXPECT_TRUE(found.empty()) << where << ": " << found.front();
    }

    std::vector<unsigned char> pristine;
    std::string workingFolder;
};

class HostileArgumentsScriptTest : public HostileFixture, public ::testing::WithParamInterface<std::string>
{
};

class IntegerArgumentsScriptTest : public HostileFixture
{
};

} // namespace

TEST_P(HostileArgumentsScriptTest, NoCallCrashesWritesANumberThatIsNotFiniteOrFailsWithoutAMessage)
{
    const std::string& function = GetParam();
    const size_t hostile = sizeof(HOSTILE) / sizeof(HOSTILE[0]);
    for (const Shape& shape : shapesOf(function))
        for (State state : {State::SELECTED, State::NOTHING_SELECTED, State::NO_DOCUMENT})
            // Each position in turn takes each hostile value; one more position after the last.
            for (size_t position = 0; position <= shape.arguments.size(); ++position)
                // The values of a position in one run, checked after it; one run each when
                // a call that works grows what the next one works on (without a selection
                // it works on nothing).
                for (size_t first = 0, step = shape.fresh && state == State::SELECTED ? 1 : hostile; first < hostile;
                     first += step)
                {
                    prepare(state, shape.select);
                    std::string script;
                    for (size_t v = first; v < std::min(first + step, hostile); ++v)
                        script += protectedCall(function, withValue(shape, position, HOSTILE[v]),
                                                std::to_string(position + 1) + " " + HOSTILE[v]);
                    runCalls(script, function + " argument " + std::to_string(position + 1) + " state " +
                                         std::to_string(static_cast<int>(state)) +
                                         (step == 1 ? std::string(" value ") + HOSTILE[first] : std::string()));
                }
}

// A value that is no number is refused (it changes nothing), or it is not looked at: the
// call then does what it does with a table there, which no number check takes.
TEST_P(HostileArgumentsScriptTest, NoArgumentTakesANumberThatIsNotANumber)
{
    const std::string& function = GetParam();
    for (const Shape& shape : shapesOf(function))
        for (size_t position = 0; position < shape.arguments.size(); ++position)
        {
            if (!isNumber(shape.arguments[position])) continue;
            const std::string where = function + " argument " + std::to_string(position + 1);
            Fingerprint before, after[2];
            for (int k = 0; k < 2; ++k)
            {
                prepare(State::SELECTED, shape.select);
                before = fingerprint(*gui);
                std::string script;
                for (const char* value : NOT_A_NUMBER)
                    script += protectedCall(function, withValue(shape, position, k == 0 ? value : "{}"), value);
                runCalls(script, where);
                after[k] = fingerprint(*gui);
            }
            EXPECT_TRUE(after[0] == before || after[0] == after[1]) << where;
        }
}

INSTANTIATE_TEST_SUITE_P(EveryFunction, HostileArgumentsScriptTest, ::testing::ValuesIn(registeredFunctions()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

// The palette functions took NaN as entry 0 and held infinities and numbers past the
// range of int to its ends: removeMaterialFromPalette(0/0) removed material 0.
TEST_F(IntegerArgumentsScriptTest, NumbersThatAreNoIntsAreRefusedAndChangeNothing)
{
    prepare(State::SELECTED, "o1");
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    const Fingerprint entries = fingerprint(*gui);
    const char* const calls[] = {
        "removeMaterialFromPalette(#)", "removeTextureFromPalette(#)", "removeTextureMappingFromPalette(#)",
        "removeShaderFromPalette(#)", "removeLightPointAppearanceFromPalette(#)",
        "removeLightPointAnimationFromPalette(#)", "changeMaterialIndex(0, #)", "changeMaterialIndex(#, 1)",
        "changeTextureIndex(0, #)", "changeTextureMappingIndex(0, #)", "changeShaderIndex(0, #)",
        "changeLightPointAppearanceIndex(0, #)", "changeLightPointAnimationIndex(0, #)",
        "setPaletteColor(#, 1, 2, 3)", "setPaletteColor(5, 1, #, 3)", "replaceTexture(#, 'tex2.png')",
        "addLightPointSequenceState(#)", "removeLightPointSequenceState(0, #)",
        "applyLightPointAppearanceAttributes(#, 'Front Intensity', 0.5)", "setCurrentMaterialIndex(#)",
        "setCurrentColorIndex(#)", "setActiveSwitchMaskIndex(#)", "removeTransformationMatrix(#)",
        "moveTextureMap(1, 0, 0, #)", "addTransformationMatrix('TRANSLATE', 0, 0, 0, 1, 2, 3, #)",
        "saveModel(#)", "subdivide(#)", "createSphere(0, 0, 0, 1, 0, 0, #, 4)",
    };
    std::string script;
    for (const char* value : {"0/0", "1/0", "-1/0", "2^31", "2^63", "-2^31 - 1", "1e308"})
        for (std::string call : calls)
        {
            call.replace(call.find('#'), 1, value);
            script += "print(select(2, pcall(function() return zelk." + call + " end)))\n";
        }
    std::istringstream out(run(script));
    ASSERT_TRUE(succeeded) << error;
    size_t count = 0;
    for (std::string line; std::getline(out, line); ++count)
        EXPECT_NE(line.find("(number has no integer representation)"), std::string::npos) << line;
    EXPECT_EQ(count, 7 * sizeof(calls) / sizeof(calls[0]));
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(fingerprint(*gui), entries);
}

TEST(HostileArgumentsShapes, NameFunctionsOfTheTable)
{
    const std::vector<std::string> names = registeredFunctions();
    for (const auto& entry : shapes())
        EXPECT_TRUE(std::binary_search(names.begin(), names.end(), entry.first)) << entry.first;
}

} // namespace scripttest
