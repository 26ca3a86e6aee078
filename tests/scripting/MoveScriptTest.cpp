// zelk.move and the Move tool without a window: the moves, their script lines, undo
// back to the same bytes, replays of the recorded lines, and vertices under Matrix
// records and DOFs moved in the world and stored in their own frame, where
// OpenSceneGraph's OpenFlight reader places them.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/MoveTool.h>
#include <tools/TransformSupport.h>

#include <selection/SelectionSet.h>
#include <selection/SoftSelection.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/TransformRecords.h>

#include <FL/Fl_Value_Input.H>

#include <cfloat>
#include <cmath>

using scripttest::DocumentScriptTest;

namespace {

class MoveScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: group g1 with objects o1 (triangle f1) and o2 (square f2); group g2
    /// scaling x by 2 then moving by (10, 0, 0) with object o3 (f3); DOF d1 at (5, 0, 0)
    /// whose x axis points along y, translated 3 along it, with object o4 (f4); group
    /// g3 flattening x to nothing with object o5 (f5).
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        fltapi::PrimNodeRecord* o1 = b.node(g1, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("f1", true);
        fltapi::PrimNodeRecord* o2 = b.node(g1, 4);
        o2->setName("o2", true);
        b.face(o2, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}})->setName("f2", true);

        fltapi::PrimNodeRecord* g2 = b.node(b.header, 2);
        g2->setName("g2", true);
        b.matrix(g2, osg::Matrixd::scale(2, 1, 1) * osg::Matrixd::translate(10, 0, 0));
        fltapi::PrimNodeRecord* o3 = b.node(g2, 4);
        o3->setName("o3", true);
        b.face(o3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("f3", true);

        auto* dof = static_cast<fltapi::DofRecord*>(b.node(b.header, 14));
        dof->setName("d1", true);
        dof->setOrigin({5, 0, 0});
        dof->setPointOnXAxis({5, 1, 0});
        dof->setPointInXYPlane({4, 0, 0});
        dof->setMaxX(10);
        dof->setCurrentX(3);
        fltapi::PrimNodeRecord* o4 = b.node(dof, 4);
        o4->setName("o4", true);
        b.face(o4, {{5, 0, 1}, {6, 0, 1}, {6, 1, 1}})->setName("f4", true);

        fltapi::PrimNodeRecord* g3 = b.node(b.header, 2);
        g3->setName("g3", true);
        b.matrix(g3, osg::Matrixd::scale(0, 1, 1));
        fltapi::PrimNodeRecord* o5 = b.node(g3, 4);
        o5->setName("o5", true);
        b.face(o5, {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}})->setName("f5", true);

        writeTree(b);
    }




    /// The last command of the undo list when it is a move, else null.
    const Command* lastCommand(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() || undo.back()->getName() != "Move" ? nullptr : undo.back().get();
    }
    size_t moves(Model* model)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == "Move";
        return n;
    }

};

TEST_F(MoveScriptTest, MoveRecordsItsLineUndoesToTheSameBytesAndTheLineReplays)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName('o1')\nzelk.move(1.5, 0, -2)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(face(model, "f1")->getVertexCoordinates(1), osg::Vec3d(2.5, 0, -2));
    EXPECT_EQ(face(model, "f2")->getVertexCoordinates(0), osg::Vec3d(2, 0, 0));
    EXPECT_EQ(model->getSelectionSet()->getPivot(), osg::Vec3d(1.5 + 0.5, 0.5, -2));
    const Command* command = lastCommand(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), "Move");
    const std::string line = command->getScriptText();
    EXPECT_EQ(line, "zelk.move(1.5, 0, -2, false, false, false, 10, \"LINEAR\", \"WEIGHT_PER_VERTEX\", false, false, "
                    "false, false)\n");
    const std::string help = command->getDescriptionText();
    EXPECT_EQ(help.rfind("--\n-- zelk.move(x, y, z, absolute, moveToPoint, softSelectionActive, radius, "
                         "weightFunction, weightMode, freezeX, freezeY, freezeZ)\n-- Moves the currently selected "
                         "geometry.\n",
                         0),
              0u)
        << help;
    EXPECT_NE(help.find("\n-- applyMatrix (optional, default false): Set to true to apply as transformation "
                        "matrix.\n"),
              std::string::npos);
    const std::vector<unsigned char> moved = bytes(model);
    EXPECT_NE(moved, original);

    // Undo, redo and undo again: the same bytes each time, and the line of the first move.
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), moved);
    EXPECT_EQ(lastCommand(model)->getScriptText(), line);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // The recorded line, run again on the same selection, moves to the same bytes.
    run(line);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), moved);
    EXPECT_EQ(lastCommand(model)->getScriptText(), line);
}

