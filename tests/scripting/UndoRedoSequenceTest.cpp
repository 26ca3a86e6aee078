// Random sequences of editing calls, drawn from every editing area (transforms,
// creation, modelling, mesh tools, attributes, surface tools, texture mapping, UV
// edits, texture-map transforms, every palette, switch masks, comments, clipboard and
// hierarchy), on databases written by other software (and on a small database built
// here), run as the Script Editor runs a script: undoing every step gives the bytes
// the document was opened with, redoing every step the bytes the sequence ended with.
// The seeds are fixed; a failure prints the seed and the script lines, which replay the
// sequence (ReplaysTheStepsGiven). For runs by hand: ZELKON_UNDO_REDO_SEEDS sets the
// number of seeds a shard (four shards a file), ZELKON_UNDO_REDO_AREAS the areas drawn from, ZELKON_REPLAY_PRINT
// prints each step as it runs (for a crash), and ZELKON_REPLAY_KEEP names a folder for
// the four saved states of each sequence.
#include "DocumentScriptTest.h"

#include <tree/Clipboard.h>

#include <framework/CommandHistory.h>
#include <framework/base/Preferences.h>
#include <framework/base/Util.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <tuple>

#include <unistd.h>

using scripttest::DocumentScriptTest;

namespace undoredosequencetest {

/// A small generator of its own, so that a seed gives the same sequence everywhere.
class Random
{
public:
    explicit Random(uint64_t seed) : state(seed * 2862933555777941757ULL + 3037000493ULL) {}
    uint32_t next()
    {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<uint32_t>(state >> 33);
    }
    int below(int n) { return static_cast<int>(next() % static_cast<uint32_t>(n)); }
    bool flip() { return below(2) == 1; }
    /// A multiple of 0.5 in [lo, hi].
    double half(int lo, int hi) { return (lo * 2 + below((hi - lo) * 2 + 1)) / 2.0; }
    template <class T>
    const T& pick(const std::vector<T>& from)
    {
        return from[static_cast<size_t>(below(static_cast<int>(from.size())))];
    }
    const char* pick(std::initializer_list<const char*> from) { return from.begin()[below(static_cast<int>(from.size()))]; }

private:
    uint64_t state;
};

/// The local coordinates of the document's vertices and the names of its nodes.
class DocumentPlaces : public fltapi::RecordVisitor
{
public:
    DocumentPlaces() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::PrimNodeRecord& node) override
    {
        if (auto* list = dynamic_cast<fltapi::VertexListRecord*>(&node))
            for (int32_t i = 0; i < list->getNumVertices() && positions.size() < 4096; ++i)
                positions.push_back(list->getVertexCoordinates(i));
        else if (node.getOpcode() != 1 && !node.getName().empty() && names.size() < 4096)
            names.push_back(node.getName());
        traverse(node);
    }
    using fltapi::RecordVisitor::apply;
    std::vector<osg::Vec3d> positions;
    std::vector<std::string> names;
};

std::string number(double v)
{
    std::ostringstream out;
    out.imbue(std::locale::classic());
    out << v;
    return out.str();
}

std::string vec(double x, double y, double z) { return number(x) + ", " + number(y) + ", " + number(z); }

std::string quoted(const std::string& text) { return Util::quoteLuaString(text); }

/// Where two saved files first differ.
std::string difference(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b)
{
    size_t at = 0;
    while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
    return "sizes " + std::to_string(a.size()) + " and " + std::to_string(b.size()) + ", first difference at byte " +
           std::to_string(at);
}

/// What a line may draw on: the document as it is now and the shared data's folder.
struct Context
{
    DocumentPlaces places;
    std::string shared;
};

using LineMaker = std::string (*)(Random&, const Context&);

/// A point near the document's geometry.
osg::Vec3d nearPoint(Random& random, const Context& context)
{
    if (context.places.positions.empty() || random.below(3) == 0)
        return {random.half(-4, 4), random.half(-4, 4), random.half(-2, 2)};
    const osg::Vec3d& p = random.pick(context.places.positions);
    return p + osg::Vec3d(random.half(-1, 1), random.half(-1, 1), random.half(-1, 1));
}

std::string point(Random& random, const Context& context)
{
    const osg::Vec3d p = nearPoint(random, context);
    return vec(p.x(), p.y(), p.z());
}

std::string softSelection(Random& random)
{
    return std::string(random.flip() ? "true" : "false") + ", " + number(1 + random.below(8)) + ", '" +
           random.pick({"LINEAR", "SINE", "SQUARE", "SQUAREROOT", "CUBE", "CUBEROOT"}) + "', '" +
           random.pick({"WEIGHT_PER_VERTEX", "WEIGHT_PER_PRIMITIVE"}) + "'";
}

/// A selection of one named node, for the calls that want one single node.
std::string oneNode(Random& random, const Context& context)
{
    if (context.places.names.empty()) return "zelk.selectAll('OBJECT')";
    return "zelk.selectByName(" + quoted(random.pick(context.places.names)) + ")";
}

// ------------------------------------------------------------ the editing areas

