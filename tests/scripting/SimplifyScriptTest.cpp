// zelk.simplify without a window: a grid keeps its outline, closed meshes stay
// closed, face groups keep their seam, undo gives the bytes back and the line
// replays; faces left out are told once; refusals change nothing.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/SimplifyTool.h>

#include <display/DisplaySync.h>
#include <selection/FaceSelection.h>
#include <selection/SelectionSet.h>

#include <fltapi/ExternalReferences.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <map>

using scripttest::DocumentScriptTest;

namespace simplifyscripttest {

using Point = std::array<long long, 3>;
using Segment = std::pair<Point, Point>;
using Triangle = std::vector<osg::Vec3d>;

Point key(const osg::Vec3d& p)
{
    return {std::llround(p.x() * 1e6), std::llround(p.y() * 1e6), std::llround(p.z() * 1e6)};
}

/// An n × n grid of unit squares at z = 0, each split into two triangles.
std::vector<Triangle> grid(int n, int fromX = 0)
{
    std::vector<Triangle> triangles;
    for (int i = fromX; i < fromX + n; ++i)
        for (int j = 0; j < n; ++j)
        {
            const osg::Vec3d a(i, j, 0), b(i + 1, j, 0), c(i + 1, j + 1, 0), d(i, j + 1, 0);
            triangles.push_back({a, b, c});
            triangles.push_back({a, c, d});
        }
    return triangles;
}

/// A closed torus of `around` × `across` quadrilaterals, each split in two.
std::vector<Triangle> torus(int around, int across)
{
    auto at = [&](int i, int j) {
        const double u = 2 * osg::PI * (i % around) / around, v = 2 * osg::PI * (j % across) / across;
        return osg::Vec3d((3 + std::cos(v)) * std::cos(u), (3 + std::cos(v)) * std::sin(u), std::sin(v));
    };
    std::vector<Triangle> triangles;
    for (int i = 0; i < around; ++i)
        for (int j = 0; j < across; ++j)
        {
            triangles.push_back({at(i, j), at(i + 1, j), at(i + 1, j + 1)});
            triangles.push_back({at(i, j), at(i + 1, j + 1), at(i, j + 1)});
        }
    return triangles;
}

std::vector<fltapi::FaceRecord*> faces(fltapi::PrimNodeRecord* parent)
{
    std::vector<fltapi::FaceRecord*> found;
    for (fltapi::Record* child : parent->getChildrenWithOpcode(5)) found.push_back(static_cast<fltapi::FaceRecord*>(child));
    return found;
}

/// How many faces of `list` use each side, sides taken either way round.
std::map<Segment, int> sides(const std::vector<fltapi::FaceRecord*>& list)
{
    std::map<Segment, int> uses;
    for (fltapi::FaceRecord* face : list)
    {
        const std::vector<osg::Vec3d> c = face->getAllVertexCoordinates();
        for (size_t i = 0; i < c.size(); ++i)
        {
            Point a = key(c[i]), b = key(c[(i + 1) % c.size()]);
            if (b < a) std::swap(a, b);
            ++uses[{a, b}];
        }
    }
    return uses;
}

std::set<Segment> boundary(const std::vector<fltapi::FaceRecord*>& list)
{
    std::set<Segment> found;
    for (const auto& side : sides(list))
        if (side.second == 1) found.insert(side.first);
    return found;
}

/// True when the sides used by one face run along the border of the square from the
/// origin to (n, n) and make up its whole length: the outline as it was, whichever of
/// its straight-line corners stay.
bool keepsOutline(const std::vector<fltapi::FaceRecord*>& list, int n)
{
    const long long side = n * 1000000LL;
    double length = 0;
    for (const Segment& s : boundary(list))
    {
        const Point &a = s.first, &b = s.second;
        const bool along = (a[0] == b[0] && (a[0] == 0 || a[0] == side)) || (a[1] == b[1] && (a[1] == 0 || a[1] == side));
        if (!along || a[2] != 0 || b[2] != 0) return false;
        length += std::hypot(double(a[0] - b[0]), double(a[1] - b[1])) / 1e6;
    }
    return std::fabs(length - 4.0 * n) < 1e-9;
}

/// The signed area of the faces seen from +z: folds subtract.
double areaFromAbove(const std::vector<fltapi::FaceRecord*>& list)
{
    double area = 0;
    for (fltapi::FaceRecord* face : list)
    {
        const std::vector<osg::Vec3d> c = face->getAllVertexCoordinates();
        area += ((c[1] - c[0]) ^ (c[2] - c[0])).z() / 2;
    }
    return area;
}

class SimplifyScriptTest : public DocumentScriptTest
{
protected:
    /// One object "o" with the given triangles, written and opened. With `twoColours`
    /// the first half is red and the second blue, so that they make two face groups.
    Model* openWith(const std::vector<Triangle>& triangles, bool twoColours = false)
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        for (size_t i = 0; i < triangles.size(); ++i)
        {
            fltapi::FaceRecord* face = b.face(o, triangles[i]);
            if (!twoColours) continue;
            const bool second = i >= triangles.size() / 2;
            displaytest::Builder::setColour(face, second ? 0 : 255, 0, second ? 255 : 0, 0);
        }
        writeTree(b);
        return open();
    }
    size_t selectedFaces(Model* model)
    {
        auto* selection = dynamic_cast<FaceSelection*>(model->getSelectionSet()->getSelection(typeid(FaceSelection)));
        return selection ? selection->getRecords().size() : 0;
    }
};

