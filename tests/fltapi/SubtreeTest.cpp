#include <support/TestHooks.h>
#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/Hooks.h>
#include <fltapi/PrimaryRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace fltapi;
using namespace flttest;

namespace {

Bytes idBody(const std::string& id, size_t size) { return textBody(id, size); }

Bytes longText(size_t n)
{
    Bytes t(n);
    for (size_t i = 0; i < n; ++i) t[i] = static_cast<unsigned char>('a' + i % 26);
    t.push_back(0);
    t.push_back(0);
    t.push_back(0);
    return t; // ends in NULs, 4-byte aligned or not: kept as read
}

/// Group root, its comment (long text in continuation records), long ID, an unknown
/// ancillary, an extension block with a nested block; then a child list with an
/// Extension record (own comment and children), an unknown node with a subtree and
/// its own long ID, an attribute block and an unknown opcode.
Bytes sampleSubtree()
{
    Bytes out = rawRecord(2, idBody("g1", 40));
    append(out, splitRecord(31, longText(70001)));
    append(out, rawRecord(33, textBody("a_rather_long_group_name", 28)));
    append(out, rawRecord(150, Bytes(12, 9)));
    append(out, rawRecord(21, Bytes(20, 1)));
    append(out, rawRecord(140, Bytes(8, 2)));
    append(out, rawRecord(21, Bytes(20, 3)));
    append(out, rawRecord(22, Bytes(20, 3)));
    append(out, rawRecord(22, Bytes(20, 1)));
    append(out, rawRecord(10));
    {
        Bytes ext = idBody("ext1", 8);
        append(ext, Bytes{'S', 'I', 'T', 'E', 0, 0, 0, 0, 0, 0, 0x12, 0x34});
        append(out, rawRecord(100, ext));
        append(out, rawRecord(31, textBody("hello", 8)));
        append(out, rawRecord(10));
        append(out, rawRecord(100, idBody("ext2", 20)));
        append(out, rawRecord(11));
    }
    append(out, rawRecord(145, idBody("g2", 40)));         // a node kind without a class: kept raw
    append(out, rawRecord(33, textBody("group_two_long_name", 20)));
    append(out, rawRecord(10));
    append(out, rawRecord(5, Bytes(76, 5)));
    append(out, rawRecord(10));
    append(out, rawRecord(72, Bytes(8, 0)));
    append(out, rawRecord(11));
    append(out, rawRecord(11));
    append(out, rawRecord(122, {0, 0, 0, 7}));
    append(out, rawRecord(141, Bytes(4, 4)));
    append(out, rawRecord(123));
    append(out, rawRecord(160, Bytes(4, 6)));
    append(out, rawRecord(11));
    return out;
}

} // namespace

TEST(Subtree, ReadsAndWritesBackByteIdentical)
{
    zelktest::TempDir tmp;
    const Bytes data = sampleSubtree();
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("s.flt"), data));
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    std::string error;
    osg::ref_ptr<TestNodeRecord> root = readTree(tmp.file("s.flt"), file.get(), ok, &error);
    ASSERT_TRUE(root.valid());
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(error, "");

    // Ancillary: comment, long ID, unknown, extension block; primary: the extension record.
    EXPECT_EQ(root->getLongId(), "a_rather_long_group_name");
    EXPECT_EQ(root->getName(), "a_rather_long_group_name");
    EXPECT_EQ(root->getComment().size(), 70004u);
    EXPECT_EQ(root->getNumPrimaryChildren(), 1u);
    ASSERT_EQ(root->getNumChildren(), 6u);
    EXPECT_EQ(root->getChild(0)->getOpcode(), 31);
    EXPECT_EQ(root->getChild(1)->getOpcode(), 33);
    EXPECT_EQ(root->getChild(3)->getOpcode(), 21);
    EXPECT_STREQ(root->getChild(4)->className(), "ExtensionRecord");
    ExtensionRecord* ext = static_cast<ExtensionRecord*>(root->getChild(4));
    EXPECT_EQ(ext->getField<int16_t>(22), 0x1234);
    EXPECT_EQ(ext->getComment(), std::string("hello\0\0\0", 8));
    EXPECT_EQ(ext->getNumPrimaryChildren(), 1u);
    EXPECT_EQ(ext->getParent(), root.get());
    for (unsigned i = 5; i < 6; ++i)
    {
        auto* u = dynamic_cast<UnknownRecord*>(root->getChild(i));
        ASSERT_TRUE(u);
        EXPECT_TRUE(u->isInChildList());
    }
    // The unknown node keeps its long ID, its subtree and what follows it up to the
    // next primary record or the end of the list (the attribute block, an unknown opcode).
    EXPECT_EQ(static_cast<UnknownRecord*>(root->getChild(5))->getKeptRecords().size(), 11u);
    EXPECT_EQ(static_cast<UnknownRecord*>(root->getChild(3))->getKeptRecords().size(), 4u);

    ASSERT_TRUE(writeTree(*root, tmp.file("out.flt")));
    EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), data);
}

