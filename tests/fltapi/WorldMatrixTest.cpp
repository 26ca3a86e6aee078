#include <support/TestHooks.h>
#include "FltTestUtil.h"
#include "VertexTestUtil.h"

#include <fltapi/Hooks.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/TransformRecords.h>

#include <framework/base/AppHooks.h>

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace fltapi;
using namespace flttest;

namespace {

/// A display with a frame number and registered instance references, outside script mode.
struct FrameHooks : zelktest::TestLibraryHooks, zelk::AppHooks
{
    unsigned int frame = 0xFFFFFFFFu;
    bool scriptMode = false;
    std::set<PrimNodeRecord*> instances;
    FrameHooks()
    {
        installLibraryHooks(this);
        zelk::installAppHooks(this);
    }
    ~FrameHooks() override
    {
        zelktest::installTestLibraryHooks();
        zelk::installAppHooks(nullptr);
    }
    unsigned int getCurrentFrameNumber() const override { return frame; }
    std::set<PrimNodeRecord*> getInstanceNodes(PrimNodeRecord&) const override { return instances; }
    bool isScriptMode() const override { return scriptMode; }
};

struct WorldMatrix : testing::Test
{
    osg::ref_ptr<FltFile> file = new FltFile;
    osg::ref_ptr<TestNodeRecord> header = node(1);

    osg::ref_ptr<TestNodeRecord> node(int opcode, PrimNodeRecord* parent = nullptr, FltFile* owner = nullptr)
    {
        osg::ref_ptr<TestNodeRecord> n = new TestNodeRecord(nullptr, opcode);
        n->setFltFile(owner ? owner : file.get());
        if (parent) parent->addChild(n.get(), true);
        return n;
    }
    MatrixRecord* addMatrix(PrimNodeRecord* parent, const osg::Matrixd& m)
    {
        osg::ref_ptr<MatrixRecord> record = static_cast<MatrixRecord*>(file->createRecord(49));
        record->setMatrix(m);
        parent->addChild(record.get(), true);
        return record.get();
    }
};

void expectMatrix(const osg::Matrixd& actual, const osg::Matrixd& expected)
{
    for (int k = 0; k < 16; ++k) EXPECT_NEAR(actual(k / 4, k % 4), expected(k / 4, k % 4), 1e-6) << k;
}

} // namespace

TEST_F(WorldMatrix, OwnMatricesParentsAndTheFrameCache)
{
    FrameHooks hooks;
    osg::ref_ptr<TestNodeRecord> group = node(2, header.get());
    MatrixRecord* translation = addMatrix(group.get(), osg::Matrixd::translate(1, 2, 3));
    addMatrix(group.get(), osg::Matrixd::scale(2, 2, 2));
    osg::ref_ptr<TestNodeRecord> child = node(4, group.get());
    addMatrix(child.get(), osg::Matrixd::translate(0, 0, 1));
    const osg::Matrixd groupWorld = osg::Matrixd::translate(1, 2, 3) * osg::Matrixd::scale(2, 2, 2);

    hooks.frame = 7;
    expectMatrix(group->getWorldMatrix(), groupWorld);
    EXPECT_EQ(group->getMatrixStamp(), 7u);
    expectMatrix(child->getWorldMatrix(), osg::Matrixd::translate(0, 0, 1) * groupWorld);

    // Within the frame the cached matrix stands; the next frame computes again.
    translation->setMatrix(osg::Matrixd::translate(5, 0, 0));
    const osg::Matrixd moved = osg::Matrixd::translate(5, 0, 0) * osg::Matrixd::scale(2, 2, 2);
    expectMatrix(group->getWorldMatrix(), groupWorld);
    expectMatrix(group->getWorldMatrix(8), moved);
    expectMatrix(group->getWorldMatrix(7), moved);
    hooks.frame = 8;
    expectMatrix(child->getWorldMatrix(), osg::Matrixd::translate(0, 0, 1) * moved);

    // Without a frame, and in script mode, nothing is taken from the cache.
    translation->setMatrix(osg::Matrixd::translate(6, 0, 0));
    hooks.frame = 0xFFFFFFFFu;
    osg::ref_ptr<TestNodeRecord> fresh = node(2, header.get());
    addMatrix(fresh.get(), osg::Matrixd::translate(3, 0, 0));
    expectMatrix(fresh->getWorldMatrix(), osg::Matrixd::translate(3, 0, 0));
    const osg::Matrixd six = osg::Matrixd::translate(6, 0, 0) * osg::Matrixd::scale(2, 2, 2);
    expectMatrix(group->getWorldMatrix(), six);
    hooks.frame = 8;
    expectMatrix(group->getWorldMatrix(), six);
    translation->setMatrix(osg::Matrixd::translate(4, 0, 0));
    hooks.scriptMode = true;
    expectMatrix(group->getWorldMatrix(), osg::Matrixd::translate(4, 0, 0) * osg::Matrixd::scale(2, 2, 2));
}

