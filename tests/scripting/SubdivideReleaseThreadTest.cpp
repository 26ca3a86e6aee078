// zelk.subdivide letting the redo list that its command drops go on a thread before it
// makes the new faces: the records made, the file's counts, the saved bytes, undo and
// redo and the history are those of letting it go when the command is added; a
// subdivision that is refused keeps the redo list.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/SubdivideTool.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>

#include <functional>
#include <sstream>

using scripttest::DocumentScriptTest;

namespace subdividereleasethreadtest {

/// What the last subdivision of a case made and left.
struct Outcome
{
    std::vector<std::string> records;
    uint32_t ids = 0;
    uint32_t headerLength = 0, vertexLists = 0;
    int32_t nextFace = 0;
    size_t undoCommands = 0, redoCommands = 0, liveBlocks = 0;
    std::vector<unsigned char> saved, undone, redone;
};

class SubdivideReleaseThreadTest : public DocumentScriptTest
{
protected:
    void TearDown() override
    {
        subdivision::releaseDroppedAhead(true);
        DocumentScriptTest::TearDown();
    }

    /// Plain faces and textured ones under a moved node.
    void writeMesh()
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        fltapi::PrimNodeRecord* p = b.node(b.header, 4);
        p->setName("p", true);
        b.translate(p, osg::Vec3d(0.5, 0, 1));
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
            {
                b.face(o, {{x * 1.0, y * 1.0, 0}, {x + 1.0, y * 1.0, 0}, {x + 1.0, y + 1.0, 0.5}, {x * 1.0, y + 1.0, 0}});
                b.uvFace(p, {{x * 1.0, y * 1.0, 0}, {x + 1.0, y * 1.0, 0}, {x + 1.0, y + 1.0, 0}, {x * 1.0, y + 1.0, 0}},
                         {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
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

    /// Runs `before` on the open document, then subdivides `o` and `p` once more.
    Outcome subdivideAfter(bool ahead, const std::function<void(Model&)>& before)
    {
        Outcome made;
        subdivision::releaseDroppedAhead(ahead);
        Model* model = open();
        EXPECT_NE(model, nullptr);
        if (!model) return made;
        fltapi::FltFile* file = model->getFltFile();
        // The names pass seven characters part of the way: later faces get long IDs.
        file->setNextFaceNumber(999950);
        before(*model);
        selectObjects(*model, {"o", "p"});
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
};

TEST_F(SubdivideReleaseThreadTest, DroppedCommandsGoingFirstLeaveWhatTheyLeaveGoingLast)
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
        const Outcome last = subdivideAfter(false, before);
        ASSERT_EQ(redone, c.redone);
        const Outcome first = subdivideAfter(true, before);
        ASSERT_FALSE(last.records.empty());
        EXPECT_EQ(first.records, last.records);
        EXPECT_EQ(first.ids, last.ids);
        EXPECT_EQ(first.headerLength, last.headerLength);
        EXPECT_EQ(first.vertexLists, last.vertexLists);
        EXPECT_EQ(first.nextFace, last.nextFace);
        EXPECT_EQ(first.undoCommands, last.undoCommands);
        EXPECT_EQ(first.redoCommands, 0u);
        EXPECT_EQ(last.redoCommands, 0u);
        EXPECT_EQ(first.liveBlocks, last.liveBlocks);
        EXPECT_EQ(first.saved, last.saved);
        EXPECT_EQ(first.undone, last.undone);
        EXPECT_EQ(first.redone, last.redone);
    }
}

TEST_F(SubdivideReleaseThreadTest, ARefusedSubdivisionKeepsTheRedoList)
{
    writeMesh();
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
        bool selected;
    };
    const Refusal refusals[] = {
        // Refused by the mesh, once collected (the undo selected `o` and `p` again).
        {"print(zelk.subdivide(10))\n", "more than 2000000 polygons", true},
        {"print(zelk.subdivide(1))\n", "false", false},
    };
    for (const Refusal& refusal : refusals)
    {
        if (!refusal.selected) model->getSelectionSet()->setSelection(nullptr, false);
        const std::string log = run(refusal.line);
        EXPECT_NE(log.find(refusal.message), std::string::npos) << log << error;
        EXPECT_NE(log.find("false"), std::string::npos) << log;
        EXPECT_EQ(bytes(model), before) << refusal.line;
        ASSERT_EQ(history.getRedoList().size(), 1u) << refusal.line;
    }
    history.redo();
    EXPECT_EQ(bytes(model), subdivided);
}

} // namespace subdividereleasethreadtest
