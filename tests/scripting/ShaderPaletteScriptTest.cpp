// The zelk shader palette functions on documents of the application: what they give
// and set for GLSL and Cg shaders, unknown indexes and dialogs a run cannot show,
// undo, redo and replay of their lines, batch runs, and palette files.
#include "DocumentScriptTest.h"

#include <app/Model.h>

#include <palettes/ShaderPalette.h>

#include <fltapi/MorePaletteRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <map>

namespace scripttest {
namespace {

using ShaderPaletteScriptTest = DocumentScriptTest;

/// The shader records of the database by index, as bytes.
std::map<int, std::string> shaderRecords(fltapi::FltFile* db)
{
    std::map<int, std::string> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcode(fltapi::ShaderPaletteRecord::OPCODE))
        out[static_cast<fltapi::ShaderPaletteRecord*>(r)->getIndex()] =
            std::string(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    return out;
}

/// A GLSL shader 0 "water" with two vertex programs and one fragment program, and a
/// Cg shader 1 "metal" with its fields.
const char* const TWO_SHADERS = "zelk.newShader('water')\n"
                                "zelk.setShaderType(0, 'glsl')\n"
                                "zelk.addOpenGLShaderVertexProgram(0, 'C:/shaders/a.vert')\n"
                                "zelk.addOpenGLShaderVertexProgram(0, 'b.vert')\n"
                                "zelk.addOpenGLShaderFragmentProgram(0, 'w.frag')\n"
                                "zelk.newShader('metal')\n"
                                "zelk.setShaderType(1, 'cg')\n"
                                "zelk.setCgShaderVertexProgram(1, 'cg/v.cg')\n"
                                "zelk.setCgShaderFragmentProgram(1, 'f.cg')\n"
                                "zelk.setCgShaderVertexProgramProfile(1, '5')\n"
                                "zelk.setCgShaderFragmentProgramProfile(1, 6)\n"
                                "zelk.setCgShaderVertexProgramEntryPoint(1, 'vmain')\n"
                                "zelk.setCgShaderFragmentProgramEntryPoint(1, 'fmain')\n";

} // namespace

TEST_F(ShaderPaletteScriptTest, FunctionsGiveAndSetWhatThePaletteHolds)
{
    const std::string out = run(
        "zelk.newModel('" + dir.file("s.flt") + "')\n"
        "print(zelk.getMaxShaderIndex(), zelk.getShaderType(0) == '', zelk.getShaderName(0) == '')\n" +
        std::string(TWO_SHADERS) +
        "print(zelk.getMaxShaderIndex(), zelk.getShaderName(0), zelk.getShaderName(1), zelk.getShaderType(0), "
        "zelk.getShaderType(1))\n"
        "local v = zelk.getOpenGLShaderVertexPrograms(0)\n"
        "print(#v, v[1], v[2], zelk.getOpenGLShaderFragmentPrograms(0)[1], #zelk.getOpenGLShaderVertexPrograms(9))\n"
        "print(zelk.getCgShaderVertexProgram(1), zelk.getCgShaderFragmentProgram(1), "
        "zelk.getCgShaderVertexProgramProfile(1), zelk.getCgShaderFragmentProgramProfile(1), "
        "zelk.getCgShaderVertexProgramEntryPoint(1), zelk.getCgShaderFragmentProgramEntryPoint(1))\n"
        // Cg fields of a GLSL shader and of shaders that are not there.
        "print(zelk.getCgShaderFragmentProgramProfile(0), zelk.getCgShaderFragmentProgramProfile(9), "
        "zelk.getCgShaderVertexProgramProfile(-1), #zelk.getOpenGLShaderVertexPrograms(1))\n"
        "zelk.setCgShaderVertexProgramProfile(0, 7)\n"
        "print(zelk.getCgShaderVertexProgramProfile(0))\n"
        "print(zelk.setShaderName(1, 'steel'), zelk.setShaderName(9, 'none'), zelk.getShaderName(1))\n"
        "print(zelk.setShaderName(1, ''), zelk.getShaderName(1))\n"
        "zelk.addOpenGLShaderVertexProgram(0, '')\n"
        "zelk.removeOpenGLShaderVertexProgram(0, 2)\n"
        "zelk.removeOpenGLShaderVertexProgram(0, 0)\n"
        "print(zelk.getOpenGLShaderVertexPrograms(0)[1])\n"
        "zelk.addOpenGLShaderVertexProgram(0, 'C:\\\\deep\\\\c.vert')\n"
        "zelk.removeShaderPaths(0)\n"
        "zelk.removeShaderPaths(1)\n"
        "print(zelk.getOpenGLShaderVertexPrograms(0)[2], zelk.getCgShaderVertexProgram(1))\n"
        "print(zelk.changeShaderIndex(1, 1), zelk.changeShaderIndex(1, 0), zelk.changeShaderIndex(1, 4))\n"
        "zelk.setShaderType(4, 'Whatever')\n"
        "print(zelk.getShaderType(4), zelk.getCgShaderVertexProgram(4))\n"
        "print(zelk.newShader('x'), zelk.getShaderType(5) == '')\n"
        "zelk.setCurrentShaderIndex(4)\n"
        "print(zelk.getCurrentShaderIndex(), zelk.removeShaderFromPalette(9), zelk.removeShaderFromPalette(5))\n"
        "print(zelk.removeUnusedShadersFromPalette(), zelk.getMaxShaderIndex())\n"
        "print(zelk.openShaderPalette('" + dir.file("s.txt") + "'))\n");
    ASSERT_TRUE(succeeded) << error;
    // The program files are not there: the display warns once for each.
    EXPECT_EQ(out, "-1 true true\n"
                   "WARNING: Shader program file not found: C:/shaders/a.vert\n"
                   "WARNING: Shader program file not found: b.vert\n"
                   "WARNING: Shader program file not found: w.frag\n"
                   "1 water metal GLSL Cg\n"
                   "2 C:/shaders/a.vert b.vert w.frag 0\n"
                   "cg/v.cg f.cg 5 6 vmain fmain\n"
                   "0 -1 -1 0\n"
                   "0\n"
                   "true false steel\n"
                   "true \n"
                   "WARNING: Invalid shader program index.\n"
                   "b.vert\n"
                   "c.vert v.cg\n"
                   "WARNING: Shader index is already occupied.\n"
                   "false false true\n"
                   "GLSL \n"
                   "5 true\n"
                   "4 false true\n"
                   "true -1\n"
                   "WARNING: Invalid shader palette file.\n"
                   "false\n");
}

TEST_F(ShaderPaletteScriptTest, EditsAreUndoneRedoneAndReplayed)
{
    run("zelk.newModel('" + dir.file("s.flt") + "')\n" + std::string(TWO_SHADERS));
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        const char* name;
        std::string line;
    };
    const std::vector<Case> cases = {
        {"Change Shader Name", "zelk.setShaderName(1, \"gold\")"},
        {"Set Cg Shader Vertex Program", "zelk.setCgShaderVertexProgram(1, \"C:\\\\cg\\\\v2.cg\")"},
        {"Set Cg Shader Fragment Program", "zelk.setCgShaderFragmentProgram(1, \"f2.cg\")"},
        {"Set Cg Shader Vertex Program Profile", "zelk.setCgShaderVertexProgramProfile(1, \"7\")"},
        {"Set Cg Shader Fragment Program Profile", "zelk.setCgShaderFragmentProgramProfile(1, \"8\")"},
        {"Set Cg Shader Vertex Program Entry Point", "zelk.setCgShaderVertexProgramEntryPoint(1, \"v2\")"},
        {"Set Cg Shader Fragment Program Entry Point", "zelk.setCgShaderFragmentProgramEntryPoint(1, \"f2\")"},
        {"Add OpenGL Shader Vertex Program", "zelk.addOpenGLShaderVertexProgram(0, \"D:\\\\p\\\\c.vert\")"},
        {"Add OpenGL Shader Fragment Program", "zelk.addOpenGLShaderFragmentProgram(0, \"x.frag\")"},
        {"Remove OpenGL Shader Vertex Program", "zelk.removeOpenGLShaderVertexProgram(0, 0)"},
        {"Remove OpenGL Shader Fragment Program", "zelk.removeOpenGLShaderFragmentProgram(0, 0)"},
        {"Remove Shader Paths", "zelk.removeShaderPaths(0)"},
        {"Set Shader Type", "zelk.setShaderType(0, \"Cg\")"},
        {"New Shader", "zelk.newShader(\"more\")"},
        {"Change Shader Index", "zelk.changeShaderIndex(1, 6)"},
        {"Remove Shader From Palette", "zelk.removeShaderFromPalette(6)"},
    };
    for (const Case& c : cases)
    {
        const std::vector<unsigned char> before = bytes(model);
        run(c.line + "\n");
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> after = bytes(model);
        EXPECT_NE(before, after) << c.line;
        expectUndoRedoAndReplay(model, c.name, before, after, c.line);
    }

