// Building a whole display grows the arrays of large geometries and writes their
// faces' vertex values after its walk, on several threads: the display must be the
// one the walk alone builds.
#include "DisplayTestSupport.h"
#include "GraphDump.h"

#include <display/FaceDisplayClasses.h>
#include <display/TranslateVisitor.h>

#include <support/TestSupport.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/Record.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <framework/base/Parallel.h>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace displaytest;

namespace {

/// Every face geometry's arrays, byte for byte, in the order the graph holds them.
struct ArrayBytes : osg::NodeVisitor
{
    ArrayBytes() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override
    {
        for (unsigned d = 0; d < geode.getNumDrawables(); ++d)
            if (const osg::Geometry* g = geode.getDrawable(d)->asGeometry())
            {
                bytes.push_back("geometry");
                const osg::Array* arrays[] = {g->getVertexArray(), g->getNormalArray(), g->getColorArray(),
                                              g->getTexCoordArray(0), g->getTexCoordArray(1)};
                for (const osg::Array* array : arrays)
                    bytes.emplace_back(array ? std::string(static_cast<const char*>(array->getDataPointer()),
                                                           array->getTotalDataSize())
                                             : std::string("none"));
            }
        traverse(geode);
    }
    std::vector<std::string> bytes;
};

/// What one build of the file gives: the graph, the arrays, and the record ids (those
/// of the records read, then those the build and the vertex pairs made after it take),
/// counted from the header's.
struct Built
{
    std::string graph;
    std::vector<std::string> arrays;
    std::vector<int64_t> ids;
};

void collectIds(fltapi::Record* record, uint32_t base, std::vector<int64_t>& ids)
{
    ids.push_back(static_cast<int64_t>(record->getId()) - base);
    if (auto* list = dynamic_cast<fltapi::VertexListRecord*>(record))
        for (int i = 0; i < list->getNumVertices(); ++i)
            if (const fltapi::Record* vertex = list->getVertex(i))
                ids.push_back(static_cast<int64_t>(vertex->getId()) - base);
    if (fltapi::PrimNodeRecord* node = record->asPrimNode())
        for (const auto& child : node->getChildren()) collectIds(child.get(), base, ids);
}

/// The build with the parallel layer's grain as asked (`small`: lowered to one).
Built buildOn(const std::string& path, bool small)
{
    zelk::GrainForTests grain(small);
    Built built;
    {
        OpenedDocument opened(path);
        EXPECT_TRUE(opened.ok);
        if (!opened.ok) return built;
        const uint32_t base = opened.db->getHeader()->getId();
        built.ids.push_back(static_cast<int64_t>(fltapi::Record::peekNextId()) - base);
        built.graph = dumpGraph(*opened.document->root);
        ArrayBytes arrays;
        opened.document->root->accept(arrays);
        built.arrays = arrays.bytes;
        // The vertex pairs the build deferred, made now in the face table's order.
        built.ids.push_back(static_cast<int64_t>(opened.document->sync.maps().getNumVertexAssociations()));
        built.ids.push_back(static_cast<int64_t>(fltapi::Record::peekNextId()) - base);
        collectIds(opened.db->getHeader(), base, built.ids);
    }
    return built;
}

} // namespace

