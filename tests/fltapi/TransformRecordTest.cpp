#include "FltTestUtil.h"

#include <fltapi/TransformRecords.h>

#include <framework/base/Preferences.h>
#include <support/TestSupport.h>

#include <osg/Matrixf>

#include <gtest/gtest.h>

#include <cstring>

using namespace fltapi;
using namespace flttest;

namespace {

using Message = MessageCapture::Message;

const Message CORRECTED{"At least one transformation was corrected.", 5};
const Message NA_CHANGED{"At least one N/A value was changed to zero.", 2};

void expectNear(const osg::Vec3d& a, const osg::Vec3d& b)
{
    EXPECT_NEAR(a.x(), b.x(), 1e-6);
    EXPECT_NEAR(a.y(), b.y(), 1e-6);
    EXPECT_NEAR(a.z(), b.z(), 1e-6);
}

struct TransformFixture : testing::Test
{
    osg::ref_ptr<FltFile> file = new FltFile;

    template <class T>
    osg::ref_ptr<T> make()
    {
        return static_cast<T*>(file->createRecord(T::OPCODE));
    }
    osg::ref_ptr<TranslateRecord> translate(const osg::Vec3d& delta)
    {
        osg::ref_ptr<TranslateRecord> r = make<TranslateRecord>();
        r->setDelta(delta);
        return r;
    }
    osg::ref_ptr<ScaleRecord> scale(float s)
    {
        osg::ref_ptr<ScaleRecord> r = make<ScaleRecord>();
        r->setScale(osg::Vec3f(s, s, s));
        return r;
    }
    osg::ref_ptr<RotateAboutEdgeRecord> edgeRotation()
    {
        osg::ref_ptr<RotateAboutEdgeRecord> r = make<RotateAboutEdgeRecord>();
        r->setFirstPoint(osg::Vec3d(1, 0, 0));
        r->setSecondPoint(osg::Vec3d(1, 0, 1));
        r->setAngle(90);
        return r;
    }
    /// A node holding `describing` then a Matrix record with `matrix`, attached and
    /// read as subtree reading does.
    osg::ref_ptr<TestNodeRecord> readNode(const std::vector<osg::ref_ptr<Record>>& describing,
                                          const osg::Matrixd& matrix, osg::ref_ptr<MatrixRecord>& matrixRecord)
    {
        osg::ref_ptr<TestNodeRecord> node = new TestNodeRecord;
        node->setFltFile(file.get());
        for (const auto& r : describing) node->addChild(r.get(), true);
        matrixRecord = make<MatrixRecord>();
        matrixRecord->setMatrix(matrix);
        node->addChild(matrixRecord.get(), true);
        FileInput unused;
        EXPECT_TRUE(matrixRecord->read(unused));
        return node;
    }
    static std::vector<Record*> childrenOf(const PrimNodeRecord& node)
    {
        std::vector<Record*> out;
        for (const auto& c : node.getChildren()) out.push_back(c.get());
        return out;
    }
};

} // namespace

TEST_F(TransformFixture, DefaultsAndFactoryFillers)
{
    // Every class's default record equals what the factory's filler gives a zeroed buffer.
    for (int opcode : {49, 94, 76, 78, 79, 80, 81, 82})
    {
        SCOPED_TRACE(opcode);
        osg::ref_ptr<Record> r = file->createRecord(opcode);
        ASSERT_EQ(r->getDataLength(), FltFile::getDefaultSize(opcode));
        EXPECT_EQ(r->getSize(1570), r->getDataLength());
        unsigned char* filled = allocateRecordData(static_cast<uint16_t>(opcode), r->getDataLength());
        std::memset(filled + 4, 0x55, r->getDataLength() - 4);
        FltFile::fillDefaults(opcode, filled);
        EXPECT_EQ(std::memcmp(filled, r->getData(), r->getDataLength()), 0);
        freeRecordData(filled);
    }
    EXPECT_TRUE(make<MatrixRecord>()->getMatrix().isIdentity());
    EXPECT_EQ(make<ScaleRecord>()->getScale(), osg::Vec3f(1, 1, 1));
    EXPECT_EQ(make<RotateScaleToPointRecord>()->getOverallScale(), 1.0f);
    EXPECT_EQ(make<RotateScaleToPointRecord>()->getScaleInDirection(), 1.0f);
}

