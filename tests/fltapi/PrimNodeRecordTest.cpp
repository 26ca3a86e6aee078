#include "FltTestUtil.h"
#include "VertexTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>

#include <framework/base/AppHooks.h>

#include <gtest/gtest.h>

#include <algorithm>

using namespace fltapi;
using namespace flttest;

namespace {

struct Fixture : testing::Test
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<TestNodeRecord> node = new TestNodeRecord;
    std::vector<osg::ref_ptr<Record>> kids;

    void SetUp() override { node->setFltFile(file.get()); }
    void addKids(int n)
    {
        for (int i = 0; i < n; ++i)
        {
            kids.push_back(file->createRecord(100));
            node->addChild(kids.back().get(), true);
        }
    }
    std::vector<Record*> order() const
    {
        std::vector<Record*> out;
        for (const auto& c : node->getChildren()) out.push_back(c.get());
        return out;
    }
    void expectPositions() const
    {
        int p = 0;
        for (const auto& c : node->getChildren()) EXPECT_EQ(c->getPosition(), p++);
    }
};

} // namespace

TEST_F(Fixture, AddChildPositions)
{
    addKids(2);
    EXPECT_EQ(kids[0]->getPosition(), 0);
    EXPECT_EQ(kids[1]->getPosition(), 1);
    EXPECT_EQ(kids[1]->getParent(), node.get());
    osg::ref_ptr<TestNodeRecord> freeNode = new TestNodeRecord;
    osg::ref_ptr<Record> c = file->createRecord(31);
    freeNode->addChild(c.get(), true); // no file: nothing
    EXPECT_EQ(freeNode->getNumChildren(), 0u);
}

TEST_F(Fixture, InsertBeforeAndAfter)
{
    addKids(3);
    osg::ref_ptr<Record> a = file->createRecord(31);
    node->insertChildBefore(a.get(), nullptr);
    EXPECT_EQ(order().front(), a.get());
    expectPositions();
    osg::ref_ptr<Record> b = file->createRecord(31);
    osg::ref_ptr<Record> stranger = file->createRecord(31);
    node->insertChildBefore(b.get(), stranger.get()); // sibling not a child: appended
    EXPECT_EQ(order().back(), b.get());
    osg::ref_ptr<Record> c = file->createRecord(31);
    node->insertChildAfter(c.get(), stranger.get()); // nothing
    EXPECT_EQ(node->getNumChildren(), 5u);
    node->insertChildAfter(c.get(), kids[0].get());
    EXPECT_EQ(c->getPosition(), 2);
    expectPositions();

    std::vector<std::string> warnings;
    {
        CaptureHooks hooks;
        node->insertChildBefore(c.get(), kids[1].get());
        warnings = hooks.warnings;
    }
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "Can't add already existing child to parent.");
    EXPECT_EQ(node->getNumChildren(), 6u);
}

TEST_F(Fixture, RemovingChildrenAtOnceGivesBackTheParentsReferencesInAnyOrder)
{
    // Listed out of order, one twice, with a null and a record that is no child: the
    // parent's reference of each removed child goes, the others keep theirs.
    addKids(6);
    osg::ref_ptr<Record> stranger = file->createRecord(100);
    std::vector<int> references;
    for (const auto& kid : kids) references.push_back(kid->referenceCount());
    node->removeChildRefs({kids[4].get(), kids[1].get(), kids[4].get(), nullptr, stranger.get(), kids[2].get()});
    EXPECT_EQ(order(), (std::vector<Record*>{kids[0].get(), kids[3].get(), kids[5].get()}));
    expectPositions();
    for (size_t k = 0; k < kids.size(); ++k)
    {
        const bool removed = k == 1 || k == 2 || k == 4;
        EXPECT_EQ(kids[k]->referenceCount(), references[k] - (removed ? 1 : 0)) << k;
        if (removed) EXPECT_EQ(kids[k]->getPosition(), -1) << k;
    }
    EXPECT_EQ(stranger->referenceCount(), 1);
}