TEST_F(MoveScriptTest, AbsoluteMovesAndMovesToAPointAndWhatMovesNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    // Nothing to move, and a bad call: no command, no change.
    run("zelk.selectByName('o1')\nzelk.move(0, 0, 0)\n");
    EXPECT_TRUE(succeeded) << error;
    EXPECT_EQ(moves(model), 0u);
    for (const char* bad : {"zelk.move(1, 'x', 0)\n", "zelk.move(1, 0, 0/0)\n", "zelk.move(1, 0, 0, false, false, false, -1)\n"})
    {
        run(bad);
        EXPECT_FALSE(succeeded) << bad;
        EXPECT_EQ(moves(model), 0u) << bad;
    }
    EXPECT_EQ(bytes(model), original);

    // Absolute: the pivot goes to the origin; the line holds the displacement.
    run("zelk.move(0, 0, 0, true)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(model->getSelectionSet()->getPivot(), osg::Vec3d(0, 0, 0));
    EXPECT_EQ(face(model, "f1")->getVertexCoordinates(0), osg::Vec3d(-0.5, -0.5, 0));
    EXPECT_EQ(lastCommand(model)->getScriptText(),
              "zelk.move(-0.5, -0.5, 0, false, false, false, 10, \"LINEAR\", \"WEIGHT_PER_VERTEX\", false, false, "
              "false, false)\n");
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // Every selected object's centre to (1, 2, 3), the transformed ones too; undo
    // writes the old coordinates back.
    run("zelk.selectByName({'o1', 'o3', 'o4'}, true, false)\nzelk.move(1, 2, 3, false, true)\n");
    ASSERT_TRUE(succeeded) << error;
    for (const char* name : {"o1", "o3", "o4"})
    {
        const osg::Vec3d centre = transform::worldCentre(find(model, name));
        EXPECT_NEAR((centre - osg::Vec3d(1, 2, 3)).length(), 0.0, 1e-5) << name << " " << centre.x() << " "
                                                                         << centre.y() << " " << centre.z();
    }
    EXPECT_EQ(lastCommand(model)->getScriptText(),
              "zelk.move(1, 2, 3, true, true, false, 10, \"LINEAR\", \"WEIGHT_PER_VERTEX\", false, false, false, "
              "false)\n");
    const std::vector<unsigned char> placed = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), placed);

    // Frozen y and z: only x moves.
    run("zelk.selectByName('o2')\nzelk.move(1, 1, 1, false, false, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', false, "
        "true, true)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(face(model, "f2")->getVertexCoordinates(0), osg::Vec3d(3, 0, 0));
    EXPECT_NE(lastCommand(model)->getScriptText().find("false, true, true, false)\n"), std::string::npos);
}