TEST_F(TransformFixture, ComposedMatrices)
{
    // Translate (1, 2, 3) then Scale 2: the later record acts first on a point.
    const osg::Matrixd st = composeTransformations({translate({1, 2, 3}), scale(2)});
    expectNear(osg::Vec3d(0, 0, 0) * st, osg::Vec3d(1, 2, 3));
    expectNear(osg::Vec3d(1, 1, 1) * st, osg::Vec3d(3, 4, 5));

    const osg::Matrixd edge = composeTransformations({edgeRotation()});
    expectNear(osg::Vec3d(2, 0, 0) * edge, osg::Vec3d(1, 1, 0));
    expectNear(osg::Vec3d(1, 0, 5) * edge, osg::Vec3d(1, 0, 5));

    osg::ref_ptr<ScaleRecord> centred = scale(3);
    centred->setScaleCenter(osg::Vec3d(1, 1, 1));
    expectNear(osg::Vec3d(2, 1, 1) * composeTransformations({centred}), osg::Vec3d(4, 1, 1));

    osg::ref_ptr<RotateAboutPointRecord> aboutPoint = make<RotateAboutPointRecord>();
    aboutPoint->setRotationCenter(osg::Vec3d(0, 1, 0));
    aboutPoint->setAxis(osg::Vec3f(0, 0, 1));
    aboutPoint->setAngle(180);
    expectNear(osg::Vec3d(1, 1, 7) * composeTransformations({aboutPoint}), osg::Vec3d(-1, 1, 7));

    // Rotate-and-scale to point: turned from the reference direction to the to-point
    // direction, then scaled about its centre; scale in direction and angle unused.
    osg::ref_ptr<RotateScaleToPointRecord> toPoint = make<RotateScaleToPointRecord>();
    toPoint->setReferencePoint(osg::Vec3d(1, 0, 0));
    toPoint->setToPoint(osg::Vec3d(0, 5, 0));
    toPoint->setOverallScale(2);
    toPoint->setScaleInDirection(7);
    toPoint->setAngle(33);
    expectNear(osg::Vec3d(1, 0, 0) * composeTransformations({toPoint}), osg::Vec3d(0, 2, 0));

    osg::ref_ptr<GeneralMatrixRecord> general = make<GeneralMatrixRecord>();
    general->setMatrixElement(3, 0, 4.0f);
    general->setMatrixElement(4, 0, 9.0f); // outside: nothing
    general->setMatrixElement(0, -1, 9.0f);
    expectNear(osg::Vec3d(1, 0, 0) * composeTransformations({general}), osg::Vec3d(5, 0, 0));

    // A put transform composes to the identity; a null entry ends the list; other records are skipped.
    EXPECT_TRUE(composeTransformations({make<PutTransformRecord>()}).isIdentity());
    EXPECT_TRUE(composeTransformations({nullptr, translate({1, 0, 0})}).isIdentity());
    expectNear(osg::Vec3d() * composeTransformations({make<MatrixRecord>(), file->createRecord(31), translate({0, 0, 4})}),
               osg::Vec3d(0, 0, 4));
}

TEST_F(TransformFixture, MatrixElementsAndRawFloats)
{
    osg::ref_ptr<MatrixRecord> m = make<MatrixRecord>();
    setMatrixElement(m.get(), 3, 1, 2.5f);
    setMatrixElement(m.get(), -1, 0, 9.0f);
    setMatrixElement(m.get(), 0, 4, 9.0f);
    float raw[16];
    getTransformMatrix(m.get(), raw);
    for (int k = 0; k < 16; ++k) EXPECT_EQ(raw[k], k == 13 ? 2.5f : (k % 5 == 0 ? 1.0f : 0.0f)) << k;
    EXPECT_EQ(m->getMatrix()(3, 1), 2.5);
}

