#include <plugins/FilePlugins.h>
#include <plugins/ReaderWriterXPM.h>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <osg/Image>
#include <osgDB/WriteFile>

#include <cstdlib>
#include <set>
#include <sstream>

namespace {

osg::ref_ptr<osg::Image> makeImage(int width, int height, GLenum format, const std::vector<unsigned char>& pixels)
{
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(width, height, 1, format, GL_UNSIGNED_BYTE, 1);
    std::copy(pixels.begin(), pixels.end(), image->data());
    return image;
}

// An RGB image whose pixels take `colors` distinct values.
osg::ref_ptr<osg::Image> makeColourful(int width, int height, int colors)
{
    std::vector<unsigned char> pixels;
    for (int i = 0; i < width * height; ++i)
    {
        const int c = i % colors;
        pixels.push_back(static_cast<unsigned char>(c & 0xff));
        pixels.push_back(static_cast<unsigned char>(c >> 8));
        pixels.push_back(static_cast<unsigned char>(c * 37));
    }
    return makeImage(width, height, GL_RGB, pixels);
}

bool hasCommand(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

TEST(Xpm, WritesTwoPixelImage)
{
    osg::ref_ptr<osg::Image> image = makeImage(2, 1, GL_RGB, {255, 0, 0, 0, 0, 255});
    std::ostringstream out;
    EXPECT_TRUE(ReaderWriterXPM().writeImage(*image, out).success());
    EXPECT_EQ(out.str(),
              "/* XPM */\n"
              "static char *osg_xpm[] = {\n"
              "/* pixmap header */\n"
              "/* width height ncolors chars_per_pixel */\n"
              "\"2 1 2 1\",\n"
              "/* Colors */\n"
              "\"  c #0000ff\",\n"
              "\"! c #ff0000\",\n"
              "/* Pixels */\n"
              "\"! \"\n"
              "};\n");
}

TEST(Xpm, RowsRunFromTheTopAndOnlyTheLastLineHasNoComma)
{
    // Row 0 (bottom) black, row 1 white.
    osg::ref_ptr<osg::Image> image = makeImage(1, 2, GL_LUMINANCE, {0x00, 0xff});
    std::ostringstream out;
    ReaderWriterXPM().writeImage(*image, out);
    EXPECT_NE(out.str().find("/* Pixels */\n\"!\",\n\" \"\n};\n"), std::string::npos) << out.str();
}

TEST(Xpm, ColourStrings)
{
    struct Case
    {
        GLenum format;
        std::vector<unsigned char> pixel;
        const char* expected;
    } cases[] = {
        {GL_RGB, {255, 128, 0}, "#ff8000"},     {GL_RGBA, {1, 2, 3, 4}, "#01020304"},
        {GL_LUMINANCE, {0x7f}, "#7f7f7f"},      {GL_LUMINANCE_ALPHA, {0x10, 0x80}, "#10101080"},
        {GL_BGR, {0, 128, 255}, "#ff8000"},      {GL_BGRA, {3, 2, 1, 4}, "#01020304"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ReaderWriterXPM::makeColorString(*makeImage(1, 1, c.format, c.pixel), 0, 0), c.expected);

    // Rows padded to four bytes are read at their own start.
    osg::ref_ptr<osg::Image> padded = new osg::Image;
    padded->allocateImage(1, 2, 1, GL_RGB, GL_UNSIGNED_BYTE, 4);
    unsigned char* row1 = padded->data(0, 1);
    row1[0] = 1, row1[1] = 2, row1[2] = 3;
    EXPECT_EQ(ReaderWriterXPM::makeColorString(*padded, 0, 1), "#010203");
}

TEST(Xpm, CodesAreUniqueAndSafeInsideCStrings)
{
    struct Case
    {
        int colors;
        size_t charsPerPixel;
    } cases[] = {{1, 1}, {3, 1}, {93, 1}, {94, 2}, {8649, 2}, {8650, 3}};
    for (const Case& c : cases)
    {
        osg::ref_ptr<osg::Image> image = makeColourful(c.colors, 1, c.colors);
        const ReaderWriterXPM::ColorTable table = ReaderWriterXPM::makeColorTable(*image);
        ASSERT_EQ(table.size(), static_cast<size_t>(c.colors));
        std::set<std::string> codes;
        for (const auto& entry : table)
        {
            ASSERT_EQ(entry.second.size(), c.charsPerPixel);
            for (char ch : entry.second)
            {
                EXPECT_TRUE(ch >= 0x20 && ch <= 0x7e && ch != '"' && ch != '\\') << int(ch);
            }
            codes.insert(entry.second);
        }
        EXPECT_EQ(codes.size(), table.size());
        EXPECT_EQ(table.begin()->second, std::string(c.charsPerPixel, ' '));
    }
    // The third colour skips the double quote.
    const ReaderWriterXPM::ColorTable three = ReaderWriterXPM::makeColorTable(*makeColourful(3, 1, 3));
    std::set<std::string> codes;
    for (const auto& entry : three) codes.insert(entry.second);
    EXPECT_EQ(codes, (std::set<std::string>{" ", "!", "#"}));
}

TEST(Xpm, VariableNameIsTheFileNameAsAnIdentifier)
{
    struct Case
    {
        const char* file;
        const char* name;
    } cases[] = {{"shot.xpm", "shot"},       {"/tmp/a.b/shot.xpm", "shot"},  {"dir\\shot.xpm", "dir_shot"},
                 {"my shot-1.xpm", "my_shot_1"}, {"/tmp/2024.xpm", "_2024"}};
    for (const Case& c : cases) EXPECT_EQ(ReaderWriterXPM::variableName(c.file), c.name);

    zelktest::TempDir dir;
    osg::ref_ptr<osg::Image> image = makeImage(1, 1, GL_RGB, {1, 2, 3});
    ASSERT_TRUE(ReaderWriterXPM().writeImage(*image, dir.file("shot.xpm")).success());
    const std::vector<unsigned char> bytes = zelktest::readBytes(dir.file("shot.xpm"));
    EXPECT_NE(std::string(bytes.begin(), bytes.end()).find("static char *shot_xpm[] = {\n"), std::string::npos);
}

TEST(Xpm, RefusesWhatItCannotWriteAndReadsNothing)
{
    zelktest::TempDir dir;
    ReaderWriterXPM rw;
    osg::ref_ptr<osg::Image> image = makeImage(1, 1, GL_RGB, {1, 2, 3});
    EXPECT_EQ(rw.writeImage(*image, dir.file("x.png")).status(), osgDB::ReaderWriter::WriteResult::FILE_NOT_HANDLED);
    EXPECT_FALSE(rw.writeImage(*image, dir.file("missing/x.xpm")).success());

    osg::ref_ptr<osg::Image> floats = new osg::Image;
    floats->allocateImage(2, 2, 1, GL_RGB, GL_FLOAT);
    EXPECT_FALSE(rw.writeImage(*floats, dir.file("f.xpm")).success());
    EXPECT_TRUE(zelktest::readBytes(dir.file("f.xpm")).empty());
    osg::ref_ptr<osg::Image> empty = new osg::Image;
    empty->setImage(4, 4, 1, GL_RGB, GL_RGB, GL_UNSIGNED_BYTE, nullptr, osg::Image::NO_DELETE);
    EXPECT_FALSE(rw.writeImage(*empty, dir.file("e.xpm")).success());

    ASSERT_TRUE(rw.writeImage(*image, dir.file("x.xpm")).success());
    EXPECT_EQ(rw.readImage(dir.file("x.xpm")).status(), osgDB::ReaderWriter::ReadResult::FILE_NOT_HANDLED);
    EXPECT_EQ(rw.readImage(dir.file("absent.xpm")).status(), osgDB::ReaderWriter::ReadResult::FILE_NOT_FOUND);
}

TEST(Xpm, ImageMagickReadsTheSamePixels)
{
    if (!hasCommand("convert")) GTEST_SKIP() << "ImageMagick's convert is not installed";
    zelk::registerFilePlugins();
    zelktest::TempDir dir;
    struct Case
    {
        const char* name;
        osg::ref_ptr<osg::Image> image;
    } cases[] = {{"few", makeColourful(5, 3, 4)}, {"many", makeColourful(40, 12, 300)}};
    for (const Case& c : cases)
    {
        const std::string xpm = dir.file(std::string(c.name) + ".xpm");
        const std::string raw = dir.file(std::string(c.name) + ".rgb");
        ASSERT_TRUE(osgDB::writeImageFile(*c.image, xpm));
        ASSERT_EQ(std::system(("convert '" + xpm + "' -depth 8 'rgb:" + raw + "'").c_str()), 0);
        const std::vector<unsigned char> pixels = zelktest::readBytes(raw);
        const int w = c.image->s(), h = c.image->t();
        ASSERT_EQ(pixels.size(), static_cast<size_t>(w * h * 3)) << c.name;
        // ImageMagick lists rows from the top, the image's row 0 is its bottom.
        for (int r = 0; r < h; ++r)
            for (int col = 0; col < w; ++col)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(pixels[((h - 1 - r) * w + col) * 3 + k], c.image->data(col, r)[k])
                        << c.name << " pixel " << col << "," << r;
    }
}
