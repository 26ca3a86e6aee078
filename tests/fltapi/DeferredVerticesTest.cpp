// Vertex lists read from a file leave their vertices in the database's vertex
// store until something asks for them.
#include "VertexTestUtil.h"

#include <fltapi/VertexPaletteVisitors.h>
#include <fltapi/VertexPreparationHold.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <limits>
#include <memory>
#include <set>
#include <thread>

using namespace fltapi;
using namespace flttest;

namespace {

/// A small database written to `path` through the saving path: faces of every
/// vertex kind, two faces naming equal vertices (merged in the palette), and a
/// morph face. Returns the number of faces with an ordinary vertex list.
int writeSample(const std::string& path)
{
    TestDatabase db;
    addColorPalette(db);
    for (int f = 0; f < 20; ++f)
    {
        const double x = f;
        Record* textured = db.vertex(71, osg::Vec3d(x + 1, 1, 0.5));
        static_cast<TextureVertexRecord*>(textured)->setUv(0.25f, 1);
        db.face({db.vertex(68, osg::Vec3d(x, 0, 0)), db.vertex(69, osg::Vec3d(x + 1, 0, 0)), textured,
                 db.vertex(70, osg::Vec3d(x, 1, 0))});
    }
    db.face({db.vertex(68, osg::Vec3d(5, 5, 5)), db.vertex(68, osg::Vec3d(6, 5, 5)), db.vertex(68, osg::Vec3d(6, 6, 5))});
    db.face({db.vertex(68, osg::Vec3d(5, 5, 5)), db.vertex(68, osg::Vec3d(6, 5, 5)), db.vertex(68, osg::Vec3d(6, 6, 5))});
    osg::ref_ptr<FaceRecord> face = db.newFace();
    db.group->addChild(face.get(), true);
    osg::ref_ptr<MorphVertexListRecord> morph = static_cast<MorphVertexListRecord*>(db.file->createRecord(89));
    face->addChild(morph.get(), true);
    morph->addVertexPair(db.vertex(68, osg::Vec3d(7, 7, 7)), db.vertex(68, osg::Vec3d(8, 8, 8)));
    EXPECT_TRUE(db.file->write(path, 1620));
    return 22;
}

osg::ref_ptr<FltFile> readDatabase(const std::string& path)
{
    osg::ref_ptr<FltFile> db = new FltFile;
    EXPECT_TRUE(db->read(path));
    db->setLoading(false);
    return db;
}

std::vector<VertexListRecord*> listsOf(FltFile& db)
{
    std::vector<VertexListRecord*> lists;
    for (Record* r : db.getHeader()->findDescendants(72, false)) lists.push_back(static_cast<VertexListRecord*>(r));
    return lists;
}

bool save(FltFile& db, const std::string& path)
{
    osg::ref_ptr<FltFile> copy = new FltFile(db);
    db.setCopying(false);
    return copy->write(path, 1620);
}

} // namespace

