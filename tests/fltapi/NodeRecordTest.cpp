#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/ControlRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

using namespace fltapi;
using namespace flttest;

namespace {

/// A record's bytes 4 on set to 4, 5, 6 ...: every multi-byte field then changes when reversed.
void fillPattern(Record& record, uint64_t from = 4)
{
    for (uint64_t i = from; i < record.getDataLength(); ++i) record.getData()[i] = static_cast<unsigned char>(i);
}

bool reversed(const Bytes& before, const Record& after, uint64_t offset, uint64_t size)
{
    for (uint64_t i = 0; i < size; ++i)
        if (after.getData()[offset + i] != before[offset + size - 1 - i]) return false;
    return true;
}

bool unchanged(const Bytes& before, const Record& after, uint64_t from, uint64_t to)
{
    return std::equal(before.begin() + from, before.begin() + to, after.getData() + from);
}

} // namespace

// ---------------------------------------------------------------------------
// Header

TEST(HeaderRecordTest, NewHeaderAndFiller)
{
    osg::ref_ptr<HeaderRecord> h = new HeaderRecord;
    EXPECT_EQ(h->getDataLength(), 324u);
    EXPECT_EQ(h->getFormatVersion(), 1620);
    EXPECT_EQ(h->getDatabaseVersion(), 1);
    EXPECT_TRUE(h->isSaveVertexNormals());
    EXPECT_FALSE(h->isPackedColorMode());
    EXPECT_EQ(h->getField<uint32_t>(64), 0x80000000u);
    EXPECT_EQ(h->getField<uint16_t>(60), 1);  // unit multiplier
    EXPECT_EQ(h->getField<int16_t>(126), 1);  // vertex storage: double
    EXPECT_EQ(h->getField<int32_t>(128), 100); // database origin: OpenFlight
    EXPECT_EQ(h->getName(), "");
    const std::string date = h->getRevisionDate();
    EXPECT_TRUE(std::regex_match(date, std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat) [A-Z][a-z]{2} [ 123][0-9] "
                                                  "[0-2][0-9]:[0-5][0-9]:[0-6][0-9] [0-9]{4}\n")))
        << date;
    EXPECT_EQ(h->getSize(1570), 304u);
    EXPECT_EQ(h->getSize(1580), 324u);

    // The reader's filler gives a padded header the same defaults.
    unsigned char* buffer = allocateRecordData(1, 324);
    std::memset(buffer + 4, 0x5A, 320);
    FltFile::fillDefaults(1, buffer);
    Bytes filled(buffer, buffer + 324), fresh = recordBytes(*h);
    std::fill(filled.begin() + 20, filled.begin() + 52, 0); // the dates may differ by a second
    std::fill(fresh.begin() + 20, fresh.begin() + 52, 0);
    EXPECT_EQ(filled, fresh);
    freeRecordData(buffer);
    // ... and never writes past a shorter buffer (the sanitizer watches).
    buffer = allocateRecordData(1, 100);
    FltFile::fillDefaults(1, buffer);
    freeRecordData(buffer);

    h->setRevisionDate(std::string(40, 'x'));
    EXPECT_EQ(h->getRevisionDate(), std::string(32, 'x'));
    EXPECT_EQ(h->getField<int16_t>(52), 0); // the next field is untouched
    h->setRevisionDate("today");
    EXPECT_EQ(h->getRevisionDate(), "today");
    EXPECT_EQ(h->getData()[51], 0);
}