namespace {

/// A child that notes, as it is destroyed, its number and whether its parent's
/// remaining children were numbered again by then.
class NotingRecord : public TestNodeRecord
{
public:
    NotingRecord(int number, const PrimNodeRecord* parent, std::vector<std::pair<int, bool>>* notes)
        : number(number), parent(parent), notes(notes)
    {
    }
    ~NotingRecord() override
    {
        bool numbered = true;
        int p = 0;
        for (const auto& child : parent->getChildren()) numbered = numbered && child->getPosition() == p++;
        notes->push_back({number, numbered});
    }

private:
    int number;
    const PrimNodeRecord* parent;
    std::vector<std::pair<int, bool>>* notes;
};

/// A child that notes, as it is destroyed, its number and its position then.
class PositionNotingRecord : public TestNodeRecord
{
public:
    PositionNotingRecord(int number, std::vector<std::pair<int, int>>* notes) : number(number), notes(notes) {}
    ~PositionNotingRecord() override { notes->push_back({number, getPosition()}); }

private:
    int number;
    std::vector<std::pair<int, int>>* notes;
};

} // namespace

// Taking every child out (as a node that goes does): the children held elsewhere too
// stay, with their byte counts gone from the file and their positions as they were;
// those only the parent held go with no position, from the last for a few children
// and from the first for many, as they always went.
TEST_F(Fixture, RemoveAllChildrenLetsGoInTheOrderItAlwaysDid)
{
    for (int count : {3, 8, 12})
    {
        SCOPED_TRACE(count);
        const uint32_t start = file->getHeaderLength();
        std::vector<std::pair<int, int>> notes;
        std::vector<osg::ref_ptr<Record>> held;
        for (int i = 0; i < count; ++i)
        {
            auto* child = new PositionNotingRecord(i, &notes);
            child->setFltFile(file.get());
            node->addChild(child, true);
            if (i % 3 == 0) held.push_back(child);
        }
        node->removeAllChildren();
        EXPECT_EQ(node->getNumChildren(), 0u);
        EXPECT_EQ(node->getNumPrimaryChildren(), 0u);
        EXPECT_EQ(file->getHeaderLength(), start);
        std::vector<std::pair<int, int>> expected;
        for (int i = 0; i < count; ++i)
            if (i % 3 != 0) expected.push_back({i, -1});
        if (count <= 8) std::reverse(expected.begin(), expected.end());
        EXPECT_EQ(notes, expected);
        for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(held[i]->getPosition(), static_cast<int>(3 * i));
        notes.clear();
        held.clear();
        EXPECT_EQ(notes.size(), static_cast<size_t>((count + 2) / 3));
    }
}

// A command may keep a record of a node that is freed meanwhile (the vertex list of a
// polygon made again by a redo): the record then has no parent, never a freed one.
TEST(NodeLifetime, AChildHeldElsewhereOutlivesItsParentWithoutALinkToIt)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<Record> held;
    {
        osg::ref_ptr<TestNodeRecord> parent = new TestNodeRecord;
        parent->setFltFile(file.get());
        held = file->createRecord(100);
        parent->addChild(held.get(), true);
        parent->removeAllChildren();
        // Taken away while the parent lives, a child keeps its link, for an undo to put it back.
        EXPECT_EQ(held->getParent(), parent.get());
        parent->addChild(held.get(), true);
        parent->addChild(file->createRecord(100), true);
    }
    EXPECT_EQ(held->getParent(), nullptr);
    EXPECT_EQ(held->getPosition(), -1);
}

