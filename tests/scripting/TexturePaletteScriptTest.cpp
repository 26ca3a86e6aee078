// The zelk texture palette functions on documents of the application: what they give
// and set, undo, redo and replay of their lines, and ".rtp" files of the held
// databases' palettes saved and opened again.
#include "DocumentScriptTest.h"

#include <app/Model.h>

#include <palettes/TexturePalette.h>

#include <framework/base/Util.h>

#include <fltapi/PaletteRecords.h>

#include <support/TestSupport.h>

#include <osg/Image>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <map>

namespace scripttest {
namespace {

bool writePng(const std::string& path, int w, int h)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(w, h, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 90);
    return osgDB::writeImageFile(*image, path);
}

/// The texture records by index (the first of an index), as names.
std::map<int, std::string> textureNames(fltapi::FltFile* db)
{
    std::map<int, std::string> out;
    for (fltapi::Record* r : db->getHeader()->getChildrenWithOpcode(fltapi::TexturePaletteRecord::OPCODE))
    {
        auto* t = static_cast<fltapi::TexturePaletteRecord*>(r);
        out.emplace(t->getPatternIndex(), t->getFilename());
    }
    return out;
}

std::string backslashed(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

class TexturePaletteScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt with the textures a.png (0, 8 x 4) and b.png (1, 2 x 2), stored by
    /// their absolute paths.
    Model* openTextureModel()
    {
        writePng(dir.file("a.png"), 8, 4);
        writePng(dir.file("b.png"), 2, 2);
        writePng(dir.file("c.png"), 4, 4);
        tree = dir.file("tree.flt");
        run("zelk.newModel('" + dir.file("new.flt") + "')\n"
            "zelk.makeTexturePathsAbsolute()\n"
            "zelk.loadTexture('" + dir.file("a.png") + "')\n"
            "zelk.loadTexture('" + dir.file("b.png") + "')\n"
            "zelk.saveModelAs('" + tree + "', 1620)\n"
            "zelk.closeModel()\n");
        EXPECT_TRUE(succeeded) << error;
        return open();
    }
};

} // namespace

TEST_F(TexturePaletteScriptTest, FunctionsGiveAndSetWhatThePaletteHolds)
{
    writePng(dir.file("a.png"), 8, 4);
    writePng(dir.file("b.png"), 2, 2);
    writePng(dir.file("c.png"), 4, 4);
    const std::string a = dir.file("a.png"), b = dir.file("b.png"), c = dir.file("c.png");
    const std::string out = run(
        "zelk.newModel('" + dir.file("t.flt") + "')\n"
        "print(zelk.getMaxTextureIndex(), zelk.getCurrentTextureIndex(), zelk.getTextureSize(0))\n"
        "print(zelk.loadTexture('" + c + "'))\n"
        "zelk.loadTextures('" + b + "', '" + a + "', '" + b + "')\n"
        // Stored relative to the model beside them, as the names are looked up.
        "print(zelk.getTextureIndex('a.png'), zelk.getTextureIndex('b.png'), zelk.getTextureIndex('" + a + "'))\n"
        "print(zelk.getTextureSize(1))\n"
        "print(zelk.getTextureFilename(0) == 'c.png')\n"
        "print(zelk.changeTextureIndex(2, 9), zelk.changeTextureIndex(0, 9), zelk.getMaxTextureIndex())\n"
        "zelk.setCurrentTextureIndex(9)\n"
        "print(zelk.getCurrentTextureIndex())\n"
        "print(zelk.saveTexturePalette('" + dir.file("p.rtp") + "'))\n"
        "print(zelk.removeTextureFromPalette(9), zelk.removeTextureFromPalette(9), zelk.getMaxTextureIndex())\n"
        "print(zelk.replaceTexture(1, '" + c + "'), zelk.replaceTexture(5, '" + c + "'), zelk.getTextureSize(1))\n"
        "print(zelk.removeTexturePath(1), zelk.getTextureFilename(1))\n"
        "print(zelk.openTexturePalette('" + dir.file("p.rtp") + "'), zelk.getMaxTextureIndex(), zelk.getTextureSize(9))\n"
        "zelk.removeAllTexturePaths()\n"
        "print(zelk.getTextureFilename(0), zelk.getTextureFilename(1), zelk.getTextureFilename(9))\n"
        "print(zelk.removeUnusedTexturesFromPalette(), zelk.getMaxTextureIndex())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "-1 -1 -1 -1\n"
                   "0\n"
                   "1 2 -1\n"
                   "8 4\n"
                   "true\n"
                   "WARNING: Texture index is already occupied.\n"
                   "true false 9\n"
                   "9\n"
                   "true\n"
                   "WARNING: Failed to find texture for deletion.\n"
                   "true false 1\n"
                   "true false 4 4\n"
                   "true c.png\n"
                   "true 9 2 2\n"
                   "c.png a.png b.png\n"
                   "true -1\n");
}

