// zelk.rotate, zelk.scale and the Rotate and Scale tools without a window: the
// turns and scalings, their script lines, undo back to the same bytes, replays of
// the recorded lines, vertices under a Matrix record turned and scaled in the world
// and stored in their own frame (where OpenSceneGraph's OpenFlight reader places
// them), Apply Matrix, drags with snapping, and the input they refuse.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/RotateTool.h>
#include <tools/ScaleTool.h>
#include <tools/StoredVertices.h>
#include <tools/TransformSupport.h>

#include <selection/SelectionSet.h>
#include <selection/SoftSelection.h>
#include <selection/VertexSelection.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/FltVertex.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/SearchVisitors.h>
#include <fltapi/TransformRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Float_Input.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>

#include <osg/Matrixd>
#include <osg/Quat>

#include <algorithm>
#include <cmath>

using scripttest::DocumentScriptTest;

namespace {

const std::string SOFT_DEFAULTS = "false, 10, \"LINEAR\", \"WEIGHT_PER_VERTEX\"";

void expectNear(const osg::Vec3d& actual, const osg::Vec3d& expected, const std::string& what)
{
    EXPECT_NEAR((actual - expected).length(), 0.0, 1e-9)
        << what << ": " << actual.x() << " " << actual.y() << " " << actual.z();
}

class RotateScaleScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: group g1 with objects o1 (triangle f1) and o2 (square f2); group g2
    /// turning a quarter about z, stretching x by 2 and moving by (10, 0, 0), with
    /// object o3 (triangle f3).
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
        b.matrix(g2, osg::Matrixd::scale(2, 1, 1) * osg::Matrixd::rotate(osg::PI_2, osg::Vec3d(0, 0, 1)) *
                         osg::Matrixd::translate(10, 0, 0));
        fltapi::PrimNodeRecord* o3 = b.node(g2, 4);
        o3->setName("o3", true);
        b.face(o3, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("f3", true);

        writeTree(b);
    }




    const Command* last(Model* model, const std::string& name)
    {
        const auto& undo = model->getCommandHistory().getUndoList();
        return undo.empty() || undo.back()->getName() != name ? nullptr : undo.back().get();
    }
    size_t count(Model* model, const std::string& name)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == name;
        return n;
    }

    /// The corners of every triangle as OpenSceneGraph reads the document, in the world.
    std::multiset<displaytest::Corner> worldCorners(Model* model, const std::string& name)
    {
        const std::string path = dir.file(name);
        EXPECT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
        osg::ref_ptr<osg::Node> node = displaytest::readWithOsg(path);
        EXPECT_TRUE(node.valid());
        return node.valid() ? displaytest::collectCorners(*node).triangles : std::multiset<displaytest::Corner>();
    }

};

/// `corners` (on the reader's 1/1000 grid) each taken through `f`, back on the grid.
template <class F>
std::multiset<displaytest::Corner> mapped(const std::multiset<displaytest::Corner>& corners, F f)
{
    std::multiset<displaytest::Corner> out;
    for (const displaytest::Corner& c : corners)
    {
        const osg::Vec3d p = f(osg::Vec3d(c[0], c[1], c[2]) / 1000.0) * 1000.0;
        out.insert({std::llround(p.x()), std::llround(p.y()), std::llround(p.z())});
    }
    return out;
}

/// The corners differ by at most one grid step each (rounding of the reader's grid).
void expectSameCorners(const std::multiset<displaytest::Corner>& actual,
                       const std::multiset<displaytest::Corner>& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    std::vector<displaytest::Corner> left(expected.begin(), expected.end());
    for (const displaytest::Corner& c : actual)
    {
        auto match = std::find_if(left.begin(), left.end(), [&c](const displaytest::Corner& e) {
            return std::llabs(e[0] - c[0]) <= 1 && std::llabs(e[1] - c[1]) <= 1 && std::llabs(e[2] - c[2]) <= 1;
        });
        ASSERT_NE(match, left.end()) << "unexpected corner " << c[0] << " " << c[1] << " " << c[2];
        left.erase(match);
    }
}

