// A database whose texture images make the image readers crash or abort opens
// through zelk.openModel: those textures get the placeholder and a message that names
// the file and what happened, the others their images as read here, and the records
// keep their names. The failures come from the test build of the reader helper, which
// fails on names that ask it to, whichever reader would have failed on a damaged file.
#include "ScriptTestSupport.h"

#include <framework/ImageReader.h>
#include <framework/TextureImage.h>

#include <palettes/TexturePalette.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <osgDB/ReadFile>
#include <osgDB/WriteFile>

#include <cstring>

using scripttest::ScriptTest;

namespace {

bool samePixels(const osg::Image& a, const osg::Image& b)
{
    return a.s() == b.s() && a.t() == b.t() && a.getPixelFormat() == b.getPixelFormat() &&
           a.getDataType() == b.getDataType() && a.getTotalSizeInBytes() == b.getTotalSizeInBytes() &&
           std::memcmp(a.data(), b.data(), a.getTotalSizeInBytes()) == 0;
}

class TextureImageScriptTest : public ScriptTest
{
protected:
    void SetUp() override
    {
        ScriptTest::SetUp();
        program = zelk::foreignReaderProgram();
        zelk::setForeignReaderProgram(ZELKON_READER_FAULTS);
    }
    void TearDown() override
    {
        zelk::setForeignReaderProgram(program);
        ScriptTest::TearDown();
    }

    /// `db.flt` naming `names` as textures 0, 1, ...; good images are written as `good*`,
    /// the rest are copies of a good image.
    std::string writeDatabase(const std::vector<std::string>& names, const std::string& fileName = "db.flt")
    {
        osg::ref_ptr<osg::Image> image = new osg::Image;
        image->allocateImage(5, 3, 1, GL_RGB, GL_UNSIGNED_BYTE);
        for (unsigned int i = 0; i < image->getTotalSizeInBytes(); ++i)
            image->data()[i] = static_cast<unsigned char>(i * 11);
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        db->createDefaultRecords();
        fltapi::HeaderRecord* header = db->getHeader();
        for (size_t i = 0; i < names.size(); ++i)
        {
            if (names[i].compare(0, 7, "missing") != 0) osgDB::writeImageFile(*image, dir.file(names[i]));
            osg::ref_ptr<fltapi::TexturePaletteRecord> record =
                static_cast<fltapi::TexturePaletteRecord*>(db->createRecord(fltapi::TexturePaletteRecord::OPCODE));
            record->setFilename(names[i]);
            record->setPatternIndex(static_cast<int>(i));
            header->insertChildBefore(record.get(), header->getChild(static_cast<unsigned int>(i)));
        }
        db->resetTexturePalettes();
        EXPECT_TRUE(db->write(dir.file(fileName), 1620));
        return dir.file(fileName);
    }

    std::string program;
};

} // namespace

