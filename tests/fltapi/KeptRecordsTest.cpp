// Record kinds that are kept as read and written back: bounding volumes, old
// vertices, BSP, CAT, CAT data, clip region, curve, road, sound and text records.
#include "FltTestUtil.h"

#include <fltapi/AncillaryRecords.h>
#include <fltapi/BoundingVolumeRecords.h>
#include <fltapi/OldVertexRecords.h>
#include <fltapi/OtherNodeRecords.h>
#include <fltapi/RoadRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <utility>

using namespace fltapi;
using namespace flttest;

namespace {

using Field = std::pair<size_t, size_t>; // offset, size

/// `count` fields of `size` bytes one after another from `from`.
std::vector<Field> run(size_t from, size_t size, size_t count)
{
    std::vector<Field> fields;
    for (size_t i = 0; i < count; ++i) fields.push_back({from + i * size, size});
    return fields;
}

std::vector<Field> operator+(std::vector<Field> a, const std::vector<Field>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

struct Kind
{
    int opcode;
    const char* className;
    size_t size;
    bool primary;
    std::vector<Field> swapped;
    /// Fields to set (big-endian i32) so that the record's counts match its length.
    std::vector<std::pair<size_t, int32_t>> counts;
};

const std::vector<Kind>& kinds()
{
    static const std::vector<Kind> table = {
        {74, "BoundingBoxRecord", 56, false, run(8, 8, 6), {}},
        {105, "BoundingSphereRecord", 16, false, run(8, 8, 1), {}},
        {106, "BoundingCylinderRecord", 24, false, run(8, 8, 2), {}},
        {107, "BoundingConvexHullRecord", 8 + 72 * 3, false, run(4, 4, 1) + run(8, 8, 27), {{4, 3}}},
        {108, "BoundingVolumeCenterRecord", 32, false, run(8, 8, 3), {}},
        {109, "BoundingVolumeOrientationRecord", 32, false, run(8, 8, 3), {}},
        {119, "BoundingHistogramRecord", 40, false, {}, {}},
        {7, "OldVertexRecord", 24, true, run(4, 4, 5), {}},
        {8, "OldVertexColorRecord", 28, true, run(4, 4, 3) + run(18, 2, 1) + run(20, 4, 2), {}},
        {9, "OldVertexColorNormalRecord", 40, true, run(4, 4, 3) + run(18, 2, 1) + run(20, 4, 5), {}},
        {55, "BspRecord", 48, true, run(16, 8, 4), {}},
        {115, "CatRecord", 80, true,
         run(16, 4, 1) + run(36, 4, 1) + run(52, 4, 2) + run(72, 4, 1) + run(24, 2, 6) + run(48, 2, 1), {}},
        {116, "CatDataRecord", 32 + 20, false, run(4, 4, 4), {}},
        {98, "ClipRegionRecord", 280, true, run(24, 8, 32), {}},
        {126, "CurveRecord", 32 + 24 * 3, true, run(16, 4, 2), {{20, 3}}},
        {87, "RoadSegmentRecord", 12, true, {}, {}},
        {88, "RoadZoneRecord", 176, false, run(128, 8, 5) + run(168, 4, 2), {}},
        {92, "RoadPathRecord", 632, true, run(136, 8, 1) + run(144, 4, 2), {}},
        {127, "RoadConstructionRecord", 168, true,
         run(16, 4, 2) + run(128, 4, 2) + run(24, 8, 13) + run(136, 8, 4), {}},
        {91, "SoundRecord", 88, true, run(16, 4, 1) + run(24, 8, 3) + run(48, 4, 9), {}},
        {95, "TextRecord", 320, true,
         run(20, 4, 3) + run(40, 4, 1) + run(64, 4, 4) + run(84, 4, 7) + run(32, 8, 1) + run(112, 8, 8) +
             run(296, 4, 5),
         {}},
    };
    return table;
}

/// A record of the kind in file order: every byte different, its counts right.
Bytes patterned(const Kind& kind)
{
    Bytes body(kind.size - 4);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i * 7 + 3);
    Bytes record = rawRecord(static_cast<uint16_t>(kind.opcode), body);
    for (const auto& count : kind.counts) putBE<int32_t>(record, count.first, count.second);
    return record;
}

/// Which default overload a record's `accept` reached.
struct OverloadVisitor : RecordVisitor
{
    std::string reached;
    void apply(PrimNodeRecord&) override { reached = "PrimNodeRecord"; }
    void apply(Record&) override { reached = "Record"; }
    using RecordVisitor::apply;
};

/// A group (the tests' node) that holds the record: as an ancillary record, or
/// as its only child.
Bytes holder(const Bytes& record, bool primary)
{
    Bytes data = rawRecord(2, textBody("g1", 40));
    if (!primary) append(data, record);
    append(data, rawRecord(10));
    if (primary) append(data, record);
    if (!primary) append(data, rawRecord(4, Bytes(24))); // a child keeps the group's list
    append(data, rawRecord(11));
    return data;
}

Bytes writeAt(Record& root, uint32_t revision, const std::string& path)
{
    FileOutput out;
    out.setTargetRevision(revision);
    EXPECT_TRUE(out.open(path));
    EXPECT_TRUE(root.write(out));
    EXPECT_TRUE(out.close());
    return zelktest::readBytes(path);
}

} // namespace

