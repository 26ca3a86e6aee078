// zelk.split and zelk.reverse without a window: the triangles of a quad and of a
// concave polygon, halved edges, polygons cut between vertices, reversed polygons;
// their script lines, undo back to the same bytes, redo to the bytes of the first
// run and replays of the recorded lines; and the triangles OpenSceneGraph's
// OpenFlight reader finds in the saved file.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/SplitCommand.h>
#include <tools/SplitTool.h>
#include <tools/StoredVertices.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <cmath>
#include <map>

using scripttest::DocumentScriptTest;

namespace splitscripttest {

using Corner = displaytest::Corner;

std::vector<osg::Vec2f> layerUvs(fltapi::FaceRecord* face, int layer) { return face->getLayerUvs(layer); }

osg::Vec2f vertexUv(fltapi::Record* vertex)
{
    auto* v = dynamic_cast<fltapi::NormalTextureVertexRecord*>(vertex);
    return v ? v->getUv() : osg::Vec2f(-1, -1);
}

osg::Vec3f normalOf(fltapi::Record* vertex)
{
    osg::Vec3f n;
    EXPECT_TRUE(transform::getVertexNormal(vertex, n));
    return n;
}

class SplitReverseScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt:
    /// - o1: q1, a unit quad in z = 0 with a colour, a material, UVs in its vertices
    ///   and in layer 1; t1, a triangle;
    /// - o2: l1, an L-shaped hexagon of area 3 facing -z (corners turning clockwise);
    /// - o3: h1, a hexagon with UVs; n1, a nonagon;
    /// - o4: s1, a quad holding the subface u1.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        auto named = [](fltapi::PrimNodeRecord* node, const char* name) {
            node->setName(name, true);
            return node;
        };
        fltapi::PrimNodeRecord* o1 = named(b.node(b.header, 4), "o1");
        fltapi::FaceRecord* q1 = b.uvFace(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}},
                                          {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        q1->setName("q1", true);
        displaytest::Builder::setColour(q1, 200, 100, 50, 2);
        q1->setMaterialIndex(3);
        q1->setLayerTextureIndex(1, 0);
        q1->setLayerUvs(1, {{0, 0}, {2, 0}, {2, 2}, {0, 2}});
        named(b.face(o1, {{3, 0, 0}, {4, 0, 0}, {3, 1, 0}}), "t1");

        fltapi::PrimNodeRecord* o2 = named(b.node(b.header, 4), "o2");
        named(b.face(o2, {{0, 0, 5}, {0, 2, 5}, {1, 2, 5}, {1, 1, 5}, {2, 1, 5}, {2, 0, 5}}), "l1");

        fltapi::PrimNodeRecord* o3 = named(b.node(b.header, 4), "o3");
        std::vector<osg::Vec3d> hexagon, nonagon;
        std::vector<osg::Vec2f> hexagonUvs;
        for (int i = 0; i < 6; ++i)
        {
            hexagon.emplace_back(std::cos(i * osg::PI / 3), std::sin(i * osg::PI / 3), 10);
            hexagonUvs.emplace_back(0.1f * i, 0.2f * i);
        }
        for (int i = 0; i < 9; ++i)
            nonagon.emplace_back(std::cos(i * 2 * osg::PI / 9), std::sin(i * 2 * osg::PI / 9), 12);
        fltapi::FaceRecord* h1 = b.uvFace(o3, hexagon, hexagonUvs);
        h1->setName("h1", true);
        h1->setLayerTextureIndex(1, 0);
        std::vector<osg::Vec2f> layer1;
        for (int i = 0; i < 6; ++i) layer1.emplace_back(float(i), 10.0f + i);
        h1->setLayerUvs(1, layer1);
        named(b.face(o3, nonagon), "n1");

        fltapi::PrimNodeRecord* o4 = named(b.node(b.header, 4), "o4");
        fltapi::FaceRecord* s1 = b.face(o4, {{0, 0, 20}, {4, 0, 20}, {4, 4, 20}, {0, 4, 20}});
        s1->setName("s1", true);
        named(b.face(s1, {{1, 1, 20}, {2, 1, 20}, {2, 2, 20}, {1, 2, 20}}), "u1");
        writeTree(b);
    }

    size_t commands(Model* model, const std::string& name)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == name;
        return n;
    }
    const Command* lastCommand(Model* model) const
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() ? nullptr : undo.back().get();
    }
    /// The polygons under `parent`, in child order.
    std::vector<fltapi::FaceRecord*> faces(fltapi::PrimNodeRecord* parent)
    {
        std::vector<fltapi::FaceRecord*> found;
        for (fltapi::Record* child : parent->getChildrenWithOpcode(5))
            found.push_back(static_cast<fltapi::FaceRecord*>(child));
        return found;
    }
    std::set<fltapi::Record*> selectedFaces(Model* model)
    {
        std::set<fltapi::Record*> found;
        auto* selection =
            dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
        if (selection)
            for (fltapi::FaceRecord* face : selection->getRecords()) found.insert(face);
        return found;
    }
    /// Undo gives `before`, redo `after`, undo `before` again; then the recorded line,
    /// run on the selection that undo brought back, gives `after` once more.
    void expectUndoRedoAndReplay(Model* model, const std::vector<unsigned char>& before,
                                 const std::vector<unsigned char>& after, const std::string& line)
    {
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << line << ": undo";
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), after) << line << ": redo";
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << line << ": undo after redo";
        run(line + "\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(bytes(model), after) << line << ": replay";
        ASSERT_NE(lastCommand(model), nullptr);
        EXPECT_EQ(lastCommand(model)->getScriptText(), line);
    }
    /// The corners of the polygons below `node`, three to a triangle (polygons as
    /// fans), on the grid of `displaytest::collectCorners`.
    std::multiset<Corner> recordCorners(fltapi::PrimNodeRecord* node)
    {
        std::multiset<Corner> corners;
        auto key = [](const osg::Vec3d& w) {
            return Corner{std::llround(w.x() / 1e-3), std::llround(w.y() / 1e-3), std::llround(w.z() / 1e-3)};
        };
        for (fltapi::Record* found : node->findDescendants(5, false))
        {
            const auto* face = static_cast<fltapi::FaceRecord*>(found);
            const std::vector<osg::Vec3d> c = face->getAllVertexCoordinates();
            for (size_t i = 1; i + 1 < c.size(); ++i)
                for (const osg::Vec3d& p : {c[0], c[i], c[i + 1]}) corners.insert(key(p));
        }
        return corners;
    }
    /// OpenSceneGraph's reader finds below the object named `object` in the saved
    /// document exactly the triangles of our records.
    void expectReaderSeesRecords(Model* model, const std::string& object)
    {
        const std::string path = dir.file("split.flt");
        ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
        osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
        ASSERT_TRUE(read.valid());
        struct FindByName : osg::NodeVisitor
        {
            explicit FindByName(const std::string& n) : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN), name(n) {}
            void apply(osg::Node& node) override
            {
                if (!found && node.getName() == name) found = &node;
                traverse(node);
            }
            std::string name;
            osg::Node* found = nullptr;
        } search(object);
        read->accept(search);
        ASSERT_NE(search.found, nullptr) << object;
        const std::multiset<Corner> seen = displaytest::collectCorners(*search.found).triangles;
        const std::multiset<Corner> ours = recordCorners(find(model, object));
        EXPECT_FALSE(seen.empty());
        bool triangles = true;
        for (fltapi::Record* found : find(model, object)->findDescendants(5, false))
            triangles = triangles && static_cast<fltapi::FaceRecord*>(found)->getNumVertices() == 3;
        // A polygon of more corners may be cut along another diagonal by the reader.
        if (triangles) EXPECT_EQ(seen, ours) << object;
        else
        {
            EXPECT_EQ(displaytest::distinct(seen), displaytest::distinct(ours)) << object;
            EXPECT_EQ(seen.size(), ours.size()) << object;
        }
    }
};

