// The palette edits of every palette on real databases: each step's undo gives back
// the bytes the document had before it, and its redo the bytes it had after it, with
// every record where it was (texture records behind the colour palette, a new light
// point appearance where it was made) and every field it had (a texture's placement).
#include "DocumentScriptTest.h"

#include <framework/CommandHistory.h>
#include <framework/base/Preferences.h>

#include <fstream>
#include <string>
#include <vector>

using scripttest::DocumentScriptTest;

namespace {

struct PaletteEditCase
{
    /// A database of the shared osg folder.
    const char* file;
    /// Lines run before, whose commands are forgotten.
    std::string prelude;
    /// One recorded command each.
    std::vector<const char*> steps;
};

/// $IMAGES, $TMP in a line: the shared image folder, the test's folder.
std::string expand(std::string line, const std::string& images, const std::string& tmp)
{
    for (const auto& [key, value] : {std::pair<std::string, std::string>{"$IMAGES", images}, {"$TMP", tmp}})
        for (size_t at; (at = line.find(key)) != std::string::npos;) line.replace(at, key.size(), value);
    return line;
}

class PaletteUndoBytesTest : public DocumentScriptTest
{
protected:
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        Preferences::instance()->maxCommands = 1000;
    }

    /// Runs the steps one by one, then undoes each (the bytes before it again) and
    /// redoes each (the bytes after it again).
    void expectStepsUndoAndRedoToTheirBytes(const PaletteEditCase& c)
    {
        const std::string osgFolder = zelktest::sharedFltDir() + "/osg";
        const std::string images = osgFolder + "/Images";
        SCOPED_TRACE(std::string(c.file) + ": " + c.steps.front());
        run("assert(zelk.openModel('" + osgFolder + "/" + c.file + "'))\n" + expand(c.prelude, images, dir.path()));
        ASSERT_TRUE(succeeded) << error;
        Model* model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr);
        CommandHistory& history = model->getCommandHistory();
        history.clear();
        std::vector<std::vector<unsigned char>> states{bytes(model)};
        for (const char* step : c.steps)
        {
            const std::string line = expand(step, images, dir.path());
            run(line + "\n");
            ASSERT_TRUE(succeeded) << line << ": " << error;
            ASSERT_EQ(history.getUndoList().size(), states.size()) << line << ": one command";
            states.push_back(bytes(model));
            EXPECT_TRUE(states.back() != states[states.size() - 2]) << line << ": changes the document";
        }
        for (size_t i = c.steps.size(); i > 0; --i)
        {
            history.undo();
            EXPECT_TRUE(bytes(model) == states[i - 1]) << "undo of " << c.steps[i - 1];
        }
        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            history.redo();
            EXPECT_TRUE(bytes(model) == states[i + 1]) << "redo of " << c.steps[i];
        }
        delete model;
    }
};

} // namespace

TEST_F(PaletteUndoBytesTest, TexturePaletteEditsUndoAndRedoToTheExactBytes)
{
    ZELK_REQUIRE_SHARED_DATA();
    std::ofstream(dir.file("p.rtp")) << "0 Images/tank.rgb\n3 " << zelktest::sharedFltDir() << "/osg/Images/reflect.rgb\n";
    // lz.flt: textures 0 Images/lz.rgb and 1 Images/tank.rgb, stored after its colour palette.
    const std::vector<PaletteEditCase> cases = {
        {"lz.flt", "", {"zelk.loadTexture('$IMAGES/reflect.rgb')"}},
        {"lz.flt", "", {"zelk.loadTextures('$IMAGES/reflect.rgb', '/elsewhere/stone.rgb')"}},
        {"lz.flt", "", {"zelk.replaceTexture(1, '$IMAGES/reflect.rgb')"}},
        {"lz.flt", "", {"zelk.changeTextureIndex(0, 7)"}},
        {"lz.flt", "", {"zelk.removeTextureFromPalette(1)"}},
        {"lz.flt", "", {"zelk.loadTexture('$IMAGES/reflect.rgb')", "zelk.removeUnusedTexturesFromPalette()"}},
        {"lz.flt", "", {"zelk.removeTexturePath(0)"}},
        {"lz.flt", "", {"zelk.changeAllTexturePaths('/elsewhere/textures')"}},
        {"lz.flt", "", {"zelk.removeAllTexturePaths()"}},
        {"lz.flt", "", {"zelk.makeTexturePathsAbsolute()", "zelk.makeTexturePathsRelative()"}},
        {"lz.flt", "", {"zelk.openTexturePalette('$TMP/p.rtp')"}},
        // A texture loaded by its absolute path, then made relative.
        {"cow.flt",
         "",
         {"zelk.makeTexturePathsAbsolute()", "zelk.loadTexture('$IMAGES/tank.rgb')", "zelk.makeTexturePathsRelative()"}},
    };
    for (const PaletteEditCase& c : cases) expectStepsUndoAndRedoToTheirBytes(c);
}

TEST_F(PaletteUndoBytesTest, PathConversionsThatChangeNothingUndoToTheSameNames)
{
    ZELK_REQUIRE_SHARED_DATA();
    // Run alone, they record a command that changes no byte: undo and redo must not either.
    for (const char* line : {"zelk.makeTexturePathsRelative()", "zelk.makeTexturePathsAbsolute()"})
    {
        SCOPED_TRACE(line);
        const std::string prelude = std::string(line) == "zelk.makeTexturePathsRelative()" ? ""
                                                                                            : "zelk.makeTexturePathsAbsolute()";
        run("assert(zelk.openModel('" + zelktest::sharedFltDir() + "/osg/lz.flt'))\n" + prelude + "\n");
        ASSERT_TRUE(succeeded) << error;
        Model* model = gui->getCurrentModel();
        CommandHistory& history = model->getCommandHistory();
        history.clear();
        const std::vector<unsigned char> before = bytes(model);
        run(std::string(line) + "\n");
        ASSERT_EQ(history.getUndoList().size(), 1u);
        EXPECT_TRUE(bytes(model) == before);
        history.undo();
        EXPECT_TRUE(bytes(model) == before) << "undo";
        history.redo();
        EXPECT_TRUE(bytes(model) == before) << "redo";
        delete model;
    }
}