TEST_F(MoveScriptTest, VerticesUnderMatricesAndDofsMoveInTheWorldAndReadBackThereInOpenSceneGraph)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string before = dir.file("before.flt"), after = dir.file("after.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), before));
    run("zelk.selectByName({'o1', 'o2', 'o3', 'o4'}, true, false)\nzelk.move(2, 4, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    // Under the x scale of 2 the stored x changes by half the world's.
    EXPECT_EQ(face(model, "f3")->getVertexCoordinates(1), osg::Vec3d(2, 4, 0));
    // The DOF's frame only turns its own motion, here a shift of 3 along world y.
    const osg::Vec3d f4 = face(model, "f4")->getVertexCoordinates(0);
    EXPECT_NEAR((f4 - osg::Vec3d(7, 4, 1)).length(), 0.0, 1e-9) << f4.x() << " " << f4.y() << " " << f4.z();
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), after));

    // OpenSceneGraph puts every corner of the four objects 2 along x and 4 along y from
    // where it put them before; o5 stays (its corners lie on the x = 0 plane).
    osg::ref_ptr<osg::Node> was = displaytest::readWithOsg(before), is = displaytest::readWithOsg(after);
    ASSERT_TRUE(was.valid() && is.valid());
    const displaytest::Corners c0 = displaytest::collectCorners(*was), c1 = displaytest::collectCorners(*is);
    ASSERT_EQ(c0.triangles.size(), c1.triangles.size());
    std::multiset<displaytest::Corner> expected;
    for (const displaytest::Corner& c : c0.triangles)
    {
        // o5 is the only geometry at z = 5.
        const bool stays = c[2] == 5000;
        expected.insert({c[0] + (stays ? 0 : 2000), c[1] + (stays ? 0 : 4000), c[2]});
    }
    EXPECT_EQ(c1.triangles, expected);
}

