// zelk.merge without a window: polygons into their outline (plain and loose), edge
// loops into polygons and points into triangles; the recorded lines, undo back to the
// same bytes, redo and replays to the same bytes, and what OpenSceneGraph's reader
// makes of the result.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/MergeCommand.h>
#include <tools/MergeTool.h>
#include <tools/QuantifyTool.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>

using scripttest::DocumentScriptTest;

namespace mergescripttest {

class MergeScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt:
    /// - o1: f1 and f2, two triangles in z = 0 sharing the side (0, 0, 0)-(1, 1, 0),
    ///   and f5, a triangle apart from them;
    /// - o2: f3, a square in z = 0, and f4, a square sloping up from f3's side x = 3;
    /// - o3: pairs of squares sharing a side that differ in comment (f6, f7) and in
    ///   transparency (f8, f9);
    /// - g1: a group snappedBytes by (5, 0, 0).
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto named = [](fltapi::PrimNodeRecord* node, const char* name) {
            node->setName(name, true);
            return node;
        };
        fltapi::PrimNodeRecord* o1 = named(b.node(b.header, 4), "o1");
        named(b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), "f1");
        named(b.face(o1, {{0, 0, 0}, {1, 1, 0}, {0, 1, 0}}), "f2");
        named(b.face(o1, {{7, 7, 0}, {8, 7, 0}, {8, 8, 0}}), "f5");
        fltapi::PrimNodeRecord* o2 = named(b.node(b.header, 4), "o2");
        named(b.face(o2, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}), "f3");
        named(b.face(o2, {{3, 1, 0}, {3, 0, 0}, {4, 0, 1}, {4, 1, 1}}), "f4");
        fltapi::PrimNodeRecord* o3 = named(b.node(b.header, 4), "o3");
        auto* f6 = static_cast<fltapi::FaceRecord*>(named(b.face(o3, {{0, 5, 0}, {1, 5, 0}, {1, 6, 0}, {0, 6, 0}}), "f6"));
        named(b.face(o3, {{1, 5, 0}, {2, 5, 0}, {2, 6, 0}, {1, 6, 0}}), "f7");
        f6->setComment("left");
        named(b.face(o3, {{0, 8, 0}, {1, 8, 0}, {1, 9, 0}, {0, 9, 0}}), "f8");
        auto* f9 = static_cast<fltapi::FaceRecord*>(named(b.face(o3, {{1, 8, 0}, {2, 8, 0}, {2, 9, 0}, {1, 9, 0}}), "f9"));
        f9->setTransparency(100);
        fltapi::PrimNodeRecord* g1 = named(b.node(b.header, 2), "g1");
        b.translate(g1, {5, 0, 0});
        writeTree(b);
    }

    const Command* lastCommand(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() || undo.back()->getName() != "Merge" ? nullptr : undo.back().get();
    }
    size_t merges(Model* model)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == "Merge";
        return n;
    }
    std::vector<std::string> childNames(fltapi::PrimNodeRecord* node)
    {
        std::vector<std::string> names;
        for (unsigned i = 0; i < node->getNumPrimaryChildren(); ++i)
            names.push_back(node->getPrimaryChild(static_cast<int>(i))->getName());
        return names;
    }
    std::set<std::string> selectedFaces(Model* model)
    {
        std::set<std::string> names;
        if (auto* faces = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection))))
            for (fltapi::FaceRecord* f : faces->getRecords()) names.insert(f->getName());
        return names;
    }
    /// The corners of the face in the world, to the test's grid.
    std::multiset<displaytest::Corner> corners(fltapi::FaceRecord* face)
    {
        std::multiset<displaytest::Corner> result;
        const osg::Matrixd world = face->getWorldMatrix();
        for (const osg::Vec3d& c : face->getAllVertexCoordinates())
        {
            const osg::Vec3d w = world.preMult(c);
            result.insert({std::llround(w.x() / 1e-3), std::llround(w.y() / 1e-3), std::llround(w.z() / 1e-3)});
        }
        return result;
    }
    static displaytest::Corner corner(double x, double y, double z)
    {
        return {std::llround(x / 1e-3), std::llround(y / 1e-3), std::llround(z / 1e-3)};
    }

    /// Undo gives `before`, redo `after` again, undo `before`; then `line`, run on the
    /// selection undo restored, gives `after` and records `line` again.
    void expectUndoRedoAndReplay(Model* model, const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after, const std::string& line)
    {
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << "undo";
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), after) << "redo";
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << "undo after redo";
        run(line + "\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(bytes(model), after) << "replay";
        const Command* command = lastCommand(model);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->getScriptText(), line);
    }

    /// Selects corners of faces without a command.
    void selectVertices(Model* model, const std::vector<std::pair<fltapi::FaceRecord*, int>>& picked)
    {
        FltVertexSet set;
        for (const auto& p : picked) set.insert(makeFltVertex(p.first->getVertexList(), p.second));
        VertexSelection vertices(model->getSync(), set);
        model->getSelectionSet()->setSelection(&vertices, false);
    }
};