std::string selectionLine(Random& random, const Context& context)
{
    static const std::vector<std::string> kinds = {"VERTEX", "EDGE", "POLYGON", "POLYGON", "OBJECT",     "GROUP",
                                                   "SWITCH", "LOD",  "DOF",     "HEADER",  "LIGHTPOINT", "EXTERNAL"};
    switch (random.below(12))
    {
    case 0:
    case 1: return "zelk.selectAll('" + random.pick(kinds) + "')";
    case 2:
    case 3:
    {
        if (context.places.positions.empty()) return "zelk.selectNone()";
        const osg::Vec3d& p = random.pick(context.places.positions);
        std::string line = "zelk.selectVerticesByLocation(" + number(p.x()) + ", " + number(p.y()) + ")";
        if (random.flip()) line += " zelk.selectParents()";
        return line;
    }
    case 4: return "zelk.selectParents()";
    case 5: return "zelk.selectChildren()";
    case 6:
    case 7: return oneNode(random, context) + (random.flip() ? " zelk.selectChildren()" : "");
    case 8: return "zelk.convertSelection('" + random.pick(kinds) + "')";
    case 9: return "zelk.invertSelection('" + random.pick(kinds) + "')";
    case 10: return random.pick({"zelk.selectPrevious()", "zelk.selectNakedEdges()", "zelk.selectSliverPolygons()"});
    default: return "zelk.selectByNumberOfVertices(" + number(3 + random.below(2)) + ", false)";
    }
}

std::string transformLine(Random& random, const Context& context)
{
    switch (random.below(8))
    {
    case 0: return "zelk.move(" + vec(random.half(-3, 3), random.half(-3, 3), random.half(-3, 3)) + ")";
    case 1: return "zelk.move(" + point(random, context) + ", true, " + (random.flip() ? "true" : "false") + ")";
    case 2:
        return "zelk.move(" + vec(random.half(-3, 3), 0, random.half(-3, 3)) + ", false, false, " +
               softSelection(random) + ", false, " + (random.flip() ? "true" : "false") + ", false, " +
               (random.flip() ? "true" : "false") + ")";
    case 3:
        return "zelk.rotate(" + number(random.below(8) * 45 - 135) + ", " + random.pick({"0, 0, 1", "1, 0, 0", "0, 1, 1"}) +
               ", " + (random.flip() ? "true" : "false") + (random.flip() ? ", " + softSelection(random) : "") + ")";
    case 4:
        return "zelk.scale(" + std::string(random.pick({"2, 2, 2", "0.5, 1, 1", "-1, 1, 1", "1, 1, 3"})) +
               (random.flip() ? ", " + softSelection(random) + ", " + (random.flip() ? "true" : "false") : "") + ")";
    case 5:
        return "zelk.move(" + vec(random.half(-2, 2), random.half(-2, 2), 0) +
               ", false, false, false, 1, 'LINEAR', 'WEIGHT_PER_VERTEX', false, false, false, true)";
    case 6: return "zelk.mirror()";
    default: return "zelk.quantify(" + std::string(random.pick({"0.5", "1", "0.25"})) + ")";
    }
}

std::string creationLine(Random& random, const Context& context)
{
    const osg::Vec3d p = nearPoint(random, context);
    const double x = p.x(), y = p.y(), z = p.z();
    switch (random.below(7))
    {
    case 0:
        return "zelk.createPolygon(" + vec(x, y, z) + ", " + vec(x + 2, y, z) + ", " + vec(x + 2, y + 1, z) + ", " +
               vec(x, y + 1, z) + ")";
    case 1:
        return "zelk.createLightPoint(" + std::string(random.flip() ? "true" : "false") + ", " + vec(x, y, z) +
               (random.flip() ? ", " + vec(x + 1, y, z) : "") + ")";
    case 2: return "zelk.create('" + std::string(random.pick({"OBJECT", "GROUP", "LOD", "SWITCH", "DOF", "LIGHTPOINTSYSTEM"})) + "')";
    case 3:
        return "zelk.createDisk(" + vec(x, y, z) + ", " + vec(x + 1.5, y, z) + ", 0, 0, 1, " + number(3 + random.below(6)) +
               ")";
    case 4:
        return "zelk.createSphere(" + vec(x, y, z) + ", " + vec(x + 1, y, z) + ", " + number(2 + random.below(3)) + ", " +
               number(3 + random.below(4)) + ")";
    case 5:
        if (!context.shared.empty())
            return "zelk.createExternals(" + quoted(context.shared + "/nested/shared/" + random.pick({"a.flt", "b.flt"})) + ")";
        return "zelk.create('GROUP')";
    default:
        return "zelk.createPolygon(" + vec(x, y, z) + ", " + vec(x + 1, y, z) + ", " + vec(x, y, z + 1) + ")";
    }
}

