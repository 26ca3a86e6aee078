// zelk.createDisk and zelk.createSphere without a window: the vertices they make, the
// faces turned outwards, their script lines, undo back to the same bytes, redo and
// replays to the same bytes, counts and points refused, and the shapes under a
// transformed parent where OpenSceneGraph's OpenFlight reader places them.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/CreateDiskTool.h>
#include <tools/CreateSphereTool.h>

#include <selection/FaceSelection.h>
#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/TriangleFunctor>

#include <framework/base/ostringstream.h>

#include <cmath>
#include <fstream>
#include <set>

using scripttest::DocumentScriptTest;

namespace shapescripttest {

void expectNear(const osg::Vec3d& got, const osg::Vec3d& want, const std::string& what, double tolerance = 1e-6)
{
    EXPECT_NEAR((got - want).length(), 0.0, tolerance)
        << what << ": " << got.x() << " " << got.y() << " " << got.z() << " instead of " << want.x() << " " << want.y()
        << " " << want.z();
}

/// The mean of a face's corners.
osg::Vec3d centroid(const fltapi::FaceRecord* face)
{
    osg::Vec3d sum;
    const std::vector<osg::Vec3d> corners = face->getAllVertexCoordinates();
    for (const osg::Vec3d& c : corners) sum += c;
    return corners.empty() ? sum : sum / static_cast<double>(corners.size());
}

/// Every triangle OpenSceneGraph's reader built, in world coordinates.
class TriangleCollector : public osg::NodeVisitor
{
public:
    struct Triangle
    {
        osg::Vec3d a, b, c;
    };
    TriangleCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geometry& geometry) override
    {
        const osg::Matrixd world = osg::computeLocalToWorld(getNodePath());
        osg::TriangleFunctor<Gather> gather;
        gather.out = &triangles;
        gather.world = world;
        geometry.accept(gather);
    }
    using osg::NodeVisitor::apply;

    struct Gather
    {
        void operator()(const osg::Vec3& a, const osg::Vec3& b, const osg::Vec3& c)
        {
            out->push_back({world.preMult(osg::Vec3d(a)), world.preMult(osg::Vec3d(b)), world.preMult(osg::Vec3d(c))});
        }
        std::vector<Triangle>* out = nullptr;
        osg::Matrixd world;
    };
    std::vector<Triangle> triangles;
};

/// A point rounded to a grid of 1e-4, so that positions read back in single precision compare.
std::tuple<long, long, long> key(const osg::Vec3d& p)
{
    return std::make_tuple(std::lround(p.x() * 1e4), std::lround(p.y() * 1e4), std::lround(p.z() * 1e4));
}

class ShapeCreationScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: g1 moving by (5, 0, 0), empty; o1 holding the triangle p5.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* g1 = b.node(b.header, 2);
        g1->setName("g1", true);
        b.translate(g1, {5, 0, 0});
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        b.face(o1, {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}})->setName("p5", true);
        writeTree(b);
    }

    size_t commands(Model* model) { return model->getCommandHistory().getUndoList().size(); }

    /// The polygons of the named sphere object.
    std::vector<fltapi::FaceRecord*> polygons(Model* model, const std::string& object)
    {
        std::vector<fltapi::FaceRecord*> faces;
        fltapi::PrimNodeRecord* node = find(model, object);
        EXPECT_NE(node, nullptr) << object;
        if (!node) return faces;
        for (unsigned i = 0; i < node->getNumChildren(); ++i)
            if (auto* f = dynamic_cast<fltapi::FaceRecord*>(node->getChild(static_cast<int>(i)))) faces.push_back(f);
        return faces;
    }

    /// Every polygon of at least three corners faces away from `centre`.
    void expectOutward(const std::vector<fltapi::FaceRecord*>& faces, const osg::Vec3d& centre,
                       const std::string& what)
    {
        for (size_t k = 0; k < faces.size(); ++k)
        {
            ASSERT_GE(faces[k]->getNumVertices(), 3) << what;
            EXPECT_GT(faces[k]->getNormal() * (centroid(faces[k]) - centre), 0.0) << what << ": polygon " << k;
        }
    }
};