TEST(DeferredVertices, ListsMakeTheirOwnVerticesWhenAsked)
{
    zelktest::TempDir tmp;
    const int faces = writeSample(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    ASSERT_NE(db->getVertexStore(), nullptr);
    EXPECT_EQ(db->getHeader()->getChildrenWithOpcodes({68, 69, 70, 71}).size(), 0u);
    EXPECT_EQ(db->getVertexPalette()->getNumVertices(), 0u);
    const std::vector<VertexListRecord*> lists = listsOf(*db);
    ASSERT_EQ(static_cast<int>(lists.size()), faces);

    std::set<const Record*> seen;
    std::set<uint32_t> ids;
    for (VertexListRecord* list : lists)
    {
        EXPECT_TRUE(list->isDeferred());
        const int32_t n = list->getNumVertices();
        std::vector<osg::Vec3d> deferred;
        for (int32_t i = 0; i < n; ++i) deferred.push_back(list->getVertexCoordinates(i));
        EXPECT_TRUE(list->isDeferred()) << "coordinates are read from the store";
        std::vector<osg::ref_ptr<Record>> read;
        for (int32_t i = 0; i < n; ++i) read.push_back(list->readVertex(i));
        EXPECT_FALSE(list->readVertex(n).valid());
        EXPECT_FALSE(list->readVertex(-1).valid());
        EXPECT_TRUE(list->isDeferred()) << "reading a vertex makes none the list keeps";

        Record* first = list->getVertex(0);
        EXPECT_FALSE(list->isDeferred());
        ASSERT_EQ(list->getNumVertices(), n);
        EXPECT_EQ(first, list->getVertex(0)) << "made once";
        for (int32_t i = 0; i < n; ++i)
        {
            Record* v = list->getVertex(i);
            ASSERT_TRUE(isVertexRecord(v));
            EXPECT_EQ(getVertexCoordinates(v), deferred[static_cast<size_t>(i)]);
            const Record* copy = read[static_cast<size_t>(i)].get();
            ASSERT_TRUE(copy);
            EXPECT_NE(copy, v);
            EXPECT_EQ(copy->getOpcode(), v->getOpcode());
            EXPECT_FALSE(compareVertexRecords(copy, v) || compareVertexRecords(v, copy)) << "the same values";
            EXPECT_EQ(list->readVertex(i).get(), v) << "a list with its records reads them";
            EXPECT_EQ(v->getFltFile(), db.get());
            EXPECT_EQ(v->getParent(), nullptr);
            EXPECT_TRUE(seen.insert(v).second) << "lists naming one stored vertex get records of their own";
            EXPECT_TRUE(ids.insert(v->getId()).second);
        }
    }
    // The merged vertices of the last two faces are one stored vertex, two records.
    EXPECT_EQ(lists[20]->getVertexOffset(0), lists[21]->getVertexOffset(0));
    EXPECT_NE(lists[20]->getVertex(0), lists[21]->getVertex(0));
    EXPECT_EQ(getVertexCoordinates(lists[20]->getVertex(0)), osg::Vec3d(5, 5, 5));

    // Texture coordinates and kinds come through as they were written.
    EXPECT_EQ(lists[3]->getVertex(2)->getOpcode(), 71);
    EXPECT_EQ(static_cast<TextureVertexRecord*>(lists[3]->getVertex(2))->getUv(), osg::Vec2f(0.25f, 1));
    EXPECT_EQ(lists[3]->getVertex(3)->getOpcode(), 70);

    // A morph list always holds its records.
    std::vector<Record*> morphs = db->getHeader()->findDescendants(89, false);
    ASSERT_EQ(morphs.size(), 1u);
    auto* morph = static_cast<MorphVertexListRecord*>(morphs[0]);
    ASSERT_EQ(morph->getNumVertexPairs(), 1);
    EXPECT_EQ(getVertexCoordinates(morph->getVertex100(0)), osg::Vec3d(8, 8, 8));
}

TEST(DeferredVertices, SavingGivesTheSameBytesWithOrWithoutTheRecords)
{
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> deferred = readDatabase(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> made = readDatabase(tmp.file("a.flt"));
    for (VertexListRecord* list : listsOf(*made)) list->ensureVertices();
    // Half made: the lists of one database mix both states.
    osg::ref_ptr<FltFile> mixed = readDatabase(tmp.file("a.flt"));
    const std::vector<VertexListRecord*> mixedLists = listsOf(*mixed);
    for (size_t i = 0; i < mixedLists.size(); i += 2) mixedLists[i]->ensureVertices();

    ASSERT_TRUE(save(*deferred, tmp.file("deferred.flt")));
    ASSERT_TRUE(save(*made, tmp.file("made.flt")));
    ASSERT_TRUE(save(*mixed, tmp.file("mixed.flt")));
    const std::vector<unsigned char> original = zelktest::readBytes(tmp.file("a.flt"));
    EXPECT_EQ(zelktest::readBytes(tmp.file("deferred.flt")), original);
    EXPECT_EQ(zelktest::readBytes(tmp.file("made.flt")), original);
    EXPECT_EQ(zelktest::readBytes(tmp.file("mixed.flt")), original);
    // Saving leaves the saved database's lists as they were.
    for (VertexListRecord* list : listsOf(*deferred)) EXPECT_TRUE(list->isDeferred());

    // A vertex equal field for field to a stored one but not byte for byte (-0 against
    // 0) merges with it, as it does with a record.
    for (FltFile* db : {deferred.get(), made.get()})
        setVertexCoordinates(listsOf(*db)[21]->getVertex(0), osg::Vec3d(-0.0, 0, 0));
    ASSERT_TRUE(save(*deferred, tmp.file("deferred2.flt")));
    ASSERT_TRUE(save(*made, tmp.file("made2.flt")));
    const std::vector<unsigned char> merged = zelktest::readBytes(tmp.file("made2.flt"));
    EXPECT_EQ(zelktest::readBytes(tmp.file("deferred2.flt")), merged);
    osg::ref_ptr<FltFile> back = readDatabase(tmp.file("deferred2.flt"));
    EXPECT_EQ(listsOf(*back)[21]->getVertexOffset(0), listsOf(*back)[0]->getVertexOffset(0));

    // An offset changed by hand to name nothing in the store is written as "no vertex".
    listsOf(*deferred)[0]->setField<uint32_t>(4, 3);
    ASSERT_TRUE(save(*deferred, tmp.file("deferred3.flt")));
    back = readDatabase(tmp.file("deferred3.flt"));
    EXPECT_EQ(listsOf(*back)[0]->getVertexOffset(0), 0xFFFFFFFFu);
    EXPECT_EQ(listsOf(*back)[0]->getNumVertices(), 3);
}

TEST(DeferredVertices, MergingFindsStoredVerticesAfterTheTableGrows)
{
    // The merge's table is sized for the stored vertices; a list given hundreds of
    // new vertices makes it grow, and a vertex equal to one gathered before that
    // still merges with it.
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    const std::vector<VertexListRecord*> lists = listsOf(*db);
    ASSERT_EQ(lists.size(), 22u);
    VertexListRecord* grown = lists[20];
    for (int i = 0; i < 300; ++i)
    {
        osg::ref_ptr<Record> vertex = db->createRecord(68);
        setVertexCoordinates(vertex.get(), osg::Vec3d(1000 + i, 0, 0));
        ASSERT_TRUE(grown->addVertex(vertex.get()));
    }
    osg::ref_ptr<Record> same = db->getVertexStore()->makeVertex(lists[0]->getVertexOffset(0), db.get());
    ASSERT_TRUE(same.valid());
    ASSERT_TRUE(grown->addVertex(same.get()));
    ASSERT_TRUE(save(*db, tmp.file("grown.flt")));

    osg::ref_ptr<FltFile> back = readDatabase(tmp.file("grown.flt"));
    const std::vector<VertexListRecord*> read = listsOf(*back);
    ASSERT_EQ(read.size(), 22u);
    ASSERT_EQ(read[20]->getNumVertices(), 304);
    EXPECT_EQ(read[20]->getVertexOffset(303), read[0]->getVertexOffset(0));
    std::set<uint32_t> offsets;
    for (int i = 0; i < 303; ++i) offsets.insert(read[20]->getVertexOffset(i));
    EXPECT_EQ(offsets.size(), 303u);
    for (int i = 0; i < 300; ++i)
        EXPECT_EQ(read[20]->getVertexCoordinates(3 + i), osg::Vec3d(1000 + i, 0, 0)) << i;
    // The face behind it names the same three stored vertices as before.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(read[21]->getVertexOffset(i), read[20]->getVertexOffset(i)) << i;
}

TEST(DeferredVertices, CopiesShareStoredVerticesAndChangeApart)
{
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> copy = new FltFile(*db);
    db->setCopying(false);
    EXPECT_EQ(copy->getVertexStore(), db->getVertexStore());
    VertexListRecord* mine = listsOf(*db)[0];
    VertexListRecord* theirs = listsOf(*copy)[0];
    EXPECT_TRUE(theirs->isDeferred());

    setVertexCoordinates(theirs->getVertex(0), osg::Vec3d(-1, -2, -3));
    EXPECT_EQ(theirs->getVertex(0)->getFltFile(), copy.get());
    EXPECT_TRUE(mine->isDeferred());
    EXPECT_EQ(mine->getVertexCoordinates(0), osg::Vec3d(0, 0, 0));
    // The copy outlives the source; its lists still find their stored vertices.
    db = nullptr;
    EXPECT_EQ(listsOf(*copy)[1]->getVertexCoordinates(1), osg::Vec3d(2, 0, 0));
    EXPECT_EQ(getVertexCoordinates(listsOf(*copy)[1]->getVertex(1)), osg::Vec3d(2, 0, 0));
}

TEST(DeferredVertices, ListsCopiedIntoAnotherDatabaseOutliveTheirSource)
{
    // A face copied into another database names its source's stored vertices; the
    // source closes, and the other database still writes them (written itself, its
    // lists let go of the store while the palette is rebuilt).
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> source = readDatabase(tmp.file("a.flt"));
    TestDatabase other;
    addColorPalette(other);
    PrimNodeRecord* face = listsOf(*source)[3]->getParent();
    osg::ref_ptr<PrimNodeRecord> copy = face->cloneTree(other.file.get(), false, false);
    other.group->addChild(copy.get(), true);
    ASSERT_TRUE(listsOf(*other.file)[0]->isDeferred());
    source = nullptr;

    ASSERT_TRUE(other.file->write(tmp.file("b.flt"), 1620));
    osg::ref_ptr<FltFile> back = readDatabase(tmp.file("b.flt"));
    const std::vector<VertexListRecord*> lists = listsOf(*back);
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0]->getNumVertices(), 4);
    EXPECT_EQ(lists[0]->getVertexCoordinates(0), osg::Vec3d(3, 0, 0));
    EXPECT_EQ(lists[0]->getVertexCoordinates(2), osg::Vec3d(4, 1, 0.5));
}