TEST_F(PaletteUndoBytesTest, OtherPaletteEditsUndoAndRedoToTheExactBytes)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::vector<PaletteEditCase> cases = {
        // glider.flt: materials 0 to 2.
        {"glider.flt",
         "",
         {"zelk.newMaterial()", "zelk.setMaterialAlpha(0, 0.25)", "zelk.setMaterialAmbient(1, 10, 20, 30)",
          "zelk.setMaterialShininess(2, 12)", "zelk.changeMaterialIndex(2, 9)", "zelk.removeMaterialFromPalette(9)"}},
        {"cessna.flt", "", {"zelk.newMaterial()", "zelk.removeUnusedMaterialsFromPalette()"}},
        {"lz.flt", "zelk.saveMaterialPalette('$TMP/g.rmp')", {"zelk.newMaterial()", "zelk.openMaterialPalette('$TMP/g.rmp')"}},
        // A new appearance, then material edits.
        {"glider.flt", "", {"zelk.newLightPointAppearance()", "zelk.setMaterialAlpha(0, 0.5)", "zelk.newMaterial()"}},
        {"cow.flt",
         "",
         {"zelk.newLightPointAppearance()", "zelk.newMaterial()", "zelk.setMaterialDiffuse(0, 1, 2, 3)"}},
        {"robot.flt",
         "",
         {"zelk.newLightPointAnimation()", "zelk.newLightPointAppearance()", "zelk.newMaterial()",
          "zelk.changeLightPointAppearanceIndex(0, 3)", "zelk.applyLightPointAppearanceAttributes(3, 'Name', 'runway')",
          "zelk.removeLightPointAnimationFromPalette(0)"}},
        {"robot.flt",
         "",
         {"zelk.newShader('s1')", "zelk.newMaterial()", "zelk.setShaderName(0, 'renamed')",
          "zelk.setShaderType(0, 'GLSL')", "zelk.addOpenGLShaderVertexProgram(0, 'a.vert')", "zelk.changeShaderIndex(0, 4)",
          "zelk.removeShaderFromPalette(4)"}},
        // A texture mapping of the palette over every polygon, then its edits.
        {"lz.flt",
         "zelk.selectAll('POLYGON') zelk.setCurrentTextureIndex(0) "
         "zelk.mapTexture('THREEPOINT', 0, true, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1)",
         {"zelk.setTextureMappingName(0, 'm')", "zelk.setTextureMappingUV(0, 2, 3, 0)", "zelk.newMaterial()",
          "zelk.changeTextureMappingIndex(0, 3)", "zelk.removeTextureMappingFromPalette(3)"}},
        {"lz.flt", "zelk.saveColorPalette('$TMP/c.rcp') zelk.setPaletteColor(7, 1, 2, 3)",
         {"zelk.newMaterial()", "zelk.openColorPalette('$TMP/c.rcp')"}},
    };
    for (const PaletteEditCase& c : cases) expectStepsUndoAndRedoToTheirBytes(c);
}

// A mapping of the palette over polygons that a move then takes elsewhere: an edit of
// the palette gives back what it changed and no more. The faces keep the coordinates
// the move left through the edits that do not work them out anew (removals, a new
// index) and get them back from those that do (a changed mapping, an opened palette).
TEST_F(PaletteUndoBytesTest, MappingPaletteEditsAfterAMoveUndoAndRedoToTheExactBytes)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::string planar = "zelk.selectAll('POLYGON') zelk.setCurrentTextureIndex(0) "
                               "zelk.mapTexture('THREEPOINT', 0, true, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1) ";
    const std::string cylindrical = "zelk.selectAll('POLYGON') zelk.setCurrentTextureIndex(0) "
                                    "zelk.mapTexture('CYLINDRICAL', 0, true, 1.05,-0.5,-0.364, 1.05,-0.5,1.636, 2) ";
    const char* move = "zelk.move(0.25, 0.5, 0.125)";
    const std::vector<PaletteEditCase> cases = {
        {"lz.flt", planar + move, {"zelk.removeTextureMappingFromPalette(0)"}},
        {"lz.flt", planar + move, {"zelk.changeTextureMappingIndex(0, 3)", move, "zelk.removeTextureMappingFromPalette(3)"}},
        {"lz.flt",
         planar + move,
         {"zelk.setTextureMappingName(0, 'm')", move, "zelk.setTextureMappingUV(0, 2, 3, 0)", move,
          "zelk.removeTextureMappingFromPalette(0)"}},
        {"lz.flt", cylindrical + move, {"zelk.setTextureMappingRepetitions(0, 3)", move, "zelk.changeTextureMappingIndex(0, 2)"}},
        // A palette saved, changed, the faces moved, then the file opened again.
        {"lz.flt",
         planar + "zelk.saveTextureMappingPalette('$TMP/m.rxp') zelk.setTextureMappingUV(0, 2, 3, 0) " + move,
         {"zelk.openTextureMappingPalette('$TMP/m.rxp')", move, "zelk.removeTextureMappingFromPalette(0)"}},
        // The second mapping takes the faces over: the first is unused.
        {"lz.flt", planar + cylindrical + move, {"zelk.removeUnusedTextureMappingsFromPalette()"}},
    };
    for (const PaletteEditCase& c : cases) expectStepsUndoAndRedoToTheirBytes(c);
}