// ------------------------------------------------------------ disk

TEST_F(ShapeCreationScriptTest, DiskRunsCounterclockwiseFromTheMirroredBorderAndUndoesToTheSameBytes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    EXPECT_EQ(run("print(zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 12))\n"), "p6\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::FaceRecord* disk = face(model, "p6");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getParent(), model->getFltFile()->getHeader());
    ASSERT_EQ(disk->getNumVertices(), 12);
    expectNear(disk->getVertexCoordinates(0), {-1, 0, 0}, "first");
    expectNear(disk->getVertexCoordinates(1), {-0.8660254, -0.5, 0}, "second");
    expectNear(disk->getVertexCoordinates(6), {1, 0, 0}, "seventh, the border point");
    expectNear(disk->getNormal(), {0, 0, 1}, "normal");
    // The new polygon is the selection.
    auto* selected = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
    ASSERT_NE(selected, nullptr);
    EXPECT_EQ(selected->getRecords().size(), 1u);
    EXPECT_EQ(*selected->getRecords().begin(), disk);

    const Command* command = lastCommand(model, "Create Disk");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 12)");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.createDisk(centerX, centerY, centerZ, borderX, borderY, borderZ, normalX, normalY, "
              "normalZ, numSegments)\n-- Creates a disk polygon.\n-- centerX, centerY, centerZ: The center coordinate "
              "for the disk.\n-- borderX, borderY, borderZ: The border coordinate for the disk.\n-- normalX, normalY, "
              "normalZ: The normal for the disk.\n-- numSegments: The number of segments in the disk.\n-- returns: "
              "The name of the created disk polygon, empty string if no disk was created.\n");
    const std::vector<unsigned char> created = bytes(model);
    expectUndoRedoAndReplay(model, "Create Disk", original, created, "zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 12)");

    // Undo frees the name it took and leaves the other polygon's.
    model->getCommandHistory().undo();
    EXPECT_EQ(model->getFltFile()->countName("p6"), 0u);
    EXPECT_EQ(model->getFltFile()->countName("p5"), 1u);
    EXPECT_EQ(run("print(zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 12))\n"), "p6\n");
}

TEST_F(ShapeCreationScriptTest, DiskFacesAlongTheGivenNormalWithItsVerticesOnTheCircle)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        osg::Vec3d centre, border, normal;
        int segments;
        osg::Vec3d second; // the second vertex
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 0, -1}, 12, {-0.8660254, 0.5, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, 3, {0, 0.5, -0.8660254}},
        {{2, 3, 4}, {2, 3, 6}, {0, 5, 0}, 8, {2 - std::sqrt(2.0), 3, 4 - std::sqrt(2.0)}},
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 1}, 1024, {-std::cos(2 * osg::PI / 1024), -std::sin(2 * osg::PI / 1024), 0}},
    };
    for (const Case& c : cases)
    {
        zelk::ostringstream line;
        line << "print(zelk.createDisk(" << c.centre.x() << "," << c.centre.y() << "," << c.centre.z() << ", "
             << c.border.x() << "," << c.border.y() << "," << c.border.z() << ", " << c.normal.x() << ","
             << c.normal.y() << "," << c.normal.z() << ", " << c.segments << "))\n";
        const std::string name = run(line.str());
        ASSERT_TRUE(succeeded) << error;
        fltapi::FaceRecord* disk = face(model, name.substr(0, name.size() - 1));
        ASSERT_NE(disk, nullptr) << line.str();
        ASSERT_EQ(disk->getNumVertices(), c.segments) << line.str();
        osg::Vec3d axis = c.normal;
        axis.normalize();
        expectNear(disk->getNormal(), axis, line.str() + " normal");
        expectNear(disk->getVertexCoordinates(0), c.centre * 2.0 - c.border, line.str() + " first");
        expectNear(disk->getVertexCoordinates(1), c.second, line.str() + " second");
        const double radius = (c.border - c.centre).length();
        for (const osg::Vec3d& v : disk->getAllVertexCoordinates())
        {
            EXPECT_NEAR((v - c.centre).length(), radius, 1e-5) << line.str();
            EXPECT_NEAR((v - c.centre) * axis, 0.0, 1e-5) << line.str();
        }
    }
}