// ------------------------------------------------------------ triangulation

TEST_F(SplitReverseScriptTest, SplitOfAQuadGivesTwoTrianglesWithItsAttributesFacingItsWay)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* quad = face(model, "q1");
    fltapi::PrimNodeRecord* o1 = find(model, "o1");
    EXPECT_EQ(run("zelk.selectByName('q1')\nprint(zelk.split())\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;

    const std::vector<fltapi::FaceRecord*> now = faces(o1);
    ASSERT_EQ(now.size(), 3u); // t1 and two triangles in the quad's place at the end
    EXPECT_EQ(now[0]->getName(), "t1");
    double area = 0;
    for (fltapi::FaceRecord* triangle : {now[1], now[2]})
    {
        EXPECT_EQ(triangle->getName().substr(0, 1), "p");
        ASSERT_EQ(triangle->getNumVertices(), 3);
        EXPECT_TRUE(triangle->hasEqualAttributes(*quad)) << triangle->getName();
        EXPECT_EQ(triangle->getMaterialIndex(), 3);
        EXPECT_NEAR((triangle->getNormal() - osg::Vec3d(0, 0, 1)).length(), 0.0, 1e-9);
        area += triangle->getArea();
        // Both layers' coordinates follow their corners: layer 0 is (x, y), layer 1 twice that.
        const std::vector<osg::Vec2f> uvs = layerUvs(triangle, 1);
        ASSERT_EQ(uvs.size(), 3u);
        for (int i = 0; i < 3; ++i)
        {
            const osg::Vec3d c = triangle->getVertexCoordinates(i);
            EXPECT_EQ(vertexUv(triangle->getVertex(i)), osg::Vec2f(float(c.x()), float(c.y())));
            EXPECT_EQ(uvs[static_cast<size_t>(i)], osg::Vec2f(float(2 * c.x()), float(2 * c.y())));
            // No triangle shares a vertex record with the quad.
            EXPECT_EQ(quad->indexOfVertex(triangle->getVertex(i)), -1);
        }
    }
    EXPECT_NEAR(area, 1.0, 1e-9);
    EXPECT_EQ(quad->getPosition(), -1);
    EXPECT_EQ(selectedFaces(model), (std::set<fltapi::Record*>{now[1], now[2]}));
    const Command* command = lastCommand(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), "Split");
    EXPECT_EQ(command->getScriptText(), "zelk.split()");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.split()\n-- Splits selected edges in halves, triangulates selected polygons and splits "
              "polygons between selected vertices.\n-- returns: true if any geometry was split.\n");
    expectReaderSeesRecords(model, "o1");

    // Undo puts the quad back at its place before t1, redo the triangles at theirs.
    const std::vector<unsigned char> split = bytes(model);
    const std::string name = now[1]->getName();
    model->getCommandHistory().undo();
    EXPECT_EQ(faces(o1), (std::vector<fltapi::FaceRecord*>{quad, now[0]}));
    EXPECT_EQ(model->getFltFile()->countName(name), 0u);
    EXPECT_EQ(selectedFaces(model), (std::set<fltapi::Record*>{quad}));
    model->getCommandHistory().redo();
    EXPECT_EQ(selectedFaces(model), (std::set<fltapi::Record*>{now[1], now[2]}));
    expectUndoRedoAndReplay(model, original, split, "zelk.split()");
}

