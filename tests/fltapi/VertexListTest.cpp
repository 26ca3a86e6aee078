#include "VertexTestUtil.h"

#include <fltapi/FltVertex.h>

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace fltapi;
using namespace flttest;

namespace {

std::vector<Record*> entries(const VertexListRecord& list)
{
    std::vector<Record*> out;
    for (int i = 0; i < list.getNumVertices(); ++i) out.push_back(list.getVertex(i));
    return out;
}

} // namespace

TEST(VertexLists, ListWithoutDatabase)
{
    TestDatabase db;
    osg::ref_ptr<Record> v = db.vertex(68, osg::Vec3d(1, 2, 3));
    osg::ref_ptr<Record> w = db.vertex(68, osg::Vec3d(4, 5, 6));
    VertexListRecord* owned = db.face({v.get()});
    osg::ref_ptr<VertexListRecord> list = static_cast<VertexListRecord*>(owned->clone(nullptr));
    list->setFltFile(nullptr);
    EXPECT_EQ(list->getNumVertices(), 1);
    EXPECT_EQ(list->getVertex(0), nullptr);
    EXPECT_EQ(list->getVertexCoordinates(0), osg::Vec3d(0, 0, 0));
    EXPECT_FALSE(list->addVertex(w.get()));
    EXPECT_TRUE(list->setVertex(0, w.get()));
    EXPECT_EQ(list->indexOf(w.get()), 0);
    EXPECT_EQ(list->clone(nullptr), nullptr);
    EXPECT_FALSE(list->hasEqualVertices(list.get()));
}

TEST(VertexLists, ReferenceOperations)
{
    TestDatabase db;
    osg::ref_ptr<Record> a = db.vertex(68, osg::Vec3d(0, 0, 0));
    osg::ref_ptr<Record> b = db.vertex(68, osg::Vec3d(1, 0, 0));
    osg::ref_ptr<Record> c = db.vertex(68, osg::Vec3d(1, 1, 0));
    osg::ref_ptr<Record> d = db.vertex(69, osg::Vec3d(0, 1, 0));
    VertexListRecord* list = db.face({a.get(), b.get(), a.get(), c.get()});

    EXPECT_EQ(list->indexOf(a.get()), 0);
    EXPECT_EQ(list->indexOf(nullptr), -1);
    EXPECT_EQ(list->indexOf(d.get()), -1);
    // Entry 2 refers to a, which occurs first at 0: the insertion goes there.
    EXPECT_TRUE(list->insertVertex(2, d.get()));
    EXPECT_EQ(entries(*list), (std::vector<Record*>{d.get(), a.get(), b.get(), a.get(), c.get()}));
    EXPECT_FALSE(list->insertVertex(5, d.get()));
    EXPECT_FALSE(list->insertVertex(-1, d.get()));
    EXPECT_TRUE(list->removeVertex(a.get())); // the first occurrence only
    EXPECT_EQ(entries(*list), (std::vector<Record*>{d.get(), b.get(), a.get(), c.get()}));
    EXPECT_FALSE(list->removeVertex(nullptr));
    osg::ref_ptr<Record> comment = db.file->createRecord(31);
    EXPECT_FALSE(list->addVertex(comment.get()));
    EXPECT_FALSE(list->setVertex(0, comment.get()));
    EXPECT_FALSE(list->setVertex(4, a.get()));
    EXPECT_TRUE(list->setVertex(0, d.get()));
    EXPECT_EQ(d->referenceCount(), 2); // ours and the list's
    EXPECT_EQ(list->getVertex(-1), nullptr);
    EXPECT_EQ(list->getVertex(4), nullptr);
    list->reverseVertices();
    EXPECT_EQ(entries(*list), (std::vector<Record*>{c.get(), a.get(), b.get(), d.get()}));

    // The functor sees the vertices in order and can stop.
    struct Counter : VertexListRecord::VertexListRecordFunctor
    {
        std::vector<Record*> seen;
        bool operator()(Record* v) override
        {
            seen.push_back(v);
            return seen.size() < 2;
        }
    } counter;
    list->applyFunctor(counter);
    EXPECT_EQ(counter.seen, (std::vector<Record*>{c.get(), a.get()}));

    list->transform(osg::Matrixd::translate(10, 0, 0));
    EXPECT_EQ(list->getVertexCoordinates(0), osg::Vec3d(11, 1, 0));
    EXPECT_EQ(list->getVertexCoordinates(3), osg::Vec3d(10, 1, 0));
}

