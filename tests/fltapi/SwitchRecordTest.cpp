#include "FltTestUtil.h"

#include <fltapi/LodSwitchDofRecords.h>

#include <support/TestSupport.h>

#include <osgDB/ReadFile>
#include <osgSim/MultiSwitch>

#include <gtest/gtest.h>

using namespace fltapi;
using namespace flttest;

namespace {

void putBE32(Bytes& out, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

/// A Switch record in file order: ID, reserved, current mask, counts, mask words.
Bytes switchRecord(int32_t masks, int32_t words, const std::vector<uint32_t>& maskWords, int32_t current = 0)
{
    Bytes body = textBody("sw1", 8);
    putBE32(body, 0);
    putBE32(body, static_cast<uint32_t>(current));
    putBE32(body, static_cast<uint32_t>(masks));
    putBE32(body, static_cast<uint32_t>(words));
    for (uint32_t w : maskWords) putBE32(body, w);
    return rawRecord(96, body);
}

/// The switch followed by a child list of `children` Extension records (primary records).
Bytes switchWithChildren(const Bytes& record, int children)
{
    Bytes out = record;
    append(out, rawRecord(10));
    for (int i = 0; i < children; ++i) append(out, rawRecord(100, Bytes(20, 0)));
    append(out, rawRecord(11));
    return out;
}

struct SwitchFixture : testing::Test
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<SwitchRecord> sw = static_cast<SwitchRecord*>(file->createRecord(96));
    std::vector<osg::ref_ptr<Record>> kids;

    Record* addKid()
    {
        kids.push_back(file->createRecord(100));
        sw->addChild(kids.back().get(), true);
        return kids.back().get();
    }
    std::vector<bool> bits(int mask) const
    {
        std::vector<bool> out;
        for (unsigned i = 0; i < sw->getNumPrimaryChildren(); ++i) out.push_back(sw->getMaskBit(mask, i));
        return out;
    }
    std::vector<Record*> primaries() const
    {
        std::vector<Record*> out;
        for (unsigned i = 0; i < sw->getNumPrimaryChildren(); ++i) out.push_back(sw->getPrimaryChild(i));
        return out;
    }
};

} // namespace

TEST_F(SwitchFixture, NewSwitchGrowsAndShrinksWithItsChildren)
{
    EXPECT_EQ(sw->getDataLength(), 32u);
    EXPECT_EQ(sw->getCurrentMask(), 0);
    EXPECT_EQ(sw->getNumberOfMasks(), 1);
    EXPECT_EQ(sw->getWordsPerMask(), 1);
    EXPECT_EQ(sw->getField<uint32_t>(28), 0xFFFFFFFFu);

    sw->setName("sw7", false);
    for (int i = 0; i < 33; ++i) addKid();
    EXPECT_EQ(sw->getWordsPerMask(), 2);
    EXPECT_EQ(sw->getDataLength(), 36u);
    EXPECT_EQ(sw->getSize(1570), sw->getSize(1620));
    EXPECT_EQ(bits(0), std::vector<bool>(33, true));
    // Outside the masks: no bit, and nothing written.
    EXPECT_FALSE(sw->getMaskBit(1, 0));
    EXPECT_FALSE(sw->getMaskBit(0, 64));
    sw->setMaskBit(0, 64);
    sw->clearMaskBit(-1, 0);
    EXPECT_EQ(sw->getDataLength(), 36u);

    sw->removeAllChildren();
    EXPECT_EQ(sw->getDataLength(), 32u);
    EXPECT_EQ(sw->getOpcode(), 96);
    EXPECT_EQ(sw->getName(), "sw7");
    EXPECT_EQ(sw->getNumberOfMasks(), 1);
    EXPECT_EQ(sw->getWordsPerMask(), 1);
    EXPECT_EQ(sw->getField<uint32_t>(28), 0xFFFFFFFFu);
}