TEST(DeferredVertices, ListsNamingNoVertexAndVerticesBeforeThePalette)
{
    zelktest::TempDir tmp;
    {
        // One list names a vertex the palette does not have, one says "no vertex".
        TestDatabase db;
        addColorPalette(db);
        VertexListRecord* good = db.face({db.vertex(68, osg::Vec3d(1, 0, 0)), db.vertex(68, osg::Vec3d(2, 0, 0))});
        VertexListRecord* bad = db.face({db.vertex(68, osg::Vec3d(3, 0, 0)), db.vertex(68, osg::Vec3d(4, 0, 0))});
        ASSERT_TRUE(rebuildVertexPalette(*db.palette, *db.header, 1.0));
        bad->setVertexOffset(0, 12);
        bad->setVertexOffset(1, 0xFFFFFFFFu);
        ASSERT_EQ(good->getNumVertexOffsets(), 2);
        FileOutput out(db.file.get(), 1620);
        ASSERT_TRUE(out.open(tmp.file("bad.flt")));
        ASSERT_TRUE(db.header->write(out));
        ASSERT_TRUE(out.close());
    }
    CaptureHooks hooks;
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("bad.flt"));
    std::vector<VertexListRecord*> lists = listsOf(*db);
    ASSERT_EQ(lists.size(), 2u);
    EXPECT_TRUE(lists[0]->isDeferred());
    EXPECT_FALSE(lists[1]->isDeferred());
    EXPECT_EQ(lists[1]->getNumVertices(), 0);
    ASSERT_EQ(hooks.warnings.size(), 1u);
    EXPECT_NE(hooks.warnings[0].find("Can't resolve 1 vertex reference"), std::string::npos) << hooks.warnings[0];

    {
        // Vertex records ahead of the palette record: the header keeps them all as
        // children until the palette is resolved, as before there was a store.
        TestDatabase made;
        addColorPalette(made);
        made.face({made.vertex(68, osg::Vec3d(1, 2, 3)), made.vertex(68, osg::Vec3d(4, 5, 6))});
        ASSERT_TRUE(rebuildVertexPalette(*made.palette, *made.header, 1.0));
        std::vector<Record*> vertices = made.header->getChildrenWithOpcodes({68});
        ASSERT_EQ(vertices.size(), 2u);
        osg::ref_ptr<Record> first = vertices[0];
        made.header->removeChild(first.get());
        made.header->insertChildBefore(first.get(), made.palette);
        FileOutput out(made.file.get(), 1620);
        ASSERT_TRUE(out.open(tmp.file("early.flt")));
        ASSERT_TRUE(made.header->write(out));
        ASSERT_TRUE(out.close());
    }
    db = readDatabase(tmp.file("early.flt"));
    EXPECT_EQ(db->getVertexStore(), nullptr);
    lists = listsOf(*db);
    ASSERT_EQ(lists.size(), 1u);
    EXPECT_FALSE(lists[0]->isDeferred());
    ASSERT_EQ(lists[0]->getNumVertices(), 2);
    EXPECT_EQ(lists[0]->getVertexCoordinates(0), osg::Vec3d(1, 2, 3));
    EXPECT_EQ(lists[0]->getVertexCoordinates(1), osg::Vec3d(4, 5, 6));
}