TEST_F(SimplifyScriptTest, AGridKeepsItsOutlineAndAClosedMeshStaysClosed)
{
    struct Case
    {
        const char* name;
        std::vector<Triangle> triangles;
        const char* call;
        size_t atMost; // faces left
        bool closed;
    };
    const std::vector<Case> cases = {
        {"grid to half", grid(12), "zelk.simplify(0.5, 0, 0, 0, true)", 200, false},
        {"grid to a tenth", grid(12), "zelk.simplify(0.9, 0, 0, 0, true)", 120, false},
        {"grid by deviation", grid(12), "zelk.simplify(0.9, 0.5, 0, 0, false)", 120, false},
        {"torus to half", torus(48, 24), "zelk.simplify(0.5, 0, 0, 0, true)", 1200, true},
        {"torus to a tenth", torus(48, 24), "zelk.simplify(0.9, 0, 0, 0, true)", 300, true},
        {"torus by deviation", torus(48, 24), "zelk.simplify(0.9, 1, 0, 0, false)", 300, true},
    };
    for (const Case& c : cases)
    {
        Model* model = openWith(c.triangles);
        ASSERT_NE(model, nullptr) << c.name;
        fltapi::PrimNodeRecord* o = find(model, "o");
        EXPECT_EQ(run(std::string("zelk.selectByName('o')\nprint(") + c.call + ")\n"), "true\n") << c.name;
        ASSERT_TRUE(succeeded) << error;
        const std::vector<fltapi::FaceRecord*> made = faces(o);
        EXPECT_LE(made.size(), c.atMost) << c.name;
        EXPECT_GT(made.size(), c.atMost / 4) << c.name;
        EXPECT_EQ(selectedFaces(model), made.size()) << c.name;
        for (fltapi::FaceRecord* face : made) EXPECT_EQ(face->getNumVertices(), 3) << c.name;
        if (c.closed)
            EXPECT_TRUE(boundary(made).empty()) << c.name;
        else
        {
            // Boundary corners never move and no fold hides part of the plane.
            EXPECT_TRUE(keepsOutline(made, 12)) << c.name;
            EXPECT_NEAR(areaFromAbove(made), 144.0, 1e-9) << c.name;
        }
        run("zelk.closeAllModels()\n");
    }
}