TEST(KeptRecords, FactoryDefaultsSwapsAndRoundTripsInEveryRevision)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    zelktest::TempDir tmp;
    for (const Kind& kind : kinds())
    {
        SCOPED_TRACE(kind.className);
        // The factory's default record, the default filler and the constructor agree.
        osg::ref_ptr<Record> made = file->createRecord(kind.opcode);
        EXPECT_STREQ(made->className(), kind.className);
        EXPECT_EQ(made->classOpcode(), kind.opcode);
        EXPECT_EQ(made->isPrimary(), kind.primary);
        EXPECT_EQ(FltFile::createsPrimaryRecord(kind.opcode), kind.primary);
        EXPECT_EQ(made->getDataLength(), FltFile::getDefaultSize(kind.opcode));
        unsigned char* filled = allocateRecordData(static_cast<uint16_t>(kind.opcode), made->getDataLength());
        FltFile::fillDefaults(kind.opcode, filled);
        EXPECT_EQ(Bytes(filled, filled + made->getDataLength()), recordBytes(*made));
        freeRecordData(filled);
        osg::ref_ptr<Record> clone = made->cloneType();
        EXPECT_TRUE(clone->isEqual(*made));
        EXPECT_EQ(made->getName(), kind.primary && kind.opcode > 9 && kind.opcode != 87 ? "" : "?");

        OverloadVisitor visitor;
        made->accept(visitor);
        // Old vertices are primary records but visited as plain records.
        EXPECT_EQ(visitor.reached, kind.primary && kind.opcode > 9 ? "PrimNodeRecord" : "Record");

        // Read: exactly the listed fields are reversed, every other byte stays.
        const Bytes fileBytes = patterned(kind);
        const Bytes data = holder(fileBytes, kind.primary);
        bool ok = false;
        osg::ref_ptr<TestNodeRecord> root = readTreeFromBytes(data, tmp.file("in.flt"), file.get(), ok);
        ASSERT_TRUE(root.valid());
        ASSERT_TRUE(ok);
        Record* read = kind.primary ? static_cast<Record*>(root->getPrimaryChild(0)) : root->getChild(0);
        ASSERT_NE(read, nullptr);
        ASSERT_STREQ(read->className(), kind.className);
        ASSERT_EQ(read->getDataLength(), kind.size);
        Bytes expected = fileBytes;
        // The opcode and the length are in host order too.
        for (const Field& f : kind.swapped + std::vector<Field>{{0, 2}, {2, 2}})
            std::reverse(expected.begin() + f.first, expected.begin() + f.first + f.second);
        EXPECT_EQ(recordBytes(*read), expected);

        // Written back unchanged in every revision; a second swap pair restores the bytes.
        for (uint32_t revision : {1620u, 1610u, 1600u, 1580u, 1570u})
            EXPECT_EQ(writeAt(*root, revision, tmp.file("out.flt")), data) << revision;
        read->byteSwap();
        read->byteSwap();
        EXPECT_EQ(recordBytes(*read), expected);
    }
}