std::string modellingLine(Random& random, const Context& context)
{
    switch (random.below(12))
    {
    case 0: return "zelk.extrude(" + std::string(random.flip() ? "1" : "0") + ", " + number(random.half(-2, 2)) + ")";
    case 1:
        return "zelk.extrude(" + std::string(random.flip() ? "true" : "false") + ", " +
               vec(random.half(-2, 2), random.half(-2, 2), random.half(0, 3)) + ", " + (random.flip() ? "1" : "0") + ")";
    case 2:
        return "zelk.revolve(" + std::string(random.pick({"0, 0, 1", "1, 0, 0"})) + ", " +
               number(45 * (1 + random.below(8))) + ", " + number(1 + random.below(4)) + ", " +
               (random.flip() ? "1" : "0") + ")";
    case 3: return "zelk.split()";
    case 4: return "zelk.reverse()";
    case 5: return "zelk.slice(" + std::string(random.flip() ? "true" : "false") + ")";
    case 6: return "zelk.merge(" + std::string(random.flip() ? "true" : "false") + ")";
    case 7: return "zelk.eliminateTransformationMatrices()";
    case 8:
    {
        static const char* const matrices[] = {
            "'TRANSLATE', 0, 0, 0, 1, 2, 0", "'SCALE', 0, 0, 0, 2, 1, 1", "'ROTATE_ABOUT_EDGE', 0, 0, 0, 0, 0, 1, 45",
            "'ROTATE_ABOUT_POINT', 1, 0, 0, 0, 0, 1, 30", "'GENERAL_MATRIX', 0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1"};
        return oneNode(random, context) + " zelk.addTransformationMatrix(" + matrices[random.below(5)] + ")";
    }
    case 9: return oneNode(random, context) + " zelk.removeTransformationMatrix(0)";
    case 10: return oneNode(random, context) + " zelk.moveTransformationMatrix(0, 1)";
    default: return oneNode(random, context) + " zelk.clearTransformationMatrices()";
    }
}

std::string meshLine(Random& random, const Context&)
{
    switch (random.below(3))
    {
    case 0: return "zelk.subdivide(1, " + std::string(random.flip() ? "true" : "false") + ")";
    case 1:
        return "zelk.simplify(" + std::string(random.pick({"0.25", "0.5", "0.75"})) + ", 0.5, " +
               random.pick({"0", "0.5"}) + ", 0.5, " + (random.flip() ? "true" : "false") + ")";
    default:
        return "zelk.shade(" + std::string(random.flip() ? "true" : "false") + ", " + (random.flip() ? "true" : "false") +
               ", " + (random.flip() ? "true" : "false") + ", " + random.pick({"180", "45", "60"}) + ")";
    }
}

std::string attributeLine(Random& random, const Context&)
{
    struct Kind
    {
        const char* mode;
        std::vector<const char*> pairs;
    };
    static const std::vector<Kind> kinds = {
        {"POLYGON",
         {"'Draw Mode', 'Solid Both Sides'", "'Light Mode', 'Vertex Color Lit'", "'Hidden', true", "'Feature ID', 7",
          "'Transparency', 100", "'Material Index', 0", "'Primary Color Index', 12", "'Surface Material Code', 3",
          "'Terrain', true", "'Texture Index', -1"}},
        {"VERTEX",
         {"'Color Index', 11", "'Coordinate x', 1.5", "'Normal Enabled', true", "'Texture Coordinate Enabled', true",
          "'Texture Coordinate u', 0.25", "'Normal k', 1", "'Color Red', 200"}},
        {"OBJECT", {"'Flat Shaded', true", "'Shadow', true", "'Illuminated', true", "'Transparency', 5"}},
        {"GROUP", {"'Animation Loop Count', 3", "'Animation Loop Duration', 1.5"}},
        {"LOD", {"'Switch In', 100", "'Switch Out', 0.5", "'Transition', 2", "'Freeze LOD Center', true"}},
        {"SWITCH", {"'Active Mask', 0"}},
        {"DOF", {"'Origin X', 1", "'Maximum Z', 4", "'Limit Z', true"}},
        {"LIGHTPOINT", {"'Front Intensity', 0.5", "'Flashing', true", "'Period', 2", "'Display At Night', false"}},
    };
    const Kind& kind = random.pick(kinds);
    std::string line = std::string(random.flip() ? "zelk.convertSelection('" : "zelk.selectAll('") + kind.mode +
                       "') zelk.applyAttributes(" + random.pick(kind.pairs);
    if (random.flip()) line += std::string(", ") + random.pick(kind.pairs);
    return line + ")";
}

std::string surfaceLine(Random& random, const Context&)
{
    switch (random.below(4))
    {
    case 0:
        return std::string("zelk.setCurrentColorIndex(") + number(random.below(40)) + ") zelk.applyColor()";
    case 1:
        return std::string("zelk.") +
               random.pick({"applyMaterial", "applyShader", "applyTexture", "applyTextureMapping", "applyColor"}) + "()";
    case 2:
        return std::string("zelk.") +
               random.pick({"removeMaterial", "removeShader", "removeTexture", "removeTextureMapping"}) + "()";
    default:
        return std::string("zelk.") +
               random.pick({"readColor", "readTexture", "readTextureMapping", "readMaterial", "readShader"}) + "()";
    }
}