TEST_F(RotateScaleScriptTest, RotateRecordsItsLineUndoesToTheSameBytesAndTheLineReplays)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName('o1')\nzelk.rotate(90, 0, 0, 1, true)\n");
    ASSERT_TRUE(succeeded) << error;
    // Clockwise seen from above, about the pivot (0.5, 0.5, 0), which stays.
    fltapi::FaceRecord* f1 = face(model, "f1");
    expectNear(f1->getVertexCoordinates(0), {0, 1, 0}, "corner 0");
    expectNear(f1->getVertexCoordinates(1), {0, 0, 0}, "corner 1");
    expectNear(f1->getVertexCoordinates(2), {1, 1, 0}, "corner 2");
    EXPECT_EQ(model->getSelectionSet()->getPivot(), osg::Vec3d(0.5, 0.5, 0));
    EXPECT_EQ(face(model, "f2")->getVertexCoordinates(0), osg::Vec3d(2, 0, 0));
    const Command* command = last(model, "Rotate");
    ASSERT_NE(command, nullptr);
    const std::string line = command->getScriptText();
    EXPECT_EQ(line, "zelk.rotate(90, 0, 0, 1, true, " + SOFT_DEFAULTS + ", false)\n");
    const std::string help = command->getDescriptionText();
    EXPECT_EQ(help.rfind("--\n-- zelk.rotate(angle, axisX, axisY, axisZ, normal, softSelectionActive, radius, "
                         "weightFunction, weightMode)\n-- Rotates the currently selected geometry.\n-- angle: The "
                         "angle to rotate in degrees.\n",
                         0),
              0u)
        << help;
    EXPECT_NE(help.find("\n-- applyMatrix (optional, default false): Set to true to apply as transformation "
                        "matrix.\n"),
              std::string::npos);
    const std::vector<unsigned char> turned = bytes(model);

    // Undone, the command waits with the opposite angle; redo gives the first line back.
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(model->getCommandHistory().getRedoList().back()->getScriptText().rfind("zelk.rotate(-90, ", 0), 0u);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), turned);
    EXPECT_EQ(last(model, "Rotate")->getScriptText(), line);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    run(line);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), turned);
    EXPECT_EQ(last(model, "Rotate")->getScriptText(), line);
}

TEST_F(RotateScaleScriptTest, RotateNormalsOnlyWhenAskedAndAnAxisOfAnyLength)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    auto vertex = [&](int i) { return static_cast<fltapi::NormalVertexRecord*>(face(model, "f1")->getVertex(i)); };
    auto normal = [&](int i) { return vertex(i)->getNormal(); };
    ASSERT_EQ(face(model, "f1")->getVertex(0)->getOpcode(), fltapi::NormalVertexRecord::OPCODE);
    for (int i = 0; i < 3; ++i) vertex(i)->setNormal(osg::Vec3f(0, 0, 1));
    // Normal missing counts as false: the normals stay.
    run("zelk.selectByName('o1')\nzelk.rotate(90, 2, 0, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(normal(0), osg::Vec3f(0, 0, 1));
    // An axis twice as long turns as far: (0, 0, 1) about x, clockwise from its tip, comes to (0, 1, 0).
    expectNear(face(model, "f1")->getVertexCoordinates(2), {0, 0.5, -0.5}, "corner 2");
    EXPECT_EQ(last(model, "Rotate")->getScriptText().rfind("zelk.rotate(90, 2, 0, 0, false, ", 0), 0u);
    run("zelk.rotate(90, 1, 0, 0, true)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_NEAR((osg::Vec3d(normal(0)) - osg::Vec3d(0, 1, 0)).length(), 0.0, 1e-6);
}

TEST_F(RotateScaleScriptTest, ScaleRecordsItsLineUndoesToTheSameBytesAndTheLineReplays)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName('o2')\nzelk.scale(1.5, 1, 0.3)\n");
    ASSERT_TRUE(succeeded) << error;
    // About the pivot (2.5, 0.5, 0).
    fltapi::FaceRecord* f2 = face(model, "f2");
    EXPECT_EQ(f2->getVertexCoordinates(0), osg::Vec3d(1.75, 0, 0));
    EXPECT_EQ(f2->getVertexCoordinates(2), osg::Vec3d(3.25, 1, 0));
    const Command* command = last(model, "Scale");
    ASSERT_NE(command, nullptr);
    const std::string line = command->getScriptText();
    EXPECT_EQ(line, "zelk.scale(1.5, 1, 0.3, " + SOFT_DEFAULTS + ", false)\n");
    EXPECT_EQ(command->getDescriptionText().rfind(
                  "--\n-- zelk.scale(scaleX, scaleY, scaleZ, softSelectionActive, radius, weightFunction, "
                  "weightMode)\n-- Scales the currently selected geometry.\n-- scaleX: The scale along the x-axis.\n",
                  0),
              0u);
    const std::vector<unsigned char> scaled = bytes(model);

    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), scaled);
    EXPECT_EQ(last(model, "Scale")->getScriptText(), line);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
    run(line);
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), scaled);
}

