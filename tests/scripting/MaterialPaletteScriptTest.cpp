// The zelk material and colour palette functions on documents of the application:
// what they give and set, bad indexes and values refused, batch runs without
// commands, undo, redo and replay of their lines, and palette files saved and opened.
#include "DocumentScriptTest.h"

#include <app/Model.h>

#include <palettes/ColorPalette.h>
#include <palettes/MaterialPalette.h>

#include <fltapi/PaletteRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <map>
#include <unistd.h>

namespace scripttest {
namespace {

using MaterialPaletteScriptTest = DocumentScriptTest;

/// The material records of the database by index, as bytes.
std::map<int, std::string> materialRecords(fltapi::FltFile* db)
{
    std::map<int, std::string> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcode(fltapi::MaterialPaletteRecord::OPCODE))
        out[static_cast<fltapi::MaterialPaletteRecord*>(r)->getIndex()] =
            std::string(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    return out;
}

} // namespace

TEST_F(MaterialPaletteScriptTest, MaterialFunctionsGiveAndSetWhatThePaletteHolds)
{
    const std::string out = run(
        "zelk.newModel('" + dir.file("m.flt") + "')\n"
        "while zelk.getMaxMaterialIndex() >= 0 do zelk.removeMaterialFromPalette(zelk.getMaxMaterialIndex()) end\n"
        "print(zelk.getMaxMaterialIndex(), zelk.newMaterial(), zelk.newMaterial(), zelk.newMaterial())\n"
        "print(zelk.removeMaterialFromPalette(0), zelk.removeMaterialFromPalette(0), zelk.newMaterial())\n"
        "zelk.setMaterialDiffuse(1, 128, 128, 128)\n"
        "print(zelk.getMaterialDiffuse(1))\n"
        "zelk.setMaterialEmissive(2, 256, -1, 7)\n"
        "print(zelk.getMaterialEmissive(2))\n"
        "zelk.setMaterialShininess(2, 128.0)\n"
        "zelk.setMaterialShininess(2, 128.5)\n"
        "zelk.setMaterialAlpha(2, 0.0)\n"
        "zelk.setMaterialAlpha(2, -0.1)\n"
        "print(zelk.getMaterialShininess(2), zelk.getMaterialAlpha(2))\n"
        "print(zelk.getMaterialAlpha(99))\n"
        "local r, g, b = zelk.getMaterialAmbient(99)\n"
        "print(r, g, b)\n"
        "zelk.setMaterialAmbient(99, 1, 2, 3)\n"
        "print(zelk.changeMaterialIndex(3, 3), zelk.changeMaterialIndex(3, -2), zelk.changeMaterialIndex(3, 1))\n"
        "print(zelk.changeMaterialIndex(3, 9), zelk.getMaxMaterialIndex())\n"
        "zelk.setCurrentMaterialIndex(9)\n"
        "print(zelk.getCurrentMaterialIndex())\n"
        "print(zelk.openMaterialPalette('" + dir.file("m.txt") + "'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "-1 0 1 2\n"
                   "true false 3\n"
                   "128 128 128\n"
                   "0 255 7\n"
                   "WARNING: Invalid material shininess.\n"
                   "WARNING: Invalid material alpha.\n"
                   "128 0\n"
                   "WARNING: Invalid index for reporting material alpha.\n"
                   "0\n"
                   "WARNING: Invalid index for reporting material ambient.\n"
                   "<nil>  <nil>  <nil> \n"
                   "WARNING: Invalid material index for setting material ambient.\n"
                   "WARNING: Invalid material index.\n"
                   "WARNING: Material index is already occupied.\n"
                   "false false false\n"
                   "true 9\n"
                   "9\n"
                   "WARNING: Invalid material palette file.\n"
                   "false\n");
}

TEST_F(MaterialPaletteScriptTest, EditsAreUndoneRedoneAndReplayedAndFilesRoundTrip)
{
    // A new document has no materials: these are 0 and 1.
    run("zelk.newModel('" + dir.file("m.flt") + "')\n"
        "zelk.newMaterial()\n"
        "zelk.newMaterial()\n"
        "zelk.setMaterialSpecular(1, 10, 20, 30)\n");
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    run("zelk.setMaterialDiffuse(1, 200, 100, 50)\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> after = bytes(model);
    EXPECT_NE(before, after);
    expectUndoRedoAndReplay(model, "Set Material Diffuse", before, after, "zelk.setMaterialDiffuse(1, 200, 100, 50)");

    // The current material is one undo step.
    const int start = model->getCurrentEntries().getCurrentMaterial();
    ASSERT_NE(start, 1);
    run("zelk.setCurrentMaterialIndex(1)\nzelk.setCurrentMaterialIndex(1)\n");
    ASSERT_NE(lastCommand(model, "Set Current Material"), nullptr);
    const size_t commands = model->getCommandHistory().getUndoList().size();
    model->getCommandHistory().undo();
    EXPECT_EQ(model->getCurrentEntries().getCurrentMaterial(), start);
    model->getCommandHistory().redo();
    EXPECT_EQ(model->getCurrentEntries().getCurrentMaterial(), 1);
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);

    // A saved palette opens to the same records; the open is one undo step.
    const std::map<int, std::string> saved = materialRecords(model->getFltFile());
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const std::string out = run("print(zelk.saveMaterialPalette('lib.rmp'))\n"
                                "zelk.removeMaterialFromPalette(1)\n"
                                "print(zelk.openMaterialPalette('lib.rmp'), zelk.getMaxMaterialIndex())\n");
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "true\ntrue 1\n");
    EXPECT_EQ(materialRecords(model->getFltFile()), saved);
    const Command* opened = lastCommand(model, "Open Material Palette");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->getScriptText(), "zelk.openMaterialPalette(\"" + dir.file("lib.rmp") + "\")");
    model->getCommandHistory().undo();
    EXPECT_EQ(materialRecords(model->getFltFile()).count(1), 0u);
}

