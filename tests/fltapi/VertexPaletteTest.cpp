#include "VertexTestUtil.h"

#include <fltapi/VertexPaletteVisitors.h>

#include <support/TestSupport.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osgDB/ReadFile>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <thread>
#include <tuple>

using namespace fltapi;
using namespace flttest;

namespace {

/// A face whose vertex list holds raw offsets, as a file has it.
VertexListRecord* fileFormFace(TestDatabase& db, const std::vector<uint32_t>& offsets)
{
    VertexListRecord* list = db.face({});
    list->setData(allocateRecordData(72, 4 + 4 * offsets.size()));
    for (size_t i = 0; i < offsets.size(); ++i) list->setVertexOffset(static_cast<int32_t>(i), offsets[i]);
    return list;
}

/// Puts vertex records right behind the palette, as reading a file leaves them.
void hangBehindPalette(TestDatabase& db, const std::vector<Record*>& vertices)
{
    Record* after = db.palette;
    for (Record* v : vertices)
    {
        db.header->insertChildAfter(v, after);
        after = v;
    }
}

/// The coordinates that the offsets of a rebuilt list name in the palette.
std::vector<osg::Vec3d> paletteCoordinates(const VertexPaletteRecord& palette, const VertexListRecord& list)
{
    std::vector<osg::Vec3d> out;
    for (int i = 0; i < list.getNumVertexOffsets(); ++i)
    {
        const Record* v = palette.getVertex(static_cast<int32_t>(list.getVertexOffset(i)));
        out.push_back(v ? getVertexCoordinates(v) : osg::Vec3d(-999, -999, -999));
    }
    return out;
}

using Point = std::tuple<float, float, float>;

/// Every vertex that a primitive of OpenSceneGraph's reading of `path` uses.
std::multiset<Point> osgVertices(const std::string& path)
{
    struct Collect : osg::NodeVisitor
    {
        Collect() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        std::multiset<Point> points;
        void apply(osg::Geode& geode) override
        {
            for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
            {
                const osg::Geometry* g = geode.getDrawable(d)->asGeometry();
                const osg::Vec3Array* v = g ? dynamic_cast<const osg::Vec3Array*>(g->getVertexArray()) : nullptr;
                if (!v) continue;
                for (unsigned p = 0; p < g->getNumPrimitiveSets(); ++p)
                {
                    const osg::PrimitiveSet* set = g->getPrimitiveSet(p);
                    for (unsigned i = 0; i < set->getNumIndices(); ++i)
                    {
                        const osg::Vec3& c = (*v)[set->index(i)];
                        points.emplace(c.x(), c.y(), c.z());
                    }
                }
            }
            traverse(geode);
        }
    } collect;
    osg::ref_ptr<osg::Node> node = osgDB::readNodeFile(path);
    if (node) node->accept(collect);
    return collect.points;
}

bool writeDatabase(TestDatabase& db, const std::string& path)
{
    FileOutput out(db.file.get(), 1620);
    if (!out.open(path)) return false;
    const bool ok = db.header->write(out);
    return out.close() && ok;
}

} // namespace

TEST(VertexPalette, Registration)
{
    TestDatabase db;
    EXPECT_EQ(db.palette->getDataLength(), 8u);
    EXPECT_EQ(db.palette->getTotalLength(), 8u);
    EXPECT_EQ(db.palette->getVertex(8), nullptr);
    EXPECT_EQ(db.palette->getVertex(-1), nullptr);

    Record* a = db.vertex(68, osg::Vec3d(1, 0, 0));
    Record* b = db.vertex(70, osg::Vec3d(2, 0, 0));
    EXPECT_EQ(db.palette->addVertex(a, true), 8u);
    EXPECT_EQ(db.palette->addVertex(b, true), 48u);
    EXPECT_EQ(db.palette->getTotalLength(), 112u);
    EXPECT_EQ(db.palette->getVertex(48), b);
    EXPECT_EQ(db.palette->getVertexOffset(a), 8);
    EXPECT_EQ(childOpcodes(*db.header), (std::vector<int>{67, 68, 70, 2}));

    // Re-entering a pair keeps the two indexes in step.
    db.palette->setVertexOffset(48, a);
    EXPECT_EQ(db.palette->getVertex(8), nullptr);
    EXPECT_EQ(db.palette->getVertexOffset(b), -1);
    EXPECT_EQ(db.palette->getVertexOffset(a), 48);
    EXPECT_EQ(db.palette->getTotalLength(), 112u);

    osg::ref_ptr<VertexPaletteRecord> loose = new VertexPaletteRecord;
    EXPECT_EQ(loose->addVertex(a, false), 0xFFFFFFFFu);
    EXPECT_EQ(loose->getTotalLength(), 8u);
    loose->clear(); // without a database: nothing
    loose->byteSwap();
    EXPECT_EQ(loose->getData()[7], 8);
    loose->byteSwap();
    EXPECT_EQ(loose->getTotalLength(), 8u);
    EXPECT_FALSE(loose->isFileOrder());
}