TEST(DeferredVertices, ThreadsAskingAtOnceGetOneSetOfRecords)
{
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    const std::vector<VertexListRecord*> lists = listsOf(*db);
    std::vector<std::vector<Record*>> seen(4);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // Half of them make every list's records first, in one batch (a gap in it
            // passed over).
            if (t % 2 == 1)
            {
                std::vector<const VertexListRecord*> batch(lists.begin(), lists.end());
                batch.insert(batch.begin() + 1, nullptr);
                VertexListRecord::ensureVerticesOf(batch.data(), batch.size());
            }
            for (VertexListRecord* list : lists)
                for (int32_t i = 0; i < list->getNumVertices(); ++i) seen[t].push_back(list->getVertex(i));
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t t = 1; t < seen.size(); ++t) EXPECT_EQ(seen[t], seen[0]);
    for (VertexListRecord* list : lists) EXPECT_FALSE(list->isDeferred());
}

namespace {

/// The values a vertex record's own accessors give, as the display reads them.
VertexValues valuesOfRecord(const Record* vertex)
{
    VertexValues values;
    values.coordinates = getVertexCoordinates(vertex);
    switch (vertex->getOpcode())
    {
    case NormalVertexRecord::OPCODE: values.normal = static_cast<const NormalVertexRecord*>(vertex)->getNormal(); break;
    case NormalTextureVertexRecord::OPCODE:
        values.normal = static_cast<const NormalTextureVertexRecord*>(vertex)->getNormal();
        values.uv = static_cast<const NormalTextureVertexRecord*>(vertex)->getUv();
        break;
    case TextureVertexRecord::OPCODE: values.uv = static_cast<const TextureVertexRecord*>(vertex)->getUv(); break;
    default: break;
    }
    values.packedColor = isVertexPackedColor(vertex);
    values.packed = getVertexPackedColor(vertex);
    values.colorIndex = getVertexColorIndex(vertex);
    return values;
}

void expectSameValues(const VertexValues& a, const VertexValues& b, const std::string& where)
{
    EXPECT_EQ(a.coordinates, b.coordinates) << where;
    EXPECT_EQ(a.normal, b.normal) << where;
    EXPECT_EQ(a.uv, b.uv) << where;
    EXPECT_EQ(a.packedColor, b.packedColor) << where;
    EXPECT_EQ(a.packed.toWord(), b.packed.toWord()) << where;
    EXPECT_EQ(a.colorIndex, b.colorIndex) << where;
}

} // namespace

