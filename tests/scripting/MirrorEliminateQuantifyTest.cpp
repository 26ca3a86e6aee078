// zelk.mirror, zelk.eliminateTransformationMatrices and zelk.quantify without a
// window: their results, their script lines, undo back to the same bytes, redo and
// replays of the recorded lines to the same bytes, and the geometry under
// transformed parents where OpenSceneGraph's OpenFlight reader places it.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/EliminateMatricesTool.h>
#include <tools/QuantifyTool.h>
#include <tools/StoredVertices.h>
#include <tools/TransformSupport.h>

#include <viewport/Grid.h>
#include <viewport/Viewport.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/ComputeBoundsVisitor>

#include <cmath>
#include <fstream>

using scripttest::DocumentScriptTest;

namespace toolscripttest {

/// A face whose vertices all carry `normal`.
fltapi::FaceRecord* faceWithNormal(displaytest::Builder& b, fltapi::PrimNodeRecord* parent,
                                   const std::vector<osg::Vec3d>& corners, const osg::Vec3f& normal)
{
    fltapi::FaceRecord* f = b.face(parent, corners);
    for (int32_t i = 0; i < f->getVertexList()->getNumVertices(); ++i)
        transform::setVertexNormal(f->getVertexList()->getVertex(i), normal);
    return f;
}

osg::Vec3f normalOf(fltapi::FaceRecord* face, int i)
{
    osg::Vec3f n;
    EXPECT_TRUE(transform::getVertexNormal(face->getVertex(i), n));
    return n;
}

void expectNear(const osg::Vec3d& got, const osg::Vec3d& want, const char* what, double tolerance = 1e-5)
{
    EXPECT_NEAR((got - want).length(), 0.0, tolerance)
        << what << ": " << got.x() << " " << got.y() << " " << got.z() << " instead of " << want.x() << " " << want.y()
        << " " << want.z();
}

class ToolScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt:
    /// - g1 with a Translate record and its Matrix record (10 along x) over o1 (f1, z = 1
    ///   and 2, normals (0, 0, 1)) and o2 (f2);
    /// - g2 turning 90 degrees about z over g3 stretching x by 2 over o3 (f3, normals (1, 0, 0));
    /// - g4 moving by (0, 0, 5) over DOF d1 over o4 (f4);
    /// - g5 moving by (0, 3, 0) over a mesh;
    /// - g6 flattening x to nothing over o6 (f6);
    /// - o7 (f7) with no transformation.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto named = [](fltapi::PrimNodeRecord* node, const char* name) {
            node->setName(name, true);
            return node;
        };
        fltapi::PrimNodeRecord* g1 = named(b.node(b.header, 2), "g1");
        auto* translate = b.add<fltapi::TranslateRecord>(g1, 78);
        translate->setDelta(osg::Vec3d(10, 0, 0));
        b.matrix(g1, osg::Matrixd::translate(10, 0, 0));
        fltapi::PrimNodeRecord* o1 = named(b.node(g1, 4), "o1");
        faceWithNormal(b, o1, {{0, 0, 1}, {1, 0, 1}, {0, 1, 2}}, {0, 0, 1})->setName("f1", true);
        fltapi::PrimNodeRecord* o2 = named(b.node(g1, 4), "o2");
        faceWithNormal(b, o2, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}, {2, 1, 0}}, {0, 0, 1})->setName("f2", true);

        fltapi::PrimNodeRecord* g2 = named(b.node(b.header, 2), "g2");
        b.matrix(g2, osg::Matrixd::rotate(osg::PI_2, 0, 0, 1));
        fltapi::PrimNodeRecord* g3 = named(b.node(g2, 2), "g3");
        b.matrix(g3, osg::Matrixd::scale(2, 1, 1));
        fltapi::PrimNodeRecord* o3 = named(b.node(g3, 4), "o3");
        faceWithNormal(b, o3, {{1, 0, 0}, {1, 1, 0}, {1, 0, 1}}, {1, 0, 0})->setName("f3", true);

        fltapi::PrimNodeRecord* g4 = named(b.node(b.header, 2), "g4");
        b.matrix(g4, osg::Matrixd::translate(0, 0, 5));
        auto* dof = static_cast<fltapi::DofRecord*>(b.node(g4, 14));
        dof->setName("d1", true);
        dof->setOrigin({5, 0, 0});
        dof->setPointOnXAxis({5, 1, 0});
        dof->setPointInXYPlane({4, 0, 0});
        fltapi::PrimNodeRecord* o4 = named(b.node(dof, 4), "o4");
        faceWithNormal(b, o4, {{5, 0, 1}, {6, 0, 1}, {6, 1, 1}}, {0, 0, 1})->setName("f4", true);

        fltapi::PrimNodeRecord* g5 = named(b.node(b.header, 2), "g5");
        b.matrix(g5, osg::Matrixd::translate(0, 3, 0));
        b.mesh(g5, {{0, 0, 7}, {1, 0, 7}, {0, 1, 7}, {1, 1, 7}});

        fltapi::PrimNodeRecord* g6 = named(b.node(b.header, 2), "g6");
        b.matrix(g6, osg::Matrixd::scale(0, 1, 1));
        fltapi::PrimNodeRecord* o6 = named(b.node(g6, 4), "o6");
        faceWithNormal(b, o6, {{0, 0, 9}, {1, 0, 9}, {1, 1, 9}}, {0, 0, 1})->setName("f6", true);

        fltapi::PrimNodeRecord* o7 = named(b.node(b.header, 4), "o7");
        faceWithNormal(b, o7, {{1.1, -1.125, 0.6}, {2.3, 0.125, -0.375}, {0.2, 1.7, 0}}, {0, 0, 1})
            ->setName("f7", true);

        writeTree(b);
    }

    size_t matrixRecords(Model* model, const std::string& name)
    {
        return find(model, name)->getChildrenWithOpcodes(EliminateMatricesVisitor::transformationOpcodes()).size();
    }

    size_t commands(Model* model, const std::string& name)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == name;
        return n;
    }

    /// The grid of the document's current viewport. A run without a main window has
    /// no viewports: the document gets one, never shown, made its active pane.
    Grid& grid(Model* model)
    {
        if (!model->getPanes().getCurrentViewport())
        {
            model->begin();
            auto* pane = new Viewport(model->x(), model->y(), 200, 100);
            pane->end();
            model->end();
            model->getPanes().updateViewports();
            model->getPanes().setActivePane(pane);
        }
        Viewport* viewport = model->getPanes().getCurrentViewport();
        EXPECT_NE(viewport, nullptr);
        return viewport->getGrid();
    }
};