TEST_F(TextureImageScriptTest, ImagesThatEndTheReaderGivePlaceholdersAndSaySo)
{
    const std::vector<std::string> names = {"good.rgb", "zelkon-crash.rgb", "good.tga", "zelkon-abort.tga",
                                            "missing.rgb", "zelkon-garble.png", "good.png"};
    writeDatabase(names);
    const std::string log = run("print(zelk.openModel('" + dir.file("db.flt") + "'))\nprint('after')\n");
    EXPECT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("true\nafter"), std::string::npos) << log;
    for (const char* crashed : {"zelkon-crash.rgb", "zelkon-abort.tga"})
        EXPECT_NE(log.find(std::string("Invalid texture: ") + crashed + " (the image reader crashed while reading " +
                           dir.file(crashed) + ": "),
                  std::string::npos)
            << crashed << "\n" << log;
    EXPECT_NE(log.find("Invalid texture: zelkon-garble.png (the image reader gave a broken answer for " +
                       dir.file("zelkon-garble.png") + ")"),
              std::string::npos)
        << log;
    // Opening names no missing file, as before.
    EXPECT_EQ(log.find("missing.rgb"), std::string::npos) << log;

    ASSERT_EQ(gui->getModels().size(), 1u);
    Model* model = gui->getModels().front();
    const TexturePalette::EntryMap& entries = model->getTexturePalette()->getEntries();
    ASSERT_EQ(entries.size(), names.size());
    const osg::ref_ptr<osg::Image> placeholder = makePlaceholderImage();
    for (size_t i = 0; i < names.size(); ++i)
    {
        const TexturePalette::Entry& entry = entries.at(static_cast<int>(i));
        EXPECT_EQ(entry.fileName, names[i]);
        ASSERT_TRUE(entry.image.valid()) << names[i];
        if (names[i].compare(0, 4, "good") == 0)
        {
            EXPECT_TRUE(entry.found) << names[i];
            osg::ref_ptr<osg::Image> here = osgDB::readRefImageFile(dir.file(names[i]));
            ASSERT_TRUE(here.valid()) << names[i];
            EXPECT_TRUE(samePixels(*entry.image, *here)) << names[i];
        }
        else
        {
            EXPECT_FALSE(entry.found) << names[i];
            EXPECT_TRUE(samePixels(*entry.image, *placeholder)) << names[i];
        }
    }
    // The records keep the names they were read with.
    std::vector<std::string> stored;
    for (fltapi::TexturePaletteRecord* record : model->getFltFile()->getTexturePalettes())
        stored.push_back(record->getFilename());
    EXPECT_EQ(stored, names);
}

TEST_F(TextureImageScriptTest, ExternalReferencesTexturesAreReadApartToo)
{
    writeDatabase({"good.rgb", "zelkon-crash.rgb"}, "ext.flt");
    osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
    db->createDefaultRecords();
    osg::ref_ptr<fltapi::Record> group = db->createRecord(fltapi::GroupRecord::OPCODE);
    db->getHeader()->addChild(group.get(), true);
    osg::ref_ptr<fltapi::ExternalRecord> reference =
        static_cast<fltapi::ExternalRecord*>(db->createRecord(fltapi::ExternalRecord::OPCODE));
    reference->setFilename("ext.flt");
    group->asPrimNode()->addChild(reference.get(), true);
    ASSERT_TRUE(db->write(dir.file("top.flt"), 1620));
    const std::string log = run("print(zelk.openModel('" + dir.file("top.flt") + "'))\nprint('after')\n");
    EXPECT_NE(log.find("true\nafter"), std::string::npos) << log;
    EXPECT_NE(log.find("Invalid texture: zelkon-crash.rgb (the image reader crashed while reading " +
                       dir.file("zelkon-crash.rgb")),
              std::string::npos)
        << log;
}

// An export reads the written database back with OpenSceneGraph's OpenFlight reader,
// which reads its textures too.
TEST_F(TextureImageScriptTest, ExportReadsTheTexturesApart)
{
    writeDatabase({"good.rgb", "zelkon-crash.rgb"});
    const std::string log = run("print(zelk.openModel('" + dir.file("db.flt") + "'))\nprint(zelk.exportModel('" +
                                dir.file("out.osgt") + "'))\nprint('after')\n");
    EXPECT_NE(log.find("\nafter"), std::string::npos) << log;
    EXPECT_NE(log.find("Failed exporting to temporary file: "), std::string::npos) << log;
    EXPECT_NE(log.find("(the reader crashed: "), std::string::npos) << log;

    // Without the failing texture the export goes through the helper and is written.
    writeDatabase({"good.rgb", "good.tga"}, "fine.flt");
    const std::string fine = run("print(zelk.openModel('" + dir.file("fine.flt") + "'))\nprint(zelk.exportModel('" +
                                 dir.file("fine.osgt") + "'))\n");
    EXPECT_EQ(fine.find("Failed exporting"), std::string::npos) << fine;
    osg::ref_ptr<osg::Node> written = osgDB::readRefNodeFile(dir.file("fine.osgt"));
    EXPECT_TRUE(written.valid()) << fine;
}
