// Node names longer than the 8-byte ID field: a long ID record holds at most 65530
// characters and its NUL in one record, which is what other readers take; a longer
// name is refused. A long ID that another writer split into continuation records
// reads whole, and renaming takes all of it away.
#include <support/TestHooks.h>
#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

using namespace fltapi;
using namespace flttest;

namespace {

constexpr size_t MOST = LongIDRecord::MAX_NAME_LENGTH;

/// `n` characters that are not all alike, so that a part out of place shows.
std::string nameOf(size_t n, char first = 'a')
{
    std::string name(n, first);
    for (size_t i = 0; i < n; ++i) name[i] = static_cast<char>(first + i % 23);
    return name;
}

/// The opcodes of the records in a file, continuation records not joined.
std::vector<int> fileOpcodes(const std::string& path)
{
    const Bytes b = zelktest::readBytes(path);
    std::vector<int> ops;
    for (size_t at = 0; at + 4 <= b.size();)
    {
        ops.push_back(be16(b, at));
        const size_t length = be16(b, at + 2);
        if (length < 4) break;
        at += length;
    }
    return ops;
}

/// The group g1 with `ancillary` after it and one child group, g2.
Bytes groupWithChild(const Bytes& ancillary = {})
{
    Bytes data = rawRecord(2, textBody("g1", 40));
    append(data, ancillary);
    append(data, rawRecord(10));
    append(data, rawRecord(2, textBody("g2", 40)));
    append(data, rawRecord(11));
    return data;
}

TEST(LongNameTest, ALongIdSplitIntoContinuationRecordsReadsWholeAndRenamingLeavesNothingBehind)
{
    zelktest::TempDir tmp;
    const std::string name = nameOf(70000);
    const Bytes data = groupWithChild(splitRecord(33, textBody(name, name.size() + 1)));
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    std::string error;
    osg::ref_ptr<TestNodeRecord> root = readTreeFromBytes(data, tmp.file("split.flt"), file.get(), ok, &error);
    ASSERT_TRUE(root.valid());
    EXPECT_TRUE(ok) << error;
    EXPECT_EQ(root->getName(), name);
    EXPECT_EQ(childOpcodes(*root), (std::vector<int>{33, 2})) << "no continuation record of its own";

    EXPECT_TRUE(root->setName("short", false));
    EXPECT_EQ(root->getName(), "short");
    EXPECT_EQ(childOpcodes(*root), std::vector<int>{2});
    ASSERT_TRUE(writeTree(*root, tmp.file("renamed.flt")));
    EXPECT_EQ(fileOpcodes(tmp.file("renamed.flt")), (std::vector<int>{2, 10, 2, 11}));
}

TEST(LongNameTest, NamesUpToOneRecordAreTakenWholeAndLongerOnesRefused)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    osg::ref_ptr<TestNodeRecord> root =
        readTreeFromBytes(groupWithChild(), tmp.file("g.flt"), file.get(), ok);
    ASSERT_TRUE(root.valid() && ok);

    for (const size_t n : {MOST + 1, size_t(70000)})
    {
        EXPECT_FALSE(root->setName(nameOf(n), false)) << n;
        EXPECT_EQ(root->getName(), "g1") << n;
        EXPECT_EQ(childOpcodes(*root), std::vector<int>{2}) << n;
    }

    for (const size_t n : {size_t(8), MOST})
    {
        const std::string name = nameOf(n, 'A');
        ASSERT_TRUE(root->setName(name, false)) << n;
        const std::string path = tmp.file("named.flt");
        ASSERT_TRUE(writeTree(*root, path));
        EXPECT_EQ(fileOpcodes(path), (std::vector<int>{2, 33, 10, 2, 11})) << n << ": one long ID record, no continuation";
        osg::ref_ptr<FltFile> again = new FltFile;
        osg::ref_ptr<TestNodeRecord> read = readTree(path, again.get(), ok);
        ASSERT_TRUE(read.valid() && ok) << n;
        EXPECT_EQ(read->getName(), name) << n;
        ASSERT_TRUE(root->setName("g1", false));
    }
}

TEST(LongNameTest, APastedCopyOfTheLongestNameGetsItsNumberWithinTheLimit)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<Record> group = file->createRecord(2);
    auto* node = dynamic_cast<PrimNodeRecord*>(group.get());
    ASSERT_NE(node, nullptr);
    file->getHeader()->addChild(node, true);
    const std::string name = nameOf(MOST);
    ASSERT_TRUE(node->setName(name, false));

    osg::ref_ptr<PrimNodeRecord> copy = node->cloneTree(file.get(), false, true);
    ASSERT_TRUE(copy.valid());
    const std::string copied = copy->getName();
    EXPECT_EQ(copied.size(), MOST);
    EXPECT_EQ(copied, name.substr(0, MOST - 2) + "_1");
    EXPECT_EQ(node->getName(), name);
}

} // namespace