    // The current shader is one undo step.
    run("zelk.setCurrentShaderIndex(0)\nzelk.setCurrentShaderIndex(0)\n");
    ASSERT_NE(lastCommand(model, "Set Current Shader"), nullptr);
    EXPECT_EQ(lastCommand(model, "Set Current Shader")->getScriptText(), "zelk.setCurrentShaderIndex(0)");
    model->getCommandHistory().undo();
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), -1);
    model->getCommandHistory().redo();
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), 0);
}

TEST_F(ShaderPaletteScriptTest, ASavedPaletteReopensToTheSameRecords)
{
    run("zelk.newModel('" + dir.file("s.flt") + "')\n" + std::string(TWO_SHADERS) + "zelk.newShader('plain')\n");
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    const std::map<int, std::string> saved = shaderRecords(model->getFltFile());
    ASSERT_EQ(saved.size(), 3u);
    const std::string out = run("print(zelk.saveShaderPalette('" + dir.file("lib.rsp") + "'))\n"
                                "zelk.removeShaderFromPalette(1)\n"
                                "zelk.setShaderName(0, 'changed')\n"
                                "print(zelk.openShaderPalette('" + dir.file("lib.rsp") + "'), zelk.getMaxShaderIndex())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "true\ntrue 2\n");
    EXPECT_EQ(shaderRecords(model->getFltFile()), saved);
    const Command* opened = lastCommand(model, "Open Shader Palette");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->getScriptText(), "zelk.openShaderPalette(\"" + dir.file("lib.rsp") + "\")");
    model->getCommandHistory().undo();
    EXPECT_EQ(shaderRecords(model->getFltFile()).count(1), 0u);
}

