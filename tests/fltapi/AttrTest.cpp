#include "FltTestUtil.h"
#include "VertexTestUtil.h"

#include <fltapi/Attr.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

using namespace fltapi;
using namespace flttest;

TEST(TextureAttributeFile, DefaultsWrittenForAMissingFile)
{
    CaptureHooks hooks;
    osg::ref_ptr<Attr> fresh = new Attr;
    EXPECT_FALSE(fresh->write());
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_EQ(hooks.warnings[0], "Couldn't save texture attribute file.");

    zelktest::TempDir tmp;
    const std::string path = tmp.file("grass.rgb.attr");
    osg::ref_ptr<Attr> attr = new Attr;
    EXPECT_FALSE(attr->read(path));
    ASSERT_TRUE(attr->write());
    const Bytes bytes = zelktest::readBytes(path);
    ASSERT_EQ(bytes.size(), 1604u);
    EXPECT_EQ(Bytes(bytes.begin() + 124, bytes.begin() + 128), (Bytes{0, 0, 0x06, 0x54}));
    EXPECT_EQ(Bytes(bytes.begin() + 16, bytes.begin() + 20), (Bytes{0, 0, 0, 0x40}));
    EXPECT_EQ(Bytes(bytes.begin() + 240, bytes.begin() + 244), (Bytes{0, 0, 0xD0, 0x40}));
    EXPECT_EQ(Bytes(bytes.begin() + 24, bytes.begin() + 28), (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(bytes[384 + 3], 7);
    EXPECT_EQ(bytes[416 + 3], 1);
    EXPECT_EQ(bytes[344 + 3], 4);
}

// Reading then writing keeps every byte, carried fields and odd floats included.
TEST(TextureAttributeFile, ReadWriteIsByteIdentical)
{
    zelktest::TempDir tmp;
    Bytes original(1604);
    for (size_t i = 0; i < original.size(); ++i) original[i] = static_cast<unsigned char>(i * 131 + 7);
    const std::string path = tmp.file("t.attr");
    ASSERT_TRUE(zelktest::writeBytes(path, original));
    osg::ref_ptr<Attr> attr = new Attr;
    ASSERT_TRUE(attr->read(path));
    EXPECT_EQ(attr->texels_u, static_cast<int32_t>(0x078A0D90)); // big-endian 07 8A 0D 90
    ASSERT_TRUE(attr->write());
    EXPECT_EQ(zelktest::readBytes(path), original);

    attr->texels_u = 512;
    attr->setComment("grass");
    ASSERT_TRUE(attr->write());
    osg::ref_ptr<Attr> again = new Attr;
    ASSERT_TRUE(again->read(path));
    EXPECT_EQ(again->texels_u, 512);
    EXPECT_EQ(again->getComment(), "grass");
}

// A short file sets the fields it holds whole, a long one the fields of the layout;
// the rest keep their values, and nothing is said.
TEST(TextureAttributeFile, ShortAndLongFilesSetWhatTheyHold)
{
    zelktest::TempDir tmp;
    struct Case
    {
        size_t size;
        int32_t texelsV, xUp, pivotY; // offsets 4, 16 and 56
    };
    for (const Case& c : {Case{0, 0, 64, 0}, Case{6, 0, 64, 0}, Case{60, 0x11111111, 0x11111111, 0x11111111},
                          Case{58, 0x11111111, 0x11111111, 0}, Case{1596, 0x11111111, 0x11111111, 0x11111111},
                          Case{1605, 0x11111111, 0x11111111, 0x11111111}})
    {
        SCOPED_TRACE(c.size);
        const std::string path = tmp.file("part.attr");
        ASSERT_TRUE(zelktest::writeBytes(path, Bytes(c.size, 0x11)));
        CaptureHooks hooks;
        osg::ref_ptr<Attr> attr = new Attr;
        attr->texEnvMode = 3; // offset 60: never in these files' whole fields but the long ones
        EXPECT_TRUE(attr->read(path));
        EXPECT_EQ(attr->getFileName(), path);
        EXPECT_EQ(attr->texels_v, c.texelsV);
        EXPECT_EQ(attr->x_up, c.xUp);
        EXPECT_EQ(attr->pivot_y, c.pivotY);
        EXPECT_EQ(attr->texEnvMode, c.size > 1000 ? 0x11111111 : 3);
        EXPECT_EQ(attr->getComment(), c.size > 1000 ? std::string(512, 0x11) : std::string());
        EXPECT_TRUE(hooks.warnings.empty());
    }
}

// Folders and names that are not regular files are not read, with a warning, and
// never written over later; a failed write leaves the old file.
TEST(TextureAttributeFile, BadFilesChangeNothing)
{
    zelktest::TempDir tmp;
    ASSERT_EQ(mkfifo(tmp.file("fifo.attr").c_str(), 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", tmp.file("zero.attr").c_str()), 0);
    for (const std::string& name : {tmp.path(), tmp.file("fifo.attr"), tmp.file("zero.attr")})
    {
        SCOPED_TRACE(name);
        CaptureHooks hooks;
        osg::ref_ptr<Attr> attr = new Attr;
        attr->texels_u = 99;
        EXPECT_FALSE(attr->read(name));
        EXPECT_EQ(attr->texels_u, 99);
        EXPECT_EQ(attr->getFileName(), "");
        ASSERT_EQ(hooks.warnings.size(), 1u);
        EXPECT_EQ(hooks.warnings[0].find("Couldn't read texture attribute file " + name + " ("), 0u) << hooks.warnings[0];
        EXPECT_FALSE(attr->write());
    }
    struct stat st;
    ASSERT_EQ(lstat(tmp.file("fifo.attr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(tmp.file("zero.attr").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));

    // A file that cannot be opened keeps its bytes: a later save of the attributes
    // must not replace it with defaults.
    const std::string unreadable = tmp.file("unreadable.attr");
    ASSERT_TRUE(zelktest::writeBytes(unreadable, Bytes(1604, 0x22)));
    chmod(unreadable.c_str(), 0);
    if (access(unreadable.c_str(), R_OK) != 0) // not when the tests run as root
    {
        CaptureHooks hooks;
        osg::ref_ptr<Attr> attr = new Attr;
        EXPECT_FALSE(attr->read(unreadable));
        EXPECT_FALSE(attr->write());
        chmod(unreadable.c_str(), 0644);
        EXPECT_EQ(zelktest::readBytes(unreadable), Bytes(1604, 0x22));
    }
    chmod(unreadable.c_str(), 0644);
    CaptureHooks hooks;

    // Writing into a folder that cannot take new files fails and keeps the file.
    const std::string locked = tmp.file("locked");
    ASSERT_EQ(mkdir(locked.c_str(), 0755), 0);
    const std::string path = locked + "/x.attr";
    ASSERT_TRUE(zelktest::writeBytes(path, Bytes(1604, 0)));
    chmod(locked.c_str(), 0555);
    osg::ref_ptr<Attr> attr = new Attr;
    ASSERT_TRUE(attr->read(path));
    attr->texels_u = 1;
    if (access(locked.c_str(), W_OK) != 0) // not when the tests run as root
    {
        EXPECT_FALSE(attr->write());
        EXPECT_EQ(zelktest::readBytes(path), Bytes(1604, 0));
    }
    chmod(locked.c_str(), 0755);
}

// An attribute file not at its stored path is found beside the database, and written there.
TEST(TextureAttributeFile, FoundBesideTheDatabase)
{
    zelktest::TempDir tmp;
    const std::string besideDb = tmp.file("wall.rgb.attr");
    ASSERT_TRUE(zelktest::writeBytes(besideDb, Bytes(1604, 0)));
    TestDatabase db;
    db.file->setFileName(tmp.file("model.flt"));
    osg::ref_ptr<Attr> attr = new Attr(db.file.get());
    ASSERT_TRUE(attr->read("C:\\textures\\wall.rgb.attr"));
    EXPECT_EQ(attr->getFileName(), besideDb);
    attr->texels_v = 3;
    ASSERT_TRUE(attr->write());
    EXPECT_EQ(zelktest::readBytes(besideDb)[7], 3);

    // The working folder is no place a stored name points to.
    char* saved = getcwd(nullptr, 0);
    ASSERT_EQ(chdir(tmp.path().c_str()), 0);
    osg::ref_ptr<Attr> elsewhere = new Attr;
    EXPECT_FALSE(elsewhere->read("C:\\textures\\wall.rgb.attr"));
    EXPECT_EQ(chdir(saved), 0);
    free(saved);
}