TEST_F(SwitchFixture, EveryChildKeepsItsBits)
{
    Record* a = addKid();
    Record* b = addKid();
    Record* c = addKid();
    sw->clearMaskBit(0, 1); // B hidden
    sw->removeChild(a);
    EXPECT_EQ(bits(0), (std::vector<bool>{false, true}));
    osg::ref_ptr<Record> d = file->createRecord(100);
    sw->insertChildBefore(d.get(), b);
    EXPECT_EQ(primaries(), (std::vector<Record*>{d.get(), b, c}));
    EXPECT_EQ(bits(0), (std::vector<bool>{true, false, true}));

    // Moving a child among its siblings, or putting another in its place, keeps the bits of the place.
    ASSERT_TRUE(sw->moveChild(1, 0));
    EXPECT_EQ(primaries(), (std::vector<Record*>{b, d.get(), c}));
    EXPECT_EQ(bits(0), (std::vector<bool>{false, true, true}));
    osg::ref_ptr<Record> e = file->createRecord(100);
    sw->replaceChild(b, e.get());
    EXPECT_EQ(primaries(), (std::vector<Record*>{e.get(), d.get(), c}));
    EXPECT_EQ(bits(0), (std::vector<bool>{false, true, true}));

    // Ancillary children leave the bits alone.
    sw->setComment("note");
    EXPECT_EQ(bits(0), (std::vector<bool>{false, true, true}));

    // While the file loads, children are attached as they are and the masks left as read.
    file->setLoading(true);
    const Bytes before(sw->getData(), sw->getData() + sw->getDataLength());
    addKid();
    EXPECT_EQ(Bytes(sw->getData(), sw->getData() + sw->getDataLength()), before);
    file->setLoading(false);
}

// An undo puts back the children a deletion took out of a switch of another program's
// file (masks wider than the children, the bits beyond them clear): the record's bytes
// are those it was read with.
TEST(Switch, ChildrenTakenOutAndPutBackGiveTheRecordsBytesBack)
{
    zelktest::TempDir tmp;
    const std::string path = tmp.file("switch.flt");
    ASSERT_TRUE(zelktest::writeBytes(path, switchWithChildren(switchRecord(2, 2, {0x15, 0, 0x0A, 0}), 5)));
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    osg::ref_ptr<SwitchRecord> sw = readNodeAs<SwitchRecord>(path, file.get(), ok);
    ASSERT_TRUE(sw.valid() && ok);
    const Bytes read(sw->getData(), sw->getData() + sw->getDataLength());
    std::vector<osg::ref_ptr<Record>> kids;
    for (unsigned i = 0; i < sw->getNumPrimaryChildren(); ++i) kids.emplace_back(sw->getPrimaryChild(i));
    sw->removeChildren({kids[1], kids[3]});
    // The bits of the children after them moved up.
    EXPECT_TRUE(sw->getMaskBit(0, 1));
    EXPECT_FALSE(sw->getMaskBit(1, 1));
    sw->insertChildBefore(kids[1].get(), kids[2].get());
    sw->insertChildBefore(kids[3].get(), kids[4].get());
    EXPECT_EQ(Bytes(sw->getData(), sw->getData() + sw->getDataLength()), read);
    // A child new to the switch is shown in every mask.
    sw->addChild(file->createRecord(100), true);
    EXPECT_TRUE(sw->getMaskBit(0, 5));
    EXPECT_TRUE(sw->getMaskBit(1, 5));
}

TEST_F(SwitchFixture, MaskCountCurrentMaskAndWholeMaskSets)
{
    for (int i = 0; i < 3; ++i) addKid();
    sw->setCurrentMask(1);
    EXPECT_EQ(sw->getCurrentMask(), 0); // one mask only
    sw->setField<int32_t>(16, 5);
    sw->clearMaskBit(0, 0);
    sw->setNumberOfMasks(3);
    EXPECT_EQ(sw->getNumberOfMasks(), 3);
    EXPECT_EQ(sw->getCurrentMask(), 2);
    for (int m = 0; m < 3; ++m) EXPECT_EQ(bits(m), std::vector<bool>(3, true)) << m;
    sw->setCurrentMask(1);
    EXPECT_EQ(sw->getCurrentMask(), 1);

    SwitchRecord::ChildMasks masks(2);
    const std::vector<bool> first = {true, false, true}, second = {false, true, false};
    for (int i = 0; i < 3; ++i)
    {
        masks[0][sw->getPrimaryChild(i)] = first[i];
        masks[1][sw->getPrimaryChild(i)] = second[i];
    }
    sw->replaceChildMasks(masks);
    EXPECT_EQ(sw->getNumberOfMasks(), 2);
    EXPECT_EQ(bits(0), first);
    EXPECT_EQ(bits(1), second);
    EXPECT_EQ(sw->getChildMasks(), masks);

    SwitchRecord::ChildMasks wrongSize(1);
    wrongSize[0][sw->getPrimaryChild(0)] = false;
    wrongSize[0][sw->getPrimaryChild(1)] = false;
    sw->replaceChildMasks(wrongSize);
    EXPECT_EQ(sw->getChildMasks(), masks);
}

