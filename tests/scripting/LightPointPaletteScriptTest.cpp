// The zelk light point palette functions on documents of the application: what they
// give and set, bad indexes refused, undo, redo and replay of their lines, and the
// palette records of the held databases through open, edit and save.
#include "DocumentScriptTest.h"

#include <app/Model.h>

#include <palettes/LightPointPalette.h>

#include <fltapi/MorePaletteRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <unistd.h>
#include <map>

namespace scripttest {
namespace {

class LightPointPaletteScriptTest : public DocumentScriptTest
{
protected:
    /// A new document saved as tree.flt (its default appearance 0 and an animation 0
    /// of three states), then opened as the current document.
    Model* openPaletteModel()
    {
        tree = dir.file("tree.flt");
        run("zelk.newModel('" + dir.file("new.flt") + "')\n"
            "zelk.newLightPointAnimation()\n"
            "zelk.addLightPointSequenceState(0)\n"
            "zelk.addLightPointSequenceState(0)\n"
            "zelk.saveModelAs('" + tree + "', 1620)\n"
            "zelk.closeModel()\n");
        EXPECT_TRUE(succeeded) << error;
        return open();
    }
};

/// The palette's records by kind and index, as bytes.
std::map<std::pair<int, int>, std::string> paletteRecords(fltapi::FltFile* db)
{
    std::map<std::pair<int, int>, std::string> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcodes({128, 129}))
    {
        int index = -1;
        if (auto* a = dynamic_cast<fltapi::LightPointAppearancePaletteRecord*>(r)) index = a->getIndex();
        if (auto* n = dynamic_cast<fltapi::LightPointAnimationPaletteRecord*>(r)) index = n->getIndex();
        out[{r->getOpcode(), index}] = std::string(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    }
    return out;
}

} // namespace

TEST_F(LightPointPaletteScriptTest, FunctionsGiveAndSetWhatThePaletteHolds)
{
    // Palette file names relative to the working folder.
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const std::string out = run(
        "zelk.newModel('" + dir.file("lp.flt") + "')\n"
        "print(zelk.getCurrentLightPointAppearanceIndex(), zelk.getCurrentLightPointAnimationIndex())\n"
        "print(zelk.getMaxLightPointAppearanceIndex(), zelk.getMaxLightPointAnimationIndex())\n"
        "print(zelk.newLightPointAppearance(), zelk.newLightPointAnimation())\n"
        "print(zelk.changeLightPointAppearanceIndex(1, 7), zelk.getMaxLightPointAppearanceIndex())\n"
        "print(zelk.addLightPointSequenceState(0), zelk.addLightPointSequenceState(0),"
        " zelk.getNumLightPointSequenceStates(0))\n"
        "print(zelk.removeLightPointSequenceState(0, 1), zelk.getNumLightPointSequenceStates(0))\n"
        "zelk.setCurrentLightPointAppearanceIndex(7)\n"
        "zelk.setCurrentLightPointAnimationIndex(0)\n"
        "print(zelk.getCurrentLightPointAppearanceIndex(), zelk.getCurrentLightPointAnimationIndex())\n"
        "print(zelk.saveLightPointPalette('p.rlp'))\n"
        "print(zelk.removeLightPointAppearanceFromPalette(7), zelk.getMaxLightPointAppearanceIndex())\n"
        "print(zelk.removeUnusedLightPointAnimationsFromPalette(), zelk.getMaxLightPointAnimationIndex())\n"
        "print(zelk.removeUnusedLightPointAnimationsFromPalette())\n"
        "print(zelk.openLightPointPalette('p.rlp'), zelk.getMaxLightPointAppearanceIndex(),"
        " zelk.getNumLightPointSequenceStates(0))\n");
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "0 -1\n"
                   "0 -1\n"
                   "1 0\n"
                   "true 7\n"
                   "1 2 3\n"
                   "true 2\n"
                   "7 0\n"
                   "true\n"
                   "true 0\n"
                   "true -1\n"
                   "false\n"
                   "true 7 2\n");
    Model* model = gui->getCurrentModel();
    ASSERT_NE(model, nullptr);
    LightPointPalette* palette = model->getLightPointPalette();
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(palette->getCurrentAppearance(), 0); // the file's smallest index
    // The palette file was saved relative to the working folder, as an absolute name.
    const Command* opened = lastCommand(model, "Open Light Point Palette");
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->getScriptText(), "zelk.openLightPointPalette(\"" + dir.file("p.rlp") + "\")");
}