TEST_F(Fixture, ChildrenOnlyTheParentHeldGoAfterTheRenumberingInTheOrderGiven)
{
    // Children held elsewhere as well and children only the parent holds, removed
    // together out of order (one listed twice): the first keep their other holds,
    // the last are destroyed once the rest are numbered again, in the order listed.
    std::vector<std::pair<int, bool>> notes;
    std::vector<osg::ref_ptr<Record>> held;
    std::vector<Record*> all;
    for (int i = 0; i < 8; ++i)
    {
        auto* child = new NotingRecord(i, node.get(), &notes);
        child->setFltFile(file.get());
        node->addChild(child, true);
        all.push_back(child);
        if (i % 2 == 0) held.push_back(child);
    }
    for (const auto& child : held) EXPECT_EQ(child->referenceCount(), 2);
    node->removeChildRefs({all[5], all[2], all[1], all[5], all[6], all[7]});
    EXPECT_EQ(notes, (std::vector<std::pair<int, bool>>{{5, true}, {1, true}, {7, true}}));
    EXPECT_EQ(order(), (std::vector<Record*>{all[0], all[3], all[4]}));
    expectPositions();
    for (int i : {0, 4}) EXPECT_EQ(all[static_cast<size_t>(i)]->referenceCount(), 2) << i;
    for (int i : {2, 6})
    {
        EXPECT_EQ(all[static_cast<size_t>(i)]->referenceCount(), 1) << i;
        EXPECT_EQ(all[static_cast<size_t>(i)]->getPosition(), -1) << i;
    }
    held.clear();
    EXPECT_EQ(notes.size(), 5u);
    node->removeAllChildren();
}

TEST_F(Fixture, RemoveMoveReplace)
{
    addKids(5);
    node->removeChild(kids[2].get());
    EXPECT_EQ(kids[2]->getPosition(), -1);
    EXPECT_EQ(kids[2]->getParent(), node.get());
    EXPECT_EQ(kids[3]->getPosition(), 2);
    EXPECT_EQ(kids[4]->getPosition(), 3);
    node->addChild(kids[2].get(), true);

    node->removeChildren({kids[0], kids[4]});
    EXPECT_EQ(node->getNumChildren(), 3u);
    expectPositions();
    node->addChild(kids[0].get(), true);
    node->addChild(kids[4].get(), true);

    std::vector<Record*> before = order();
    EXPECT_TRUE(node->moveChild(0, 4));
    EXPECT_EQ(order().back(), before.front());
    EXPECT_TRUE(node->moveChild(4, 0));
    EXPECT_EQ(order(), before);
    EXPECT_FALSE(node->moveChild(2, 2));
    EXPECT_FALSE(node->moveChild(-1, 0));
    EXPECT_FALSE(node->moveChild(0, 5));
    expectPositions();

    osg::ref_ptr<Record> n1 = file->createRecord(100);
    Record* old1 = node->getChild(1);
    node->replaceChild(old1, n1.get());
    EXPECT_EQ(n1->getPosition(), 1);
    osg::ref_ptr<Record> n2 = file->createRecord(100);
    node->replaceChild(node->getChild(4), n2.get());
    EXPECT_EQ(n2->getPosition(), 4);
    expectPositions();

    node->removeAllChildren();
    EXPECT_EQ(node->getNumChildren(), 0u);
    EXPECT_EQ(node->getNumPrimaryChildren(), 0u);
}

TEST_F(Fixture, ByteCountsCachesAndLookups)
{
    const uint32_t start = file->getHeaderLength();
    addKids(2);
    EXPECT_EQ(file->getHeaderLength(), start + 48);
    osg::ref_ptr<Record> vertex = file->createRecord(68);
    vertex->setData(allocateRecordData(68, 40));
    node->addChild(vertex.get(), true);
    EXPECT_EQ(file->getHeaderLength(), start + 48);
    osg::ref_ptr<Record> list = file->createRecordFromData(allocateRecordData(72, 8));
    node->addChild(list.get(), true);
    EXPECT_EQ(file->getVertexListCount(), 1u);
    node->removeChild(list.get());
    EXPECT_EQ(file->getVertexListCount(), 0u);
    node->removeChild(vertex.get());
    node->removeChild(kids[0].get());
    EXPECT_EQ(file->getHeaderLength(), start + 24);

    EXPECT_TRUE(node->getChildrenWithOpcode(31).empty());
    node->setComment("note");
    EXPECT_EQ(node->getChildrenWithOpcode(31).size(), 1u);
    EXPECT_EQ(node->getChild(0)->getOpcode(), 31); // before the first primary child
    EXPECT_EQ(node->getFirstPrimaryChild(), kids[1].get());
    EXPECT_EQ(node->indexOfPrimaryChild(kids[1].get()), 0);
    node->setComment("");
    EXPECT_TRUE(node->getChildrenWithOpcode(31).empty());
    node->setComment("");
    EXPECT_EQ(node->getChildrenWithOpcode(31).size(), 1u); // an empty comment is added
}

