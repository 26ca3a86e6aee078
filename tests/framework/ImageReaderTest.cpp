// Images decoded by the reader helper: what comes back is what the readers give in
// this process, and a helper that crashes, aborts, hangs or answers nonsense costs
// only the image it was reading. The failures are made on request by the test build
// of the helper, whichever reader would have failed on a damaged file.
#include <framework/ImageReader.h>

#include <support/TestSupport.h>

#include <osg/Image>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

/// An image of `components` 8-bit channels whose every byte differs from its neighbours.
osg::ref_ptr<osg::Image> makeImage(int s, int t, GLenum format, int seed)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(s, t, 1, format, GL_UNSIGNED_BYTE);
    unsigned char* data = image->data();
    for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i) data[i] = static_cast<unsigned char>(i * 7 + seed);
    return image;
}

/// The layout and pixels of two images; empty when they are the same.
std::string difference(const osg::Image& a, const osg::Image& b)
{
    if (a.s() != b.s() || a.t() != b.t() || a.r() != b.r()) return "size";
    if (a.getPixelFormat() != b.getPixelFormat() || a.getDataType() != b.getDataType() ||
        a.getInternalTextureFormat() != b.getInternalTextureFormat() || a.getPacking() != b.getPacking())
        return "format";
    if (a.getOrigin() != b.getOrigin() || a.getMipmapLevels() != b.getMipmapLevels()) return "origin or mipmaps";
    if (a.getTotalSizeInBytesIncludingMipmaps() != b.getTotalSizeInBytesIncludingMipmaps() ||
        std::memcmp(a.data(), b.data(), a.getTotalSizeInBytesIncludingMipmaps()) != 0)
        return "pixels";
    return std::string();
}

bool startsWith(const std::string& text, const std::string& start) { return text.compare(0, start.size(), start) == 0; }

class ImageReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // One file of each kind the readers are asked for most, in grey, RGB and RGBA.
        const struct
        {
            const char* name;
            GLenum format;
        } kinds[] = {{"grey.rgb", GL_LUMINANCE}, {"colour.rgb", GL_RGB}, {"alpha.rgba", GL_RGBA},
                     {"colour.tga", GL_RGB},     {"alpha.tga", GL_RGBA}, {"colour.png", GL_RGB},
                     {"alpha.png", GL_RGBA},     {"colour.bmp", GL_RGB}};
        int seed = 0;
        for (const auto& kind : kinds)
        {
            const std::string path = dir.file(kind.name);
            ASSERT_TRUE(osgDB::writeImageFile(*makeImage(13, 6, kind.format, ++seed), path)) << kind.name;
            good.push_back(path);
        }
        program = zelk::foreignReaderProgram();
    }
    void TearDown() override { zelk::setForeignReaderProgram(program); }

    /// A copy of a good image under `name`, which tells the test build of the helper what to do.
    std::string copyAs(const std::string& name)
    {
        zelktest::writeBytes(dir.file(name), zelktest::readBytes(good[1]));
        return dir.file(name);
    }

    void expectReadAsHere(const std::string& path, const zelk::ImageReadResult& result)
    {
        osg::ref_ptr<osg::Image> here = osgDB::readRefImageFile(path);
        ASSERT_TRUE(here.valid()) << path;
        ASSERT_TRUE(result.image.valid()) << path << ": " << result.failure;
        EXPECT_EQ(difference(*here, *result.image), "") << path;
        EXPECT_EQ(result.image->getFileName(), path);
        EXPECT_EQ(result.failure, "") << path;
    }

    zelktest::TempDir dir;
    std::vector<std::string> good;
    std::string program;
};

} // namespace

TEST_F(ImageReaderTest, ImagesComeBackAsTheReadersHereGiveThem)
{
    std::ofstream(dir.file("text.png")) << "not a picture";
    std::vector<std::string> paths = good;
    paths.push_back(dir.file("text.png"));
    // A name read twice, and a second call that finds the helper kept from the first.
    paths.push_back(good[0]);
    for (int call = 0; call < 2; ++call)
    {
        const std::vector<zelk::ImageReadResult> read = zelk::readImagesApart(paths, "");
        ASSERT_EQ(read.size(), paths.size());
        for (size_t i = 0; i < good.size(); ++i) expectReadAsHere(good[i], read[i]);
        EXPECT_FALSE(read[good.size()].image.valid());
        EXPECT_EQ(read[good.size()].failure, "");
        expectReadAsHere(good[0], read.back());
    }
    EXPECT_TRUE(zelk::readImagesApart({}, "").empty());
}

