// zelk.slice without a window: the pieces of a quad, a cube and a square cut by the
// grid plane and along the grid lines, subfaces and transformed parents, the pieces'
// attributes and names, the script line, undo back to the same bytes, redo and replay
// to the same bytes, and the triangles OpenSceneGraph's OpenFlight reader sees.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/SliceTool.h>

#include <viewport/Grid.h>
#include <viewport/Viewport.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <algorithm>
#include <cmath>

using scripttest::DocumentScriptTest;

namespace slicescripttest {

using Points = std::vector<std::array<long long, 3>>;

/// A polygon's corners on a 1/1000 grid, sorted: equal for equal corner sets.
Points cornersOf(const fltapi::FaceRecord* face, const osg::Matrixd& world = osg::Matrixd())
{
    Points points;
    for (const osg::Vec3d& c : face->getAllVertexCoordinates())
    {
        const osg::Vec3d w = world.preMult(c);
        points.push_back({std::llround(w.x() * 1000), std::llround(w.y() * 1000), std::llround(w.z() * 1000)});
    }
    std::sort(points.begin(), points.end());
    return points;
}

Points box(const std::vector<osg::Vec3d>& corners)
{
    Points points;
    for (const osg::Vec3d& c : corners)
        points.push_back({std::llround(c.x() * 1000), std::llround(c.y() * 1000), std::llround(c.z() * 1000)});
    std::sort(points.begin(), points.end());
    return points;
}

std::vector<fltapi::FaceRecord*> facesBelow(fltapi::PrimNodeRecord* node)
{
    std::vector<fltapi::FaceRecord*> faces;
    for (const auto& child : node->getChildren())
        if (auto* face = dynamic_cast<fltapi::FaceRecord*>(child.get())) faces.push_back(face);
    return faces;
}

/// The six faces of a box, wound counter-clockwise seen from outside.
void cube(displaytest::Builder& b, fltapi::PrimNodeRecord* parent, const osg::Vec3d& lo, const osg::Vec3d& hi)
{
    const double x0 = lo.x(), y0 = lo.y(), z0 = lo.z(), x1 = hi.x(), y1 = hi.y(), z1 = hi.z();
    const std::vector<std::vector<osg::Vec3d>> sides = {
        {{x0, y0, z0}, {x0, y1, z0}, {x1, y1, z0}, {x1, y0, z0}}, {{x0, y0, z1}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z1}},
        {{x0, y0, z0}, {x1, y0, z0}, {x1, y0, z1}, {x0, y0, z1}}, {{x0, y1, z0}, {x0, y1, z1}, {x1, y1, z1}, {x1, y1, z0}},
        {{x0, y0, z0}, {x0, y0, z1}, {x0, y1, z1}, {x0, y1, z0}}, {{x1, y0, z0}, {x1, y1, z0}, {x1, y1, z1}, {x1, y0, z1}}};
    for (const auto& side : sides)
    {
        fltapi::FaceRecord* f = b.face(parent, side);
        f->setMaterialIndex(2);
    }
}

class SliceScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt:
    /// - o1: the quad q1 standing across z = 0 (x 0 to 2, z -1 to 1, y 0), with texture
    ///   coordinates, a colour, a material and a transparency;
    /// - o2: a cube from (0, 0, -1) to (2, 2, 1);
    /// - o3: the square s1 lying in z = 0 from (0, 0) to (3.5, 3.5);
    /// - g1 moving by (0, 0, -0.5) over o4: t1 (x 0 to 1, z 0 to 1 in its own frame)
    ///   carrying sA (z 0.1 to 0.2) and sB (z 0.3 to 0.8), which carries sC (z 0.6 to 0.7);
    /// - the DOF d1 pitched by 90 degrees over o5: r1 lying flat in its own frame (y -1
    ///   to 1), upright in the world.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto named = [](fltapi::PrimNodeRecord* node, const char* name) {
            node->setName(name, true);
            return node;
        };
        fltapi::PrimNodeRecord* o1 = named(b.node(b.header, 4), "o1");
        fltapi::FaceRecord* q1 =
            b.uvFace(o1, {{0, 0, -1}, {2, 0, -1}, {2, 0, 1}, {0, 0, 1}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        q1->setName("q1", true);
        displaytest::Builder::setColour(q1, 10, 20, 30, 2);
        q1->setMaterialIndex(3);
        q1->setTransparency(100);

        cube(b, named(b.node(b.header, 4), "o2"), {0, 0, -1}, {2, 2, 1});

        fltapi::PrimNodeRecord* o3 = named(b.node(b.header, 4), "o3");
        b.face(o3, {{0, 0, 0}, {3.5, 0, 0}, {3.5, 3.5, 0}, {0, 3.5, 0}})->setName("s1", true);

        fltapi::PrimNodeRecord* g1 = named(b.node(b.header, 2), "g1");
        b.matrix(g1, osg::Matrixd::translate(0, 0, -0.5));
        fltapi::PrimNodeRecord* o4 = named(b.node(g1, 4), "o4");
        auto strip = [](double x0, double x1, double z0, double z1) {
            return std::vector<osg::Vec3d>{{x0, 0, z0}, {x1, 0, z0}, {x1, 0, z1}, {x0, 0, z1}};
        };
        fltapi::FaceRecord* t1 = b.face(o4, strip(0, 1, 0, 1));
        t1->setName("t1", true);
        b.face(t1, strip(0.1, 0.3, 0.1, 0.2))->setName("sA", true);
        fltapi::FaceRecord* sB = b.face(t1, strip(0.6, 0.9, 0.3, 0.8));
        sB->setName("sB", true);
        b.face(sB, strip(0.7, 0.8, 0.6, 0.7))->setName("sC", true);

        auto* dof = static_cast<fltapi::DofRecord*>(b.node(b.header, 14));
        dof->setName("d1", true);
        dof->setOrigin({0, 0, 0});
        dof->setPointOnXAxis({1, 0, 0});
        dof->setPointInXYPlane({0, 1, 0});
        dof->setMaxPitch(360);
        dof->setCurrentPitch(90);
        fltapi::PrimNodeRecord* o5 = named(b.node(dof, 4), "o5");
        b.face(o5, {{0, -1, 0}, {1, -1, 0}, {1, 1, 0}, {0, 1, 0}})->setName("r1", true);
        writeTree(b);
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
        return model->getPanes().getCurrentViewport()->getGrid();
    }

    const Command* lastCommand(Model* model)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() || undo.back()->getName() != "Slice" ? nullptr : undo.back().get();
    }
    size_t slices(Model* model)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == "Slice";
        return n;
    }
    size_t selectedFaces(Model* model)
    {
        auto* faces = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
        return faces ? faces->getRecords().size() : 0;
    }

    /// Undo gives `before`, redo `after` again, undo `before`; then `select` and
    /// `line` give `after` and record `line` again.
    void expectUndoRedoAndReplay(Model* model, const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after, const std::string& select,
                                 const std::string& line)
    {
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << "undo";
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), after) << "redo";
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << "undo after redo";
        run(select + line + "\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(bytes(model), after) << "replay";
        const Command* command = lastCommand(model);
        ASSERT_NE(command, nullptr);
        EXPECT_EQ(command->getScriptText(), line);
    }

    /// OpenSceneGraph's reader of the saved file: the triangles of every polygon, as
    /// fans of our records' corners in the world.
    void expectReaderSeesOurTriangles(Model* model)
    {
        const std::string path = dir.file("read.flt");
        ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
        osg::ref_ptr<osg::Node> node = displaytest::readWithOsg(path);
        ASSERT_TRUE(node.valid());
        std::multiset<displaytest::Corner> ours;
        std::vector<fltapi::Record*> faces = model->getFltFile()->getHeader()->findDescendants(5, false);
        for (fltapi::Record* record : faces)
        {
            auto* face = static_cast<fltapi::FaceRecord*>(record);
            const osg::Matrixd world = face->getWorldMatrix();
            std::vector<displaytest::Corner> ring;
            for (const osg::Vec3d& c : face->getAllVertexCoordinates())
            {
                const osg::Vec3d w = world.preMult(c);
                ring.push_back({std::llround(w.x() * 1000), std::llround(w.y() * 1000), std::llround(w.z() * 1000)});
            }
            for (size_t k = 1; k + 1 < ring.size(); ++k)
                for (const auto& corner : {ring[0], ring[k], ring[k + 1]}) ours.insert(corner);
        }
        EXPECT_EQ(displaytest::collectCorners(*node).triangles, ours);
    }
};