std::string mappingLine(Random& random, const Context& context)
{
    const std::string layer = random.flip() ? "0" : "1";
    const std::string palette = random.flip() ? "true" : "false";
    const osg::Vec3d p = nearPoint(random, context);
    const double x = p.x(), y = p.y(), z = p.z();
    switch (random.below(6))
    {
    case 0:
        return "zelk.mapTexture('THREEPOINT', " + layer + ", " + palette + ", " + vec(x, y, z) + ", " +
               vec(x + 2, y, z) + ", " + vec(x, y + 2, z) + ", 0, 0, 1, 0, 0, 1)";
    case 1:
        return "zelk.mapTexture('FOURPOINT', " + layer + ", " + palette + ", " + vec(x, y, z) + ", " +
               vec(x + 2, y, z) + ", " + vec(x + 2, y + 1, z) + ", " + vec(x, y + 1, z) + ", 0, 0, 1, 0, 1, 1, 0, 1)";
    case 2:
        return "zelk.mapTexture('CYLINDRICAL', " + layer + ", false, " + vec(x, y, z) + ", " + vec(x + 1, y, z) + ", " +
               vec(x, y, z + 2) + ", 2)";
    case 3:
        return "zelk.mapTexture('CYLINDRICAL', " + layer + ", true, " + vec(x, y, z) + ", " + vec(x, y, z + 2) + ", 2)";
    case 4:
        return "zelk.mapTexture('SPHERICAL', " + layer + ", false, " + vec(x, y, z) + ", " + vec(x + 1, y, z) + ", " +
               vec(x, y, z + 1) + ", 1, 2)";
    default: return "zelk.mapTexture('SPHERICAL', " + layer + ", true, " + vec(x, y, z) + ", 3)";
    }
}

std::string uvLine(Random& random, const Context&)
{
    return "zelk.convertSelection('VERTEX') local n = zelk.getSelectionNames() if n[1] then zelk.modifyUV(" +
           std::string(random.flip() ? "0" : "1") + ", n[1], " + number(random.half(-1, 1)) + ", " +
           number(random.half(-1, 1)) + (random.flip() ? ", n[#n], 0.5, 0.25" : "") + ") end";
}

std::string texmapLine(Random& random, const Context&)
{
    const std::string layer = random.flip() ? "0" : "1";
    switch (random.below(3))
    {
    case 0: return "zelk.moveTextureMap(" + vec(random.half(-1, 1), random.half(-1, 1), 0) + ", " + layer + ")";
    case 1:
        return "zelk.rotateTextureMap(" + number(random.below(6) * 30) + ", " + random.pick({"0, 0, 1", "1, 0, 0"}) +
               ", " + layer + ")";
    default: return "zelk.scaleTextureMap(" + std::string(random.pick({"2, 1, 1", "0.5, 0.5, 1"})) + ", " + layer + ")";
    }
}

/// Saves the palette of `kind` to a file of the folder the steps run in (the test's
/// own), or opens the one saved there before (a warning when there is none yet).
std::string paletteFileLine(Random& random, const char* kind, const char* extension)
{
    return std::string("zelk.") + (random.flip() ? "save" : "open") + kind + "Palette('palette." + extension + "')";
}

std::string colorPaletteLine(Random& random, const Context&)
{
    switch (random.below(5))
    {
    case 4: return paletteFileLine(random, "Color", "rcp");
    case 0:
        return "zelk.setPaletteColor(" + number(random.below(1024)) + ", " + number(random.below(256)) + ", " +
               number(random.below(256)) + ", " + number(random.below(256)) + ")";
    case 1: return "zelk.setCurrentColorIntensity(" + number(random.below(128)) + ") zelk.applyColor()";
    case 2:
        return "zelk.setCurrentColorRGB(" + number(random.below(256)) + ", " + number(random.below(256)) + ", " +
               number(random.below(256)) + ") zelk.applyColor()";
    default: return "zelk.setCurrentColorIndex(" + number(random.below(1024)) + ")";
    }
}

std::string materialPaletteLine(Random& random, const Context&)
{
    const std::string last = "zelk.getMaxMaterialIndex()";
    switch (random.below(10))
    {
    case 9: return paletteFileLine(random, "Material", "rmp");
    case 0: return "zelk.newMaterial()";
    case 1:
        return std::string("zelk.") + random.pick({"setMaterialAmbient", "setMaterialDiffuse", "setMaterialSpecular",
                                                   "setMaterialEmissive"}) +
               "(" + last + ", " + number(random.below(256)) + ", " + number(random.below(256)) + ", 7)";
    case 2: return "zelk.setMaterialShininess(" + last + ", " + number(random.below(129)) + ")";
    case 3: return "zelk.setMaterialAlpha(" + last + ", " + std::string(random.pick({"0.5", "1", "0.25"})) + ")";
    case 4: return "zelk.changeMaterialIndex(" + last + ", " + last + " + " + number(1 + random.below(3)) + ")";
    case 5: return "zelk.removeMaterialFromPalette(" + number(random.below(3)) + ")";
    case 6: return "zelk.removeUnusedMaterialsFromPalette()";
    case 7: return "zelk.setCurrentMaterialIndex(" + last + ") zelk.applyMaterial()";
    default: return "zelk.newMaterial() zelk.setCurrentMaterialIndex(" + last + ") zelk.applyMaterial()";
    }
}

