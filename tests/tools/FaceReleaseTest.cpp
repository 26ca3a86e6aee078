// Letting many faces go at once (a dropped subdivision's million): in parts run in
// parallel, each part's changes to the file's counts summed and taken off at the end
// and its blocks given back to the arena in batches, the faces leave what letting them
// go one by one leaves: the file's byte and vertex list counts, the arena's live blocks,
// the faces held elsewhere and the saved bytes.
#include "../fltapi/VertexTestUtil.h"

#include <tools/mesh/MeshSupport.h>

#include <fltapi/RecordArena.h>

#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

namespace facereleasetest {

/// What letting the faces go left.
struct Left
{
    uint32_t headerLength = 0, vertexLists = 0;
    size_t freedBlocks = 0;
    std::vector<std::string> held; // the faces still held elsewhere: name, children
    std::vector<unsigned char> saved;
};

std::vector<unsigned char> fileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class FaceRelease : public ::testing::Test
{
protected:
    /// 120 quads below a group, every fifth with a name past seven characters (a Long
    /// ID child), and one face with a face below it.
    void writeFaces()
    {
        flttest::TestDatabase db;
        flttest::addColorPalette(db);
        for (int f = 0; f < 120; ++f)
        {
            const double x = f;
            fltapi::VertexListRecord* list =
                db.face({db.vertex(68, osg::Vec3d(x, 0, 0)), db.vertex(68, osg::Vec3d(x + 1, 0, 0)),
                         db.vertex(68, osg::Vec3d(x + 1, 1, 0)), db.vertex(68, osg::Vec3d(x, 1, 0))});
            if (f % 5 == 0) list->getParent()->setName("a long face name " + std::to_string(f), true);
        }
        osg::ref_ptr<fltapi::FaceRecord> sub = db.newFace();
        static_cast<fltapi::PrimNodeRecord*>(db.group->getChild(7))->addChild(sub.get(), true);
        osg::ref_ptr<fltapi::Record> list = db.file->createRecord(72);
        sub->addChild(list.get(), true);
        for (int k = 0; k < 3; ++k)
            static_cast<fltapi::VertexListRecord*>(list.get())->addVertex(db.vertex(68, osg::Vec3d(k, 2, 0)));
        ASSERT_TRUE(db.file->write(dir.file("faces.flt"), 1620));
    }

    /// Reads the faces (their lists left in the file's vertex store), takes all but the
    /// last two out of the group and lets every face go in parts of `grain` faces; the test holds two of them, a few have their vertex records made, and the
    /// count of vertex lists is set to `vertexLists` first unless that is zero.
    Left release(size_t grain, uint32_t vertexLists)
    {
        Left left;
        osg::ref_ptr<fltapi::FltFile> db = new fltapi::FltFile;
        EXPECT_TRUE(db->read(dir.file("faces.flt")));
        db->setLoading(false);
        EXPECT_NE(db->getVertexStore(), nullptr);
        fltapi::Record* first = db->getHeader()->getFirstChildWithOpcode(2);
        fltapi::PrimNodeRecord* group = first ? first->asPrimNode() : nullptr;
        EXPECT_NE(group, nullptr);
        if (!group) return left;
        std::vector<osg::ref_ptr<fltapi::FaceRecord>> faces;
        std::vector<fltapi::Record*> leaving;
        for (const auto& child : group->getChildren())
            if (child->getOpcode() == fltapi::FaceRecord::OPCODE)
                faces.push_back(static_cast<fltapi::FaceRecord*>(child.get()));
        EXPECT_EQ(faces.size(), 120u);
        for (size_t i = 0; i + 2 < faces.size(); ++i) leaving.push_back(faces[i].get());
        group->removeChildRefs(leaving);
        for (size_t i : {3u, 40u, 41u})
            EXPECT_NE(faces[i]->getVertexList()->getVertex(0), nullptr);
        const std::vector<osg::ref_ptr<fltapi::FaceRecord>> elsewhere = {faces[10], faces[55]};
        if (vertexLists) db->setVertexListCount(static_cast<int32_t>(vertexLists));

        const size_t liveBefore = fltapi::RecordArena::getLiveBlocks();
        meshtools::releaseFaces(faces, grain);
        EXPECT_TRUE(faces.empty());
        left.freedBlocks = liveBefore - fltapi::RecordArena::getLiveBlocks();
        left.headerLength = db->getHeaderLength();
        left.vertexLists = db->getVertexListCount();
        for (const auto& face : elsewhere)
        {
            std::ostringstream text;
            text << face->getName() << ' ' << face->getLongId() << ':';
            for (const auto& child : face->getChildren()) text << ' ' << child->getOpcode();
            text << ' ' << face->getVertexList()->getNumVertices();
            left.held.push_back(text.str());
        }
        // Put back, to be saved with the rest.
        for (const auto& face : elsewhere) group->addChild(face.get(), true);
        osg::ref_ptr<fltapi::FltFile> copy = new fltapi::FltFile(*db);
        db->setCopying(false);
        EXPECT_TRUE(copy->write(dir.file("left.flt"), 1620));
        left.saved = fileBytes(dir.file("left.flt"));
        return left;
    }

    zelktest::TempDir dir;
};

TEST_F(FaceRelease, InPartsOnThreadsLeavesWhatOneByOneLeaves)
{
    writeFaces();
    // The count as read, and one below the lists that go (it stops at zero).
    for (uint32_t vertexLists : {0u, 30u})
    {
        const Left one = release(std::numeric_limits<size_t>::max(), vertexLists);
        SCOPED_TRACE("vertex lists " + std::to_string(vertexLists));
        ASSERT_EQ(one.held.size(), 2u);
        EXPECT_NE(one.held[0].find("a long face name 10"), std::string::npos) << one.held[0];
        EXPECT_GT(one.freedBlocks, 2u * 116); // a face and its list each, and more
        if (vertexLists)
        {
            EXPECT_EQ(one.vertexLists, 0u);
        }
        for (size_t grain : {1u, 7u, 60u})
        {
            SCOPED_TRACE("parts of " + std::to_string(grain));
            const Left many = release(grain, vertexLists);
            EXPECT_EQ(many.headerLength, one.headerLength);
            EXPECT_EQ(many.vertexLists, one.vertexLists);
            EXPECT_EQ(many.freedBlocks, one.freedBlocks);
            EXPECT_EQ(many.held, one.held);
            EXPECT_EQ(many.saved, one.saved);
        }
    }
}

} // namespace facereleasetest