// ------------------------------------------------------------ polygons

TEST_F(MergeScriptTest, TwoCoplanarTrianglesBecomeOneQuadAndUndoPutsThemBackWhereTheyWere)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    EXPECT_EQ(run("zelk.selectByName({'f1', 'f2'}, true, false)\nprint(zelk.merge())\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;

    // f5 is selected nowhere; the quad takes the triangles' place at the end of o1.
    fltapi::PrimNodeRecord* o1 = find(model, "o1");
    ASSERT_EQ(o1->getNumPrimaryChildren(), 2u);
    EXPECT_EQ(childNames(o1)[0], "f5");
    auto* quad = dynamic_cast<fltapi::FaceRecord*>(o1->getPrimaryChild(1));
    ASSERT_NE(quad, nullptr);
    EXPECT_EQ(quad->getNumVertices(), 4);
    EXPECT_EQ(corners(quad), (std::multiset<displaytest::Corner>{corner(0, 0, 0), corner(1, 0, 0), corner(1, 1, 0),
                                                                 corner(0, 1, 0)}));
    // Wound as its triangles were: facing up.
    EXPECT_NEAR(quad->getNormal().z(), 1.0, 1e-9);
    EXPECT_EQ(quad->getName().substr(0, 1), "p");
    EXPECT_EQ(selectedFaces(model), std::set<std::string>{quad->getName()});
    EXPECT_EQ(face(model, "f1"), nullptr);

    const Command* command = lastCommand(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.merge()");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.merge(loose)\n-- Merges all polygons in the selected sub-tree that are adjacent and in the "
              "same plane.\n-- If vertices are selected, a triangle mesh is created beneath a new object node.\n-- "
              "loose (optional, default false): True to not consider same plane.\n-- returns: true if any polygons "
              "were merged.\n");
    const std::vector<unsigned char> merged = bytes(model);

    // OpenSceneGraph's reader sees the quad's corners and nothing of the triangles.
    const std::string path = dir.file("merged.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    const std::set<displaytest::Corner> seen = displaytest::distinct(displaytest::collectCorners(*read).triangles);
    EXPECT_TRUE(seen.count(corner(0, 1, 0)) && seen.count(corner(1, 0, 0)));
    EXPECT_EQ(displaytest::collectCorners(*read).triangles.size() % 3, 0u);

    // Undo: the triangles at their own places, selected again; redo: the quad, selected.
    model->getCommandHistory().undo();
    EXPECT_EQ(childNames(o1), (std::vector<std::string>{"f1", "f2", "f5"}));
    EXPECT_EQ(selectedFaces(model), (std::set<std::string>{"f1", "f2"}));
    model->getCommandHistory().redo();
    EXPECT_EQ(childNames(o1), (std::vector<std::string>{"f5", quad->getName()}));
    EXPECT_EQ(selectedFaces(model), std::set<std::string>{quad->getName()});
    expectUndoRedoAndReplay(model, original, merged, "zelk.merge()");
}

TEST_F(MergeScriptTest, LooseMergesPolygonsInDifferentPlanesThatAPlainMergeLeavesAlone)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    // f3 and f4 meet at a fold: a plain merge changes nothing and keeps the selection.
    EXPECT_EQ(run("zelk.selectByName({'f3', 'f4'}, true, false)\nprint(zelk.merge())\n"), "false\n");
    EXPECT_EQ(merges(model), 0u);
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(selectedFaces(model), (std::set<std::string>{"f3", "f4"}));

    EXPECT_EQ(run("print(zelk.merge(true))\n"), "true\n");
    fltapi::PrimNodeRecord* o2 = find(model, "o2");
    ASSERT_EQ(o2->getNumPrimaryChildren(), 1u);
    auto* merged = dynamic_cast<fltapi::FaceRecord*>(o2->getPrimaryChild(0));
    ASSERT_NE(merged, nullptr);
    // Both ends of the shared side stay corners of the outline.
    EXPECT_EQ(merged->getNumVertices(), 6);
    EXPECT_EQ(displaytest::distinct(corners(merged)),
              (std::set<displaytest::Corner>{corner(2, 0, 0), corner(3, 0, 0), corner(3, 1, 0), corner(2, 1, 0),
                                             corner(4, 0, 1), corner(4, 1, 1)}));
    const std::vector<unsigned char> after = bytes(model);
    expectUndoRedoAndReplay(model, original, after, "zelk.merge(true)");

    // 1 reads as true too.
    model->getCommandHistory().undo();
    EXPECT_EQ(run("print(zelk.merge(1))\n"), "true\n");
    EXPECT_EQ(bytes(model), after);
}

TEST_F(MergeScriptTest, PolygonsThatDifferOrShareNoSideOrAreTooFewStayAsTheyAre)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    struct Case
    {
        const char* selection;
        const char* why;
    };
    for (const Case& c : {Case{"{'f6', 'f7'}", "different comments"}, Case{"{'f8', 'f9'}", "different attributes"},
                          Case{"{'f1', 'f3'}", "no shared side"}, Case{"'f1'", "one polygon"}})
    {
        EXPECT_EQ(run(std::string("zelk.selectByName(") + c.selection + ", true, false)\nprint(zelk.merge(true))\n"),
                  "false\n")
            << c.why;
        EXPECT_EQ(bytes(model), original) << c.why;
    }
    EXPECT_EQ(merges(model), 0u);

    // A polygon that shares no side with the others stays while they merge.
    EXPECT_EQ(run("zelk.selectByName('o1')\nprint(zelk.merge())\n"), "true\n");
    EXPECT_NE(face(model, "f5"), nullptr);
    EXPECT_EQ(find(model, "o1")->getNumPrimaryChildren(), 2u);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

// The polygons around one corner of another program's terrain trace outlines that do
// not close: the merge makes nothing, and the numbers of the polygons it made and
// dropped on the way are not taken (the header would save them).
TEST_F(MergeScriptTest, OutlinesThatDoNotCloseLeaveTheFileAsItWas)
{
    ZELK_REQUIRE_SHARED_DATA();
    run("zelk.openModel('" + zelktest::sharedFltDir() + "/osg/lz.flt')\n");
    ASSERT_TRUE(succeeded) << error;
    Model* model = gui->getCurrentModel();
    const std::vector<unsigned char> original = bytes(model);
    EXPECT_EQ(run("zelk.selectVerticesByLocation(-0.05, 0) zelk.selectParents() print(zelk.merge(true))\n"),
              "false\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(merges(model), 0u);
}

TEST_F(MergeScriptTest, ARingAroundAHoleGivesItsOuterOutlineAndAPolygonOverTheHole)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // Eight unit squares round the square (11, 1)-(12, 2), in an object of their own.
    fltapi::FltFile* file = model->getFltFile();
    osg::ref_ptr<fltapi::Record> ring = file->createRecord(fltapi::ObjectRecord::OPCODE);
    file->getHeader()->addChild(ring.get(), true);
    ring->setName("ring", false);
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 3; ++y)
        {
            if (x == 1 && y == 1) continue;
            osg::ref_ptr<fltapi::Record> made = file->createRecord(fltapi::FaceRecord::OPCODE);
            auto* square = static_cast<fltapi::FaceRecord*>(made.get());
            square->addChild(file->createRecord(fltapi::VertexListRecord::OPCODE), true);
            for (const osg::Vec3d& c : {osg::Vec3d(10 + x, y, 0), osg::Vec3d(11 + x, y, 0),
                                        osg::Vec3d(11 + x, y + 1, 0), osg::Vec3d(10 + x, y + 1, 0)})
            {
                osg::ref_ptr<fltapi::Record> vertex = file->createRecord(68);
                fltapi::setVertexCoordinates(vertex.get(), c);
                square->addVertex(vertex.get());
            }
            static_cast<fltapi::PrimNodeRecord*>(ring.get())->addChild(square, true);
        }
    model->getSync()->updateRecord(file->getHeader(), true, false);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('ring')\nprint(zelk.merge())\n"), "true\n");
    auto* object = static_cast<fltapi::PrimNodeRecord*>(ring.get());
    ASSERT_EQ(object->getNumPrimaryChildren(), 2u);
    std::vector<int> counts;
    for (int i = 0; i < 2; ++i)
        counts.push_back(static_cast<fltapi::FaceRecord*>(object->getPrimaryChild(i))->getNumVertices());
    std::sort(counts.begin(), counts.end());
    // The outline keeps every corner along its sides; the hole's has its four.
    EXPECT_EQ(counts, (std::vector<int>{4, 12}));
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
}