TEST(KeptRecords, FixedSizeKindsDropExtraBytesOthersKeepTheirLength)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    zelktest::TempDir tmp;
    for (const Kind& kind : kinds())
    {
        SCOPED_TRACE(kind.className);
        Bytes longer = patterned(kind);
        longer.resize(longer.size() + 16, 0xAB);
        longer[3] = static_cast<unsigned char>(longer.size() & 0xFF);
        longer[2] = static_cast<unsigned char>(longer.size() >> 8);
        const Bytes data = holder(longer, kind.primary);
        bool ok = false;
        osg::ref_ptr<TestNodeRecord> root = readTreeFromBytes(data, tmp.file("in.flt"), file.get(), ok);
        ASSERT_TRUE(root.valid());
        // Variable kinds (convex hull, histogram, CAT data, curve) keep every byte.
        const bool variable = kind.opcode == 107 || kind.opcode == 119 || kind.opcode == 116 || kind.opcode == 126;
        Bytes expected = patterned(kind);
        if (variable) expected = longer;
        EXPECT_EQ(writeAt(*root, 1620, tmp.file("out.flt")), holder(expected, kind.primary));
    }
}

TEST(KeptRecords, CountsBeyondTheRecordAreReportedAndKept)
{
    struct Case
    {
        int opcode;
        size_t size;
        size_t countAt;
        int32_t count;
        size_t swappedDoubles; // doubles after the count that the read reverses
    };
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    zelktest::TempDir tmp;
    for (const Case& c : std::vector<Case>{{107, 8 + 72 * 2 + 40, 4, 5, 18},
                                           {107, 80, 4, -3, 0},
                                           {107, 80, 4, 0x7FFFFFFF, 9},
                                           {126, 32 + 24 * 2, 20, 9, 0},
                                           {126, 32, 20, -1, 0}})
    {
        SCOPED_TRACE(std::to_string(c.opcode) + " count " + std::to_string(c.count));
        Bytes body(c.size - 4);
        for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i + 1);
        Bytes record = rawRecord(static_cast<uint16_t>(c.opcode), body);
        putBE<int32_t>(record, c.countAt, c.count);
        const bool primary = c.opcode == 126;
        const Bytes data = holder(record, primary);

        MessageCapture messages;
        bool ok = false;
        osg::ref_ptr<TestNodeRecord> root = readTreeFromBytes(data, tmp.file("bad.flt"), file.get(), ok);
        ASSERT_TRUE(root.valid());
        EXPECT_TRUE(ok);
        ASSERT_EQ(messages.warnings.size(), 1u);
        EXPECT_NE(messages.warnings[0].text.find("does not fit"), std::string::npos) << messages.warnings[0].text;
        EXPECT_NE(messages.warnings[0].text.find("bad.flt"), std::string::npos);
        EXPECT_NE(messages.warnings[0].text.find("kept as read"), std::string::npos);

        Record* read = primary ? static_cast<Record*>(root->getPrimaryChild(0)) : root->getChild(0);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->getDataLength(), c.size);
        EXPECT_EQ(read->getField<int32_t>(c.countAt), c.count);
        // Only whole triangles inside the record were reversed.
        Bytes expected = record;
        std::reverse(expected.begin(), expected.begin() + 2);
        std::reverse(expected.begin() + 2, expected.begin() + 4);
        std::reverse(expected.begin() + c.countAt, expected.begin() + c.countAt + 4);
        if (!primary)
            for (size_t d = 0; d < c.swappedDoubles; ++d)
                std::reverse(expected.begin() + 8 + 8 * d, expected.begin() + 16 + 8 * d);
        else
            std::reverse(expected.begin() + 16, expected.begin() + 20);
        EXPECT_EQ(recordBytes(*read), expected);
        EXPECT_EQ(writeAt(*root, 1620, tmp.file("out.flt")), data);
    }
}

TEST(KeptRecords, ConvexHullDefaultAndTriangleSwap)
{
    osg::ref_ptr<BoundingConvexHullRecord> hull = new BoundingConvexHullRecord;
    Bytes expected(80, 0);
    expected[0] = 107; // host order
    expected[2] = 80;
    EXPECT_EQ(recordBytes(*hull), expected);
    EXPECT_EQ(hull->getTriangleCapacity(), 1u);
    hull->setField<double>(8, 1.0);
    hull->swapTriangle(0);
    EXPECT_EQ(hull->getField<uint8_t>(9), 0xF0); // 1.0 reversed
    hull->swapTriangle(1);                        // outside the record: nothing
    hull->swapTriangle(0);
    EXPECT_EQ(hull->getField<double>(8), 1.0);
}