TEST(VertexPalette, BuildOffsetMapsAndClear)
{
    TestDatabase db;
    db.palette->clear();
    EXPECT_EQ(db.palette->getTotalLength(), 8u);
    osg::ref_ptr<Record> a = db.vertex(68, osg::Vec3d()), b = db.vertex(69, osg::Vec3d()), c = db.vertex(70, osg::Vec3d());
    hangBehindPalette(db, {a.get(), b.get(), c.get()});
    db.palette->setField<uint32_t>(4, 12345); // whatever the file said
    db.palette->buildOffsetMaps();
    EXPECT_EQ(db.palette->getVertex(8), a.get());
    EXPECT_EQ(db.palette->getVertex(48), b.get());
    EXPECT_EQ(db.palette->getVertex(104), c.get());
    EXPECT_EQ(db.palette->getTotalLength(), 168u);
    db.palette->clear();
    EXPECT_EQ(childOpcodes(*db.header), (std::vector<int>{67, 2}));
    EXPECT_EQ(db.palette->getTotalLength(), 8u);
    EXPECT_EQ(db.palette->getVertex(8), nullptr);
    EXPECT_EQ(a->referenceCount(), 1); // only ours is left
}

TEST(VertexPalette, Resolution)
{
    CaptureHooks hooks;
    TestDatabase db;
    osg::ref_ptr<Record> a = db.vertex(68, osg::Vec3d(1, 2, 3)), b = db.vertex(69, osg::Vec3d(4, 5, 6));
    hangBehindPalette(db, {a.get(), b.get()});
    VertexListRecord* first = fileFormFace(db, {8, 48});
    VertexListRecord* second = fileFormFace(db, {8, 48, 0xFFFFFFFFu});
    resolveVertexPalette(*db.palette, *db.header);

    ASSERT_EQ(first->getNumVertices(), 2);
    ASSERT_EQ(second->getNumVertices(), 2);
    EXPECT_NE(first->getVertex(0), second->getVertex(0)); // lists never share vertex records
    EXPECT_NE(first->getVertex(0), a.get());
    EXPECT_TRUE(first->getVertex(0)->isEqual(*a));
    EXPECT_TRUE(second->getVertex(1)->isEqual(*b));
    EXPECT_EQ(childOpcodes(*db.header), (std::vector<int>{67, 2}));
    EXPECT_EQ(db.palette->getTotalLength(), 8u);
    EXPECT_TRUE(hooks.warnings.empty());
}