std::string texturePaletteLine(Random& random, const Context& context)
{
    const std::string last = "zelk.getMaxTextureIndex()";
    switch (random.below(8))
    {
    case 7: return paletteFileLine(random, "Texture", "rtp");
    case 0:
        if (context.shared.empty()) return "zelk.removeUnusedTexturesFromPalette()";
        return "zelk.loadTexture(" + quoted(context.shared + "/osg/Images/" + random.pick({"lz.rgb", "reflect.rgb", "tank.rgb"})) +
               ")";
    case 1: return "zelk.changeTextureIndex(" + last + ", " + last + " + " + number(1 + random.below(3)) + ")";
    case 2: return "zelk.removeTextureFromPalette(" + last + ")";
    case 3: return "zelk.removeUnusedTexturesFromPalette()";
    case 4:
        return "zelk.applyTextureAttributes(" + last + ", " +
               random.pick({"'Wrap Method u', 'Clamp'", "'Pivot y', -3", "'Comments', 'a note'",
                            "'Minification Filter', 'Bilinear'"}) +
               ")";
    case 5: return "zelk.setCurrentTextureIndex(" + last + ") zelk.applyTexture()";
    default: return "zelk.setCurrentTextureIndex(" + number(random.below(3)) + ")";
    }
}

std::string mappingPaletteLine(Random& random, const Context&)
{
    const std::string last = "zelk.getMaxTextureMappingIndex()";
    switch (random.below(8))
    {
    case 7: return paletteFileLine(random, "TextureMapping", "rxp");
    case 0: return "zelk.setCurrentTextureMappingIndex(" + last + ") zelk.applyTextureMapping()";
    case 1: return "zelk.changeTextureMappingIndex(" + last + ", " + last + " + " + number(1 + random.below(3)) + ")";
    case 2: return "zelk.removeTextureMappingFromPalette(" + last + ")";
    case 3: return "zelk.removeUnusedTextureMappingsFromPalette()";
    case 4: return "zelk.setTextureMappingName(" + last + ", " + quoted(random.pick({"floor", "ball", "tube"})) + ")";
    case 5:
        return "zelk.setTextureMappingUV(" + last + ", " + number(1 + random.below(3)) + ", " + number(random.half(0, 1)) +
               ", " + number(random.half(0, 1)) + ")";
    default: return "zelk.setTextureMappingRepetitions(" + last + ", " + number(1 + random.below(5)) + ")";
    }
}

std::string lightPointPaletteLine(Random& random, const Context&)
{
    const std::string appearance = "zelk.getMaxLightPointAppearanceIndex()";
    const std::string animation = "zelk.getMaxLightPointAnimationIndex()";
    switch (random.below(13))
    {
    case 12: return paletteFileLine(random, "LightPoint", "rlp");
    case 0: return "zelk.newLightPointAppearance()";
    case 1: return "zelk.newLightPointAnimation()";
    case 2:
        return "zelk.applyLightPointAppearanceAttributes(" + appearance + ", " +
               random.pick({"'Front Intensity', 2.5", "'Quality', 'High'", "'Feature ID', 12", "'Name', 'runway'"}) + ")";
    case 3:
        return "zelk.applyLightPointAnimationAttributes(" + animation + ", " +
               random.pick({"'Period', 2", "'Rotating', true", "'Flashing', true", "'Name', 'beacon'"}) + ")";
    case 4:
        return "zelk.changeLightPointAppearanceIndex(" + appearance + ", " + appearance + " + " +
               number(1 + random.below(3)) + ")";
    case 5:
        return "zelk.changeLightPointAnimationIndex(" + animation + ", " + animation + " + " + number(1 + random.below(3)) +
               ")";
    case 6: return "zelk.removeLightPointAppearanceFromPalette(" + appearance + ")";
    case 7: return "zelk.removeLightPointAnimationFromPalette(" + animation + ")";
    case 8:
        return std::string("zelk.") +
               random.pick({"removeUnusedLightPointAppearancesFromPalette", "removeUnusedLightPointAnimationsFromPalette"}) +
               "()";
    case 9: return "zelk.addLightPointSequenceState(" + animation + ")";
    case 10: return "zelk.removeLightPointSequenceState(" + animation + ", 0)";
    default:
        return "zelk.setCurrentLightPointAppearanceIndex(" + appearance + ") zelk.setCurrentLightPointAnimationIndex(" +
               animation + ")";
    }
}

std::string shaderPaletteLine(Random& random, const Context&)
{
    const std::string last = "zelk.getMaxShaderIndex()";
    switch (random.below(11))
    {
    case 10: return paletteFileLine(random, "Shader", "rsp");
    case 0: return "zelk.newShader(" + quoted(random.pick({"metal", "water", "plain"})) + ")";
    case 1: return "zelk.setShaderName(" + last + ", " + quoted(random.pick({"sea", "steel"})) + ")";
    case 2: return "zelk.setShaderType(" + last + ", " + quoted(random.pick({"GLSL", "CG"})) + ")";
    case 3: return "zelk.addOpenGLShaderVertexProgram(" + last + ", 'shaders/a.vert')";
    case 4: return "zelk.addOpenGLShaderFragmentProgram(" + last + ", 'b.frag') zelk.removeOpenGLShaderFragmentProgram(" +
                   last + ", 0)";
    case 5: return "zelk.changeShaderIndex(" + last + ", " + last + " + " + number(1 + random.below(3)) + ")";
    case 6: return "zelk.removeShaderFromPalette(" + last + ")";
    case 7: return "zelk.removeUnusedShadersFromPalette()";
    case 8:
        return "zelk.setCgShaderVertexProgram(" + last + ", 'c.cg') zelk.setCgShaderVertexProgramEntryPoint(" + last +
               ", 'main')";
    default: return "zelk.setCurrentShaderIndex(" + last + ") zelk.applyShader()";
    }
}

