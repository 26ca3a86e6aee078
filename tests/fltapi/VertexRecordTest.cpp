#include "VertexTestUtil.h"

#include <fltapi/AncillaryRecords.h>

#include <framework/base/Preferences.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

using namespace fltapi;
using namespace flttest;

namespace {

struct KindRow
{
    int opcode;
    const char* name;
    uint64_t length;
    int packedColorOffset;
};
const KindRow kKinds[] = {
    {68, "VertexRecord", 40, 32},
    {69, "NormalVertexRecord", 56, 44},
    {70, "NormalTextureVertexRecord", 64, 52},
    {71, "TextureVertexRecord", 48, 40},
};

uint32_t packedBits(const PackedColor& c)
{
    uint32_t bits;
    std::memcpy(&bits, &c, 4);
    return bits;
}

} // namespace

TEST(VertexRecords, DefaultsOfEveryKind)
{
    TestDatabase db;
    for (const KindRow& row : kKinds)
    {
        SCOPED_TRACE(row.name);
        osg::ref_ptr<Record> v = db.file->createRecord(row.opcode);
        EXPECT_STREQ(v->className(), row.name);
        EXPECT_EQ(v->classOpcode(), row.opcode);
        EXPECT_EQ(v->getDataLength(), row.length);
        EXPECT_EQ(v->getSize(1570), row.length);
        EXPECT_TRUE(isVertexRecord(v.get()));
        EXPECT_EQ(v->getField<uint16_t>(6), 0x2000);
        EXPECT_FALSE(isVertexPackedColor(v.get()));
        EXPECT_EQ(getVertexColorIndex(v.get()), -1);
        EXPECT_EQ(packedBits(getVertexPackedColor(v.get())), 0xFFFFFFFFu);
        EXPECT_EQ(v->getField<uint32_t>(row.packedColorOffset), 0xFFFFFFFFu);
        EXPECT_EQ(getVertexCoordinates(v.get()), osg::Vec3d(0, 0, 0));
        // The default filler of the factory gives the same bytes as the constructor.
        unsigned char* filled = allocateRecordData(static_cast<uint16_t>(row.opcode), row.length);
        FltFile::fillDefaults(row.opcode, filled);
        EXPECT_EQ(0, std::memcmp(filled, v->getData(), row.length));
        freeRecordData(filled);
        osg::ref_ptr<Record> type = v->cloneType();
        EXPECT_EQ(0, std::memcmp(type->getData(), v->getData(), row.length));
        EXPECT_EQ(type->getFltFile(), nullptr);
    }
    osg::ref_ptr<VertexRecord> plain = new VertexRecord;
    EXPECT_FALSE(plain->hasColor());
    EXPECT_EQ(plain->getColorIndex(), -1); // no database: an old revision
}