TEST_F(TransformFixture, MatrixReadCorrectsDescribingRecordsStoredInReverse)
{
    MessageCapture hooks;
    // T then S before a Matrix holding T * S (origin to (2, 4, 6)): the reversed order
    // agrees, so the records move behind the matrix in their order.
    osg::ref_ptr<Record> t = translate({1, 2, 3}), s = scale(2);
    osg::ref_ptr<MatrixRecord> m;
    osg::ref_ptr<TestNodeRecord> node =
        readNode({t, s}, osg::Matrixd::translate(1, 2, 3) * osg::Matrixd::scale(2, 2, 2), m);
    EXPECT_EQ(childrenOf(*node), (std::vector<Record*>{m.get(), t.get(), s.get()}));
    expectNear(osg::Vec3d() * m->getMatrix(), osg::Vec3d(2, 4, 6));
    EXPECT_EQ(hooks.infos, (std::vector<Message>{CORRECTED}));
    EXPECT_TRUE(file->isModifiedByReading());

    // A rotation about an edge that agrees with neither order: the matrix takes the
    // reversed composition.
    osg::ref_ptr<Record> e = edgeRotation(), t2 = translate({0, 0, 1});
    node = readNode({e, t2}, osg::Matrixd::translate(5, 5, 5), m);
    EXPECT_EQ(childrenOf(*node), (std::vector<Record*>{m.get(), e.get(), t2.get()}));
    expectNear(osg::Vec3d(2, 0, 0) * m->getMatrix(), osg::Vec3d(1, 1, 1));
    EXPECT_EQ(hooks.infos.size(), 2u);
}