// Vertices that only the palette and the header hold (as after reading a file) go
// to their first list without a copy; every list still gets records of its own,
// which look as clones would: no parent, no position, ids in the order of the walk.
TEST(VertexPalette, ResolutionOfVerticesNobodyElseHolds)
{
    CaptureHooks hooks;
    TestDatabase db;
    Record* a = db.vertex(68, osg::Vec3d(1, 2, 3));
    Record* b = db.vertex(71, osg::Vec3d(4, 5, 6));
    hangBehindPalette(db, {a, b}); // only the header holds them
    ASSERT_EQ(a->referenceCount(), 1);
    VertexListRecord* first = fileFormFace(db, {8, 48});
    VertexListRecord* second = fileFormFace(db, {48, 8, 8});
    const uint32_t idBefore = Record::peekNextId();
    resolveVertexPalette(*db.palette, *db.header);

    ASSERT_EQ(first->getNumVertices(), 2);
    ASSERT_EQ(second->getNumVertices(), 3);
    std::set<const Record*> distinct;
    uint32_t lastId = 0;
    bool firstId = true;
    for (VertexListRecord* list : {first, second})
        for (int32_t i = 0; i < list->getNumVertices(); ++i)
        {
            const Record* v = list->getVertex(i);
            distinct.insert(v);
            EXPECT_EQ(v->getParent(), nullptr);
            EXPECT_EQ(v->getPosition(), -1);
            EXPECT_EQ(v->referenceCount(), 1);
            EXPECT_GE(v->getId(), idBefore);
            if (!firstId)
            {
                EXPECT_GT(v->getId(), lastId);
            }
            lastId = v->getId();
            firstId = false;
        }
    EXPECT_EQ(distinct.size(), 5u);
    EXPECT_EQ(first->getVertexCoordinates(0), osg::Vec3d(1, 2, 3));
    EXPECT_EQ(first->getVertexCoordinates(1), osg::Vec3d(4, 5, 6));
    EXPECT_EQ(second->getVertexCoordinates(0), osg::Vec3d(4, 5, 6));
    EXPECT_EQ(second->getVertexCoordinates(2), osg::Vec3d(1, 2, 3));
    EXPECT_TRUE(second->getVertex(1)->isEqual(*first->getVertex(0)));
    EXPECT_EQ(childOpcodes(*db.header), (std::vector<int>{67, 2}));
    EXPECT_EQ(db.palette->getNumVertices(), 0u);
    EXPECT_TRUE(hooks.warnings.empty());
}

TEST(VertexPalette, ReferencesThatNameNoVertex)
{
    // Offsets inside a vertex record, past the palette, at the palette itself or
    // beyond signed 32 bits are left out with one clear warning.
    CaptureHooks hooks;
    TestDatabase db;
    db.face({})->getParent()->setName("p7", false);
    osg::ref_ptr<Record> a = db.vertex(68, osg::Vec3d(1, 2, 3));
    hangBehindPalette(db, {a.get()});
    VertexListRecord* list = fileFormFace(db, {12, 8, 48, 0, 0x80000008u, 4000000000u});
    list->getParent()->setName("p9", false);
    resolveVertexPalette(*db.palette, *db.header);
    ASSERT_EQ(list->getNumVertices(), 1);
    EXPECT_EQ(list->getVertexCoordinates(0), osg::Vec3d(1, 2, 3));
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_NE(hooks.warnings[0].find("Can't resolve 5 vertex references"), std::string::npos) << hooks.warnings[0];
    EXPECT_NE(hooks.warnings[0].find("offset 12"), std::string::npos);
    EXPECT_NE(hooks.warnings[0].find("p9"), std::string::npos);
}

TEST(VertexPalette, RebuildMergesEqualVertices)
{
    CaptureHooks hooks;
    TestDatabase db;
    // Two triangles sharing an edge; the shared corners are equal but distinct objects.
    auto v = [&](double x, double y) { return db.vertex(68, osg::Vec3d(x, y, 0)); };
    VertexListRecord* t1 = db.face({v(0, 0), v(1, 0), v(1, 1)});
    VertexListRecord* t2 = db.face({v(0, 0), v(1, 1), v(0, 1)});
    osg::ref_ptr<Record> before = db.file->createRecord(33), after = db.file->createRecord(31);
    db.header->insertChildBefore(before.get(), db.palette);
    db.header->addChild(after.get(), true);
    ASSERT_TRUE(rebuildVertexPalette(*db.palette, *db.header, 1.0));

    EXPECT_EQ(childOpcodes(*db.header), (std::vector<int>{33, 67, 68, 68, 68, 68, 2, 31}));
    int position = 0;
    for (const auto& child : db.header->getChildren()) EXPECT_EQ(child->getPosition(), position++);
    EXPECT_EQ(db.palette->getTotalLength(), 8u + 4 * 40);
    EXPECT_EQ(t1->getNumVertices(), 0);
    EXPECT_EQ(t1->getVertexOffset(0), t2->getVertexOffset(0));
    EXPECT_EQ(t1->getVertexOffset(2), t2->getVertexOffset(1));
    EXPECT_EQ(paletteCoordinates(*db.palette, *t2),
              (std::vector<osg::Vec3d>{osg::Vec3d(0, 0, 0), osg::Vec3d(1, 1, 0), osg::Vec3d(0, 1, 0)}));
    // The vertex records hang in the order of their offsets.
    uint32_t expected = 8;
    for (int p = 2; p <= 5; ++p)
    {
        EXPECT_EQ(db.palette->getVertex(static_cast<int32_t>(expected)), db.header->getChild(p));
        expected += 40;
    }
    ASSERT_FALSE(hooks.progress.empty());
    for (float p : hooks.progress) EXPECT_TRUE(p >= 20.0f && p <= 90.0f) << p;
    EXPECT_FLOAT_EQ(hooks.progress.back(), 90.0f);
}