namespace {

/// A node of a file of its own with a node child, a comment (so that it keeps its own
/// list of primary children) and a held record of each kind to give it.
struct AppendCase
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<TestNodeRecord> node = new TestNodeRecord;
    std::vector<osg::ref_ptr<Record>> given;

    AppendCase()
    {
        node->setFltFile(file.get());
        node->addChild(file->createRecord(100), true);
        node->setComment("before");
        for (int opcode : {100, 31, 72, 68, 100, 33})
        {
            osg::ref_ptr<Record> record = opcode == 72 ? file->createRecordFromData(allocateRecordData(72, 8))
                                                       : file->createRecord(opcode);
            given.push_back(record);
        }
        given[3]->setData(allocateRecordData(68, 40));
    }
    /// The batch: the records, a null, one given twice, one the node holds already.
    std::vector<Record*> batch(size_t from, size_t to) const
    {
        std::vector<Record*> out;
        for (size_t i = from; i < to; ++i) out.push_back(given[i].get());
        out.push_back(nullptr);
        out.push_back(given[from].get());
        out.push_back(node->getChild(0));
        return out;
    }
    std::string state() const
    {
        std::string text = std::to_string(file->getHeaderLength()) + " " + std::to_string(file->getVertexListCount());
        for (const auto& c : node->getChildren())
            text += " " + std::to_string(c->getOpcode()) + "@" + std::to_string(c->getPosition()) +
                    (c->getParent() == node.get() ? "" : "?") + "x" + std::to_string(c->referenceCount());
        text += " |";
        for (unsigned i = 0; i < node->getNumPrimaryChildren(); ++i)
            text += " " + std::to_string(node->getPrimaryChild(static_cast<int>(i))->getPosition());
        return text;
    }
};

} // namespace

TEST(AppendChildren, AtOnceIsAddingOneByOne)
{
    AppendCase oneByOne, atOnce;
    ASSERT_EQ(atOnce.state(), oneByOne.state());
    // Two runs: the second grows what the first made room for.
    for (const auto& run : {std::make_pair(size_t(0), size_t(3)), std::make_pair(size_t(3), size_t(6))})
    {
        for (Record* child : oneByOne.batch(run.first, run.second)) oneByOne.node->addChild(child, true);
        const std::vector<Record*> batch = atOnce.batch(run.first, run.second);
        atOnce.node->appendChildren(batch.data(), batch.size());
        EXPECT_EQ(atOnce.state(), oneByOne.state()) << run.first;
    }
    EXPECT_EQ(atOnce.node->getNumChildren(), 8u);
    // A node of no file takes none, as one by one.
    osg::ref_ptr<TestNodeRecord> loose = new TestNodeRecord;
    Record* const one[1] = {atOnce.given[0].get()};
    loose->appendChildren(one, 1);
    EXPECT_EQ(loose->getNumChildren(), 0u);
}

