// The texture palette's file-path edits (load, replace, strip and change folders),
// its look-ups, and that the display is told what to forget after every edit.
#include "PaletteTestSupport.h"

#include <palettes/TexturePalette.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <fstream>

#include <set>
#include <string>
#include <vector>

using namespace fltapi;
using Records = std::vector<std::pair<int, std::string>>;

namespace {

/// Remembers what the display was told to forget.
class DisplayTrackingModel : public TestModel
{
public:
    using TestModel::TestModel;
    void texturePaletteChanged(const std::vector<int>& dropped, bool all) override
    {
        changes.push_back(all ? std::vector<int>{-1} : dropped);
    }
    std::vector<std::vector<int>> changes;
};

const Command* lastTextureCommand(TestModel& model)
{
    const auto& undo = model.history.getUndoList();
    return undo.empty() ? nullptr : undo.back().get();
}

} // namespace

TEST(TexturePaletteCommands, LoadTextureAddsOneUndoableTexture)
{
    MessageHooks hooks;
    zelktest::TempDir dir;
    ASSERT_TRUE(writeImage(dir.file("a.png"), 8, 4));
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("m.flt"));
    addTextureRecord(db.get(), 0, "zero.rgb");
    DisplayTrackingModel model(db.get());
    TexturePalette palette(&model);

    EXPECT_EQ(palette.loadTexture(dir.file("a.png"), true), 1);
    EXPECT_EQ(palette.getSelectedIndex(), 1);
    EXPECT_TRUE(palette.getTextureFileName(1).found);
    EXPECT_EQ(palette.getTextureFileName(1).image->s(), 8);
    EXPECT_TRUE(model.modified);
    ASSERT_NE(lastTextureCommand(model), nullptr);
    EXPECT_EQ(lastTextureCommand(model)->getName(), "Load Texture");
    EXPECT_EQ(lastTextureCommand(model)->getScriptText(), "zelk.loadTexture(\"" + dir.file("a.png") + "\")");
    EXPECT_EQ(model.changes, (std::vector<std::vector<int>>{{1}}));

    // The same name again is refused and records nothing.
    EXPECT_EQ(palette.loadTexture(dir.file("a.png"), true), -1);
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"The selected texture is already in the palette."});
    EXPECT_EQ(model.history.getUndoList().size(), 1u);

    model.history.undo();
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{0, "zero.rgb"}}));
    model.history.redo();
    // Stored relative to the model beside it, as "Use Relative Paths" is on.
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{0, "zero.rgb"}, {1, "a.png"}}));
}

TEST(TexturePaletteCommands, LoadTexturesChecksEveryExtensionFirst)
{
    struct Case
    {
        std::set<std::string> names;
        std::string warning; // empty: loaded
    };
    const Case cases[] = {
        {{"a.png", "b.txt"}, "At least one of the texture files was invalid."},
        {{"b.txt"}, "Invalid texture file."},
        {{"noextension"}, "Invalid texture file."},
        {{"a.Png"}, "Invalid texture file."},
        {{"a.PNG"}, ""},
        {{"b.rgb", "a.dds"}, ""},
    };
    for (const Case& c : cases)
    {
        MessageHooks hooks;
        osg::ref_ptr<FltFile> db = newDatabase("/models/m.flt");
        TestModel model(db.get());
        TexturePalette palette(&model);
        palette.loadTextures(c.names, true);
        const std::string first = *c.names.begin();
        if (c.warning.empty())
        {
            Records expected;
            int index = 0;
            for (const std::string& name : c.names) expected.emplace_back(index++, name); // set order
            EXPECT_EQ(textureRecordsOf(db.get()), expected) << first;
            ASSERT_NE(lastTextureCommand(model), nullptr) << first;
            EXPECT_EQ(lastTextureCommand(model)->getName(), "Load Textures");
            EXPECT_TRUE(palette.isPicked());
        }
        else
        {
            EXPECT_TRUE(textureRecordsOf(db.get()).empty()) << first;
            EXPECT_EQ(model.history.getUndoList().size(), 0u) << first;
            // A missing image is reported when loading ("Invalid texture: ..."), never here.
            ASSERT_FALSE(hooks.warnings.empty()) << first;
            EXPECT_EQ(hooks.warnings.front(), c.warning) << first;
        }
    }
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase("/models/m.flt");
    TestModel model(db.get());
    TexturePalette palette(&model);
    palette.loadTextures({"b.rgb", "a.rgb"}, true);
    EXPECT_EQ(lastTextureCommand(model)->getScriptText(), "zelk.loadTextures(\"a.rgb\", \"b.rgb\")");
}

