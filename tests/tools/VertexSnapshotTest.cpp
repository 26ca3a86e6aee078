// The undo snapshot of a transform when its memory was made ready on a thread of its
// own after opening: every vertex kept and written back as it was, and a preparation
// that no snapshot used let go with its thread.
#include <tools/StoredVertices.h>
#include <tools/TransformSupport.h>

#include <fltapi/FltFile.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

namespace {

/// A database whose lists leave their vertices in a store of their own: quads whose
/// vertices alternate between a kind with a normal (70) and one without (68).
struct StoredQuads
{
    osg::ref_ptr<fltapi::FltFile> file = new fltapi::FltFile;
    osg::ref_ptr<fltapi::VertexStore> store = new fltapi::VertexStore(0, UINT32_MAX);
    std::vector<osg::ref_ptr<fltapi::VertexListRecord>> lists;

    explicit StoredQuads(size_t quads)
    {
        file->createDefaultRecords();
        for (size_t q = 0; q < quads; ++q)
        {
            uint32_t offsets[4];
            for (int i = 0; i < 4; ++i)
            {
                const bool normal = (q + i) % 2 == 0;
                osg::ref_ptr<fltapi::Record> vertex = file->createRecord(normal ? 70 : 68);
                fltapi::setVertexCoordinates(vertex.get(), osg::Vec3d(double(q), i * 0.5, -double(q) / 3.0));
                if (normal) transform::setVertexNormal(vertex.get(), osg::Vec3f(0.6f, 0.0f, 0.8f));
                offsets[i] = store->add(vertex->getData());
            }
            lists.push_back(fltapi::VertexListRecord::makeDeferred(file.get(), store.get(), offsets, 4));
        }
    }

    /// Every vertex record's bytes, list by list.
    std::vector<unsigned char> bytes() const
    {
        std::vector<unsigned char> out;
        for (const auto& list : lists)
            for (int32_t i = 0; i < list->getNumVertices(); ++i)
            {
                const fltapi::Record* vertex = list->getVertex(i);
                out.insert(out.end(), vertex->getData(), vertex->getData() + vertex->getDataLength());
            }
        return out;
    }
};

} // namespace

TEST(VertexSnapshot, MemoryMadeReadyOnAThreadKeepsAndRestoresEveryVertex)
{
    // The pools belong to a thread: fresh threads start with none.
    std::thread([] {
        // More vertices than one block of states holds.
        StoredQuads quads(20000);
        const std::vector<unsigned char> original = quads.bytes();
        ASSERT_TRUE(transform::VertexSnapshot::prepareFor(*quads.store, quads.lists.size()));
        EXPECT_FALSE(transform::VertexSnapshot::prepareFor(*quads.store, quads.lists.size()))
            << "one preparation at a time";
        {
            transform::VertexSnapshot snapshot(false);
            for (const auto& list : quads.lists)
                for (int32_t i = 0; i < list->getNumVertices(); ++i)
                {
                    fltapi::Record* vertex = list->getVertex(i);
                    snapshot.remember(vertex, list.get(), i, fltapi::getVertexCoordinates(vertex));
                    fltapi::setVertexCoordinates(vertex, osg::Vec3d(7, 7, 7));
                    transform::setVertexNormal(vertex, osg::Vec3f(1, 0, 0));
                }
            ASSERT_NE(quads.bytes(), original);
            EXPECT_TRUE(snapshot.restore(nullptr));
            EXPECT_EQ(quads.bytes(), original);
        }
        // The blocks went back to the pool: nothing more to make ready.
        EXPECT_FALSE(transform::VertexSnapshot::prepareFor(*quads.store, quads.lists.size()));
    }).join();
}

TEST(VertexSnapshot, AThreadEndingBeforeItsPreparationIsUsedLetsItGo)
{
    StoredQuads quads(100);
    // The preparation may still be bringing pages in when its thread ends (the leak
    // check sees anything left behind).
    std::thread([&quads] { EXPECT_TRUE(transform::VertexSnapshot::prepareFor(*quads.store, quads.lists.size())); })
        .join();
    // A store of no vertices prepares nothing.
    osg::ref_ptr<fltapi::VertexStore> empty = new fltapi::VertexStore(0, UINT32_MAX);
    std::thread([&empty] { EXPECT_FALSE(transform::VertexSnapshot::prepareFor(*empty, 0)); }).join();
}
