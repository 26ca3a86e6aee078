// zelk.subdivide without a window: the polygons and positions of Catmull–Clark
// subdivision on squares, a triangle, a pentagon and a closed cube, with and without
// the border rule; subfaces and transformed nodes; a real model; the script line,
// undo back to the same bytes, redo and replay; refusals that change nothing.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/SubdivideTool.h>

#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <cstring>

using scripttest::DocumentScriptTest;

namespace subdividescripttest {

using Point = std::array<long long, 3>;

Point key(const osg::Vec3d& p)
{
    return {std::llround(p.x() * 1e9), std::llround(p.y() * 1e9), std::llround(p.z() * 1e9)};
}

std::vector<osg::Vec3d> cubeFace(int axis, double sign)
{
    // Four corners of the face of [-1, 1]^3 at `sign` on `axis`, turning about it.
    const int u = (axis + 1) % 3, v = (axis + 2) % 3;
    const double su[4] = {-1, 1, 1, -1}, sv[4] = {-1, -1, 1, 1};
    std::vector<osg::Vec3d> corners;
    for (int k = 0; k < 4; ++k)
    {
        osg::Vec3d p;
        p[axis] = sign;
        p[u] = su[k] * sign;
        p[v] = sv[k];
        corners.push_back(p);
    }
    return corners;
}

std::vector<std::vector<osg::Vec3d>> cube()
{
    std::vector<std::vector<osg::Vec3d>> faces;
    for (int axis = 0; axis < 3; ++axis)
        for (double sign : {1.0, -1.0}) faces.push_back(cubeFace(axis, sign));
    return faces;
}

/// The corners of the closed cube after one iteration: the old corners at 5/9, the
/// edge points (two coordinates at 3/4), the face points (the face centres).
std::set<Point> cubeOnce()
{
    std::set<Point> points;
    for (double x : {-1.0, 1.0})
        for (double y : {-1.0, 1.0})
            for (double z : {-1.0, 1.0}) points.insert(key(osg::Vec3d(x, y, z) * (5.0 / 9.0)));
    for (int axis = 0; axis < 3; ++axis)
        for (double a : {-0.75, 0.75})
            for (double b : {-0.75, 0.75})
            {
                osg::Vec3d p;
                p[(axis + 1) % 3] = a;
                p[(axis + 2) % 3] = b;
                points.insert(key(p));
            }
    for (int axis = 0; axis < 3; ++axis)
        for (double s : {-1.0, 1.0})
        {
            osg::Vec3d p;
            p[axis] = s;
            points.insert(key(p));
        }
    return points;
}

std::set<Point> points(const std::vector<osg::Vec3d>& list)
{
    std::set<Point> found;
    for (const osg::Vec3d& p : list) found.insert(key(p));
    return found;
}

class SubdivideScriptTest : public DocumentScriptTest
{
protected:
    /// One object "o" with the given polygons, written and opened.
    Model* openWith(const std::vector<std::vector<osg::Vec3d>>& polygons)
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        for (const auto& corners : polygons) b.face(o, corners);
        writeTree(b);
        return open();
    }
    std::vector<fltapi::FaceRecord*> faces(fltapi::PrimNodeRecord* parent)
    {
        std::vector<fltapi::FaceRecord*> found;
        for (fltapi::Record* child : parent->getChildrenWithOpcode(5))
            found.push_back(static_cast<fltapi::FaceRecord*>(child));
        return found;
    }
    std::set<Point> cornersOf(fltapi::PrimNodeRecord* parent)
    {
        std::set<Point> found;
        for (fltapi::FaceRecord* face : faces(parent))
            for (const osg::Vec3d& p : face->getAllVertexCoordinates()) found.insert(key(p));
        return found;
    }
    std::vector<fltapi::FaceRecord*> selectedRecords(Model* model)
    {
        auto* selection = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
        if (!selection) return {};
        return std::vector<fltapi::FaceRecord*>(selection->getRecords().begin(), selection->getRecords().end());
    }
    size_t selectedFaces(Model* model)
    {
        auto* selection = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
        return selection ? selection->getRecords().size() : 0;
    }
};