TEST(VertexRecords, FieldsSurviveAFileRoundTrip)
{
    // Every field of a normal texture vertex, read from big-endian bytes and written back.
    zelktest::TempDir tmp;
    TestDatabase db;
    osg::ref_ptr<NormalTextureVertexRecord> v = new NormalTextureVertexRecord;
    v->setFltFile(db.file.get());
    v->setCoordinates(1.5, -2.25, 1e10);
    v->setNormal(0.25f, 0.5f, -1.0f);
    v->setUv(0.125f, 7.0f);
    v->setColorIndex(300);
    v->setHardEdge(true);
    v->setNormalFrozen(true);
    v->setField<uint16_t>(4, 0x1234);   // colour name index
    v->setField<uint32_t>(60, 0xA1B2C3D4); // reserved
    {
        FileOutput out(db.file.get(), 1620);
        ASSERT_TRUE(out.open(tmp.file("v.flt")));
        ASSERT_TRUE(out.writeRecord(*v));
        ASSERT_TRUE(out.close());
    }
    const Bytes bytes = zelktest::readBytes(tmp.file("v.flt"));
    ASSERT_EQ(bytes.size(), 64u);
    EXPECT_EQ(bytes[0], 0);
    EXPECT_EQ(bytes[1], 70);
    EXPECT_EQ(bytes[4], 0x12); // big-endian in the file
    EXPECT_EQ(bytes[6], 0xC0); // hard edge and frozen normal
    EXPECT_EQ(bytes[8], 0x3F); // 1.5 as a big-endian double
    EXPECT_EQ(bytes[59], 44);  // colour index 300 = 0x12C
    EXPECT_EQ(bytes[60], 0xA1);

    FileInput in(db.file.get());
    ASSERT_TRUE(in.open(tmp.file("v.flt")));
    osg::ref_ptr<Record> back = Input::readNextRecord(in, db.file.get());
    auto* r = dynamic_cast<NormalTextureVertexRecord*>(back.get());
    ASSERT_TRUE(r);
    EXPECT_TRUE(*r == *v);
    EXPECT_EQ(r->getCoordinates(), osg::Vec3d(1.5, -2.25, 1e10));
    EXPECT_EQ(r->getNormal(), osg::Vec3f(0.25f, 0.5f, -1.0f));
    EXPECT_EQ(r->getUv(), osg::Vec2f(0.125f, 7.0f));
    EXPECT_EQ(r->getColorIndex(), 300);
    EXPECT_TRUE(r->isHardEdge());
    EXPECT_TRUE(r->isNormalFrozen());
    EXPECT_EQ(r->getField<uint32_t>(60), 0xA1B2C3D4u);
}

TEST(VertexRecords, ColorIndexAndRevision)
{
    {
        TestDatabase db(1620);
        osg::ref_ptr<Record> v = db.vertex(69, osg::Vec3d());
        setVertexColorIndex(v.get(), 0x1FFFF);
        EXPECT_EQ(v->getField<uint32_t>(48), 0x1FFFFu);
        EXPECT_EQ(v->getField<uint16_t>(6) & 0x3000, 0);
        EXPECT_EQ(getVertexColorIndex(v.get()), 0x1FFFF);
        setVertexColorIndex(v.get(), 0x20000);
        EXPECT_EQ(v->getField<uint32_t>(48), 0x20000u);
        EXPECT_EQ(v->getField<uint16_t>(6) & 0x2000, 0x2000);
        EXPECT_EQ(getVertexColorIndex(v.get()), -1);
        setVertexColorIndex(v.get(), static_cast<uint32_t>(-1));
        EXPECT_EQ(getVertexColorIndex(v.get()), -1);
        // A packed colour is a colour of its own.
        setVertexPackedColor(v.get(), rgba(1, 2, 3, 4));
        EXPECT_EQ(v->getField<uint16_t>(6) & 0x3000, 0x1000);
        EXPECT_EQ(getVertexColorIndex(v.get()), static_cast<int32_t>(0xFFFFFFFFu));
    }
    {
        TestDatabase db(1400);
        osg::ref_ptr<Record> v = db.vertex(68, osg::Vec3d());
        v->setField<uint32_t>(36, 77);
        setVertexColorIndex(v.get(), 5);
        EXPECT_EQ(v->getField<uint32_t>(36), 77u);
        EXPECT_EQ(v->getField<uint16_t>(6) & 0x3000, 0);
        EXPECT_EQ(getVertexColorIndex(v.get()), -1);
        v->byteSwap();
        EXPECT_EQ(v->getField<uint32_t>(36), 77u); // not swapped below 1421
        v->byteSwap();
    }
}