TEST(VertexLists, Rotation)
{
    TestDatabase db;
    for (int n = 0; n <= 5; ++n)
    {
        SCOPED_TRACE(n);
        std::vector<Record*> vertices;
        for (int i = 0; i < n; ++i) vertices.push_back(db.vertex(68, osg::Vec3d(i, 0, 0)));
        VertexListRecord* list = db.face(vertices);
        list->rotateVertices();
        std::vector<Record*> expected;
        for (int i = 0; i < n; ++i) expected.push_back(vertices[((i - 2) % n + n) % n]);
        EXPECT_EQ(entries(*list), expected);
        // n rotations of two places come back after n / gcd(n, 2) turns.
        const int period = n == 0 ? 1 : (n % 2 == 0 ? n / 2 : n);
        for (int k = 1; k < period; ++k) list->rotateVertices();
        EXPECT_EQ(entries(*list), vertices);
    }
}

TEST(VertexLists, AverageUv)
{
    TestDatabase db;
    osg::ref_ptr<Record> t0 = db.vertex(71, osg::Vec3d());
    osg::ref_ptr<Record> t1 = db.vertex(70, osg::Vec3d());
    static_cast<NormalTextureVertexRecord*>(t1.get())->setUv(1, 1);
    VertexListRecord* list =
        db.face({t0.get(), db.vertex(68, osg::Vec3d()), t1.get(), db.vertex(69, osg::Vec3d())});
    EXPECT_EQ(list->getAverageUv(), osg::Vec2f(0.25f, 0.25f));
    const osg::Vec2f empty = db.face({})->getAverageUv();
    EXPECT_TRUE(std::isnan(empty.x()) && std::isnan(empty.y()));
}

TEST(VertexLists, RawOffsetsAndByteSwap)
{
    TestDatabase db;
    osg::ref_ptr<VertexListRecord> list = static_cast<VertexListRecord*>(db.file->createRecord(72));
    EXPECT_EQ(list->getDataLength(), 8u);
    EXPECT_EQ(list->getNumVertexOffsets(), 1);
    EXPECT_EQ(list->getVertexOffset(0), 0xFFFFFFFFu);
    EXPECT_EQ(list->getVertexOffset(1), 0xFFFFFFFFu);
    EXPECT_EQ(list->getVertexOffset(-1), 0xFFFFFFFFu);
    list->setData(allocateRecordData(72, 16));
    list->setVertexOffset(0, 8);
    list->setVertexOffset(2, 0x01020304);
    list->setVertexOffset(3, 99); // beyond the offsets: nothing
    EXPECT_EQ(list->getDataLength(), 16u);
    const Bytes before(list->getData(), list->getData() + 16);
    list->byteSwap();
    EXPECT_EQ(list->getData()[4 + 8], 0x01);
    list->byteSwap();
    EXPECT_EQ(Bytes(list->getData(), list->getData() + 16), before);
    EXPECT_FALSE(list->isFileOrder());

    osg::ref_ptr<MorphVertexListRecord> morph = static_cast<MorphVertexListRecord*>(db.file->createRecord(89));
    EXPECT_EQ(morph->getDataLength(), 12u);
    EXPECT_EQ(morph->getNumVertices(), 1);
    EXPECT_EQ(morph->getVertexOffset0(0), 0u);
    EXPECT_EQ(morph->getVertexOffset100(0), 0u);
    EXPECT_EQ(morph->getVertexOffset100(1), 0xFFFFFFFFu);
    morph->setVertexOffsets(0, 8, 48);
    morph->byteSwap();
    EXPECT_EQ(morph->getData()[7], 8);
    EXPECT_EQ(morph->getData()[11], 48);
    morph->byteSwap();
    EXPECT_EQ(morph->getVertexOffset100(0), 48u);

    osg::ref_ptr<Record> vector = db.file->createRecord(50);
    EXPECT_STREQ(vector->className(), "VectorRecord");
    vector->setField<float>(8, 1.0f);
    vector->byteSwap();
    EXPECT_EQ(vector->getData()[8], 0x3F);
    vector->byteSwap();
    EXPECT_EQ(vector->getField<float>(8), 1.0f);
}