// ------------------------------------------------------------ mirror

TEST_F(ToolScriptTest, MirrorInTheGridPlaneReflectsTurnsTheOrderAndTheNormalsAndUndoesToTheSameBytes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // Without a viewport there is no grid to mirror in.
    EXPECT_EQ(run("zelk.selectByName('o7')\nprint(zelk.mirror())\n"), "false\n");
    // The default grid lies in the XY plane through the origin; f7 lies outside any transformation.
    grid(model);
    const std::vector<unsigned char> original = bytes(model);
    const std::string log = run("zelk.selectByName('o7')\nprint(zelk.mirror())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    fltapi::FaceRecord* f7 = face(model, "f7");
    EXPECT_EQ(f7->getVertexCoordinates(0), osg::Vec3d(0.2, 1.7, 0));
    EXPECT_EQ(f7->getVertexCoordinates(1), osg::Vec3d(2.3, 0.125, 0.375));
    EXPECT_EQ(f7->getVertexCoordinates(2), osg::Vec3d(1.1, -1.125, -0.6));
    EXPECT_EQ(normalOf(f7, 0), osg::Vec3f(0, 0, -1));
    const Command* command = lastCommand(model, "Mirror");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.mirror()");
    EXPECT_EQ(command->getDescriptionText(), "--\n-- zelk.mirror()\n-- Mirrors the selected nodes with respect to the "
                                             "grid plane.\n-- returns: true if any geometry was mirrored.\n");
    const std::vector<unsigned char> mirrored = bytes(model);
    EXPECT_NE(mirrored, original);
    expectUndoRedoAndReplay(model, "Mirror", original, mirrored, "zelk.mirror()");

    // Nothing selected: nothing changes and nothing records.
    const size_t before = commands(model, "Mirror");
    EXPECT_EQ(run("zelk.selectNone()\nprint(zelk.mirror())\n"), "false\n");
    EXPECT_EQ(commands(model, "Mirror"), before);
}

TEST_F(ToolScriptTest, MirrorUnderTransformedParentsReflectsInTheWorldAndKeepsTheMatrices)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model).setYZ();
    const std::vector<unsigned char> original = bytes(model);
    const std::string before = dir.file("before.flt"), after = dir.file("after.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), before));
    std::map<std::string, std::vector<osg::Vec3d>> worldBefore;
    for (const char* name : {"f1", "f3", "f4"})
    {
        fltapi::FaceRecord* f = face(model, name);
        for (const osg::Vec3d& c : f->getAllVertexCoordinates())
            worldBefore[name].push_back(f->getWorldMatrix().preMult(c));
    }
    run("zelk.selectByName({'o1', 'o3', 'o4'}, true, false)\nzelk.mirror()\n");
    ASSERT_TRUE(succeeded) << error;
    // World x = stored x + 10 turns into -(x + 10): stored -x - 20. The Matrix record stays.
    fltapi::FaceRecord* f1 = face(model, "f1");
    EXPECT_EQ(f1->getVertexCoordinates(2), osg::Vec3d(-20, 0, 1));
    EXPECT_EQ(f1->getVertexCoordinates(1), osg::Vec3d(-21, 0, 1));
    EXPECT_EQ(matrixRecords(model, "g1"), 2u);
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), after));

    // In the world every corner of f3 (under a turn and a stretch) and f4 (under a DOF
    // below a translation) lies at the mirror image of a corner before, in reverse order.
    for (const char* name : {"f1", "f3", "f4"})
    {
        fltapi::FaceRecord* f = face(model, name);
        const osg::Matrixd world = f->getWorldMatrix();
        const std::vector<osg::Vec3d> now = f->getAllVertexCoordinates();
        ASSERT_EQ(now.size(), worldBefore[name].size());
        for (size_t i = 0; i < now.size(); ++i)
        {
            const osg::Vec3d was = worldBefore[name][now.size() - 1 - i];
            expectNear(world.preMult(now[i]), osg::Vec3d(-was.x(), was.y(), was.z()), name);
        }
    }

    // OpenSceneGraph's reader: mirroring the same items again brings every corner back.
    osg::ref_ptr<osg::Node> was = displaytest::readWithOsg(before);
    ASSERT_TRUE(was.valid());
    run("zelk.mirror()\n");
    ASSERT_TRUE(succeeded) << error;
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), after));
    osg::ref_ptr<osg::Node> again = displaytest::readWithOsg(after);
    ASSERT_TRUE(again.valid());
    const std::multiset<displaytest::Corner> back = displaytest::collectCorners(*again).triangles;
    EXPECT_EQ(back, displaytest::collectCorners(*was).triangles);
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(ToolScriptTest, MirrorChangesASharedVertexOnceAndSkipsAFrameThatCannotBeInverted)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model);
    // f2's first corner becomes f1's first vertex record: one record in two lists.
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f2 = face(model, "f2");
    f2->getVertexList()->setVertex(0, f1->getVertex(0));
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName({'f1', 'f2'}, true, false)\nzelk.mirror()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(fltapi::getVertexCoordinates(f2->getVertex(f2->getVertexList()->getNumVertices() - 1)),
              osg::Vec3d(0, 0, -1));
    EXPECT_EQ(f1->getVertexCoordinates(2), osg::Vec3d(0, 0, -1));
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // o6 lies under a matrix that flattens x: nothing is written, with a warning.
    const std::string log = run("zelk.selectByName('o6')\nprint(zelk.mirror())\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("cannot be inverted and was not mirrored."), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), original);
}