TEST(VertexPalette, RebuildKeepsDifferentVerticesApart)
{
    TestDatabase db;
    auto normal = [&](float k) {
        Record* r = db.vertex(69, osg::Vec3d(1, 1, 1));
        static_cast<NormalVertexRecord*>(r)->setNormal(0, 0, k);
        return r;
    };
    Record* hard = db.vertex(68, osg::Vec3d(0, 0, 0));
    setVertexHardEdge(hard, true);
    VertexListRecord* list = db.face({db.vertex(68, osg::Vec3d(0, 0, 0)), hard,               // flags
                                      normal(1), normal(-1),                                  // normals
                                      db.vertex(68, osg::Vec3d(5, 0, 0)), db.vertex(68, osg::Vec3d(5.00001, 0, 0)),
                                      db.vertex(71, osg::Vec3d(0, 0, 0))});                   // kinds
    // Three offsets in the raw bytes, seven vertices in memory: the list is resized.
    list->setData(allocateRecordData(72, 16));
    ASSERT_TRUE(rebuildVertexPalette(*db.palette, *db.header, 1.0));
    EXPECT_EQ(db.palette->getNumVertices(), 7u);
    EXPECT_EQ(list->getDataLength(), 4u + 7 * 4);
    std::set<uint32_t> offsets;
    for (int i = 0; i < 7; ++i) offsets.insert(list->getVertexOffset(i));
    EXPECT_EQ(offsets.size(), 7u);
    EXPECT_EQ(getVertexCoordinates(db.palette->getVertex(static_cast<int32_t>(list->getVertexOffset(5)))),
              osg::Vec3d(5.00001, 0, 0));
}

TEST(VertexPalette, NonFiniteCoordinatesMergeExactly)
{
    // NaN and infinite coordinates, and a hash scale that is not a number, hash to
    // defined values and merge exactly: equal bits merge, other payloads stay apart.
    const double inf = std::numeric_limits<double>::infinity();
    for (double scale : {std::nan(""), 0.0, inf, 1.0, 1e300})
    {
        SCOPED_TRACE(scale);
        TestDatabase db;
        std::vector<Record*> vertices;
        for (int copy = 0; copy < 2; ++copy)
            for (double x : {std::nan("1"), std::nan("2"), inf, -inf, 1e308, -1e308, 0.0, -0.0, 3.0})
                vertices.push_back(db.vertex(68, osg::Vec3d(x, 1e308, 1e308)));
        VertexListRecord* list = db.face(vertices);
        ASSERT_TRUE(rebuildVertexPalette(*db.palette, *db.header, scale));
        EXPECT_EQ(db.palette->getNumVertices(), 8u); // 0 and -0 are one vertex
        for (int i = 0; i < 9; ++i) EXPECT_EQ(list->getVertexOffset(i), list->getVertexOffset(i + 9)) << i;
    }
}