TEST_F(SimplifyScriptTest, UndoGivesTheBytesBackAndTheLineReplays)
{
    Model* model = openWith(torus(16, 8));
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('o')\nprint(zelk.simplify(0.5, 0.3, 0, 0, 0))\n"), "true\n");
    const std::vector<unsigned char> after = bytes(model);
    const Command* command = lastCommand(model, "Simplify");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.simplify(0.5, 0.3, 0, 0, false)");
    EXPECT_EQ(command->getDescriptionText().find(
                  "--\n-- zelk.simplify(level, weightRatio, boundaryLevel, boundaryWeightRatio, vertexWeightEqual)\n"),
              0u);
    EXPECT_NE(command->getDescriptionText().find("-- returns: true if any geometry was simplified.\n"), std::string::npos);
    expectUndoRedoAndReplay(model, "Simplify", before, after, "zelk.simplify(0.5, 0.3, 0, 0, false)");

    // OpenSceneGraph's reader finds the same closed surface.
    const std::string path = dir.file("torus.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    EXPECT_EQ(displaytest::collectCorners(*read).triangles.size(), faces(find(model, "o")).size() * 3);
}

TEST_F(SimplifyScriptTest, ARunsMeshDestroyedOnAThreadLeavesTheNextRunTheSameBytes)
{
    // Each run's mesh goes on a thread of its own once written; the next run (after an
    // undo) builds its mesh from the pools it gave back and writes the same.
    Model* model = openWith(torus(24, 12));
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('o')\nprint(zelk.simplify(0.8, 0, 0, 0, true))\n"), "true\n");
    const std::vector<unsigned char> first = bytes(model);
    EXPECT_NE(first, before);
    for (int round = 0; round < 2; ++round)
    {
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << round;
        EXPECT_EQ(run("zelk.selectByName('o')\nprint(zelk.simplify(0.8, 0, 0, 0, true))\n"), "true\n") << round;
        EXPECT_EQ(bytes(model), first) << round;
    }
}

TEST_F(SimplifyScriptTest, CornersKeptInAStoreWriteAsCornersInVertexRecords)
{
    // A grid of each vertex kind (plain, with a normal, with both, with texture
    // coordinates), one of them translated: the same bytes either way, and undo and
    // redo back to them.
    std::vector<unsigned char> written[2];
    for (bool stored : {true, false})
    {
        displaytest::Builder b;
        const int kinds[] = {fltapi::VertexRecord::OPCODE, fltapi::NormalVertexRecord::OPCODE,
                             fltapi::NormalTextureVertexRecord::OPCODE, fltapi::TextureVertexRecord::OPCODE};
        for (int k = 0; k < 4; ++k)
        {
            fltapi::PrimNodeRecord* o = b.node(b.header, 4);
            o->setName("o" + std::to_string(k), true);
            if (k == 2) b.translate(o, osg::Vec3d(0.25, -3, 7));
            for (const Triangle& t : grid(6))
            {
                auto* face = b.add<fltapi::FaceRecord>(o, 5);
                auto* list = b.add<fltapi::VertexListRecord>(face, 72);
                for (const osg::Vec3d& c : t)
                {
                    osg::ref_ptr<fltapi::Record> v = b.file->createRecord(kinds[k]);
                    fltapi::setVertexCoordinates(v.get(), c);
                    const osg::Vec3f n(float(c.x()) * 0.1f, float(c.y()) * 0.05f, 1.0f);
                    const osg::Vec2f uv(float(c.x()) / 6, float(c.y()) / 6);
                    if (auto* normal = dynamic_cast<fltapi::NormalVertexRecord*>(v.get())) normal->setNormal(n);
                    if (auto* both = dynamic_cast<fltapi::NormalTextureVertexRecord*>(v.get()))
                    {
                        both->setNormal(n);
                        both->setUv(uv);
                    }
                    if (auto* texture = dynamic_cast<fltapi::TextureVertexRecord*>(v.get())) texture->setUv(uv);
                    list->addVertex(v.get());
                }
            }
        }
        writeTree(b);
        simplification::keepCornersInStore(stored);
        Model* model = open();
        ASSERT_NE(model, nullptr);
        const std::vector<unsigned char> original = bytes(model);
        run("zelk.selectByName('o0', 'o1', 'o2', 'o3')\nassert(zelk.simplify(0.6, 0, 0.4, 0, true))\n");
        simplification::keepCornersInStore(true);
        ASSERT_TRUE(succeeded) << error;
        const auto* simplify = dynamic_cast<const SimplifyCommand*>(lastCommand(model, "Simplify"));
        ASSERT_NE(simplify, nullptr);
        ASSERT_EQ(simplify->getAddedFaces().size(), 4u);
        for (const auto& entry : simplify->getAddedFaces())
        {
            ASSERT_FALSE(entry.second.empty());
            EXPECT_EQ(entry.second.front()->getVertexList()->isDeferred(), stored);
        }
        written[stored] = bytes(model);
        EXPECT_NE(written[stored], original);
        CommandHistory& history = model->getCommandHistory();
        history.undo();
        EXPECT_EQ(bytes(model), original) << stored;
        history.redo();
        EXPECT_EQ(bytes(model), written[stored]) << stored;
        run("zelk.closeModel()\n");
    }
    EXPECT_EQ(written[0], written[1]);
}

TEST_F(SimplifyScriptTest, FacesSelectedOutOfTheirParentsOrderGoBackToTheirPlacesOnUndo)
{
    // The first face made goes last among its siblings: a selection of faces (in the
    // order they were made) then comes in another order than their parent's.
    Model* model = openWith(torus(16, 8));
    ASSERT_NE(model, nullptr);
    fltapi::PrimNodeRecord* o = find(model, "o");
    const std::vector<fltapi::FaceRecord*> all = faces(o);
    ASSERT_GT(all.size(), 2u);
    osg::ref_ptr<fltapi::FaceRecord> first = all.front();
    o->removeChildRefs({first.get()});
    o->addChild(first.get(), true);
    model->getSync()->updateRecords(Sync::RecordSet{o}, true, false, true);
    const std::vector<unsigned char> before = bytes(model);
    FaceSelection::Records records;
    for (fltapi::FaceRecord* face : all) records.insert(face);
    FaceSelection selection(model->getSync(), records);
    model->getSelectionSet()->setSelection(&selection, false);
    EXPECT_EQ(run("print(zelk.simplify(0.5, 0, 0, 0, true))\n"), "true\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> after = bytes(model);
    EXPECT_NE(after, before);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(faces(o).back(), first.get());
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), after);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
}

TEST_F(SimplifyScriptTest, FacesOfOtherAttributesKeepTheirSeam)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    // Two 6 × 6 grids side by side along x = 6, of two colours.
    for (const Triangle& t : grid(6)) displaytest::Builder::setColour(b.face(o, t), 255, 0, 0, 0);
    for (const Triangle& t : grid(6, 6)) displaytest::Builder::setColour(b.face(o, t), 0, 0, 255, 0);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(run("zelk.selectByName('o')\nprint(zelk.simplify(0.9, 0, 0, 0, true))\n"), "true\n");
    std::vector<fltapi::FaceRecord*> red, blue;
    for (fltapi::FaceRecord* face : faces(find(model, "o")))
        (face->getAllVertexCoordinates()[0].x() + face->getAllVertexCoordinates()[1].x() +
                     face->getAllVertexCoordinates()[2].x() <
                 18
             ? red
             : blue)
            .push_back(face);
    ASSERT_FALSE(red.empty());
    ASSERT_FALSE(blue.empty());
    // Each half keeps the seam as its own boundary: no corner crosses it, the corners
    // on it stay where they were, and each half still covers its own square.
    for (const auto* half : {&red, &blue})
        for (fltapi::FaceRecord* face : *half)
            for (const osg::Vec3d& p : face->getAllVertexCoordinates())
            {
                EXPECT_TRUE(half == &red ? p.x() <= 6 : p.x() >= 6) << p.x();
                if (p.x() == 6) EXPECT_EQ(p.y(), std::round(p.y()));
            }
    EXPECT_NEAR(areaFromAbove(red), 36.0, 1e-9);
    EXPECT_NEAR(areaFromAbove(blue), 36.0, 1e-9);
}