TEST_F(ToolScriptTest, MirrorAndQuantifyTakeSelectedEdgesAndVerticesWithASharedEndChangedOnce)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* f7 = face(model, "f7");
    auto side = [f7](int from, int to) {
        return osg::ref_ptr<FltEdge>(new FltEdge(makeFltVertex(f7->getVertexList(), from).get(),
                                                 makeFltVertex(f7->getVertexList(), to).get()));
    };
    // Two sides through corner 1, each with a handle of its own on it: corner 1 turns once.
    EdgeSelection edges(model->getSync(), FltEdgeSet{side(0, 1), side(1, 2)});
    model->getSelectionSet()->setSelection(&edges, false);
    EXPECT_EQ(run("print(zelk.mirror())\n"), "true\n");
    EXPECT_EQ(f7->getVertexCoordinates(0), osg::Vec3d(1.1, -1.125, -0.6));
    EXPECT_EQ(f7->getVertexCoordinates(1), osg::Vec3d(2.3, 0.125, 0.375));
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    VertexSelection corner(model->getSync(), FltVertexSet{makeFltVertex(f7->getVertexList(), 0)});
    model->getSelectionSet()->setSelection(&corner, false);
    EXPECT_EQ(run("print(zelk.quantify(0.25))\n"), "true\n");
    EXPECT_EQ(f7->getVertexCoordinates(0), osg::Vec3d(1.0, -1.25, 0.5));
    EXPECT_EQ(f7->getVertexCoordinates(1), osg::Vec3d(2.3, 0.125, -0.375));
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