TEST(HeaderRecordTest, NextIdFieldsHoldOneLess)
{
    struct NextId
    {
        int (HeaderRecord::*get)() const;
        void (HeaderRecord::*set)(const uint16_t&);
        uint64_t offset;
    };
    const NextId fields[] = {
        {&HeaderRecord::getNextGroupId, &HeaderRecord::setNextGroupId, 52},
        {&HeaderRecord::getNextLodId, &HeaderRecord::setNextLodId, 54},
        {&HeaderRecord::getNextObjectId, &HeaderRecord::setNextObjectId, 56},
        {&HeaderRecord::getNextFaceId, &HeaderRecord::setNextFaceId, 58},
        {&HeaderRecord::getNextDofId, &HeaderRecord::setNextDofId, 124},
        {&HeaderRecord::getNextSoundId, &HeaderRecord::setNextSoundId, 164},
        {&HeaderRecord::getNextPathId, &HeaderRecord::setNextPathId, 166},
        {&HeaderRecord::getNextClipId, &HeaderRecord::setNextClipId, 176},
        {&HeaderRecord::getNextTextId, &HeaderRecord::setNextTextId, 178},
        {&HeaderRecord::getNextBspId, &HeaderRecord::setNextBspId, 180},
        {&HeaderRecord::getNextSwitchId, &HeaderRecord::setNextSwitchId, 182},
        {&HeaderRecord::getNextLightSourceId, &HeaderRecord::setNextLightSourceId, 252},
        {&HeaderRecord::getNextLightPointId, &HeaderRecord::setNextLightPointId, 254},
        {&HeaderRecord::getNextRoadId, &HeaderRecord::setNextRoadId, 256},
        {&HeaderRecord::getNextCatId, &HeaderRecord::setNextCatId, 258},
        {&HeaderRecord::getNextCurveId, &HeaderRecord::setNextCurveId, 274},
        {&HeaderRecord::getNextLightPointSystemId, &HeaderRecord::setNextLightPointSystemId, 302},
    };
    osg::ref_ptr<HeaderRecord> h = new HeaderRecord;
    for (const NextId& f : fields)
    {
        SCOPED_TRACE(f.offset);
        EXPECT_EQ(((*h).*f.get)(), 1);
        ((*h).*f.set)(5);
        EXPECT_EQ(h->getField<uint16_t>(f.offset), 4);
        EXPECT_EQ(((*h).*f.get)(), 5);
        ((*h).*f.set)(0);
        EXPECT_EQ(h->getField<uint16_t>(f.offset), 0xFFFF);
        // Signed fields read 0xFFFF as -1, the light point system field as 65535.
        EXPECT_EQ(((*h).*f.get)(), f.offset == 302 ? 65536 : 0);
        ((*h).*f.set)(1);
    }
    h->setNextMeshId(7);
    EXPECT_EQ(h->getField<uint16_t>(300), 6);
    h->setUtmZone(0xFFFF);
    EXPECT_EQ(h->getUtmZone(), -1);
    h->setOriginLatLong(osg::Vec2d(51.5, -0.1));
    EXPECT_EQ(h->getField<double>(220), 51.5);
    EXPECT_EQ(h->getOriginLatLong(), osg::Vec2d(51.5, -0.1));
}

TEST(HeaderRecordTest, SwapFollowsFormatVersion)
{
    MessageCapture messages;
    struct Case
    {
        int32_t version;
        std::vector<std::pair<uint64_t, uint64_t>> swapped; // offset, size
        uint64_t untouchedFrom;
    };
    const Case cases[] = {
        {12, {{16, 4}, {52, 2}, {132, 8}, {156, 8}}, 164},
        {1400, {{164, 2}, {244, 8}, {252, 2}}, 254},
        {1421, {{254, 2}, {268, 4}, {272, 2}}, 274},
        {1570, {{274, 2}, {284, 8}, {300, 2}}, 302},
        {1580, {{302, 2}, {304, 4}, {316, 8}}, 324},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.version);
        osg::ref_ptr<HeaderRecord> h = new HeaderRecord;
        fillPattern(*h, 16);
        h->setFormatVersion(c.version);
        const Bytes before = recordBytes(*h);
        h->byteSwap();
        EXPECT_TRUE(h->isFileOrder());
        EXPECT_TRUE(reversed(before, *h, 12, 4));
        for (const auto& field : c.swapped) EXPECT_TRUE(reversed(before, *h, field.first, field.second)) << field.first;
        EXPECT_TRUE(unchanged(before, *h, c.untouchedFrom, 324));
        EXPECT_TRUE(unchanged(before, *h, 4, 12)); // the ID
        EXPECT_TRUE(unchanged(before, *h, 20, 52)); // the date
        // Swapping back reads the version in file order.
        h->byteSwap();
        EXPECT_EQ(recordBytes(*h), before);
    }
}