TEST_F(SplitReverseScriptTest, SplitOfAConcavePolygonCoversExactlyItsAreaFacingItsWay)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName('l1')\nzelk.split()\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<fltapi::FaceRecord*> triangles = faces(find(model, "o2"));
    ASSERT_EQ(triangles.size(), 4u);
    double area = 0;
    for (fltapi::FaceRecord* triangle : triangles)
    {
        ASSERT_EQ(triangle->getNumVertices(), 3);
        EXPECT_NEAR((triangle->getNormal() - osg::Vec3d(0, 0, -1)).length(), 0.0, 1e-9) << triangle->getName();
        area += triangle->getArea();
        // Every triangle lies inside the L: none covers the missing square's centre.
        const osg::Vec3d centre = triangle->getCenter();
        EXPECT_FALSE(centre.x() > 1 && centre.y() > 1) << triangle->getName();
    }
    EXPECT_NEAR(area, 3.0, 1e-9);
    expectReaderSeesRecords(model, "o2");
    const std::vector<unsigned char> split = bytes(model);
    expectUndoRedoAndReplay(model, original, split, "zelk.split()");
}

TEST_F(SplitReverseScriptTest, SplitOfAnObjectTriangulatesItsPolygonsMovesSubfacesAndKeepsTriangles)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* s1 = face(model, "s1");
    fltapi::FaceRecord* u1 = face(model, "u1");
    fltapi::FaceRecord* t1 = face(model, "t1");
    run("zelk.selectByName({'o1', 'o4'}, true, false)\nzelk.split()\n");
    ASSERT_TRUE(succeeded) << error;

    // s1 and its subface u1 are both triangulated; u1's triangles hang below s1's last triangle.
    const std::vector<fltapi::FaceRecord*> o4 = faces(find(model, "o4"));
    ASSERT_EQ(o4.size(), 2u);
    EXPECT_TRUE(faces(o4[0]).empty());
    const std::vector<fltapi::FaceRecord*> below = faces(o4[1]);
    ASSERT_EQ(below.size(), 2u);
    double area = 0;
    for (fltapi::FaceRecord* triangle : below) area += triangle->getArea();
    EXPECT_NEAR(area, 1.0, 1e-9);
    EXPECT_EQ(s1->getPosition(), -1);
    EXPECT_EQ(u1->getPosition(), -1);
    // The triangle t1 stays and is selected with the new triangles: o1's two and s1's
    // two (u1's are below a selected triangle, which a selection never holds together).
    EXPECT_EQ(t1->getParent(), find(model, "o1"));
    EXPECT_NE(t1->getPosition(), -1);
    const std::set<fltapi::Record*> selected = selectedFaces(model);
    EXPECT_EQ(selected, (std::set<fltapi::Record*>{faces(find(model, "o1"))[1], faces(find(model, "o1"))[2], o4[0],
                                                   o4[1], t1}));
    expectReaderSeesRecords(model, "o1");
    expectReaderSeesRecords(model, "o4");

    const std::vector<unsigned char> split = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(faces(s1), (std::vector<fltapi::FaceRecord*>{u1}));
    EXPECT_EQ(faces(find(model, "o4")), (std::vector<fltapi::FaceRecord*>{s1}));
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), split);
    expectUndoRedoAndReplay(model, original, split, "zelk.split()");
}

