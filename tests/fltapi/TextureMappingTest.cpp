#include "FltTestUtil.h"

#include <fltapi/TextureRecords.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>

using namespace fltapi;
using namespace flttest;

namespace {

osg::ref_ptr<TextureMappingPaletteRecord> mappingOf(FltFile* file, int type)
{
    osg::ref_ptr<TextureMappingPaletteRecord> m = static_cast<TextureMappingPaletteRecord*>(file->createRecord(112));
    m->setType(type);
    return m;
}

osg::Vec3d project(const osg::Matrixd& m, const osg::Vec3d& p) { return p * m; }

void expectNear(const osg::Vec3d& a, const osg::Vec3d& b, double eps = 1e-9)
{
    EXPECT_NEAR(a.x(), b.x(), eps);
    EXPECT_NEAR(a.y(), b.y(), eps);
    EXPECT_NEAR(a.z(), b.z(), eps);
}

} // namespace

TEST(TextureMappingRecord, DefaultsAndTypes)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<TextureMappingPaletteRecord> m = mappingOf(file.get(), 0);
    EXPECT_EQ(m->getDataLength(), 168u);
    EXPECT_EQ(m->getSize(1570), 168u);
    EXPECT_EQ(m->getIndex(), 0);
    EXPECT_EQ(m->getName(), "");
    EXPECT_FALSE(m->isWarped());

    m->setIndex(7);
    m->setName("abcdefghijklmnopqrst", true);
    EXPECT_EQ(m->getName(), "abcdefghijklmnopqrs");
    m->setType(1);
    EXPECT_EQ(m->getDataLength(), 400u);
    EXPECT_EQ(m->getSize(1570), 392u);
    EXPECT_EQ(m->getSize(1600), 400u);
    EXPECT_EQ(m->getPutState(), 0);
    EXPECT_EQ(m->getActiveGeometryPoint(), 1);
    EXPECT_EQ(m->getActiveTexturePoint(), 1);
    EXPECT_EQ(m->getUvDisplayType(), 2);
    EXPECT_EQ(m->getURepetition(), 1.0f);
    EXPECT_EQ(m->getVRepetition(), 1.0f);
    m->setGeometryPoint(4, {1, 2, 3});
    EXPECT_EQ(m->getGeometryPoint(4), osg::Vec3d());
    m->setPutState(4);
    EXPECT_EQ(m->getPutState(), 0);

    m->setType(5);
    m->setType(1);
    EXPECT_EQ(m->getIndex(), 7);
    EXPECT_EQ(m->getName(), "abcdefghijklmnopqrs");
    EXPECT_EQ(m->getMatrix(), osg::Matrixd(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0));

    m->setType(2);
    EXPECT_EQ(m->getDataLength(), 584u);
    EXPECT_EQ(m->getSize(1570), 576u);
    EXPECT_EQ(m->getSize(1580), 584u);
    m->setGeometryPoint(4, {1, 2, 3});
    EXPECT_EQ(m->getVec3dField(408), osg::Vec3d(1, 2, 3));
    m->setPutState(4);
    EXPECT_EQ(m->getPutState(), 4);

    m->setType(4);
    EXPECT_EQ(m->getURepetition(), 1.0f);
    EXPECT_EQ(m->getUvDisplayType(), 2);
    m->setType(5);
    m->setWarped(true);
    EXPECT_EQ(m->getSize(1620), 760u);
}

// A warped mapping keeps its warp block through a change of type.
TEST(TextureMappingRecord, SetTypeCarriesTheWarpBlock)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<TextureMappingPaletteRecord> m = mappingOf(file.get(), 4);
    Bytes bytes = recordBytes(*m);
    bytes.resize(208 + 400, 0x5A);
    bytes[2] = static_cast<unsigned char>((208 + 400) & 0xFF);
    bytes[3] = static_cast<unsigned char>((208 + 400) >> 8);
    unsigned char* buffer = new unsigned char[bytes.size()];
    std::memcpy(buffer, bytes.data(), bytes.size());
    m->setData(buffer);
    m->setWarped(true);
    m->setType(5);
    ASSERT_EQ(m->getDataLength(), 760u);
    EXPECT_TRUE(m->isWarped());
    EXPECT_EQ(m->getData()[360], 0x5A);
    EXPECT_EQ(m->getData()[759], 0x5A);
}

