// Texture file names given to add, or grown by making them absolute, that their
// palette record cannot hold whole: refused with a message, the palette unchanged,
// where a cut name would name another file.
#include "PaletteTestSupport.h"

#include <palettes/TexturePalette.h>

#include <gtest/gtest.h>

using namespace fltapi;
using Records = std::vector<std::pair<int, std::string>>;

namespace {

/// An absolute name of `n` characters ending in ".rgb".
std::string fileNameOf(size_t n) { return "/" + std::string(n - 5, 't') + ".rgb"; }

TEST(TextureFileName, NamesPastTheRecordFieldAreRefusedAndTheLongestIsKeptWhole)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase("/models/untitled.flt");
    TestModel model(db.get());
    TexturePalette palette(&model);
    const size_t most = TexturePaletteRecord::FILE_NAME_WIDTH;
    for (const size_t n : {most + 1, size_t(1000)})
    {
        hooks.warnings.clear();
        EXPECT_EQ(palette.addTexture(fileNameOf(n), -1), -1) << n;
        ASSERT_EQ(hooks.warnings.size(), 1u) << n;
        EXPECT_EQ(hooks.warnings[0].rfind("Texture file name too long: at most 200 characters", 0), 0u)
            << hooks.warnings[0];
        EXPECT_EQ(textureRecordsOf(db.get()), Records{}) << n;
    }
    hooks.warnings.clear();
    EXPECT_EQ(palette.addTexture(fileNameOf(most), -1), 0);
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{0, fileNameOf(most)}}));
    EXPECT_EQ(hooks.warnings, std::vector<std::string>{});
}

TEST(TextureFileName, APathThatWouldGrowPastTheFieldStaysAsItWas)
{
    MessageHooks hooks;
    osg::ref_ptr<FltFile> db = newDatabase("/" + std::string(150, 'm') + "/untitled.flt");
    TestModel model(db.get());
    TexturePalette palette(&model);
    // Relative, the name fits; made absolute below the database's long folder, it would not.
    const std::string relative = std::string(60, 'r') + ".rgb";
    ASSERT_EQ(palette.addTexture(relative, -1), 0);
    palette.makePathsAbsolute(false);
    EXPECT_EQ(textureRecordsOf(db.get()), (Records{{0, relative}}));
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(hooks.warnings[0].rfind("Texture file name too long", 0), 0u) << hooks.warnings[0];
}

} // namespace