TEST_F(MaterialPaletteScriptTest, BatchRunsRecordOnlyNewMaterialsAndOpens)
{
    std::ofstream(dir.file("empty.rmp")).close();
    run("zelk.newModel('" + dir.file("m.flt") + "')\nzelk.newMaterial()\nzelk.newMaterial()\n");
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    model->getCommandHistory().clear();
    // Inside a run of its own, so that the batch run leaves its document open to look at.
    ScriptRunner outer(false);
    ScriptRunner::setScriptRunner(&outer);
    run("zelk.setMaterialAlpha(0, 0.5)\n"
        "zelk.setMaterialAmbient(0, 1, 2, 3)\n"
        "zelk.setCurrentMaterialIndex(4)\n"
        "zelk.setPaletteColor(3, 1, 2, 3)\n"
        "zelk.setCurrentColorIndex(9)\n"
        "zelk.setCurrentColorRGB(1, 2, 3)\n"
        "zelk.newMaterial()\n"
        "zelk.changeMaterialIndex(1, 5)\n"
        "zelk.removeMaterialFromPalette(5)\n",
        true);
    ScriptRunner::setScriptRunner(nullptr);
    ASSERT_TRUE(succeeded) << error;
    std::vector<std::string> names;
    for (const auto& command : model->getCommandHistory().getUndoList()) names.push_back(command->getName());
    EXPECT_EQ(names, std::vector<std::string>({"New Material"}));
    EXPECT_EQ(model->getCurrentEntries().getCurrentMaterial(), 4);
    EXPECT_EQ(model->getCurrentEntries().getCurrentColorIndex(), 9);
}

TEST_F(MaterialPaletteScriptTest, ColorFunctionsGiveAndSetTheCurrentColourAndThePalette)
{
    const std::string out = run(
        "zelk.newModel('" + dir.file("c.flt") + "')\n"
        "print(zelk.setPaletteColor(5, 255, 128, 0), zelk.getPaletteColor(5))\n"
        "print(zelk.setPaletteColor(5, 256, 0, 0), zelk.setPaletteColor(1024, 0, 0, 0), zelk.getPaletteColor(5))\n"
        "zelk.setCurrentColorRGB(256, 1, 2)\n"
        "print(zelk.getCurrentColorRGB())\n"
        "zelk.setCurrentColorIndex(2000)\n"
        "zelk.setCurrentColorIntensity(64)\n"
        "print(zelk.getCurrentColorIndex(), zelk.getCurrentColorIntensity())\n"
        "print(zelk.saveColorPalette('" + dir.file("p.rcp") + "'))\n"
        "zelk.setPaletteColor(5, 1, 1, 1)\n"
        "print(zelk.openColorPalette('" + dir.file("p.rcp") + "'), zelk.getPaletteColor(5))\n"
        "print(zelk.openColorPalette('" + dir.file("p.txt") + "'))\n"
        "print(pcall(zelk.getPaletteColor, 1024))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "true 255 128 0\n"
                   "false false 255 128 0\n"
                   "0 1 2\n"
                   "2000 64\n"
                   "true\n"
                   "true 255 128 0\n"
                   "WARNING: Invalid color palette file.\n"
                   "false\n"
                   "false Failed to get palette color.\n");
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    // The same value again is no new step.
    const size_t commands = model->getCommandHistory().getUndoList().size();
    run("zelk.setCurrentColorIndex(2000)\nzelk.setCurrentColorRGB(0, 1, 2)\n");
    EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);
    const std::vector<unsigned char> before = bytes(model);
    run("zelk.setPaletteColor(7, 10, 20, 30)\n");
    expectUndoRedoAndReplay(model, "Set Palette Color", before, bytes(model), "zelk.setPaletteColor(7, 10, 20, 30)");
}

} // namespace scripttest