TEST(VertexPalette, MorphListsKeepTheirVertices)
{
    // A morph face between two triangles that share no vertex with it. Before the
    // save another list grows, so every palette offset behind it moves.
    TestDatabase db;
    std::vector<osg::ref_ptr<Record>> file;
    for (int i = 0; i < 6; ++i) file.push_back(db.vertex(68 + (i % 2), osg::Vec3d(i, 10 * i, 0)));
    hangBehindPalette(db, {file[0].get(), file[1].get(), file[2].get(), file[3].get(), file[4].get(), file[5].get()});
    // Offsets: 8, 48 (56 bytes), 104, 144, 200, 240.
    VertexListRecord* plain = fileFormFace(db, {8, 48, 104});
    osg::ref_ptr<MorphVertexListRecord> morph = static_cast<MorphVertexListRecord*>(db.file->createRecord(89));
    morph->setData(allocateRecordData(89, 4 + 3 * 8));
    morph->setVertexOffsets(0, 144, 8);
    morph->setVertexOffsets(1, 200, 48);
    morph->setVertexOffsets(2, 240, 104);
    osg::ref_ptr<FaceRecord> face = db.newFace();
    db.group->addChild(face.get(), true);
    face->addChild(morph.get(), true);

    resolveVertexPalette(*db.palette, *db.header);
    ASSERT_EQ(morph->getNumVertexPairs(), 3);
    EXPECT_EQ(getVertexCoordinates(morph->getVertex0(1)), osg::Vec3d(4, 40, 0));
    EXPECT_EQ(getVertexCoordinates(morph->getVertex100(2)), osg::Vec3d(2, 20, 0));

    plain->insertVertex(0, db.vertex(70, osg::Vec3d(-1, -1, -1)));
    ASSERT_TRUE(rebuildVertexPalette(*db.palette, *db.header, 1.0));
    EXPECT_EQ(morph->getNumVertexPairs(), 0);
    ASSERT_EQ(morph->getNumVertices(), 3);
    const VertexPaletteRecord& palette = *db.palette;
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        const Record* at0 = palette.getVertex(static_cast<int32_t>(morph->getVertexOffset0(i)));
        const Record* at100 = palette.getVertex(static_cast<int32_t>(morph->getVertexOffset100(i)));
        ASSERT_TRUE(at0 && at100);
        EXPECT_EQ(getVertexCoordinates(at0), osg::Vec3d(3 + i, 10 * (3 + i), 0));
        EXPECT_EQ(getVertexCoordinates(at100), osg::Vec3d(i, 10 * i, 0));
    }
    // The 100 % vertices are the plain triangle's, merged with them.
    EXPECT_EQ(morph->getVertexOffset100(0), plain->getVertexOffset(1));
}

TEST(VertexPalette, SavesOnTwoThreadsKeepTheirOwnScale)
{
    // Each rebuild uses its own scale; run side by side they still merge correctly.
    auto build = [](TestDatabase& db, double shift) {
        for (int f = 0; f < 400; ++f)
        {
            const double x = f * 0.5 + shift;
            db.face({db.vertex(68, osg::Vec3d(x, 0, 0)), db.vertex(68, osg::Vec3d(x + 0.5, 0, 0)),
                     db.vertex(68, osg::Vec3d(x, 1, 0))});
        }
    };
    TestDatabase a, b;
    build(a, 0.0);
    build(b, 1000.0);
    bool okA = false, okB = false;
    std::thread ta([&] { okA = rebuildVertexPalette(*a.palette, *a.header, 1e-3); });
    std::thread tb([&] { okB = rebuildVertexPalette(*b.palette, *b.header, 1e6); });
    ta.join();
    tb.join();
    ASSERT_TRUE(okA && okB);
    for (TestDatabase* db : {&a, &b})
    {
        // 401 points on the axis shared by neighbours, 400 above it.
        EXPECT_EQ(db->palette->getNumVertices(), 801u);
        const double shift = db == &a ? 0.0 : 1000.0;
        int f = 0;
        for (Record* face : db->group->getChildrenWithOpcode(5))
        {
            const auto* list = static_cast<VertexListRecord*>(static_cast<PrimNodeRecord*>(face)->getChild(0));
            const double x = f++ * 0.5 + shift;
            EXPECT_EQ(paletteCoordinates(*db->palette, *list),
                      (std::vector<osg::Vec3d>{osg::Vec3d(x, 0, 0), osg::Vec3d(x + 0.5, 0, 0), osg::Vec3d(x, 1, 0)}));
        }
    }
}