TEST(AppendChildren, UncountedChildrenGiveTheirCountsLater)
{
    // A new face given its long ID and vertex list where it is made: the file's counts
    // come in later, to the same values as adding them one by one.
    AppendCase oneByOne, uncounted;
    for (Record* child : oneByOne.batch(1, 6)) oneByOne.node->addChild(child, true);
    const std::vector<Record*> batch = uncounted.batch(1, 6);
    const uint32_t length = uncounted.file->getHeaderLength();
    PrimNodeRecord::ChildCounts counts;
    counts.bytes = 7; // added to, not replaced
    ASSERT_TRUE(uncounted.node->appendChildrenUncounted(batch.data(), batch.size(), counts));
    EXPECT_EQ(uncounted.file->getHeaderLength(), length);
    EXPECT_EQ(uncounted.file->getVertexListCount(), 0u);
    EXPECT_EQ(counts.vertexLists, 1u);
    counts.bytes -= 7;
    PrimNodeRecord::addChildCounts(uncounted.file.get(), counts);
    EXPECT_EQ(uncounted.state(), oneByOne.state());

    // Children whose attachment reaches further into the file are refused, all of them.
    AppendCase refused;
    const std::string before = refused.state();
    for (int opcode : {63, 32, 64})
    {
        osg::ref_ptr<Record> reaching = refused.file->createRecord(opcode);
        ASSERT_TRUE(reaching.valid()) << opcode;
        Record* const pair[2] = {refused.given[0].get(), reaching.get()};
        PrimNodeRecord::ChildCounts none;
        EXPECT_FALSE(refused.node->appendChildrenUncounted(pair, 2, none)) << opcode;
        EXPECT_EQ(none.bytes, 0u);
        EXPECT_EQ(refused.state(), before) << opcode;
    }
}

TEST_F(Fixture, PrimaryChildrenFollowTheChildrenAsOtherRecordsComeAndGo)
{
    // The primary children are the children that are nodes, in position order,
    // whether or not other records lie among them.
    auto expectPrimaries = [&](const char* step) {
        SCOPED_TRACE(step);
        std::vector<Record*> expected;
        for (const auto& c : node->getChildren())
            if (c->isPrimary() && c->asPrimNode()) expected.push_back(c.get());
        ASSERT_EQ(node->getNumPrimaryChildren(), expected.size());
        for (size_t i = 0; i < expected.size(); ++i)
        {
            EXPECT_EQ(node->getPrimaryChild(static_cast<int>(i)), expected[i]);
            EXPECT_EQ(node->indexOfPrimaryChild(expected[i]), static_cast<int>(i));
        }
        EXPECT_EQ(node->getPrimaryChild(static_cast<int>(expected.size())), nullptr);
        EXPECT_EQ(node->getFirstPrimaryChild(), expected.empty() ? nullptr : expected.front());
        EXPECT_EQ(node->getLastPrimaryChild(), expected.empty() ? nullptr : expected.back());
    };
    addKids(3);
    expectPrimaries("nodes only");
    osg::ref_ptr<Record> comment = file->createRecord(31);
    node->insertChildBefore(comment.get(), kids[1].get());
    expectPrimaries("a comment among them");
    EXPECT_EQ(node->indexOfPrimaryChild(comment.get()), -1);
    ASSERT_TRUE(node->moveChild(0, 3));
    expectPrimaries("moved");
    kids.push_back(file->createRecord(100));
    node->insertChildAfter(kids.back().get(), comment.get());
    expectPrimaries("a node inserted behind the comment");
    node->removeChild(comment.get());
    expectPrimaries("the comment removed");
    node->setComment("again");
    node->removeChildren({kids[0], kids[2]});
    expectPrimaries("two nodes removed at once");
    osg::ref_ptr<PrimNodeRecord> copy = node->cloneTree(false);
    ASSERT_TRUE(copy.valid());
    ASSERT_EQ(copy->getNumPrimaryChildren(), node->getNumPrimaryChildren());
    for (unsigned i = 0; i < copy->getNumPrimaryChildren(); ++i)
        EXPECT_EQ(copy->getPrimaryChild(static_cast<int>(i))->getOpcode(), 100);
    node->removeAllPrimaryChildren();
    expectPrimaries("the nodes removed, the comment kept");
    EXPECT_EQ(node->getNumChildren(), 1u);
    node->addChild(kids[0].get(), true);
    expectPrimaries("a node behind the comment");
    node->removeAllChildren();
    expectPrimaries("all removed");
    node->addChild(kids[1].get(), true);
    node->addChild(kids[2].get(), true);
    expectPrimaries("nodes only again");
    node->removeAllPrimaryChildren();
    expectPrimaries("every node removed");
    EXPECT_EQ(node->getNumChildren(), 0u);
}