// ------------------------------------------------------------ eliminate matrices

TEST_F(ToolScriptTest, EliminateBakesAGroupsMatrixAndUndoPutsBothRecordsBackAtTheirPlaces)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // f2's first corner becomes f1's first vertex record: it moves once.
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f2 = face(model, "f2");
    f2->getVertexList()->setVertex(0, f1->getVertex(0));
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName('g1')\nzelk.eliminateTransformationMatrices()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(f1->getVertexCoordinates(0), osg::Vec3d(10, 0, 1));
    EXPECT_EQ(f1->getVertexCoordinates(1), osg::Vec3d(11, 0, 1));
    EXPECT_EQ(f2->getVertexCoordinates(1), osg::Vec3d(13, 0, 0));
    EXPECT_EQ(matrixRecords(model, "g1"), 0u);
    EXPECT_EQ(find(model, "g1")->getWorldMatrix(), osg::Matrixd());
    const Command* command = lastCommand(model, "Eliminate Transformation Matrices");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.eliminateTransformationMatrices()");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.eliminateTransformationMatrices()\n-- Eliminates all transformation matrices recursively in "
              "the currently selected sub-tree\n-- and modifies all coordinates accordingly instead.\n");
    const std::vector<unsigned char> eliminated = bytes(model);
    expectUndoRedoAndReplay(model, "Eliminate Transformation Matrices", original, eliminated,
                            "zelk.eliminateTransformationMatrices()");

    // Nothing left to eliminate: no command, the document stays as it is.
    const size_t before = commands(model, "Eliminate Transformation Matrices");
    run("zelk.eliminateTransformationMatrices()\n");
    EXPECT_EQ(commands(model, "Eliminate Transformation Matrices"), before);
    EXPECT_EQ(bytes(model), eliminated);

    // Redo after a change of selection eliminates the newly selected sub-tree, and its undo puts that back.
    model->getCommandHistory().undo();
    // Selected without a command, which would end the redo list.
    GroupSelection g2(model->getSync(), GroupSelection::Records{static_cast<fltapi::GroupRecord*>(find(model, "g2"))});
    model->getSelectionSet()->setSelection(&g2, false);
    model->getCommandHistory().redo();
    EXPECT_EQ(matrixRecords(model, "g1"), 2u);
    EXPECT_EQ(matrixRecords(model, "g2"), 0u);
    EXPECT_EQ(matrixRecords(model, "g3"), 0u);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(ToolScriptTest, EliminateOnTheHeaderLeavesOpenSceneGraphsPictureAsItWasAndKeepsWhatCannotBeBaked)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const std::string before = dir.file("before.flt"), after = dir.file("after.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), before));
    const std::string log = run("zelk.selectAll('header')\nzelk.eliminateTransformationMatrices()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("and was kept."), std::string::npos) << log;
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), after));

    for (const char* name : {"g1", "g2", "g3", "g6"}) EXPECT_EQ(matrixRecords(model, name), 0u) << name;
    // A DOF and a mesh below: their matrices stay.
    EXPECT_EQ(matrixRecords(model, "g4"), 1u);
    EXPECT_EQ(matrixRecords(model, "g5"), 1u);
    // The inner stretch first, then the outer turn; the normal turns with them and keeps unit length.
    fltapi::FaceRecord* f3 = face(model, "f3");
    expectNear(f3->getVertexCoordinates(0), osg::Vec3d(0, 2, 0), "f3");
    expectNear(osg::Vec3d(normalOf(f3, 0)), osg::Vec3d(0, 1, 0), "f3 normal");

    osg::ref_ptr<osg::Node> was = displaytest::readWithOsg(before), is = displaytest::readWithOsg(after);
    ASSERT_TRUE(was.valid() && is.valid());
    osg::ComputeBoundsVisitor wasBounds, isBounds;
    was->accept(wasBounds);
    is->accept(isBounds);
    expectNear(isBounds.getBoundingBox()._min, wasBounds.getBoundingBox()._min, "minimum");
    expectNear(isBounds.getBoundingBox()._max, wasBounds.getBoundingBox()._max, "maximum");
    EXPECT_EQ(displaytest::collectCorners(*is).triangles, displaytest::collectCorners(*was).triangles);

    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(ToolScriptTest, EliminateKeepsTheMatricesOfExternalReferencesAndMatricesThatAreNotFiniteOrAffine)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FltFile* file = model->getFltFile();
    fltapi::PrimNodeRecord* header = file->getHeader();
    auto matrixOn = [file](fltapi::PrimNodeRecord* node, const osg::Matrixd& m) {
        osg::ref_ptr<fltapi::Record> record = file->createRecord(49);
        for (int k = 0; k < 16; ++k) record->setField<float>(4 + 4 * k, static_cast<float>(m(k / 4, k % 4)));
        node->addChild(record.get(), true);
    };
    auto groupWithFace = [&](const char* name, const osg::Matrixd& m) {
        osg::ref_ptr<fltapi::Record> group = file->createRecord(2);
        auto* g = static_cast<fltapi::PrimNodeRecord*>(group.get());
        header->addChild(g, true);
        g->setName(name, true);
        matrixOn(g, m);
        return g;
    };
    // g7 over an external reference that has a matrix of its own.
    fltapi::PrimNodeRecord* g7 = groupWithFace("g7", osg::Matrixd::translate(1, 0, 0));
    osg::ref_ptr<fltapi::Record> external = file->createRecord(63);
    g7->addChild(external.get(), true);
    matrixOn(static_cast<fltapi::PrimNodeRecord*>(external.get()), osg::Matrixd::translate(2, 0, 0));
    // g8 with a matrix that is not a number over f7's object; g9 with a projective one.
    osg::Matrixd nan;
    nan(3, 0) = std::nan("");
    fltapi::PrimNodeRecord* g8 = groupWithFace("g8", nan);
    osg::Matrixd projective;
    projective(0, 3) = 1.0;
    fltapi::PrimNodeRecord* g9 = groupWithFace("g9", projective);
    osg::ref_ptr<fltapi::PrimNodeRecord> o7 = find(model, "o7");
    header->removeChild(o7.get());
    g8->addChild(o7.get(), true);
    const std::vector<unsigned char> before = bytes(model);

    const std::string log = run("zelk.selectAll('header')\nzelk.eliminateTransformationMatrices()\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("and was kept."), std::string::npos) << log;
    EXPECT_EQ(g7->getChildrenWithOpcodes({49}).size(), 1u);
    EXPECT_EQ(static_cast<fltapi::PrimNodeRecord*>(external.get())->getChildrenWithOpcodes({49}).size(), 1u);
    EXPECT_EQ(g8->getChildrenWithOpcodes({49}).size(), 1u);
    EXPECT_EQ(g9->getChildrenWithOpcodes({49}).size(), 1u);
    for (const osg::Vec3d& c : face(model, "f7")->getAllVertexCoordinates()) EXPECT_TRUE(transform::isFinite(c));
    EXPECT_EQ(face(model, "f7")->getVertexCoordinates(0), osg::Vec3d(1.1, -1.125, 0.6));
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
}