TEST_F(SubdivideScriptTest, PolygonCountsAndPositionsFollowTheScheme)
{
    const std::vector<osg::Vec3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    std::vector<osg::Vec3d> pentagon;
    for (int i = 0; i < 5; ++i) pentagon.emplace_back(std::cos(i * 2 * osg::PI / 5), std::sin(i * 2 * osg::PI / 5), 0);
    const std::vector<osg::Vec3d> squareEdges = {{0.5, 0, 0}, {1, 0.5, 0}, {0.5, 1, 0}, {0, 0.5, 0}, {0.5, 0.5, 0}};
    std::vector<osg::Vec3d> kept = square, moved = {{1 / 12.0, 1 / 12.0, 0},
                                                     {11 / 12.0, 1 / 12.0, 0},
                                                     {11 / 12.0, 11 / 12.0, 0},
                                                     {1 / 12.0, 11 / 12.0, 0}};
    kept.insert(kept.end(), squareEdges.begin(), squareEdges.end());
    moved.insert(moved.end(), squareEdges.begin(), squareEdges.end());
    struct Case
    {
        const char* name;
        std::vector<std::vector<osg::Vec3d>> polygons;
        const char* call;
        size_t polygonsMade;
        std::set<Point> corners; // empty: not compared
    };
    const std::vector<Case> cases = {
        // Border corners stay, edge points are midpoints, the face point the centre.
        {"square", {square}, "zelk.subdivide(1)", 4, points(kept)},
        // Each corner P moves to (2P + R) / 3, R the mean of its two edge midpoints.
        {"square with borders", {square}, "zelk.subdivide(1, true)", 4, points(moved)},
        {"square twice", {square}, "zelk.subdivide(2, false)", 16, {}},
        {"triangle", {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, "zelk.subdivide(1)", 3, {}},
        {"pentagon", {pentagon}, "zelk.subdivide(1)", 5, {}},
        {"cube", cube(), "zelk.subdivide(1)", 24, cubeOnce()},
        // Without a border the border option changes nothing.
        {"cube with borders", cube(), "zelk.subdivide(1, 1)", 24, cubeOnce()},
        {"cube three times", cube(), "zelk.subdivide(3, false)", 384, {}},
        // Two faces on the same corners: every edge has two faces, so no corner is a
        // border and each moves to the centre; the edge points weigh the centre twice.
        {"coincident squares", {square, square}, "zelk.subdivide(1)", 8,
         points({{0.5, 0.5, 0}, {0.5, 0.25, 0}, {0.75, 0.5, 0}, {0.5, 0.75, 0}, {0.25, 0.5, 0}})},
    };
    for (const Case& c : cases)
    {
        Model* model = openWith(c.polygons);
        ASSERT_NE(model, nullptr) << c.name;
        EXPECT_EQ(run(std::string("zelk.selectByName('o')\nprint(") + c.call + ")\n"), "true\n") << c.name;
        ASSERT_TRUE(succeeded) << error;
        fltapi::PrimNodeRecord* o = find(model, "o");
        const std::vector<fltapi::FaceRecord*> made = faces(o);
        EXPECT_EQ(made.size(), c.polygonsMade) << c.name;
        for (fltapi::FaceRecord* face : made) EXPECT_EQ(face->getNumVertices(), 4) << c.name;
        if (!c.corners.empty()) EXPECT_EQ(cornersOf(o), c.corners) << c.name;
        EXPECT_EQ(selectedFaces(model), c.polygonsMade) << c.name;
        // The made faces are the selection, in id order.
        std::vector<fltapi::FaceRecord*> byId(made);
        std::sort(byId.begin(), byId.end(), fltapi::RecordPtrIdCompare());
        EXPECT_EQ(selectedRecords(model), byId) << c.name;
        run("zelk.closeAllModels()\n");
    }
}

TEST_F(SubdivideScriptTest, UndoGivesTheBytesBackAndTheLineReplays)
{
    Model* model = openWith(cube());
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('o')\nprint(zelk.subdivide(1))\n"), "true\n");
    const std::vector<unsigned char> after = bytes(model);
    const Command* command = lastCommand(model, "Subdivide");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.subdivide(1, false)");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.subdivide(iterations, subdivideBorders)\n-- Increases the complexity of the selected "
              "geometry by subdividing the current polygons.\n-- iterations: The number of subdividing iterations.\n"
              "-- subdivideBorders (optional, default false): true if borders should be subdivided.\n-- returns: "
              "true if any geometry was subdivided.\n");
    expectUndoRedoAndReplay(model, "Subdivide", before, after, "zelk.subdivide(1, false)");

    // What OpenSceneGraph's reader finds: 24 quadrilaterals, 48 triangles.
    const std::string path = dir.file("cube.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    const displaytest::Corners corners = displaytest::collectCorners(*read);
    EXPECT_EQ(corners.triangles.size(), 48u * 3u);
    EXPECT_EQ(displaytest::distinct(corners.triangles).size(), 26u);
}

TEST_F(SubdivideScriptTest, RefusalsChangeNothing)
{
    Model* model = openWith(cube());
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("print(zelk.subdivide(1))\n"), "false\n") << "nothing selected";
    EXPECT_EQ(run("zelk.selectByName('o')\nprint(zelk.subdivide(0))\n"), "false\n");
    EXPECT_NE(run("zelk.selectByName('o')\nprint(zelk.subdivide(-1))\n").find("from 0 on"), std::string::npos);
    // Eleven iterations of a cube would make six million polygons.
    const std::string log = run("zelk.selectByName('o')\nprint(zelk.subdivide(11))\n");
    EXPECT_NE(log.find("more than 2000000 polygons"), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(lastCommand(model, "Subdivide"), nullptr);
    run("zelk.subdivide()\n");
    EXPECT_FALSE(succeeded) << "the count is required";

    // A third argument leaves the border option out.
    EXPECT_EQ(run("zelk.selectByName('o')\nprint(zelk.subdivide(1, true, 0))\n"), "true\n");
    ASSERT_NE(lastCommand(model, "Subdivide"), nullptr);
    EXPECT_EQ(lastCommand(model, "Subdivide")->getScriptText(), "zelk.subdivide(1, false)");
}

// The mesh is iterated only once nothing can refuse it: the size is told from the
// corners where they fit, from the edges where they do not (a face with a corner met
// twice has fewer edges than corners), and the faces of the last iteration are counted,
// for their names, before it: as many as it makes, however degenerate the polygons.
TEST_F(SubdivideScriptTest, TheSizeAndTheNamesAreToldBeforeTheIteration)
{
    const std::vector<osg::Vec3d> square = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    const std::vector<osg::Vec3d> there = {{0, 0, 3}, {1, 0, 3}, {0, 0, 3}, {1, 0, 3}}; // one edge, four corners
    struct Case
    {
        const char* name;
        std::vector<std::vector<osg::Vec3d>> polygons;
        unsigned fits, tooMany; // the most iterations that fit, and the fewest that do not
    };
    const Case cases[] = {
        {"cube", cube(), 9, 10},
        // Its corners times 4^10 would be too many; its edges' count fits.
        {"a face there and back", {there}, 11, 12},
        {"degenerate ones",
         {square, there, {{2, 0, 0}, {2, 0, 0}, {3, 0, 0}}, {{4, 0, 0}, {5, 0, 0}, {6, 0, 0}},
          {{7, 0, 0}, {7, 0, 0}, {7, 0, 0}}, {{8, 0, 0}, {9, 0, 0}, {9, 0, 0}, {8.5, 1, 0}}},
         9, 10},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        Model* model = openWith(c.polygons);
        ASSERT_NE(model, nullptr);
        run("zelk.selectByName('o')\n");
        const std::vector<unsigned char> before = bytes(model);
        for (unsigned iterations : {c.fits, c.tooMany})
        {
            SubdivideTool::SubdivideVisitor mesh;
            mesh.collect(model->getSelectionSet());
            ASSERT_EQ(mesh.getFaceCount(), c.polygons.size());
            EXPECT_EQ(mesh.prepare(iterations, false), iterations == c.fits) << iterations;
            EXPECT_EQ(mesh.getIterationsDone(), 0u);
        }
        EXPECT_EQ(bytes(model), before);
        for (unsigned iterations : {1u, 2u, 3u})
            for (bool borders : {false, true})
            {
                SubdivideTool::SubdivideVisitor mesh;
                mesh.collect(model->getSelectionSet());
                ASSERT_TRUE(mesh.prepare(iterations, borders));
                SubdivideTool::SubdivideVisitor::NamesAhead naming;
                unsigned told = 0;
                mesh.iterateTo(iterations, [&] {
                    naming = mesh.nextNaming();
                    told = mesh.getIterationsDone() + 1;
                });
                EXPECT_EQ(told, iterations);
                EXPECT_EQ(mesh.getIterationsDone(), iterations);
                EXPECT_EQ(naming.file, model->getFltFile());
                EXPECT_EQ(naming.count, mesh.getFaceCount()) << iterations << " iterations, borders " << borders;
                EXPECT_FALSE(naming.batch);
            }
        EXPECT_EQ(bytes(model), before);
        run("zelk.closeAllModels()\n");
    }
}

TEST_F(SubdivideScriptTest, ExternallyReferencedPolygonsAreRefused)
{
    displaytest::Builder b;
    auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(b.header, 63));
    ASSERT_NE(x1, nullptr);
    x1->setFilename("ext.flt");
    displaytest::Builder e;
    fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
    xo->setName("xo", true);
    e.face(xo, {{0, 0, 6}, {4, 0, 6}, {4, 0, 10}});
    ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    const std::string log = run("zelk.selectByName('xo')\nprint(zelk.subdivide(1))\n");
    EXPECT_NE(log.find("Can't modify externally referenced geometry."), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(lastCommand(model, "Subdivide"), nullptr);
}

TEST_F(SubdivideScriptTest, SubfacesAndTransformedNodesAreWrittenBackWhereTheyWere)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    b.translate(o, osg::Vec3d(10, 0, 0));
    fltapi::FaceRecord* s1 = b.face(o, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
    s1->setName("s1", true);
    b.face(s1, {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}})->setName("u1", true);
    b.face(o, {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}})->setName("t1", true);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    fltapi::FaceRecord* subface = face(model, "u1");
    ASSERT_NE(subface, nullptr);
    EXPECT_EQ(run("zelk.selectByName('s1')\nprint(zelk.subdivide(1))\n"), "true\n");
    fltapi::PrimNodeRecord* object = find(model, "o");
    // t1 stays first; the face and its subface give four faces each under the object.
    const std::vector<fltapi::FaceRecord*> now = faces(object);
    ASSERT_EQ(now.size(), 9u);
    EXPECT_EQ(now[0]->getName(), "t1");
    EXPECT_EQ(subface->getPosition(), -1);
    std::set<Point> local;
    for (size_t i = 1; i < now.size(); ++i)
        for (const osg::Vec3d& p : now[i]->getAllVertexCoordinates()) local.insert(key(p));
    // In the object's own frame, not moved by its translation.
    EXPECT_EQ(local.count(key(osg::Vec3d(4, 4, 0))), 1u);
    EXPECT_EQ(local.count(key(osg::Vec3d(1.5, 1.5, 0))), 1u);
    EXPECT_EQ(local.count(key(osg::Vec3d(14, 4, 0))), 0u);

    model->getCommandHistory().undo();
    EXPECT_EQ(subface->getParent(), face(model, "s1"));
    EXPECT_NE(subface->getPosition(), -1);
    EXPECT_EQ(bytes(model), before);
}