TEST_F(SimplifyScriptTest, LeftOutFacesAreToldAndKept)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    for (const Triangle& t : grid(6)) b.face(o, t);
    b.face(o, {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}})->setName("quad", true);
    b.face(o, {{0, 0, 7}, {1, 0, 7}, {2, 0, 7}})->setName("flat", true);
    b.face(o, {{0, 0, 9}, {0, 0, 9}, {2, 0, 9}})->setName("twice", true);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::string log = run("zelk.selectByName('o')\nprint(zelk.simplify(0.5, 0, 0, 0, true))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NE(log.find("Selection contains non-triangular polygons.\nThese will be omitted from the simplification."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("2 degenerate triangles (no area) were omitted from the simplification."), std::string::npos)
        << log;
    EXPECT_NE(log.find("true"), std::string::npos) << log;
    for (const char* kept : {"quad", "flat", "twice"}) EXPECT_NE(face(model, kept), nullptr) << kept;
}

TEST_F(SimplifyScriptTest, RefusalsChangeNothing)
{
    Model* model = openWith(grid(4));
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    struct Case
    {
        const char* script;
        const char* why;
    };
    const std::vector<Case> cases = {
        {"print(zelk.simplify(0.5, 0, 0, 0, true))\n", "nothing selected"},
        {"zelk.selectByName('o')\nprint(zelk.simplify(0, 0, 0, 0, true))\n", "level 0 collapses nothing"},
        {"zelk.selectByName('o')\nprint(zelk.simplify(1.5, 0, 0, 0, true))\n", "a level above 1 collapses nothing"},
        {"zelk.selectByName('o')\nprint(zelk.simplify(-1, 0, -1, 0, true))\n", "a level below 0"},
    };
    for (const Case& c : cases)
    {
        EXPECT_EQ(run(c.script), "false\n") << c.why;
        EXPECT_TRUE(succeeded) << c.why << error;
    }
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(lastCommand(model, "Simplify"), nullptr);
    run("zelk.selectByName('o')\nzelk.simplify(0.5, 0, 0, 0)\n");
    EXPECT_FALSE(succeeded) << "the vertex weighting is required";
    run("zelk.selectByName('o')\nzelk.simplify('half', 0, 0, 0, true)\n");
    EXPECT_FALSE(succeeded) << "the level is a number";
    // A level or weight ratio that is no number is refused, not simplified with.
    for (const char* call : {"zelk.simplify(0/0, 0, 0/0, 0, true)", "zelk.simplify(0.5, 0/0, 0, 0, true)",
                             "zelk.simplify(0.5, 0, 1/0, 0, true)", "zelk.simplify(0.5, 0, 0, -1/0, true)"})
    {
        run(std::string("zelk.selectByName('o')\n") + call + "\n");
        EXPECT_FALSE(succeeded) << call;
        EXPECT_NE(error.find("Invalid simplify parameter."), std::string::npos) << call << ": " << error;
    }
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(lastCommand(model, "Simplify"), nullptr);
}

TEST_F(SimplifyScriptTest, ALoneTriangleGoesAtAnyBoundaryLevel)
{
    Model* model = openWith({{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}});
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    // A lone triangle: any boundary collapse takes its only face.
    EXPECT_EQ(run("zelk.selectByName('o')\nprint(zelk.simplify(0, 0, 0.01, 0, true))\n"), "true\n");
    EXPECT_TRUE(faces(find(model, "o")).empty());
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
}

TEST_F(SimplifyScriptTest, ExternallyReferencedTrianglesAreRefused)
{
    displaytest::Builder b;
    auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(b.header, 63));
    ASSERT_NE(x1, nullptr);
    x1->setFilename("ext.flt");
    displaytest::Builder e;
    fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
    xo->setName("xo", true);
    for (const Triangle& t : grid(3)) e.face(xo, t);
    ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    const std::string log = run("zelk.selectByName('xo')\nprint(zelk.simplify(0.5, 0, 0, 0, true))\n");
    EXPECT_NE(log.find("Can't modify externally referenced geometry."), std::string::npos) << log;
    EXPECT_NE(log.find("false"), std::string::npos) << log;
    EXPECT_EQ(bytes(model), before);
}