TEST_F(WorldMatrix, MatricesThatAreNotPlacements)
{
    FrameHooks hooks;
    const osg::Matrixd shift = osg::Matrixd::translate(0, 4, 0);

    // A group that replicates: its Matrix record is the step.
    osg::ref_ptr<TestNodeRecord> replicating = node(2, header.get());
    addMatrix(replicating.get(), osg::Matrixd::translate(9, 9, 9));
    osg::ref_ptr<Record> replicate = file->createRecordFromData(allocateRecordData(60, 8));
    replicating->addChild(replicate.get(), true);
    EXPECT_TRUE(replicating->getWorldMatrix().isIdentity());

    // A face takes its group's matrix, not its own.
    osg::ref_ptr<TestNodeRecord> group = node(2, header.get());
    addMatrix(group.get(), shift);
    osg::ref_ptr<TestNodeRecord> face = node(5, group.get());
    addMatrix(face.get(), osg::Matrixd::scale(3, 3, 3));
    expectMatrix(face->getWorldMatrix(), shift);

    // A DOF multiplies in its current transformation.
    osg::ref_ptr<DofRecord> dof = static_cast<DofRecord*>(file->createRecord(14));
    dof->setCurrentYaw(90);
    header->addChild(dof.get(), true);
    expectMatrix(dof->getWorldMatrix(), dof->getMatrix());
    group->addChild(dof.get(), true);
    expectMatrix(dof->getWorldMatrix(), dof->getMatrix() * shift);
}

TEST_F(WorldMatrix, DistinctMatricesAreStoredOnce)
{
    FrameHooks hooks;
    // A matrix no other test makes.
    const osg::Matrixd m = osg::Matrixd::translate(123.25, -7.5, 0.125);
    osg::ref_ptr<TestNodeRecord> a = node(2, header.get()), b = node(2, header.get()), plain = node(2, header.get());
    addMatrix(a.get(), m);
    addMatrix(b.get(), m);
    const size_t before = PrimNodeRecord::getWorldMatrixTableSize();
    a->getWorldMatrix(3);
    b->getWorldMatrix(3);
    EXPECT_EQ(PrimNodeRecord::getWorldMatrixTableSize(), before + 1);
    EXPECT_EQ(a->getMatrixIndex(), b->getMatrixIndex());
    EXPECT_TRUE(plain->getWorldMatrix(3).isIdentity());
    EXPECT_EQ(plain->getMatrixIndex(), -1);
    EXPECT_EQ(PrimNodeRecord::getWorldMatrixTableSize(), before + 1);

    // A negative zero equals zero: the two placements share one entry.
    osg::Matrixd positive = osg::Matrixd::translate(0.0, 55.5, 1.0), negative = positive;
    negative(3, 0) = -0.0;
    osg::ref_ptr<TestNodeRecord> c = node(2, header.get()), d = node(2, header.get());
    addMatrix(c.get(), positive);
    addMatrix(d.get(), negative);
    c->getWorldMatrix(3);
    d->getWorldMatrix(3);
    EXPECT_EQ(c->getMatrixIndex(), d->getMatrixIndex());
    EXPECT_EQ(PrimNodeRecord::getWorldMatrixTableSize(), before + 2);
}