TEST_F(ImageReaderTest, HelperThatFailsCostsOnlyTheImageItWasReading)
{
    zelk::setForeignReaderProgram(ZELKON_READER_FAULTS);
    const struct
    {
        std::string name;
        const char* failure;
    } cases[] = {
        {"zelkon-crash.rgb", "the image reader crashed while reading "},
        {"zelkon-abort.rgb", "the image reader crashed while reading "},
        {"zelkon-garble.rgb", "the image reader gave a broken answer for "},
    };
    // Each failure between good images, and the failures one after another.
    std::vector<std::string> paths;
    for (const auto& c : cases)
    {
        paths.push_back(good[0]);
        paths.push_back(copyAs(c.name));
        paths.push_back(good[2]);
    }
    for (const auto& c : cases) paths.push_back(dir.file(c.name));
    paths.push_back(good[3]);
    const std::vector<zelk::ImageReadResult> read = zelk::readImagesApart(paths, "");
    ASSERT_EQ(read.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i)
    {
        const std::string name = paths[i].substr(paths[i].rfind('/') + 1);
        if (name.compare(0, 6, "zelkon") != 0)
        {
            expectReadAsHere(paths[i], read[i]);
            continue;
        }
        for (const auto& c : cases)
            if (c.name == name)
            {
                EXPECT_FALSE(read[i].image.valid()) << name;
                EXPECT_TRUE(startsWith(read[i].failure, c.failure + paths[i])) << name << ": " << read[i].failure;
            }
    }

    // A long list is shared among helpers reading side by side; failures at the ends
    // of their shares cost only their images too.
    std::vector<std::string> many;
    for (int i = 0; i < 600; ++i)
        many.push_back(i % 150 == 0 || i % 150 == 149 ? dir.file("zelkon-crash.rgb") : good[i % 8]);
    const std::vector<zelk::ImageReadResult> manyRead = zelk::readImagesApart(many, "");
    ASSERT_EQ(manyRead.size(), many.size());
    for (size_t i = 0; i < many.size(); ++i)
        if (many[i] == dir.file("zelkon-crash.rgb"))
            EXPECT_TRUE(startsWith(manyRead[i].failure, "the image reader crashed while reading ")) << i;
        else
            expectReadAsHere(many[i], manyRead[i]);

    // A reader that never ends is given up after the time allowed.
    const std::vector<zelk::ImageReadResult> hung = zelk::readImagesApart({copyAs("zelkon-hang.rgb"), good[4]}, "", 1);
    ASSERT_EQ(hung.size(), 2u);
    EXPECT_EQ(hung[0].failure, "the image reader did not finish reading " + dir.file("zelkon-hang.rgb") +
                                   " within 1 seconds");
    expectReadAsHere(good[4], hung[1]);

    // No helper: no image is read in this process instead.
    zelk::setForeignReaderProgram(dir.file("no-such-reader"));
    const std::vector<zelk::ImageReadResult> none = zelk::readImagesApart({good[0], good[1]}, "");
    for (const zelk::ImageReadResult& result : none)
    {
        EXPECT_FALSE(result.image.valid());
        EXPECT_TRUE(startsWith(result.failure, "the image reader could not be started")) << result.failure;
    }
    // A program that ends at once is no helper either, and is not blamed on an image.
    zelk::setForeignReaderProgram("/bin/false");
    const std::vector<zelk::ImageReadResult> ended = zelk::readImagesApart({good[0]}, "");
    EXPECT_TRUE(startsWith(ended[0].failure, "the image reader could not be started")) << ended[0].failure;
}

// Documents are opened on worker threads, several at once.
TEST_F(ImageReaderTest, ThreadsReadAtOnceThroughHelpersOfTheirOwn)
{
    zelk::setForeignReaderProgram(ZELKON_READER_FAULTS);
    std::vector<std::string> paths = good;
    paths.insert(paths.begin() + 3, copyAs("zelkon-crash.rgb"));
    std::vector<std::vector<zelk::ImageReadResult>> reads(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < reads.size(); ++t)
        threads.emplace_back([&, t]() {
            for (int round = 0; round < 3; ++round) reads[t] = zelk::readImagesApart(paths, "");
        });
    for (std::thread& thread : threads) thread.join();
    for (const std::vector<zelk::ImageReadResult>& read : reads)
    {
        ASSERT_EQ(read.size(), paths.size());
        for (size_t i = 0; i < paths.size(); ++i)
            if (i == 3)
                EXPECT_TRUE(startsWith(read[i].failure, "the image reader crashed while reading ")) << read[i].failure;
            else
                expectReadAsHere(paths[i], read[i]);
    }
}
