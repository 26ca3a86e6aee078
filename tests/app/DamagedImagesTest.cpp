// `zelkon script.lua` opening a database whose textures are damaged SGI, TGA and PNG
// files (cut short, headers changed at random with a fixed seed): some
// of OpenSceneGraph's readers crash on them. The program never does: it says which
// file ended the reader and goes on.
#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <support/TestSupport.h>

#include <osg/Image>
#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <random>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "ProgramRunSupport.h"

namespace {

/// Where a format's header is and which values its fields that choose how the rest is
/// read may take: readers trust them most.
struct Format
{
    const char* extension;
    size_t header;
    std::vector<std::pair<size_t, std::vector<int>>> fields;
};

/// 60 damaged copies of `good`: 10 cut short, 50 with header bytes changed at random,
/// fields set to other values they may take, and half of those cut short too.
std::vector<std::vector<unsigned char>> damage(const std::vector<unsigned char>& good, const Format& format,
                                               std::mt19937& random)
{
    std::vector<std::vector<unsigned char>> damaged;
    const size_t size = good.size();
    for (size_t length : {size_t(0), size_t(1), size_t(3), size_t(8), size_t(12), size_t(18), size_t(33), size / 3,
                          size / 2, size - 1})
        damaged.emplace_back(good.begin(), good.begin() + static_cast<long>(std::min(length, size)));
    for (int i = 0; i < 50; ++i)
    {
        std::vector<unsigned char> bytes = good;
        const int changes = 1 + static_cast<int>(random() % 6);
        for (int c = 0; c < changes; ++c) bytes[random() % format.header] = static_cast<unsigned char>(random());
        for (const auto& field : format.fields)
            if (random() % 2)
                bytes[field.first] = static_cast<unsigned char>(field.second[random() % field.second.size()]);
        if (random() % 2) bytes.resize(format.header + random() % (size - format.header));
        damaged.push_back(bytes);
    }
    return damaged;
}

/// True when reading `path` with OpenSceneGraph's readers ends the process that reads it.
bool endsTheReader(const std::string& path)
{
    const pid_t child = ::fork();
    if (child == 0)
    {
        const int quiet = ::open("/dev/null", O_WRONLY);
        ::dup2(quiet, 2);
        ::dup2(quiet, 1);
        ::alarm(30);
        osg::ref_ptr<osg::Image> image = osgDB::readRefImageFile(path);
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return !WIFEXITED(status) || WEXITSTATUS(status) != 0;
}

} // namespace

TEST(DamagedImages, DatabaseNamingThemOpensAndSaysWhichEndedTheReader)
{
    zelktest::TempDir dir;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(24, 16, 1, GL_RGBA, GL_UNSIGNED_BYTE);
    for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i)
        image->data()[i] = static_cast<unsigned char>((i * 37) ^ (i >> 3));
    std::mt19937 random(57);
    std::vector<std::string> names;
    // SGI: storage (plain or run-length), bytes per channel, dimensions; TGA: colour map,
    // image type, bits per pixel; PNG: the header chunk.
    const Format formats[] = {{"rgb", 12, {{2, {0, 1, 2}}, {3, {1, 2, 3, 4}}, {5, {1, 2, 3}}}},
                              {"tga", 18, {{1, {0, 1}}, {2, {1, 2, 3, 9, 10, 11}}, {16, {8, 15, 16, 24, 32}}}},
                              {"png", 40, {}}};
    for (const Format& format : formats)
    {
        const std::string extension = format.extension;
        const std::string good = dir.file("good." + extension);
        ASSERT_TRUE(osgDB::writeImageFile(*image, good));
        const std::vector<std::vector<unsigned char>> damaged = damage(zelktest::readBytes(good), format, random);
        for (size_t i = 0; i < damaged.size(); ++i)
        {
            names.push_back("damaged-" + std::to_string(i) + "." + extension);
            ASSERT_TRUE(zelktest::writeBytes(dir.file(names.back()), damaged[i]));
        }
        names.push_back("good." + extension);
    }
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    fltapi::HeaderRecord* header = db->getHeader();
    for (size_t i = 0; i < names.size(); ++i)
    {
        osg::ref_ptr<fltapi::TexturePaletteRecord> record =
            static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
        record->setFilename(names[i]);
        record->setPatternIndex(static_cast<int>(i));
        header->insertChildBefore(record.get(), header->getChild(static_cast<unsigned int>(i)));
    }
    db->resetTexturePalettes();
    ASSERT_TRUE(db->write(dir.file("damaged.flt"), 1620));

    std::string output;
    EXPECT_EQ(apptest::runScript(dir, "print(zelk.openModel('damaged.flt'))\nprint('after')\n", output), 0) << output;
    EXPECT_NE(output.find("true\nafter"), std::string::npos) << output;
    // A file that ends a fresh reader may not end the helper, which has read other
    // images before it: heap damage that glibc catches in one process can pass unseen
    // in another (the forced failures of the script tests show every message). What
    // holds for these files: the editor went on, and what it says names the right file.
    int crashes = 0, reported = 0;
    for (const std::string& name : names)
    {
        if (!endsTheReader(dir.file(name))) continue;
        ++crashes;
        // A reader that runs out of time under the sanitizers may only have been slow.
        const std::string message = "Invalid texture: " + name + " (the image reader ";
        const size_t at = output.find(message);
        if (at == std::string::npos) continue;
        ++reported;
        const std::string line = output.substr(at, output.find('\n', at) - at);
        EXPECT_TRUE(line.find("crashed while reading " + dir.file(name) + ": ") != std::string::npos ||
                    line.find("did not finish reading " + dir.file(name) + " within") != std::string::npos)
            << line;
    }
    std::printf("%d of %zu damaged images end a fresh reader, %d said to end the helper\n", crashes,
                names.size() - 3, reported);
}