TEST_F(WorldMatrix, ExternalReferencesAndInstances)
{
    FrameHooks hooks;
    // Two references in the document show the top group of one loaded external file.
    osg::ref_ptr<TestNodeRecord> group = node(2, header.get());
    osg::ref_ptr<TestNodeRecord> first = node(63, group.get()), second = node(63, header.get());
    addMatrix(first.get(), osg::Matrixd::translate(10, 0, 0));
    addMatrix(second.get(), osg::Matrixd::translate(20, 0, 0));
    osg::ref_ptr<FltFile> external = new FltFile;
    osg::ref_ptr<TestNodeRecord> externalHeader = node(1, nullptr, external.get());
    addMatrix(externalHeader.get(), osg::Matrixd::translate(99, 0, 0));
    osg::ref_ptr<TestNodeRecord> top = node(2, externalHeader.get(), external.get());
    osg::ref_ptr<TestNodeRecord> inner = node(2, top.get(), external.get());
    osg::ref_ptr<TestNodeRecord> face = node(5, inner.get(), external.get());
    for (TestNodeRecord* n : {top.get(), inner.get(), face.get()}) n->setExternalOwner(external.get());
    first->addChild(top.get(), true);
    second->addChild(top.get(), false);
    top->addReferencingRecord(first.get());
    top->addReferencingRecord(second.get());

    expectMatrix(top->getWorldMatrix(), osg::Matrixd::translate(10, 0, 0));
    expectMatrix(face->getWorldMatrix(), osg::Matrixd::translate(10, 0, 0));

    const std::vector<Record*> expected = {inner.get(), top.get(), first.get(), group.get(), header.get(),
                                           second.get(), header.get()};
    EXPECT_EQ(face->getAncestors(), expected);
    EXPECT_EQ(top->getAncestors(), (std::vector<Record*>{first.get(), group.get(), header.get(), second.get(),
                                                         header.get()}));

    EXPECT_TRUE(header->isAncestorOf(face.get()));
    EXPECT_TRUE(group->isAncestorOf(face.get()));
    EXPECT_TRUE(inner->isAncestorOf(face.get()));
    EXPECT_FALSE(face->isAncestorOf(face.get()));
    EXPECT_FALSE(header->isAncestorOf(header.get()));
    // The top group's parent is the last reference that attached it; the first one shows it too.
    EXPECT_TRUE(first->isAncestorOf(top.get()));
    osg::ref_ptr<TestNodeRecord> elsewhere = node(2, header.get());
    EXPECT_FALSE(elsewhere->isAncestorOf(face.get()));

    // The children of an instance definition lie where the display's first reference puts them.
    osg::ref_ptr<TestNodeRecord> definition = node(62);
    osg::ref_ptr<TestNodeRecord> shape = node(2, definition.get());
    osg::ref_ptr<TestNodeRecord> placed = node(2, header.get());
    addMatrix(placed.get(), osg::Matrixd::translate(0, 7, 0));
    osg::ref_ptr<TestNodeRecord> reference = node(61, placed.get());
    EXPECT_TRUE(shape->getWorldMatrix().isIdentity());
    hooks.instances = {reference.get()};
    expectMatrix(shape->getWorldMatrix(), osg::Matrixd::translate(0, 7, 0));

    // An instance that holds its own reference ends the chain instead of recursing.
    osg::ref_ptr<TestNodeRecord> loop = node(61, shape.get());
    hooks.instances = {loop.get()};
    EXPECT_TRUE(shape->getWorldMatrix().isIdentity());
}

TEST_F(WorldMatrix, WorldMatricesOnSeveralThreads)
{
    // Workers compute world matrices of their own trees and of a shared one at once.
    FrameHooks hooks;
    osg::ref_ptr<TestNodeRecord> shared = node(2, header.get());
    addMatrix(shared.get(), osg::Matrixd::translate(0, 0, 2));
    const int threads = 6, nodes = 150;
    std::vector<osg::ref_ptr<TestNodeRecord>> roots;
    std::vector<std::vector<osg::ref_ptr<TestNodeRecord>>> leaves(threads);
    for (int t = 0; t < threads; ++t)
    {
        roots.push_back(node(2));
        for (int i = 0; i < nodes; ++i)
        {
            leaves[t].push_back(node(2, roots.back().get()));
            addMatrix(leaves[t].back().get(), osg::Matrixd::translate(t, i, 0.5));
        }
    }
    std::vector<int> wrong(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([&, t] {
            for (int round = 0; round < 3; ++round)
                for (int i = 0; i < nodes; ++i)
                {
                    const osg::Vec3d p = osg::Vec3d() * leaves[t][i]->getWorldMatrix(round + 1);
                    if (p != osg::Vec3d(t, i, 0.5)) ++wrong[t];
                    if (osg::Vec3d() * shared->getWorldMatrix(round + 1) != osg::Vec3d(0, 0, 2)) ++wrong[t];
                }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(wrong, std::vector<int>(threads, 0));
}

TEST(NodeVertices, CentreAndTransformOfTheVerticesBelow)
{
    TestDatabase db;
    VertexListRecord* first = db.face({db.vertex(68, {0, 0, 0}), db.vertex(69, {2, 0, 0}), db.vertex(70, {2, 2, 0})});
    VertexListRecord* second = db.face({db.vertex(71, {4, 4, 4}), db.vertex(68, {0, 2, 4})});
    const osg::Vec3d centre = db.group->calculateCenter();
    EXPECT_NEAR(centre.x(), 8.0 / 5, 1e-12);
    EXPECT_NEAR(centre.y(), 8.0 / 5, 1e-12);
    EXPECT_NEAR(centre.z(), 8.0 / 5, 1e-12);
    osg::ref_ptr<TestNodeRecord> empty = new TestNodeRecord;
    empty->setFltFile(db.file.get());
    db.header->addChild(empty.get(), true);
    EXPECT_TRUE(std::isnan(empty->calculateCenter().x()));

    // Points are rows: the scaling acts before the translation.
    db.group->transformVertices(osg::Matrixd::scale(2, 2, 2) * osg::Matrixd::translate(1, 0, 0));
    EXPECT_EQ(first->getVertexCoordinates(1), osg::Vec3d(5, 0, 0));
    EXPECT_EQ(second->getVertexCoordinates(0), osg::Vec3d(9, 8, 8));
    EXPECT_EQ(db.group->calculateCenter(), osg::Vec3d(21.0 / 5, 16.0 / 5, 16.0 / 5));
}