TEST(DeferredVertices, VertexValuesAreReadInPlaceAsTheRecordsGiveThem)
{
    // Every kind with a normal, coordinates, a packed colour, a colour index or no
    // colour, read from the store and from the records the lists make later.
    zelktest::TempDir tmp;
    {
        TestDatabase db;
        addColorPalette(db);
        std::vector<Record*> vertices;
        for (int opcode = 68; opcode <= 71; ++opcode)
            for (int colour = 0; colour < 3; ++colour)
            {
                Record* v = db.vertex(opcode, osg::Vec3d(opcode, colour, 0.125 * colour));
                if (colour == 0) setVertexPackedColor(v, PackedColor::fromWord(0x11223344u));
                if (colour == 1) setVertexColorIndex(v, 4 * 128 + 17);
                if (colour == 2) setVertexColorIndex(v, VERTEX_COLOR_INDEX_LIMIT);
                if (opcode == 69) static_cast<NormalVertexRecord*>(v)->setNormal(0, 2, -0.5f);
                if (opcode == 70) static_cast<NormalTextureVertexRecord*>(v)->setNormal(0.6f, 0, 0.8f);
                if (opcode == 70) static_cast<NormalTextureVertexRecord*>(v)->setUv(0.5f, -2);
                if (opcode == 71) static_cast<TextureVertexRecord*>(v)->setUv(3, 0.75f);
                vertices.push_back(v);
            }
        db.face(vertices);
        ASSERT_TRUE(db.file->write(tmp.file("kinds.flt"), 1620));
    }
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("kinds.flt"));
    const std::vector<VertexListRecord*> lists = listsOf(*db);
    ASSERT_EQ(lists.size(), 1u);
    VertexListRecord* list = lists[0];
    ASSERT_TRUE(list->isDeferred());
    const int32_t n = list->getNumVertices();
    ASSERT_EQ(n, 12);
    VertexValues values;
    for (int32_t i = 0; i < n; ++i)
    {
        ASSERT_TRUE(list->readVertexValues(i, values));
        expectSameValues(values, valuesOfRecord(list->readVertex(i).get()), "stored vertex " + std::to_string(i));
    }
    EXPECT_FALSE(list->readVertexValues(n, values));
    EXPECT_FALSE(list->readVertexValues(-1, values));
    EXPECT_TRUE(list->isDeferred()) << "reading values makes no records";
    for (int32_t i = 0; i < n; ++i)
    {
        ASSERT_TRUE(list->readVertexValues(i, values));
        expectSameValues(values, valuesOfRecord(list->getVertex(i)), "record " + std::to_string(i));
    }
    EXPECT_FALSE(list->isDeferred());

    // Records shorter than their kind, and a file before colour indices counted:
    // each field only where the record holds it.
    for (int32_t revision : {1400, 1620})
    {
        TestDatabase old(revision);
        for (int opcode = 68; opcode <= 71; ++opcode)
            for (uint64_t length : {4u, 20u, 36u, 40u, 50u, 60u})
            {
                osg::ref_ptr<Record> full = old.vertex(opcode, osg::Vec3d(1, 2, 3));
                setVertexColorIndex(full.get(), 9);
                if (opcode == 70) static_cast<NormalTextureVertexRecord*>(full.get())->setNormal(1, 2, 3);
                if (length > getVertexRecordSize(opcode)) continue;
                unsigned char* bytes = allocateRecordData(opcode, length);
                std::memcpy(bytes + 4, full->getData() + 4, length - 4);
                osg::ref_ptr<Record> cut = FltFile::createRecordCopy(opcode, bytes, length);
                freeRecordData(bytes);
                ASSERT_TRUE(cut.valid());
                cut->setFltFile(old.file.get());
                readVertexValues(cut->getData(), revision, values);
                expectSameValues(values, valuesOfRecord(cut.get()),
                                 "kind " + std::to_string(opcode) + ", " + std::to_string(length) + " bytes, revision " +
                                     std::to_string(revision));
            }
    }
    // Other records have the neutral values.
    osg::ref_ptr<Record> face = db->createRecord(5);
    readVertexValues(face->getData(), 1620, values);
    expectSameValues(values, valuesOfRecord(face.get()), "a face");
}

TEST(DeferredVertices, CoordinatesReadInBatchesAreThoseReadOneByOne)
{
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    const auto same = [](const osg::Vec3d& a, const osg::Vec3d& b) { return std::memcmp(a.ptr(), b.ptr(), 24) == 0; };
    for (VertexListRecord* list : listsOf(*db))
        for (bool made : {false, true})
        {
            if (made) list->getVertex(0);
            ASSERT_EQ(list->isDeferred(), !made);
            const int32_t n = list->getNumVertices();
            // {first, count, how many come}
            const int32_t cases[][3] = {{0, n, n},         {0, 64, n},    {1, 2, std::min(2, n - 1)},
                                        {n - 1, 5, 1},     {n, 1, 0},     {-1, 2, 0},
                                        {0, 0, 0},         {0, -3, 0}};
            for (const auto& c : cases)
            {
                std::vector<osg::Vec3d> out(64, osg::Vec3d(-9, -9, -9));
                ASSERT_EQ(list->readCoordinates(c[0], out.data(), c[1]), c[2]) << c[0] << " " << c[1];
                for (int32_t i = 0; i < c[2]; ++i)
                {
                    EXPECT_TRUE(same(out[i], list->getVertexCoordinates(c[0] + i))) << c[0] + i;
                }
                EXPECT_TRUE(same(out[c[2]], osg::Vec3d(-9, -9, -9))) << "nothing written beyond";
            }
        }
}