TEST_F(LightPointPaletteScriptTest, IndexesOutsideThePaletteGiveNeutralResults)
{
    std::ofstream(dir.file("bad.rlp")) << "not a palette";
    const std::string out = run(
        "zelk.newModel('" + dir.file("lp.flt") + "')\n"
        "print(zelk.removeLightPointAppearanceFromPalette(42))\n"
        "print(zelk.removeLightPointAnimationFromPalette(0))\n"
        "print(zelk.changeLightPointAppearanceIndex(42, 3))\n"
        "print(zelk.changeLightPointAppearanceIndex(0, -2))\n"
        "print(zelk.addLightPointSequenceState(9))\n"
        "print(zelk.getNumLightPointSequenceStates(9))\n"
        "zelk.newLightPointAnimation()\n"
        "print(zelk.removeLightPointSequenceState(0, 5), zelk.getNumLightPointSequenceStates(0))\n"
        "zelk.setCurrentLightPointAppearanceIndex(42)\n"
        "print(zelk.getCurrentLightPointAppearanceIndex())\n"
        "print(zelk.openLightPointPalette('" + dir.file("bad.rlp") + "'), zelk.getMaxLightPointAppearanceIndex())\n");
    ASSERT_TRUE(succeeded) << error;
    // A missing entry is no fault of the script: the neutral result, no message; a
    // current index is stored as given; a sequence state that is not there removes nothing.
    EXPECT_EQ(out, "false\n"
                   "false\n"
                   "false\n"
                   "WARNING: Invalid light point appearance index.\n"
                   "false\n"
                   "-1\n"
                   "0\n"
                   "true 1\n"
                   "42\n"
                   "WARNING: Invalid light point palette file " + dir.file("bad.rlp") + ": a record is cut off.\n"
                   "false 0\n");
}

TEST_F(LightPointPaletteScriptTest, UndoRedoAndReplayOfEachLine)
{
    struct Case
    {
        const char* name;
        const char* line;
    };
    const Case cases[] = {
        {"New Light Point Appearance", "zelk.newLightPointAppearance()"},
        {"Change Light Point Animation Index", "zelk.changeLightPointAnimationIndex(0, 4)"},
        {"Remove Light Point Appearance From Palette", "zelk.removeLightPointAppearanceFromPalette(0)"},
        {"Remove Unused Light Point Animations", "zelk.removeUnusedLightPointAnimationsFromPalette()"},
        {"Add Light Point Sequence State", "zelk.addLightPointSequenceState(0)"},
        {"Remove Light Point Sequence State", "zelk.removeLightPointSequenceState(0, 1)"},
    };
    for (const Case& c : cases)
    {
        Model* model = openPaletteModel();
        ASSERT_NE(model, nullptr) << c.name;
        const std::vector<unsigned char> before = bytes(model);
        run(std::string(c.line) + "\n");
        ASSERT_TRUE(succeeded) << c.name << ": " << error;
        const std::vector<unsigned char> after = bytes(model);
        ASSERT_NE(after, before) << c.name;
        expectUndoRedoAndReplay(model, c.name, before, after, c.line);
        run("zelk.closeModel()\n");
    }
}