TEST_F(MoveScriptTest, AFlatteningMatrixSkipsItsVerticesWithAWarningAndASharedVertexMovesOnce)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string log = run("zelk.selectByName('o5')\nzelk.move(1, 0, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(face(model, "f5")->getVertexCoordinates(0), osg::Vec3d(0, 0, 5));
    EXPECT_NE(log.find("cannot be inverted and was not moved."), std::string::npos) << log;
    for (const osg::Vec3d& c : face(model, "f5")->getAllVertexCoordinates()) EXPECT_TRUE(transform::isFinite(c));

    // f2's first corner becomes f1's first vertex record: one record in two lists.
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f2 = face(model, "f2");
    f2->getVertexList()->setVertex(0, f1->getVertex(0));
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName({'f1', 'f2'}, true, false)\nzelk.move(0, 0, 1)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(f1->getVertexCoordinates(0), osg::Vec3d(0, 0, 1));
    EXPECT_EQ(f2->getVertexCoordinates(1), osg::Vec3d(3, 0, 1));
    model->getCommandHistory().undo();
    EXPECT_EQ(f1->getVertexCoordinates(0), osg::Vec3d(0, 0, 0));
    EXPECT_EQ(bytes(model), original);
    // The same to a point: undo gives back the first value the record had.
    run("zelk.move(7, 7, 7, false, true)\n");
    ASSERT_TRUE(succeeded) << error;
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(MoveScriptTest, ListsKeptInPlaceOfTheirOwnRecordsMoveEachVertexAsTheRecordTableDoes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f2 = face(model, "f2");
    // One record in two lists; f1's list met again through o1 after f1 itself, and
    // f2's again through o2 after one of its vertices stayed (its move would not be a
    // finite number), so that the records it alone holds went into the table after
    // all; f5's vertices cannot move (a frame that cannot be inverted).
    f2->getVertexList()->setVertex(0, f1->getVertex(0));
    fltapi::setVertexCoordinates(f2->getVertex(2), osg::Vec3d(DBL_MAX, 1, 0));
    const std::vector<fltapi::Record*> nodes = {f2, find(model, "o1"), f1, find(model, "o2"), find(model, "o5"),
                                                face(model, "f5")};
    std::vector<fltapi::VertexListRecord*> lists;
    for (fltapi::Record* node : nodes)
        if (auto* f = dynamic_cast<fltapi::FaceRecord*>(node)) lists.push_back(f->getVertexList());
    auto coordinates = [&] {
        std::vector<osg::Vec3d> all;
        for (fltapi::VertexListRecord* list : lists)
            for (int i = 0; i < list->getNumVertices(); ++i) all.push_back(list->getVertexCoordinates(i));
        return all;
    };
    auto put = [&](const std::vector<osg::Vec3d>& all) {
        size_t k = 0;
        for (fltapi::VertexListRecord* list : lists)
            for (int i = 0; i < list->getNumVertices(); ++i) fltapi::setVertexCoordinates(list->getVertex(i), all[k++]);
    };
    auto walk = [&](bool listsOnly) {
        transform::ChangedVertices moved;
        if (listsOnly) moved.keepListsOnly();
        transform::WorldFrames frames;
        bool singular = false;
        for (fltapi::Record* node : nodes)
        {
            MoveVisitor visitor(osg::Vec3d(1e308, 0, 2), nullptr, nullptr, node, &moved);
            visitor.shareFrames(frames);
            node->accept(visitor);
            singular = singular || visitor.skippedSingular();
        }
        EXPECT_TRUE(singular);
        return coordinates();
    };
    const std::vector<osg::Vec3d> original = coordinates();
    const std::vector<osg::Vec3d> byRecords = walk(false);
    put(original);
    EXPECT_EQ(walk(true), byRecords);
    EXPECT_EQ(f1->getVertexCoordinates(0), osg::Vec3d(1e308, 0, 2)) << "the shared record, moved once";
    EXPECT_EQ(f1->getVertexCoordinates(1).z(), 2.0);
    EXPECT_EQ(f2->getVertexCoordinates(1).z(), 2.0);
    EXPECT_EQ(f2->getVertexCoordinates(2), osg::Vec3d(DBL_MAX, 1, 0)) << "no finite place to go";
    EXPECT_EQ(f2->getVertexCoordinates(3).z(), 2.0) << "after the one that stayed, moved once";
    EXPECT_EQ(face(model, "f5")->getVertexCoordinates(0), osg::Vec3d(0, 0, 5));
}

TEST_F(MoveScriptTest, FacesWithSubfacesChangeOnceAndAreShownWhereTheyWent)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* object = b.node(b.header, 4);
    object->setName("o", true);
    fltapi::FaceRecord* top = b.face(object, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    top->setName("top", true);
    b.face(top, {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}})->setName("sub", true);
    b.face(object, {{5, 0, 0}, {6, 0, 0}, {6, 1, 0}})->setName("side", true);
    fltapi::PrimNodeRecord* other = b.node(b.header, 4);
    other->setName("o2", true);
    b.face(other, {{0, 5, 0}, {1, 5, 0}, {1, 6, 0}})->setName("a", true);
    b.face(other, {{2, 5, 0}, {3, 5, 0}, {3, 6, 0}, {2, 6, 0}})->setName("b", true);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<fltapi::FaceRecord*> faces = {face(model, "top"), face(model, "sub"), face(model, "side"),
                                                    face(model, "a"), face(model, "b")};
    // What each face's polygon shows against where its records are.
    auto shownWhereTheyAre = [&] {
        for (fltapi::FaceRecord* f : faces)
        {
            const ZelkPolygon* polygon = model->getSync()->getFaceNode(f);
            if (!polygon) return false;
            const auto* vertices = static_cast<const osg::Vec3Array*>(polygon->getGeometry()->getVertexArray());
            for (int i = 0; i < f->getNumVertices(); ++i)
                if ((*vertices)[static_cast<size_t>(polygon->getFirst() + i)] != osg::Vec3f(f->getVertexCoordinates(i)))
                    return false;
        }
        return true;
    };
    const std::vector<unsigned char> original = bytes(model);
    // The subface too, as far as the selection takes it with its face.
    run("zelk.selectByName({'top', 'sub', 'side'})\n");
    ASSERT_TRUE(succeeded) << error;
    ASSERT_GE(model->getSelectionSet()->getNumPrimitives(), 2u);
    for (const char* line : {"zelk.move(1, 2, 3)\n", "zelk.scale(2, 2, 2)\n", "zelk.rotate(90, 0, 0, 1, false)\n"})
    {
        run(line);
        ASSERT_TRUE(succeeded) << error;
        EXPECT_TRUE(shownWhereTheyAre()) << line;
    }
    for (int undo = 0; undo < 3; ++undo) model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_TRUE(shownWhereTheyAre());
    // Each vertex once, however often the walk meets its list.
    run("zelk.move(1, 2, 3)\n");
    EXPECT_EQ(face(model, "sub")->getVertexCoordinates(0), osg::Vec3d(2, 3, 3));
    EXPECT_EQ(face(model, "top")->getVertexCoordinates(2), osg::Vec3d(5, 6, 3));
    EXPECT_TRUE(shownWhereTheyAre());
    // Faces alone, of two objects: written as the walk changes them, and as an undo
    // puts their vertices back.
    run("zelk.selectByName({'side', 'a', 'b'})\nzelk.move(0, 0, 1)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(face(model, "side")->getVertexCoordinates(0).z(), 4.0);
    EXPECT_TRUE(shownWhereTheyAre());
    const std::vector<unsigned char> moved = bytes(model);
    for (const char* line : {"zelk.rotate(45, 0, 0, 1, false)\n", "zelk.scale(2, 3, 4)\n"})
    {
        run(line);
        ASSERT_TRUE(succeeded) << error;
        EXPECT_TRUE(shownWhereTheyAre()) << line;
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), moved) << line;
        EXPECT_TRUE(shownWhereTheyAre()) << "undone: " << line;
    }
}

