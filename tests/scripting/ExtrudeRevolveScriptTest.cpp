// zelk.extrude and zelk.revolve without a window: the walls, caps, floors and swept
// rings they make, facing out of the solid; their script lines, undo to the same
// bytes, redo and replays of the recorded lines to the same bytes, the names they
// hand out again, and the values they refuse.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/ExtrudeTool.h>
#include <tools/RevolveTool.h>
#include <tools/StoredVertices.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <cmath>

using scripttest::DocumentScriptTest;

namespace extrudescripttest {

void expectNear(const osg::Vec3d& got, const osg::Vec3d& want, const std::string& what, double tolerance = 1e-5)
{
    EXPECT_NEAR((got - want).length(), 0.0, tolerance)
        << what << ": " << got.x() << " " << got.y() << " " << got.z() << " instead of " << want.x() << " " << want.y()
        << " " << want.z();
}

std::vector<fltapi::FaceRecord*> facesOf(fltapi::PrimNodeRecord* node)
{
    std::vector<fltapi::FaceRecord*> out;
    for (const auto& child : node->getChildren())
        if (auto* f = dynamic_cast<fltapi::FaceRecord*>(child.get())) out.push_back(f);
    return out;
}

/// World corners of a face.
std::vector<osg::Vec3d> worldCorners(fltapi::FaceRecord* f)
{
    const osg::Matrixd m = f->getParentMatrix(0xFFFFFFFFu);
    std::vector<osg::Vec3d> out;
    for (const osg::Vec3d& c : f->getAllVertexCoordinates()) out.push_back(c * m);
    return out;
}

osg::Vec3d mean(const std::vector<osg::Vec3d>& points)
{
    osg::Vec3d sum;
    for (const osg::Vec3d& p : points) sum += p;
    return points.empty() ? sum : sum / static_cast<double>(points.size());
}

osg::Vec3d worldNormal(fltapi::FaceRecord* f)
{
    const std::vector<osg::Vec3d> c = worldCorners(f);
    osg::Vec3d sum;
    for (size_t i = 0; i < c.size(); ++i) sum += c[i] ^ c[(i + 1) % c.size()];
    sum.normalize();
    return sum;
}

/// Every face of a closed solid points away from the solid's centre, and so do the
/// normals of its vertices that carry one.
void expectOutward(const std::vector<fltapi::FaceRecord*>& solid, const std::string& what)
{
    std::vector<osg::Vec3d> all;
    for (fltapi::FaceRecord* f : solid)
        for (const osg::Vec3d& c : worldCorners(f)) all.push_back(c);
    const osg::Vec3d centre = mean(all);
    for (fltapi::FaceRecord* f : solid)
    {
        const osg::Vec3d n = worldNormal(f);
        EXPECT_GT((mean(worldCorners(f)) - centre) * n, 0.0) << what << ": " << f->getName() << " faces inward";
        for (int32_t i = 0; i < f->getNumVertices(); ++i)
        {
            osg::Vec3f vn;
            // (Vertices without a direction have nothing to turn.)
            if (!transform::getVertexNormal(f->getVertex(i), vn) || vn.length2() == 0.0f) continue;
            EXPECT_GT(osg::Vec3d(vn) * n, 0.5) << what << ": vertex normal of " << f->getName() << " turned in";
        }
    }
}

class ExtrudeScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt:
    /// - o1: the unit square f1 in z = 0, facing +z, normals (0, 0, 1), with UVs;
    /// - g1 moving by (10, 0, 0) over o2 with the unit square f2;
    /// - o3: the squares r1 (x 1 to 2) and r2 (x -2 to -1) in the plane y = 0, and
    ///   the squares r3 (x 0 to 1) and r4 (x -1 to 0) touching the z axis;
    /// - o5: the square f5 at x 3 to 4.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto named = [](fltapi::PrimNodeRecord* node, const char* name) {
            node->setName(name, true);
            return node;
        };
        fltapi::PrimNodeRecord* o1 = named(b.node(b.header, 4), "o1");
        b.uvFace(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}})
            ->setName("f1", true);
        fltapi::PrimNodeRecord* g1 = named(b.node(b.header, 2), "g1");
        b.matrix(g1, osg::Matrixd::translate(10, 0, 0));
        fltapi::PrimNodeRecord* o2 = named(b.node(g1, 4), "o2");
        b.face(o2, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})->setName("f2", true);
        fltapi::PrimNodeRecord* o3 = named(b.node(b.header, 4), "o3");
        b.face(o3, {{1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}})->setName("r1", true);
        b.face(o3, {{-2, 0, 0}, {-1, 0, 0}, {-1, 0, 1}, {-2, 0, 1}})->setName("r2", true);
        b.face(o3, {{0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1}})->setName("r3", true);
        b.face(o3, {{-1, 0, 0}, {0, 0, 0}, {0, 0, 1}, {-1, 0, 1}})->setName("r4", true);
        for (fltapi::FaceRecord* r : facesOf(o3))
            for (int32_t i = 0; i < 4; ++i) transform::setVertexNormal(r->getVertex(i), osg::Vec3f(0, -1, 0));
        fltapi::PrimNodeRecord* o5 = named(b.node(b.header, 4), "o5");
        b.face(o5, {{3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}})->setName("f5", true);
        writeTree(b);
    }
};