TEST(VertexRecords, ColorIndexTakesThePaletteColourOnlyForPlainVertices)
{
    TestDatabase db;
    osg::ref_ptr<Record> plain = db.vertex(68, osg::Vec3d());
    osg::ref_ptr<Record> normal = db.vertex(69, osg::Vec3d());
    setVertexColorIndex(plain.get(), 576); // no palette yet: packed colour stays
    EXPECT_EQ(packedBits(getVertexPackedColor(plain.get())), 0xFFFFFFFFu);
    addColorPalette(db);
    setVertexColorIndex(plain.get(), 576); // entry 4 at intensity 64
    setVertexColorIndex(normal.get(), 576);
    EXPECT_EQ(packedBits(getVertexPackedColor(plain.get())), packedBits(rgba(129, 0, 0, 255)));
    EXPECT_EQ(packedBits(getVertexPackedColor(normal.get())), 0xFFFFFFFFu);
    EXPECT_FALSE(isVertexPackedColor(plain.get()));
    EXPECT_EQ(getVertexColorIndex(plain.get()), 576);
    setVertexColorIndex(plain.get(), 4 * 128 + 127);
    EXPECT_EQ(packedBits(getVertexPackedColor(plain.get())), packedBits(rgba(255, 0, 0, 255)));
    setVertexColorIndex(plain.get(), 0x20000);
    EXPECT_EQ(packedBits(getVertexPackedColor(plain.get())), 0xFFFFFFFFu);
}

TEST(VertexRecords, ColorIndexBeyondAShortPaletteReadsWhite)
{
    // A palette of the old 512-entry size in a 16.2 database: entry 1023 lies past its bytes.
    TestDatabase db;
    addColorPalette(db, 2180);
    osg::ref_ptr<Record> v = db.vertex(68, osg::Vec3d());
    setVertexPackedColor(v.get(), rgba(1, 2, 3, 4));
    setVertexColorIndex(v.get(), 0x1FFFF);
    EXPECT_EQ(packedBits(getVertexPackedColor(v.get())), 0xFFFFFFFFu);
    EXPECT_EQ(getVertexColorIndex(v.get()), 0x1FFFF);
    // And a vertex record whose raw bytes are shorter than its kind reads neutral values.
    osg::ref_ptr<VertexRecord> shortRecord = new VertexRecord(allocateRecordData(68, 20));
    shortRecord->setFltFile(db.file.get());
    shortRecord->setColorIndex(576);
    shortRecord->setCoordinates(1, 2, 3);
    EXPECT_EQ(shortRecord->getCoordinates(), osg::Vec3d(1, 0, 0)); // only x lies inside its bytes
    EXPECT_EQ(packedBits(shortRecord->getPackedColor()), 0xFFFFFFFFu);
    shortRecord->byteSwap();
    shortRecord->byteSwap();
}

TEST(VertexRecords, ToleranceAndExactEquality)
{
    Preferences::instance()->resetValues();
    TestDatabase db;
    osg::ref_ptr<Record> a = db.vertex(69, osg::Vec3d(1.0, 0, 0));
    osg::ref_ptr<Record> near = db.vertex(69, osg::Vec3d(1.00005, 0, 0));
    auto* na = static_cast<NormalVertexRecord*>(a.get());
    EXPECT_TRUE(a->isEqual(*near));
    EXPECT_FALSE(*na == *static_cast<NormalVertexRecord*>(near.get()));
    osg::ref_ptr<Record> zero = db.vertex(68, osg::Vec3d(0, 0, 0));
    osg::ref_ptr<Record> step = db.vertex(68, osg::Vec3d(0.0001, 0, 0));
    EXPECT_FALSE(zero->isEqual(*step));
    EXPECT_FALSE(*static_cast<VertexRecord*>(zero.get()) == *static_cast<VertexRecord*>(step.get()));

    // Without colour the colour index does not count for the tolerant comparison.
    osg::ref_ptr<Record> b = db.vertex(68, osg::Vec3d(1, 2, 3));
    osg::ref_ptr<Record> c = db.vertex(68, osg::Vec3d(1, 2, 3));
    b->setField<uint32_t>(36, 10);
    c->setField<uint32_t>(36, 11);
    EXPECT_TRUE(b->isEqual(*c));
    EXPECT_FALSE(*static_cast<VertexRecord*>(b.get()) == *static_cast<VertexRecord*>(c.get()));
    EXPECT_FALSE(b->isEqual(*a)); // other kind

    // A NaN coordinate is equal to nothing, itself included.
    osg::ref_ptr<Record> nan = db.vertex(68, osg::Vec3d(std::nan(""), 0, 0));
    EXPECT_FALSE(nan->isEqual(*nan));
    EXPECT_FALSE(*static_cast<VertexRecord*>(nan.get()) == *static_cast<VertexRecord*>(nan.get()));
}