TEST(HeaderRecordTest, UnsupportedVersionsAreAnnounced)
{
    const std::pair<int32_t, const char*> cases[] = {
        {1610, nullptr},      {1570, nullptr},       {1620, nullptr},
        {1500, "(15) prior"}, {1630, "(16.3) after"}, {13, "(13) prior"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.first);
        MessageCapture messages;
        osg::ref_ptr<FltFile> file = new FltFile;
        file->setFileName("/models/old/name.flt");
        // A header as read from a file: its fields still in file order.
        unsigned char* buffer = allocateRecordData(1, 324);
        const uint32_t big = (uint32_t(c.first) >> 24) | ((uint32_t(c.first) >> 8) & 0xFF00) |
                             ((uint32_t(c.first) << 8) & 0xFF0000) | (uint32_t(c.first) << 24);
        std::memcpy(buffer + 12, &big, 4);
        osg::ref_ptr<Record> h = file->createRecordFromData(buffer);
        h->setFileOrder(true);
        h->byteSwap();
        EXPECT_EQ(static_cast<HeaderRecord*>(h.get())->getFormatVersion(), c.first);
        if (!c.second)
        {
            EXPECT_TRUE(messages.infos.empty());
            continue;
        }
        ASSERT_EQ(messages.infos.size(), 1u);
        EXPECT_EQ(messages.infos[0].id, 1);
        EXPECT_EQ(messages.infos[0].text,
                  std::string("name.flt is of an unsupported flight version ") + c.second +
                      (c.first < 1570 ? " to 15.7" : " 16.2") +
                      ".\nZelkon will try to load it, but the file may not appear as expected.\n");
    }
}

TEST(HeaderRecordTest, Equals)
{
    osg::ref_ptr<HeaderRecord> a = new HeaderRecord, b = new HeaderRecord;
    b->setRevisionDate("Mon Jan  1 00:00:00 2001\n");
    EXPECT_FALSE(a->equals(*b, false, false));
    EXPECT_TRUE(a->equals(*b, true, false));
    b->setRevisionDate(a->getRevisionDate());
    b->setField<uint16_t>(60, 9);  // unit multiplier
    b->setField<uint16_t>(126, 0); // vertex storage
    b->setField<uint8_t>(100, 1);  // reserved
    EXPECT_TRUE(a->equals(*b, false, false));
    b->setDatabaseVersion(7);
    EXPECT_FALSE(a->equals(*b, false, false));
    EXPECT_TRUE(a->equals(*b, false, true));
    b->setDatabaseVersion(1);

    // The fields compared depend on this header's version.
    b->setNextLightPointSystemId(9);
    EXPECT_FALSE(a->equals(*b, false, false));
    a->setFormatVersion(1570);
    b->setFormatVersion(1570);
    EXPECT_TRUE(a->equals(*b, false, false));
    b->setUtmZone(3);
    EXPECT_FALSE(a->equals(*b, false, false));
    b->setUtmZone(0);
    // Doubles compare as doubles: a NaN equals nothing, not even itself.
    a->setDeltaXY(osg::Vec2d(NAN, 0));
    EXPECT_FALSE(a->equals(*a, false, false));
}

TEST(HeaderRecordTest, NameAndRegistry)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    HeaderRecord* h = file->getHeader();
    EXPECT_TRUE(h->setName("db", false));
    EXPECT_EQ(h->getName(), "db");
    EXPECT_TRUE(h->setName("a_longer_name", false));
    EXPECT_EQ(h->getName(), "a_longer_name");
    EXPECT_EQ(h->getTextField(4, 8), "a_longe");
    EXPECT_EQ(file->countName("a_longer_name"), 1u);
    file->setHeader(nullptr); // the header goes, and its name with it
    EXPECT_EQ(file->countName("a_longer_name"), 0u);
}

// ---------------------------------------------------------------------------
// Group, object, replicate, instances