// The held databases keep their records and the palette's new ones through a save in
// 16.2; a save in 15.7 (which has no light point palettes) stays readable.
TEST_F(LightPointPaletteScriptTest, HeldDatabasesSurviveOpenEditAndSave)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::vector<std::string> files = zelktest::findFiles(zelktest::sharedFltDir(), ".flt");
    ASSERT_FALSE(files.empty());
    int checked = 0;
    for (const std::string& file : files)
    {
        tree = file;
        Model* model = open();
        ASSERT_NE(model, nullptr) << file;
        run("zelk.newLightPointAppearance()\n"
            "zelk.newLightPointAnimation()\n"
            "zelk.addLightPointSequenceState(zelk.getMaxLightPointAnimationIndex())\n"
            "zelk.saveModelAs('" + dir.file("saved162.flt") + "', 1620)\n"
            "zelk.saveModelAs('" + dir.file("saved157.flt") + "', 1570)\n");
        ASSERT_TRUE(succeeded) << file << ": " << error;
        const auto records = paletteRecords(model->getFltFile());
        ASSERT_GE(records.size(), 2u) << file;
        run("zelk.closeModel()\n");

        for (const char* saved : {"saved162.flt", "saved157.flt"})
            EXPECT_TRUE(displaytest::readWithOsg(dir.file(saved)).valid()) << file << " " << saved;
        tree = dir.file("saved162.flt");
        Model* reopened = open();
        ASSERT_NE(reopened, nullptr) << file;
        EXPECT_EQ(paletteRecords(reopened->getFltFile()), records) << file;
        EXPECT_EQ(reopened->getLightPointPalette()->getNumSequenceStates(
                      reopened->getLightPointPalette()->getMaxAnimationIndex()),
                  2)
            << file;
        run("zelk.closeModel()\n");
        ++checked;
    }
    EXPECT_EQ(checked, static_cast<int>(files.size()));
}

} // namespace scripttest

namespace scripttest {

TEST_F(LightPointPaletteScriptTest, AttributesByNameAreReadAndApplied)
{
    Model* model = openPaletteModel();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    const size_t commands = model->getCommandHistory().getUndoList().size();
    const std::string out = run(
        "print(zelk.getLightPointAppearanceAttributes(0, 'display mode', 'Name', 'Fading', 'Bogus'))\n"
        "print(zelk.applyLightPointAppearanceAttributes(0, 'Quality', 'high', 'Name', 'runway'))\n"
        "print(zelk.getLightPointAppearanceAttributes(0, 'quality', 'NAME'))\n"
        "print(zelk.setLightPointAppearanceAttributes(0, 'Front Intensity', 2.5, 'Back Color Enabled', true))\n"
        "print(zelk.getLightPointAppearanceAttributes(0, 'Front Intensity', 'Back Color Enabled'))\n"
        "print(zelk.applyLightPointAnimationAttributes(0, 'State (Sequence 1)', 'color change',"
        " 'Duration (SEQUENCE 2)', 0.75))\n"
        "print(zelk.getLightPointAnimationAttributes(0, 'State (SEQUENCE 0)', 'State (SEQUENCE 1)',"
        " 'Duration (SEQUENCE 2)', 'Duration', 'Sequence Number'))\n"
        "print(zelk.applyLightPointAnimationAttributes(0, 'Flashing', 'yes', 'Duration (SEQUENCE 7)', 1))\n"
        "print(zelk.applyLightPointAppearanceAttributes(0))\n"
        "print(zelk.applyLightPointAppearanceAttributes(0, 'Quality', 'Dim'))\n"
        "print(zelk.getLightPointAppearanceAttributes(9, 'Name'))\n"
        "print(pcall(zelk.applyLightPointAppearanceAttributes, 0, 'Name'))\n"
        "print(pcall(zelk.applyLightPointAppearanceAttributes, 0, 'Name', {}))\n"
        "print(pcall(zelk.getLightPointAnimationAttributes, 0))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "WARNING: Invalid light point appearance attribute for retrieving: BOGUS\n"
                   "Raster appearance0 false <nil> \n"
                   "true\n"
                   "High runway\n"
                   "true\n"
                   "2.5 true\n"
                   "true\n"
                   "On Color Change 0.75 0 0\n"
                   "WARNING: Invalid light point animation attribute for applying: DURATION (SEQUENCE 7)"
                   " (or invalid attribute type)\n"
                   "WARNING: Invalid light point animation attribute for applying: FLASHING"
                   " (or invalid attribute type)\n"
                   "false\n"
                   "false\n"
                   "WARNING: Invalid value DIM for attribute QUALITY\n"
                   "WARNING: Invalid light point appearance attribute for applying: QUALITY"
                   " (or invalid attribute type)\n"
                   "false\n"
                   "\n"
                   "false Invalid number of applyLightPointAppearanceAttributes parameters.\n"
                   "false Parameter 3 to applyLightPointAppearanceAttributes for Name is of invalid type.\n"
                   "false Invalid number of getLightPointAnimationAttributes parameters.\n");
    LightPointPalette* palette = model->getLightPointPalette();
    fltapi::LightPointAppearancePaletteRecord* appearance = palette->getAppearance(0);
    ASSERT_NE(appearance, nullptr);
    EXPECT_EQ(appearance->getName(), "runway");
    EXPECT_EQ(appearance->getQuality(), 2);
    EXPECT_TRUE(appearance->getUseBackColor());
    EXPECT_FLOAT_EQ(appearance->getIntensity(), 2.5f);
    fltapi::LightPointAnimationPaletteRecord* animation = palette->getAnimation(0);
    ASSERT_NE(animation, nullptr);
    EXPECT_EQ(animation->getSequenceState(1), 2);
    EXPECT_FLOAT_EQ(animation->getSequenceDuration(2), 0.75f);
    EXPECT_EQ(animation->getSequenceState(0), 0);

    // One command per attribute applied; undoing them all gives the document back.
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_EQ(undo.size(), commands + 6);
    EXPECT_EQ(undo[commands]->getName(), "Apply Light Point Appearance Attributes");
    EXPECT_EQ(undo.back()->getScriptText(),
              "zelk.applyLightPointAnimationAttributes(0, \"State (sequence 1)\", \"Color Change\")");
    while (model->getCommandHistory().getUndoList().size() > commands) model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
}

} // namespace scripttest