TEST(VertexRecords, ByteSwapRestoresAndLeavesPackedColour)
{
    TestDatabase db;
    for (const KindRow& row : kKinds)
    {
        SCOPED_TRACE(row.name);
        osg::ref_ptr<Record> v = db.vertex(row.opcode, osg::Vec3d(1.25, -3, 7e-3));
        setVertexColorIndex(v.get(), 1234);
        setVertexPackedColor(v.get(), rgba(10, 20, 30, 40));
        for (uint64_t at = 32; at + 4 <= row.length; at += 4)
            if (static_cast<int>(at) != row.packedColorOffset) v->setField<uint32_t>(at, 0x01020304u + at);
        const Bytes before(v->getData(), v->getData() + row.length);
        v->byteSwap();
        EXPECT_TRUE(v->isFileOrder());
        EXPECT_EQ(0, std::memcmp(v->getData() + row.packedColorOffset, &before[row.packedColorOffset], 4));
        for (uint64_t at = 4; at < row.length; at += 4)
        {
            if (static_cast<int>(at) != row.packedColorOffset)
            {
                EXPECT_NE(0, std::memcmp(v->getData() + at, &before[at], 4)) << "offset " << at;
            }
        }
        v->byteSwap();
        EXPECT_FALSE(v->isFileOrder());
        EXPECT_EQ(Bytes(v->getData(), v->getData() + row.length), before);
    }
}

TEST(VertexRecords, OrderingAcrossKindsAndFlags)
{
    TestDatabase db;
    osg::ref_ptr<Record> far = db.vertex(68, osg::Vec3d(100, 100, 100));
    osg::ref_ptr<Record> near = db.vertex(69, osg::Vec3d(-100, 0, 0));
    EXPECT_TRUE(compareVertexRecords(far.get(), near.get()));
    EXPECT_FALSE(compareVertexRecords(near.get(), far.get()));
    EXPECT_FALSE(compareVertexRecords(nullptr, far.get()));
    EXPECT_FALSE(compareVertexRecords(far.get(), nullptr));

    osg::ref_ptr<Record> soft = db.vertex(69, osg::Vec3d(1, 1, 1));
    osg::ref_ptr<Record> hard = db.vertex(69, osg::Vec3d(1, 1, 1));
    setVertexHardEdge(hard.get(), true);
    EXPECT_TRUE(compareVertexRecords(soft.get(), hard.get()));
    EXPECT_FALSE(compareVertexRecords(hard.get(), soft.get()));
    EXPECT_TRUE(*static_cast<NormalVertexRecord*>(soft.get()) < *static_cast<NormalVertexRecord*>(hard.get()));

    // Normal and texture coordinate are keys of their kinds.
    osg::ref_ptr<Record> up = db.vertex(70, osg::Vec3d(1, 1, 1));
    osg::ref_ptr<Record> down = db.vertex(70, osg::Vec3d(1, 1, 1));
    static_cast<NormalTextureVertexRecord*>(down.get())->setNormal(0, 0, -1);
    EXPECT_TRUE(compareVertexRecords(down.get(), up.get()));
    static_cast<NormalTextureVertexRecord*>(up.get())->setNormal(0, 0, -1);
    static_cast<NormalTextureVertexRecord*>(up.get())->setUv(0, 1);
    EXPECT_TRUE(compareVertexRecords(down.get(), up.get()));
    EXPECT_FALSE(compareVertexRecords(up.get(), down.get()));
}

