// zelk.subdivide making its face records on several threads, and letting the redo list
// that its command drops go on a thread before it iterates the mesh (beside the
// iteration, the names' look-ups and their registration): every record made (its
// running id, name, long ID and children), the file's counts and the saved bytes, after
// undo and redo too, are those of making them on one and of letting the list go when the
// command is added; a subdivision that is refused keeps the redo list.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/MeshSupport.h>
#include <tools/mesh/SubdivideTool.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>

#include <functional>
#include <limits>
#include <sstream>
#include <string>

using scripttest::DocumentScriptTest;

namespace subdividerecordsthreadtest {

/// What one subdivision made and left.
struct Outcome
{
    std::vector<std::string> records;
    uint32_t ids = 0;
    uint32_t headerLength = 0, vertexLists = 0;
    int32_t nextFace = 0;
    size_t undoCommands = 0, redoCommands = 0, liveBlocks = 0;
    std::vector<unsigned char> saved, undone, redone;
};

/// The records made, the file's counts and the bytes saved, undone and redone.
void expectSameMade(const Outcome& made, const Outcome& expected)
{
    EXPECT_EQ(made.records, expected.records);
    EXPECT_EQ(made.ids, expected.ids);
    EXPECT_EQ(made.headerLength, expected.headerLength);
    EXPECT_EQ(made.vertexLists, expected.vertexLists);
    EXPECT_EQ(made.nextFace, expected.nextFace);
    EXPECT_EQ(made.saved, expected.saved);
    EXPECT_EQ(made.undone, expected.undone);
    EXPECT_EQ(made.redone, expected.redone);
}

class SubdivideRecordsThreadTest : public DocumentScriptTest
{
protected:
    void TearDown() override
    {
        subdivision::useParts(0);
        subdivision::releaseDroppedAhead(true);
        meshtools::FaceRelease::grain = 16384;
        DocumentScriptTest::TearDown();
    }

    /// Plain faces first, then textured ones under a moved node: the first corner of a
    /// textured vertex kind comes late, in a later thread's range. `flattened` adds a
    /// face under a node whose placement cannot be inverted.
    void writeMesh(bool flattened = false)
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
        if (flattened)
        {
            // A projection: w = z, so that the face's corners lie somewhere all the same.
            fltapi::PrimNodeRecord* g = b.node(b.header, 2);
            b.matrix(g, osg::Matrixd(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0));
            fltapi::PrimNodeRecord* q = b.node(g, 4);
            q->setName("q", true);
            b.face(q, {{0, 0, 1}, {1, 0, 1}, {1, 1, 1}, {0, 1, 1}});
        }
        writeTree(b);
    }

    /// Selects the objects named, not by a script line: that would be a command of its
    /// own, which drops the redo list itself.
    void selectObjects(Model& model, std::initializer_list<const char*> names)
    {
        ObjectSelection::Records records;
        for (const char* name : names)
            if (auto* object = dynamic_cast<fltapi::ObjectRecord*>(find(&model, name))) records.insert(object);
        ObjectSelection selection(model.getSync(), records);
        model.getSelectionSet()->setSelection(&selection, false);
    }

    /// Opens the mesh with face names from `nextFace` on, runs `before`, subdivides what
    /// `select` selects once, and tells what that made and left, then undoes and redoes it.
    Outcome subdivide(int32_t nextFace, const std::function<void(Model&)>& before,
                      const std::function<void(Model&)>& select)
    {
        Outcome made;
        Model* model = open();
        EXPECT_NE(model, nullptr);
        if (!model) return made;
        fltapi::FltFile* file = model->getFltFile();
        file->setNextFaceNumber(nextFace);
        before(*model);
        select(*model);
        const uint32_t first = fltapi::Record::peekNextId();
        EXPECT_EQ(run("print(zelk.subdivide(1))\n"), "true\n") << error;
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
        made.undoCommands = model->getCommandHistory().getUndoList().size();
        made.redoCommands = model->getCommandHistory().getRedoList().size();
        made.liveBlocks = fltapi::RecordArena::getLiveBlocks();
        made.saved = bytes(model);
        model->getCommandHistory().undo();
        made.undone = bytes(model);
        model->getCommandHistory().redo();
        made.redone = bytes(model);
        run("zelk.closeModel()\n");
        return made;
    }

    /// Every polygon subdivided in `threads` parts; the names pass seven characters
    /// part of the way, so the later faces get long IDs.
    Outcome subdivideOn(unsigned threads)
    {
        subdivision::useParts(threads);
        return subdivide(
            999900, [](Model&) {}, [this](Model&) { run("zelk.selectAll('polygon')\n"); });
    }

    /// Runs `before` on the open document, then subdivides `o` and `p` once more on
    /// `threads` parts, the dropped redo list let go ahead or when the command is added.
    Outcome subdivideAfter(bool ahead, unsigned threads, const std::function<void(Model&)>& before)
    {
        subdivision::releaseDroppedAhead(ahead);
        subdivision::useParts(threads);
        return subdivide(999950, before, [this](Model& model) { selectObjects(model, {"o", "p"}); });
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
        SCOPED_TRACE(std::to_string(threads) + " parts");
        expectSameMade(many, one);
    }
}