// ------------------------------------------------------------ quantify

TEST_F(ToolScriptTest, QuantifyRoundsEachAxisToTheNearestMultipleHalvesAwayFromZero)
{
    const struct
    {
        double x, q, expected;
    } cases[] = {{1.1, 0.25, 1.0}, {1.125, 0.25, 1.25}, {-1.125, 0.25, -1.25}, {0.6, 0.25, 0.5},
                 {0.0, 0.25, 0.0}, {7.0, 2.0, 8.0},    {-0.1, 0.25, 0.0},     {1.1, -0.25, 1.0}};
    for (const auto& c : cases) EXPECT_EQ(QuantifyTool::quantify(c.x, c.q), c.expected) << c.x << " by " << c.q;
}

TEST_F(ToolScriptTest, QuantifySnapsRecordsItsLineUndoesToTheSameBytesAndRefusesAZeroStep)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    EXPECT_EQ(run("zelk.selectNone()\nprint(zelk.quantify(0.25))\n"), "false\n");
    const std::string log = run("zelk.selectByName('o7')\nprint(zelk.quantify(0.25))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(log, "true\n");
    fltapi::FaceRecord* f7 = face(model, "f7");
    EXPECT_EQ(f7->getVertexCoordinates(0), osg::Vec3d(1.0, -1.25, 0.5));
    EXPECT_EQ(f7->getVertexCoordinates(1), osg::Vec3d(2.25, 0.25, -0.5));
    const Command* command = lastCommand(model, "Quantify");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.quantify(0.25)");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.quantify(quantification)\n-- Quantifies all selected vertices to a specific value.\n-- "
              "quantification: The value to quantify all values with.\n-- returns: true if any vertices were "
              "quantified.\n");
    const std::vector<unsigned char> snapped = bytes(model);
    expectUndoRedoAndReplay(model, "Quantify", original, snapped, "zelk.quantify(0.25)");
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // A zero, endless or undefined step: a message, nothing changes, nothing records.
    const size_t before = commands(model, "Quantify");
    for (const char* bad : {"0", "1/0", "0/0"})
    {
        const std::string refused = run(std::string("print(zelk.quantify(") + bad + "))\n");
        EXPECT_TRUE(succeeded) << error;
        EXPECT_NE(refused.find("Invalid quantification value"), std::string::npos) << bad << ": " << refused;
        EXPECT_NE(refused.find("false"), std::string::npos) << bad << ": " << refused;
    }
    EXPECT_EQ(commands(model, "Quantify"), before);
    EXPECT_EQ(bytes(model), original);
    run("zelk.quantify('x')\n");
    EXPECT_FALSE(succeeded);
}