// ------------------------------------------------------------ extrude

TEST_F(ExtrudeScriptTest, HeightAlongTheNormalLiftsTheCapBuildsOutwardWallsAndKeepsAReversedFloor)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('f1')\nprint(zelk.extrude(1, 2))\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;

    fltapi::FaceRecord* f1 = face(model, "f1");
    const std::vector<osg::Vec3d> cap = f1->getAllVertexCoordinates();
    const std::vector<osg::Vec3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    for (size_t i = 0; i < 4; ++i) expectNear(cap[i], square[i] + osg::Vec3d(0, 0, 2), "cap");

    std::vector<fltapi::FaceRecord*> made = facesOf(f1->getParent());
    ASSERT_EQ(made.size(), 6u); // the cap, four walls, the floor
    for (int i = 0; i < 4; ++i)
    {
        // Wall i: bottom i, bottom i+1, top i+1, top i.
        const std::vector<osg::Vec3d> wall = made[static_cast<size_t>(i) + 1]->getAllVertexCoordinates();
        ASSERT_EQ(wall.size(), 4u);
        const osg::Vec3d a = square[static_cast<size_t>(i)], b = square[static_cast<size_t>(i + 1) % 4];
        expectNear(wall[0], a, "bottom i");
        expectNear(wall[1], b, "bottom i+1");
        expectNear(wall[2], b + osg::Vec3d(0, 0, 2), "top i+1");
        expectNear(wall[3], a + osg::Vec3d(0, 0, 2), "top i");
        // Walls take the file's next polygon names.
        EXPECT_EQ(made[static_cast<size_t>(i) + 1]->getName(), "p" + std::to_string(i + 1));
    }
    fltapi::FaceRecord* floor = made[5];
    expectNear(worldNormal(floor), osg::Vec3d(0, 0, -1), "floor normal");
    expectNear(mean(floor->getAllVertexCoordinates()), osg::Vec3d(0.5, 0.5, 0), "floor centre");
    expectOutward(made, "height 2");

    const Command* command = lastCommand(model, "Extrude");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.extrude(1, 2)");
    EXPECT_EQ(command->getDescriptionText().rfind("--\n-- zelk.extrude(keepFloor, ...\n", 0), 0u);
    const std::vector<unsigned char> after = bytes(model);
    expectUndoRedoAndReplay(model, "Extrude", original, after, "zelk.extrude(1, 2)");

    // OpenSceneGraph's reader draws the prism where our records are.
    const std::string path = dir.file("prism.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    const std::set<displaytest::Corner> corners = displaytest::distinct(displaytest::collectCorners(*read).triangles);
    for (fltapi::FaceRecord* f : facesOf(face(model, "f1")->getParent()))
        for (const osg::Vec3d& c : worldCorners(f))
            EXPECT_EQ(corners.count({std::llround(c.x() / 1e-3), std::llround(c.y() / 1e-3), std::llround(c.z() / 1e-3)}),
                      1u);
}