TEST_F(SliceScriptTest, GridPlaneCutsAQuadAndACubeIntoPiecesThatKeepTheirAttributesAndUndoToTheSameBytes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model).setYZ();
    grid(model).setXY(); // the XY plane through the origin
    const std::vector<unsigned char> original = bytes(model);
    osg::ref_ptr<fltapi::FaceRecord> q1 = face(model, "q1");
    const int32_t nextFace = model->getFltFile()->getNextFaceNumber();

    const std::string select = "zelk.selectByName({'q1', 'o2'}, true, false)\n";
    EXPECT_EQ(run(select + "print(zelk.slice(true))\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;

    // The quad: two halves below and above z = 0, wound as the quad, with its attributes.
    EXPECT_EQ(q1->getPosition(), -1);
    const std::vector<fltapi::FaceRecord*> halves = facesBelow(find(model, "o1"));
    ASSERT_EQ(halves.size(), 2u);
    std::set<Points> got;
    for (fltapi::FaceRecord* half : halves)
    {
        got.insert(cornersOf(half));
        EXPECT_TRUE(half->hasEqualAttributes(*q1));
        EXPECT_EQ(half->getMaterialIndex(), 3);
        EXPECT_NEAR((half->getNormal() - q1->getNormal()).length(), 0.0, 1e-9);
        EXPECT_EQ(half->getName()[0], 'p');
        EXPECT_GE(std::stoi(half->getName().substr(1)), nextFace);
        // The cut's corners carry the texture coordinates halfway up.
        for (int32_t i = 0; i < half->getNumVertices(); ++i)
        {
            const auto* vertex = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(half->getVertex(i));
            ASSERT_NE(vertex, nullptr);
            const osg::Vec3d c = half->getVertexCoordinates(i);
            EXPECT_NEAR(vertex->getUv().y(), float((c.z() + 1) / 2), 1e-6);
            EXPECT_NEAR(vertex->getUv().x(), float(c.x() / 2), 1e-6);
        }
    }
    EXPECT_EQ(got, (std::set<Points>{box({{0, 0, -1}, {2, 0, -1}, {2, 0, 0}, {0, 0, 0}}),
                                     box({{0, 0, 0}, {2, 0, 0}, {2, 0, 1}, {0, 0, 1}})}));

    // The cube: top and bottom stay, each side falls into two halves 2 wide and 1 high,
    // all facing out.
    const std::vector<fltapi::FaceRecord*> sides = facesBelow(find(model, "o2"));
    ASSERT_EQ(sides.size(), 10u);
    double area = 0.0;
    int halvesOfSides = 0;
    for (fltapi::FaceRecord* side : sides)
    {
        area += side->getArea();
        EXPECT_GT((side->getCenter() - osg::Vec3d(1, 1, 0)) * side->getNormal(), 0.0);
        EXPECT_EQ(side->getMaterialIndex(), 2);
        if (std::fabs(side->getArea() - 2.0) < 1e-9) ++halvesOfSides;
    }
    EXPECT_NEAR(area, 24.0, 1e-9);
    EXPECT_EQ(halvesOfSides, 8);

    // The selection holds the ten pieces; the command's line and help.
    EXPECT_EQ(selectedFaces(model), 10u);
    const Command* command = lastCommand(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.slice(true)");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.slice(sliceAlongGridPlane)\n-- Slices the currently selected geometry either along the "
              "grid plane or along the grid lines.\n-- sliceAlongGridPlane: Set to true to slice along the grid "
              "plane. Set to false to slice along the grid lines, like a cookie-cutter.\n-- returns: true if any "
              "geometry was sliced.\n");
    expectReaderSeesOurTriangles(model);

    const std::vector<unsigned char> sliced = bytes(model);
    EXPECT_NE(sliced, original);
    expectUndoRedoAndReplay(model, original, sliced, select, "zelk.slice(true)");

    // Undo brings the quad itself back with the selection from before, and the names back to the file.
    model->getCommandHistory().undo();
    EXPECT_EQ(face(model, "q1"), q1.get());
    EXPECT_EQ(model->getFltFile()->getNextFaceNumber(), nextFace);
    EXPECT_EQ(selectedFaces(model), 1u);
}

// The cube's sides selected as polygons are cut one after another: undo puts each back
// at the place it had, not at the one the pieces of the sides before it left it.
TEST_F(SliceScriptTest, PolygonsOfOneParentCutOneByOneUndoToTheirPlaces)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model).setXY();
    const std::vector<unsigned char> before = bytes(model);
    const std::string select = "zelk.selectByName('o2') zelk.selectChildren()\n";
    EXPECT_EQ(run(select + "print(zelk.slice(true))\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(facesBelow(find(model, "o2")).size(), 10u);
    expectUndoRedoAndReplay(model, before, bytes(model), select, "zelk.slice(true)");
}

TEST_F(SliceScriptTest, GridLinesCutASquareIntoCellsAndACubeAlongBothAxes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model);
    const std::vector<unsigned char> original = bytes(model);

    // s1 lies in the grid plane: the plane only touches it. The selection stays, and
    // the slice says why nothing happened.
    EXPECT_EQ(run("zelk.selectByName('o3')\nprint(zelk.slice(true))\n"),
              "WARNING: Nothing was sliced: the grid cuts none of the selected polygons.\nfalse\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(slices(model), 0u);
    EXPECT_EQ(model->getSelectionSet()->getNumSelections(), 1u);

    const std::string select = "zelk.selectByName({'o2', 'o3'}, true, false)\n";
    EXPECT_EQ(run(select + "print(zelk.slice(false))\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;

    // The square: nine whole cells, six half cells along two borders and a quarter in the corner.
    std::map<long long, int> byArea;
    for (fltapi::FaceRecord* cell : facesBelow(find(model, "o3")))
    {
        ++byArea[std::llround(cell->getArea() * 100)];
        const Points corners = cornersOf(cell);
        long long xMin = corners.front()[0], xMax = xMin, yMin = corners.front()[1], yMax = yMin;
        for (const auto& c : corners)
        {
            xMin = std::min(xMin, c[0]), xMax = std::max(xMax, c[0]);
            yMin = std::min(yMin, c[1]), yMax = std::max(yMax, c[1]);
        }
        // Inside one grid cell.
        EXPECT_EQ(xMin / 1000, (xMax - 1) / 1000);
        EXPECT_EQ(yMin / 1000, (yMax - 1) / 1000);
    }
    EXPECT_EQ(byArea, (std::map<long long, int>{{100, 9}, {50, 6}, {25, 1}}));

    // The cube: top and bottom in four cells each, each side in two upright halves.
    std::map<long long, int> cubeAreas;
    for (fltapi::FaceRecord* piece : facesBelow(find(model, "o2")))
    {
        ++cubeAreas[std::llround(piece->getArea() * 100)];
        EXPECT_GT((piece->getCenter() - osg::Vec3d(1, 1, 0)) * piece->getNormal(), 0.0);
    }
    EXPECT_EQ(cubeAreas, (std::map<long long, int>{{100, 8}, {200, 8}}));
    EXPECT_EQ(selectedFaces(model), 32u);
    expectReaderSeesOurTriangles(model);

    const std::vector<unsigned char> sliced = bytes(model);
    expectUndoRedoAndReplay(model, original, sliced, select, "zelk.slice(false)");

    // A spacing far below the selection's size is refused, changing nothing.
    model->getCommandHistory().undo();
    grid(model).setSpacing(1e-6);
    const size_t before = slices(model);
    const std::string log = run(select + "print(zelk.slice(false))\n");
    EXPECT_NE(log.find("WARNING: Too many grid lines"), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(slices(model), before);
}

TEST_F(SliceScriptTest, SubfacesFollowTheNearestPieceOrAreCutUnderATransformedParent)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model);
    const std::vector<unsigned char> original = bytes(model);

    // The subfaces below o4, each with its direct parent.
    FindSubfacesVisitor finder;
    find(model, "o4")->accept(finder);
    const slicing::SubfaceParents parents = finder.getSubfaceParents();
    ASSERT_EQ(parents.size(), 3u);
    EXPECT_EQ(parents.at(face(model, "sA")).get(), face(model, "t1"));
    EXPECT_EQ(parents.at(face(model, "sB")).get(), face(model, "t1"));
    EXPECT_EQ(parents.at(face(model, "sC")).get(), face(model, "sB"));

    osg::ref_ptr<fltapi::FaceRecord> sA = face(model, "sA"), sC = face(model, "sC");
    const std::string select = "zelk.selectByName('g1')\n";
    EXPECT_EQ(run(select + "print(zelk.slice(true))\n"), "true\n");

    // g1 moves everything down by 0.5: t1 is cut at its own z = 0.5 and keeps its frame.
    const std::vector<fltapi::FaceRecord*> pieces = facesBelow(find(model, "o4"));
    ASSERT_EQ(pieces.size(), 2u);
    fltapi::FaceRecord* low = pieces[0]->getCenter().z() < 0.5 ? pieces[0] : pieces[1];
    fltapi::FaceRecord* high = low == pieces[0] ? pieces[1] : pieces[0];
    EXPECT_EQ(cornersOf(low), box({{0, 0, 0}, {1, 0, 0}, {1, 0, 0.5}, {0, 0, 0.5}}));
    EXPECT_EQ(cornersOf(high), box({{0, 0, 0.5}, {1, 0, 0.5}, {1, 0, 1}, {0, 0, 1}}));

    // sA, wholly below, goes whole under the low piece; sB is cut, one piece under each
    // half; sC, wholly above the cut, goes whole under sB's upper piece.
    const std::vector<fltapi::FaceRecord*> lowSubs = facesBelow(low), highSubs = facesBelow(high);
    ASSERT_EQ(lowSubs.size(), 2u);
    ASSERT_EQ(highSubs.size(), 1u);
    EXPECT_EQ(lowSubs[0], sA.get());
    EXPECT_EQ(cornersOf(lowSubs[1]), box({{0.6, 0, 0.3}, {0.9, 0, 0.3}, {0.9, 0, 0.5}, {0.6, 0, 0.5}}));
    EXPECT_EQ(cornersOf(highSubs[0]), box({{0.6, 0, 0.5}, {0.9, 0, 0.5}, {0.9, 0, 0.8}, {0.6, 0, 0.8}}));
    const std::vector<fltapi::FaceRecord*> nested = facesBelow(highSubs[0]);
    ASSERT_EQ(nested.size(), 1u);
    EXPECT_EQ(nested[0], sC.get());
    EXPECT_EQ(face(model, "sB"), nullptr);
    expectReaderSeesOurTriangles(model);

    const std::vector<unsigned char> sliced = bytes(model);
    expectUndoRedoAndReplay(model, original, sliced, select, "zelk.slice(true)");
    model->getCommandHistory().undo();
    EXPECT_EQ(sA->getParent(), face(model, "t1"));
    EXPECT_EQ(sC->getParent(), face(model, "sB"));
}

TEST_F(SliceScriptTest, APolygonBelowAPitchedDofIsCutWhereItCrossesThePlaneAndKeepsItsOwnFrame)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model);
    const std::vector<unsigned char> original = bytes(model);
    const osg::Matrixd world = face(model, "r1")->getWorldMatrix();
    const std::string select = "zelk.selectByName('d1')\n";
    EXPECT_EQ(run(select + "print(zelk.slice(true))\n"), "true\n");
    const std::vector<fltapi::FaceRecord*> pieces = facesBelow(find(model, "o5"));
    ASSERT_EQ(pieces.size(), 2u);
    std::set<Points> got;
    for (fltapi::FaceRecord* piece : pieces)
    {
        got.insert(cornersOf(piece));
        // Wholly on one side of z = 0 in the world.
        double zMin = 1e9, zMax = -1e9;
        for (const osg::Vec3d& c : piece->getAllVertexCoordinates())
        {
            zMin = std::min(zMin, world.preMult(c).z());
            zMax = std::max(zMax, world.preMult(c).z());
        }
        EXPECT_TRUE(zMin > -1e-9 || zMax < 1e-9) << zMin << " " << zMax;
    }
    EXPECT_EQ(got, (std::set<Points>{box({{0, -1, 0}, {1, -1, 0}, {1, 0, 0}, {0, 0, 0}}),
                                     box({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}})}));
    expectReaderSeesOurTriangles(model);
    expectUndoRedoAndReplay(model, original, bytes(model), select, "zelk.slice(true)");
}

