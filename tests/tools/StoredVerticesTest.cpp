// The vertex values an operation keeps for its undo: each record kept once with the
// values of its first change, found again among many, written back by restore, and
// handed over or dropped when the history replaces a record.
#include <tools/StoredVertices.h>

#include <fltapi/FltFile.h>
#include <fltapi/VertexRecords.h>

#include <gtest/gtest.h>

#include <vector>

namespace {

osg::Vec3d placeOf(size_t i) { return osg::Vec3d(static_cast<double>(i), 2.0 * static_cast<double>(i), -1.0); }

} // namespace

TEST(StoredVertices, KeepsEachRecordOnceAndPutsBackWhatItKept)
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    file->createDefaultRecords();
    // Enough records for the table to grow several times; every third has a normal.
    std::vector<osg::ref_ptr<fltapi::Record>> records;
    for (size_t i = 0; i < 3000; ++i)
    {
        records.push_back(file->createRecord(i % 3 == 0 ? fltapi::NormalVertexRecord::OPCODE : 68));
        fltapi::setVertexCoordinates(records.back().get(), placeOf(i));
        if (i % 3 == 0) transform::setVertexNormal(records.back().get(), osg::Vec3f(0, 0, 1));
    }

    transform::StoredVertices stored;
    stored.reserve(10);
    for (size_t i = 0; i < records.size(); ++i) ASSERT_TRUE(stored.keep(records[i].get())) << i;
    EXPECT_EQ(stored.size(), records.size());
    EXPECT_FALSE(stored.keep(nullptr));
    for (size_t i = 0; i < records.size(); i += 7)
    {
        fltapi::setVertexCoordinates(records[i].get(), osg::Vec3d(9, 9, 9));
        if (i % 3 == 0) transform::setVertexNormal(records[i].get(), osg::Vec3f(1, 0, 0));
        // A second keep leaves the first values.
        EXPECT_FALSE(stored.keep(records[i].get()));
        osg::Vec3d kept;
        ASSERT_TRUE(stored.coordinateOf(records[i].get(), kept));
        EXPECT_EQ(kept, placeOf(i));
    }
    osg::ref_ptr<fltapi::Record> stranger = file->createRecord(68);
    osg::Vec3d unused;
    EXPECT_FALSE(stored.contains(stranger.get()));
    EXPECT_FALSE(stored.coordinateOf(stranger.get(), unused));

    stored.restore();
    for (size_t i = 0; i < records.size(); ++i)
    {
        EXPECT_EQ(fltapi::getVertexCoordinates(records[i].get()), placeOf(i)) << i;
        osg::Vec3f normal;
        if (i % 3 == 0) EXPECT_TRUE(transform::getVertexNormal(records[i].get(), normal) && normal == osg::Vec3f(0, 0, 1));
    }
    size_t visited = 0;
    stored.forEach([&](fltapi::Record*) { ++visited; });
    EXPECT_EQ(visited, records.size());
}

TEST(StoredVertices, AReplacedRecordHandsItsValuesOnOrLetsThemGo)
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    file->createDefaultRecords();
    std::vector<osg::ref_ptr<fltapi::Record>> records;
    transform::StoredVertices stored;
    for (size_t i = 0; i < 200; ++i)
    {
        records.push_back(file->createRecord(68));
        fltapi::setVertexCoordinates(records.back().get(), placeOf(i));
        stored.keep(records.back().get());
    }
    osg::ref_ptr<fltapi::Record> fresh = file->createRecord(68);
    osg::ref_ptr<fltapi::Record> notVertex = file->createRecord(5);
    osg::ref_ptr<fltapi::Record> stranger = file->createRecord(68);

    stored.replaceRecord(records[10].get(), fresh.get());       // handed on
    stored.replaceRecord(records[20].get(), notVertex.get());   // no vertex record: gone
    stored.replaceRecord(records[30].get(), records[31].get()); // kept already: gone
    stored.replaceRecord(fresh.get(), fresh.get());             // itself: stays
    stored.replaceRecord(stranger.get(), records[0].get());      // not kept: nothing
    EXPECT_EQ(stored.size(), 198u);
    EXPECT_FALSE(stored.contains(records[10].get()));
    EXPECT_FALSE(stored.contains(records[20].get()));
    EXPECT_FALSE(stored.contains(records[30].get()));
    EXPECT_FALSE(stored.contains(notVertex.get()));
    osg::Vec3d kept;
    ASSERT_TRUE(stored.coordinateOf(fresh.get(), kept));
    EXPECT_EQ(kept, placeOf(10));

    // Every other record is still found with its own values after the gaps closed.
    for (size_t i = 0; i < records.size(); ++i)
    {
        if (i == 10 || i == 20 || i == 30) continue;
        ASSERT_TRUE(stored.coordinateOf(records[i].get(), kept)) << i;
        EXPECT_EQ(kept, placeOf(i)) << i;
        fltapi::setVertexCoordinates(records[i].get(), osg::Vec3d());
    }
    fltapi::setVertexCoordinates(fresh.get(), osg::Vec3d());
    stored.restore();
    EXPECT_EQ(fltapi::getVertexCoordinates(fresh.get()), placeOf(10));
    EXPECT_EQ(fltapi::getVertexCoordinates(records[199].get()), placeOf(199));
}