TEST_F(SplitReverseScriptTest, SplitThatChangesNothingStillRecordsAStepAndABatchRunRecordsNone)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* t1 = face(model, "t1");
    // A triangle: nothing to split, but the step is recorded and the triangle stays selected.
    EXPECT_EQ(run("zelk.selectByName('t1')\nprint(zelk.split())\n"), "false\n");
    EXPECT_EQ(commands(model, "Split"), 1u);
    EXPECT_EQ(selectedFaces(model), (std::set<fltapi::Record*>{t1}));
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().undo();
    model->getCommandHistory().redo();
    EXPECT_EQ(selectedFaces(model), (std::set<fltapi::Record*>{t1}));

    // One selected vertex: nothing, and nothing is selected afterwards.
    VertexSelection corner(model->getSync(), FltVertexSet{makeFltVertex(t1->getVertexList(), 0)});
    model->getSelectionSet()->setSelection(&corner, false);
    EXPECT_EQ(run("print(zelk.split())\n"), "false\n");
    EXPECT_EQ(commands(model, "Split"), 2u);
    EXPECT_FALSE(model->getSelectionSet()->hasSelection());

    // A run that is not to be recorded (as a batch run's) splits and leaves no command.
    run("zelk.selectByName('q1')\n");
    SplitTool tool;
    tool.recordOnNextApply = false;
    tool.setModel(model);
    EXPECT_TRUE(tool.execute());
    EXPECT_EQ(commands(model, "Split"), 2u);
    EXPECT_EQ(faces(find(model, "o1")).size(), 3u);
}

// ------------------------------------------------------------ edges

TEST_F(SplitReverseScriptTest, SplitOfTwoEdgesPutsMidpointsAndHalfwayCoordinatesBetweenTheirEnds)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* q1 = face(model, "q1");
    auto side = [q1](int from, int to) {
        return osg::ref_ptr<FltEdge>(new FltEdge(makeFltVertex(q1->getVertexList(), from).get(),
                                                 makeFltVertex(q1->getVertexList(), to).get()));
    };
    // The side from corner 1 to 2, and the closing side given the other way round.
    EdgeSelection edges(model->getSync(), FltEdgeSet{side(1, 2), side(0, 3)});
    model->getSelectionSet()->setSelection(&edges, false);
    EXPECT_EQ(run("print(zelk.split())\n"), "true\n");

    // The closing side's midpoint goes in front of the first corner.
    const std::vector<osg::Vec3d> expected = {{0, 0.5, 0}, {0, 0, 0}, {1, 0, 0}, {1, 0.5, 0},
                                              {1, 1, 0},   {0, 1, 0}};
    EXPECT_EQ(q1->getAllVertexCoordinates(), expected);
    const std::vector<osg::Vec2f> layer1 = layerUvs(q1, 1);
    ASSERT_EQ(layer1.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
    {
        EXPECT_EQ(vertexUv(q1->getVertex(int(i))), osg::Vec2f(float(expected[i].x()), float(expected[i].y())));
        EXPECT_EQ(layer1[i], osg::Vec2f(float(2 * expected[i].x()), float(2 * expected[i].y())));
    }
    EXPECT_FALSE(model->getSelectionSet()->hasSelection());
    expectReaderSeesRecords(model, "o1");

    const std::vector<unsigned char> split = bytes(model);
    expectUndoRedoAndReplay(model, original, split, "zelk.split()");
    model->getCommandHistory().undo();
    EXPECT_EQ(q1->getNumVertices(), 4);
    EXPECT_EQ(layerUvs(q1, 1).size(), 4u);
}