TEST(VertexRecords, OrderingIsStrictWeakWithNaNAndInfinity)
{
    TestDatabase db;
    const double inf = std::numeric_limits<double>::infinity();
    const double nan1 = std::nan("1"), nan2 = std::nan("2"), negNan = -std::nan("1");
    const double xs[] = {0.0, -0.0, 1.0, -1.0, inf, -inf, nan1, nan2, negNan, nan1, 1e308};
    std::vector<osg::ref_ptr<Record>> vertices;
    for (double x : xs) vertices.push_back(db.vertex(68, osg::Vec3d(x, 0, 0)));
    for (float n : {0.0f, -0.0f, std::nanf("3"), std::nanf("3"), std::nanf("4")})
    {
        vertices.push_back(db.vertex(69, osg::Vec3d(0, 0, 0)));
        static_cast<NormalVertexRecord*>(vertices.back().get())->setNormal(n, 0, 0);
    }
    auto less = [](const osg::ref_ptr<Record>& a, const osg::ref_ptr<Record>& b) {
        return compareVertexRecords(a.get(), b.get());
    };
    auto same = [&](size_t i, size_t j) { return !less(vertices[i], vertices[j]) && !less(vertices[j], vertices[i]); };
    const size_t n = vertices.size();
    for (size_t i = 0; i < n; ++i)
    {
        EXPECT_FALSE(less(vertices[i], vertices[i]));
        for (size_t j = 0; j < n; ++j)
        {
            EXPECT_FALSE(less(vertices[i], vertices[j]) && less(vertices[j], vertices[i]));
            for (size_t k = 0; k < n; ++k)
            {
                if (less(vertices[i], vertices[j]) && less(vertices[j], vertices[k]))
                {
                    EXPECT_TRUE(less(vertices[i], vertices[k]));
                }
                if (same(i, j) && same(j, k))
                {
                    EXPECT_TRUE(same(i, k));
                }
            }
        }
    }
    // Equivalent exactly when the fields are equal (+0 and -0 alike); NaNs come after numbers.
    EXPECT_TRUE(same(0, 1));
    EXPECT_TRUE(same(6, 9));
    EXPECT_FALSE(same(6, 7));
    EXPECT_FALSE(same(6, 8));
    EXPECT_TRUE(less(vertices[4], vertices[6]));
    EXPECT_TRUE(less(vertices[5], vertices[3]));
    EXPECT_TRUE(same(11, 12));
    EXPECT_TRUE(same(13, 14));
    EXPECT_FALSE(same(13, 15));
    EXPECT_TRUE(less(vertices[11], vertices[13]));
}

TEST(VertexRecords, Interpolation)
{
    TestDatabase db;
    osg::ref_ptr<Record> a = db.vertex(69, osg::Vec3d(0, 0, 0));
    osg::ref_ptr<Record> b = db.vertex(69, osg::Vec3d(2, 4, -6));
    static_cast<NormalVertexRecord*>(a.get())->setNormal(1, 0, 0);
    static_cast<NormalVertexRecord*>(b.get())->setNormal(0, 1, 0);
    setVertexColorIndex(a.get(), 33);
    setVertexHardEdge(a.get(), true);
    osg::ref_ptr<Record> mid = interpolateVertices(a.get(), b.get(), 0.5);
    ASSERT_TRUE(mid.valid());
    EXPECT_NE(mid.get(), a.get());
    EXPECT_EQ(mid->getParent(), nullptr);
    EXPECT_EQ(getVertexCoordinates(mid.get()), osg::Vec3d(1, 2, -3));
    EXPECT_EQ(static_cast<NormalVertexRecord*>(mid.get())->getNormal(), osg::Vec3f(0.5f, 0.5f, 0));
    EXPECT_EQ(getVertexColorIndex(mid.get()), 33);
    EXPECT_TRUE(isVertexHardEdge(mid.get()));

    osg::ref_ptr<Record> plain = db.vertex(68, osg::Vec3d(4, 0, 0));
    osg::ref_ptr<Record> mixed = interpolateVertices(a.get(), plain.get(), 2.0); // not clamped
    EXPECT_EQ(getVertexCoordinates(mixed.get()), osg::Vec3d(8, 0, 0));
    EXPECT_EQ(static_cast<NormalVertexRecord*>(mixed.get())->getNormal(), osg::Vec3f(1, 0, 0));

    osg::ref_ptr<Record> u = db.vertex(71, osg::Vec3d());
    osg::ref_ptr<Record> w = db.vertex(71, osg::Vec3d());
    static_cast<TextureVertexRecord*>(w.get())->setUv(1, 2);
    osg::ref_ptr<Record> quarter = interpolateVertices(u.get(), w.get(), 0.25);
    EXPECT_EQ(static_cast<TextureVertexRecord*>(quarter.get())->getUv(), osg::Vec2f(0.25f, 0.5f));

    osg::ref_ptr<VertexRecord> orphan = new VertexRecord;
    EXPECT_EQ(interpolateVertices(orphan.get(), b.get(), 0.5), nullptr);
    EXPECT_EQ(interpolateVertices(nullptr, b.get(), 0.5), nullptr);
}