// ------------------------------------------------------------ sphere

TEST_F(ShapeCreationScriptTest, SphereMatchesTheWorkedExampleFacesOutwardsAndUndoesToTheSameBytes)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    EXPECT_EQ(run("print(zelk.createSphere(0,0,0, 1,0,0, 12, 12))\n"), "o2\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<fltapi::FaceRecord*> faces = polygons(model, "o2");
    ASSERT_EQ(faces.size(), 144u);
    size_t triangles = 0, quads = 0, vertices = 0;
    for (fltapi::FaceRecord* f : faces)
    {
        triangles += f->getNumVertices() == 3;
        quads += f->getNumVertices() == 4;
        vertices += static_cast<size_t>(f->getNumVertices());
    }
    EXPECT_EQ(triangles, 24u);
    EXPECT_EQ(quads, 120u);
    EXPECT_EQ(vertices, 552u);
    ASSERT_EQ(faces.front()->getNumVertices(), 3);
    expectNear(faces.front()->getVertexCoordinates(0), {0.2588191, 0, -0.9659258}, "first polygon");
    expectNear(faces.front()->getVertexCoordinates(1), {0, 0, -1}, "first polygon");
    expectNear(faces.front()->getVertexCoordinates(2), {0.2241439, 0.1294095, -0.9659258}, "first polygon");
    ASSERT_EQ(faces[12]->getNumVertices(), 4);
    expectNear(faces[12]->getVertexCoordinates(0), {0.5, 0, -0.8660254}, "first quadrilateral");
    ASSERT_EQ(faces.back()->getNumVertices(), 3);
    expectNear(faces.back()->getVertexCoordinates(0), {0, 0, 1}, "last polygon");
    expectNear(faces.back()->getVertexCoordinates(1), {0.2241439, -0.1294096, 0.9659258}, "last polygon");
    expectNear(faces.back()->getVertexCoordinates(2), {0.2588191, 0, 0.9659258}, "last polygon");
    expectOutward(faces, {0, 0, 0}, "12 by 12");
    EXPECT_NE(model->getSelectionSet()->getSelection(typeid(ObjectSelection)), nullptr);

    const Command* command = lastCommand(model, "Create Sphere");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.createSphere(0,0,0, 1,0,0, 12, 12)");
    EXPECT_EQ(command->getDescriptionText(),
              "--\n-- zelk.createSphere(centerX, centerY, centerZ, borderX, borderY, borderZ, numRows, "
              "numSegments)\n-- Creates a sphere.\n-- centerX, centerY, centerZ: The center coordinate.\n-- borderX, "
              "borderY, borderZ: The border coordinate.\n-- numRows: The number of rows in the sphere.\n-- "
              "numSegments: The number of segments in the sphere.\n-- returns: The name of the created sphere object "
              "node, empty string if no sphere was created.\n");
    const std::string firstName = faces.front()->getName(), lastName = faces.back()->getName();
    const std::vector<unsigned char> created = bytes(model);
    expectUndoRedoAndReplay(model, "Create Sphere", original, created, "zelk.createSphere(0,0,0, 1,0,0, 12, 12)");
    // Redo gave the object and its polygons their names again.
    model->getCommandHistory().undo();
    model->getCommandHistory().redo();
    const std::vector<fltapi::FaceRecord*> again = polygons(model, "o2");
    ASSERT_EQ(again.size(), 144u);
    EXPECT_EQ(again.front()->getName(), firstName);
    EXPECT_EQ(again.back()->getName(), lastName);
    EXPECT_EQ(bytes(model), created);
}

