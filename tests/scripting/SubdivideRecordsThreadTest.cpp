// zelk.subdivide making its face records on several threads: every record made (its
// running id, name, long ID and children), the file's counts and the saved bytes,
// after undo and redo too, are those of making them on one.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/SubdivideTool.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <sstream>

using scripttest::DocumentScriptTest;

namespace subdividerecordsthreadtest {

/// What one subdivision made and left.
struct Outcome
{
    std::vector<std::string> records;
    uint32_t ids = 0;
    uint32_t headerLength = 0, vertexLists = 0;
    int32_t nextFace = 0;
    std::vector<unsigned char> saved, undone, redone;
};

class SubdivideRecordsThreadTest : public DocumentScriptTest
{
protected:
    void TearDown() override
    {
        subdivision::useThreads(0);
        DocumentScriptTest::TearDown();
    }

    /// Plain faces first, then textured ones under a moved node: the first corner of a
    /// textured vertex kind comes late, in a later thread's range.
    void writeMesh()
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        fltapi::PrimNodeRecord* p = b.node(b.header, 4);
        p->setName("p", true);
        b.translate(p, osg::Vec3d(0.5, 0, 1));
        const int size = 6;
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                b.face(o, {{x * 1.0, y * 1.0, 0}, {x + 1.0, y * 1.0, 0}, {x + 1.0, y + 1.0, 0.5}, {x * 1.0, y + 1.0, 0}});
        b.face(o, {{0, -2, 0}, {1, -2, 0}, {1.5, -1, 0}, {0.5, -0.5, 0}, {-0.5, -1, 0}});
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                b.uvFace(p, {{x * 1.0, y * 1.0, 0}, {x + 1.0, y * 1.0, 0}, {x + 1.0, y + 1.0, 0}, {x * 1.0, y + 1.0, 0}},
                         {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        writeTree(b);
    }

    Outcome subdivideOn(unsigned threads)
    {
        Outcome made;
        subdivision::useThreads(threads);
        Model* model = open();
        EXPECT_NE(model, nullptr);
        if (!model) return made;
        fltapi::FltFile* file = model->getFltFile();
        // The names pass seven characters part of the way: the later faces get long IDs.
        file->setNextFaceNumber(999900);
        run("zelk.selectAll('polygon')\n");
        const uint32_t first = fltapi::Record::peekNextId();
        run("zelk.subdivide(1)\n");
        EXPECT_TRUE(succeeded) << error;
        made.ids = fltapi::Record::peekNextId() - first;
        for (fltapi::Record* record : file->getHeader()->findDescendants(fltapi::FaceRecord::OPCODE, false))
        {
            if (record->getId() < first) continue;
            auto* face = static_cast<fltapi::FaceRecord*>(record);
            std::ostringstream text;
            text << record->getId() - first << ' ' << face->getName() << ' ' << face->getLongId() << ':';
            for (const auto& child : face->getChildren())
                text << ' ' << child->getOpcode() << '/' << child->getId() - first << '/' << child->getDataLength();
            made.records.push_back(text.str());
        }
        made.headerLength = file->getHeaderLength();
        made.vertexLists = file->getVertexListCount();
        made.nextFace = file->getNextFaceNumber();
        made.saved = bytes(model);
        model->getCommandHistory().undo();
        made.undone = bytes(model);
        model->getCommandHistory().redo();
        made.redone = bytes(model);
        run("zelk.closeModel()\n");
        return made;
    }
};

TEST_F(SubdivideRecordsThreadTest, RecordsMadeOnThreadsAreThoseOfOne)
{
    writeMesh();
    const Outcome one = subdivideOn(1);
    ASSERT_EQ(one.records.size(), 4u * 72 + 5);
    EXPECT_NE(one.records.front().find("p999900 :"), std::string::npos) << one.records.front();
    EXPECT_NE(one.records.back().find(" p1000192: 33/"), std::string::npos) << one.records.back();
    for (unsigned threads : {2u, 3u, 8u})
    {
        const Outcome many = subdivideOn(threads);
        EXPECT_EQ(many.records, one.records) << threads << " threads";
        EXPECT_EQ(many.ids, one.ids) << threads << " threads";
        EXPECT_EQ(many.headerLength, one.headerLength) << threads << " threads";
        EXPECT_EQ(many.vertexLists, one.vertexLists) << threads << " threads";
        EXPECT_EQ(many.nextFace, one.nextFace) << threads << " threads";
        EXPECT_EQ(many.saved, one.saved) << threads << " threads";
        EXPECT_EQ(many.undone, one.undone) << threads << " threads";
        EXPECT_EQ(many.redone, one.redone) << threads << " threads";
    }
}

} // namespace subdividerecordsthreadtest