TEST(GroupRecordTest, LayoutFlagsAndSwap)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1570);
    osg::ref_ptr<GroupRecord> g = makeRecord<GroupRecord>(file.get(), 2);
    EXPECT_TRUE(std::all_of(g->getData() + 4, g->getData() + 44, [](unsigned char c) { return c == 0; }));
    EXPECT_EQ(g->getSize(1570), 32u);
    EXPECT_EQ(g->getSize(1580), 44u);

    g->setForwardAnimation(true);
    g->setSwingAnimation(true);
    g->setBackwardAnimation(true);
    EXPECT_EQ(g->getField<uint32_t>(16), GroupRecord::BACKWARD_ANIMATION | GroupRecord::SWING_ANIMATION);
    g->setForwardAnimation(false);
    EXPECT_TRUE(g->isBackwardAnimation());
    g->setForwardAnimation(true);
    EXPECT_FALSE(g->isBackwardAnimation());
    g->setLoopCount(3);
    g->setLoopDuration(2.5f);
    g->setLastFrameDuration(0.25f);
    EXPECT_EQ(g->getLoopCount(), 3u);
    EXPECT_EQ(g->getLoopDuration(), 2.5f);
    EXPECT_EQ(g->getLastFrameDuration(), 0.25f);

    // The loop fields exist from 15.8 on: a group of a 15.7 database leaves them alone.
    for (int32_t revision : {1570, 1580})
    {
        SCOPED_TRACE(revision);
        file->getHeader()->setFormatVersion(revision);
        fillPattern(*g);
        const Bytes before = recordBytes(*g);
        g->byteSwap();
        for (uint64_t offset : {12, 20, 22, 24}) EXPECT_TRUE(reversed(before, *g, offset, 2));
        EXPECT_TRUE(reversed(before, *g, 16, 4));
        EXPECT_TRUE(unchanged(before, *g, 4, 12));
        EXPECT_TRUE(unchanged(before, *g, 26, 32));
        for (uint64_t offset : {32, 36, 40})
            EXPECT_TRUE(revision < 1580 ? unchanged(before, *g, offset, offset + 4) : reversed(before, *g, offset, 4));
        g->byteSwap();
        EXPECT_EQ(recordBytes(*g), before);
    }
}

TEST(ObjectRecordTest, FlagsTransparencyAndSwap)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<ObjectRecord> o = makeRecord<ObjectRecord>(file.get(), 4);
    EXPECT_EQ(o->getDataLength(), 28u);
    struct Flag
    {
        bool (ObjectRecord::*is)() const;
        void (ObjectRecord::*set)(bool);
        uint32_t mask;
        bool storedNegated;
    };
    const Flag flags[] = {
        {&ObjectRecord::isDisplayInDaylight, &ObjectRecord::setDisplayInDaylight, 0x80000000u, true},
        {&ObjectRecord::isDisplayAtDusk, &ObjectRecord::setDisplayAtDusk, 0x40000000u, true},
        {&ObjectRecord::isDisplayAtNight, &ObjectRecord::setDisplayAtNight, 0x20000000u, true},
        {&ObjectRecord::isIlluminated, &ObjectRecord::setIlluminated, 0x10000000u, true},
        {&ObjectRecord::isFlatShaded, &ObjectRecord::setFlatShaded, 0x08000000u, false},
        {&ObjectRecord::isShadow, &ObjectRecord::setShadow, 0x04000000u, false},
    };
    for (const Flag& f : flags)
    {
        SCOPED_TRACE(f.mask);
        EXPECT_EQ(((*o).*f.is)(), f.storedNegated); // a new object is shown and lit
        o->setField<uint32_t>(12, 0x00000001u);   // other bits are carried
        ((*o).*f.set)(!f.storedNegated);
        EXPECT_EQ(o->getField<uint32_t>(12), f.mask | 1u);
        EXPECT_EQ(((*o).*f.is)(), !f.storedNegated);
        ((*o).*f.set)(f.storedNegated);
        EXPECT_EQ(o->getField<uint32_t>(12), 1u);
        o->setField<uint32_t>(12, 0);
    }
    o->setTransparency(65535);
    EXPECT_EQ(o->getTransparency(), 65535);
    o->setTransparency(70000);
    EXPECT_EQ(o->getTransparency(), 65535);

    fillPattern(*o);
    const Bytes before = recordBytes(*o);
    o->byteSwap();
    EXPECT_TRUE(reversed(before, *o, 12, 4));
    for (uint64_t offset : {16, 18, 20, 22, 24}) EXPECT_TRUE(reversed(before, *o, offset, 2));
    EXPECT_TRUE(unchanged(before, *o, 4, 12));
}