TEST_F(MergeScriptTest, TooFewOrCollinearVerticesMakeNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* f3 = face(model, "f3");
    selectVertices(model, {{f3, 0}, {f3, 1}});
    EXPECT_EQ(run("print(zelk.merge())\n"), "false\n");
    // Three points on the line y = 5: no triangle.
    fltapi::FaceRecord* f6 = face(model, "f6");
    fltapi::FaceRecord* f7 = face(model, "f7");
    selectVertices(model, {{f6, 0}, {f6, 1}, {f7, 1}});
    const std::string log = run("print(zelk.merge())\n");
    EXPECT_NE(log.find("No vertices were merged/triangulated."), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(merges(model), 0u);
    // Corners above one another: one point seen from above.
    run("zelk.createPolygon(10, 0, 0, 10, 0, 1, 10, 0, 2) zelk.convertSelection('VERTEX')\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> upright = bytes(model);
    const std::string stacked = run("print(zelk.merge(true))\n");
    EXPECT_NE(stacked.find("No vertices were merged/triangulated."), std::string::npos) << stacked;
    EXPECT_EQ(bytes(model), upright);
    EXPECT_EQ(merges(model), 0u);
}

TEST_F(MergeScriptTest, MixedKindsAreRefusedAndNothingChanges)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* f3 = face(model, "f3");
    selectVertices(model, {{f3, 0}, {f3, 1}, {f3, 2}});
    FaceSelection faces(model->getSync(), FaceSelection::Records{face(model, "f1"), face(model, "f2")});
    model->getSelectionSet()->select(&faces, false);
    const std::string log = run("print(zelk.merge())\n");
    EXPECT_NE(log.find("Select either vertices, edges or polygons/nodes."), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(merges(model), 0u);
}

// ------------------------------------------------------------ edges

TEST_F(MergeScriptTest, AClosedLoopOfEdgesBecomesAPolygonUnderTheCurrentParent)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* f3 = face(model, "f3");
    auto side = [f3](int from, int to) {
        return osg::ref_ptr<FltEdge>(
            new FltEdge(makeFltVertex(f3->getVertexList(), from).get(), makeFltVertex(f3->getVertexList(), to).get()));
    };
    // Three sides do not close: nothing.
    EdgeSelection open3(model->getSync(), FltEdgeSet{side(0, 1), side(1, 2), side(2, 3)});
    model->getSelectionSet()->setSelection(&open3, false);
    EXPECT_EQ(run("print(zelk.merge())\n"), "false\n");
    EXPECT_EQ(bytes(model), original);

    // The group snappedBytes by (5, 0, 0) is the current parent: the polygon lies where the loop is.
    fltapi::PrimNodeRecord* g1 = find(model, "g1");
    model->setCurrentParent(g1, false);
    EdgeSelection loop(model->getSync(), FltEdgeSet{side(0, 1), side(1, 2), side(2, 3), side(3, 0)});
    model->getSelectionSet()->setSelection(&loop, false);
    EXPECT_EQ(run("print(zelk.merge())\n"), "true\n");
    ASSERT_EQ(g1->getNumPrimaryChildren(), 1u);
    auto* made = dynamic_cast<fltapi::FaceRecord*>(g1->getPrimaryChild(0));
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->getNumVertices(), 4);
    EXPECT_EQ(corners(made), corners(f3));
    EXPECT_EQ(made->getVertexCoordinates(0).x() + 5, f3->getVertexCoordinates(1).x());
    EXPECT_EQ(selectedFaces(model), std::set<std::string>{made->getName()});
    const std::vector<unsigned char> after = bytes(model);
    expectUndoRedoAndReplay(model, original, after, "zelk.merge()");
}