TEST(Subtree, SiblingAfterNodeAndFaceContracted)
{
    struct Hooks : zelktest::TestLibraryHooks
    {
        int made = 0;
        UserData* createContractedUserData(PrimNodeRecord& r) override
        {
            ++made;
            return new UserData(&r);
        }
    } hooks;
    installLibraryHooks(&hooks);

    zelktest::TempDir tmp;
    Bytes data = rawRecord(2, idBody("root", 40));
    append(data, rawRecord(10));
    append(data, rawRecord(100, Bytes(20, 0)));
    append(data, rawRecord(100, Bytes(20, 0))); // a sibling right after a node
    append(data, rawRecord(10));
    append(data, rawRecord(11));                // an empty child list: contracted
    append(data, rawRecord(11));
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("s.flt"), data));
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    osg::ref_ptr<TestNodeRecord> root = readTree(tmp.file("s.flt"), file.get(), ok);
    zelktest::installTestLibraryHooks();
    ASSERT_TRUE(root.valid());
    EXPECT_TRUE(ok);
    EXPECT_EQ(root->getNumPrimaryChildren(), 2u);
    EXPECT_EQ(hooks.made, 1);
    EXPECT_FALSE(root->getUserData());
    EXPECT_TRUE(root->getPrimaryChild(1)->getUserData());
    // The empty child list read is not written back.
    ASSERT_TRUE(writeTree(*root, tmp.file("out.flt")));
    Bytes expected = rawRecord(2, idBody("root", 40));
    append(expected, rawRecord(10));
    append(expected, rawRecord(100, Bytes(20, 0)));
    append(expected, rawRecord(100, Bytes(20, 0)));
    append(expected, rawRecord(11));
    EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), expected);
}

TEST(Subtree, NonPrimaryChildIsAnError)
{
    zelktest::TempDir tmp;
    Bytes data = rawRecord(2, idBody("root", 40));
    append(data, rawRecord(10));
    append(data, rawRecord(31, textBody("x", 4)));
    append(data, rawRecord(11));
    const std::string path = tmp.file("bad.flt");
    ASSERT_TRUE(zelktest::writeBytes(path, data));
    osg::ref_ptr<FltFile> file = new FltFile;
    file->setFileName(path);
    bool ok = true;
    std::string error;
    osg::ref_ptr<TestNodeRecord> root = readTree(path, file.get(), ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("Non-primary record found as child (?, CommentRecord)"), std::string::npos) << error;
    EXPECT_NE(error.find("byte offset 48"), std::string::npos) << error;
}

TEST(Subtree, NestingIsBounded)
{
    zelktest::TempDir tmp;
    Bytes data = rawRecord(2, idBody("root", 40));
    for (int i = 0; i < 5000; ++i)
    {
        append(data, rawRecord(10));
        append(data, rawRecord(100, Bytes(20, 0)));
    }
    const std::string path = tmp.file("deep.flt");
    ASSERT_TRUE(zelktest::writeBytes(path, data));
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = true;
    std::string error;
    osg::ref_ptr<TestNodeRecord> root = readTree(path, file.get(), ok, &error);
    EXPECT_FALSE(ok);
    EXPECT_NE(error.find("nested deeper than 256"), std::string::npos) << error;
    EXPECT_NE(error.find(path), std::string::npos);

    // 200 levels are fine.
    Bytes ok200 = rawRecord(2, idBody("root", 40));
    for (int i = 0; i < 200; ++i)
    {
        append(ok200, rawRecord(10));
        append(ok200, rawRecord(100, Bytes(20, 0)));
    }
    for (int i = 0; i < 200; ++i) append(ok200, rawRecord(11));
    ASSERT_TRUE(zelktest::writeBytes(path, ok200));
    root = readTree(path, file.get(), ok, &error);
    EXPECT_TRUE(ok) << error;
    ASSERT_TRUE(writeTree(*root, tmp.file("out.flt")));
    EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), ok200);
}

// The reference files read as a tree under a test header class write back identical
// bytes.
TEST(Subtree, ReferenceFilesRoundTrip)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(path);
        osg::ref_ptr<FltFile> file = new FltFile;
        bool ok = false;
        std::string error;
        osg::ref_ptr<TestNodeRecord> root = readTree(path, file.get(), ok, &error);
        ASSERT_TRUE(root.valid());
        EXPECT_TRUE(ok) << error;
        ASSERT_TRUE(writeTree(*root, tmp.file("out.flt")));
        const Bytes original = zelktest::readBytes(path);
        const Bytes written = zelktest::readBytes(tmp.file("out.flt"));
        // Files whose records need no padding or re-splitting come back identical.
        bool plain = true;
        for (size_t at = 0; at + 4 <= original.size();)
        {
            const int op = (original[at] << 8) | original[at + 1];
            const size_t len = (original[at + 2] << 8) | original[at + 3];
            if (op == 23 || (op >= 1 && op <= 133 && len < FltFile::getDefaultSize(op))) plain = false;
            at += len;
        }
        if (plain)
        {
            // A node without children writes no child list: an empty Push Level / Pop
            // Level pair of the original (after a light source, say) is not written back.
            Bytes expected;
            const auto records = parseFile(original);
            for (size_t i = 0; i < records.size(); ++i)
            {
                if (records[i].opcode == 10 && i + 1 < records.size() && records[i + 1].opcode == 11) ++i;
                else append(expected, records[i].bytes);
            }
            EXPECT_EQ(written, expected);
        }
        else
        {
            // Padded and re-split records: the tree writes exactly what the records,
            // read and written one by one, give.
            osg::ref_ptr<FltFile> file2 = new FltFile;
            auto records = readAllRecords(path, file2.get());
            FileOutput output;
            ASSERT_TRUE(output.open(tmp.file("flat.flt")));
            for (auto& r : records) ASSERT_TRUE(output.writeRecord(*r));
            ASSERT_TRUE(output.close());
            EXPECT_EQ(written, zelktest::readBytes(tmp.file("flat.flt")));
        }
    }
}