TEST_F(SwitchFixture, ANewMaskCountWidensMasksNarrowerThanTheChildren)
{
    // Children attached while the file loads leave one word per mask for 40 children.
    file->setLoading(true);
    for (int i = 0; i < 40; ++i) addKid();
    file->setLoading(false);
    ASSERT_EQ(sw->getWordsPerMask(), 1);

    SwitchRecord::ChildMasks masks(3);
    for (int m = 0; m < 3; ++m)
        for (int i = 0; i < 40; ++i) masks[m][sw->getPrimaryChild(i)] = !(m == 2 && (i == 35 || i == 1));
    sw->replaceChildMasks(masks);
    EXPECT_EQ(sw->getNumberOfMasks(), 3);
    EXPECT_EQ(sw->getWordsPerMask(), 2);
    EXPECT_EQ(sw->getDataLength(), 28u + 3 * 2 * 4);
    EXPECT_EQ(sw->getChildMasks(), masks);
    EXPECT_FALSE(sw->getMaskBit(2, 35));
    EXPECT_TRUE(sw->getMaskBit(1, 35));
}

TEST_F(SwitchFixture, CopiesKeepTheBitsOfTheirSource)
{
    for (int i = 0; i < 40; ++i) addKid();
    sw->setNumberOfMasks(2);
    sw->clearMaskBit(0, 35);
    sw->clearMaskBit(1, 2);
    osg::ref_ptr<PrimNodeRecord> copy = sw->cloneTree(false);
    SwitchRecord* copied = dynamic_cast<SwitchRecord*>(copy.get());
    ASSERT_TRUE(copied);
    ASSERT_EQ(copied->getNumPrimaryChildren(), 40u);
    EXPECT_EQ(copied->getDataLength(), sw->getDataLength());
    EXPECT_EQ(std::memcmp(copied->getData(), sw->getData(), sw->getDataLength()), 0);
}