TEST_F(ShapeCreationScriptTest, SpheresOfFewRowsAndAnyBorderDirectionFaceOutwards)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // Two rows: a double pyramid with its equator at the centre's height.
    EXPECT_EQ(run("print(zelk.createSphere(1,2,3, 1,2,5, 2, 3))\n"), "o2\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<fltapi::FaceRecord*> pyramid = polygons(model, "o2");
    ASSERT_EQ(pyramid.size(), 6u);
    for (fltapi::FaceRecord* f : pyramid)
    {
        ASSERT_EQ(f->getNumVertices(), 3);
        int equator = 0;
        for (const osg::Vec3d& v : f->getAllVertexCoordinates()) equator += std::fabs(v.z() - 3.0) < 1e-6;
        EXPECT_EQ(equator, 2);
    }
    expectOutward(pyramid, {1, 2, 3}, "2 by 3");

    // The border point only sets the radius.
    run("zelk.createSphere(0,0,0, 2,0,0, 5, 7)\nzelk.createSphere(0,0,0, 0,0,2, 5, 7)\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<fltapi::FaceRecord*> a = polygons(model, "o3"), b = polygons(model, "o4");
    ASSERT_EQ(a.size(), 35u);
    ASSERT_EQ(b.size(), a.size());
    for (size_t k = 0; k < a.size(); ++k) EXPECT_EQ(a[k]->getAllVertexCoordinates(), b[k]->getAllVertexCoordinates());
    expectOutward(a, {0, 0, 0}, "5 by 7");
}

// ------------------------------------------------------------ refusals

TEST_F(ShapeCreationScriptTest, PointsThatAreNoNumbersOrTooFarOutAreRefusedAndChangeNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    struct Case
    {
        const char* line;
        const char* message;
        bool error; ///< a Lua error that stops the script; else the tool's warning and an empty name
    };
    const std::string disk = "The disk was not created: its vertices would lie beyond the coordinates a model can hold.";
    const std::string sphere =
        "The sphere was not created: its vertices would lie beyond the coordinates a model can hold.";
    const std::string counts = "The sphere was not created: it needs from 1 to 1024 rows and segments.";
    const std::string segments = "The disk was not created: it needs from 3 to 1024 segments.";
    const Case cases[] = {
        {"zelk.createDisk(0,0,0, 1,0,0, 0,0,1/0, 12)", "Invalid normal for creating disk.", true},
        {"zelk.createDisk(0,0,0, 1,0,0, 1e39,0,1, 8)", "Invalid normal for creating disk.", true},
        {"zelk.createDisk(0/0,0,0, 1,0,0, 0,0,1, 12)", "Invalid center for creating disk.", true},
        {"zelk.createDisk(0,0,0, 1,-1/0,0, 0,0,1, 12)", "Invalid border for creating disk.", true},
        {"zelk.createSphere(0,0,1/0, 1,0,0, 12, 12)", "Invalid center for creating sphere.", true},
        {"zelk.createSphere(0,0,0, 0/0,0,0, 12, 12)", "Invalid border for creating sphere.", true},
        // Finite points whose shape is not: far out, far apart, beyond single precision.
        {"print(zelk.createDisk(0,0,0, 1e308,0,0, 0,0,1, 8))", disk.c_str(), false},
        {"print(zelk.createDisk(-1e308,0,0, 1e308,0,0, 0,0,1, 8))", disk.c_str(), false},
        {"print(zelk.createDisk(0,0,0, 1e39,0,0, 0,0,1, 8))", disk.c_str(), false},
        {"print(zelk.createSphere(0,0,0, 1e308,0,0, 12, 12))", sphere.c_str(), false},
        {"print(zelk.createSphere(-1e308,0,0, 1e308,0,0, 12, 12))", sphere.c_str(), false},
        {"print(zelk.createSphere(0,0,0, 0,0,1e39, 4, 4))", sphere.c_str(), false},
        // Counts the tools cannot build: a disk is a polygon of at least three vertices.
        {"print(zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 1025))", segments.c_str(), false},
        {"print(zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 2))", segments.c_str(), false},
        {"print(zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 0))", segments.c_str(), false},
        {"print(zelk.createDisk(0,0,0, 1,0,0, 0,0,1, -5))", segments.c_str(), false},
        // Counts that are no int at all are refused as arguments.
        {"print(zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 1e12))", "(number has no integer representation)", true},
        {"print(zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 0/0))", "(number has no integer representation)", true},
        {"print(zelk.createSphere(0,0,0, 1,0,0, 1025, 12))", counts.c_str(), false},
        {"print(zelk.createSphere(0,0,0, 1,0,0, 12, 0))", counts.c_str(), false},
        {"print(zelk.createSphere(0,0,0, 1,0,0, -5, 12))", counts.c_str(), false},
    };
    for (const Case& c : cases)
    {
        const std::string out = run(std::string(c.line) + "\n");
        if (c.error)
        {
            EXPECT_FALSE(succeeded) << c.line;
            EXPECT_NE(error.find(c.message), std::string::npos) << c.line << ": " << error;
        }
        else
        {
            EXPECT_TRUE(succeeded) << c.line << ": " << error;
            EXPECT_EQ(out, "WARNING: " + std::string(c.message) + "\n\n") << c.line;
        }
        EXPECT_EQ(commands(model), 0u) << c.line;
        EXPECT_EQ(bytes(model), original) << c.line;
    }
}

// A normal and counts the script function passes on unchecked: the disk tool builds about
// a zero normal, a sphere of one row has its two poles.
TEST_F(ShapeCreationScriptTest, SmallCountsAndAZeroNormalAreBuiltAsGiven)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string out = run("print(zelk.createDisk(0,0,0, 1,0,0, 0,0,0, 4))\n"
                                "print(zelk.createSphere(0,0,0, 0,0,1, 1, 3))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(out, "p6\no2\n");
    // A zero axis turns nothing: every vertex lies on the mirrored border point.
    fltapi::FaceRecord* point = face(model, "p6");
    ASSERT_NE(point, nullptr);
    for (const osg::Vec3d& v : point->getAllVertexCoordinates()) expectNear(v, {-1, 0, 0}, "zero normal");
    EXPECT_EQ(polygons(model, "o2").size(), 3u);
    EXPECT_EQ(commands(model), 2u);
}

// ------------------------------------------------------------ parents and history

TEST_F(ShapeCreationScriptTest, ShapesUnderATransformedParentLieWhereOpenSceneGraphsReaderPlacesThem)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::PrimNodeRecord* g1 = find(model, "g1");
    ASSERT_NE(g1, nullptr);
    model->setCurrentParent(g1, false);
    run("zelk.createDisk(5,0,0, 6,0,0, 0,0,1, 6)\nzelk.createSphere(5,0,2, 5,0,3, 4, 6)\n");
    ASSERT_TRUE(succeeded) << error;
    fltapi::FaceRecord* disk = face(model, "p6");
    ASSERT_NE(disk, nullptr);
    EXPECT_EQ(disk->getParent(), g1);
    // Stored in g1's coordinates, at the given places in the world.
    expectNear(disk->getVertexCoordinates(0), {-1, 0, 0}, "disk, stored");
    const std::vector<fltapi::FaceRecord*> sphere = polygons(model, "o2");
    ASSERT_EQ(sphere.size(), 24u);
    EXPECT_EQ(find(model, "o2")->getParent(), g1);
    expectNear(sphere.front()->getVertexCoordinates(1), {0, 0, 1}, "south pole, stored");

    // The reader's triangles hold exactly the corners of our polygons, in the world.
    std::set<std::tuple<long, long, long>> ours, theirs;
    std::vector<fltapi::FaceRecord*> all = sphere;
    all.push_back(disk);
    all.push_back(face(model, "p5"));
    for (fltapi::FaceRecord* f : all)
    {
        const osg::Matrixd world = f->getWorldMatrix();
        for (const osg::Vec3d& c : f->getAllVertexCoordinates()) ours.insert(key(world.preMult(c)));
    }
    const std::string path = dir.file("parents.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    TriangleCollector collector;
    read->accept(collector);
    ASSERT_FALSE(collector.triangles.empty());
    size_t sphereTriangles = 0, diskTriangles = 0;
    for (const TriangleCollector::Triangle& t : collector.triangles)
    {
        for (const osg::Vec3d& p : {t.a, t.b, t.c}) theirs.insert(key(p));
        const osg::Vec3d normal = (t.b - t.a) ^ (t.c - t.a);
        const osg::Vec3d middle = (t.a + t.b + t.c) / 3.0;
        auto onSphere = [](const osg::Vec3d& p) { return std::fabs((p - osg::Vec3d(5, 0, 2)).length() - 1) < 1e-4; };
        if (onSphere(t.a) && onSphere(t.b) && onSphere(t.c))
        {
            ++sphereTriangles;
            EXPECT_GT(normal * (middle - osg::Vec3d(5, 0, 2)), 0.0) << "a sphere triangle faces inwards";
        }
        else if (std::fabs(middle.z()) < 1e-6 && (middle - osg::Vec3d(5, 0, 0)).length() < 1.0)
        {
            ++diskTriangles;
            EXPECT_GT(normal.z(), 0.0) << "a disk triangle faces down";
        }
    }
    EXPECT_EQ(ours, theirs);
    EXPECT_EQ(sphereTriangles, 6u * 2 + 6u * 2 * 2);
    EXPECT_EQ(diskTriangles, 4u);
}

TEST_F(ShapeCreationScriptTest, RedoOfACreationHandsItsNewRecordsToTheCommandsThatFollow)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    struct Case
    {
        const char* create;
        const char* name;
    };
    const Case cases[] = {{"zelk.createDisk(0,0,0, 1,0,0, 0,0,1, 5)", "Create Disk"},
                          {"zelk.createSphere(0,0,0, 1,0,0, 3, 4)", "Create Sphere"}};
    for (const Case& c : cases)
    {
        run(std::string(c.create) + "\nzelk.move(1,2,3)\n");
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> moved = bytes(model);
        CommandHistory& history = model->getCommandHistory();
        history.undo();
        history.undo();
        history.redo();
        history.redo();
        EXPECT_EQ(bytes(model), moved) << c.name << ": the move applied to the new records";
        history.undo();
        history.undo();
        history.redo();
        EXPECT_NE(lastCommand(model, c.name), nullptr);
        history.redo();
        EXPECT_EQ(bytes(model), moved) << c.name << ": twice";
    }
}

} // namespace shapescripttest