// ------------------------------------------------------------ between vertices

TEST_F(SplitReverseScriptTest, DiagonalsBetweenSelectedVertices)
{
    using Pairs = std::vector<std::pair<int32_t, int32_t>>;
    const struct
    {
        std::vector<int32_t> indices;
        int32_t count;
        Pairs pairs;
    } cases[] = {
        {{0, 3}, 6, {{0, 3}}},
        {{0, 2, 4}, 6, {{0, 2}, {0, 4}, {2, 4}}},
        {{0, 3, 6}, 9, {{0, 3}, {0, 6}, {3, 6}}},
        {{2, 3}, 6, {}},  // neighbours
        {{0, 5}, 6, {}},  // the closing side
        {{1}, 6, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SplitOperation::chooseDiagonals(c.indices, c.count), c.pairs) << c.indices.size() << " of " << c.count;
}

TEST_F(SplitReverseScriptTest, SplitBetweenVerticesCutsOffPolygonsAndTheSourceKeepsTheRest)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    fltapi::FaceRecord* h1 = face(model, "h1");
    fltapi::FaceRecord* n1 = face(model, "n1");
    const std::vector<osg::Vec3d> hexagon = h1->getAllVertexCoordinates();
    const std::vector<osg::Vec3d> nonagon = n1->getAllVertexCoordinates();
    const std::vector<osg::Vec2f> hexagonLayer = layerUvs(h1, 1);
    // Hexagon corners 0, 2 and 4 and nonagon corners 0, 3 and 6, in one run.
    FltVertexSet picked;
    for (int i : {0, 2, 4}) picked.insert(makeFltVertex(h1->getVertexList(), i));
    for (int i : {0, 3, 6}) picked.insert(makeFltVertex(n1->getVertexList(), i));
    VertexSelection corners(model->getSync(), picked);
    model->getSelectionSet()->setSelection(&corners, false);
    EXPECT_EQ(run("print(zelk.split())\n"), "true\n");

    auto cornersOf = [](fltapi::FaceRecord* f, const std::vector<osg::Vec3d>& of) {
        std::vector<int> indices;
        for (const osg::Vec3d& c : f->getAllVertexCoordinates())
            indices.push_back(int(std::find(of.begin(), of.end(), c) - of.begin()));
        return indices;
    };
    using Indices = std::vector<int>;
    std::vector<Indices> hexagonPieces, nonagonPieces;
    for (fltapi::FaceRecord* f : faces(find(model, "o3")))
    {
        if (f == h1 || f == n1) continue;
        if (f->getVertexCoordinates(0).z() == 10) hexagonPieces.push_back(cornersOf(f, hexagon));
        else nonagonPieces.push_back(cornersOf(f, nonagon));
    }
    EXPECT_EQ(hexagonPieces, (std::vector<Indices>{{0, 1, 2}, {0, 2, 4}, {2, 3, 4}}));
    EXPECT_EQ(cornersOf(h1, hexagon), (Indices{0, 4, 5}));
    EXPECT_EQ(nonagonPieces, (std::vector<Indices>{{0, 1, 2, 3}, {0, 3, 6}, {3, 4, 5, 6}}));
    EXPECT_EQ(cornersOf(n1, nonagon), (Indices{0, 6, 7, 8}));
    // Layer coordinates stay with their corners, in the pieces and in what is left.
    const std::vector<osg::Vec2f> left = layerUvs(h1, 1);
    EXPECT_EQ(left, (std::vector<osg::Vec2f>{hexagonLayer[0], hexagonLayer[4], hexagonLayer[5]}));
    for (fltapi::FaceRecord* f : faces(find(model, "o3")))
        if (f->getVertexCoordinates(0).z() == 10 && f != h1)
        {
            const Indices at = cornersOf(f, hexagon);
            const std::vector<osg::Vec2f> uvs = layerUvs(f, 1);
            ASSERT_EQ(uvs.size(), at.size());
            for (size_t i = 0; i < at.size(); ++i) EXPECT_EQ(uvs[i], hexagonLayer[size_t(at[i])]);
        }
    // The pieces and what is left of both sources are selected.
    EXPECT_EQ(selectedFaces(model).size(), 8u);
    expectReaderSeesRecords(model, "o3");

    const std::vector<unsigned char> split = bytes(model);
    expectUndoRedoAndReplay(model, original, split, "zelk.split()");
}