TEST_F(MoveScriptTest, SnappedStepsMoveInWholeStepsAndTheGestureIsOneCommand)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> original = bytes(model);
    {
        MoveTool tool;
        tool.setModel(model);
        tool.setSnap(1.0);
        const double expected[3] = {0, 0, 1};
        for (double x : expected)
        {
            tool.dragPoint({0.4, 0, 0});
            EXPECT_EQ(face(model, "f1")->getVertexCoordinates(0), osg::Vec3d(x, 0, 0));
        }
        EXPECT_EQ(moves(model), 0u) << "nothing records before the gesture ends";
        tool.recordOnNextApply = true;
        tool.dragPoint({0, 0, 0});
        EXPECT_FALSE(tool.recordOnNextApply);
    }
    ASSERT_EQ(moves(model), 1u);
    EXPECT_EQ(lastCommand(model)->getScriptText().rfind("zelk.move(1, 0, 0, false, false,", 0), 0u);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // The window's "Move" takes typed values in single precision, as one command.
    {
        MoveTool tool;
        tool.setModel(model);
        tool.getUi()->x->value(0.1);
        tool.getUi()->onMove();
    }
    EXPECT_EQ(face(model, "f1")->getVertexCoordinates(1), osg::Vec3d(1.0 + static_cast<float>(0.1), 0, 0));
    EXPECT_EQ(moves(model), 1u);
}