namespace scripttest {

// A number that no record field can hold (not finite, below what the field means,
// beyond what it stores) is refused with a message and changes nothing; the other
// pairs of the call still apply.
TEST_F(LightPointPaletteScriptTest, NumbersNoFieldCanHoldAreRefused)
{
    Model* model = openPaletteModel();
    ASSERT_NE(model, nullptr);
    const auto before = paletteRecords(model->getFltFile());
    const std::string out = run(
        "print(zelk.applyLightPointAppearanceAttributes(0, 'Front Intensity', 0/0))\n"
        "print(zelk.applyLightPointAppearanceAttributes(0, 'Visibility Range', 1/0))\n"
        "print(zelk.applyLightPointAppearanceAttributes(0, 'Actual Size', 1e308))\n"
        "print(zelk.applyLightPointAppearanceAttributes(0, 'Fade In Duration', -1))\n"
        "print(zelk.applyLightPointAppearanceAttributes(0, 'Feature ID', 1e9))\n"
        "print(zelk.applyLightPointAnimationAttributes(0, 'Period', -1/0))\n"
        "print(zelk.applyLightPointAnimationAttributes(0, 'Word Rate', 1e308))\n"
        "print(zelk.applyLightPointAnimationAttributes(0, 'Duration (SEQUENCE 1)', 0/0))\n"
        "print(zelk.applyLightPointAnimationAttributes(0, 'Color Change Intensity (SEQUENCE 1)', 128))\n");
    ASSERT_TRUE(succeeded) << error;
    const std::string fields[] = {"FRONT INTENSITY", "VISIBILITY RANGE", "ACTUAL SIZE", "FADE IN DURATION",
                                  "FEATURE ID", "PERIOD", "WORD RATE", "DURATION", "COLOR CHANGE INTENSITY"};
    const std::string values[] = {"nan", "inf", "1e+308", "-1", "1000000000", "-inf", "1e+308", "nan", "128"};
    std::string expected;
    for (size_t i = 0; i < 9; ++i)
    {
        const bool appearance = i < 5;
        expected += "WARNING: Invalid value " + values[i] + " for attribute " + fields[i] + "\n";
        expected += std::string("WARNING: Invalid light point ") + (appearance ? "appearance" : "animation") +
                    " attribute for applying: " + fields[i] + " (or invalid attribute type)\nfalse\n";
    }
    EXPECT_EQ(out, expected);
    EXPECT_EQ(paletteRecords(model->getFltFile()), before);

    // In range, the same fields take their numbers.
    run("print(zelk.applyLightPointAppearanceAttributes(0, 'Front Intensity', 2.5, 'Fade In Duration', 0))\n");
    EXPECT_FLOAT_EQ(model->getLightPointPalette()->getAppearance(0)->getIntensity(), 2.5f);
}

} // namespace scripttest
