#include "FltTestUtil.h"

#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>

#include <framework/base/Preferences.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace fltapi;
using namespace flttest;

namespace {

void expectNear(const osg::Vec3d& a, const osg::Vec3d& b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-5);
    EXPECT_NEAR(a.y(), b.y(), 1e-5);
    EXPECT_NEAR(a.z(), b.z(), 1e-5);
}

osg::ref_ptr<DofRecord> dofWithFrame(const osg::Vec3d& origin, const osg::Vec3d& onX, const osg::Vec3d& inXY)
{
    osg::ref_ptr<DofRecord> dof = new DofRecord;
    dof->setOrigin(origin);
    dof->setPointOnXAxis(onX);
    dof->setPointInXYPlane(inXY);
    return dof;
}

Bytes bytesOf(const Record& record) { return Bytes(record.getData(), record.getData() + record.getDataLength()); }

} // namespace

TEST(Dof, DefaultRecord)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<DofRecord> dof = static_cast<DofRecord*>(file->createRecord(14));
    ASSERT_EQ(dof->getDataLength(), 384u);
    EXPECT_EQ(dof->getSize(1420), 384u);
    EXPECT_TRUE(dof->getLocalCoordinateSystem().isIdentity());
    EXPECT_TRUE(dof->getMatrix().isIdentity());
    EXPECT_EQ(dof->getPointOnXAxis(), osg::Vec3d(1, 0, 0));
    EXPECT_EQ(dof->getPointInXYPlane(), osg::Vec3d(1, 1, 0));
    EXPECT_EQ(dof->getMaxXScale(), 1.0);
    EXPECT_EQ(dof->getCurrentZScale(), 1.0);
    EXPECT_EQ(dof->getMinYScale(), 0.0);

    unsigned char* filled = allocateRecordData(14, 384);
    std::memset(filled + 4, 0x55, 380);
    FltFile::fillDefaults(14, filled);
    EXPECT_EQ(std::memcmp(filled, dof->getData(), 384), 0);
    freeRecordData(filled);

    // Every field swaps and swaps back.
    for (size_t i = 4; i < 384; ++i) dof->getData()[i] = static_cast<unsigned char>(i * 7);
    const Bytes before = bytesOf(*dof);
    dof->byteSwap();
    EXPECT_NE(bytesOf(*dof), before);
    EXPECT_EQ(dof->getData()[380], before[380]); // the reserved word stays
    dof->byteSwap();
    EXPECT_EQ(bytesOf(*dof), before);

    dof->setFlags(0);
    dof->setZScaleLimited(true);
    dof->setYawLimited(true);
    EXPECT_EQ(dof->getFlags(), 0x04800000u);
    dof->setYawLimited(false);
    EXPECT_EQ(dof->getFlags(), 0x00800000u);

    // The preview switches are not copied.
    dof->setUseCurrentRotation(true);
    osg::ref_ptr<Record> copy = dof->clone(nullptr);
    EXPECT_FALSE(static_cast<DofRecord*>(copy.get())->isUseCurrentRotation());
    EXPECT_TRUE(static_cast<DofRecord*>(copy.get())->isUseCurrentTranslation());
}

TEST(Dof, FrameAndCurrentValues)
{
    // The local x axis is world y, local y is world -x: current x = 2 moves by (0, 2, 0).
    osg::ref_ptr<DofRecord> dof = dofWithFrame({10, 0, 0}, {10, 1, 0}, {9, 1, 0});
    const osg::Matrixd local = dof->getLocalCoordinateSystem();
    expectNear(osg::Vec3d(1, 0, 0) * local, osg::Vec3d(10, 1, 0));
    expectNear(osg::Vec3d(0, 1, 0) * local, osg::Vec3d(9, 0, 0));
    expectNear(osg::Vec3d(0, 0, 1) * local, osg::Vec3d(10, 0, 1));
    dof->setCurrentX(2);
    expectNear(osg::Vec3d(3, 4, 5) * dof->getMatrix(), osg::Vec3d(3, 6, 5));

    // Yaw turns x onto y; together, yaw acts before roll and roll before pitch.
    dof = new DofRecord;
    dof->setCurrentYaw(90);
    expectNear(osg::Vec3d(1, 0, 0) * dof->getMatrix(), osg::Vec3d(0, 1, 0));
    dof->setCurrentRoll(90);
    dof->setCurrentPitch(90);
    expectNear(osg::Vec3d(1, 0, 0) * dof->getMatrix(), osg::Vec3d(0, 0, 1));

    // Scale about the frame's origin.
    dof = dofWithFrame({5, 0, 0}, {6, 0, 0}, {6, 1, 0});
    dof->setCurrentXScale(2);
    expectNear(osg::Vec3d(5, 0, 0) * dof->getMatrix(), osg::Vec3d(5, 0, 0));
    expectNear(osg::Vec3d(6, 0, 0) * dof->getMatrix(), osg::Vec3d(7, 0, 0));
}