TEST_F(ExtrudeScriptTest, TheFloorGoesUnlessKeptAndANegativeHeightTurnsThePrismInsideOut)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(run("zelk.selectByName('f1')\nprint(zelk.extrude(false, 2))\n"), "true\n");
    EXPECT_EQ(facesOf(face(model, "f1")->getParent()).size(), 5u);
    model->getCommandHistory().undo();

    const std::vector<unsigned char> original = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('f1')\nprint(zelk.extrude(1, -2))\n"), "true\n");
    std::vector<fltapi::FaceRecord*> made = facesOf(face(model, "f1")->getParent());
    ASSERT_EQ(made.size(), 6u);
    expectNear(mean(face(model, "f1")->getAllVertexCoordinates()), osg::Vec3d(0.5, 0.5, -2), "cap");
    expectNear(worldNormal(face(model, "f1")), osg::Vec3d(0, 0, -1), "cap normal");
    expectNear(worldNormal(made[5]), osg::Vec3d(0, 0, 1), "floor normal");
    expectOutward(made, "height -2");
    // Walls keep their top pair at positions 2 and 3.
    for (size_t i = 1; i < 5; ++i)
    {
        EXPECT_NEAR(made[i]->getVertexCoordinates(2).z(), -2.0, 1e-9);
        EXPECT_NEAR(made[i]->getVertexCoordinates(3).z(), -2.0, 1e-9);
    }
    expectUndoRedoAndReplay(model, "Extrude", original, bytes(model), "zelk.extrude(1, -2)");
    // Undo turned the cap back with its normals.
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(ExtrudeScriptTest, ToAPointEachCentreLandsOnItOrAllMoveByTheSharedVectorFromThePivot)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // f1 and f5: pivot (2, 0.5, 0).
    EXPECT_EQ(run("zelk.selectByName('f1', 'f5')\nprint(zelk.extrude(0, 2,0.5,3, 1))\n"), "true\n");
    expectNear(mean(face(model, "f1")->getAllVertexCoordinates()), osg::Vec3d(0.5, 0.5, 3), "shared f1");
    expectNear(mean(face(model, "f5")->getAllVertexCoordinates()), osg::Vec3d(3.5, 0.5, 3), "shared f5");
    EXPECT_EQ(lastCommand(model, "Extrude")->getScriptText(), "zelk.extrude(0, 2,0.5,3, 1)");
    model->getCommandHistory().undo();
    EXPECT_EQ(run("zelk.selectByName('f1', 'f5')\nprint(zelk.extrude(0, 2,0.5,3, 0))\n"), "true\n");
    expectNear(mean(face(model, "f1")->getAllVertexCoordinates()), osg::Vec3d(2, 0.5, 3), "own f1");
    expectNear(mean(face(model, "f5")->getAllVertexCoordinates()), osg::Vec3d(2, 0.5, 3), "own f5");
    expectOutward(facesOf(face(model, "f1")->getParent()), "to a point");
}

TEST_F(ExtrudeScriptTest, UnderATransformedGroupTheVectorAppliesInTheWorld)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(run("zelk.selectByName('f2')\nprint(zelk.extrude(1, 0,0,4, 1))\n"), "true\n");
    // The pivot is (10.5, 0.5, 0): the cap moves by (-10.5, -0.5, 4) in the world.
    fltapi::FaceRecord* f2 = face(model, "f2");
    expectNear(mean(worldCorners(f2)), osg::Vec3d(0, 0, 4), "world cap");
    expectNear(mean(f2->getAllVertexCoordinates()), osg::Vec3d(-10, 0, 4), "local cap");
    expectOutward(facesOf(f2->getParent()), "under g1");
}

TEST_F(ExtrudeScriptTest, AVertexRecordSharedByTwoSelectedPolygonsMovesOnce)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f5 = face(model, "f5");
    // f5's first corner becomes f1's second vertex record.
    fltapi::Record* shared = f1->getVertex(1);
    f5->getVertexList()->setVertex(0, shared);
    run("zelk.selectByName('f1', 'f5')\nprint(zelk.extrude(0, 1))\n");
    ASSERT_TRUE(succeeded) << error;
    expectNear(fltapi::getVertexCoordinates(shared), osg::Vec3d(1, 0, 1), "shared vertex");
    model->getCommandHistory().undo();
    expectNear(fltapi::getVertexCoordinates(shared), osg::Vec3d(1, 0, 0), "shared vertex after undo");
}

