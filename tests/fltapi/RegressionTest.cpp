// Inputs that once crashed, hung or exhausted the reader or writer (most found by the
// fuzz target in fuzz/): each one now reads into a database that saves, or is refused
// with a warning naming the file.
#include "FltTestUtil.h"

#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace fltapi;
using namespace flttest;

namespace {

/// The bytes of a new database's header record as the writer puts it in a file.
Bytes headerRecordBytes()
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> db = new FltFile;
    db->createDefaultRecords();
    osg::ref_ptr<FltFile> copy = new FltFile(*db);
    db->setCopying(false);
    EXPECT_TRUE(copy->write(tmp.file("new.flt"), 1620));
    return parseFile(zelktest::readBytes(tmp.file("new.flt"))).at(0).bytes;
}

} // namespace

TEST(Regressions, EveryInputReadsAndSavesOrIsRefusedWithAMessage)
{
    const std::vector<std::string> inputs = zelktest::findFiles(ZELKON_REGRESSIONS_DIR, "");
    ASSERT_FALSE(inputs.empty());
    zelktest::TempDir tmp;
    for (const std::string& input : inputs)
    {
        SCOPED_TRACE(input);
        MessageCapture messages;
        osg::ref_ptr<FltFile> db = new FltFile;
        if (!db->read(input))
        {
            ASSERT_FALSE(messages.warnings.empty());
            EXPECT_NE(messages.warnings.back().text.find(input), std::string::npos) << messages.warnings.back().text;
            EXPECT_FALSE(db->getHeader());
            continue;
        }
        db->setLoading(false);
        for (uint32_t revision : {1620u, 1570u})
        {
            osg::ref_ptr<FltFile> copy = new FltFile(*db);
            db->setCopying(false);
            const std::string saved = tmp.file("saved" + std::to_string(revision) + ".flt");
            ASSERT_TRUE(copy->write(saved, revision)) << revision;
            osg::ref_ptr<FltFile> again = new FltFile;
            EXPECT_TRUE(again->read(saved)) << revision;
        }
    }
}

// Short records are padded to their current size: a file of many tiny records of a
// large kind is refused before the padding outgrows the file by far; a few still read.
TEST(Regressions, PaddingOfShortRecordsIsBoundedByTheFileSize)
{
    zelktest::TempDir tmp;
    const Bytes header = headerRecordBytes();
    const struct
    {
        int records;
        bool reads;
    } cases[] = {{40, true}, {400, false}, {40000, false}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.records);
        Bytes bytes = header;
        for (int i = 0; i < c.records; ++i) append(bytes, rawRecord(66)); // 4 bytes, padded to 11780
        const std::string path = tmp.file("tiny-records.flt");
        ASSERT_TRUE(zelktest::writeBytes(path, bytes));
        MessageCapture messages;
        osg::ref_ptr<FltFile> db = new FltFile;
        EXPECT_EQ(db->read(path), c.reads);
        if (c.reads) continue;
        ASSERT_EQ(messages.warnings.size(), 1u);
        const std::string& text = messages.warnings[0].text;
        EXPECT_NE(text.find(path), std::string::npos) << text;
        EXPECT_NE(text.find("padded to their current sizes"), std::string::npos) << text;
    }
}