TEST(Dof, DegenerateFramesStillGiveFiniteMatrices)
{
    struct Case
    {
        const char* what;
        osg::Vec3d onX, inXY;
        osg::Vec3d x, y, z; // the expected rows
    };
    const std::vector<Case> cases = {
        {"point on x axis at the origin", {0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {"plane point on the x axis", {0.6, 0, 0.8}, {1.2, 0, 1.6}, {0.6, 0, 0.8}, {0, 0.6, 0}, {0, 0, 1}},
        {"x axis along z, plane point on it", {0, 0, 3}, {0, 0, 5}, {0, 0, 1}, {0, -1, 0}, {1, 0, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        osg::ref_ptr<DofRecord> dof = dofWithFrame({0, 0, 0}, c.onX, c.inXY);
        const osg::Matrixd local = dof->getLocalCoordinateSystem();
        expectNear(osg::Vec3d(local(0, 0), local(0, 1), local(0, 2)), c.x);
        expectNear(osg::Vec3d(local(1, 0), local(1, 1), local(1, 2)), c.y);
        expectNear(osg::Vec3d(local(2, 0), local(2, 1), local(2, 2)), c.z);
        dof->setCurrentX(1);
        const osg::Matrixd m = dof->getMatrix();
        for (int k = 0; k < 16; ++k) EXPECT_TRUE(std::isfinite(m(k / 4, k % 4))) << k;
        expectNear(osg::Vec3d() * m, c.x); // one step along the local x axis
    }
}

TEST(Dof, ReadingTurnsNotApplicableFrameCoordinatesToZero)
{
    const double na = -100000000.0;
    Bytes record = rawRecord(14, Bytes(380, 0));
    putBE<double>(record, 16, na);      // origin x
    putBE<double>(record, 88 + 8, na);  // max z: not a frame coordinate
    putBE<double>(record, 168, na);     // current x
    putBE<double>(record, 40, 1.0);
    putBE<double>(record, 64, 1.0);
    putBE<double>(record, 72, 1.0);
    Bytes data = record;
    append(data, rawRecord(11)); // what follows the node in its parent's list
    zelktest::TempDir tmp;
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("dof.flt"), data));

    MessageCapture hooks;
    for (bool convert : {true, false})
    {
        SCOPED_TRACE(convert);
        Preferences::instance()->convertNaToZero = convert;
        osg::ref_ptr<FltFile> file = new FltFile;
        bool ok = false;
        osg::ref_ptr<DofRecord> dof = readNodeAs<DofRecord>(tmp.file("dof.flt"), file.get(), ok);
        ASSERT_TRUE(dof.valid());
        EXPECT_TRUE(ok);
        EXPECT_EQ(dof->getOrigin().x(), convert ? 0.0 : na);
        EXPECT_EQ(dof->getMaxZ(), na);
        EXPECT_EQ(dof->getCurrentX(), na);
        EXPECT_EQ(file->isModifiedByReading(), convert);
    }
    Preferences::instance()->convertNaToZero = true;
    ASSERT_EQ(hooks.infos.size(), 1u);
    EXPECT_EQ(hooks.infos[0], (MessageCapture::Message{"At least one N/A value was changed to zero.", 2}));
}

TEST(NamedNodes, DefaultNamesAndTheNameRegistry)
{
    struct Case
    {
        int opcode;
        std::string prefix;
    };
    for (const Case& c : std::vector<Case>{{14, "dof"}, {73, "l"}, {96, "sw"}})
    {
        SCOPED_TRACE(c.prefix);
        osg::ref_ptr<FltFile> file = new FltFile;
        osg::ref_ptr<PrimNodeRecord> loose = static_cast<PrimNodeRecord*>(file->createRecord(c.opcode));
        loose->setDefaultName(); // no header: nothing
        EXPECT_EQ(loose->getName(), "");

        osg::ref_ptr<HeaderRecord> header = static_cast<HeaderRecord*>(file->createRecord(1));
        file->setHeader(header.get());
        ASSERT_TRUE(file->checkName(c.prefix + "4", c.opcode, false)); // the next number is 5
        ASSERT_TRUE(file->checkName(c.prefix + "5", -1, false));
        {
            osg::ref_ptr<PrimNodeRecord> node = static_cast<PrimNodeRecord*>(file->createRecord(c.opcode));
            header->addChild(node.get(), true);
            node->setDefaultName();
            EXPECT_EQ(node->getName(), c.prefix + "6");
            EXPECT_EQ(file->countName(c.prefix + "6"), 1u);
            node->setName("a_longer_name", false);
            EXPECT_EQ(node->getName(), "a_longer_name");
            EXPECT_EQ(node->getField<char>(10), 'e');
            EXPECT_EQ(node->getField<char>(11), '\0');
            // A node that keeps its place when its parent lets it go (as the shared top
            // record of an external file does) gives its name back as it goes.
            header->removeAllChildren();
            EXPECT_EQ(node->getPosition(), 0);
            EXPECT_EQ(file->countName("a_longer_name"), 1u);
        }
        EXPECT_EQ(file->countName("a_longer_name"), 0u);
    }
}

TEST(Lod, DefaultsFieldsAndRevisions)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<LodRecord> lod = static_cast<LodRecord*>(file->createRecord(73));
    ASSERT_EQ(lod->getDataLength(), 80u);
    EXPECT_EQ(lod->getSwitchInDistance(), 10000000.0);
    EXPECT_EQ(lod->getSwitchOutDistance(), 0.0);
    EXPECT_EQ(lod->getSize(1570), 72u);
    EXPECT_EQ(lod->getSize(1580), 80u);
    lod->setFreezeCenter(true);
    lod->setUsePreviousSlantRange(true);
    EXPECT_EQ(lod->getField<uint32_t>(36), 0xA0000000u);
    lod->setFreezeCenter(false);
    EXPECT_TRUE(lod->isUsePreviousSlantRange());
    EXPECT_FALSE(lod->isAdditiveLodsBelow());
    EXPECT_EQ(lod->getField<uint32_t>(36), 0x80000000u);

    // A 15.7 LOD (72 bytes) reads padded with the defaults and writes back as it was.
    Bytes record = rawRecord(73, textBody("l3", 68));
    putBE<double>(record, 16, 500.0);
    putBE<double>(record, 24, 20.0);
    putBE<int16_t>(record, 32, 7);
    putBE<uint32_t>(record, 36, 0x40000000u);
    putBE<double>(record, 48, -2.5);
    putBE<double>(record, 64, 3.0);
    Bytes data = record;
    append(data, rawRecord(11));
    zelktest::TempDir tmp;
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("lod.flt"), data));
    bool ok = false;
    osg::ref_ptr<LodRecord> read = readNodeAs<LodRecord>(tmp.file("lod.flt"), file.get(), ok);
    ASSERT_TRUE(read.valid());
    EXPECT_EQ(read->getDataLength(), 80u);
    EXPECT_EQ(read->getName(), "l3");
    EXPECT_EQ(read->getSwitchInDistance(), 500.0);
    EXPECT_EQ(read->getSwitchOutDistance(), 20.0);
    EXPECT_EQ(read->getField<int16_t>(32), 7);
    EXPECT_TRUE(read->isAdditiveLodsBelow());
    EXPECT_EQ(read->getCenter(), osg::Vec3d(0, -2.5, 0));
    EXPECT_EQ(read->getTransitionRange(), 3.0);
    EXPECT_EQ(read->getField<double>(72), 0.0);

    for (uint32_t revision : {1570u, 1620u})
    {
        FileOutput out;
        out.setTargetRevision(revision);
        ASSERT_TRUE(out.open(tmp.file("out.flt")));
        ASSERT_TRUE(out.writeRecord(*read));
        ASSERT_TRUE(out.close());
        Bytes expected = record;
        if (revision == 1620)
        {
            expected.resize(80, 0);
            expected[3] = 80;
        }
        EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), expected) << revision;
    }
}

TEST(Lod, OldLodIsCarriedAsRead)
{
    osg::ref_ptr<FltFile> file = new FltFile;
    Bytes body(36);
    for (size_t i = 0; i < body.size(); ++i) body[i] = static_cast<unsigned char>(i + 1);
    const Bytes record = rawRecord(3, body);
    zelktest::TempDir tmp;
    Bytes data = record;
    append(data, rawRecord(11));
    ASSERT_TRUE(zelktest::writeBytes(tmp.file("old.flt"), data));
    bool ok = false;
    osg::ref_ptr<OldLodRecord> old = readNodeAs<OldLodRecord>(tmp.file("old.flt"), file.get(), ok);
    ASSERT_TRUE(old.valid());
    EXPECT_STREQ(old->className(), "OldLodRecord");
    EXPECT_EQ(old->getName(), "?");
    EXPECT_EQ(old->getField<uint32_t>(12), 0x090A0B0Cu); // switch-in distance in host order
    EXPECT_EQ(old->getField<uint16_t>(20), 0x1112u);
    ASSERT_TRUE(writeTree(*old, tmp.file("out.flt")));
    EXPECT_EQ(zelktest::readBytes(tmp.file("out.flt")), record);
}