TEST(DisplayBuildThreads, WritingThreadsBuildTheGraphArraysAndIdsOfTheWalk)
{
    // Objects of faces of several kinds read from a file (vertices in its store): plain
    // ones, textured ones, ones with vertex colours and transparency, replicated ones
    // (written in the walk) between them in the same geometries, and a subface.
    Builder scene;
    auto* group = scene.node(scene.header, 2);
    for (int o = 0; o < 6; ++o)
    {
        auto* object = scene.node(group, 4);
        for (int f = 0; f < 40; ++f)
        {
            const double x = 2.0 * f, y = 2.0 * o;
            fltapi::FaceRecord* face =
                f % 3 == 0 ? scene.uvFace(object, {{x, y, 0}, {x + 1, y, 0}, {x + 1, y + 1, 0.5}, {x, y + 1, 0}},
                                          {{0, 0}, {1, 0}, {1, 1}, {0.5f, 1}})
                           : scene.face(object, {{x, y, 0.1 * f}, {x + 1, y, 0}, {x + 1, y + 1, 0}});
            if (f % 4 == 1) Builder::setColour(face, static_cast<unsigned char>(5 * f), 200, 30, 3);
            if (f % 5 == 2) face->setTransparency(static_cast<uint16_t>(1000u * f));
            if (f % 9 == 4)
            {
                scene.add<fltapi::Record>(face, 60)->setField<int16_t>(4, 2);
                scene.translate(face, {0, 0, 3});
            }
            if (o == 2 && f == 7) scene.face(face, {{x + 0.2, y + 0.2, 0}, {x + 0.8, y + 0.2, 0}, {x + 0.8, y + 0.8, 0}});
        }
    }
    zelktest::TempDir temp;
    const std::string path = temp.file("threads.flt");
    ASSERT_TRUE(writeCopy(*scene.file, path));

    // Small geometries are written in the walk unless the grain is lowered; then every
    // face that can wait does, and the parallel layer writes them, split anew each time.
    const Built walk = buildOn(path, false);
    ASSERT_FALSE(walk.arrays.empty());
    ASSERT_NE(walk.graph.find("polygon"), std::string::npos);
    for (int round = 0; round < 4; ++round)
    {
        SCOPED_TRACE(round);
        const Built written = buildOn(path, true);
        EXPECT_EQ(written.graph, walk.graph);
        EXPECT_EQ(written.arrays, walk.arrays);
        EXPECT_EQ(written.ids, walk.ids);
    }
}

TEST(DisplayBuildThreads, BoundsWorkedOutOnThreadsAreTheOnesOfTheWalk)
{
    // Face geometries of objects apart, one of them moved by a matrix, the bounds of
    // each worked out on threads before the root's: the same boxes and sphere, bit for
    // bit, as the root's bound worked out on its own.
    const auto build = [](Document*& document, Builder& scene) {
        auto* group = scene.node(scene.header, 2);
        for (int o = 0; o < 12; ++o)
        {
            auto* object = scene.node(group, 4);
            if (o == 5) scene.translate(object, {0.25, -7, 3});
            for (int f = 0; f < 9; ++f)
            {
                const double x = 1.5 * f - 3 * o, y = 0.1 * o * o;
                scene.face(object, {{x, y, 0.3 * f}, {x + 1, y, -0.2 * o}, {x + 1, y + 1, 0}});
            }
        }
        document = new Document(scene.file.get());
        document->build();
    };
    struct Boxes : osg::NodeVisitor
    {
        Boxes() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geometry& geometry) override
        {
            const osg::BoundingBox& box = geometry.getBoundingBox();
            values.insert(values.end(), {box.xMin(), box.yMin(), box.zMin(), box.xMax(), box.yMax(), box.zMax()});
        }
        std::vector<float> values;
    };
    Builder alone, threaded;
    Document* walked = nullptr;
    Document* prepared = nullptr;
    build(walked, alone);
    build(prepared, threaded);
    std::unique_ptr<Document> holdWalked(walked), holdPrepared(prepared);
    ZelkGeometryDrawCallback::prepareBounds(*prepared->root);
    const osg::BoundingSphere a = walked->root->getBound(), b = prepared->root->getBound();
    EXPECT_EQ(std::memcmp(a.center().ptr(), b.center().ptr(), sizeof(float) * 3), 0);
    EXPECT_EQ(a.radius(), b.radius());
    Boxes boxesWalked, boxesPrepared;
    walked->root->accept(boxesWalked);
    prepared->root->accept(boxesPrepared);
    ASSERT_GE(boxesWalked.values.size(), 12u * 6u);
    EXPECT_EQ(boxesWalked.values, boxesPrepared.values);
}