TEST_F(RotateScaleScriptTest, UndoAfterRedoWritesTheVerticesBackAsTheyWereAgain)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o2')\n");
    ASSERT_TRUE(succeeded) << error;
    // The opposite turn and the reciprocal scale do not give these numbers back: only
    // the vertices as they were do, after a redo as after the first run.
    struct Case
    {
        const char* line;
        const char* opposite;
    };
    const Case cases[] = {
        {"zelk.rotate(37, 1, 2, 3, true)\n", "zelk.rotate(-37, 1, 2, 3, true)\n"},
        {"zelk.scale(1.37, 0.71, 2.3)\n", "zelk.scale(0.7299270072992701, 1.408450704225352, 0.4347826086956522)\n"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.line);
        const std::vector<unsigned char> original = bytes(model);
        run(std::string(c.line) + c.opposite);
        ASSERT_TRUE(succeeded) << error;
        EXPECT_NE(bytes(model), original);
        model->getCommandHistory().undo();
        model->getCommandHistory().undo();
        ASSERT_EQ(bytes(model), original);

        run(c.line);
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> changed = bytes(model);
        for (int round = 0; round < 2; ++round)
        {
            model->getCommandHistory().undo();
            EXPECT_EQ(bytes(model), original) << "round " << round;
            model->getCommandHistory().redo();
            EXPECT_EQ(bytes(model), changed) << "round " << round;
        }
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), original);
    }
}

TEST_F(RotateScaleScriptTest, SelectedFacesShowTheirVerticesAfterEachTransformAndItsUndo)
{
    // Faces of both kinds of vertex with a normal, in two objects, every normal
    // leaning so that a turn about any axis changes it.
    displaytest::Builder b;
    fltapi::PrimNodeRecord* group = b.node(b.header, 2);
    std::vector<fltapi::FaceRecord*> built = {
        b.face(b.node(group, 4), {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}),
        b.uvFace(b.node(group, 4), {{2, 0, 0}, {3, 0, 1}, {3, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}}),
    };
    for (size_t k = 0; k < built.size(); ++k)
    {
        built[k]->setName("face" + std::to_string(k), true);
        for (int i = 0; i < built[k]->getNumVertices(); ++i)
        {
            osg::Vec3f n(0.3f * static_cast<float>(i + 1), -0.5f, 0.8f);
            n.normalize();
            fltapi::Record* v = built[k]->getVertex(i);
            if (auto* plain = dynamic_cast<fltapi::NormalVertexRecord*>(v)) plain->setNormal(n);
            else static_cast<fltapi::NormalTextureVertexRecord*>(v)->setNormal(n);
        }
    }
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    ASSERT_EQ(model->getSelectionSet()->getNumPrimitives(), 2u);
    Sync* sync = model->getSync();
    ASSERT_NE(sync, nullptr);

    // What each polygon shows is what its vertex records hold: positions, and normals
    // packed as the display packs them.
    auto expectShown = [&](const std::string& when) {
        for (size_t k = 0; k < built.size(); ++k)
        {
            fltapi::FaceRecord* f = face(model, "face" + std::to_string(k));
            ASSERT_NE(f, nullptr);
            ZelkPolygon* polygon = sync->getFaceNode(f);
            ASSERT_NE(polygon, nullptr) << when;
            osg::Geometry* geometry = polygon->getGeometry();
            const auto& positions = *static_cast<const osg::Vec3Array*>(geometry->getVertexArray());
            for (int i = 0; i < f->getNumVertices(); ++i)
            {
                const size_t at = static_cast<size_t>(polygon->getFirst() + i);
                osg::Vec3f normal;
                ASSERT_TRUE(transform::getVertexNormal(f->getVertex(i), normal));
                EXPECT_EQ(positions[at], osg::Vec3f(f->getVertexCoordinates(i))) << when << " face " << k << " " << i;
                EXPECT_EQ(normalAt(geometry->getNormalArray(), at), unpackFaceNormal(packFaceNormal(normal)))
                    << when << " face " << k << " " << i;
            }
        }
    };
    expectShown("opened");
    const std::vector<unsigned char> original = bytes(model);
    for (const char* line : {"zelk.move(1, 2, 3)\n", "zelk.scale(2, 0.5, -3)\n", "zelk.rotate(30, 1, 2, 0, true)\n",
                             "zelk.rotate(30, 1, 2, 0, false)\n"})
    {
        SCOPED_TRACE(line);
        run(line);
        ASSERT_TRUE(succeeded) << error;
        EXPECT_NE(bytes(model), original);
        expectShown("done");
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), original);
        expectShown("undone");
    }
}