TEST_F(SimplifyScriptTest, TransformedNodesAreWrittenBackInTheirOwnFrame)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* g = b.node(b.header, 2);
    g->setName("g", true);
    b.translate(g, osg::Vec3d(100, 0, 0));
    fltapi::PrimNodeRecord* o = b.node(g, 4);
    o->setName("o", true);
    for (const Triangle& t : grid(8)) b.face(o, t);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    EXPECT_EQ(run("zelk.selectByName('g')\nprint(zelk.simplify(0.8, 0, 0, 0, true))\n"), "true\n");
    const std::vector<fltapi::FaceRecord*> made = faces(find(model, "o"));
    EXPECT_LT(made.size(), 128u);
    EXPECT_TRUE(keepsOutline(made, 8));
    EXPECT_NEAR(areaFromAbove(made), 64.0, 1e-9);
}

TEST_F(SimplifyScriptTest, AHeldClosedModelStaysClosed)
{
    ZELK_REQUIRE_SHARED_DATA();
    // The cow holds a mesh record: OpenSceneGraph's converter gives its 5804 triangles
    // as an OBJ file, which the import turns into faces.
    if (std::system("command -v osgconv >/dev/null 2>&1") != 0) GTEST_SKIP() << "osgconv is not installed";
    const std::string obj = dir.file("cow.obj");
    ASSERT_EQ(std::system(("osgconv " + zelktest::sharedFltDir() + "/osg/cow.flt " + obj + " >/dev/null 2>&1").c_str()),
              0);
    for (const char* level : {"0.5", "0.9"})
    {
        run("zelk.closeAllModels()\nzelk.importModel('" + obj + "', '" + dir.file("cow.flt") + "')\n");
        ASSERT_TRUE(succeeded) << error;
        Model* model = gui->getCurrentModel();
        ASSERT_NE(model, nullptr);
        auto all = [&] {
            std::vector<fltapi::FaceRecord*> found;
            for (fltapi::Record* record : model->getFltFile()->getHeader()->findDescendants(5, false))
                found.push_back(static_cast<fltapi::FaceRecord*>(record));
            return found;
        };
        const std::vector<fltapi::FaceRecord*> original = all();
        ASSERT_EQ(original.size(), 5804u);
        ASSERT_TRUE(boundary(original).empty());
        const std::vector<unsigned char> before = bytes(model);
        EXPECT_EQ(run(std::string("zelk.selectAll('polygon')\nprint(zelk.simplify(") + level + ", 0, 0, 0, true))\n"),
                  "true\n");
        ASSERT_TRUE(succeeded) << error;
        const std::vector<fltapi::FaceRecord*> made = all();
        EXPECT_LT(made.size(), original.size() * (std::string(level) == "0.5" ? 6 : 2) / 10) << level;
        EXPECT_TRUE(boundary(made).empty()) << level;
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << level;
    }
}

/// What a simplified mesh amounts to: each remaining face's corners (positions and
/// weights) in face order, the faces removed and the largest cost.
std::vector<double> meshState(const SimplifyTool::SimplifyVisitor& mesh)
{
    std::vector<double> state = {double(mesh.getRemovedFaceCount()), mesh.getLargestCost()};
    for (const auto& entry : mesh.getGroups())
        for (const SimplifyTool::FaceGroup& group : entry.second)
            for (const SimplifyTool::Face* face : mesh.remainingFaces(group))
                for (const SimplifyTool::Vertex* corner : face->corners)
                {
                    state.insert(state.end(), {corner->position.x(), corner->position.y(), corner->position.z()});
                    state.push_back(corner->weight);
                }
    return state;
}

TEST_F(SimplifyScriptTest, OneMeshTakenThroughManyLevelsEndsAsAFreshRunAtEach)
{
    // Levels up and down, with the weighting or the boundary level changing between;
    // the grid has a boundary, the torus none, and two colours make two groups.
    std::vector<Triangle> twoColours = grid(6);
    for (const Triangle& t : grid(6, 6)) twoColours.push_back(t);
    const std::vector<std::pair<const char*, std::vector<Triangle>>> meshes = {
        {"grid", grid(10)}, {"torus", torus(24, 12)}, {"two groups", twoColours}};
    std::vector<SimplifyParameters> steps;
    for (double level : {0.1, 0.4, 0.4, 0.9, 0.3, 0.95, 1.5, 0.6})
        for (double weightRatio : {0.0, 0.5})
            for (double boundaryLevel : {0.0, 0.3})
            {
                SimplifyParameters p;
                p.level = level;
                p.weightRatio = weightRatio;
                p.boundaryLevel = boundaryLevel;
                p.boundaryWeightRatio = 0.5;
                p.vertexWeightEqual = weightRatio == 0.0;
                steps.push_back(p);
            }
    // Levels rising with one weighting, as a slider moves.
    for (double level : {0.05, 0.2, 0.5, 0.7, 0.9, 0.99, 1.0})
    {
        SimplifyParameters p;
        p.level = level;
        steps.push_back(p);
    }
    for (const auto& mesh : meshes)
    {
        Model* model = openWith(mesh.second, std::string(mesh.first) == "two groups");
        ASSERT_NE(model, nullptr);
        run("zelk.selectByName('o')\n");
        ASSERT_TRUE(succeeded) << error;
        {
            // The meshes hold the model's faces: they go before the model does.
            SimplifyTool::SimplifyVisitor kept;
            kept.collect(model->getSelectionSet(), steps.front());
            for (const SimplifyParameters& p : steps)
            {
                kept.simplify(p);
                SimplifyTool::SimplifyVisitor fresh;
                fresh.collect(model->getSelectionSet(), p);
                fresh.simplify(p);
                EXPECT_EQ(meshState(kept), meshState(fresh))
                    << mesh.first << " level " << p.level << " weight ratio " << p.weightRatio << " boundary level "
                    << p.boundaryLevel;
            }
        }
        run("zelk.closeAllModels()\n");
    }
}

