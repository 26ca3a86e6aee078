// Loading texture images and their attribute files into palette entries.
#include "PaletteTestSupport.h"

#include <palettes/TexturePalette.h>

#include <framework/TextureImage.h>
#include <framework/base/Util.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <memory>

using namespace fltapi;

namespace {

/// Sets `ZELKON_FILE_PATH` for the life of the object.
struct FilePath
{
    explicit FilePath(const std::string& value) { ::setenv("ZELKON_FILE_PATH", value.c_str(), 1); }
    ~FilePath() { ::unsetenv("ZELKON_FILE_PATH"); }
};

/// Writes an attribute file with the given texel counts.
void writeAttr(const std::string& path, int u, int v)
{
    osg::ref_ptr<Attr> attr = new Attr;
    attr->texels_u = u;
    attr->texels_v = v;
    const std::string bytes = attr->encode();
    ASSERT_TRUE(zelktest::writeBytes(path, std::vector<unsigned char>(bytes.begin(), bytes.end())));
}

} // namespace

TEST(TextureLoading, AMissingTextureGetsThePlaceholderAndDefaultAttributes)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase("/nowhere/m.flt");
    addTextureRecord(db.get(), 0, "C:\\textures\\gone.rgb");
    TestModel model(db.get());
    TexturePalette palette(&model);
    EXPECT_TRUE(hooks.warnings.empty());
    const TexturePalette::Entry entry = palette.getTextureFileName(0);
    EXPECT_FALSE(entry.found);
    EXPECT_EQ(entry.foundPath, "");
    ASSERT_TRUE(entry.image);
    EXPECT_EQ(entry.image->s(), 16);
    EXPECT_EQ(entry.image->t(), 16);
    EXPECT_EQ(entry.image->getPixelFormat(), static_cast<GLenum>(GL_LUMINANCE));
    EXPECT_EQ(entry.image->getInternalTextureFormat(), GL_LUMINANCE8);
    // Row, column: the diagonal and the shifted anti-diagonal are black.
    auto pixel = [&](int row, int column) { return *entry.image->data(column, row); };
    EXPECT_EQ(pixel(0, 0), 0);
    EXPECT_EQ(pixel(0, 15), 255);
    EXPECT_EQ(pixel(1, 15), 0);
    EXPECT_EQ(pixel(5, 5), 0);
    EXPECT_EQ(pixel(5, 6), 255);
    ASSERT_TRUE(entry.attr);
    EXPECT_EQ(entry.attr->texels_u, 16);
    EXPECT_EQ(entry.attr->texels_v, 16);
    EXPECT_EQ(entry.attr->extFormat, 1);

    // Asked for, the warning names the bare file once.
    std::string found;
    loadTextureImage(&model, "C:\\textures\\gone.rgb", nullptr, found, true);
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{"Invalid texture: gone.rgb"});
}

TEST(TextureLoading, NamesThatAreNoImagesAreNeverRead)
{
    MessageHooks hooks;
    zelktest::TempDir tmp;
    // Real files that OpenSceneGraph's plug-ins would read (a Lua script, a scene).
    zelktest::writeBytes(tmp.file("evil.lua"), {'o', 's', '.', 'e', 'x', 'i', 't', '(', '3', ')', '\n'});
    ASSERT_TRUE(writeImage(tmp.file("real.rgb")));
    osg::ref_ptr<FltFile> db = newDatabase(tmp.file("m.flt"));
    TestModel model(db.get());
    for (const std::string& name : {tmp.file("evil.lua"), std::string("http://example.invalid/a.rgb"),
                                    tmp.file("real.rgb") + ".osgt", std::string("")})
    {
        hooks.warnings.clear();
        std::string found = "x";
        osg::ref_ptr<osg::Image> image = loadTextureImage(&model, name, nullptr, found, true);
        EXPECT_EQ(found, "") << name;
        EXPECT_EQ(image->s(), 16) << name;
        ASSERT_EQ(hooks.warnings.size(), 1u) << name;
        EXPECT_EQ(hooks.warnings[0], "Invalid texture: " + Util::getFileName(name));
    }
}

