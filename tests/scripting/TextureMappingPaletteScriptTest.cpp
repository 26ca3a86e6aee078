// The zelk texture mapping palette functions on documents of the application: what
// they give and set, bad indexes, points and values refused, undo, redo and replay
// of their lines, and palette files saved and opened again.
#include "DocumentScriptTest.h"

#include <app/Model.h>

#include <palettes/TextureMappingPalette.h>

#include <fltapi/TextureRecords.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <unistd.h>

namespace scripttest {
namespace {

/// The texture mapping records of the database by index, as bytes.
std::map<int, std::string> mappingRecords(fltapi::FltFile* db)
{
    std::map<int, std::string> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcode(fltapi::TextureMappingPaletteRecord::OPCODE))
        out[static_cast<fltapi::TextureMappingPaletteRecord*>(r)->getIndex()] =
            std::string(reinterpret_cast<const char*>(r->getData()), r->getDataLength());
    return out;
}

class TextureMappingPaletteScriptTest : public DocumentScriptTest
{
protected:
    /// Mappings 0 (three-point), 1 (four-point), 2 (spherical), 5 (cylindrical) and
    /// 7 (type 0); the put mappings' points are (0, 0), (1, 0), (1, 1), (0, 1).
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        const std::pair<int, int> kinds[] = {{0, 1}, {1, 2}, {2, 4}, {5, 5}, {7, 0}};
        for (const auto& [index, type] : kinds)
        {
            fltapi::TextureMappingPaletteRecord* m = b.mapping(index, type);
            m->setName("map" + std::to_string(index), true);
            const osg::Vec3d corners[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
            for (int p = 1; p <= 4; ++p) m->setTexturePoint(p, corners[p - 1]);
            m->setSphericalScale(2.0f);
            m->setRadialScale(3.0f);
            m->updateMatrices();
        }
        writeTree(b);
    }
};

} // namespace

TEST_F(TextureMappingPaletteScriptTest, FunctionsGiveAndSetWhatThePaletteHolds)
{
    const std::string out = run("zelk.openModel('" + tree + "')\n"
                                "print(zelk.getMaxTextureMappingIndex(), zelk.getCurrentTextureMappingIndex())\n"
                                "print(zelk.getTextureMappingType(0), zelk.getTextureMappingType(1),\n"
                                "      zelk.getTextureMappingType(2), zelk.getTextureMappingType(5),\n"
                                "      '[' .. zelk.getTextureMappingType(7) .. ']')\n"
                                "print('[' .. zelk.getTextureMappingType(9) .. ']')\n"
                                "zelk.setTextureMappingUV(0, 2, 0.5, 0.25)\n"
                                "print(zelk.getTextureMappingUV(0, 2))\n"
                                "print(zelk.getTextureMappingUV(0, 4))\n"
                                "print(zelk.getTextureMappingUV(1, 4))\n"
                                "zelk.setTextureMappingUV(2, 1, 0.5, 0.25)\n"
                                "zelk.setTextureMappingUV(0, 1, 0.5, 0.25)\n"
                                "zelk.setTextureMappingRepetitions(2, 6)\n"
                                "print(zelk.getTextureMappingRepetitions(2), zelk.getTextureMappingRepetitions(5),\n"
                                "      zelk.getTextureMappingRepetitions(1))\n"
                                "zelk.setTextureMappingName(5, 'tube')\n"
                                "print(zelk.getTextureMappingName(5), '[' .. zelk.getTextureMappingName(9) .. ']')\n"
                                "zelk.setCurrentTextureMappingIndex(12)\n"
                                "print(zelk.getCurrentTextureMappingIndex())\n"
                                "print(zelk.changeTextureMappingIndex(7, 1), zelk.changeTextureMappingIndex(7, 8))\n"
                                "print(zelk.removeUnusedTextureMappingsFromPalette(), zelk.getMaxTextureMappingIndex())\n"
                                "print(zelk.removeTextureMappingFromPalette(3), "
                                "zelk.saveTextureMappingPalette('" + dir.file("no/such/dir/p.rxp") + "'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "7 -1\n"
                   "THREEPOINT FOURPOINT SPHERICAL CYLINDRICAL []\n"
                   "WARNING: Invalid texture mapping index for retrieving type.\n"
                   "[]\n"
                   "0.5 0.25\n"
                   "WARNING: Invalid texture mapping type or point number for retrieving UV.\n"
                   "\n"
                   "0 1\n"
                   "WARNING: Invalid texture mapping type or point number for setting UV.\n"
                   "WARNING: Texture mapping points coincide or lie on one line.\n"
                   "6 3 0\n"
                   "WARNING: Invalid texture mapping index for retrieving name.\n"
                   "tube []\n"
                   "12\n"
                   "WARNING: Texture mapping index is already occupied.\n"
                   "false true\n"
                   "true -1\n"
                   "WARNING: Failed to open texture mapping palette file: " +
                       dir.file("no/such/dir/p.rxp") +
                       "\n"
                       "false false\n");
}

TEST_F(TextureMappingPaletteScriptTest, EditsAreUndoneRedoneAndReplayedAndFilesRoundTrip)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        std::string line, command, recorded;
    };
    const Case cases[] = {
        {"zelk.setTextureMappingUV(0, 2, 0.5, 0.25)", "Set Texture Mapping UV", "zelk.setTextureMappingUV(0, 2, 0.5,0.25)"},
        {"zelk.setTextureMappingUV(1, 4, 0.25, 0.75)", "Set Texture Mapping UV", "zelk.setTextureMappingUV(1, 4, 0.25,0.75)"},
        {"zelk.setTextureMappingRepetitions(5, 4.5)", "Set Texture Mapping Repetitions",
         "zelk.setTextureMappingRepetitions(5, 4.5)"},
        {"zelk.setTextureMappingName(2, 'ball \"x\"')", "Set Texture Mapping Name",
         "zelk.setTextureMappingName(2, \"ball \\\"x\\\"\")"},
    };
    for (const Case& c : cases)
    {
        const std::vector<unsigned char> before = bytes(model);
        run(c.line + "\n");
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> after = bytes(model);
        EXPECT_NE(before, after) << c.line;
        const Command* made = lastCommand(model, c.command);
        ASSERT_NE(made, nullptr) << c.line;
        EXPECT_EQ(made->getScriptText(), c.recorded);
        expectUndoRedoAndReplay(model, c.command, before, after, c.recorded);
    }

    // A saved palette opens to the same records.
    const std::map<int, std::string> saved = mappingRecords(model->getFltFile());
    char* previous = ::getcwd(nullptr, 0);
    ASSERT_EQ(::chdir(dir.path().c_str()), 0);
    const std::string out = run("print(zelk.saveTextureMappingPalette('lib.rxp'))\n"
                                "zelk.removeTextureMappingFromPalette(1)\n"
                                "zelk.setTextureMappingName(0, 'changed')\n"
                                "print(zelk.openTextureMappingPalette('lib.rxp'), zelk.getMaxTextureMappingIndex())\n"
                                "print(zelk.openTextureMappingPalette('lib.Rxp'))\n");
    EXPECT_EQ(::chdir(previous), 0);
    std::free(previous);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "true\ntrue 7\nWARNING: Invalid texture mapping palette file.\nfalse\n");
    EXPECT_EQ(mappingRecords(model->getFltFile()), saved);
    model->getCommandHistory().undo();
    EXPECT_EQ(mappingRecords(model->getFltFile()).count(1), 0u);
}

} // namespace scripttest