TEST_F(RotateScaleScriptTest, VerticesUnderATransformedGroupTurnAndScaleInTheWorld)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName({'o1', 'o2', 'o3'}, true, false)\n");
    ASSERT_TRUE(succeeded) << error;
    const osg::Vec3d pivot = model->getSelectionSet()->getPivot();
    const std::multiset<displaytest::Corner> before = worldCorners(model, "before.flt");

    run("zelk.rotate(30, 0, 0, 1)\n");
    ASSERT_TRUE(succeeded) << error;
    const osg::Quat q(osg::DegreesToRadians(-30.0), osg::Vec3d(0, 0, 1));
    const std::multiset<displaytest::Corner> turned = worldCorners(model, "turned.flt");
    expectSameCorners(turned, mapped(before, [&](const osg::Vec3d& p) { return pivot + q * (p - pivot); }));
    // The group keeps its Matrix record: f3's vertices changed in its own frame.
    EXPECT_EQ(static_cast<fltapi::PrimNodeRecord*>(find(model, "g2"))->getChildrenWithOpcodes({49}).size(), 1u);

    run("zelk.scale(2, 0.5, 1)\n");
    ASSERT_TRUE(succeeded) << error;
    const osg::Vec3d scale(2, 0.5, 1);
    expectSameCorners(worldCorners(model, "scaled.flt"), mapped(turned, [&](const osg::Vec3d& p) {
                          const osg::Vec3d d = p - pivot;
                          return pivot + osg::Vec3d(d.x() * scale.x(), d.y() * scale.y(), d.z() * scale.z());
                      }));
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(worldCorners(model, "undone.flt"), before);
}

TEST_F(RotateScaleScriptTest, VerticesUnderAMatrixThatCannotBeInvertedStayWithAWarning)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // g2's Matrix record flattened to nothing.
    for (fltapi::Record* matrix : static_cast<fltapi::PrimNodeRecord*>(find(model, "g2"))->getChildrenWithOpcodes({49}))
        for (int k = 0; k < 16; ++k) matrix->setField<float>(4 + 4 * k, 0.0f);
    const std::vector<osg::Vec3d> before = face(model, "f3")->getAllVertexCoordinates();
    for (const char* call : {"zelk.rotate(30, 0, 0, 1)\n", "zelk.scale(2, 2, 2)\n"})
    {
        const std::string log = run(std::string("zelk.selectByName('o3')\n") + call);
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(face(model, "f3")->getAllVertexCoordinates(), before) << call;
        EXPECT_NE(log.find("cannot be inverted"), std::string::npos) << call << log;
    }
}