TEST(DeferredVertices, StoredCoordinatesAreGivenAsCopiesInAnotherStore)
{
    zelktest::TempDir tmp;
    {
        TestDatabase db;
        addColorPalette(db);
        db.face({db.vertex(71, osg::Vec3d(0, 0, 0)), db.vertex(70, osg::Vec3d(1, 0, 0)), db.vertex(71, osg::Vec3d(1, 1, 0))});
        db.face({db.vertex(71, osg::Vec3d(0, 0, 1)), db.vertex(68, osg::Vec3d(1, 0, 1)), db.vertex(71, osg::Vec3d(1, 1, 1))});
        ASSERT_TRUE(db.file->write(tmp.file("uv.flt"), 1620));
    }
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("uv.flt"));
    const std::vector<VertexListRecord*> lists = listsOf(*db);
    ASSERT_EQ(lists.size(), 2u);
    VertexListRecord* mapped = lists[0];
    osg::ref_ptr<VertexStore> edits = new VertexStore(0, 0);
    EXPECT_TRUE(mapped->holdsStoredTextureVertices());
    EXPECT_FALSE(lists[1]->holdsStoredTextureVertices()) << "a vertex without coordinates";
    EXPECT_FALSE(lists[1]->setStoredUvs({{1, 1}, {2, 2}, {3, 3}}, *edits));
    EXPECT_TRUE(lists[1]->isDeferred());

    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<osg::Vec3d> corners = {mapped->getVertexCoordinates(0), mapped->getVertexCoordinates(1),
                                             mapped->getVertexCoordinates(2)};
    VertexValues kept;
    ASSERT_TRUE(mapped->readVertexValues(1, kept));
    ASSERT_TRUE(mapped->setStoredUvs({{0.5f, 0.25f}, {nan, 1}}, *edits));
    EXPECT_TRUE(mapped->isDeferred());
    EXPECT_EQ(mapped->getVertexStore(), edits.get());
    EXPECT_EQ(edits->getNumVertices(), 3u) << "every vertex copied, so that the list names one store";
    for (int32_t i = 0; i < 3; ++i)
    {
        VertexValues values;
        ASSERT_TRUE(mapped->readVertexValues(i, values));
        EXPECT_EQ(mapped->getVertexCoordinates(i), corners[static_cast<size_t>(i)]);
        if (i == 0)
        {
            EXPECT_EQ(values.uv, osg::Vec2f(0.5f, 0.25f));
        }
        if (i == 1)
        {
            EXPECT_EQ(values.uv, kept.uv) << "a coordinate that is no number leaves the vertex's own";
        }
    }
    // The same coordinates again change nothing: no copies.
    EXPECT_TRUE(mapped->setStoredUvs({{0.5f, 0.25f}}, *edits));
    EXPECT_EQ(edits->getNumVertices(), 3u);
}

TEST(DeferredVertices, RecordsMadeAheadOnAThreadAreTakenOnceWithTheSameValues)
{
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    // Made on demand, as a reference.
    osg::ref_ptr<FltFile> plain = readDatabase(tmp.file("a.flt"));
    const std::vector<VertexListRecord*> plainLists = listsOf(*plain);

    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    VertexStore* store = db->getVertexStore();
    ASSERT_NE(store, nullptr);
    store->prepareAhead(store->getNumVertices() + 1);
    store->waitForPrepared();
    size_t hint = 0;
    EXPECT_EQ(store->takePrepared(VertexStore::FIRST_OFFSET, hint), nullptr) << "too small a store prepares nothing";

    store->prepareAhead(0);
    const std::vector<VertexListRecord*> lists = listsOf(*db);
    ASSERT_EQ(lists.size(), plainLists.size());
    // Threads ask while the records are being made.
    std::vector<std::vector<Record*>> seen(3);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < seen.size(); ++t)
        threads.emplace_back([&, t] {
            // The first takes its lists' records in batches of two, as a walk does.
            std::vector<const VertexListRecord*> mine;
            for (size_t l = t; l < lists.size(); l += seen.size()) mine.push_back(lists[l]);
            for (size_t b = 0; t == 0 && b < mine.size(); b += 2)
                VertexListRecord::ensureVerticesOf(mine.data() + b, std::min<size_t>(2, mine.size() - b));
            for (size_t l = t; l < lists.size(); l += seen.size())
                for (int32_t i = 0; i < lists[l]->getNumVertices(); ++i) seen[t].push_back(lists[l]->getVertex(i));
        });
    for (std::thread& thread : threads) thread.join();
    store->waitForPrepared();

    std::set<const Record*> distinct;
    for (size_t l = 0; l < lists.size(); ++l)
    {
        ASSERT_EQ(lists[l]->getNumVertices(), plainLists[l]->getNumVertices());
        for (int32_t i = 0; i < lists[l]->getNumVertices(); ++i)
        {
            const Record* v = lists[l]->getVertex(i);
            const Record* expected = plainLists[l]->getVertex(i);
            ASSERT_TRUE(isVertexRecord(v));
            EXPECT_EQ(v->getFltFile(), db.get());
            EXPECT_EQ(v->getParent(), nullptr);
            EXPECT_EQ(v->referenceCount(), 1) << "held by its list alone";
            ASSERT_EQ(v->getDataLength(), expected->getDataLength());
            EXPECT_EQ(std::memcmp(v->getData(), expected->getData(), v->getDataLength()), 0) << l << " " << i;
            EXPECT_TRUE(distinct.insert(v).second) << "lists naming one stored vertex get records of their own";
        }
    }
    // A record is handed out once. (The thread may have made one that a list, having
    // got ahead of it, made itself: that one is left over.)
    hint = 0;
    osg::ref_ptr<Record> leftOver = store->takePrepared(lists[0]->getVertexOffset(0), hint);
    hint = 0;
    EXPECT_EQ(store->takePrepared(lists[0]->getVertexOffset(0), hint), nullptr);
    EXPECT_EQ(store->takePrepared(3, hint), nullptr) << "an offset that names no stored vertex";

    // A copy's lists share the store and make records of their own after the prepared
    // ones are gone; saving gives the file's bytes.
    ASSERT_TRUE(save(*db, tmp.file("saved.flt")));
    EXPECT_EQ(zelktest::readBytes(tmp.file("saved.flt")), zelktest::readBytes(tmp.file("a.flt")));

    // Lists whose reference arrays were made ahead grow past them and shrink as any other.
    for (VertexListRecord* list : {lists.front(), lists.back()})
    {
        std::vector<const Record*> held;
        for (int32_t i = 0; i < list->getNumVertices(); ++i) held.push_back(list->getVertex(i));
        osg::ref_ptr<Record> extra = list->getVertex(0)->clone(db.get());
        ASSERT_TRUE(list->addVertex(extra.get()));
        ASSERT_TRUE(list->addVertex(list->getVertex(1)->clone(db.get())));
        ASSERT_EQ(list->getNumVertices(), static_cast<int32_t>(held.size()) + 2);
        for (size_t i = 0; i < held.size(); ++i) EXPECT_EQ(list->getVertex(static_cast<int32_t>(i)), held[i]);
        EXPECT_EQ(list->getVertex(static_cast<int32_t>(held.size())), extra.get());
        list->removeAllVertices();
        EXPECT_EQ(list->getNumVertices(), 0);
    }
}