TEST_F(TexturePaletteScriptTest, APaletteNameTooShortOrOfAnotherExtensionIsInvalid)
{
    const std::string out = run("zelk.newModel('" + dir.file("t.flt") + "')\n"
                                "print(zelk.openTexturePalette('.rtp'))\n"
                                "print(zelk.openTexturePalette('p.Rtp'))\n"
                                "print(zelk.openTexturePalette('rtp'))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "WARNING: Invalid texture palette file.\nfalse\n"
                   "WARNING: Invalid texture palette file.\nfalse\n"
                   "WARNING: Invalid texture palette file.\nfalse\n");
}

TEST_F(TexturePaletteScriptTest, UndoRedoAndReplayOfEachLine)
{
    struct Case
    {
        const char* name;
        std::string line;
    };
    const std::string c = Util::escapeBackslashes(backslashed(dir.file("c.png")));
    const Case cases[] = {
        {"Load Texture", "zelk.loadTexture(\"" + c + "\")"},
        {"Load Textures", "zelk.loadTextures(\"" + c + "\")"},
        {"Replace Texture", "zelk.replaceTexture(1, \"" + c + "\")"},
        {"Remove Texture Path", "zelk.removeTexturePath(0)"},
        {"Change All Texture Paths", "zelk.changeAllTexturePaths(\"D:\\\\tex\")"},
        {"Remove All Texture Paths", "zelk.removeAllTexturePaths()"},
        {"Remove Texture From Palette", "zelk.removeTextureFromPalette(1)"},
        {"Change Texture Index", "zelk.changeTextureIndex(0, 5)"},
    };
    for (const Case& k : cases)
    {
        Model* model = openTextureModel();
        ASSERT_NE(model, nullptr) << k.name;
        const std::vector<unsigned char> before = bytes(model);
        run(k.line + "\n");
        ASSERT_TRUE(succeeded) << k.name << ": " << error;
        const std::vector<unsigned char> after = bytes(model);
        ASSERT_NE(after, before) << k.name;
        expectUndoRedoAndReplay(model, k.name, before, after, k.line);
        run("zelk.closeModel()\n");
    }
}

// A palette file saved from each held database opens again to the same records.
TEST_F(TexturePaletteScriptTest, HeldPalettesSurviveSaveAndOpen)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::vector<std::string> files = zelktest::findFiles(zelktest::sharedFltDir(), ".flt");
    ASSERT_FALSE(files.empty());
    int withTextures = 0;
    for (const std::string& file : files)
    {
        tree = file;
        Model* model = open();
        ASSERT_NE(model, nullptr) << file;
        const std::map<int, std::string> before = textureNames(model->getFltFile());
        const std::string out = run("print(zelk.saveTexturePalette('" + dir.file("p.rtp") + "'))\n"
                                    "for i = 0, zelk.getMaxTextureIndex() do zelk.removeTextureFromPalette(i) end\n"
                                    "print(zelk.getMaxTextureIndex())\n"
                                    "print(zelk.openTexturePalette('" + dir.file("p.rtp") + "'))\n");
        ASSERT_TRUE(succeeded) << file << ": " << error;
        EXPECT_NE(out.find("true\n-1\n"), std::string::npos) << file << "\n" << out;
        EXPECT_EQ(textureNames(model->getFltFile()), before) << file;
        withTextures += before.empty() ? 0 : 1;
        run("zelk.closeModel()\n");
        std::remove(dir.file("p.rtp").c_str());
    }
    EXPECT_GT(withTextures, 0);
}

} // namespace scripttest
