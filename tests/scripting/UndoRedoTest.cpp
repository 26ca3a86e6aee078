// Undo and redo around steps that change nothing, and the exact bytes a step's undo
// and redo give back: each chain runs forward, is undone whole (the opened bytes
// again) and redone whole (the forward bytes again).
#include "DocumentScriptTest.h"

#include <framework/CommandHistory.h>
#include <framework/base/Preferences.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <cmath>

using scripttest::DocumentScriptTest;

namespace undoredotest {

class CountFaces : public fltapi::RecordVisitor
{
public:
    CountFaces() : RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::PrimNodeRecord& node) override
    {
        if (node.getOpcode() == fltapi::FaceRecord::OPCODE) ++faces;
        traverse(node);
    }
    using fltapi::RecordVisitor::apply;
    size_t faces = 0;
};

class UndoRedoTest : public DocumentScriptTest
{
protected:
    /// tree.flt: group g1 over object o1 with the quad f1 (a corner at 5, 5 and one
    /// at x = -0.0) and the triangle f2; object o2 holds a mesh.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        Preferences::instance()->maxCommands = 1000;
        displaytest::Builder b;
        fltapi::PrimNodeRecord* group = b.node(b.header, 2);
        group->setName("g1", true);
        fltapi::PrimNodeRecord* object = b.node(group, 4);
        object->setName("o1", true);
        b.face(object, {{-0.0, 0, 0}, {5, 0, 0}, {5, 5, 0}, {0, 5, 0}})->setName("f1", true);
        b.face(object, {{10, 10, 1}, {12, 10, 1}, {11, 12, 1}})->setName("f2", true);
        fltapi::PrimNodeRecord* meshes = b.node(group, 4);
        meshes->setName("o2", true);
        b.mesh(meshes, {{20, 0, 0}, {21, 0, 0}, {20, 1, 0}});
        writeTree(b);
    }

    size_t faces(Model* model)
    {
        CountFaces count;
        model->getFltFile()->getHeader()->accept(count);
        return count.faces;
    }

    /// Runs `script` on a freshly opened tree.flt, undoes every step and redoes every
    /// step; the bytes must be the opened ones, then the forward ones.
    void expectUndoAllRedoAll(const std::string& script)
    {
        Model* model = open();
        ASSERT_NE(model, nullptr);
        CommandHistory& history = model->getCommandHistory();
        history.clear();
        const std::vector<unsigned char> opened = bytes(model);
        run(script);
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> forward = bytes(model);
        const size_t forwardFaces = faces(model);
        const size_t steps = history.getUndoList().size();
        for (size_t i = 0; i < steps; ++i) history.undo();
        EXPECT_TRUE(bytes(model) == opened) << script << ": undo all";
        for (size_t i = 0; i < steps; ++i) history.redo();
        EXPECT_EQ(faces(model), forwardFaces) << script << ": redo all";
        EXPECT_TRUE(bytes(model) == forward) << script << ": redo all";
        delete model;
    }
};

TEST_F(UndoRedoTest, ChainsWithStepsThatChangeNothingUndoAndRedoWhole)
{
    for (const char* script : {
             // A slice that cuts nothing, after a move.
             "zelk.selectVerticesByLocation(5, 5) zelk.selectParents() zelk.move(1, 2, 3) zelk.slice(true)\n",
             // A delete that deletes nothing (the header stays), before a move.
             "zelk.selectAll('HEADER') zelk.delete() zelk.move(1, 2, 3)\n",
             // A move of nothing between two moves.
             "zelk.selectByName('f2') zelk.move(1, 0, 0) zelk.selectNone() zelk.move(0, 1, 0) "
             "zelk.selectByName('f2') zelk.move(0, 0, 1)\n",
         })
        expectUndoAllRedoAll(script);
}

TEST_F(UndoRedoTest, RedoGivesTheForwardBytesOfCreationsAndSplits)
{
    for (const char* script : {
             "zelk.createSphere(12, 16, 4, 21, 19, 2, 5, 11) zelk.split()\n",
             "zelk.newLightPointAnimation() zelk.createLightPoint(true, 20, 19, 0)\n",
             "zelk.newLightPointAppearance() zelk.createLightPoint(true, 20, 19, 0)\n",
         })
        expectUndoAllRedoAll(script);
}