TEST_F(SubdivideRecordsThreadTest, DroppedCommandsGoingFirstLeaveWhatTheyLeaveGoingLast)
{
    writeMesh();
    const auto subdivide = [this](Model& model, std::initializer_list<const char*> names) {
        selectObjects(model, names);
        EXPECT_EQ(run("print(zelk.subdivide(1))\n"), "true\n") << error;
    };
    struct Case
    {
        const char* name;
        std::function<void(Model&)> before;
        size_t redone; // commands in the redo list before the last subdivision
    };
    const Case cases[] = {
        {"one undone subdivision",
         [&](Model& model) {
             subdivide(model, {"o", "p"});
             model.getCommandHistory().undo();
         },
         1},
        {"two undone, of two nodes apart",
         [&](Model& model) {
             subdivide(model, {"o"});
             subdivide(model, {"p"});
             model.getCommandHistory().undo();
             model.getCommandHistory().undo();
         },
         2},
        {"a count of vertex lists below the faces'",
         [&](Model& model) {
             subdivide(model, {"o", "p"});
             model.getCommandHistory().undo();
             model.getFltFile()->setVertexListCount(5);
         },
         1},
        {"another command among them",
         [&](Model& model) {
             subdivide(model, {"o", "p"});
             run("zelk.selectByName('p')\nzelk.move(0, 0, 5)\n");
             model.getCommandHistory().undo();
             model.getCommandHistory().undo();
         },
         2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        size_t redone = 0;
        const auto before = [&](Model& model) {
            c.before(model);
            redone = model.getCommandHistory().getRedoList().size();
        };
        const Outcome last = subdivideAfter(false, 1, before);
        ASSERT_EQ(redone, c.redone);
        ASSERT_FALSE(last.records.empty());
        EXPECT_EQ(last.redoCommands, 0u);
        // On several threads the names are registered, and the ranges counted, while
        // the list goes.
        for (unsigned threads : {1u, 3u})
        {
            SCOPED_TRACE(std::to_string(threads) + " parts");
            const Outcome first = subdivideAfter(true, threads, before);
            expectSameMade(first, last);
            EXPECT_EQ(first.undoCommands, last.undoCommands);
            EXPECT_EQ(first.redoCommands, 0u);
            EXPECT_EQ(first.liveBlocks, last.liveBlocks);
        }
    }
}

TEST_F(SubdivideRecordsThreadTest, DroppedFacesLetGoInPartsOnThreadsLeaveWhatOneByOneLeaves)
{
    writeMesh();
    // An undone subdivision dropped, ahead and when the command is added, its faces let
    // go one by one and in parts on several threads; once with a count of vertex lists
    // below the faces' (it stops at zero).
    for (int32_t vertexLists : {-1, 5})
        for (bool ahead : {true, false})
        {
            const auto before = [&](Model& model) {
                selectObjects(model, {"o", "p"});
                EXPECT_EQ(run("print(zelk.subdivide(1))\n"), "true\n") << error;
                model.getCommandHistory().undo();
                model.getFltFile()->setVertexListCount(vertexLists);
            };
            SCOPED_TRACE(std::string(ahead ? "ahead" : "at the add") + ", vertex lists " + std::to_string(vertexLists));
            meshtools::FaceRelease::grain = std::numeric_limits<size_t>::max();
            const Outcome one = subdivideAfter(ahead, 1, before);
            ASSERT_FALSE(one.records.empty());
            for (size_t grain : {1u, 5u})
            {
                SCOPED_TRACE("parts of " + std::to_string(grain));
                meshtools::FaceRelease::grain = grain;
                const Outcome many = subdivideAfter(ahead, 1, before);
                expectSameMade(many, one);
                EXPECT_EQ(many.undoCommands, one.undoCommands);
                EXPECT_EQ(many.redoCommands, 0u);
                EXPECT_EQ(many.liveBlocks, one.liveBlocks);
            }
        }
}

TEST_F(SubdivideRecordsThreadTest, ARefusedSubdivisionKeepsTheRedoList)
{
    writeMesh(true);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    CommandHistory& history = model->getCommandHistory();
    EXPECT_EQ(run("zelk.selectByName({'o', 'p'})\nprint(zelk.subdivide(1))\n"), "true\n") << error;
    const std::vector<unsigned char> subdivided = bytes(model);
    history.undo();
    const std::vector<unsigned char> before = bytes(model);
    // The selections are set here, not by a script line, which would be a command of
    // its own and drop the redo list itself.
    struct Refusal
    {
        const char* line;
        const char* message;
        std::vector<const char*> selected; // none: the undo's selection, `o` and `p`
        bool cleared;
    };
    const Refusal refusals[] = {
        // Refused from the collected faces, before the mesh is iterated.
        {"print(zelk.subdivide(10))\n", "more than 2000000 polygons", {}, false},
        {"print(zelk.subdivide(1))\n", "a transformation that cannot be inverted", {"q", "o"}, false},
        {"print(zelk.subdivide(1))\n", "false", {}, true},
    };
    for (const Refusal& refusal : refusals)
    {
        if (refusal.cleared) model->getSelectionSet()->setSelection(nullptr, false);
        if (!refusal.selected.empty())
        {
            ObjectSelection::Records records;
            for (const char* name : refusal.selected)
                if (auto* object = dynamic_cast<fltapi::ObjectRecord*>(find(model, name))) records.insert(object);
            ASSERT_EQ(records.size(), refusal.selected.size());
            ObjectSelection selection(model->getSync(), records);
            model->getSelectionSet()->setSelection(&selection, false);
        }
        const std::string log = run(refusal.line);
        EXPECT_NE(log.find(refusal.message), std::string::npos) << log << error;
        EXPECT_NE(log.find("false"), std::string::npos) << log;
        EXPECT_EQ(bytes(model), before) << refusal.line;
        ASSERT_EQ(history.getRedoList().size(), 1u) << refusal.line;
    }
    history.redo();
    EXPECT_EQ(bytes(model), subdivided);
}

} // namespace subdividerecordsthreadtest