// ------------------------------------------------------------ points

TEST_F(MergeScriptTest, FourVerticesTriangulateUnderTheCurrentParentAndRedoKeepsLaterCommandsOnTheNewRecords)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::PrimNodeRecord* g1 = find(model, "g1");
    model->setCurrentParent(g1, false);
    fltapi::FaceRecord* f3 = face(model, "f3");
    selectVertices(model, {{f3, 0}, {f3, 1}, {f3, 2}, {f3, 3}});
    EXPECT_EQ(run("print(zelk.merge())\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;
    ASSERT_EQ(g1->getNumPrimaryChildren(), 1u);
    auto* object = dynamic_cast<fltapi::ObjectRecord*>(g1->getPrimaryChild(0));
    ASSERT_NE(object, nullptr);
    ASSERT_EQ(object->getNumPrimaryChildren(), 2u);
    std::multiset<displaytest::Corner> ours;
    std::vector<std::string> names;
    for (int i = 0; i < 2; ++i)
    {
        auto* triangle = dynamic_cast<fltapi::FaceRecord*>(object->getPrimaryChild(i));
        ASSERT_NE(triangle, nullptr);
        EXPECT_EQ(triangle->getNumVertices(), 3);
        EXPECT_NEAR(triangle->getNormal().z(), 1.0, 1e-9) << "facing up";
        const auto c = corners(triangle);
        ours.insert(c.begin(), c.end());
        names.push_back(triangle->getName());
    }
    // In the world the triangles cover the square; in g1 they lie 5 to the left.
    EXPECT_EQ(displaytest::distinct(ours), displaytest::distinct(corners(f3)));
    const std::string objectName = object->getName();
    auto* objects = dynamic_cast<ObjectSelection*>(model->getSelectionSet()->getSelection(typeid(ObjectSelection)));
    ASSERT_NE(objects, nullptr);
    EXPECT_EQ(objects->getRecords().size(), 1u);

    // OpenSceneGraph's reader sees the same triangles.
    const std::string path = dir.file("triangles.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    std::multiset<displaytest::Corner> seen = displaytest::collectCorners(*read).triangles;
    for (const auto& c : ours)
    {
        auto found = seen.find(c);
        if (found != seen.end()) seen.erase(found);
    }
    // What is left is the rest of the file (f1 to f9); every corner of ours was among them.
    EXPECT_EQ(seen.size() + ours.size(), displaytest::collectCorners(*read).triangles.size());

    const std::vector<unsigned char> triangulated = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), triangulated);

    // A snap of one triangle corner, then undo of both and redo of both: the snap acts
    // on the corner of the triangle made again.
    auto* first = dynamic_cast<fltapi::FaceRecord*>(
        dynamic_cast<fltapi::PrimNodeRecord*>(g1->getPrimaryChild(0))->getPrimaryChild(0));
    ASSERT_NE(first, nullptr);
    const osg::Vec3d was = first->getVertexCoordinates(0);
    selectVertices(model, {{first, 0}});
    run("zelk.quantify(3)\n");
    ASSERT_TRUE(succeeded) << error;
    const osg::Vec3d snapped(QuantifyTool::quantify(was.x(), 3), QuantifyTool::quantify(was.y(), 3),
                             QuantifyTool::quantify(was.z(), 3));
    ASSERT_NE(snapped, was);
    EXPECT_EQ(first->getVertexCoordinates(0), snapped);
    const std::vector<unsigned char> snappedBytes = bytes(model);
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    model->getCommandHistory().redo();
    auto* again = dynamic_cast<fltapi::PrimNodeRecord*>(g1->getPrimaryChild(0));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getName(), objectName);
    auto* remade = dynamic_cast<fltapi::FaceRecord*>(again->getPrimaryChild(0));
    ASSERT_NE(remade, nullptr);
    EXPECT_EQ(remade->getName(), names[0]);
    EXPECT_EQ(again->getPrimaryChild(1)->getName(), names[1]);
    EXPECT_EQ(remade->getVertexCoordinates(0), snapped);
    EXPECT_EQ(bytes(model), snappedBytes);
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // The recorded line, run on the vertices undo selected again, makes the same file.
    selectVertices(model, {{f3, 0}, {f3, 1}, {f3, 2}, {f3, 3}});
    run("zelk.merge()\n");
    EXPECT_EQ(bytes(model), triangulated);
}