TEST_F(SliceScriptTest, ArgumentsBatchRunsAndSelectionsWithNothingToCut)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    grid(model);
    const std::vector<unsigned char> original = bytes(model);

    // The flag is required; a number counts as true when it is not 0.
    run("zelk.selectByName('q1')\nzelk.slice()\n");
    EXPECT_FALSE(succeeded);
    EXPECT_EQ(bytes(model), original);

    // Nothing selected: nothing changes and nothing records.
    EXPECT_EQ(run("zelk.selectNone()\nprint(zelk.slice(true))\n"), "false\n");
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(slices(model), 0u);

    // A redo with nothing to cut in the selection changes nothing, and its undo neither.
    EXPECT_EQ(run("zelk.selectByName('q1')\nprint(zelk.slice(true))\n"), "true\n");
    model->getCommandHistory().undo();
    model->getSelectionSet()->setSelection(
        std::make_unique<FaceSelection>(model->getSync(), FaceSelection::Records({face(model, "s1")})), false);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(facesBelow(find(model, "o1")).size(), 1u);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // A batch run of its own document cuts (without recording) and saves the halves.
    const std::string out = dir.file("batch.flt");
    EXPECT_EQ(run("zelk.openModel('" + tree + "')\nzelk.selectByName('q1')\nprint(zelk.slice(1))\nprint(zelk.saveModelAs('" +
                      out + "'))\n",
                  true),
              "true\ntrue\n");
    osg::ref_ptr<osg::Node> saved = displaytest::readWithOsg(out);
    ASSERT_TRUE(saved.valid());
    EXPECT_EQ(displaytest::distinct(displaytest::collectCorners(*saved).triangles).count({0, 0, 0}), 1u);
}

} // namespace slicescripttest