std::string switchLine(Random& random, const Context&)
{
    const std::string mask = random.pick({"1", "01", "101", "0110"});
    std::string line = random.flip() ? "zelk.selectAll('SWITCH') " : "";
    switch (random.below(4))
    {
    case 0: return line + "zelk.setSwitchMask(" + number(random.below(2)) + ", '" + mask + "')";
    case 1: return line + "zelk.addSwitchMask('" + mask + "'" + (random.flip() ? ", 0" : "") + ")";
    case 2: return line + "zelk.deleteSwitchMask(" + number(random.below(2)) + ")";
    default: return line + "zelk.setActiveSwitchMaskIndex(" + number(random.below(2)) + ")";
    }
}

std::string commentLine(Random& random, const Context&)
{
    return "zelk.applyComment(" + quoted(random.pick({"a note", "", "second line\nof it"})) + ")";
}

std::string clipboardLine(Random& random, const Context&)
{
    return random.pick({"zelk.cut()", "zelk.paste()", "zelk.copy() zelk.paste()", "zelk.copy()", "zelk.delete()"});
}

std::string hierarchyLine(Random& random, const Context& context)
{
    switch (random.below(4))
    {
    case 0: return "zelk.setParent()";
    case 1: return "zelk.setParent() " + oneNode(random, context) + " zelk.changeParent()";
    case 2:
        return std::string("zelk.") + random.pick({"shiftLeft", "shiftRight", "shiftFarLeft", "shiftFarRight"}) + "()";
    default: return "zelk.changePivot(" + point(random, context) + ")";
    }
}

struct Area
{
    const char* name;
    LineMaker line;
    /// How many times as often as an area of weight 1 it is drawn.
    int weight = 1;
};

const std::vector<Area>& areas()
{
    static const std::vector<Area> all = {
        // The areas that make records anew are drawn more often: the commands after them
        // refer to what they made, and a redo makes it again.
        {"transforms", transformLine},
        {"creation", creationLine, 3},
        {"modelling", modellingLine, 2},
        {"mesh tools", meshLine},
        {"attributes", attributeLine, 2},
        {"surface tools", surfaceLine},
        {"texture mapping", mappingLine},
        {"UV edits", uvLine},
        {"texture-map transforms", texmapLine},
        {"colour palette", colorPaletteLine},
        {"material palette", materialPaletteLine},
        {"texture palette", texturePaletteLine},
        {"texture-mapping palette", mappingPaletteLine},
        {"light point palette", lightPointPaletteLine},
        {"shader palette", shaderPaletteLine},
        {"switch masks", switchLine},
        {"comments", commentLine},
        {"clipboard", clipboardLine},
        {"hierarchy", hierarchyLine},
    };
    return all;
}

/// The areas drawn from: those ZELKON_UNDO_REDO_AREAS names (a comma-separated list), else all.
const std::vector<Area>& drawnAreas()
{
    static const std::vector<Area> drawn = [] {
        const char* only = std::getenv("ZELKON_UNDO_REDO_AREAS");
        std::vector<Area> chosen;
        for (const Area& area : areas())
            if (!only || ("," + std::string(only) + ",").find("," + std::string(area.name) + ",") != std::string::npos)
                chosen.push_back(area);
        return chosen.empty() ? areas() : chosen;
    }();
    return drawn;
}

/// The databases: 0 is tree.flt, built here; the others are the shared files by
/// other software.
const char* const SHARED_FILES[] = {"switch.flt",     "nested/master/master.flt", "nested/shared/a.flt",
                                    "nested/shared/b.flt", "osg/glider.flt",      "osg/lz.flt",
                                    "osg/robot.flt",  "osg/cow.flt",              "osg/cessna.flt",
                                    "osg/cessna-15.7.flt"};
constexpr int NUM_FILES = 1 + static_cast<int>(sizeof SHARED_FILES / sizeof SHARED_FILES[0]);

/// The seeds of a file are played in shards, each a test of its own (so that CI runs
/// them side by side), of SEEDS_A_SHARD seeds each on one application.
constexpr unsigned SHARDS = 4;
constexpr unsigned SEEDS_A_SHARD = 8;

/// Seeds a shard: ZELKON_UNDO_REDO_SEEDS when set (for runs by hand), else SEEDS_A_SHARD.
unsigned seedsAShard()
{
    const char* text = std::getenv("ZELKON_UNDO_REDO_SEEDS");
    const long count = text ? std::strtol(text, nullptr, 10) : 0;
    return count > 0 ? static_cast<unsigned>(count) : SEEDS_A_SHARD;
}