TEST(DeferredVertices, RecordsMadeAheadOnAThreadAndNotTakenGoWithTheStore)
{
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    {
        // Let go while the thread may still be making them.
        osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
        db->getVertexStore()->prepareAhead(0);
    }
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    db->getVertexStore()->prepareAhead(0);
    db->getVertexStore()->waitForPrepared();
    // One list takes its records; the rest stay with the store until it goes (the
    // test's check of live record blocks sees any left behind).
    listsOf(*db)[0]->ensureVertices();
    EXPECT_FALSE(listsOf(*db)[0]->isDeferred());
    EXPECT_TRUE(listsOf(*db)[1]->isDeferred()) << "made ahead, but not given to a list that did not ask";
}

TEST(DeferredVertices, TheThreadMakingRecordsAheadWaitsWhileAnEditHoldsItBack)
{
    zelktest::TempDir tmp;
    writeSample(tmp.file("a.flt"));
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    VertexStore* store = db->getVertexStore();
    ASSERT_NE(store, nullptr);
    const std::vector<VertexListRecord*> lists = listsOf(*db);
    ASSERT_GE(lists.size(), 2u);
    const uint32_t first = lists.front()->getVertexOffset(0);
    const uint32_t last = lists.back()->getVertexOffset(lists.back()->getNumVertices() - 1);
    ASSERT_NE(first, last);
    auto hold = std::make_unique<VertexPreparationHold>();
    store->prepareAhead(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    size_t hint = 0;
    EXPECT_EQ(store->takePrepared(first, hint), nullptr) << "nothing is made while held back";
    // Let go, the thread makes the rest (the first place, asked for, is left to its list).
    hold.reset();
    store->waitForPrepared();
    hint = 0;
    osg::ref_ptr<Record> made = store->takePrepared(last, hint);
    EXPECT_NE(made.get(), nullptr);
}

TEST(DeferredVertices, AStoreFilledWhileAThreadBringsItsPagesInKeepsEveryRecord)
{
    // A palette's room of 20 MiB is brought in on a thread while it is filled; the
    // palette turns out longer than it said, so the store grows (and may move) while
    // that thread may still run. Every record reads back as it was stored.
    const uint32_t length = 40;
    const uint64_t reserved = uint64_t(20) << 20;
    osg::ref_ptr<VertexStore> store = new VertexStore(reserved, reserved * 4);
    const uint32_t count = static_cast<uint32_t>(reserved / length * 3 / 2);
    for (uint32_t i = 0; i < count; ++i)
    {
        unsigned char* at = store->room(length);
        ASSERT_NE(at, nullptr) << i;
        const uint16_t head[2] = {68, static_cast<uint16_t>(length)};
        std::memcpy(at, head, 4);
        for (uint32_t k = 4; k < length; k += 4) std::memcpy(at + k, &i, 4);
        store->commit(length);
    }
    store->finish();
    ASSERT_EQ(store->getNumVertices(), count);
    uint32_t wrong = 0;
    for (uint32_t i = 0; i < count; ++i)
    {
        const unsigned char* bytes = store->recordAt(VertexStore::FIRST_OFFSET + i * length);
        uint32_t value = 0;
        if (bytes) std::memcpy(&value, bytes + length - 4, 4);
        wrong += !bytes || value != i;
    }
    EXPECT_EQ(wrong, 0u);
}

TEST(DeferredVertices, AStoreWrittenInPlaceStopsTheThreadMakingItsRecordsAhead)
{
    // A store read from a file whose vertices each one place names may be written in
    // place: the records its thread made from the bytes before are no longer handed
    // out, and a list makes its own from the bytes as they are. Another list naming the
    // store (a clone) makes it shared: no longer written in place.
    zelktest::TempDir tmp;
    // The sample's two equal triangles are written as one set of vertices.
    writeSample(tmp.file("welded.flt"));
    osg::ref_ptr<FltFile> welded = readDatabase(tmp.file("welded.flt"));
    ASSERT_NE(welded->getVertexStore(), nullptr);
    EXPECT_FALSE(welded->getVertexStore()->isExclusive());
    {
        TestDatabase made;
        addColorPalette(made);
        for (int f = 0; f < 4; ++f)
            made.face({made.vertex(68, osg::Vec3d(f, 0, 0)), made.vertex(69, osg::Vec3d(f + 0.5, 0, 0)),
                       made.vertex(70, osg::Vec3d(f, 1, 0))});
        ASSERT_TRUE(made.file->write(tmp.file("a.flt"), 1620));
    }
    osg::ref_ptr<FltFile> db = readDatabase(tmp.file("a.flt"));
    VertexStore* store = db->getVertexStore();
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->isExclusive());
    const std::vector<VertexListRecord*> lists = listsOf(*db);
    ASSERT_GE(lists.size(), 2u);
    store->prepareAhead(0);
    const uint32_t offset = lists[0]->getVertexOffset(0);
    unsigned char* bytes = store->writable(offset, 32);
    ASSERT_NE(bytes, nullptr);
    setVertexBytesCoordinates(bytes, osg::Vec3d(7, 8, 9));
    size_t hint = 0;
    EXPECT_EQ(store->takePrepared(offset, hint), nullptr);
    lists[0]->ensureVertices();
    EXPECT_EQ(getVertexCoordinates(lists[0]->getVertex(0)), osg::Vec3d(7, 8, 9));

    ASSERT_TRUE(lists[1]->isDeferred());
    osg::ref_ptr<Record> clone = lists[1]->clone(db.get());
    EXPECT_FALSE(store->isExclusive());
    EXPECT_EQ(store->writable(lists[1]->getVertexOffset(0), 32), nullptr);
}