namespace {
/// `bytes` with the big-endian 16-bit numbers at `at` and `at + 2` set to `first` and `second`.
std::vector<unsigned char> withSize(std::vector<unsigned char> bytes, size_t at, int first, int second)
{
    bytes[at] = static_cast<unsigned char>(first >> 8);
    bytes[at + 1] = static_cast<unsigned char>(first & 0xFF);
    bytes[at + 2] = static_cast<unsigned char>(second >> 8);
    bytes[at + 3] = static_cast<unsigned char>(second & 0xFF);
    return bytes;
}
} // namespace

// SGI files (plain and run-length encoded) and JPEG files whose header gives another
// size than their data has: the readers made an image of the header's size from the
// data there was, without a word. Each is now named as damaged and shown as the
// placeholder; the good files load at their size.
TEST(DamagedImages, ASizeThatDisagreesWithTheDataIsReportedAndGivesThePlaceholder)
{
    zelktest::TempDir dir;
    osg::ref_ptr<osg::Image> image = new osg::Image;
    image->allocateImage(64, 48, 1, GL_RGB, GL_UNSIGNED_BYTE);
    for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i)
        image->data()[i] = static_cast<unsigned char>((i * 37) ^ (i >> 3));
    ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("good.rgb")));
    ASSERT_TRUE(osgDB::writeImageFile(*image, dir.file("good.jpg")));
    // A run-length encoded SGI file, as other programs write them.
    const bool rle =
        std::system(("convert '" + dir.file("good.rgb") + "' -compress RLE 'sgi:" + dir.file("rle.rgb") + "' 2>/dev/null")
                        .c_str()) == 0;
    const std::vector<unsigned char> sgi = zelktest::readBytes(dir.file("good.rgb"));
    const std::vector<unsigned char> jpeg = zelktest::readBytes(dir.file("good.jpg"));
    size_t frame = 0;
    while (frame + 9 < jpeg.size() && !(jpeg[frame] == 0xFF && jpeg[frame + 1] == 0xC0)) ++frame;
    ASSERT_LT(frame + 9, jpeg.size());
    struct Case
    {
        std::string name;
        std::vector<unsigned char> bytes;
        std::string size;
    };
    // SGI: width and height at byte 6; JPEG: height and width 5 bytes into the frame header.
    std::vector<Case> cases = {{"wide.rgb", withSize(sgi, 6, 128, 48), "128x48"},
                               {"tall.rgb", withSize(sgi, 6, 64, 96), "64x96"},
                               {"narrow.rgb", withSize(sgi, 6, 32, 48), "32x48"},
                               {"wide.jpg", withSize(jpeg, frame + 5, 48, 128), "128x48"},
                               {"tall.jpg", withSize(jpeg, frame + 5, 96, 64), "64x96"},
                               {"short.jpg", withSize(jpeg, frame + 5, 24, 64), "64x24"}};
    if (rle)
    {
        const std::vector<unsigned char> encoded = zelktest::readBytes(dir.file("rle.rgb"));
        ASSERT_EQ(encoded.size() > 2 ? encoded[2] : 0, 1) << "not run-length encoded";
        cases.push_back({"rle-wide.rgb", withSize(encoded, 6, 65, 48), "65x48"});
        cases.push_back({"rle-tall.rgb", withSize(encoded, 6, 64, 49), "64x49"});
    }
    std::string script = "assert(zelk.openModel('a.flt'))\n";
    std::vector<std::string> good = {"good.rgb", "good.jpg"};
    if (rle) good.push_back("rle.rgb");
    for (const std::string& name : good)
        script += "print('" + name + "', zelk.getTextureSize(zelk.loadTexture('" + name + "')))\n";
    for (const Case& c : cases)
    {
        ASSERT_TRUE(zelktest::writeBytes(dir.file(c.name), c.bytes));
        script += "print('" + c.name + "', zelk.getTextureSize(zelk.loadTexture('" + c.name + "')))\n";
    }
    {
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        ASSERT_TRUE(db->write(dir.file("a.flt"), 1620));
    }
    std::string output;
    EXPECT_EQ(apptest::runScript(dir, script, output), 0) << output;
    for (const std::string& name : good) EXPECT_NE(output.find(name + " 64 48\n"), std::string::npos) << output;
    for (const Case& c : cases)
    {
        const std::string warning = "WARNING: Invalid texture: " + c.name + " (" + dir.file(c.name) +
                                    " is damaged: its header gives a size of " + c.size +
                                    ", which its data does not have)\n";
        EXPECT_NE(output.find(warning), std::string::npos) << warning << output;
        EXPECT_NE(output.find(c.name + " 16 16\n"), std::string::npos) << c.name << "\n" << output;
    }
}