TEST_F(ExtrudeScriptTest, UndoHandsTheNamesOutAgainAndRedoRepointsLaterCommands)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName('f1')\nzelk.extrude(1, 1)\nzelk.selectByName('p2')\nzelk.move(0, 0, 5)\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> moved = bytes(model);
    CommandHistory& history = model->getCommandHistory();
    for (int i = 0; i < 4; ++i) history.undo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(model->getFltFile()->countName("p2"), 0u);
    for (int i = 0; i < 4; ++i) history.redo();
    // The selection of p2 and its move reach the re-created wall.
    EXPECT_EQ(bytes(model), moved);
    EXPECT_NEAR(face(model, "p2")->getVertexCoordinates(0).z(), 5.0, 1e-9);
}

TEST_F(ExtrudeScriptTest, WallsWithTheirCornersInTheExtrusionsStoreWriteAsWallsWithVertexRecordsOfTheirOwn)
{
    // Corners of every vertex kind the fixture has (with UVs, with normals, plain),
    // heights both ways (the walls of a negative one are turned round), a point, and
    // a wall moved afterwards: the same bytes either way, and undo back to the file.
    struct Case
    {
        const char* script;
        bool firstWallDeferred;
    };
    const Case cases[] = {
        {"zelk.selectByName('f1', 'f2', 'r1', 'r2', 'r3', 'r4', 'f5')\nzelk.extrude(1, 2)\n", true},
        {"zelk.selectByName('f1', 'r1', 'f5')\nzelk.extrude(0, -1.5)\n", false},
        {"zelk.selectByName('f1', 'f2')\nzelk.extrude(1, 0,0,4, 1)\nzelk.selectByName('p2')\nzelk.move(0, 0, 5)\n", true},
    };
    for (const Case& c : cases)
    {
        std::vector<unsigned char> written[2];
        for (bool stored : {true, false})
        {
            extruding::keepWallsInStore(stored);
            Model* model = open();
            ASSERT_NE(model, nullptr);
            const std::vector<unsigned char> original = bytes(model);
            run(c.script);
            extruding::keepWallsInStore(true);
            ASSERT_TRUE(succeeded) << c.script << error;
            const Command* extrude = nullptr;
            for (const auto& command : model->getCommandHistory().getUndoList())
                if (command->getName() == "Extrude") extrude = command.get();
            ASSERT_NE(extrude, nullptr);
            const auto& made = static_cast<const ExtrudeCommand*>(extrude)->getCreatedRecords();
            ASSERT_FALSE(made.empty());
            // A wall turned round or moved makes its corners records of its own.
            EXPECT_EQ(made.front()->getVertexList()->isDeferred(), stored && c.firstWallDeferred) << c.script;
            written[stored] = bytes(model);
            CommandHistory& history = model->getCommandHistory();
            while (!history.getUndoList().empty()) history.undo();
            EXPECT_EQ(bytes(model), original) << c.script;
            while (!history.getRedoList().empty()) history.redo();
            EXPECT_EQ(bytes(model), written[stored]) << c.script;
            run("zelk.closeModel()\n");
        }
        EXPECT_EQ(written[0], written[1]) << c.script;
    }
}

TEST_F(ExtrudeScriptTest, ARedoThatMakesNothingChangesNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    CommandHistory& history = model->getCommandHistory();
    for (const char* call : {"zelk.selectByName('f1')\nzelk.extrude(1, 2)\n",
                             "zelk.selectByName('r1')\nzelk.revolve(0,0,1, 90, 2, 0)\n"})
    {
        run(call);
        ASSERT_TRUE(succeeded) << error;
        history.undo();
        EXPECT_EQ(bytes(model), original) << call;
        // The selection goes without a command: the redo finds nothing to work on.
        model->getSelectionSet()->clear(false, false);
        history.redo();
        EXPECT_EQ(bytes(model), original) << call;
        history.undo();
        EXPECT_EQ(bytes(model), original) << call;
        history.redo();
    }
}