TEST_F(RotateScaleScriptTest, BadArgumentsAreRefusedAndChangeNothing)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> original = bytes(model);
    for (const char* bad : {"zelk.rotate(0/0, 0, 0, 1)\n", "zelk.rotate(1/0, 0, 0, 1)\n",
                            "zelk.rotate(10, 0, 0/0, 1)\n", "zelk.rotate(10, 'x', 0, 1)\n", "zelk.rotate(10)\n",
                            "zelk.scale(1, 0/0, 1)\n", "zelk.scale(1, 1, -1/0)\n",
                            "zelk.scale(1, 1)\n", "zelk.scale(2, 2, 2, false, -1)\n"})
    {
        run(bad);
        EXPECT_FALSE(succeeded) << bad;
        EXPECT_EQ(count(model, "Rotate") + count(model, "Scale"), 0u) << bad;
    }
    EXPECT_EQ(bytes(model), original);

    // The tools refuse what the window or an undo could hand them as well.
    {
        ScaleTool tool;
        tool.setModel(model);
        tool.recordOnNextApply = true;
        EXPECT_FALSE(tool.scale(osg::Vec3d(1, std::nan(""), 1)));
        EXPECT_FALSE(tool.scale(std::nan("")));
        EXPECT_FALSE(tool.recordOnNextApply);
        RotateTool rotate;
        rotate.setModel(model);
        rotate.recordOnNextApply = true;
        rotate.rotate(45);
        EXPECT_FALSE(rotate.recordOnNextApply) << "no axis: nothing stays pending";
        rotate.setAxis({0, 0, 1});
        rotate.recordOnNextApply = true;
        rotate.rotate(std::nan(""));
        EXPECT_FALSE(rotate.recordOnNextApply);
    }
    EXPECT_EQ(bytes(model), original);
    EXPECT_EQ(count(model, "Rotate") + count(model, "Scale"), 0u);
}

