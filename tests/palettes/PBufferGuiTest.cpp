// The off-screen surface of the previews on a real display (the virtual X server).
#include <support/GuiTestSupport.h>

#include <palettes/PBuffer.h>

#include <osg/GL>

#include <array>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
// The GL driver keeps a block of its one-time set-up that it frees in no way we see.
#define ZELK_NO_LEAK_CHECK_HERE __lsan::ScopedDisabler noLeakCheck
#else
#define ZELK_NO_LEAK_CHECK_HERE
#endif

namespace {

/// Clears the current context's surface to `red` and reads the pixel at (x, y) back.
std::array<unsigned char, 4> clearAndRead(float red, int x, int y)
{
    glClearColor(red, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    std::array<unsigned char, 4> pixel{{0, 0, 0, 0}};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel.data());
    return pixel;
}

} // namespace

TEST(PBufferGuiTest, RendersOffScreenAndReadsThePixelsBack)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    PBuffer buffer;
    EXPECT_FALSE(buffer.isValid());
    EXPECT_FALSE(buffer.makeCurrent());
    ASSERT_TRUE(buffer.resize(50, 50));
    EXPECT_EQ(50, buffer.getWidth());
    ASSERT_TRUE(buffer.makeCurrent());
    EXPECT_TRUE(buffer.isCurrent());
    const std::array<unsigned char, 4> pixel = clearAndRead(1.0f, 49, 49);
    EXPECT_EQ(255, pixel[0]);
    EXPECT_EQ(0, pixel[1]);
    EXPECT_EQ(255, pixel[2]);
    EXPECT_EQ(255, pixel[3]);
    buffer.release();
    EXPECT_FALSE(buffer.isCurrent());
}

TEST(PBufferGuiTest, ResizeKeepsTheSameSizeAndReplacesTheSurfaceForAnother)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    PBuffer buffer;
    ASSERT_TRUE(buffer.resize(50, 50));
    osg::GraphicsContext* first = buffer.getContext();
    EXPECT_TRUE(buffer.resize(50, 50));
    EXPECT_EQ(first, buffer.getContext());

    ASSERT_TRUE(buffer.resize(64, 32));
    EXPECT_EQ(64, buffer.getWidth());
    EXPECT_EQ(32, buffer.getHeight());
    ASSERT_TRUE(buffer.makeCurrent());
    // The new surface is 64 wide: its last column is there to read.
    EXPECT_EQ(128, clearAndRead(0.5f, 63, 31)[0] & 0xFE);
    buffer.release();

    // A size of nothing is refused and keeps the surface there is.
    EXPECT_FALSE(buffer.resize(0, 10));
    EXPECT_TRUE(buffer.isValid());
    EXPECT_EQ(64, buffer.getWidth());
    buffer.destroy();
    EXPECT_FALSE(buffer.isValid());
    EXPECT_FALSE(buffer.makeCurrent());
}

TEST(PBufferGuiTest, ReleaseGivesBackTheContextThatWasCurrentAndLeavesAnotherOne)
{
    REQUIRE_DISPLAY();
    ZELK_NO_LEAK_CHECK_HERE;
    PBuffer first, second;
    ASSERT_TRUE(first.resize(8, 8));
    ASSERT_TRUE(second.resize(8, 8));
    ASSERT_TRUE(first.makeCurrent());
    ASSERT_TRUE(second.makeCurrent());
    // Not current: nothing changes.
    first.release();
    EXPECT_TRUE(second.isCurrent());
    // The context current before (a viewport's, say) is current again.
    second.release();
    EXPECT_FALSE(second.isCurrent());
    EXPECT_TRUE(first.isCurrent());
    first.release();
    EXPECT_FALSE(first.isCurrent());
}