class UndoRedoSequences : public DocumentScriptTest
{
protected:
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        // Every step of a sequence stays in the history.
        Preferences::instance()->maxCommands = 100000;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* group = b.node(b.header, 2);
        group->setName("g1", true);
        fltapi::PrimNodeRecord* object = b.node(group, 4);
        object->setName("o1", true);
        b.face(object, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}})->setName("f1", true);
        b.face(object, {{0, 0, 0}, {0, 4, 0}, {0, 4, 4}, {0, 0, 4}})->setName("f2", true);
        fltapi::PrimNodeRecord* moved = b.node(group, 4);
        moved->setName("o2", true);
        b.translate(moved, {6, 0, 0});
        b.face(moved, {{0, 0, 1}, {2, 0, 1}, {2, 2, 1}, {0, 2, 1}})->setName("f3", true);
        fltapi::PrimNodeRecord* sw = b.node(b.header, 73);
        sw->setName("s1", true);
        fltapi::PrimNodeRecord* inside = b.node(sw, 4);
        inside->setName("o3", true);
        b.face(inside, {{-3, -3, 0}, {-1, -3, 0}, {-2, -1, 0}})->setName("f4", true);
        writeTree(b);
    }

    /// One step: a line of an editing area drawn at random, mostly after a selection
    /// line; a third of the steps work on what the step before selected (what it made).
    std::string stepLine(Random& random, Model* model)
    {
        Context context;
        context.shared = zelktest::sharedFltDir();
        model->getFltFile()->getHeader()->accept(context.places);
        const std::string selection = random.below(3) == 0 ? std::string() : selectionLine(random, context) + " ";
        const std::vector<Area>& drawn = drawnAreas();
        int total = 0;
        for (const Area& area : drawn) total += area.weight;
        int at = random.below(total);
        for (const Area& area : drawn)
        {
            if (at < area.weight) return selection + area.line(random, context);
            at -= area.weight;
        }
        return selection;
    }

    /// Plays 10 to 30 random steps on the file at `path` from `seed` (or the lines
    /// given, one step each); undoes all and redoes all, comparing the saved bytes.
    void play(const std::string& path, uint64_t seed, const std::vector<std::string>& given = {},
              bool redoBytes = true)
    {
        // Nothing on the clipboard from an earlier test.
        Clipboard::instance()->clear();
        // The files the steps write by relative name (palettes) go to the test's folder.
        struct InFolder
        {
            explicit InFolder(const std::string& folder) : previous(::getcwd(nullptr, 0)) { entered = ::chdir(folder.c_str()) == 0; }
            ~InFolder()
            {
                if (previous && entered && ::chdir(previous) != 0) std::perror("chdir");
                std::free(previous);
            }
            char* previous;
            bool entered = false;
        } inFolder(dir.path());
        run("zelk.openModel('" + path + "')\n");
        ASSERT_TRUE(succeeded) << path << ": " << error;
        Model* model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr) << path;
        CommandHistory& history = model->getCommandHistory();
        history.clear();
        const std::vector<unsigned char> opened = bytes(model);

        Random random(seed);
        const int steps = given.empty() ? 10 + random.below(21) : static_cast<int>(given.size());
        std::string script;
        // A crash prints nothing of the test's own: the steps as they run, on request.
        const bool print = std::getenv("ZELKON_REPLAY_PRINT") != nullptr;
        if (print) std::cerr << "seed " << seed << " on " << path << "\n";
        auto replay = [&]() { return "seed " + std::to_string(seed) + " on " + path + ", the steps:\n" + script; };
        for (int i = 0; i < steps; ++i)
        {
            const std::string line = (given.empty() ? stepLine(random, model) : given[static_cast<size_t>(i)]) + "\n";
            script += line;
            if (print) std::cerr << "step: " << line << std::flush;
            run(line);
            ASSERT_TRUE(succeeded) << error << "\n" << replay();
        }
        const std::vector<unsigned char> forward = bytes(model);
        const size_t commands = history.getUndoList().size();
        for (size_t i = 0; i < commands; ++i) history.undo();
        const std::vector<unsigned char> undone = bytes(model);
        EXPECT_EQ(undone == opened, true) << "undo all (" << difference(undone, opened) << "): " << replay();
        for (size_t i = 0; i < commands; ++i) history.redo();
        const std::vector<unsigned char> redone = bytes(model);
        if (const char* keep = std::getenv("ZELKON_REPLAY_KEEP"))
            for (const auto& [name, saved] : {std::make_pair("opened", &opened), std::make_pair("forward", &forward),
                                               std::make_pair("undone", &undone), std::make_pair("redone", &redone)})
                zelktest::writeBytes(std::string(keep) + "/" + name + ".flt", *saved);
        if (redoBytes)
            EXPECT_EQ(redone == forward, true) << "redo all (" << difference(redone, forward) << "): " << replay();
        // The next sequence opens the file afresh.
        run("zelk.closeAllModels()\n");
    }
};

/// One database and one shard of its seeds, on a fresh application.
class UndoRedoSequenceTest : public UndoRedoSequences, public ::testing::WithParamInterface<std::tuple<int, unsigned>>
{
};

TEST_P(UndoRedoSequenceTest, UndoingAllGivesTheOpenedBytesAndRedoingAllTheSequencesEnd)
{
    const int file = std::get<0>(GetParam());
    std::string path = tree;
    if (file > 0)
    {
        const std::string shared = zelktest::sharedFltDir();
        if (shared.empty()) GTEST_SKIP() << "shared reference data not present";
        path = shared + "/" + SHARED_FILES[file - 1];
        if (!std::ifstream(path)) GTEST_SKIP() << path << " not present";
    }
    const unsigned count = seedsAShard();
    const unsigned first = 1 + std::get<1>(GetParam()) * count;
    for (unsigned seed = first; seed < first + count && !HasFailure(); ++seed) play(path, seed);
}

INSTANTIATE_TEST_SUITE_P(Seeds, UndoRedoSequenceTest,
                         ::testing::Combine(::testing::Range(0, NUM_FILES), ::testing::Range(0u, SHARDS)));