namespace shapescripttest {

TEST_F(ShapeCreationScriptTest, RedoWhoseParentLeftTheDatabaseCreatesNothingAndKeepsTheHistoryOnItsRecords)
{
    const char* const lines[] = {"zelk.createDisk(5,0,0, 6,0,0, 0,0,1, 6)", "zelk.createSphere(5,0,2, 5,0,3, 4, 6)"};
    const std::string original = tree;
    int copy = 0;
    for (const char* line : lines)
    {
        // Each case on a document of its own.
        tree = dir.file("tree" + std::to_string(++copy) + ".flt");
        {
            std::ifstream in(original, std::ios::binary);
            std::ofstream(tree, std::ios::binary) << in.rdbuf();
        }
        Model* model = open();
        ASSERT_NE(model, nullptr);
        auto* g1 = find(model, "g1");
        ASSERT_NE(g1, nullptr);
        model->setCurrentParent(g1, false);
        run(std::string(line) + "\n");
        ASSERT_TRUE(succeeded) << error;
        ASSERT_EQ(g1->getNumPrimaryChildren(), 1u) << line;
        CommandHistory& history = model->getCommandHistory();
        history.undo();
        // The parent goes away behind the history's back (as a script that does not record could).
        osg::ref_ptr<fltapi::PrimNodeRecord> parent = g1;
        fltapi::PrimNodeRecord* header = model->getFltFile()->getHeader();
        header->removeChild(parent.get());
        model->getSync()->removeRecords(header, {parent}, true, false);
        model->setCurrentParent(nullptr, false);
        const std::vector<unsigned char> without = bytes(model);
        history.redo();
        EXPECT_EQ(bytes(model), without) << line << ": nothing re-created";
        EXPECT_EQ(parent->getNumPrimaryChildren(), 0u) << line;
        history.undo();
        EXPECT_EQ(bytes(model), without) << line;
        history.redo();
        EXPECT_EQ(bytes(model), without) << line;
    }
}

} // namespace shapescripttest