TEST_F(UndoRedoTest, CommandsUndoAndRedoInTheDocumentTheyWereMadeInWhicheverIsCurrent)
{
    Model* first = open();
    ASSERT_NE(first, nullptr);
    CommandHistory& history = first->getCommandHistory();
    history.clear();
    const std::vector<unsigned char> opened = bytes(first);
    run("zelk.selectByName('o1') zelk.reverse() zelk.applyComment('c') zelk.applyColor() zelk.split()\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> forward = bytes(first);
    const size_t steps = history.getUndoList().size();
    ASSERT_GE(steps, 4u);

    // Another document, with the same records selected, becomes the current one.
    const std::string other = dir.file("other.flt");
    ASSERT_TRUE(displaytest::writeCopy(*first->getFltFile(), other));
    run("zelk.openModel('" + other + "') zelk.selectByName('o1')\n");
    Model* second = gui->getCurrentModel();
    ASSERT_NE(second, first);
    const std::vector<unsigned char> untouched = bytes(second);

    for (size_t i = 0; i < steps; ++i) history.undo();
    EXPECT_TRUE(bytes(first) == opened) << "undo all";
    for (size_t i = 0; i < steps; ++i) history.redo();
    EXPECT_TRUE(bytes(first) == forward) << "redo all";
    EXPECT_TRUE(bytes(second) == untouched) << "the current document";
    delete second;
    delete first;
}

TEST_F(UndoRedoTest, UndoGivesBackTheExactCoordinatesOfEveryTransform)
{
    // -0.0 and a value that x + d - d does not give back.
    for (const char* script : {
             "zelk.selectByName('f1') zelk.move(1, 2, 3)\n",
             "zelk.selectByName('f1') zelk.move(0.1, 0.7, 3.3) zelk.move(1e-3, 0, 0)\n",
             "zelk.selectByName('f1') zelk.move(0.1, 0.7, 3.3, false, false, true, 3)\n",
             "zelk.selectByName('f1') zelk.rotate(30, 0, 0, 1)\n",
             "zelk.selectByName('f1') zelk.scale(3, 1, 1)\n",
             "zelk.selectByName('f1') zelk.quantify(0.3)\n",
         })
        expectUndoAllRedoAll(script);
}

TEST_F(UndoRedoTest, StepsThatChangeNothingRecordNoCommandAndLeaveTheDocumentUnmodified)
{
    struct Case
    {
        const char* selection;
        const char* step;
        bool saysWhy = true;
    };
    for (const Case& c : {
             Case{"zelk.selectByName('o2')", "zelk.move(1, 2, 3)"},
             Case{"zelk.selectNone()", "zelk.move(1, 2, 3)"},
             Case{"zelk.selectNone()", "zelk.rotate(0, 0, 0, 1)"},
             Case{"zelk.selectByName('f1')", "zelk.rotate(0, 0, 0, 1)"},
             Case{"zelk.selectNone()", "zelk.scale(2, 2, 2)"},
             Case{"zelk.selectByName('f1')", "zelk.scale(1, 1, 1)"},
             Case{"zelk.selectByName('f1')", "zelk.move(0, 0, 0)"},
             Case{"zelk.selectByName('f1')", "zelk.slice(true)"},
             Case{"zelk.selectNone()", "zelk.split()", false},
             Case{"zelk.selectNone()", "zelk.reverse()", false},
             Case{"zelk.selectNone()", "zelk.mirror()", false},
             Case{"zelk.selectNone()", "zelk.extrude(0, 1)", false},
             Case{"zelk.selectNone()", "zelk.revolve(0, 0, 1, 90, 2, 0)", false},
             Case{"zelk.selectNone()", "zelk.merge()", false},
             Case{"zelk.selectNone()", "zelk.quantify(1)", false},
             Case{"zelk.selectByName('f1')", "zelk.eliminateTransformationMatrices()"},
         })
    {
        Model* model = open();
        ASSERT_NE(model, nullptr);
        run(std::string(c.selection) + "\n");
        ASSERT_TRUE(succeeded) << error;
        model->setModified(false);
        const std::vector<unsigned char> before = bytes(model);
        const size_t commands = model->getCommandHistory().getUndoList().size();
        const std::string log = run(std::string(c.step) + "\n");
        ASSERT_TRUE(succeeded) << c.step << ": " << error;
        EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands) << c.selection << " " << c.step;
        EXPECT_FALSE(model->isModified()) << c.selection << " " << c.step;
        EXPECT_TRUE(bytes(model) == before) << c.selection << " " << c.step;
        if (c.saysWhy)
        {
            EXPECT_NE(log.find("WARNING: "), std::string::npos) << c.selection << " " << c.step << ": says why";
        }
        delete model;
    }
}

} // namespace undoredotest