TEST(TextureMappingRecord, EqualityAndEquivalence)
{
    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<TextureMappingPaletteRecord> a = mappingOf(file.get(), 1), b = mappingOf(file.get(), 1);
    b->setIndex(3);
    EXPECT_TRUE(a->isEquivalent(*b));
    b->setGeometryPoint(3, {0, 0, 1});
    EXPECT_FALSE(a->isEquivalent(*b));

    osg::ref_ptr<TextureMappingPaletteRecord> c = mappingOf(file.get(), 2), d = mappingOf(file.get(), 2);
    d->setTexturePoint(4, {1, 0, 0});
    EXPECT_FALSE(c->isEquivalent(*d));

    osg::Matrixd m;
    c->setMatrix(m);
    m(1, 2) = 0.00005;
    d->setMatrix(m);
    EXPECT_TRUE(c->isEqual(*d)); // type parameters are not compared
    m(1, 2) = 0.001;
    d->setMatrix(m);
    EXPECT_FALSE(c->isEqual(*d));
}

// Two swaps restore every byte; the repetitions are swapped by revision; a put mapping
// of an old revision gains its repetitions when read and loses them when written so.
TEST(TextureMappingRecord, ByteSwapAndOldRevisions)
{
    for (int type : {1, 2, 4, 5})
    {
        osg::ref_ptr<FltFile> file = databaseOfRevision();
        osg::ref_ptr<TextureMappingPaletteRecord> m = mappingOf(file.get(), type);
        m->setWarped(true);
        const uint64_t size = m->getSize(1620);
        unsigned char* buffer = new unsigned char[size];
        for (size_t i = 0; i < size; ++i) buffer[i] = static_cast<unsigned char>(i * 7);
        std::memcpy(buffer, m->getData(), 4);
        setRecordLength(buffer, size);
        m->setData(buffer);
        m->setField<int32_t>(32, type);
        m->setField<int32_t>(36, 1);
        const Bytes before = recordBytes(*m);
        m->byteSwap();
        m->byteSwap();
        EXPECT_EQ(recordBytes(*m), before) << type;
    }

    struct Case
    {
        int revision, type;
        bool swapped;
    };
    for (const Case c : {Case{1590, 1, false}, Case{1590, 2, true}, Case{1570, 1, false}, Case{1570, 2, false}})
    {
        osg::ref_ptr<FltFile> file = databaseOfRevision(c.revision);
        osg::ref_ptr<TextureMappingPaletteRecord> m = mappingOf(file.get(), c.type);
        const uint64_t at = c.type == 1 ? 392 : 576;
        const float before = m->getField<float>(at);
        m->byteSwap();
        EXPECT_EQ(m->getField<float>(at) == before, !c.swapped) << c.revision << " " << c.type;
    }

    // A three-point put of revision 15.7 (392 bytes and a warp block) read, then written.
    osg::ref_ptr<FltFile> old = databaseOfRevision(1570);
    Bytes body(392 + 400 - 4, 0);
    auto putBE32 = [&](size_t at, uint32_t v) {
        for (int k = 0; k < 4; ++k) body[at - 4 + k] = static_cast<unsigned char>(v >> (24 - 8 * k));
    };
    putBE32(8, 12);     // index
    putBE32(32, 1);     // type
    putBE32(36, 1);     // warped
    putBE32(392, 77);   // first word of the warp block
    const Bytes raw = rawRecord(112, Bytes(body.begin(), body.end()));
    unsigned char* buffer = new unsigned char[raw.size()];
    std::memcpy(buffer, raw.data(), raw.size());
    const uint16_t op = 112, length = static_cast<uint16_t>(raw.size());
    std::memcpy(buffer, &op, 2);
    std::memcpy(buffer + 2, &length, 2);
    osg::ref_ptr<Record> made = old->createRecordFromData(buffer);
    made->setFileOrder(true);
    made->byteSwap();
    auto* m = static_cast<TextureMappingPaletteRecord*>(made.get());
    EXPECT_EQ(m->getDataLength(), 800u);
    EXPECT_EQ(m->getIndex(), 12);
    EXPECT_EQ(m->getURepetition(), 1.0f);
    EXPECT_EQ(m->getField<int32_t>(400), 77);

    zelktest::TempDir tmp;
    FileOutput out(old.get(), 1570);
    ASSERT_TRUE(out.open(tmp.file("put.flt")));
    ASSERT_TRUE(m->write(out));
    ASSERT_TRUE(out.close());
    const Bytes written = zelktest::readBytes(tmp.file("put.flt"));
    ASSERT_EQ(written.size(), raw.size());
    for (size_t i = 0; i < raw.size(); ++i) ASSERT_EQ(written[i], raw[i]) << i;
    EXPECT_EQ(m->getDataLength(), 800u);
}