TEST_F(ExtrudeScriptTest, RefusedCallsChangeNothingAndRecordNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    const size_t commands = model->getCommandHistory().getUndoList().size();
    run("zelk.selectByName('f1')\nzelk.extrude(false, 1, 2)\n");
    EXPECT_FALSE(succeeded);
    EXPECT_NE(error.find("Invalid number of extrude parameters."), std::string::npos) << error;
    struct Case
    {
        const char* call;
        const char* message;
    };
    const Case cases[] = {{"zelk.extrude(true, 0)", ""},
                          {"zelk.extrude(true, 1/0)", "finite"},
                          {"zelk.extrude(true, 0/0, 0, 0, 1)", "finite"},
                          {"zelk.extrude(true, 1e300)", "finite"}};
    for (const Case& c : cases)
    {
        const std::string log = run(std::string("zelk.selectByName('f1')\nprint(") + c.call + ")\n");
        ASSERT_TRUE(succeeded) << c.call << ": " << error;
        EXPECT_NE(log.find("false"), std::string::npos) << c.call << ": " << log;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.call << ": " << log;
    }
    EXPECT_EQ(run("zelk.selectNone()\nprint(zelk.extrude(true, 1))\n"), "false\n");
    EXPECT_EQ(bytes(model), original);
    size_t extrudes = 0;
    for (const auto& command : model->getCommandHistory().getUndoList()) extrudes += command->getName() == "Extrude";
    EXPECT_EQ(extrudes, 0u);
    EXPECT_GE(model->getCommandHistory().getUndoList().size(), commands);
}

// ------------------------------------------------------------ revolve

TEST_F(ExtrudeScriptTest, RevolveSweepsEveryEdgeInStepsOntoRingsAboutTheAxisThroughThePivot)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::PrimNodeRecord* o3 = find(model, "o3");
    // r1 and r2 lie either side of the z axis through their pivot (0, 0, 0.5).
    EXPECT_EQ(run("zelk.selectByName('r1', 'r2')\nprint(zelk.revolve(0,0,1, 360, 4, 1))\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;
    std::vector<fltapi::FaceRecord*> all = facesOf(o3);
    ASSERT_EQ(all.size(), 4u + 32u); // 2 squares x 4 edges x 4 steps
    const osg::Vec3d r1[4] = {{1, 0, 0}, {2, 0, 0}, {2, 0, 1}, {1, 0, 1}};
    for (size_t q = 0; q < 16; ++q)
    {
        // r1's quads, edge by edge, step by step: the edge turned by -90 k and -90 (k + 1) degrees.
        fltapi::FaceRecord* quad = all[4 + q];
        const size_t edge = q / 4, step = q % 4;
        const osg::Vec3d a = r1[edge], b = r1[(edge + 1) % 4];
        std::multiset<std::array<long long, 3>> want, got;
        for (size_t k : {step, step + 1})
            for (const osg::Vec3d& p : {a, b})
            {
                const osg::Vec3d t = p * osg::Matrixd::rotate(-osg::PI_2 * static_cast<double>(k), 0, 0, 1);
                want.insert({std::llround(t.x() * 1e6), std::llround(t.y() * 1e6), std::llround(t.z() * 1e6)});
            }
        for (const osg::Vec3d& c : quad->getAllVertexCoordinates())
            got.insert({std::llround(c.x() * 1e6), std::llround(c.y() * 1e6), std::llround(c.z() * 1e6)});
        EXPECT_EQ(got, want) << "quad " << q;
        // Away from the polygon turned to the end of the step.
        const osg::Vec3d turned = osg::Vec3d(1.5, 0, 0.5) *
                                  osg::Matrixd::rotate(-osg::PI_2 * static_cast<double>(step + 1), 0, 0, 1);
        EXPECT_GE((mean(quad->getAllVertexCoordinates()) - turned) * worldNormal(quad), -1e-9) << "quad " << q;
    }
    // Revolved normals turn with their vertices: r1's normal (0, -1, 0) stays at right
    // angles to the radius.
    for (size_t q = 0; q < 16; ++q)
        for (int32_t i = 0; i < 4; ++i)
        {
            osg::Vec3f n;
            ASSERT_TRUE(transform::getVertexNormal(all[4 + q]->getVertex(i), n));
            const osg::Vec3d p = all[4 + q]->getVertexCoordinates(i);
            EXPECT_NEAR(osg::Vec3d(n) * osg::Vec3d(p.x(), p.y(), 0), 0.0, 1e-5) << "quad " << q;
            EXPECT_NEAR(n.length(), 1.0f, 1e-5f);
        }

    const Command* command = lastCommand(model, "Revolve");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.revolve(0,0,1, 360, 4, 1)");
    EXPECT_EQ(command->getDescriptionText().rfind("--\n-- zelk.revolve(x, y, z, angle, numSteps, revolveNormals)\n", 0),
              0u);
    const std::vector<unsigned char> after = bytes(model);
    expectUndoRedoAndReplay(model, "Revolve", original, after, "zelk.revolve(0,0,1, 360, 4, 1)");
    EXPECT_EQ(facesOf(o3).size(), 36u);
}

TEST_F(ExtrudeScriptTest, RevolveDropsTheQuadsOfAnEdgeOnTheAxis)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // r3 and r4 share the edge x = 0, on the z axis through their pivot.
    EXPECT_EQ(run("zelk.selectByName('r3', 'r4')\nprint(zelk.revolve(0,0,1, 360, 4, 0))\n"), "true\n");
    EXPECT_EQ(facesOf(find(model, "o3")).size(), 4u + 24u);
    // Without revolving normals the copies keep theirs.
    for (fltapi::FaceRecord* quad : facesOf(find(model, "o3")))
        for (int32_t i = 0; i < 4; ++i)
        {
            osg::Vec3f n;
            ASSERT_TRUE(transform::getVertexNormal(quad->getVertex(i), n));
            EXPECT_EQ(n, osg::Vec3f(0, -1, 0));
        }
}