TEST(VertexLists, DeepCloneAndEquality)
{
    TestDatabase db;
    osg::ref_ptr<Record> a = db.vertex(70, osg::Vec3d(1, 2, 3));
    static_cast<NormalTextureVertexRecord*>(a.get())->setUv(0.5f, 0.5f);
    VertexListRecord* list = db.face({a.get(), db.vertex(68, osg::Vec3d(4, 5, 6))});
    osg::ref_ptr<VertexListRecord> copy = static_cast<VertexListRecord*>(list->clone(nullptr));
    ASSERT_EQ(copy->getNumVertices(), 2);
    EXPECT_NE(copy->getVertex(0), a.get());
    EXPECT_TRUE(copy->hasEqualVertices(list));
    EXPECT_TRUE(list->hasEqualVertices(copy.get()));
    setVertexHardEdge(copy->getVertex(1), true);
    EXPECT_FALSE(copy->hasEqualVertices(list));
    EXPECT_FALSE(list->hasEqualVertices(nullptr));
    EXPECT_TRUE(db.face({})->hasEqualVertices(db.face({})));

    // A clone into another database belongs to it, vertices included.
    TestDatabase other;
    osg::ref_ptr<VertexListRecord> moved = static_cast<VertexListRecord*>(list->clone(other.file.get()));
    EXPECT_EQ(moved->getFltFile(), other.file.get());
    EXPECT_EQ(moved->getVertex(0)->getFltFile(), other.file.get());

    osg::ref_ptr<MorphVertexListRecord> morph = static_cast<MorphVertexListRecord*>(db.file->createRecord(89));
    EXPECT_TRUE(morph->addVertexPair(a.get(), db.vertex(68, osg::Vec3d())));
    EXPECT_FALSE(morph->addVertexPair(a.get(), nullptr));
    osg::ref_ptr<MorphVertexListRecord> morphCopy = static_cast<MorphVertexListRecord*>(morph->clone(nullptr));
    ASSERT_EQ(morphCopy->getNumVertexPairs(), 1);
    EXPECT_NE(morphCopy->getVertex0(0), a.get());
    EXPECT_EQ(getVertexCoordinates(morphCopy->getVertex0(0)), osg::Vec3d(1, 2, 3));
    EXPECT_EQ(morphCopy->getVertex100(1), nullptr);
}

