// The part of a window a capture reads, and writing captures through the atomic writer.

#include <viewport/ScreenCapture.h>

#include <framework/base/Preferences.h>

#include <gtest/gtest.h>
#include <support/TestSupport.h>

#include <osgDB/ReadFile>

#include <fstream>

TEST(ScreenCapture, RegionKeepsTheCapturesAspectCentred)
{
    struct Case
    {
        int w, h, captureW, captureH;
        int x, y, width, height;
    };
    const Case cases[] = {
        {640, 480, 0, 0, 0, 0, 640, 480},        // the default: the whole window
        {640, 480, -5, 100, 0, 0, 640, 480},     // 0 or less on either side: the window's size
        {640, 480, 1920, 0, 0, 0, 640, 480},
        {640, 480, 1600, 400, 0, 160, 640, 160}, // wider: full width, top and bottom cropped
        {640, 480, 100, 200, 200, 0, 240, 480},  // narrower: full height, sides cropped
        {640, 480, 64, 48, 0, 0, 640, 480},      // same aspect
        {0, 0, 100, 100, 0, 0, 0, 0},            // an empty window reads nothing
    };
    for (const Case& c : cases)
    {
        const CaptureRegion r = ScreenCapture::region(c.w, c.h, c.captureW, c.captureH);
        EXPECT_EQ(r.x, c.x) << c.captureW << "x" << c.captureH;
        EXPECT_EQ(r.y, c.y) << c.captureW << "x" << c.captureH;
        EXPECT_EQ(r.width, c.width) << c.captureW << "x" << c.captureH;
        EXPECT_EQ(r.height, c.height) << c.captureW << "x" << c.captureH;
    }
}

TEST(ScreenCapture, WritesThroughTheAtomicWriterOrSaysWhy)
{
    zelktest::TempDir dir;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(4, 2, 1, GL_RGB, GL_UNSIGNED_BYTE);
    std::fill(image->data(), image->data() + image->getTotalSizeInBytes(), 200);

    std::string error;
    const std::string png = dir.file("shot.png");
    ASSERT_TRUE(ScreenCapture::write(*image, png, &error)) << error;
    osg::ref_ptr<osg::Image> back = osgDB::readRefImageFile(png);
    ASSERT_TRUE(back.valid());
    EXPECT_EQ(back->s(), 4);
    EXPECT_EQ(back->t(), 2);
    EXPECT_EQ(zelktest::findFiles(dir.path(), "").size(), 1u) << "a temporary file was left behind";

    // An extension no image writer knows: a clear message, the old file untouched.
    const std::string unknown = dir.file("shot.notanimage");
    {
        std::ofstream(unknown) << "old";
    }
    EXPECT_FALSE(ScreenCapture::write(*image, unknown, &error));
    EXPECT_NE(error.find("notanimage"), std::string::npos) << error;
    EXPECT_EQ(zelktest::readBytes(unknown).size(), 3u);
    EXPECT_FALSE(ScreenCapture::write(*image, dir.file("noextension"), &error));

    // A folder that is not there.
    EXPECT_FALSE(ScreenCapture::write(*image, dir.file("missing/shot.png"), &error));
    EXPECT_EQ(error, "Failed to write image: " + dir.file("missing/shot.png"));
}

TEST(ScreenCapture, ARequestIsClearedEvenWhenItFails)
{
    ScreenCapture capture;
    EXPECT_TRUE(capture.captureIfRequested(0, 0, 0, 0));
    capture.request("/nonexistent-folder/shot.png");
    EXPECT_TRUE(capture.isRequested());
    // No window to read: the capture fails with a warning and is not tried again.
    EXPECT_FALSE(capture.captureIfRequested(0, 0, 0, 0));
    EXPECT_FALSE(capture.isRequested());
}