TEST_F(RotateScaleScriptTest, SoftSelectionWeightsScaleReciprocallyAndASharedVertexChangesOnce)
{
    // A weight of 0.5 grows by 1.5 for 2 and shrinks to 1 / 1.5 for 0.5; 1 / s always undoes s.
    EXPECT_DOUBLE_EQ(ScaleTool::weighted(2.0, 0.5), 1.5);
    EXPECT_DOUBLE_EQ(ScaleTool::weighted(0.5, 0.5), 1.0 / 1.5);
    for (double s : {0.25, 0.8, 3.0, 7.5})
        for (double w : {0.0, 0.1, 0.5, 1.0})
            EXPECT_NEAR(ScaleTool::weighted(s, w) * ScaleTool::weighted(1.0 / s, w), 1.0, 1e-12) << s << " " << w;
    EXPECT_EQ(ScaleTool::weighted(3.0, 0.0), 1.0);
    EXPECT_EQ(ScaleTool::weighted(3.0, 1.0), 3.0);

    Model* model = open();
    ASSERT_NE(model, nullptr);
    // f2's first corner becomes f1's first vertex record: one record in two lists.
    fltapi::FaceRecord* f1 = face(model, "f1");
    fltapi::FaceRecord* f2 = face(model, "f2");
    f2->getVertexList()->setVertex(0, f1->getVertex(0));
    const std::vector<unsigned char> original = bytes(model);
    run("zelk.selectByName({'f1', 'f2'}, true, false)\nzelk.scale(2, 2, 2)\n");
    ASSERT_TRUE(succeeded) << error;
    // About the pivot (1.5, 0.5, 0): scaled once, not twice.
    EXPECT_EQ(f1->getVertexCoordinates(0), osg::Vec3d(-1.5, -0.5, 0));
    EXPECT_EQ(f2->getVertexCoordinates(0), osg::Vec3d(-1.5, -0.5, 0));
    run("zelk.rotate(33, 1, 1, 1)\n");
    ASSERT_TRUE(succeeded) << error;
    model->getCommandHistory().undo();
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(RotateScaleScriptTest, SoftSelectionWeighsEachVertexShareAndItsArgumentsAreRecorded)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o2')\n");
    const std::vector<unsigned char> original = bytes(model);
    const osg::Vec3d pivot(2.5, 0.5, 0);
    const std::vector<osg::Vec3d> before = face(model, "f2")->getAllVertexCoordinates();
    // The corners lie 0.71 from the pivot, inside the radius of 1: each grows by less than the factor.
    run("zelk.scale(2, 2, 2, true, 1, 'LINEAR', 'WEIGHT_PER_VERTEX')\n");
    ASSERT_TRUE(succeeded) << error;
    const std::vector<osg::Vec3d> after = face(model, "f2")->getAllVertexCoordinates();
    ASSERT_EQ(after.size(), 4u);
    const double grown = (after[0] - pivot).length() / (before[0] - pivot).length();
    EXPECT_GT(grown, 1.1);
    EXPECT_LT(grown, 1.9);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR((after[i] - pivot).length() / (before[i] - pivot).length(), grown, 1e-9) << "corner " << i;
    EXPECT_EQ(last(model, "Scale")->getScriptText(),
              "zelk.scale(2, 2, 2, true, 1, \"LINEAR\", \"WEIGHT_PER_VERTEX\", false)\n");
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(RotateScaleScriptTest, EdgesSharingAnEndTurnItOnceAndAnEdgeMovesItsMiddleToAPoint)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    fltapi::FaceRecord* f2 = face(model, "f2");
    auto selectEdges = [&](const std::vector<std::pair<int, int>>& ends) {
        FltEdgeSet edges;
        for (const auto& e : ends)
        {
            osg::ref_ptr<FltVertex> first = new FltVertex, second = new FltVertex;
            first->set(f2->getVertexList(), e.first);
            second->set(f2->getVertexList(), e.second);
            edges.insert(new FltEdge(first.get(), second.get()));
        }
        EdgeSelection selection(model->getSync(), edges);
        model->getSelectionSet()->clear(false, false);
        model->getSelectionSet()->select(&selection, false);
    };
    const std::vector<unsigned char> original = bytes(model);

    // Two sides of the square meet at (3, 0, 0); the pivot is (2.5, 0.5, 0).
    selectEdges({{0, 1}, {1, 2}});
    run("zelk.rotate(90, 0, 0, 1)\n");
    ASSERT_TRUE(succeeded) << error;
    expectNear(f2->getVertexCoordinates(0), {2, 1, 0}, "corner 0");
    expectNear(f2->getVertexCoordinates(1), {2, 0, 0}, "the shared corner, turned once");
    expectNear(f2->getVertexCoordinates(2), {3, 0, 0}, "corner 2");
    EXPECT_EQ(f2->getVertexCoordinates(3), osg::Vec3d(2, 1, 0));
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // Moved to a point, an edge takes its middle there, measured before either end moves.
    selectEdges({{0, 1}});
    run("zelk.move(5, 5, 0, false, true)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(f2->getVertexCoordinates(0), osg::Vec3d(4.5, 5, 0));
    EXPECT_EQ(f2->getVertexCoordinates(1), osg::Vec3d(5.5, 5, 0));
}

TEST_F(RotateScaleScriptTest, ApplyMatrixPutsOneRecordInFrontPerGestureAndUndoTakesItAway)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> original = bytes(model);
    auto o1 = [&]() { return static_cast<fltapi::PrimNodeRecord*>(find(model, "o1")); };
    auto first = [&]() { return o1()->getChildrenWithOpcodes({78, 79, 80}); };

    run("zelk.rotate(45, 0, 0, 1, false, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', true)\n");
    ASSERT_TRUE(succeeded) << error;
    ASSERT_EQ(first().size(), 1u);
    auto* rotation = dynamic_cast<fltapi::RotateAboutPointRecord*>(first()[0]);
    ASSERT_NE(rotation, nullptr);
    EXPECT_EQ(rotation->getAngle(), -45.0f);
    EXPECT_EQ(rotation->getAxis(), osg::Vec3f(0, 0, 1));
    EXPECT_EQ(face(model, "f1")->getVertexCoordinates(1), osg::Vec3d(1, 0, 0)) << "the vertices stay";
    EXPECT_EQ(last(model, "Rotate")->getScriptText(), "zelk.rotate(45, 0, 0, 1, false, " + SOFT_DEFAULTS + ", true)\n");
    const std::vector<unsigned char> once = bytes(model);

    run("zelk.scale(2, 3, 4, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', true)\n");
    ASSERT_TRUE(succeeded) << error;
    ASSERT_EQ(first().size(), 2u);
    auto* scale = dynamic_cast<fltapi::ScaleRecord*>(first()[0]);
    ASSERT_NE(scale, nullptr) << "the newest record comes first";
    EXPECT_EQ(scale->getScale(), osg::Vec3f(2, 3, 4));
    EXPECT_EQ(scale->getScaleCenter(), osg::Vec3d(0.5, 0.5, 0));
    EXPECT_EQ(last(model, "Scale")->getScriptText(), "zelk.scale(2, 3, 4, " + SOFT_DEFAULTS + ", true)\n");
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

    // Polygons take no transformation records: nothing changes, one warning for the call.
    const std::string warning =
        "At least one of the selected primitives doesn't support transformation matrices and was not transformed.";
    for (const char* call : {"zelk.rotate(10, 0, 0, 1, false, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', true)\n",
                             "zelk.scale(2, 2, 2, false, 10, 'LINEAR', 'WEIGHT_PER_VERTEX', true)\n"})
    {
        const std::string log = run(std::string("zelk.selectByName({'f1', 'f2'}, true, false)\n") + call);
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(bytes(model), original) << call;
        const size_t at = log.find(warning);
        ASSERT_NE(at, std::string::npos) << log;
        EXPECT_EQ(log.find(warning, at + 1), std::string::npos) << log;
    }
}