TEST(TexturePaletteCommands, ReplaceTexturePointsAnIndexAtAnotherFile)
{
    MessageHooks hooks;
    zelktest::TempDir dir;
    ASSERT_TRUE(writeImage(dir.file("new.png"), 16, 8));
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("m.flt"));
    addTextureRecord(db.get(), 3, "old.rgb");
    DisplayTrackingModel model(db.get());
    TexturePalette palette(&model);

    EXPECT_FALSE(palette.replaceTexture(4, dir.file("new.png"), true, true));
    EXPECT_TRUE(model.history.getUndoList().empty());

    ASSERT_TRUE(palette.replaceTexture(3, dir.file("new.png"), true, true));
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{3, "new.png"}}));
    const TexturePalette::Entry entry = palette.getTextureFileName(3);
    EXPECT_TRUE(entry.found);
    EXPECT_EQ(entry.image->s(), 16);
    EXPECT_TRUE(entry.chosen);
    EXPECT_EQ(model.changes, (std::vector<std::vector<int>>{{3}}));
    ASSERT_NE(lastTextureCommand(model), nullptr);
    EXPECT_EQ(lastTextureCommand(model)->getScriptText(), "zelk.replaceTexture(3, \"" + dir.file("new.png") + "\")");

    model.history.undo();
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{3, "old.rgb"}}));
    EXPECT_FALSE(palette.getTextureFileName(3).found);
}

TEST(TexturePaletteCommands, PathEditsRewriteTheStoredNames)
{
    struct Case
    {
        const char* model;
        const char* folder; // null: remove the path of texture 0 only
        Records expected;
        const char* script;
    };
    const Case cases[] = {
        {"C:\\m\\m.flt", nullptr, {{0, "wood.rgb"}, {1, "C:\\x\\stone.rgb"}}, "zelk.removeTexturePath(0)"},
        {"C:\\m\\m.flt", "D:\\tex", {{0, "D:\\tex\\wood.rgb"}, {1, "D:\\tex\\stone.rgb"}},
         "zelk.changeAllTexturePaths(\"D:\\\\tex\")"},
        {"D:\\m\\m.flt", "D:\\tex\\", {{0, "..\\tex\\wood.rgb"}, {1, "..\\tex\\stone.rgb"}},
         "zelk.changeAllTexturePaths(\"D:\\\\tex\\\\\")"},
        {"C:\\m\\m.flt", "", {{0, "wood.rgb"}, {1, "stone.rgb"}}, "zelk.removeAllTexturePaths()"},
    };
    for (const Case& c : cases)
    {
        MessageHooks hooks;
        osg::ref_ptr<FltFile> db = newDatabase(c.model);
        addTextureRecord(db.get(), 0, "C:\\a\\b\\wood.rgb");
        addTextureRecord(db.get(), 1, "C:\\x\\stone.rgb");
        DisplayTrackingModel model(db.get());
        TexturePalette palette(&model);
        palette.setCurrentIndex(1, 0);
        const Records before = textureRecordsOf(db.get());
        if (c.folder)
            palette.changeAllTexturePaths(c.folder, true);
        else
            EXPECT_TRUE(palette.removeTexturePath(0, true));
        EXPECT_EQ(textureRecordsOf(db.get()), c.expected) << c.script;
        EXPECT_EQ(palette.getTextureFileName(0).fileName, c.expected[0].second) << c.script;
        ASSERT_NE(lastTextureCommand(model), nullptr) << c.script;
        EXPECT_EQ(lastTextureCommand(model)->getScriptText(), c.script);
        EXPECT_EQ(model.changes.size(), 1u) << c.script;
        // The current texture stays where it was through undo and redo.
        model.history.undo();
        EXPECT_EQ(textureRecordsOf(db.get()), before) << c.script;
        EXPECT_EQ(palette.getSelectedIndex(), 1) << c.script;
    }
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase();
    TestModel model(db.get());
    TexturePalette palette(&model);
    EXPECT_FALSE(palette.removeTexturePath(0, true));
    EXPECT_TRUE(model.history.getUndoList().empty());
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TexturePaletteCommands, LookUpsCompareNamesExactly)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase();
    TestModel model(db.get());
    TexturePalette palette(&model);
    EXPECT_EQ(palette.getMaxTextureIndex(), -1);
    addTextureRecord(db.get(), 2, "C:\\a.rgb");
    addTextureRecord(db.get(), 9, "b.rgb");
    palette.refreshFromRecords(false);
    EXPECT_EQ(palette.getTextureIndex("C:\\a.rgb"), 2);
    EXPECT_EQ(palette.getTextureIndex("C:\\A.RGB"), -1);
    EXPECT_EQ(palette.getTextureIndex("b.rgb"), 9);
    EXPECT_EQ(palette.getMaxTextureIndex(), 9);
}

// Every edit that changes what faces show tells the display which textures to forget.
TEST(TexturePaletteCommands, TheDisplayForgetsRenumberedOpenedAndRemovedTextures)
{
    MessageHooks hooks;
    zelktest::TempDir dir;
    osg::ref_ptr<FltFile> db = newDatabase(dir.file("m.flt"));
    addTextureRecord(db.get(), 0, "a.rgb");
    addTextureRecord(db.get(), 1, "b.rgb");
    // A palette file names textures that are there.
    for (const char* name : {"a.rgb", "b.rgb"}) std::ofstream(dir.file(name)) << "image";
    DisplayTrackingModel model(db.get());
    TexturePalette palette(&model);
    ASSERT_TRUE(palette.changeIndex(0, 5, true, 0));
    ASSERT_TRUE(palette.remove(1, true, 0));
    ASSERT_TRUE(palette.save(dir.file("p.rtp"), false));
    ASSERT_TRUE(palette.open(dir.file("p.rtp"), true, true));
    palette.makePathsAbsolute(true);
    EXPECT_EQ(model.changes, (std::vector<std::vector<int>>{{0}, {1}, {-1}, {-1}}));
}