TEST_F(ToolScriptTest, QuantifyKeepsASharedVertexOnceAndSnapsEverythingBelowAGroupAsStored)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // f2's first corner becomes f7's first vertex record.
    fltapi::FaceRecord* f7 = face(model, "f7");
    fltapi::FaceRecord* f2 = face(model, "f2");
    f2->getVertexList()->setVertex(0, f7->getVertex(0));
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName({'f2', 'f7'}, true, false)\nzelk.quantify(0.5)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(f7->getVertexCoordinates(0), osg::Vec3d(1.0, -1.0, 0.5));
    model->getCommandHistory().undo();
    EXPECT_EQ(f7->getVertexCoordinates(0), osg::Vec3d(1.1, -1.125, 0.6));
    EXPECT_EQ(bytes(model), original);

    // A group quantifies everything below it, in the coordinates as stored.
    run("zelk.selectByName('g3')\nzelk.quantify(0.5)\n");
    EXPECT_EQ(face(model, "f3")->getVertexCoordinates(1), osg::Vec3d(1, 1, 0));
    EXPECT_EQ(commands(model, "Quantify"), 1u);
}

TEST_F(ToolScriptTest, CommandsUndoAndRedoInTheirOwnDocumentWhicheverIsCurrent)
{
    Model* a = open();
    ASSERT_NE(a, nullptr);
    const std::string other = dir.file("other.flt");
    {
        std::ifstream in(tree, std::ios::binary);
        std::ofstream(other, std::ios::binary) << in.rdbuf();
    }
    run("zelk.openModel('" + other + "')\n");
    Model* b = gui->getCurrentModel();
    ASSERT_TRUE(b && b != a);
    grid(a);
    const std::vector<unsigned char> originalA = bytes(a), originalB = bytes(b);
    struct Case
    {
        const char* selected;
        const char* line;
        const char* command;
    };
    const Case cases[] = {
        {"o7", "zelk.mirror()", "Mirror"},
        {"o7", "zelk.quantify(0.25)", "Quantify"},
        {"g1", "zelk.eliminateTransformationMatrices()", "Eliminate Transformation Matrices"},
        {"o7", "zelk.addTransformationMatrix('TRANSLATE', 0, 0, 0, 1, 2, 3)", "Apply Transformation Matrix"},
        {"o7", "zelk.move(1, 2, 3)", "Move"},
        {"o7", "zelk.rotate(30, 0, 0, 1, false)", "Rotate"},
        {"o7", "zelk.scale(2, 2, 2)", "Scale"},
        {"o7", "zelk.extrude(0, 1)", "Extrude"},
        {"o7", "zelk.revolve(0, 0, 1, 90, 4, 0)", "Revolve"},
    };
    for (const Case& c : cases)
    {
        gui->setCurrentModel(a);
        run(std::string("zelk.selectByName('") + c.selected + "')\n" + c.line + "\n");
        ASSERT_TRUE(succeeded) << c.line << ": " << error;
        ASSERT_NE(lastCommand(a, c.command), nullptr) << c.line;
        const std::vector<unsigned char> done = bytes(a);
        EXPECT_NE(done, originalA) << c.line;
        // Another document is current: undo and redo still change the command's own.
        gui->setCurrentModel(b);
        a->getCommandHistory().undo();
        EXPECT_EQ(bytes(a), originalA) << c.line << ": undo";
        a->getCommandHistory().redo();
        EXPECT_EQ(bytes(a), done) << c.line << ": redo";
        a->getCommandHistory().undo();
        EXPECT_EQ(bytes(a), originalA) << c.line << ": undo after redo";
        EXPECT_EQ(bytes(b), originalB) << c.line;
    }
}

} // namespace toolscripttest