TEST_F(MergeScriptTest, ARedoThatCannotTriangulateAgainLeavesTheRecordsAsTheyAre)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::PrimNodeRecord* g1 = find(model, "g1");
    model->setCurrentParent(g1, false);
    fltapi::FaceRecord* f3 = face(model, "f3");
    selectVertices(model, {{f3, 0}, {f3, 1}, {f3, 2}});
    EXPECT_EQ(run("print(zelk.merge())\n"), "true\n");
    auto* command = dynamic_cast<const MergeCommand*>(lastCommand(model));
    ASSERT_NE(command, nullptr);
    osg::ref_ptr<fltapi::ObjectRecord> object = command->getObject();
    ASSERT_TRUE(object.valid());
    model->getCommandHistory().undo();

    // g1 now flattens x to nothing: its frame cannot take the points.
    osg::ref_ptr<fltapi::Record> flat = model->getFltFile()->createRecord(fltapi::MatrixRecord::OPCODE);
    static_cast<fltapi::MatrixRecord*>(flat.get())->setMatrix(osg::Matrixd::scale(0, 1, 1));
    g1->addChild(flat.get(), true);
    model->getCommandHistory().redo();
    EXPECT_EQ(g1->getNumPrimaryChildren(), 0u);
    EXPECT_EQ(command->getObject(), object.get());
    // Undo of it again finds nothing of its own in the tree and changes nothing.
    const std::vector<unsigned char> now = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), now);
}