TEST(VertexHandles, NamesOrderAndCoordinates)
{
    TestDatabase db;
    osg::ref_ptr<Record> v0 = db.vertex(68, osg::Vec3d(0, 0, 0));
    osg::ref_ptr<Record> v1 = db.vertex(68, osg::Vec3d(1, 0, 0));
    osg::ref_ptr<Record> v2 = db.vertex(68, osg::Vec3d(1, 1, 0));
    VertexListRecord* list = db.face({v0.get(), v1.get(), v2.get()});
    VertexListRecord* later = db.face({db.vertex(68, osg::Vec3d())});
    list->getParent()->setName("p12", false);

    osg::ref_ptr<FltVertex> unset = new FltVertex;
    EXPECT_FALSE(unset->isValid());
    EXPECT_EQ(unset->getVertexRecord(), nullptr);
    double x = 7;
    EXPECT_FALSE(unset->getCoordinate(x, x, x));
    EXPECT_EQ(x, 7);
    EXPECT_FALSE(unset->setCoordinate(1, 1, 1));

    osg::ref_ptr<FltVertex> a = new FltVertex, b = new FltVertex, c = new FltVertex, none = new FltVertex;
    a->set(list, 2);
    b->set(list, 0);
    c->set(later, 0);
    none->set(list, -1);
    EXPECT_EQ(a->getName(), "p12/V2");
    EXPECT_EQ(none->getName(), "p12/V");
    EXPECT_TRUE(a->isValid());
    EXPECT_FALSE(none->isValid());
    EXPECT_EQ(a->getCoordinate(), osg::Vec3d(1, 1, 0));
    EXPECT_TRUE(a->setCoordinate(osg::Vec3d(5, 5, 5)));
    EXPECT_EQ(getVertexCoordinates(v2.get()), osg::Vec3d(5, 5, 5));
    EXPECT_TRUE(*b < *a);
    EXPECT_FALSE(*a < *b);
    EXPECT_TRUE(*a < *c); // the later list has the higher record id
    EXPECT_TRUE(*a != *b);

    // Edge names, and the undirected inequality of directed keys.
    osg::ref_ptr<FltVertex> v1h = new FltVertex;
    v1h->set(list, 1);
    osg::ref_ptr<FltEdge> e01 = new FltEdge(b.get(), v1h.get());
    osg::ref_ptr<FltEdge> e10 = new FltEdge(v1h.get(), b.get());
    osg::ref_ptr<FltEdge> e20 = new FltEdge(a.get(), b.get());
    EXPECT_EQ(e01->getName(), "p12/E0");
    EXPECT_EQ(e20->getName(), "p12/E2"); // the closing edge carries the last index
    EXPECT_FALSE(*e01 != *e10);
    EXPECT_TRUE(*e01 < *e10 || *e10 < *e01);
    osg::ref_ptr<FltEdge> half = new FltEdge;
    half->setFirstVertex(b.get());
    EXPECT_EQ(half->getName(), "");
    EXPECT_TRUE(*half != *half);
    half->setSecond(v1h.get());
    EXPECT_EQ(half->getName(), "p12/E0");
}

TEST(VertexHandles, EdgeLess)
{
    TestDatabase db;
    // Lists with ascending record ids, as e1 = (7/2, 7/3) and e2 = (7/2, 9/0).
    VertexListRecord* seven = db.face({db.vertex(68, osg::Vec3d()), db.vertex(68, osg::Vec3d()),
                                       db.vertex(68, osg::Vec3d()), db.vertex(68, osg::Vec3d())});
    VertexListRecord* nine = db.face({db.vertex(68, osg::Vec3d())});
    ASSERT_LT(seven->getId(), nine->getId());
    auto handle = [](VertexListRecord* list, int index) {
        osg::ref_ptr<FltVertex> v = new FltVertex;
        v->set(list, index);
        return v;
    };
    osg::ref_ptr<FltEdge> e1 = new FltEdge(handle(seven, 2).get(), handle(seven, 3).get());
    osg::ref_ptr<FltEdge> e2 = new FltEdge(handle(seven, 2).get(), handle(nine, 0).get());
    osg::ref_ptr<FltEdge> e3 = new FltEdge(handle(seven, 1).get(), handle(nine, 0).get());
    osg::ref_ptr<FltEdge> lacking = new FltEdge;
    lacking->setFirst(handle(seven, 0).get());
    FltEdgeLess less;
    EXPECT_TRUE(less(e1, e2));
    EXPECT_FALSE(less(e2, e1));
    EXPECT_TRUE(less(e3, e1));
    EXPECT_FALSE(less(e1, e1));
    EXPECT_FALSE(less(lacking, e1));
    EXPECT_FALSE(less(e1, lacking));
    EXPECT_FALSE(less(static_cast<FltEdge*>(nullptr), e1.get()));

    std::set<osg::ref_ptr<FltEdge>, FltEdgeLess> edges{e1, e2, e3};
    EXPECT_EQ(edges.size(), 3u);
    EXPECT_EQ(*edges.begin(), e3);
}