TEST_F(Fixture, ChildrenOfAKindAreFoundWhetherOrNotOtherRecordsLieAmongTheNodes)
{
    // The first and last child of each kind are those a plain scan of the children
    // finds, node kinds and others alike, as records come and go.
    auto expectFound = [&](const char* step) {
        SCOPED_TRACE(step);
        for (int opcode : {100, 5, 31, 33, 49})
        {
            Record* first = nullptr;
            Record* last = nullptr;
            for (const auto& c : node->getChildren())
                if (c->getOpcode() == opcode)
                {
                    if (!first) first = c.get();
                    last = c.get();
                }
            EXPECT_EQ(node->getFirstChildWithOpcode(opcode), first) << opcode;
            EXPECT_EQ(node->getLastChildWithOpcode(opcode), last) << opcode;
        }
    };
    expectFound("no children");
    addKids(3);
    expectFound("nodes only");
    node->setLongId("a name longer than its field");
    expectFound("a long ID before the nodes");
    osg::ref_ptr<Record> comment = file->createRecord(31);
    node->addChild(comment.get(), true);
    expectFound("a comment behind them");
    node->removeLongId();
    node->removeChild(comment.get());
    expectFound("both removed");
    node->removeAllChildren();
    addKids(2);
    expectFound("nodes only again");
    node->setLongId("another long name for it");
    expectFound("a long ID again");
}

TEST_F(Fixture, NamesAndLongIds)
{
    EXPECT_TRUE(node->setName("twelve_chars", false));
    EXPECT_EQ(node->getName(), "twelve_chars");
    EXPECT_EQ(std::string(reinterpret_cast<char*>(node->getData() + 4), 8), std::string("twelve_\0", 8));
    ASSERT_EQ(node->getNumChildren(), 1u);
    EXPECT_EQ(node->getLongId(), "twelve_chars");
    EXPECT_TRUE(node->setName("short", false));
    EXPECT_EQ(node->getNumChildren(), 0u);
    EXPECT_EQ(node->getName(), "short");

    EXPECT_TRUE(file->checkName("g12", 2, false));
    EXPECT_FALSE(file->checkName("g12", 2, false));
    EXPECT_TRUE(file->checkName("g12", 2, true));
    EXPECT_EQ(file->countName("g12"), 2u);
    EXPECT_TRUE(file->checkName("", 2, false));
    EXPECT_EQ(file->getNextNumber(3), 13);
    file->checkName("lps5", 95, false);
    EXPECT_EQ(file->getNextNumber(15), 1);
    file->checkName("lps6", 131, false);
    EXPECT_EQ(file->getNextNumber(15), 7);
    file->checkName("R3", 127, false);
    EXPECT_EQ(file->getNextNumber(11), 1);
    file->checkName("R3.0", 127, false);
    EXPECT_EQ(file->getNextNumber(11), 4);
    file->checkName("gx1", 2, false);
    EXPECT_EQ(file->getNextNumber(3), 13);
}

TEST_F(Fixture, CloneTreeMakeUnique)
{
    node->setName("wing", false);
    addKids(2);
    osg::ref_ptr<Record> comment = file->createRecord(31);
    kids[0]->getParent()->setComment("c");
    osg::ref_ptr<PrimNodeRecord> copy = node->cloneTree(file.get(), false, true);
    ASSERT_TRUE(copy.valid());
    EXPECT_EQ(copy->getName(), "wing_1");
    EXPECT_EQ(copy->getNumChildren(), node->getNumChildren());
    EXPECT_EQ(copy->getComment(), node->getComment());
    EXPECT_FALSE(file->checkName("wing", 2, false));
    osg::ref_ptr<PrimNodeRecord> copy2 = node->cloneTree(file.get(), false, true);
    EXPECT_EQ(copy2->getName(), "wing_2");
    osg::ref_ptr<TestNodeRecord> freeNode = new TestNodeRecord;
    EXPECT_FALSE(freeNode->cloneTree(false));
}