TEST_F(SimplifyScriptTest, CornersReadOnSeveralThreadsBuildTheMeshOfOneThread)
{
    // The torus with faces left out among its triangles: a quadrilateral, a triangle
    // with two corners on one point and one with its corners in line.
    std::vector<Triangle> faces = torus(24, 12);
    faces.insert(faces.begin() + 100, {osg::Vec3d(0, 0, 5), osg::Vec3d(1, 0, 5), osg::Vec3d(1, 1, 5), osg::Vec3d(0, 1, 5)});
    faces.insert(faces.begin() + 7, {osg::Vec3d(0, 0, 6), osg::Vec3d(0, 0, 6), osg::Vec3d(1, 0, 6)});
    faces.push_back({osg::Vec3d(0, 0, 7), osg::Vec3d(1, 0, 7), osg::Vec3d(2, 0, 7)});
    Model* model = openWith(faces);
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o')\n");
    ASSERT_TRUE(succeeded) << error;
    {
        SimplifyParameters p;
        p.level = 0.7;
        SimplifyTool::SimplifyVisitor one;
        one.setReadingGrain(std::numeric_limits<size_t>::max());
        one.collect(model->getSelectionSet(), p);
        ASSERT_EQ(one.getFaceCount(), faces.size() - 3);
        EXPECT_EQ(one.getNonTriangles(), 1u);
        EXPECT_EQ(one.getDegenerate(), 2u);
        one.simplify(p);
        for (size_t grain : {1u, 5u, 40u, 150u})
        {
            SimplifyTool::SimplifyVisitor several;
            several.setReadingGrain(grain);
            several.collect(model->getSelectionSet(), p);
            EXPECT_EQ(several.getFaceCount(), one.getFaceCount()) << grain;
            EXPECT_EQ(several.getNonTriangles(), one.getNonTriangles()) << grain;
            EXPECT_EQ(several.getDegenerate(), one.getDegenerate()) << grain;
            ASSERT_EQ(several.getSourceFaces().size(), one.getSourceFaces().size());
            EXPECT_EQ(several.getSourceFaces().begin()->second, one.getSourceFaces().begin()->second) << grain;
            several.simplify(p);
            EXPECT_EQ(meshState(several), meshState(one)) << grain;
        }
    }
    run("zelk.closeAllModels()\n");
    // A grid of two colours: its boundary vertices weighed by their corners' angles on
    // each share, and its faces told from the first group's prototype on each.
    model = openWith(grid(12), true);
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o')\n");
    ASSERT_TRUE(succeeded) << error;
    {
        SimplifyParameters p;
        p.level = 0.6;
        p.boundaryLevel = 0.3;
        SimplifyTool::SimplifyVisitor one;
        one.setReadingGrain(std::numeric_limits<size_t>::max());
        one.collect(model->getSelectionSet(), p);
        one.simplify(p);
        for (size_t grain : {1u, 7u, 60u})
        {
            SimplifyTool::SimplifyVisitor several;
            several.setReadingGrain(grain);
            several.collect(model->getSelectionSet(), p);
            several.simplify(p);
            EXPECT_EQ(meshState(several), meshState(one)) << grain;
        }
    }
    run("zelk.closeAllModels()\n");
}

TEST_F(SimplifyScriptTest, ALargeGroupsRemainingFacesComeOnceEachByIdAsASortGivesThem)
{
    // Enough faces for the table by id, and a second run on one visitor (ids that do not
    // start at 0).
    Model* model = openWith(torus(64, 40));
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o')\n");
    ASSERT_TRUE(succeeded) << error;
    {
        SimplifyTool::SimplifyVisitor mesh;
        mesh.collect(model->getSelectionSet(), SimplifyParameters());
        for (double level : {0.5, 0.2})
        {
            SimplifyParameters p;
            p.level = level;
            mesh.simplify(p);
            mesh.rebuildMesh();
            mesh.simplify(p);
            ASSERT_EQ(mesh.getGroups().size(), 1u);
            const SimplifyTool::FaceGroup& group = mesh.getGroups().front().second.front();
            std::vector<SimplifyTool::Face*> sorted;
            for (const SimplifyTool::Edge* edge : group.edges)
                sorted.insert(sorted.end(), edge->faces.begin(), edge->faces.end());
            std::sort(sorted.begin(), sorted.end(), SimplifyTool::IdLess());
            sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
            ASSERT_GE(sorted.size(), 4096u / 3);
            EXPECT_EQ(mesh.remainingFaces(group), sorted) << level;
        }
    }
    run("zelk.closeAllModels()\n");
}