TEST_F(ShaderPaletteScriptTest, BatchRunsRecordOnlyNewShaders)
{
    run("zelk.newModel('" + dir.file("s.flt") + "')\n" + std::string(TWO_SHADERS));
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    model->getCommandHistory().clear();
    ScriptRunner outer(false);
    ScriptRunner::setScriptRunner(&outer);
    run("zelk.setShaderName(0, 'a')\n"
        "zelk.setCgShaderVertexProgramProfile(1, 3)\n"
        "zelk.addOpenGLShaderVertexProgram(0, 'z.vert')\n"
        "zelk.removeShaderPaths(0)\n"
        "zelk.setShaderType(1, 'GLSL')\n"
        "zelk.setCurrentShaderIndex(1)\n"
        "zelk.newShader('n')\n"
        "zelk.changeShaderIndex(2, 5)\n",
        true);
    ScriptRunner::setScriptRunner(nullptr);
    ASSERT_TRUE(succeeded) << error;
    std::vector<std::string> names;
    for (const auto& command : model->getCommandHistory().getUndoList()) names.push_back(command->getName());
    EXPECT_EQ(names, std::vector<std::string>({"New Shader"}));
    EXPECT_EQ(model->getShaderPalette()->getShaderName(0), "a");
    EXPECT_EQ(model->getShaderPalette()->getShaderType(1), ShaderPalette::GLSL);
    EXPECT_EQ(model->getCurrentEntries().getCurrentShader(), 1);
    EXPECT_EQ(model->getShaderPalette()->getMaxIndex(), 5);
}

} // namespace scripttest