TEST_F(RotateScaleScriptTest, DragsTurnAndScaleStepByStepAndRecordOneCommandPerGesture)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> original = bytes(model);

    // Snapped at 15 degrees: nothing turns until the drag reaches a whole step, and 37 records 30.
    {
        RotateTool tool;
        tool.setModel(model);
        tool.setAxis({0, 0, 1});
        tool.setSnap(15);
        tool.pickWindowPoint({0, 0});
        tool.dragWindowPoint({5, 10});
        EXPECT_EQ(bytes(model), original) << "10 degrees is still step 0";
        tool.dragWindowPoint({0, 27});
        EXPECT_EQ(tool.getUi()->angle->value(), 30.0);
        EXPECT_EQ(count(model, "Rotate"), 0u) << "nothing records before the gesture ends";
        tool.recordOnNextApply = true;
        tool.pickWindowPoint({0, 0});
    }
    ASSERT_EQ(count(model, "Rotate"), 1u);
    EXPECT_EQ(last(model, "Rotate")->getScriptText().rfind("zelk.rotate(30, 0, 0, 1, true, ", 0), 0u);
    expectNear(face(model, "f1")->getVertexCoordinates(1),
               osg::Vec3d(0.5, 0.5, 0) + osg::Quat(osg::DegreesToRadians(-30.0), osg::Vec3d(0, 0, 1)) *
                                             osg::Vec3d(0.5, -0.5, 0),
               "corner 1");
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);

    // Ten pixels up scale by 1.05^10 and back down to 1, as one command of (1, 1, 1)
    // that undo and redo leave alone; frozen x stays.
    {
        ScaleTool tool;
        tool.setModel(model);
        tool.setFreezeX(true);
        tool.pickWindowPoint({0, 0});
        tool.dragWindowPoint({0, 4});
        tool.dragWindowPoint({3, 6});
        EXPECT_EQ(tool.getUi()->scale->value(), std::string("162.89"));
        EXPECT_NEAR(face(model, "f1")->getVertexCoordinates(2).y(), 0.5 + 0.5 * std::pow(1.05, 10), 1e-12);
        EXPECT_EQ(face(model, "f1")->getVertexCoordinates(2).x(), 0.0);
        tool.dragWindowPoint({0, -10});
        EXPECT_EQ(tool.getUi()->scale->value(), std::string("100.00"));
        tool.recordOnNextApply = true;
        tool.pickWindowPoint({0, 0});
    }
    ASSERT_EQ(count(model, "Scale"), 1u);
    EXPECT_EQ(last(model, "Scale")->getScriptText().rfind("zelk.scale(1, 1, 1, ", 0), 0u);
    EXPECT_NEAR(face(model, "f1")->getVertexCoordinates(2).y(), 1.0, 1e-12);

    // The "Scale" button with a snap of 10 %: 137 scales by 1.3, 105 and 5 do nothing.
    {
        ScaleTool tool;
        tool.setModel(model);
        tool.setSnap(10);
        for (const char* text : {"105", "5", "abc", "137"})
        {
            tool.getUi()->scale->value(text);
            tool.getUi()->onScale();
        }
    }
    ASSERT_EQ(count(model, "Scale"), 2u);
    EXPECT_EQ(last(model, "Scale")->getScriptText().rfind("zelk.scale(1.3, 1.3, 1.3, ", 0), 0u);
    EXPECT_NEAR(face(model, "f1")->getVertexCoordinates(1).x(), 0.5 + 0.5 * 1.3, 1e-12);

    // A drag snapped at 10 %: ten pixels up (1.63) scale to 1.6, which the field shows and the command records.
    {
        ScaleTool tool;
        tool.setModel(model);
        tool.setSnap(10);
        tool.pickWindowPoint({0, 0});
        tool.dragWindowPoint({0, 10});
        EXPECT_EQ(tool.getUi()->scale->value(), std::string("160.00"));
        tool.dragWindowPoint({0, -200});
        EXPECT_EQ(tool.getUi()->scale->value(), std::string("10.00")) << "never below one step";
        tool.dragWindowPoint({0, 200});
        tool.recordOnNextApply = true;
        tool.pickWindowPoint({0, 0});
    }
    EXPECT_EQ(last(model, "Scale")->getScriptText().rfind("zelk.scale(1.6, 1.6, 1.6, ", 0), 0u);
    EXPECT_NEAR(face(model, "f1")->getVertexCoordinates(1).x(), 0.5 + 0.5 * 1.3 * 1.6, 1e-12);
}