/// A grid whose two shortest interior edges have their middles on the corners of a
/// triangle standing across it (one face group): the first collapse puts a vertex on
/// another's position, and the second makes an edge of the standing triangle's end
/// positions.
std::vector<Triangle> crossedGrid()
{
    std::vector<Triangle> crossed;
    const double xs[] = {0, 1, 1.5, 2.5};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
        {
            const osg::Vec3d a(xs[i], j, 0), b(xs[i + 1], j, 0), c(xs[i + 1], j + 1, 0), d(xs[i], j + 1, 0);
            crossed.push_back({a, b, c});
            crossed.push_back({a, c, d});
        }
    crossed.push_back({osg::Vec3d(1.25, 1, 0), osg::Vec3d(1.25, 2, 0), osg::Vec3d(1.25, 1.5, 3)});
    return crossed;
}

TEST_F(SimplifyScriptTest, EdgesFoundThroughVerticesCollapseAsEdgesFoundByPositions)
{
    const std::vector<Triangle> crossed = crossedGrid();
    struct Case
    {
        const char* name;
        std::vector<Triangle> triangles;
        bool meets; // a collapse puts a vertex on another's position
    };
    const std::vector<Case> cases = {{"grid", grid(6), false}, {"torus", torus(24, 12), false}, {"crossed", crossed, true}};
    std::vector<SimplifyParameters> steps;
    for (double level : {0.1, 0.5, 0.3, 0.95})
        for (double weightRatio : {0.0, 0.5})
            for (double boundaryLevel : {0.0, 0.4})
            {
                SimplifyParameters p;
                p.level = level;
                p.weightRatio = weightRatio;
                p.boundaryLevel = boundaryLevel;
                p.boundaryWeightRatio = weightRatio;
                p.vertexWeightEqual = boundaryLevel == 0.0;
                steps.push_back(p);
            }
    for (const Case& c : cases)
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        for (const Triangle& t : c.triangles) b.face(o, t);
        writeTree(b);
        Model* model = open();
        ASSERT_NE(model, nullptr);
        run("zelk.selectByName('o')\n");
        ASSERT_TRUE(succeeded) << error;
        {
            SimplifyTool::SimplifyVisitor kept;
            kept.collect(model->getSelectionSet(), steps.front());
            for (const SimplifyParameters& p : steps)
            {
                kept.simplify(p);
                SimplifyTool::SimplifyVisitor reference;
                reference.setEdgesByPositions(true);
                reference.collect(model->getSelectionSet(), p);
                reference.simplify(p);
                EXPECT_TRUE(reference.hasEdgesByPositions());
                EXPECT_EQ(meshState(kept), meshState(reference))
                    << c.name << " level " << p.level << " weight ratio " << p.weightRatio << " boundary level "
                    << p.boundaryLevel;
                if (p.level == 0.5 && p.weightRatio == 0.0 && p.boundaryLevel == 0.0)
                    EXPECT_EQ(kept.hasEdgesByPositions(), c.meets) << c.name;
            }
        }
        run("zelk.closeAllModels()\n");
    }
}

TEST_F(SimplifyScriptTest, CostsUpdatedInAnyOrderCollapseAsCostsInIdOrder)
{
    // The costs around a new vertex go in the order their edges are met unless one of
    // them may raise the largest length; high levels make edges longer than any
    // before, with deviations and boundary weights in the costs or without.
    const std::vector<std::pair<const char*, std::vector<Triangle>>> meshes = {
        {"grid", grid(7)}, {"torus", torus(24, 12)}, {"crossed", crossedGrid()}};
    std::vector<SimplifyParameters> steps;
    for (double level : {0.3, 0.7, 0.95})
        for (double weightRatio : {0.0, 0.5, 1.0})
            for (double boundaryLevel : {0.0, 0.6})
            {
                SimplifyParameters p;
                p.level = level;
                p.weightRatio = weightRatio;
                p.boundaryLevel = boundaryLevel;
                p.boundaryWeightRatio = weightRatio;
                p.vertexWeightEqual = weightRatio != 0.5;
                steps.push_back(p);
            }
    for (const auto& mesh : meshes)
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        for (const Triangle& t : mesh.second) b.face(o, t);
        writeTree(b);
        Model* model = open();
        ASSERT_NE(model, nullptr);
        run("zelk.selectByName('o')\n");
        ASSERT_TRUE(succeeded) << error;
        for (const SimplifyParameters& p : steps)
        {
            SimplifyTool::SimplifyVisitor anyOrder, idOrder;
            idOrder.setCostsInIdOrder(true);
            anyOrder.collect(model->getSelectionSet(), p);
            idOrder.collect(model->getSelectionSet(), p);
            anyOrder.simplify(p);
            idOrder.simplify(p);
            EXPECT_TRUE(anyOrder.hasCollapsed()) << mesh.first;
            EXPECT_EQ(meshState(anyOrder), meshState(idOrder))
                << mesh.first << " level " << p.level << " weight ratio " << p.weightRatio << " boundary level "
                << p.boundaryLevel;
        }
        run("zelk.closeAllModels()\n");
    }
}