TEST(VertexRecords, Conversions)
{
    TestDatabase db;
    osg::ref_ptr<Record> v = db.vertex(70, osg::Vec3d(1, 2, 3));
    setVertexPackedColor(v.get(), rgba(9, 8, 7, 6));
    setVertexHardEdge(v.get(), true);
    static_cast<NormalTextureVertexRecord*>(v.get())->setNormal(0, 0, 1);
    static_cast<NormalTextureVertexRecord*>(v.get())->setUv(0.5f, 0.25f);
    VertexListRecord* list = db.face({db.vertex(68, osg::Vec3d()), v.get(), v.get()});

    osg::ref_ptr<Record> plain = convertToVertex(v.get(), list);
    ASSERT_TRUE(plain.valid());
    EXPECT_EQ(plain->getOpcode(), 68);
    EXPECT_EQ(plain->getField<uint16_t>(6), 0x9000);
    EXPECT_EQ(packedBits(getVertexPackedColor(plain.get())), packedBits(rgba(9, 8, 7, 6)));
    EXPECT_EQ(getVertexCoordinates(plain.get()), osg::Vec3d(1, 2, 3));
    EXPECT_EQ(list->getVertex(1), plain.get()); // the first reference only
    EXPECT_EQ(list->getVertex(2), v.get());

    // Back to a normal texture vertex: nothing of the normal or UV came along.
    osg::ref_ptr<Record> again = convertToNormalTextureVertex(plain.get(), list);
    auto* nt = static_cast<NormalTextureVertexRecord*>(again.get());
    EXPECT_EQ(nt->getNormal(), osg::Vec3f(0, 0, 0));
    EXPECT_EQ(nt->getUv(), osg::Vec2f(0, 0));
    EXPECT_EQ(list->getVertex(1), again.get());

    // An indexed colour moves with the whole flags word; the normal and its frozen flag too.
    osg::ref_ptr<Record> indexed = db.vertex(69, osg::Vec3d(4, 5, 6));
    setVertexColorIndex(indexed.get(), 700);
    static_cast<NormalVertexRecord*>(indexed.get())->setNormal(0, 1, 0);
    static_cast<NormalVertexRecord*>(indexed.get())->setNormalFrozen(true);
    osg::ref_ptr<Record> textured = convertToNormalTextureVertex(indexed.get(), list); // not in the list
    EXPECT_EQ(getVertexColorIndex(textured.get()), 700);
    EXPECT_EQ(textured->getField<uint16_t>(6), 0x4000);
    EXPECT_EQ(static_cast<NormalTextureVertexRecord*>(textured.get())->getNormal(), osg::Vec3f(0, 1, 0));
    EXPECT_EQ(list->indexOf(textured.get()), -1);
    EXPECT_EQ(list->getNumVertices(), 3);

    EXPECT_EQ(convertToTextureVertex(nullptr, list), nullptr);
    osg::ref_ptr<VertexRecord> orphan = new VertexRecord;
    EXPECT_EQ(convertToNormalVertex(orphan.get(), list), nullptr);
}