TEST_F(Fixture, ExternalUseCounts)
{
    file->externals().setStatus("ext.flt", true, 0);
    osg::ref_ptr<Record> ext = file->createRecord(63);
    unsigned char* raw = allocateRecordData(63, 216);
    std::memcpy(raw + 4, "ext.flt", 7);
    ext->setData(raw);
    node->addChild(ext.get(), true);
    EXPECT_EQ(file->externals().getUseCount("ext.flt"), 1);
    node->removeChild(ext.get());
    EXPECT_EQ(file->externals().getUseCount("ext.flt"), 0);
    node->addChild(ext.get(), true);
    node->removeChild(ext.get());
    node->removeChild(ext.get());
    EXPECT_EQ(file->externals().getUseCount("ext.flt"), 0);

    // A reference in a group stays attached to the group while the group leaves and
    // comes back (a deletion and its undo): its use stays counted, until it leaves the group.
    osg::ref_ptr<TestNodeRecord> group = new TestNodeRecord;
    group->setFltFile(file.get());
    group->addChild(ext.get(), true);
    EXPECT_EQ(file->externals().getUseCount("ext.flt"), 1);
    node->addChild(group.get(), true);
    for (int i = 0; i < 2; ++i)
    {
        node->removeChild(group.get());
        EXPECT_EQ(file->externals().getUseCount("ext.flt"), 1);
        node->addChild(group.get(), true);
        EXPECT_EQ(file->externals().getUseCount("ext.flt"), 1);
    }
    group->removeChild(ext.get());
    EXPECT_EQ(file->externals().getUseCount("ext.flt"), 0);
}

// A file whose header lets go of all its children (an external file no reference
// shows any more) finds no palette record it had.
TEST(NodeLifetime, AHeaderEmptiedLeavesItsFileNoPalettesToFind)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    file->createDefaultRecords();
    ASSERT_NE(file->getColorPalette(), nullptr);
    file->getHeader()->removeAllChildren();
    EXPECT_EQ(file->getColorPalette(), nullptr);
}

namespace {
// User data that counts its deletions.
struct CountedUserData : UserData
{
    CountedUserData(Record* record, int& deleted) : UserData(record), _deleted(deleted) {}
    ~CountedUserData() override { ++_deleted; }
    int& _deleted;
};
} // namespace

TEST(NodeExtras, UserDataExternalOwnerAndPrimariesKeptWhateverTheOrder)
{
    // A node whose only extra is its user data keeps no block of extras for it; the
    // others make the block, and the user data must come along into it. Steps: U new
    // user data (the previous freed, as the display does), N none, C a comment child
    // (primary children kept apart), X every child removed, E and e an external owner
    // set and cleared.
    const char* const cases[] = {"U", "UN", "UC", "CU", "UCX", "UCXN", "UEe", "EU", "UNE", "UU", "UCEXeN", "ECUN", "UENU"};
    osg::ref_ptr<FltFile> owner = new FltFile;
    for (const char* steps : cases)
    {
        SCOPED_TRACE(steps);
        const size_t blocksBefore = RecordArena::getLiveBlocks();
        const size_t referencedBefore = PrimNodeRecord::countExternallyReferenced();
        int deleted = 0, made = 0;
        {
            osg::ref_ptr<FltFile> file = new FltFile;
            osg::ref_ptr<TestNodeRecord> node = new TestNodeRecord;
            node->setFltFile(file.get());
            osg::ref_ptr<Record> kid = file->createRecord(100);
            node->addChild(kid.get(), true);
            UserData* user = nullptr;
            FltFile* external = nullptr;
            bool apart = false;
            for (const char* step = steps; *step; ++step)
            {
                SCOPED_TRACE(*step);
                const size_t blocks = RecordArena::getLiveBlocks();
                switch (*step)
                {
                case 'U':
                    delete node->getUserData();
                    user = new CountedUserData(node.get(), deleted);
                    ++made;
                    node->setUserData(user);
                    // Only the user data's own block, on a node with nothing else.
                    if (step == steps) EXPECT_EQ(RecordArena::getLiveBlocks(), blocks + 1);
                    break;
                case 'N':
                    delete node->getUserData();
                    user = nullptr;
                    node->setUserData(nullptr);
                    break;
                case 'C':
                    node->setComment("apart");
                    apart = true;
                    break;
                case 'X':
                    node->removeAllChildren();
                    apart = false;
                    break;
                case 'E':
                    node->setExternalOwner(owner.get());
                    external = owner.get();
                    break;
                case 'e':
                    node->setExternalOwner(nullptr);
                    external = nullptr;
                    break;
                }
                EXPECT_EQ(node->getUserData(), user);
                if (user) EXPECT_EQ(node->getUserData()->getRecord(), node.get());
                EXPECT_EQ(node->getExternalOwner(), external);
                EXPECT_EQ(node->isExternallyReferenced(), external != nullptr);
                EXPECT_EQ(PrimNodeRecord::countExternallyReferenced(), referencedBefore + (external ? 1 : 0));
                EXPECT_EQ(node->getNumChildren(), node->getNumPrimaryChildren() + (apart ? 1u : 0u));
                EXPECT_EQ(node->getComment().empty(), !apart);
            }
            EXPECT_EQ(deleted, made - (user ? 1 : 0));
        }
        // The node freed the user data it held, once, and every block it took.
        EXPECT_EQ(deleted, made);
        EXPECT_EQ(PrimNodeRecord::countExternallyReferenced(), referencedBefore);
        EXPECT_EQ(RecordArena::getLiveBlocks(), blocksBefore);
    }
}