/// The lines a simplified mesh's preview draws, as end positions, sorted.
std::vector<std::array<float, 6>> linesOf(const SimplifyTool::SimplifyVisitor& mesh)
{
    std::vector<std::array<float, 6>> lines;
    for (const auto& entry : mesh.getGroups())
        for (const SimplifyTool::FaceGroup& group : entry.second)
            for (const SimplifyTool::Edge* edge : group.edges)
            {
                const osg::Vec3 a(edge->first->position), b(edge->second->position);
                lines.push_back({a.x(), a.y(), a.z(), b.x(), b.y(), b.z()});
            }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::vector<std::array<float, 6>> loggedLinesOf(const SimplifyTool::SimplifyVisitor& mesh)
{
    std::vector<std::array<float, 6>> lines;
    const SimplifyTool::LevelLog* log = mesh.getLevelLog();
    if (!log) return lines;
    const size_t at = mesh.getLoggedCollapses();
    for (size_t i = 0; i < log->born.size(); ++i)
        if (log->born[i] <= at && at < log->gone[i])
        {
            const osg::Vec3 &a = (*log->points)[2 * i], &b = (*log->points)[2 * i + 1];
            lines.push_back({a.x(), a.y(), a.z(), b.x(), b.y(), b.z()});
        }
    std::sort(lines.begin(), lines.end());
    return lines;
}

TEST_F(SimplifyScriptTest, ALevelLogShowsTheLinesAndFacesOfAFreshRunAtEveryLevel)
{
    // Levels up and down (beyond the log's end, inside it, out of range), with the
    // weighting or the boundary level changing between; a mesh where a collapse puts a
    // vertex on another's position; two colours make two groups, which keep no log.
    const std::vector<Triangle> crossed = crossedGrid();
    std::vector<Triangle> twoColours = grid(6);
    for (const Triangle& t : grid(6, 6)) twoColours.push_back(t);
    const std::vector<std::pair<const char*, std::vector<Triangle>>> meshes = {
        {"grid", grid(10)}, {"torus", torus(24, 12)}, {"crossed", crossed}, {"two groups", twoColours}};
    std::vector<SimplifyParameters> steps;
    for (double weightRatio : {0.0, 0.5})
        for (double boundaryLevel : {0.0, 0.3})
            for (double level : {0.1, 0.5, 0.45, 0.9, 0.3, 0.0, 1.0, 0.95, 1.5, 0.6})
            {
                SimplifyParameters p;
                p.level = level;
                p.weightRatio = weightRatio;
                p.boundaryLevel = boundaryLevel;
                p.boundaryWeightRatio = 0.5;
                p.vertexWeightEqual = weightRatio == 0.0;
                steps.push_back(p);
            }
    for (const auto& mesh : meshes)
    {
        const bool twoGroups = std::string(mesh.first) == "two groups";
        Model* model = openWith(mesh.second, twoGroups);
        ASSERT_NE(model, nullptr);
        run("zelk.selectByName('o')\n");
        ASSERT_TRUE(succeeded) << error;
        {
            SimplifyTool::SimplifyVisitor logged;
            logged.collect(model->getSelectionSet(), steps.front());
            size_t count = 0;
            for (const SimplifyParameters& p : steps)
            {
                // Now and then a plain run between, as the panel's colourings make.
                if (++count % 4 == 0) logged.simplify(p);
                const std::string where = std::string(mesh.first) + " level " + std::to_string(p.level) +
                                          " weight ratio " + std::to_string(p.weightRatio) + " boundary level " +
                                          std::to_string(p.boundaryLevel);
                if (twoGroups)
                {
                    EXPECT_FALSE(logged.simplifyToLog(p)) << where;
                    EXPECT_EQ(logged.getLevelLog(), nullptr) << where;
                    continue;
                }
                ASSERT_TRUE(logged.simplifyToLog(p)) << where;
                const SimplifyTool::LevelLog* log = logged.getLevelLog();
                ASSERT_NE(log, nullptr) << where;
                SimplifyTool::SimplifyVisitor fresh;
                fresh.collect(model->getSelectionSet(), p);
                fresh.simplify(p);
                EXPECT_EQ(loggedLinesOf(logged), linesOf(fresh)) << where;
                EXPECT_EQ(logged.getFaceCount() - log->removedBefore - 2 * logged.getLoggedCollapses(),
                          fresh.getFaceCount() - fresh.getRemovedFaceCount())
                    << where;
                // The mesh itself stays a fresh run at the highest level logged, unless
                // the log went on by itself, as it does while the panel waits.
                if (!std::isnan(logged.getParameters().level))
                {
                    SimplifyTool::SimplifyVisitor highest;
                    highest.collect(model->getSelectionSet(), logged.getParameters());
                    highest.simplify(logged.getParameters());
                    EXPECT_EQ(meshState(logged), meshState(highest)) << where;
                }
                if (count % 5 == 0) logged.extendLog(3);
            }
        }
        run("zelk.closeAllModels()\n");
    }
}

} // namespace simplifyscripttest