TEST_F(RotateScaleScriptTest, TheRotateWindowsAxisButtonsAndAPickedEdgeGiveTheAxis)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectByName('o1')\n");
    const std::vector<unsigned char> original = bytes(model);
    {
        RotateTool tool;
        tool.setModel(model);
        RotateToolUi* ui = tool.getUi();
        ui->angle->value(90);
        ui->onRotate();
        EXPECT_EQ(bytes(model), original) << "no axis yet";
        EXPECT_EQ(count(model, "Rotate"), 0u);

        // A picked edge is the axis; its vector shows in the window.
        ui->pickEdge->value(1);
        tool.setPickedEdgeVector(osg::Vec3f(0, 0, 2));
        EXPECT_EQ(ui->pickEdge->value(), 0);
        EXPECT_EQ(std::string(ui->edge[2]->value()), "2.000000");
        EXPECT_EQ(tool.getAxis(), osg::Vec3d(0, 0, 2));
        ui->onRotate();
        ASSERT_EQ(count(model, "Rotate"), 1u);
        EXPECT_EQ(last(model, "Rotate")->getScriptText().rfind("zelk.rotate(90, 0, 0, 2, true, ", 0), 0u);

        ui->onAxis(0);
        EXPECT_EQ(tool.getAxis(), osg::Vec3d(1, 0, 0));
        ui->applyMatrix->value(1);
        ui->onApplyMatrix();
        EXPECT_TRUE(tool.isApplyMatrix());
    }
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), original);
}

TEST_F(RotateScaleScriptTest, ABatchRunTransforms)
{
    const std::string out = dir.file("out.flt");
    run("zelk.openModel('" + tree + "')\nzelk.selectByName('o2')\nzelk.scale(2, 2, 2)\nzelk.rotate(90, 0, 0, 1)\n"
        "zelk.saveModelAs('" + out + "')\n",
        true);
    ASSERT_TRUE(succeeded) << error;
    osg::ref_ptr<osg::Node> node = displaytest::readWithOsg(out);
    ASSERT_TRUE(node.valid());
    // f2's first corner, doubled away from the pivot (2.5, 0.5, 0) and turned clockwise about it.
    const std::set<displaytest::Corner> corners = displaytest::distinct(displaytest::collectCorners(*node).triangles);
    EXPECT_EQ(corners.count({1500, 1500, 0}), 1u);
    EXPECT_EQ(corners.count({2000, 0, 0}), 0u);
}

} // namespace