TEST(KeptRecords, DefaultNamesCountFromTheHeader)
{
    struct Case
    {
        int opcode;
        uint64_t headerOffset;
        const char* prefix;
        const char* suffix;
    };
    for (const Case& c : std::vector<Case>{{55, 180, "bsp", ""},
                                           {115, 258, "cat", ""},
                                           {98, 176, "c", ""},
                                           {126, 274, "cv", ""},
                                           {92, 166, "pth", ""},
                                           {127, 256, "R", ".0"},
                                           {91, 164, "s", ""},
                                           {95, 178, "t", ""}})
    {
        SCOPED_TRACE(c.prefix);
        osg::ref_ptr<FltFile> headless = new FltFile;
        osg::ref_ptr<PrimNodeRecord> loose = static_cast<PrimNodeRecord*>(headless->createRecord(c.opcode));
        loose->setDefaultName(); // no header: nothing
        EXPECT_EQ(loose->getName(), "");

        osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
        HeaderRecord* header = file->getHeader();
        header->setField<uint16_t>(c.headerOffset, 4);
        const std::string taken = std::string(c.prefix) + "5" + c.suffix;
        ASSERT_TRUE(file->checkName(taken, -1, false));
        {
            osg::ref_ptr<PrimNodeRecord> node = static_cast<PrimNodeRecord*>(file->createRecord(c.opcode));
            header->addChild(node.get(), true);
            node->setDefaultName();
            const std::string name = std::string(c.prefix) + "6" + c.suffix;
            EXPECT_EQ(node->getName(), name);
            EXPECT_EQ(header->getField<uint16_t>(c.headerOffset), 6); // the registry keeps the counter
            EXPECT_EQ(file->countName(name), 1u);
            node->setLongId("north gate");
            EXPECT_EQ(node->getName(), "north gate");
            node->removeLongId();
            EXPECT_EQ(node->getName(), name);
            node->setLongId("north gate");
        }
        // The node gives its name back as it goes (its place among the header's children stays).
        header->removeAllChildren();
        EXPECT_EQ(file->countName("north gate"), 0u);

        header->setField<uint16_t>(c.headerOffset, 65535);
        osg::ref_ptr<PrimNodeRecord> wrapped = static_cast<PrimNodeRecord*>(file->createRecord(c.opcode));
        wrapped->setDefaultName();
        EXPECT_EQ(wrapped->getName(), std::string(c.prefix) + "0" + c.suffix);
    }
}

TEST(KeptRecords, KindDefaults)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    // Non-zero defaults; every other byte after the header is zero.
    auto check = [&](int opcode, const std::vector<std::pair<size_t, Bytes>>& nonZero) {
        SCOPED_TRACE(opcode);
        osg::ref_ptr<Record> r = file->createRecord(opcode);
        Bytes expected(r->getDataLength(), 0);
        std::memcpy(expected.data(), r->getData(), 4);
        for (const auto& f : nonZero) std::copy(f.second.begin(), f.second.end(), expected.begin() + f.first);
        EXPECT_EQ(recordBytes(*r), expected);
    };
    const Bytes minusOne32 = {0xFF, 0xFF, 0xFF, 0xFF}, minusOne16 = {0xFF, 0xFF};
    check(115, {{20, {1}}, {28, minusOne16}, {30, minusOne16}, {32, minusOne16}, {48, minusOne16}});
    check(116, {{4, {1, 0, 0, 0}}});
    check(126, {{16, {4, 0, 0, 0}}});
    check(127, {{20, {3, 0, 0, 0}}});
    check(91, {{16, minusOne32}});
    check(95, {{68, minusOne32}, {72, minusOne32}, {76, minusOne32}});
    for (int opcode : {7, 8, 9, 55, 74, 87, 88, 92, 98, 105, 106, 107, 108, 109, 119}) check(opcode, {});
}