TEST_F(ExtrudeScriptTest, RevolveUnderATransformedGroupTurnsAboutTheWorldPivotAndStaysInTheGroup)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(run("zelk.selectByName('f2')\nprint(zelk.revolve(1,0,0, 90, 3, 0))\n"), "true\n");
    // The x axis through the world pivot (10.5, 0.5, 0): f2's two edges along x lie 0.5
    // from it and sweep 3 quads each; the two across it sweep no area.
    std::vector<fltapi::FaceRecord*> all = facesOf(find(model, "o2"));
    ASSERT_EQ(all.size(), 1u + 6u);
    std::set<std::array<long long, 3>> reached;
    for (size_t q = 1; q < all.size(); ++q)
        for (const osg::Vec3d& c : worldCorners(all[q]))
        {
            EXPECT_NEAR(std::hypot(c.y() - 0.5, c.z()), 0.5, 1e-6) << "quad " << q;
            reached.insert({std::llround(c.x() * 1e6), std::llround(c.y() * 1e6), std::llround(c.z() * 1e6)});
        }
    // The last step ends at the edges turned by -90 degrees: (10, 0, 0) reaches (10, 0.5, 0.5).
    EXPECT_EQ(reached.count({10000000, 500000, 500000}), 1u);
}

TEST_F(ExtrudeScriptTest, RevolveRefusesMissingOrUnboundedValuesWithAMessage)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    struct Case
    {
        const char* call;
        const char* message;
    };
    const Case cases[] = {{"zelk.revolve(0, 0, 0, 90, 8, false)", "Revolving requires an axis."},
                          {"zelk.revolve(0, 0, 1, 0, 8, false)", "Revolving requires an angle."},
                          {"zelk.revolve(0, 0, 0, 0, 0, false)",
                           "Revolving requires an angle, an axis and number of steps."},
                          {"zelk.revolve(0, 0, 1, 90, 0, false)", "from 1 to 1024 steps"},
                          {"zelk.revolve(0, 0, 1, 90, 1025, false)", "from 1 to 1024 steps"},
                          {"zelk.revolve(0, 0, 1, 90, -3, false)", "from 1 to 1024 steps"},
                          {"zelk.revolve(0, 0, 1, 1/0, 4, false)", "finite"}};
    for (const Case& c : cases)
    {
        const std::string log = run(std::string("zelk.selectByName('r1')\nprint(") + c.call + ")\n");
        ASSERT_TRUE(succeeded) << c.call << ": " << error;
        EXPECT_NE(log.find(c.message), std::string::npos) << c.call << ": " << log;
        EXPECT_NE(log.find("false"), std::string::npos) << c.call << ": " << log;
    }
    EXPECT_EQ(run("zelk.selectNone()\nprint(zelk.revolve(0, 0, 1, 90, 4, false))\n"), "false\n");
    EXPECT_EQ(lastCommand(model, "Revolve"), nullptr);
    EXPECT_EQ(bytes(model), original);
}

} // namespace extrudescripttest