TEST(Switch, ReadingFitsNarrowMasksToTheChildren)
{
    zelktest::TempDir tmp;
    const std::string path = tmp.file("narrow.flt");
    // Two masks of one word for 40 children: mask 0 shows children 0 to 3, mask 1 the rest of its word.
    ASSERT_TRUE(zelktest::writeBytes(path, switchWithChildren(switchRecord(2, 1, {0xF, 0xFFFFFFF0}, 1), 40)));
    MessageCapture hooks;
    osg::ref_ptr<FltFile> file = new FltFile;
    file->setFileName(path);
    bool ok = false;
    osg::ref_ptr<SwitchRecord> sw = readNodeAs<SwitchRecord>(path, file.get(), ok);
    ASSERT_TRUE(sw.valid());
    EXPECT_TRUE(ok);
    ASSERT_EQ(sw->getNumPrimaryChildren(), 40u);
    EXPECT_EQ(sw->getCurrentMask(), 1);
    EXPECT_EQ(sw->getWordsPerMask(), 2);
    EXPECT_EQ(sw->getDataLength(), 44u);
    for (int i = 0; i < 40; ++i)
    {
        EXPECT_EQ(sw->getMaskBit(0, i), i < 4 || i >= 32) << i;
        EXPECT_EQ(sw->getMaskBit(1, i), i >= 4) << i;
    }
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_NE(hooks.warnings[0].text.find("sw1 in " + path), std::string::npos) << hooks.warnings[0].text;
    EXPECT_NE(hooks.warnings[0].text.find("1 words for 40 children"), std::string::npos) << hooks.warnings[0].text;

    // Written back with the wider masks, which read again unchanged and without a message.
    ASSERT_TRUE(writeTree(*sw, tmp.file("out.flt")));
    hooks.warnings.clear();
    osg::ref_ptr<FltFile> again = new FltFile;
    osg::ref_ptr<SwitchRecord> reread = readNodeAs<SwitchRecord>(tmp.file("out.flt"), again.get(), ok);
    ASSERT_TRUE(reread.valid());
    EXPECT_EQ(reread->getDataLength(), 44u);
    EXPECT_EQ(std::memcmp(reread->getData(), sw->getData(), 44), 0);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST_F(SwitchFixture, LongRecordsWriteSplitAndReadWhole)
{
    // 600 children and 900 masks of 19 words: a record of 68428 bytes.
    for (int i = 0; i < 600; ++i) addKid();
    sw->setNumberOfMasks(900);
    sw->clearMaskBit(899, 599);
    sw->clearMaskBit(0, 0);
    ASSERT_EQ(sw->getDataLength(), 68428u);
    zelktest::TempDir tmp;
    ASSERT_TRUE(writeTree(*sw, tmp.file("long.flt")));

    MessageCapture hooks;
    osg::ref_ptr<FltFile> again = new FltFile;
    bool ok = false;
    osg::ref_ptr<SwitchRecord> read = readNodeAs<SwitchRecord>(tmp.file("long.flt"), again.get(), ok);
    ASSERT_TRUE(read.valid());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_EQ(read->getNumChildren(), 600u); // no Continuation record among them
    ASSERT_EQ(read->getDataLength(), 68428u);
    EXPECT_EQ(std::memcmp(read->getData(), sw->getData(), 68428), 0);
}

TEST(Switch, CountsBeyondTheRecordAreKeptAsReadAndNeverReachedPast)
{
    struct Case
    {
        const char* what;
        int32_t masks, words;
        std::vector<uint32_t> maskWords;
    };
    const std::vector<Case> cases = {
        {"masks beyond the bytes", 1000, 1, {0x5, 0x6}},
        {"words beyond the bytes", 1, 0x7FFFFFFF, {0x5}},
        {"negative mask count", -1, 1, {0x5}},
        {"negative word count", 2, -3, {0x5, 0x6}},
        {"empty masks beyond the bytes", 0x7FFFFFFF, 0, {0x5}},
    };
    zelktest::TempDir tmp;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const Bytes original = switchWithChildren(switchRecord(c.masks, c.words, c.maskWords), 2);
        ASSERT_TRUE(zelktest::writeBytes(tmp.file("bad.flt"), original));
        MessageCapture hooks;
        osg::ref_ptr<FltFile> file = new FltFile;
        bool ok = false;
        osg::ref_ptr<SwitchRecord> sw = readNodeAs<SwitchRecord>(tmp.file("bad.flt"), file.get(), ok);
        ASSERT_TRUE(sw.valid());
        EXPECT_TRUE(ok);
        ASSERT_EQ(hooks.warnings.size(), 1u);
        EXPECT_NE(hooks.warnings[0].text.find("do not fit"), std::string::npos) << hooks.warnings[0].text;
        EXPECT_EQ(sw->getNumberOfMasks(), c.masks);

        ASSERT_TRUE(writeTree(*sw, tmp.file("out.flt")));
        EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), original);

        // Reading bits and changing the children stay inside the record, and give it a
        // layout that holds what it claims.
        for (int m = -1; m < 3; ++m)
            for (int i = 0; i < 40; i += 13) sw->getMaskBit(m, i);
        sw->getChildMasks();
        osg::ref_ptr<Record> extra = file->createRecord(100);
        sw->addChild(extra.get(), true);
        EXPECT_EQ(sw->getDataLength(),
                  std::max<uint64_t>(32, 28 + 4 * uint64_t(sw->getNumberOfMasks()) * sw->getWordsPerMask()));
        EXPECT_TRUE(sw->getMaskBit(0, 2) || sw->getNumberOfMasks() == 0);
        sw->setNumberOfMasks(2);
        EXPECT_EQ(sw->getDataLength(), 36u);
    }
}