TEST(DeferredVertices, RecordsMadeAheadInRoomBroughtInFirstMatchTheStoreWhileAnEditMeetsThemHalfMade)
{
    // A store large enough that the record arena's room for its records is brought in
    // before they are made: two kinds of vertex, so two block sizes. An edit holds the
    // thread back from the start, then takes records from the middle while the rest
    // are made (making its own where none is ready), holding it back once more on the
    // way. Every record, taken or made, has the store's bytes; a store let go while
    // held back does not wait for the hold.
    const uint32_t kinds[][2] = {{68, 40}, {70, 64}};
    auto fill = [&](VertexStore& store, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i)
        {
            const uint32_t* kind = kinds[i % 2];
            unsigned char* at = store.room(kind[1]);
            ASSERT_NE(at, nullptr);
            const uint16_t head[2] = {static_cast<uint16_t>(kind[0]), static_cast<uint16_t>(kind[1])};
            std::memcpy(at, head, 4);
            for (uint32_t k = 4; k < kind[1]; k += 4)
            {
                const uint32_t value = i * 31 + k;
                std::memcpy(at + k, &value, 4);
            }
            store.commit(kind[1]);
        }
        store.finish();
    };
    const uint32_t n = 400000;
    {
        osg::ref_ptr<VertexStore> dropped = new VertexStore(0, 0);
        fill(*dropped, n);
        const VertexPreparationHold hold;
        dropped->prepareAhead(0);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    osg::ref_ptr<VertexStore> store = new VertexStore(0, 0);
    fill(*store, n);
    std::vector<uint32_t> offsets;
    for (uint32_t i = 0, at = VertexStore::FIRST_OFFSET; i < n; at += kinds[i % 2][1], ++i) offsets.push_back(at);
    auto sameBytes = [&](const Record* record, uint32_t offset) {
        const unsigned char* bytes = store->recordAt(offset);
        return record && bytes && isVertexRecord(record) &&
               record->getDataLength() == static_cast<size_t>(getRecordLength(bytes)) &&
               std::memcmp(record->getData(), bytes, record->getDataLength()) == 0;
    };

    auto hold = std::make_unique<VertexPreparationHold>();
    store->prepareAhead(0);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    size_t hint = 0;
    std::vector<osg::ref_ptr<Record>> taken(n);
    EXPECT_EQ(store->takePrepared(offsets[0], hint), nullptr) << "nothing is made while held back";
    hold.reset();
    std::atomic<size_t> fromThread{0};
    auto take = [&](size_t i, size_t& at) {
        taken[i] = store->takePrepared(offsets[i], at);
        if (taken[i]) ++fromThread;
        else taken[i] = store->makeVertex(offsets[i], nullptr);
    };
    std::thread edit([&] {
        size_t at = n / 2;
        for (size_t i = n / 2; i < n - 2; ++i)
        {
            if (i == n / 2 + 1000) hold = std::make_unique<VertexPreparationHold>();
            if (i == n / 2 + 3000) hold.reset();
            take(i, at);
        }
    });
    edit.join();
    store->waitForPrepared();
    size_t wrong = 0;
    for (size_t i = 0; i < n; ++i)
    {
        size_t at = i;
        if (!taken[i]) take(i, at);
        wrong += !sameBytes(taken[i].get(), offsets[i]);
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_GE(fromThread.load(), 2u) << "the places past the edit's were made ahead";
    std::set<const Record*> distinct;
    for (const auto& record : taken) distinct.insert(record.get());
    EXPECT_EQ(distinct.size(), static_cast<size_t>(n)) << "no record handed out twice";
}