TEST(SmallNodeRecords, ReplicateAndInstances)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<ReplicateRecord> r = makeRecord<ReplicateRecord>(file.get(), 60);
    osg::ref_ptr<InstanceDefinitionRecord> d = makeRecord<InstanceDefinitionRecord>(file.get(), 62);
    osg::ref_ptr<InstanceReferenceRecord> i = makeRecord<InstanceReferenceRecord>(file.get(), 61);
    for (Record* record : {static_cast<Record*>(r.get()), static_cast<Record*>(d.get()), static_cast<Record*>(i.get())})
    {
        EXPECT_EQ(record->getDataLength(), 8u);
        EXPECT_EQ(record->getSize(1570), 8u);
        EXPECT_EQ(record->getName(), "?");
    }
    EXPECT_FALSE(r->isPrimary());
    EXPECT_TRUE(d->isPrimary() && i->isPrimary());
    r->setReplicationCount(0x0102);
    r->byteSwap();
    EXPECT_EQ(r->getData()[4], 1);
    EXPECT_EQ(r->getData()[5], 2);
    d->setInstanceDefinitionNumber(0xFFFF);
    EXPECT_EQ(d->getInstanceDefinitionNumber(), -1);
    d->setInstanceDefinitionNumber(0x0304);
    d->byteSwap();
    EXPECT_EQ(d->getData()[6], 3);
    i->setField<uint16_t>(6, 0x8000);
    EXPECT_EQ(i->getInstanceDefinitionNumber(), -32768);
}

// Records shorter than their kind's current layout (older revisions, other writers)
// are padded with the kind's defaults, and the swap leaves the padding alone.
TEST(NodeRecordPadding, ShortRecordsKeepTheirKindsDefaults)
{
    zelktest::TempDir tmp;
    for (int32_t revision : {1570, 1610})
    {
        SCOPED_TRACE(revision);
        Bytes header(300, 0);
        header[8] = static_cast<unsigned char>(revision >> 24);
        header[9] = static_cast<unsigned char>(revision >> 16);
        header[10] = static_cast<unsigned char>(revision >> 8);
        header[11] = static_cast<unsigned char>(revision);
        Bytes data = rawRecord(1, header);                 // 304 bytes
        append(data, rawRecord(2, textBody("g1", 28)));    // 32 bytes
        Bytes face = textBody("p1", 60);                   // 64 bytes
        face[40] = 0x20;                                   // flags: no alternate colour
        append(data, rawRecord(5, face));
        ASSERT_TRUE(zelktest::writeBytes(tmp.file("short.flt"), data));

        osg::ref_ptr<FltFile> file = new FltFile;
        std::string error;
        const auto records = readAllRecords(tmp.file("short.flt"), file.get(), &error, true);
        ASSERT_EQ(records.size(), 3u) << error;
        HeaderRecord* h = file->getHeader();
        ASSERT_TRUE(h);
        EXPECT_EQ(h->getDataLength(), 324u);
        EXPECT_EQ(h->getFormatVersion(), revision);
        EXPECT_EQ(h->getNextLightPointSystemId(), 1);
        EXPECT_EQ(h->getField<double>(316), 0.0);
        auto* g = dynamic_cast<GroupRecord*>(records[1].get());
        ASSERT_TRUE(g);
        EXPECT_EQ(g->getName(), "g1");
        EXPECT_EQ(g->getLoopCount(), 0u);
        EXPECT_EQ(g->getLastFrameDuration(), 0.0f);
        auto* f = dynamic_cast<FaceRecord*>(records[2].get());
        ASSERT_TRUE(f);
        EXPECT_EQ(f->getDataLength(), 80u);
        EXPECT_EQ(f->getName(), "p1");
        EXPECT_TRUE(f->hasColor());
        EXPECT_EQ(f->getAlternateColorIndex(), -1);
        EXPECT_EQ(f->getPrimaryColorIndex(), 0);
        EXPECT_EQ(f->getField<int16_t>(64), -1); // texture mapping of layer 0
        EXPECT_EQ(f->getShaderIndex(), -1);
    }
}

// ---------------------------------------------------------------------------
// Names