// The surface tools among edits that make faces and vertices anew: splitting, reversing
// and deleting the textured faces they changed, undone and redone past them.
TEST_F(UndoRedoSequences, SurfaceToolsAmongEditsThatRemakeFacesUndoAndRedoToTheSameBytes)
{
    const std::string shared = zelktest::sharedFltDir();
    if (shared.empty()) GTEST_SKIP() << "shared reference data not present";
    play(shared + "/osg/lz.flt", 0,
         {"zelk.selectAll('POLYGON') zelk.applyMaterial()", "zelk.removeTexture()", "zelk.split()",
          "zelk.selectAll('POLYGON') zelk.applyTexture() zelk.applyShader()", "zelk.reverse()",
          "zelk.applyTextureMapping() zelk.removeTextureMapping()", "zelk.selectAll('POLYGON') zelk.removeMaterial()",
          "zelk.removeShader() zelk.split()", "zelk.selectAll('POLYGON') zelk.removeTexture() zelk.delete()"});
}

// Commands that keep records made by a creation whose redo makes them again: a vertex
// attribute on the corners of a new polygon (and a move of the corners it selects
// again), a selection of the pieces of a slice beside a new sphere, a disk made under
// a parent set after them.
TEST_F(UndoRedoSequences, CommandsOnRecordsThatARedoMakesAgainUndoAndRedoToTheSameBytes)
{
    const std::vector<std::vector<std::string>> sequences = {
        {"local p = zelk.createPolygon(0,0,0, 1,0,0, 1,1,0) zelk.selectNone() zelk.selectByName(p) "
         "zelk.convertSelection('VERTEX') zelk.applyAttributes('Color Index', 11)",
         "zelk.move(1, 0, 0)"},
        {"zelk.createSphere(0, 0, 0, 1, 0, 0, 3, 4)",
         "zelk.selectAll('POLYGON') local n = zelk.getSelectionNames() zelk.selectByName(n[1], n[#n]) zelk.slice(true)",
         "zelk.selectAll('POLYGON')"},
        {"zelk.createSphere(0, 0, 0, 1, 0, 0, 3, 4)", "zelk.slice(true)",
         "zelk.selectAll('OBJECT') local n = zelk.getSelectionNames() zelk.selectByName(n[1]) zelk.setParent()",
         "zelk.createDisk(2, 2, 0, 3.5, 2, 0, 0, 0, 1, 5)"},
    };
    std::vector<std::string> files = {tree};
    const std::string shared = zelktest::sharedFltDir();
    if (!shared.empty()) files.push_back(shared + "/nested/shared/a.flt");
    for (const std::string& file : files)
        for (const auto& steps : sequences)
        {
            SCOPED_TRACE(file + ": " + steps.front());
            play(file, 0, steps);
            if (HasFatalFailure()) return;
        }
}

// Sequences the random draw found, on the file it found them on, each reduced to the
// steps that show the fault.
TEST_F(UndoRedoSequences, SequencesFoundByTheDrawUndoAndRedoToTheSameBytes)
{
    struct Case
    {
        const char* file;
        std::vector<std::string> steps;
        /// False where redoing all is known to give other bytes (the case is kept for
        /// what it checks besides).
        bool redoBytes = true;
    };
    const std::vector<Case> cases = {
        // A revolution whose redo makes polygons unlike the first ones: it hands on none
        // of them, and the selection of the move after it named polygons the redo let go;
        // the removal of the mapping after the move leaves the coordinates the move left.
        {"osg/lz.flt",
         {"zelk.selectVerticesByLocation(0.05, 0) zelk.selectParents() "
          "zelk.mapTexture('CYLINDRICAL', 0, true, 1.05, -0.5, -0.364, 1.05, -0.5, 1.636, 2)",
          "zelk.revolve(0, 0, 1, 360, 3, 1)",
          "zelk.selectByNumberOfVertices(4, false) "
          "zelk.move(-1.5, 0, 1.5, false, false, true, 4, 'SINE', 'WEIGHT_PER_PRIMITIVE', false, true, false, false)",
          "zelk.removeTextureMappingFromPalette(zelk.getMaxTextureMappingIndex())"}},
    };
    const std::string shared = zelktest::sharedFltDir();
    if (shared.empty()) GTEST_SKIP() << "shared reference data not present";
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.file) + ": " + c.steps.front());
        play(shared + "/" + c.file, 0, c.steps, c.redoBytes);
        if (HasFatalFailure()) return;
    }
}

// A failure replays with ZELKON_REPLAY_STEPS (a file of its steps, a line each) and
// ZELKON_REPLAY_FILE (the database; tree.flt when unset).
TEST_F(UndoRedoSequences, ReplaysTheStepsGiven)
{
    const char* steps = std::getenv("ZELKON_REPLAY_STEPS");
    if (!steps) GTEST_SKIP() << "no steps to replay";
    std::vector<std::string> lines;
    std::ifstream in(steps);
    for (std::string line; std::getline(in, line);)
        if (!line.empty()) lines.push_back(line);
    const char* file = std::getenv("ZELKON_REPLAY_FILE");
    play(file && *file ? file : tree, 0, lines);
}

} // namespace undoredosequencetest