TEST(Switch, SharedFileReadsAndWritesBackUnchanged)
{
    ZELK_REQUIRE_SHARED_DATA();
    const std::string path = zelktest::sharedFltDir() + "/switch.flt";
    MessageCapture hooks;
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    size_t offset = 0;
    osg::ref_ptr<SwitchRecord> sw = readNodeAs<SwitchRecord>(path, file.get(), ok, &offset);
    ASSERT_TRUE(sw.valid());
    EXPECT_TRUE(ok);
    EXPECT_TRUE(hooks.warnings.empty());
    EXPECT_EQ(sw->getName(), "sw1");
    EXPECT_EQ(sw->getCurrentMask(), 0);
    EXPECT_EQ(sw->getNumberOfMasks(), 3);
    EXPECT_EQ(sw->getWordsPerMask(), 2);
    // Three masks showing children 0 to 11, 12 to 24 and 25 to 44.
    for (int i = 0; i < 45; ++i)
    {
        EXPECT_EQ(sw->getMaskBit(0, i), i < 12) << i;
        EXPECT_EQ(sw->getMaskBit(1, i), i >= 12 && i < 25) << i;
        EXPECT_EQ(sw->getMaskBit(2, i), i >= 25) << i;
    }

    zelktest::TempDir tmp;
    ASSERT_TRUE(writeTree(*sw, tmp.file("out.flt")));
    const Bytes original = zelktest::readBytes(path);
    const Bytes written = zelktest::readBytes(tmp.file("out.flt"));
    ASSERT_LE(offset + written.size(), original.size());
    EXPECT_EQ(written, Bytes(original.begin() + offset, original.begin() + offset + written.size()));
    EXPECT_EQ(written.size(), 16372u - offset); // the switch up to its Pop Level record
}

TEST(Switch, OpenSceneGraphReadsTheWrittenMasks)
{
    // A database of a header and one switch with three groups, two masks, mask 1 current.
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<SwitchRecord> sw = static_cast<SwitchRecord*>(file->createRecord(96));
    sw->setName("sw1", false);
    std::vector<osg::ref_ptr<TestNodeRecord>> groups;
    for (int i = 0; i < 3; ++i)
    {
        groups.push_back(new TestNodeRecord);
        groups.back()->setFltFile(file.get());
        groups.back()->setName("g" + std::to_string(i), false);
        sw->addChild(groups.back().get(), true);
    }
    sw->setNumberOfMasks(2);
    sw->clearMaskBit(0, 1);
    sw->clearMaskBit(1, 0);
    sw->clearMaskBit(1, 2);
    sw->setCurrentMask(1);

    zelktest::TempDir tmp;
    ASSERT_TRUE(writeTree(*sw, tmp.file("switch.part")));
    Bytes header = textBody("db", 8);
    putBE32(header, 1620);
    header.resize(320, 0);
    Bytes database = rawRecord(1, header);
    append(database, rawRecord(10));
    append(database, zelktest::readBytes(tmp.file("switch.part")));
    append(database, rawRecord(11));
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("db.flt"), database));

    osg::ref_ptr<osg::Node> scene = osgDB::readNodeFile(tmp.file("db.flt"));
    ASSERT_TRUE(scene.valid());
    struct FindSwitch : osg::NodeVisitor
    {
        osgSim::MultiSwitch* found = nullptr;
        FindSwitch() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Group& group) override
        {
            if (!found) found = dynamic_cast<osgSim::MultiSwitch*>(&group);
            traverse(group);
        }
    } find;
    scene->accept(find);
    ASSERT_TRUE(find.found);
    EXPECT_EQ(find.found->getNumChildren(), 3u);
    EXPECT_EQ(find.found->getActiveSwitchSet(), 1u);
    ASSERT_EQ(find.found->getSwitchSetList().size(), 2u);
    EXPECT_EQ(find.found->getValueList(0), (osgSim::MultiSwitch::ValueList{true, false, true}));
    EXPECT_EQ(find.found->getValueList(1), (osgSim::MultiSwitch::ValueList{false, true, false}));
}