TEST(NodeNames, DefaultNamesCountFromTheDatabase)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<GroupRecord> top = makeRecord<GroupRecord>(file.get(), 2);
    file->getHeader()->addChild(top.get(), true);

    // Groups start from the header's next group ID field (it holds one less).
    file->getHeader()->setField<uint16_t>(52, 4);
    osg::ref_ptr<GroupRecord> g = makeRecord<GroupRecord>(file.get(), 2);
    g->setDefaultName();
    EXPECT_EQ(g->getName(), "g5");
    top->addChild(g.get(), true);
    file->getHeader()->setField<uint16_t>(52, 4);
    osg::ref_ptr<GroupRecord> g2 = makeRecord<GroupRecord>(file.get(), 2);
    g2->setDefaultName();
    EXPECT_EQ(g2->getName(), "g6"); // g5 is taken
    EXPECT_EQ(file->getHeader()->getNextGroupId(), 7);

    // Objects and faces start from the database's counters.
    osg::ref_ptr<ObjectRecord> o = makeRecord<ObjectRecord>(file.get(), 4);
    o->setDefaultName();
    EXPECT_EQ(o->getName(), "o1");
    EXPECT_EQ(file->getNextObjectNumber(), 2);
    EXPECT_TRUE(file->checkName("p1", 0, false)); // a name taken by some other node
    osg::ref_ptr<FaceRecord> f = makeRecord<FaceRecord>(file.get(), 5);
    f->setDefaultName();
    EXPECT_EQ(f->getName(), "p2");
    EXPECT_EQ(file->getHeader()->getNextFaceId(), 3);

    // Without a header (or a file) the name stays.
    osg::ref_ptr<FltFile> bare = new FltFile;
    osg::ref_ptr<GroupRecord> loose = makeRecord<GroupRecord>(bare.get(), 2);
    loose->setDefaultName();
    EXPECT_EQ(loose->getName(), "");
    osg::ref_ptr<ObjectRecord> free = new ObjectRecord;
    free->setDefaultName();
    EXPECT_EQ(free->getName(), "");
}

// Names are untrusted: digit runs of any length, signs and the largest numbers
// leave the counters defined.
TEST(NodeNames, NumbersInNamesAreRangeChecked)
{
    struct Case
    {
        const char* name;
        int opcode;
        int counter;
        int32_t expected; // the counter afterwards
    };
    const Case cases[] = {
        {"g99999999999999999999999999", 2, 3, 1},
        {"g2147483647", 2, 3, 1},
        {"g2147483646", 2, 3, 2147483647},
        {"o12-3", 4, 4, 13},
        {"o-5", 4, 4, 1},
        {"p--", 5, 5, 1},
        {"R99999999999999999999999.0", 127, 11, 1},
        {"R2147483647.0", 127, 11, 1},
        {"R41.0", 127, 11, 42},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        osg::ref_ptr<FltFile> file = databaseOfRevision();
        EXPECT_TRUE(file->checkName(c.name, c.opcode, false));
        EXPECT_EQ(file->getNextNumber(c.counter), c.expected);
    }

    // At the end of the range default names give up instead of counting past it.
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    file->checkName("o2147483646", 4, false);
    osg::ref_ptr<ObjectRecord> o = makeRecord<ObjectRecord>(file.get(), 4);
    o->setDefaultName();
    EXPECT_EQ(o->getName(), "");
    EXPECT_EQ(file->getHeader()->getField<uint16_t>(56), static_cast<uint16_t>(2147483646));
}

// ---------------------------------------------------------------------------
// Instances in a written file

namespace {

/// Header > group > the given children; returns the group.
PrimNodeRecord* buildTop(FltFile* file)
{
    osg::ref_ptr<GroupRecord> group = makeRecord<GroupRecord>(file, 2);
    group->setName("top", false);
    file->getHeader()->addChild(group.get(), true);
    return group.get();
}

osg::ref_ptr<InstanceDefinitionRecord> definitionNamed(FltFile* file, int number, const std::string& body)
{
    osg::ref_ptr<InstanceDefinitionRecord> d = makeRecord<InstanceDefinitionRecord>(file, 62);
    d->setInstanceDefinitionNumber(static_cast<uint16_t>(number));
    osg::ref_ptr<GroupRecord> g = makeRecord<GroupRecord>(file, 2);
    g->setName(body, true);
    d->addChild(g.get(), true);
    file->setInstanceDefinition(number, d.get());
    return d;
}

osg::ref_ptr<InstanceReferenceRecord> referenceTo(FltFile* file, int16_t number)
{
    osg::ref_ptr<InstanceReferenceRecord> r = makeRecord<InstanceReferenceRecord>(file, 61);
    r->setField<int16_t>(6, number);
    return r;
}

/// Opcodes (and the number at 6 for instance records) of a written file, in order.
std::vector<std::pair<int, int>> recordSequence(const Bytes& b)
{
    std::vector<std::pair<int, int>> out;
    for (size_t at = 0; at + 4 <= b.size();)
    {
        const int op = (b[at] << 8) | b[at + 1];
        const size_t len = (b[at + 2] << 8) | b[at + 3];
        if (len < 4) break;
        out.push_back({op, op == 61 || op == 62 ? static_cast<int16_t>((b[at + 6] << 8) | b[at + 7]) : 0});
        at += len;
    }
    return out;
}

} // namespace