namespace {
// The records of `vector` in order, as raw pointers.
template <class V>
std::vector<Record*> itemsOf(const V& vector)
{
    std::vector<Record*> items;
    for (const auto& item : vector) items.push_back(item.get());
    return items;
}

// Moves a child vector of inline capacity N between its inline elements and a heap
// block in every way the library does, and checks contents and reference counts.
template <size_t N>
void exerciseChildVector()
{
    std::vector<osg::ref_ptr<Record>> records;
    for (int i = 0; i < 9; ++i) records.push_back(new UnknownRecord);
    auto countsAre = [&](int expected) {
        for (const auto& record : records) EXPECT_EQ(record->referenceCount(), expected) << "N = " << N;
    };
    {
        ChildVector<Record, N> a, b;
        std::vector<Record*> expected;
        for (size_t i = 0; i < records.size(); ++i)
        {
            a.emplace_back(records[i].get());
            expected.push_back(records[i].get());
            EXPECT_EQ(itemsOf(a), expected);
        }
        countsAre(2);
        a.emplace(a.begin() + 1, records[0].get()); // inserted in the middle
        expected.insert(expected.begin() + 1, records[0].get());
        EXPECT_EQ(itemsOf(a), expected);
        a.erase(a.begin() + 1);
        expected.erase(expected.begin() + 1);
        EXPECT_EQ(itemsOf(a), expected);

        // Back to the inline elements when few are left.
        a.erase(a.begin() + 1, a.end());
        a.shrink_to_fit();
        EXPECT_EQ(a.capacity(), N);
        EXPECT_EQ(itemsOf(a), std::vector<Record*>{records[0].get()});

        // Swaps between inline and heap vectors, both ways, and copies.
        for (size_t i = 1; i < records.size(); ++i) b.emplace_back(records[i].get());
        a.swap(b);
        EXPECT_EQ(itemsOf(b), std::vector<Record*>{records[0].get()});
        EXPECT_EQ(a.size(), records.size() - 1);
        EXPECT_EQ(a.front().get(), records[1].get());
        EXPECT_EQ(a.back().get(), records.back().get());
        b.swap(a);
        EXPECT_EQ(itemsOf(a), std::vector<Record*>{records[0].get()});
        ChildVector<Record, N> c(b);
        EXPECT_EQ(itemsOf(c), itemsOf(b));
        c = a;
        EXPECT_EQ(itemsOf(c), itemsOf(a));
        c.resize(0);
        EXPECT_TRUE(c.empty());
    }
    countsAre(1); // every reference given back once
}
} // namespace

TEST(ChildVector, KeepsItsRecordsWhileMovingBetweenInlineAndHeapStorage)
{
    exerciseChildVector<1>();
    exerciseChildVector<4>();
}