// A stored vertex converted in place of its bytes gives the bytes of the record the
// conversion of its record makes: every kind, packed and indexed colours, no colour,
// the hard-edge and frozen-normal flags.
TEST(VertexRecords, StoredBytesConvertAsTheirRecordsDo)
{
    TestDatabase db;
    for (int from = 68; from <= 71; ++from)
        for (int colour = 0; colour < 3; ++colour)
            for (uint16_t flags : {uint16_t(0), uint16_t(VERTEX_HARD_EDGE), uint16_t(VERTEX_NORMAL_FROZEN)})
            {
                osg::ref_ptr<Record> v = db.vertex(from, osg::Vec3d(1.5, -2, 1e9));
                if (colour == 0) setVertexPackedColor(v.get(), rgba(9, 8, 7, 6));
                if (colour == 1) setVertexColorIndex(v.get(), 700);
                v->setField<uint16_t>(6, static_cast<uint16_t>(v->getField<uint16_t>(6) | flags));
                if (from == 69 || from == 70) v->setField<float>(36, 0.75f);
                if (from == 70) v->setField<float>(48, 0.25f);
                if (from == 71) v->setField<float>(36, 0.5f);
                for (int to : {69, 70})
                {
                    osg::ref_ptr<Record> made = to == 69 ? convertToNormalVertex(v.get(), nullptr)
                                                         : convertToNormalTextureVertex(v.get(), nullptr);
                    ASSERT_TRUE(made.valid());
                    std::vector<unsigned char> bytes(made->getDataLength() + 8, 0xAB);
                    ASSERT_EQ(convertVertexBytes(v->getData(), to, bytes.data()), made->getDataLength());
                    EXPECT_EQ(std::memcmp(bytes.data(), made->getData(), made->getDataLength()), 0)
                        << from << " to " << to << ", colour " << colour << ", flags " << flags;
                }
            }
    osg::ref_ptr<Record> v = db.vertex(68, osg::Vec3d());
    unsigned char room[64] = {};
    EXPECT_EQ(convertVertexBytes(v->getData(), 71, room), 0u);
    osg::ref_ptr<Record> list = db.file->createRecord(72);
    EXPECT_EQ(convertVertexBytes(list->getData(), 70, room), 0u);
}

TEST(VertexRecords, FreeFunctionsOnOtherRecords)
{
    TestDatabase db;
    osg::ref_ptr<Record> comment = db.file->createRecord(31);
    EXPECT_EQ(getVertexCoordinates(nullptr), osg::Vec3d(0, 0, 0));
    EXPECT_EQ(getVertexCoordinates(comment.get()), osg::Vec3d(0, 0, 0));
    EXPECT_FALSE(isVertexHardEdge(nullptr));
    EXPECT_FALSE(isVertexPackedColor(comment.get()));
    EXPECT_EQ(packedBits(getVertexPackedColor(nullptr)), 0xFFFFFFFFu);
    EXPECT_EQ(getVertexColorIndex(comment.get()), -1);
    const Bytes before(comment->getData(), comment->getData() + comment->getDataLength());
    setVertexCoordinates(comment.get(), osg::Vec3d(1, 1, 1));
    setVertexHardEdge(comment.get(), true);
    setVertexPackedColor(comment.get(), rgba(1, 1, 1, 1));
    setVertexColorIndex(comment.get(), 5);
    setVertexHardEdge(nullptr, true);
    setVertexColorIndex(nullptr, 5);
    EXPECT_EQ(Bytes(comment->getData(), comment->getData() + comment->getDataLength()), before);
    EXPECT_FALSE(isVertexRecord(comment.get()));
    EXPECT_FALSE(compareVertexRecords(comment.get(), comment.get()));
}