TEST(InstanceRecords, WrittenInOrderOfFirstReference)
{
    zelktest::TempDir tmp;
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    PrimNodeRecord* top = buildTop(file.get());
    definitionNamed(file.get(), 7, "seven");
    definitionNamed(file.get(), 3, "three");
    for (int16_t number : {3, 7, 9, 3}) top->addChild(referenceTo(file.get(), number).get(), true);
    ASSERT_TRUE(writeTree(*file->getHeader(), tmp.file("i.flt")));

    using S = std::vector<std::pair<int, int>>;
    const S group = {{2, 0}}, push = {{10, 0}}, pop = {{11, 0}};
    S expected = {{1, 0}};
    for (const S& part : {push, group, push,
                          S{{62, 0}}, push, group, pop, S{{61, 0}}, // three: number 0, before its first use
                          S{{62, 1}}, push, group, pop, S{{61, 1}}, // seven: number 1
                          S{{61, 0}},                               // 9 is missing: nothing
                          pop, pop})
        expected.insert(expected.end(), part.begin(), part.end());
    EXPECT_EQ(recordSequence(zelktest::readBytes(tmp.file("i.flt"))), expected);

    // Read back, the references show the same subtrees.
    osg::ref_ptr<FltFile> again = new FltFile;
    bool ok = false;
    std::string error;
    osg::ref_ptr<HeaderRecord> header = readDatabase(tmp.file("i.flt"), again.get(), ok, &error);
    ASSERT_TRUE(header.valid());
    EXPECT_TRUE(ok) << error;
    ASSERT_EQ(again->getInstanceDefinitions().size(), 2u);
    EXPECT_EQ(again->getInstanceDefinition(0)->getFirstPrimaryChild()->getName(), "three");
    EXPECT_EQ(again->getInstanceDefinition(1)->getFirstPrimaryChild()->getName(), "seven");
    PrimNodeRecord* readTop = header->getFirstPrimaryChild();
    ASSERT_TRUE(readTop);
    ASSERT_EQ(readTop->getNumPrimaryChildren(), 3u);
    const char* shown[] = {"three", "seven", "three"};
    for (int k = 0; k < 3; ++k)
    {
        auto* r = dynamic_cast<InstanceReferenceRecord*>(readTop->getPrimaryChild(k));
        ASSERT_TRUE(r);
        EXPECT_EQ(again->getInstanceDefinition(r->getInstanceDefinitionNumber())->getFirstPrimaryChild()->getName(),
                  shown[k]);
    }
}

TEST(InstanceRecords, FailedDefinitionFailsTheWrite)
{
    // An output that refuses instance definitions.
    struct Refusing : Output
    {
        std::vector<int> written;
        bool writeRecord(Record& r) override
        {
            if (r.getOpcode() == 62) return false;
            written.push_back(r.getOpcode());
            return true;
        }
        bool writeHeader(Record&) override { return true; }
        bool writeBody(Record&) override { return true; }
    } out;
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    PrimNodeRecord* top = buildTop(file.get());
    definitionNamed(file.get(), 1, "one");
    top->addChild(referenceTo(file.get(), 1).get(), true);
    EXPECT_FALSE(file->getHeader()->write(out));
    EXPECT_EQ(std::count(out.written.begin(), out.written.end(), 61), 0);

    // An empty definition, or none at all, is left out without failing.
    osg::ref_ptr<FltFile> other = databaseOfRevision();
    top = buildTop(other.get());
    other->setInstanceDefinition(2, makeRecord<InstanceDefinitionRecord>(other.get(), 62).get());
    top->addChild(referenceTo(other.get(), 2).get(), true);
    top->addChild(referenceTo(other.get(), 5).get(), true);
    out.written.clear();
    EXPECT_TRUE(other->getHeader()->write(out));
    EXPECT_EQ(std::count(out.written.begin(), out.written.end(), 61), 0);
}