// ------------------------------------------------------------ names

TEST_F(SplitReverseScriptTest, UndoOfASplitGivesBackOnlyTheNamesOfTheTrianglesItMade)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('q1')\nzelk.split()\n");
    const std::vector<fltapi::FaceRecord*> now = faces(find(model, "o1"));
    ASSERT_EQ(now.size(), 3u);
    const std::string name = now[1]->getName();
    // t1 takes the first triangle's name as well.
    ASSERT_TRUE(now[0]->setName(name, true));
    EXPECT_EQ(model->getFltFile()->countName(name), 2u);
    model->getCommandHistory().undo();
    EXPECT_EQ(model->getFltFile()->countName(name), 1u);
    model->getCommandHistory().redo();
    EXPECT_EQ(model->getFltFile()->countName(name), 2u);
}

// ------------------------------------------------------------ reverse

TEST_F(SplitReverseScriptTest, ReverseTurnsTheOrderNegatesSharedNormalsOnceAndIsItsOwnUndo)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* t1 = face(model, "t1");
    fltapi::FaceRecord* q1 = face(model, "q1");
    // q1's first corner becomes t1's first vertex record: one record in two lists.
    q1->getVertexList()->setVertex(0, t1->getVertex(0));
    transform::setVertexNormal(t1->getVertex(0), osg::Vec3f(0, 0, 1));
    const std::vector<unsigned char> original = bytes(model);
    fltapi::Record* a = t1->getVertex(0);
    fltapi::Record* b = t1->getVertex(1);
    fltapi::Record* c = t1->getVertex(2);
    const osg::Vec3f nb = normalOf(b);

    EXPECT_EQ(run("zelk.selectByName({'t1', 'q1'}, true, false)\nprint(zelk.reverse())\n"), "true\n");
    EXPECT_EQ(t1->getVertex(0), c);
    EXPECT_EQ(t1->getVertex(1), b);
    EXPECT_EQ(t1->getVertex(2), a);
    EXPECT_EQ(q1->getVertex(3), a);
    // The shared record is negated once, not once for each polygon.
    EXPECT_EQ(normalOf(a), osg::Vec3f(0, 0, -1));
    EXPECT_EQ(normalOf(b), -nb);
    const Command* command = lastCommand(model);
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getName(), "Reverse Polygon");
    EXPECT_EQ(command->getDescriptionText(), "--\n-- zelk.reverse()\n-- Reverses the polygons in the current "
                                             "selection.\n-- returns: true if any polygons were reversed.\n");
    const std::vector<unsigned char> reversed = bytes(model);
    EXPECT_NE(reversed, original);
    expectUndoRedoAndReplay(model, original, reversed, "zelk.reverse()");
    // Undo and redo add nothing to the history: one reversal (the replay's) is there.
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    EXPECT_EQ(commands(model, "Reverse Polygon"), 1u);
    EXPECT_EQ(model->getCommandHistory().getRedoList().size(), 0u);
    EXPECT_EQ(bytes(model), reversed);
}

TEST_F(SplitReverseScriptTest, ReverseOfAnObjectTurnsEveryPolygonAndSubfaceAndVerticesAloneTurnNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* s1 = face(model, "s1");
    fltapi::FaceRecord* u1 = face(model, "u1");
    const std::vector<osg::Vec3d> outer = s1->getAllVertexCoordinates(), inner = u1->getAllVertexCoordinates();
    EXPECT_EQ(run("zelk.selectByName('o4')\nprint(zelk.reverse())\n"), "true\n");
    EXPECT_EQ(s1->getAllVertexCoordinates(), std::vector<osg::Vec3d>(outer.rbegin(), outer.rend()));
    EXPECT_EQ(u1->getAllVertexCoordinates(), std::vector<osg::Vec3d>(inner.rbegin(), inner.rend()));
    expectReaderSeesRecords(model, "o4");

    const size_t before = commands(model, "Reverse Polygon");
    VertexSelection corner(model->getSync(), FltVertexSet{makeFltVertex(s1->getVertexList(), 0)});
    model->getSelectionSet()->setSelection(&corner, false);
    EXPECT_EQ(run("print(zelk.reverse())\n"), "false\n");
    EXPECT_EQ(run("zelk.selectNone()\nprint(zelk.reverse(), zelk.split())\n"), "false false\n");
    EXPECT_EQ(commands(model, "Reverse Polygon"), before);
}

} // namespace splitscripttest