TEST(MergeComparisons, VerticesAndEdgesMatchWithinTheToleranceInEitherDirection)
{
    displaytest::Builder b;
    fltapi::FaceRecord* f = b.face(b.header, {{0, 0, 0}, {0.00009, 0, 0}, {0.0001, 0, 0}, {1, 1, 1}});
    auto v = [f](int i) { return makeFltVertex(f->getVertexList(), i); };
    EXPECT_TRUE(MergeCommand::isSameVertex(*v(0), *v(1), 0.0001));
    EXPECT_FALSE(MergeCommand::isSameVertex(*v(0), *v(2), 0.0001));
    // A vertex that does not resolve reads as the origin.
    EXPECT_TRUE(MergeCommand::isSameVertex(*v(0), *makeFltVertex(f->getVertexList(), 9), 0.0001));
    osg::ref_ptr<FltEdge> ab = new FltEdge(v(0).get(), v(3).get());
    osg::ref_ptr<FltEdge> ba = new FltEdge(v(3).get(), v(1).get());
    osg::ref_ptr<FltEdge> other = new FltEdge(v(2).get(), v(3).get());
    osg::ref_ptr<FltEdge> half = new FltEdge(v(0).get(), nullptr);
    EXPECT_TRUE(MergeCommand::isSameEdge(*ab, *ba, 0.0001));
    EXPECT_FALSE(MergeCommand::isSameEdge(*ab, *other, 0.0001));
    EXPECT_FALSE(MergeCommand::isSameEdge(*half, *half, 0.0001));
}

} // namespace mergescripttest