TEST(TextureLoading, SearchFoldersAndTheAttributeFileBesideTheFoundImage)
{
    MessageHooks hooks;
    zelktest::TempDir tmp;
    ASSERT_EQ(::mkdir(tmp.file("search").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir(tmp.file("models").c_str(), 0700), 0);
    ASSERT_TRUE(writeImage(tmp.file("search/wood.rgb"), 8, 4));
    writeAttr(tmp.file("search/wood.rgb.attr"), 64, 32);
    ASSERT_TRUE(writeImage(tmp.file("models/Stone.rgb"), 2, 2));
    FilePath path(tmp.file("elsewhere") + ";" + tmp.file("search"));

    osg::ref_ptr<FltFile> db = newDatabase(tmp.file("models/m.flt"));
    addTextureRecord(db.get(), 0, "tex\\wood.rgb");
    addTextureRecord(db.get(), 1, "D:\\old\\stone.rgb"); // another case, beside the model
    TestModel model(db.get());
    TexturePalette palette(&model);

    const TexturePalette::Entry wood = palette.getTextureFileName(0);
    EXPECT_TRUE(wood.found);
    EXPECT_EQ(wood.foundPath, tmp.file("search/wood.rgb"));
    EXPECT_EQ(wood.image->s(), 8);
    EXPECT_EQ(wood.image->getFileName(), "");
    EXPECT_GT(wood.modificationTime, 0);
    EXPECT_EQ(wood.attr->texels_u, 64); // read from beside the found image
    EXPECT_EQ(wood.attr->getFileName(), tmp.file("search/wood.rgb.attr"));

    const TexturePalette::Entry stone = palette.getTextureFileName(1);
    EXPECT_TRUE(stone.found);
    EXPECT_EQ(stone.foundPath, tmp.file("models/Stone.rgb"));
    EXPECT_EQ(stone.attr->texels_u, 2); // no attribute file: the image's size

    // Opening the attributes: the stored name's file does not exist; the one
    // beside the found image is read into the entry's own attributes.
    writeAttr(tmp.file("search/wood.rgb.attr"), 128, 16);
    osg::ref_ptr<Attr> shown = palette.openAttributes(0);
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown.get(), wood.attr.get());
    EXPECT_EQ(wood.attr->texels_u, 128);
    EXPECT_TRUE(hooks.infos.empty());

    // No attribute file anywhere: fresh defaults for the window, the entry keeps its own.
    palette.selectIndex(1);
    shown = palette.openAttributes(-1);
    ASSERT_TRUE(shown);
    EXPECT_NE(shown.get(), stone.attr.get());
    EXPECT_EQ(shown->texels_u, 2);
    EXPECT_EQ(hooks.infos,
              std::vector<std::string>{"Couldn't find attribute file for D:\\old\\stone.rgb. Using default attributes."});
    EXPECT_FALSE(palette.openAttributes(5));
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TextureLoading, DefaultAttributesTakeTheExternalFormatFromThePixelType)
{
    osg::ref_ptr<FltFile> db = newDatabase();
    TestModel model(db.get());
    TexturePalette palette(&model);
    const std::pair<GLenum, int> cases[] = {{GL_UNSIGNED_BYTE, 1}, {GL_BYTE, 1}, {GL_UNSIGNED_SHORT, 2},
                                            {GL_UNSIGNED_SHORT_5_6_5, 2}, {GL_FLOAT, 0}, {GL_UNSIGNED_INT, 0}};
    for (const auto& c : cases)
    {
        TexturePalette::Entry entry;
        entry.image = new osg::Image;
        entry.image->allocateImage(3, 5, 1, GL_RGB, c.first);
        osg::ref_ptr<Attr> attr = palette.makeDefaultAttr(entry);
        ASSERT_TRUE(attr);
        EXPECT_EQ(attr->extFormat, c.second) << c.first;
        EXPECT_EQ(attr->texels_u, 3);
        EXPECT_EQ(attr->texels_v, 5);
    }
    TestModel noFile;
    TexturePalette without(&noFile);
    TexturePalette::Entry entry;
    entry.image = makePlaceholderImage();
    EXPECT_FALSE(without.makeDefaultAttr(entry));
}

TEST(TextureLoading, FlippingReloadsOnlyDdsAndPnmImagesAndKeepsTheModifiedMark)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase();
    const char* names[] = {"a.dds", "b.PNM", "c.Dds", "d.png", ".dds", "e.pgm"};
    for (int i = 0; i < 6; ++i) addTextureRecord(db.get(), i, names[i]);
    TestModel model(db.get());
    TexturePalette palette(&model);
    EXPECT_TRUE(palette.isDdsFlip());
    std::vector<osg::ref_ptr<osg::Image>> before; // held, so a reload cannot reuse an address
    for (int i = 0; i < 6; ++i) before.push_back(palette.getTextureFileName(i).image);
    for (bool modified : {false, true})
    {
        model.modified = modified;
        palette.setDdsFlip(!palette.isDdsFlip());
        EXPECT_EQ(model.modified, modified);
    }
    EXPECT_TRUE(palette.isDdsFlip());
    const bool reloaded[] = {true, true, false, false, false, true};
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(palette.getTextureFileName(i).image != before[i], reloaded[i]) << names[i];
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(TexturePalette, PathsMadeRelativeAndAbsoluteAreUndoneByThePaletteCommand)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase("C:\\data\\models\\m.flt");
    addTextureRecord(db.get(), 0, "C:\\data\\tex\\a.rgb");
    TestModel model(db.get());
    TexturePalette palette(&model);
    EXPECT_FALSE(palette.isRelativePaths());

    palette.makePathsRelative(true);
    EXPECT_TRUE(palette.isRelativePaths());
    EXPECT_EQ(textureRecordsOf(db.get()), (std::vector<std::pair<int, std::string>>{{0, "..\\tex\\a.rgb"}}));
    EXPECT_EQ(palette.getTextureFileName(0).fileName, "..\\tex\\a.rgb");
    ASSERT_EQ(model.history.getUndoList().size(), 1u);
    EXPECT_EQ(model.history.getUndoList().back()->getName(), "Make Texture Paths Relative");
    model.history.undo();
    EXPECT_EQ(textureRecordsOf(db.get())[0].second, "C:\\data\\tex\\a.rgb");

    // A palette command restores the relative-paths state with the names.
    model.history.clear();
    palette.makePathsRelative(false);
    PaletteCommand* command = new PaletteCommand(&palette, "Remove", 0);
    EXPECT_TRUE(command->beforeRelative);
    palette.makePathsAbsolute(false);
    command->afterRelative = palette.isRelativePaths();
    model.history.add(std::unique_ptr<Command>(command));
    model.history.undo();
    EXPECT_TRUE(palette.isRelativePaths());
    EXPECT_EQ(textureRecordsOf(db.get())[0].second, "..\\tex\\a.rgb");
    model.history.redo();
    EXPECT_FALSE(palette.isRelativePaths());
    EXPECT_EQ(textureRecordsOf(db.get())[0].second, "C:\\data\\tex\\a.rgb");
    EXPECT_TRUE(hooks.warnings.empty());
}