TEST_F(TransformFixture, MatrixReadLeavesAgreeingAndUnexplainedMatricesAlone)
{
    MessageCapture hooks;
    Preferences::instance()->tolerance = 0.0001;
    struct Case
    {
        const char* what;
        std::vector<osg::ref_ptr<Record>> describing;
        osg::Matrixd matrix;
    };
    osg::Matrixd nearly = osg::Matrixd::translate(1, 2, 3);
    nearly(3, 0) += 0.00005;
    osg::Matrixd off = osg::Matrixd::translate(1, 2, 3);
    off(3, 0) += 0.0002;
    const std::vector<Case> cases = {
        {"no describing records", {}, osg::Matrixd::translate(9, 9, 9)},
        {"agrees within the tolerance", {translate({1, 2, 3})}, nearly},
        {"beyond the tolerance, no edge rotation", {translate({1, 2, 3})}, off},
        {"put transform and identity", {make<PutTransformRecord>()}, osg::Matrixd()},
        {"put transform and something else", {make<PutTransformRecord>()}, osg::Matrixd::scale(2, 2, 2)},
        {"edge rotation beside a put transform", {edgeRotation(), make<PutTransformRecord>()}, osg::Matrixd::scale(2, 2, 2)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        osg::ref_ptr<MatrixRecord> m;
        osg::ref_ptr<TestNodeRecord> node = readNode(c.describing, c.matrix, m);
        std::vector<Record*> expected;
        for (const auto& r : c.describing) expected.push_back(r.get());
        expected.push_back(m.get());
        EXPECT_EQ(childrenOf(*node), expected);
        EXPECT_EQ(m->getMatrix(), osg::Matrixd(osg::Matrixf(c.matrix)));
    }
    // A Matrix record without a node, and in the usual order describing records after it.
    osg::ref_ptr<MatrixRecord> alone = make<MatrixRecord>();
    FileInput unused;
    EXPECT_TRUE(alone->read(unused));
    EXPECT_TRUE(hooks.infos.empty());
    EXPECT_FALSE(file->isModifiedByReading());
}

TEST_F(TransformFixture, TranslateReadTurnsNotApplicableFromPointToZero)
{
    MessageCapture hooks;
    const double na = -100000000.0;
    for (bool convert : {true, false})
    {
        SCOPED_TRACE(convert);
        Preferences::instance()->convertNaToZero = convert;
        osg::ref_ptr<TranslateRecord> t = translate({na, 0, 0});
        t->setFromPoint(osg::Vec3d(na, 5, 0));
        FileInput unused;
        EXPECT_TRUE(t->read(unused));
        EXPECT_EQ(t->getFromPoint(), convert ? osg::Vec3d(0, 5, 0) : osg::Vec3d(na, 5, 0));
        EXPECT_EQ(t->getDelta(), osg::Vec3d(na, 0, 0));
    }
    Preferences::instance()->convertNaToZero = true;
    EXPECT_EQ(hooks.infos, (std::vector<Message>{NA_CHANGED}));
    EXPECT_TRUE(file->isModifiedByReading());
}

TEST(TransformRecords, SharedFilesReadAndWriteBack)
{
    ZELK_REQUIRE_SHARED_DATA();
    zelktest::TempDir tmp;
    int seen = 0;
    for (const std::string& path : zelktest::findFiles(zelktest::sharedFltDir(), ".flt"))
    {
        SCOPED_TRACE(path);
        const Bytes original = zelktest::readBytes(path);
        osg::ref_ptr<FltFile> file = new FltFile;
        std::string error;
        const auto records = readAllRecords(path, file.get(), &error);
        EXPECT_EQ(error, "");
        size_t at = 0;
        for (const auto& record : records)
        {
            const size_t length = (original[at + 2] << 8) | original[at + 3];
            const int op = record->getOpcode();
            if (op == 49 || op == 78)
            {
                EXPECT_STREQ(record->className(), op == 49 ? "MatrixRecord" : "TranslateRecord");
                FileOutput out;
                ASSERT_TRUE(out.open(tmp.file("r.flt")));
                ASSERT_TRUE(out.writeRecord(*record));
                ASSERT_TRUE(out.close());
                EXPECT_EQ(zelktest::readBytes(tmp.file("r.flt")),
                          Bytes(original.begin() + at, original.begin() + at + length));
                ++seen;
            }
            at += length;
            // Continuation records are joined into the record before them.
            while (at + 4 <= original.size() && original[at] == 0 && original[at + 1] == 23)
                at += (original[at + 2] << 8) | original[at + 3];
        }
    }
    EXPECT_GT(seen, 400);
}

TEST(TransformRecords, ExternalReferenceTransformReadsUnchanged)
{
    // The master database places its external reference with a Matrix record followed
    // by the Translate record that made it: the usual order, nothing to correct.
    ZELK_REQUIRE_SHARED_DATA();
    const std::string path = zelktest::sharedFltDir() + "/nested/master/master.flt";
    MessageCapture hooks;
    osg::ref_ptr<FltFile> file = new FltFile;
    bool ok = false;
    size_t offset = 0;
    // Until the External Reference record has a class: the reference read as a test node.
    FileInput input;
    ASSERT_TRUE(input.open(path));
    osg::ref_ptr<TestNodeRecord> reference;
    while (unsigned char* buffer = input.readRecord())
    {
        uint16_t op;
        std::memcpy(&op, buffer, 2);
        if (op != 63)
        {
            freeRecordData(buffer);
            continue;
        }
        offset = input.getRecordOffset();
        reference = new TestNodeRecord(buffer);
        break;
    }
    ASSERT_TRUE(reference.valid());
    reference->setFltFile(file.get());
    ok = reference->read(input);
    EXPECT_TRUE(ok);
    ASSERT_EQ(reference->getNumChildren(), 2u);
    MatrixRecord* m = dynamic_cast<MatrixRecord*>(reference->getChild(0));
    TranslateRecord* t = dynamic_cast<TranslateRecord*>(reference->getChild(1));
    ASSERT_TRUE(m && t);
    EXPECT_EQ(m->getMatrix(), osg::Matrixd::translate(0, 0, 1));
    EXPECT_EQ(t->getDelta(), osg::Vec3d(0, 0, 1));
    EXPECT_TRUE(hooks.infos.empty());

    zelktest::TempDir tmp;
    ASSERT_TRUE(writeTree(*reference, tmp.file("out.flt")));
    const Bytes original = zelktest::readBytes(path);
    const Bytes written = zelktest::readBytes(tmp.file("out.flt"));
    EXPECT_EQ(written, Bytes(original.begin() + offset, original.begin() + offset + written.size()));
    EXPECT_EQ(written.size(), 216u + 68u + 56u);
}