TEST(VertexPalette, WrittenFileReadsBackTheSame)
{
    // Written, resolved again and rewritten gives the same bytes; OpenSceneGraph's
    // own reader finds every face's vertices, the morph face at its 0 % vertices.
    zelktest::TempDir tmp;
    TestDatabase db;
    addColorPalette(db); // the reader needs one
    std::multiset<Point> expected;
    auto add = [&](Record* v) {
        const osg::Vec3d c = getVertexCoordinates(v);
        expected.emplace(static_cast<float>(c.x()), static_cast<float>(c.y()), static_cast<float>(c.z()));
        return v;
    };
    for (int f = 0; f < 50; ++f)
    {
        const double x = f;
        Record* textured = db.vertex(71, osg::Vec3d(x + 1, 1, 0.5));
        static_cast<TextureVertexRecord*>(textured)->setUv(0.5f, 1);
        db.face({add(db.vertex(68, osg::Vec3d(x, 0, 0))), add(db.vertex(69, osg::Vec3d(x + 1, 0, 0))), add(textured),
                 add(db.vertex(70, osg::Vec3d(x, 1, 0)))});
    }
    osg::ref_ptr<FaceRecord> face = db.newFace();
    db.group->addChild(face.get(), true);
    osg::ref_ptr<MorphVertexListRecord> morph = static_cast<MorphVertexListRecord*>(db.file->createRecord(89));
    face->addChild(morph.get(), true);
    morph->addVertexPair(add(db.vertex(68, osg::Vec3d(7, 7, 7))), db.vertex(68, osg::Vec3d(8, 8, 8)));
    morph->addVertexPair(add(db.vertex(68, osg::Vec3d(7, 8, 7))), db.vertex(68, osg::Vec3d(0, 0, 0)));
    morph->addVertexPair(add(db.vertex(68, osg::Vec3d(8, 7, 7))), db.vertex(68, osg::Vec3d(9, 9, 9)));

    ASSERT_TRUE(rebuildVertexPalette(*db.palette, *db.header, 1.0));
    ASSERT_TRUE(writeDatabase(db, tmp.file("a.flt")));
    resolveVertexPalette(*db.palette, *db.header);
    ASSERT_EQ(morph->getNumVertexPairs(), 3);
    ASSERT_TRUE(rebuildVertexPalette(*db.palette, *db.header, 1.0));
    ASSERT_TRUE(writeDatabase(db, tmp.file("b.flt")));
    const Bytes a = zelktest::readBytes(tmp.file("a.flt"));
    EXPECT_FALSE(a.empty());
    EXPECT_EQ(a, zelktest::readBytes(tmp.file("b.flt")));

    EXPECT_EQ(osgVertices(tmp.file("a.flt")), expected);
}

TEST(VertexPalette, RestoreNeedsAHeaderAbove)
{
    TestDatabase db;
    db.face({db.vertex(68, osg::Vec3d())});
    osg::ref_ptr<VertexPaletteRecord> loose = static_cast<VertexPaletteRecord*>(db.file->createRecord(67));
    RestoreVertexPaletteVisitor visitor(loose.get(), 1.0);
    db.header->accept(visitor);
    EXPECT_EQ(visitor.getNumDistinctVertices(), 1u);
    EXPECT_FALSE(visitor.restorePalette());
}

TEST(VertexPalette, HashScale)
{
    EXPECT_DOUBLE_EQ(computeVertexHashScale(8, osg::Vec3d(-1, -1, -1), osg::Vec3d(1, 1, 1)), 8 / std::sqrt(3.0));
    EXPECT_FALSE(std::isfinite(computeVertexHashScale(8, osg::Vec3d(2, 2, 2), osg::Vec3d(2, 2, 2))));
    RestoreVertexPaletteVisitor visitor(nullptr, std::nan(""));
    EXPECT_EQ(visitor.getHashScale(), 1.0);
}