TEST_F(SubdivideScriptTest, CornersOfOtherNodesWeldAndTextureCoordinatesAverage)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    fltapi::PrimNodeRecord* p = b.node(b.header, 4);
    p->setName("p", true);
    // Two squares of two objects sharing the side x = 1, the second one bent up.
    b.uvFace(o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    b.face(p, {{1, 0, 0}, {2, 0, 1}, {2, 1, 1}, {1, 1, 0}});
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(run("zelk.selectByName('o', 'p')\nprint(zelk.subdivide(1))\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;
    // The shared side is inside the mesh: its point is the mean of its ends and of
    // both face points, (1, 0.5, 0.125), in the polygons of both objects.
    const Point shared = key(osg::Vec3d(1, 0.5, 0.125));
    EXPECT_EQ(cornersOf(find(model, "o")).count(shared), 1u);
    EXPECT_EQ(cornersOf(find(model, "p")).count(shared), 1u);
    // The first square's corners carry texture coordinates: every new corner of it
    // that is not on the shared side has the mean of its sources, here its x and y.
    for (fltapi::FaceRecord* face : faces(find(model, "o")))
        for (int i = 0; i < face->getNumVertices(); ++i)
        {
            const osg::Vec3d c = face->getVertexCoordinates(i);
            auto* vertex = dynamic_cast<fltapi::NormalTextureVertexRecord*>(face->getVertex(i));
            ASSERT_NE(vertex, nullptr);
            if (c.z() != 0.0) continue;
            EXPECT_NEAR(vertex->getUv().x(), c.x(), 1e-6) << c.x() << " " << c.y();
            EXPECT_NEAR(vertex->getUv().y(), c.y(), 1e-6) << c.x() << " " << c.y();
            EXPECT_NEAR(vertex->getNormal().z(), 1.0, 1e-6);
        }
}

TEST_F(SubdivideScriptTest, CornersKeptInAStoreWriteAsCornersInVertexRecords)
{
    // Corners with texture coordinates and normals and plain ones, a translated
    // object, a subdivision of faces made by one before, and two iterations at once:
    // the same bytes either way, and undo and redo back to them.
    const char* const scripts[] = {
        "zelk.selectByName('o', 'p')\nzelk.subdivide(1)\n",
        "zelk.selectByName('o', 'p')\nzelk.subdivide(1)\nzelk.selectByName('o')\nzelk.subdivide(1, true)\n",
        "zelk.selectByName('p')\nzelk.subdivide(2, true)\n",
    };
    for (const char* script : scripts)
    {
        std::vector<unsigned char> written[2];
        for (bool stored : {true, false})
        {
            displaytest::Builder b;
            fltapi::PrimNodeRecord* o = b.node(b.header, 4);
            o->setName("o", true);
            fltapi::PrimNodeRecord* p = b.node(b.header, 4);
            p->setName("p", true);
            b.translate(p, osg::Vec3d(0, 0, 3));
            b.uvFace(o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
            b.face(p, {{1, 0, 0}, {2, 0, 1}, {2, 1, 1}, {1, 1, 0}});
            b.face(p, {{2, 0, 1}, {3, 0, 1}, {2, 1, 1}});
            writeTree(b);
            subdivision::keepCornersInStore(stored);
            Model* model = open();
            ASSERT_NE(model, nullptr);
            const std::vector<unsigned char> original = bytes(model);
            run(script);
            subdivision::keepCornersInStore(true);
            ASSERT_TRUE(succeeded) << script << error;
            const auto* subdivide = dynamic_cast<const SubdivideCommand*>(lastCommand(model, "Subdivide"));
            ASSERT_NE(subdivide, nullptr);
            ASSERT_FALSE(subdivide->getAddedFaces().empty());
            const fltapi::FaceRecord* first = subdivide->getAddedFaces().begin()->second.front().get();
            EXPECT_EQ(first->getVertexList()->isDeferred(), stored) << script;
            written[stored] = bytes(model);
            CommandHistory& history = model->getCommandHistory();
            while (!history.getUndoList().empty()) history.undo();
            EXPECT_EQ(bytes(model), original) << script;
            while (!history.getRedoList().empty()) history.redo();
            EXPECT_EQ(bytes(model), written[stored]) << script;
            run("zelk.closeModel()\n");
        }
        EXPECT_EQ(written[0], written[1]) << script;
    }
}

TEST_F(SubdivideScriptTest, TheMadeFacesBoxFromTheMeshIsTheMeasuredOne)
{
    // The pivot of the made faces' selection, with their box read from the mesh where
    // it may be and measured from the faces: the same bits, faces, order and bytes.
    // Negative zeros among the corners (and made by the rule), a translated object and
    // one beside it that is not, a subface, two iterations with borders, and a sheet
    // large enough for the measure's and the mesh's parts on threads.
    using Build = std::function<void(displaytest::Builder&)>;
    auto object = [](displaytest::Builder& b, const char* name) {
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName(name, true);
        return o;
    };
    const double nz = -0.0;
    auto zeros = [&](displaytest::Builder& b) {
        fltapi::PrimNodeRecord* o = object(b, "o");
        b.face(o, {{-2, nz, nz}, {nz, nz, nz}, {nz, 1, nz}, {-2, 1, nz}});
        b.face(o, {{nz, nz, nz}, {1, nz, 0}, {1, 1, 0}, {nz, 1, nz}});
        b.face(o, {{-2, 1, nz}, {nz, 1, nz}, {nz, 2, -1}});
    };
    auto translated = [&](displaytest::Builder& b) {
        fltapi::PrimNodeRecord* o = object(b, "o");
        b.translate(o, osg::Vec3d(10, 0, -3));
        b.face(o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
    };
    auto beside = [&](displaytest::Builder& b) {
        fltapi::PrimNodeRecord* o = object(b, "o");
        b.face(o, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        fltapi::PrimNodeRecord* p = object(b, "p");
        b.translate(p, osg::Vec3d(0, 0, 2));
        b.face(p, {{1, 0, -2}, {2, 0, -1}, {2, 1, -1}, {1, 1, -2}});
    };
    auto subface = [&](displaytest::Builder& b) {
        fltapi::PrimNodeRecord* o = object(b, "o");
        fltapi::FaceRecord* s1 = b.face(o, {{0, 0, 0}, {4, 0, 0}, {4, 4, 0}, {0, 4, 0}});
        s1->setName("s1", true);
        b.face(s1, {{1, 1, 0}, {2, 1, 0}, {2, 2, 0}, {1, 2, 0}});
    };
    auto sheet = [&](displaytest::Builder& b) {
        fltapi::PrimNodeRecord* o = object(b, "o");
        for (int row = 0; row < 130; ++row)
            for (int col = 0; col < 130; ++col)
            {
                const double x = col - 65.0, y = row * 0.5 - 20.0, z = (row % 7) * 0.25;
                b.face(o, {{x, y, z}, {x + 1, y, z}, {x + 1, y + 0.5, z}, {x, y + 0.5, z}});
            }
    };
    struct Case
    {
        const char* name;
        Build build;
        const char* script;
        bool threadsOnly = false; ///< made for the parts on threads: not run on one
    };
    const std::vector<Case> cases = {
        {"negative zeros", zeros, "zelk.selectByName('o')\nzelk.subdivide(1)\n"},
        {"negative zeros, borders", zeros, "zelk.selectByName('o')\nzelk.subdivide(1, true)\n"},
        {"translated", translated, "zelk.selectByName('o')\nzelk.subdivide(1)\n"},
        {"one of two translated", beside, "zelk.selectByName('o', 'p')\nzelk.subdivide(1)\n"},
        {"subface", subface, "zelk.selectByName('s1')\nzelk.subdivide(1)\n"},
        {"twice with borders", zeros, "zelk.selectByName('o')\nzelk.subdivide(2, true)\n"},
        {"sheet", sheet, "zelk.selectByName('o')\nzelk.subdivide(1, true)\n", true},
    };
    // One thread, and the faces made on three (their mesh let go once their corners are
    // in the store, its box kept).
    for (unsigned parts : {1u, 3u})
    for (const Case& c : cases)
    {
        if (c.threadsOnly && parts == 1) continue;
        SCOPED_TRACE(std::to_string(parts) + " parts");
        struct Seen
        {
            osg::Vec3d pivot;
            bool valid = false, unplaced = false;
            std::vector<std::string> names;
            std::vector<unsigned char> bytes;
        };
        Seen seen[2];
        for (bool fromMesh : {true, false})
        {
            displaytest::Builder b;
            c.build(b);
            writeTree(b);
            Model* model = open();
            ASSERT_NE(model, nullptr) << c.name;
            subdivision::measureMadeFacesFromMesh(fromMesh);
            subdivision::useParts(parts);
            run(c.script);
            subdivision::useParts(0);
            subdivision::measureMadeFacesFromMesh(true);
            ASSERT_TRUE(succeeded) << c.name << error;
            Seen& now = seen[fromMesh];
            SelectionSet* set = model->getSelectionSet();
            now.pivot = set->getPivot();
            now.valid = set->isPivotValid();
            auto* selection = dynamic_cast<FaceSelection*>(set->getSelection(typeid(FaceSelection)));
            ASSERT_NE(selection, nullptr) << c.name;
            now.unplaced = selection->measuredUnplaced();
            for (fltapi::FaceRecord* face : selectedRecords(model)) now.names.push_back(face->getName());
            now.bytes = bytes(model);
            run("zelk.closeAllModels()\n");
        }
        EXPECT_EQ(std::memcmp(seen[0].pivot.ptr(), seen[1].pivot.ptr(), sizeof(double) * 3), 0)
            << c.name << ": " << seen[0].pivot.x() << " " << seen[0].pivot.y() << " " << seen[0].pivot.z() << " / "
            << seen[1].pivot.x() << " " << seen[1].pivot.y() << " " << seen[1].pivot.z();
        EXPECT_TRUE(seen[1].valid) << c.name;
        EXPECT_EQ(seen[0].valid, seen[1].valid) << c.name;
        EXPECT_EQ(seen[0].unplaced, seen[1].unplaced) << c.name;
        EXPECT_FALSE(seen[1].names.empty()) << c.name;
        EXPECT_EQ(seen[0].names, seen[1].names) << c.name;
        EXPECT_EQ(seen[0].bytes, seen[1].bytes) << c.name;
    }
}

TEST_F(SubdivideScriptTest, AHeldModelGivesOneQuadrilateralPerCornerAndUndoesToItsBytes)
{
    ZELK_REQUIRE_SHARED_DATA();
    tree = zelktest::sharedFltDir() + "/osg/robot.flt";
    Model* model = open();
    ASSERT_NE(model, nullptr);
    size_t corners = 0, polygons = 0;
    for (fltapi::Record* found : model->getFltFile()->getHeader()->findDescendants(5, false))
    {
        corners += static_cast<size_t>(static_cast<fltapi::FaceRecord*>(found)->getNumVertices());
        ++polygons;
    }
    ASSERT_GT(polygons, 100u);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectAll('polygon')\nprint(zelk.subdivide(1))\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;
    size_t made = 0;
    for (fltapi::Record* found : model->getFltFile()->getHeader()->findDescendants(5, false))
    {
        EXPECT_EQ(static_cast<fltapi::FaceRecord*>(found)->getNumVertices(), 4);
        ++made;
    }
    EXPECT_EQ(made, corners);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
}

} // namespace subdividescripttest