TEST(KeptRecords, OldVerticesStayAmongTheFaceChildren)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    zelktest::TempDir tmp;
    // A face whose vertices are old vertex records, one of them in the short form.
    Bytes shortVertex = rawRecord(7, Bytes(12, 0));
    putBE<int32_t>(shortVertex, 4, 11);
    Bytes colored = rawRecord(8, Bytes(24, 0));
    colored[16] = 0x12;
    colored[17] = 0x34;
    putBE<uint16_t>(colored, 18, 0x0102);
    Bytes normal = rawRecord(9, Bytes(36, 0));
    putBE<int32_t>(normal, 24, 33);
    Bytes face = rawRecord(5, Bytes(76, 0));
    append(face, rawRecord(10));
    append(face, shortVertex);
    append(face, colored);
    append(face, normal);
    append(face, rawRecord(11));
    const Bytes data = holder(face, true);
    bool ok = false;
    osg::ref_ptr<TestNodeRecord> root = readTreeFromBytes(data, tmp.file("old.flt"), file.get(), ok);
    ASSERT_TRUE(root.valid());
    ASSERT_TRUE(ok);
    PrimNodeRecord* faceRecord = root->getPrimaryChild(0);
    ASSERT_NE(faceRecord, nullptr);
    ASSERT_EQ(faceRecord->getNumPrimaryChildren(), 3u);
    auto* first = dynamic_cast<OldVertexRecord*>(faceRecord->getPrimaryChild(0));
    auto* second = dynamic_cast<OldVertexColorRecord*>(faceRecord->getPrimaryChild(1));
    auto* third = dynamic_cast<OldVertexColorNormalRecord*>(faceRecord->getPrimaryChild(2));
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(first->getDataLength(), 24u); // padded by the reader
    EXPECT_EQ(first->getField<int32_t>(4), 11);
    EXPECT_EQ(second->getField<uint8_t>(16), 0x12);
    EXPECT_EQ(second->getField<uint8_t>(17), 0x34);
    EXPECT_EQ(second->getField<uint16_t>(18), 0x0102);
    EXPECT_EQ(third->getField<int32_t>(24), 33);
    EXPECT_EQ(first->getName(), "?");

    Bytes expected = data;
    Bytes padded = rawRecord(7, Bytes(20, 0));
    putBE<int32_t>(padded, 4, 11);
    const size_t at = 44 + 4 + 80 + 4; // group, push, face, push
    expected.erase(expected.begin() + at, expected.begin() + at + 16);
    expected.insert(expected.begin() + at, padded.begin(), padded.end());
    for (uint32_t revision : {1620u, 1570u})
        EXPECT_EQ(writeAt(*root, revision, tmp.file("out.flt")), expected) << revision;
}

TEST(KeptRecords, ShortOldVertexSwapsOnlyItsBytes)
{
    // 16 bytes: the coordinates only; the trailing words are absent and not touched.
    unsigned char* buffer = allocateRecordData(7, 16);
    for (int i = 4; i < 16; ++i) buffer[i] = static_cast<unsigned char>(i);
    osg::ref_ptr<OldVertexRecord> vertex = new OldVertexRecord(buffer);
    vertex->setFileOrder(true);
    vertex->byteSwap();
    EXPECT_EQ(vertex->getField<uint8_t>(4), 7);
    EXPECT_EQ(vertex->getField<uint8_t>(15), 12);
    EXPECT_EQ(vertex->getSize(1620), 24u);
    zelktest::TempDir tmp;
    FileOutput out;
    ASSERT_TRUE(out.open(tmp.file("v.flt")));
    ASSERT_TRUE(out.writeRecord(*vertex));
    ASSERT_TRUE(out.close());
    Bytes expected = {0, 7, 0, 24, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    expected.resize(24, 0); // written with its full size, the missing words as zeros
    EXPECT_EQ(zelktest::readBytes(tmp.file("v.flt")), expected);
}

TEST(KeptRecords, CatDataIsWrittenWithItsCatNode)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision(1620);
    osg::ref_ptr<CatRecord> cat = static_cast<CatRecord*>(file->createRecord(115));
    for (int i = 0; i < 2; ++i)
    {
        osg::ref_ptr<CatDataRecord> data = static_cast<CatDataRecord*>(file->createRecord(116));
        data->setField<int32_t>(8, i + 10);
        cat->addChild(data.get(), true);
    }
    zelktest::TempDir tmp;
    const Bytes written = writeAt(*cat, 1620, tmp.file("cat.flt"));
    ASSERT_EQ(written.size(), 80u + 2 * 32u);
    EXPECT_EQ(be16(written, 80), 116);
    EXPECT_EQ(written[80 + 11], 10);
    EXPECT_EQ(be16(written, 112), 116);
    EXPECT_EQ(written[112 + 11], 11);
}