TEST_F(MoveScriptTest, ApplyMatrixPutsOneTranslateRecordInFrontPerGestureAndUndoTakesItAway)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> original = bytes(model);
    auto translates = [&]() {
        std::vector<osg::Vec3d> deltas;
        for (fltapi::Record* r : static_cast<fltapi::PrimNodeRecord*>(find(model, "o1"))->getChildrenWithOpcodes({78}))
            deltas.push_back(static_cast<fltapi::TranslateRecord*>(r)->getDelta());
        return deltas;
    };

    run("zelk.move(0, 0, 5, false, false, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', false, false, false, true)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(translates(), std::vector<osg::Vec3d>({{0, 0, 5}}));
    EXPECT_EQ(face(model, "f1")->getVertexCoordinates(1), osg::Vec3d(1, 0, 0)) << "the vertices stay";
    const std::string line = lastCommand(model)->getScriptText();
    EXPECT_EQ(line.substr(line.size() - 8), ", true)\n") << line;
    const std::vector<unsigned char> once = bytes(model);

    // A gesture of three steps: one new record in front, holding the whole movement.
    {
        MoveTool tool;
        tool.setModel(model);
        tool.setApplyMatrix(true);
        tool.dragPoint({1, 0, 0});
        tool.dragPoint({0, 2, 0});
        tool.recordOnNextApply = true;
        tool.dragPoint({0, 0, 3});
    }
    EXPECT_EQ(translates(), std::vector<osg::Vec3d>({{1, 2, 3}, {0, 0, 5}}));
    EXPECT_EQ(moves(model), 2u);
    EXPECT_EQ(lastCommand(model)->getScriptText().rfind("zelk.move(1, 2, 3, false, false,", 0), 0u);
    const std::vector<unsigned char> twice = bytes(model);

    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), once);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), twice);
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // Polygons take no transformation records: nothing moves, one warning for the call.
    const std::string log = run("zelk.selectByName({'f1', 'f2'}, true, false)\nzelk.move(1, 0, 0, false, false, "
                                "false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', false, false, false, true)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), original);
    const std::string warning =
        "At least one of the selected primitives doesn't support transformation matrices and was not transformed.";
    const size_t at = log.find(warning);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << log;
}

TEST_F(MoveScriptTest, SoftSelectionArgumentsStayInTheDocumentEvenWhenNothingMoves)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const SoftSelection& soft = model->getSelectionSet()->getSoftSelection();
    run("zelk.selectNone()\nzelk.move(1, 0, 0, false, false, true, 5, 'SINE', 'WEIGHT_PER_PRIMITIVE')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_TRUE(soft.isActive());
    EXPECT_EQ(soft.getRadius(), 5.0);
    EXPECT_EQ(soft.getWeightFunctionName(), "SINE");
    EXPECT_EQ(soft.getWeightMode(), SoftSelection::WEIGHT_PER_PRIMITIVE);
    EXPECT_EQ(moves(model), 0u);
    // Names are taken as spelt; anything else is linear, per vertex.
    run("zelk.move(1, 0, 0, false, false, true, 5, 'sine', 'weight_per_primitive')\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(soft.getWeightFunctionName(), "LINEAR");
    EXPECT_EQ(soft.getWeightMode(), SoftSelection::WEIGHT_PER_VERTEX);
    // Left out, they turn soft selection off at its defaults.
    run("zelk.move(1, 0, 0)\n");
    EXPECT_FALSE(soft.isActive());
    EXPECT_EQ(soft.getRadius(), 10.0);
}

TEST_F(MoveScriptTest, ChangedRecordsRiseToTheParentsWithNearlyAllTheirChildrenChanged)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    auto changedBy = [&](const std::vector<std::string>& faces) {
        transform::ChangedRecords changed;
        for (const std::string& name : faces)
        {
            fltapi::FaceRecord* f = face(model, name);
            changed.add(f, f->getParent());
        }
        EXPECT_TRUE(changed.update(nullptr, nullptr));
        std::set<std::string> names;
        for (const osg::ref_ptr<fltapi::Record>& record : changed.records())
            names.insert(static_cast<fltapi::PrimNodeRecord*>(record.get())->getName());
        return names;
    };
    // An object's only face: the object; both objects of g1: g1, which is one of four under the header.
    EXPECT_EQ(changedBy({"f2"}), (std::set<std::string>{"o2"}));
    EXPECT_EQ(changedBy({"f1", "f2"}), (std::set<std::string>{"g1"}));
    EXPECT_EQ(changedBy({"f2", "f3"}), (std::set<std::string>{"o2", "g2"}));
    EXPECT_FALSE(transform::ChangedRecords().update(nullptr, nullptr));
}

} // namespace