// Worked examples of the projections.
TEST(TextureMappingProjections, Examples)
{
    osg::Vec3d g1(0, 0, 0), g2(1, 0, 0), g3(1, 1, 0), g4 = g3 - (g2 - g1);
    osg::Vec3d t1 = g1, t2 = g2, t3 = g3, t4 = g4;
    const osg::Matrixd three = TextureMappingPaletteRecord::calculatePutMatrix(g1, g2, g3, g4, t1, t2, t3, t4, false);
    expectNear(project(three, {0.5, 0.5, 0}), {0.5, 0.5, 0});

    osg::Vec3d h1(0, 0, 0), h2(2, 0, 0), h3(1.5, 1, 0), h4(0.5, 1, 0);
    osg::Vec3d u1(0, 0, 0), u2(1, 0, 0), u3(1, 1, 0), u4(0, 1, 0);
    const osg::Matrixd four = TextureMappingPaletteRecord::calculatePutMatrix(h1, h2, h3, h4, u1, u2, u3, u4, true);
    expectNear(project(four, h1), u1);
    expectNear(project(four, h2), u2);
    expectNear(project(four, h3), u3);
    expectNear(project(four, h4), u4);
    expectNear(project(four, {1, 0.5, 0}), {0.5, 1.0 / 3, 0});

    osg::ref_ptr<FltFile> file = databaseOfRevision();
    osg::ref_ptr<TextureMappingPaletteRecord> radial = mappingOf(file.get(), 5);
    radial->setEndPoint1({0, 0, 0});
    radial->setEndPoint2({0, 0, 2});
    radial->updateMatrices();
    EXPECT_DOUBLE_EQ(radial->getAxisLength(), 2.0);
    const osg::Matrixd frame = radial->getRadialFrame();
    expectNear({frame(0, 0), frame(0, 1), frame(0, 2)}, {1, 0, 0});
    expectNear({frame(1, 0), frame(1, 1), frame(1, 2)}, {0, 1, 0});
    expectNear({frame(2, 0), frame(2, 1), frame(2, 2)}, {0, 0, 1});
    expectNear(radial->calculateRadialUv({1, 0, 1}, false), {0.25, 0.5, 0});
    // Coincident end points keep the frame, the trackplane and the axis length.
    const osg::Matrixd track = radial->getTrackplaneMatrix();
    radial->setEndPoint1({5, 5, 5});
    radial->setEndPoint2({5, 5, 5});
    radial->updateMatrices();
    EXPECT_EQ(radial->getTrackplaneMatrix(), track);
    EXPECT_DOUBLE_EQ(radial->getAxisLength(), 2.0);
    // A centre line along the X axis still gives an orthonormal frame.
    radial->setEndPoint1({0, 0, 0});
    radial->setEndPoint2({3, 0, 0});
    radial->updateMatrices();
    const osg::Matrixd x = radial->getRadialFrame();
    const osg::Vec3d u(x(0, 0), x(0, 1), x(0, 2)), w(x(1, 0), x(1, 1), x(1, 2));
    EXPECT_NEAR(u.length(), 1, 1e-12);
    EXPECT_NEAR(w.length(), 1, 1e-12);
    EXPECT_NEAR(u * osg::Vec3d(1, 0, 0), 0, 1e-12);
    EXPECT_NE(radial->calculateRadialUv({1, 1, 0}, false).x(), radial->calculateRadialUv({1, 0, 1}, false).x());

    osg::ref_ptr<TextureMappingPaletteRecord> sphere = mappingOf(file.get(), 4);
    sphere->setSphericalCenter({1, 2, 3});
    bool onAxis = false;
    expectNear(sphere->calculateSphericalUv({2, 2, 3}, false, onAxis), {0.5, -0.5, 0});
    expectNear(sphere->calculateSphericalUv({2, 2, 3}, true, onAxis), {0.5, -0.5, 0});
    expectNear(sphere->calculateSphericalUv({1, 1, 3}, false, onAxis), {0.25, -0.5, 0});
    expectNear(sphere->calculateSphericalUv({1, 1, 3}, true, onAxis), {1.25, -0.5, 0});
    EXPECT_FALSE(onAxis);
    sphere->setSphericalScale(0);
    EXPECT_EQ(sphere->calculateSphericalUv({1, 2, 9}, false, onAxis), osg::Vec3d());
    EXPECT_TRUE(onAxis);

    std::vector<double> longitudes, latitudes;
    const osg::Vec3d X(1, 0, 0), Y(0, 1, 0), Z(0, 0, 1);
    EXPECT_FALSE(TextureMappingPaletteRecord::calculateSphericalAngles({{0, 0, 1}, {1, 0, 0}, {0, -1, 0}}, {}, X, Y,
                                                                      Z, longitudes, latitudes, true, true));
    EXPECT_EQ(longitudes[0], -999.0);
    EXPECT_NEAR(longitudes[2], 270.0, 1e-9);
}
