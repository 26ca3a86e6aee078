// Vertex attributes by label without a window: reading them, applying them to the
// selected vertices, the record kinds that an apply converts, texture coordinates of
// layers above 0, colours; undo back to the same bytes, redo and replays of the
// recorded lines.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <attributes/AttributeTool.h>
#include <attributes/VertexAttributeGui.h>

#include <app/Model.h>

#include <selection/SelectionSet.h>
#include <selection/VertexSelection.h>

#include <framework/CommandHistory.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Value_Input.H>

using scripttest::DocumentScriptTest;

namespace vertexattributescripttest {

const char* const APPLY = "Apply Attributes";

class VertexAttributeScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt:
    /// - o1: q1, a quad of vertices with colour and normal (69), its first one turned into
    ///   a vertex with colour only (68) at x = 0, the others at x = 1, 1, 0; its second
    ///   one of colour entry 3, intensity 100, the third hard-edged;
    /// - o2: t1, a triangle of vertices with normal and UV (70) and UVs in layer 1;
    ///   p1, a triangle whose first vertex has a packed colour.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* q1 = b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        q1->setName("q1", true);
        fltapi::VertexListRecord* list = q1->getVertexList();
        fltapi::convertToVertex(list->getVertex(0), list);
        fltapi::setVertexColorIndex(list->getVertex(1), 3 * 128 + 100);
        fltapi::setVertexHardEdge(list->getVertex(2), true);

        fltapi::PrimNodeRecord* o2 = b.node(b.header, 4);
        o2->setName("o2", true);
        fltapi::FaceRecord* t1 = b.uvFace(o2, {{0, 0, 5}, {2, 0, 5}, {0, 2, 5}}, {{0, 0}, {1, 0}, {0, 1}});
        t1->setName("t1", true);
        t1->setLayerTextureIndex(1, 0);
        t1->setLayerUvs(1, {{0.5f, 0.5f}, {2, 0.5f}, {0.5f, 2}});
        fltapi::FaceRecord* p1 = b.face(o2, {{5, 0, 5}, {6, 0, 5}, {5, 1, 5}});
        p1->setName("p1", true);
        fltapi::PackedColor orange;
        orange.r = 250, orange.g = 120, orange.b = 10, orange.a = 255;
        fltapi::setVertexPackedColor(p1->getVertexList()->getVertex(0), orange);

        // m1: coordinates from texture mapping 0 on layer 0, then edited by hand.
        b.mapping(0, 1);
        fltapi::FaceRecord* m1 = b.uvFace(o2, {{0, 0, 9}, {3, 0, 9}, {3, 3, 9}}, {{0, 0}, {0, 0}, {0, 0}});
        m1->setName("m1", true);
        m1->setTextureMappingIndex(0, 0);
        for (int i = 0; i < 3; ++i)
            static_cast<fltapi::NormalTextureVertexRecord*>(m1->getVertexList()->getVertex(i))
                ->setUv(osg::Vec2f(0.1f * i, 0.2f));
        writeTree(b);
    }

    /// Selects the vertices at `positions` of `face`'s list.
    void selectVertices(Model* model, const std::string& face, const std::vector<int>& positions)
    {
        FltVertexSet picked;
        for (int position : positions) picked.insert(makeFltVertex(this->face(model, face)->getVertexList(), position));
        VertexSelection selection(model->getSync(), picked);
        model->getSelectionSet()->setSelection(&selection, false);
    }
    fltapi::Record* vertex(Model* model, const std::string& face, int position)
    {
        return this->face(model, face)->getVertexList()->getVertex(position);
    }
    std::string lastLine(Model* model)
    {
        const Command* command = lastCommand(model, APPLY);
        return command ? command->getScriptText() : std::string();
    }
};

TEST_F(VertexAttributeScriptTest, VertexLabelsReadTheSelectedVerticesAndMixedValuesAreNil)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    selectVertices(model, "q1", {1});
    EXPECT_EQ(run("print(zelk.getAttributes('Name', 'coordinate X', 'COORDINATE Y', 'Texture Coordinate Enabled',\n"
                  "  'Normal Enabled', 'Normal k', 'Hard Edge', 'Frozen Normal', 'Color Index', 'Color Intensity',\n"
                  "  'Texture Coordinate Layer', 'Texture Coordinate u'))\n"),
              "q1/V1 1 0 false true 0 false false 3 100 Layer 0 0\n");

    // Two vertices of different kinds and x: the checks and x are mixed, y agrees.
    selectVertices(model, "q1", {0, 1});
    EXPECT_EQ(run("print(zelk.getAttributes('Name', 'Coordinate x', 'Coordinate y', 'Normal Enabled',\n"
                  "  'Texture Coordinate Enabled', 'Hard Edge'))\n"),
              "<nil>  <nil>  0 <nil>  false false\n");

    // Layer 1 of the triangle's face, and a packed colour.
    selectVertices(model, "t1", {1});
    EXPECT_EQ(run("print(zelk.getAttributes('Texture Coordinate u', 'Texture Coordinate u (layer 1)',\n"
                  "  'texture coordinate v (LAYER 1)', 'Texture Coordinate Enabled (layer 1)'))\n"),
              "1 2 0.5 true\n");
    selectVertices(model, "p1", {0});
    EXPECT_EQ(run("print(zelk.getAttributes('Color Red', 'Color Green', 'Color Blue', 'Color Index'))\n"),
              "250 120 10 -1\n");

    // The name is read-only: setting it applies nothing and changes no byte.
    const std::vector<unsigned char> before = bytes(model);
    run("zelk.applyAttributes('Name', 'renamed')\n");
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(lastCommand(model, APPLY), nullptr);
}

TEST_F(VertexAttributeScriptTest, EnablingTextureAndNormalConvertsAVertexWithColourOnlyAndUndoPutsTheRecordBack)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    osg::ref_ptr<fltapi::Record> original = vertex(model, "q1", 0);
    ASSERT_EQ(original->getOpcode(), 68);
    selectVertices(model, "q1", {0});
    EXPECT_EQ(run("print(zelk.applyAttributes('Texture Coordinate Enabled', true, 'Normal Enabled', true,\n"
                  "  'Texture Coordinate u', 0.25, 'Normal k', 1))\n"),
              "true\n");
    fltapi::Record* converted = vertex(model, "q1", 0);
    ASSERT_EQ(converted->getOpcode(), 70);
    auto* uvVertex = static_cast<fltapi::NormalTextureVertexRecord*>(converted);
    EXPECT_EQ(uvVertex->getUv(), osg::Vec2f(0.25f, 0));
    EXPECT_EQ(uvVertex->getNormal(), osg::Vec3f(0, 0, 1));
    EXPECT_EQ(fltapi::getVertexCoordinates(converted), osg::Vec3d(0, 0, 0));
    // The other vertices of the face are as they were.
    EXPECT_EQ(vertex(model, "q1", 1)->getOpcode(), 69);
    const std::vector<unsigned char> after = bytes(model);
    const std::string line = lastLine(model);
    EXPECT_EQ(line, "zelk.applyAttributes(\"Texture Coordinate Enabled\", true, \"Normal Enabled\", true, "
                    "\"Texture Coordinate u\", 0.25, \"Texture Coordinate v\", 0, \"Normal i\", 0, "
                    "\"Normal j\", 0, \"Normal k\", 1)");

    model->getCommandHistory().undo();
    EXPECT_EQ(vertex(model, "q1", 0), original.get());
    EXPECT_EQ(bytes(model), before);
    // Redo selects the vertex it applies to again.
    selectVertices(model, "q1", {2, 3});
    model->getCommandHistory().redo();
    const auto* selected =
        dynamic_cast<const VertexSelection*>(model->getSelectionSet()->getSelectionForMode(VERTEX_MODE));
    ASSERT_NE(selected, nullptr);
    ASSERT_EQ(selected->getVertices().size(), 1u);
    EXPECT_EQ(selected->getVertices()[0].getIndex(), 0);
    EXPECT_EQ(vertex(model, "q1", 0), converted);
    EXPECT_EQ(bytes(model), after);
    model->getCommandHistory().undo();
    selectVertices(model, "q1", {0});
    run(line + "\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), after);
    EXPECT_EQ(lastLine(model), line);

    // Switching both off again turns it back into a vertex with colour only.
    run("zelk.applyAttributes('Texture Coordinate Enabled', false, 'Normal Enabled', false)\n");
    EXPECT_EQ(vertex(model, "q1", 0)->getOpcode(), 68);
    EXPECT_EQ(bytes(model), before);
}

TEST_F(VertexAttributeScriptTest, AnUntouchedMixedCheckConvertsNothingAndChangesOnlyTheAppliedField)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    selectVertices(model, "q1", {0, 1});
    run("zelk.applyAttributes('Coordinate y', 5)\n");
    EXPECT_EQ(vertex(model, "q1", 0)->getOpcode(), 68);
    EXPECT_EQ(vertex(model, "q1", 1)->getOpcode(), 69);
    EXPECT_EQ(fltapi::getVertexCoordinates(vertex(model, "q1", 0)), osg::Vec3d(0, 5, 0));
    EXPECT_EQ(fltapi::getVertexCoordinates(vertex(model, "q1", 1)), osg::Vec3d(1, 5, 0));
    EXPECT_EQ(fltapi::getVertexColorIndex(vertex(model, "q1", 1)), 3 * 128 + 100);
    const std::vector<unsigned char> after = bytes(model);
    ASSERT_EQ(lastLine(model), "zelk.applyAttributes(\"Coordinate y\", 5)");
    expectUndoRedoAndReplay(model, APPLY, before, after, lastLine(model));

    // OpenSceneGraph's reader draws the quad through the moved corners.
    const std::string path = dir.file("moved.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    const std::set<displaytest::Corner> corners = displaytest::distinct(displaytest::collectCorners(*read).triangles);
    EXPECT_EQ(corners.count({0, 5000, 0}), 1u);
    EXPECT_EQ(corners.count({1000, 5000, 0}), 1u);
    EXPECT_EQ(corners.count({1000, 0, 0}), 0u);
}

TEST_F(VertexAttributeScriptTest, LayerCoordinatesGoThroughTheFacesLayerList)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    selectVertices(model, "t1", {2});
    run("zelk.applyAttributes('Texture Coordinate u (layer 1)', 7.5)\n");
    fltapi::FaceRecord* t1 = face(model, "t1");
    EXPECT_EQ(t1->getLayerUvs(1), (std::vector<osg::Vec2f>{{0.5f, 0.5f}, {2, 0.5f}, {7.5f, 2}}));
    // The vertex's own coordinate (layer 0) is untouched.
    EXPECT_EQ(static_cast<fltapi::NormalTextureVertexRecord*>(vertex(model, "t1", 2))->getUv(), osg::Vec2f(0, 1));
    const std::vector<unsigned char> after = bytes(model);
    ASSERT_EQ(lastLine(model), "zelk.applyAttributes(\"Texture Coordinate u (layer 1)\", 7.5)");
    expectUndoRedoAndReplay(model, APPLY, before, after, lastLine(model));

    // A layer the face has no coordinates for: made for it (the others (0, 0)), and gone again on undo.
    model->getCommandHistory().undo();
    selectVertices(model, "q1", {1});
    run("zelk.applyAttributes('Texture Coordinate v (layer 2)', 3)\n");
    EXPECT_EQ(face(model, "q1")->getLayerUvs(2), (std::vector<osg::Vec2f>{{0, 0}, {0, 3}, {0, 0}, {0, 0}}));
    EXPECT_EQ(vertex(model, "q1", 1)->getOpcode(), 69);
    model->getCommandHistory().undo();
    EXPECT_TRUE(face(model, "q1")->getLayerUvs(2).empty());
    EXPECT_EQ(bytes(model), before);
}

TEST_F(VertexAttributeScriptTest, ColoursKeepWhatWasNotAppliedAndUndoRestoresTheExactRecords)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    // Intensity alone keeps each vertex's palette entry (q1/V1 entry 3, q1/V2 entry 0... none: -1).
    selectVertices(model, "q1", {1, 2});
    const int32_t second = fltapi::getVertexColorIndex(vertex(model, "q1", 2));
    run("zelk.applyAttributes('Color Intensity', 20)\n");
    EXPECT_EQ(fltapi::getVertexColorIndex(vertex(model, "q1", 1)), 3 * 128 + 20);
    EXPECT_EQ(fltapi::getVertexColorIndex(vertex(model, "q1", 2)), second == -1 ? -1 : (second >> 7) * 128 + 20);
    std::vector<unsigned char> after = bytes(model);
    expectUndoRedoAndReplay(model, APPLY, before, after, lastLine(model));
    model->getCommandHistory().undo();

    // Index -1 alone makes a vertex colourless; undo gives its colour back byte for byte.
    selectVertices(model, "q1", {1});
    run("zelk.applyAttributes('Color Index', -1)\n");
    EXPECT_EQ(fltapi::getVertexColorIndex(vertex(model, "q1", 1)), -1);
    after = bytes(model);
    expectUndoRedoAndReplay(model, APPLY, before, after, lastLine(model));
    model->getCommandHistory().undo();

    // Red of a packed colour: out of range is refused, neither clamped nor wrapped;
    // in range green and blue stay.
    selectVertices(model, "p1", {0});
    EXPECT_NE(run("print(zelk.applyAttributes('Color Red', 300))\n").find("WARNING: Invalid value 300 for attribute "
                                                                         "Color Red\nfalse"),
              std::string::npos);
    EXPECT_EQ(bytes(model), before);
    run("zelk.applyAttributes('Color Red', 255)\n");
    const fltapi::PackedColor colour = fltapi::getVertexPackedColor(vertex(model, "p1", 0));
    EXPECT_EQ(int(colour.r), 255);
    EXPECT_EQ(int(colour.g), 120);
    EXPECT_EQ(int(colour.b), 10);
    after = bytes(model);
    EXPECT_EQ(lastLine(model), "zelk.applyAttributes(\"Color Red\", 255)");
    expectUndoRedoAndReplay(model, APPLY, before, after, lastLine(model));
}

TEST_F(VertexAttributeScriptTest, CoordinatesUnderAPaletteMappingFollowItAndUndoGivesEveryVertexBack)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    selectVertices(model, "m1", {1});
    const std::string log = run("print(zelk.applyAttributes('Texture Coordinate u', 9))\n");
    EXPECT_NE(log.find("Can't modify texture coordinates for geometry with texture mapping from palette. Set texture "
                       "mapping palette index to -1 first."),
              std::string::npos)
        << log;
    // The mapping computed the coordinates of all three vertices again.
    fltapi::VertexListRecord* list = face(model, "m1")->getVertexList();
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(static_cast<fltapi::NormalTextureVertexRecord*>(list->getVertex(i))->getUv(),
                  osg::Vec2f(0.1f * i, 0.2f))
            << i;
    EXPECT_NE(static_cast<fltapi::NormalTextureVertexRecord*>(list->getVertex(1))->getUv().x(), 9.0f);
    const std::vector<unsigned char> after = bytes(model);
    EXPECT_NE(after, before);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), after);
}

TEST_F(VertexAttributeScriptTest, TheLayerChoiceShowsALayersCoordinatesAndTheTextureCheckOnlyForLayerZero)
{
    Model* model = open();
    ASSERT_NE(model, nullptr);
    // Switching the texture check off at layer 0 turns a vertex with normal and UV into one with a normal.
    selectVertices(model, "t1", {0});
    run("zelk.applyAttributes('Texture Coordinate Enabled', false)\n");
    EXPECT_EQ(vertex(model, "t1", 0)->getOpcode(), 69);
    EXPECT_EQ(lastLine(model), "zelk.applyAttributes(\"Texture Coordinate Enabled\", false)");
    // The layer's coordinate stays with the face.
    EXPECT_EQ(face(model, "t1")->getLayerUvs(1).size(), 3u);

    // A colourless vertex shows Index -1, Intensity 127 and white.
    selectVertices(model, "q1", {0});
    fltapi::setVertexColorIndex(vertex(model, "q1", 0), 0xFFFFFFFFu);
    EXPECT_EQ(run("print(zelk.getAttributes('Color Index', 'Color Intensity', 'Color Red', 'Color Green', "
                  "'Color Blue'))\n"),
              "-1 127 255 255 255\n");

    // Layer 2 of a face without it: u and v 0 and inactive, the texture check off and inactive.
    AttributeTool tool(true);
    tool.setModel(model);
    tool.run();
    auto* panel = dynamic_cast<VertexAttributeGui*>(tool.getPanel());
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(panel->textureEnabled->active());
    panel->layer->value(2);
    panel->layer->do_callback();
    EXPECT_EQ(tool.textureLayer, 2);
    EXPECT_FALSE(panel->textureEnabled->value());
    EXPECT_FALSE(panel->textureEnabled->active());
    EXPECT_FALSE(panel->u->active());
    EXPECT_EQ(panel->u->value(), 0);
    // Switching the layer marks nothing: Apply stays off.
    EXPECT_FALSE(panel->getApplyButton()->active());
    panel->layer->value(0);
    panel->layer->do_callback();
    EXPECT_TRUE(panel->textureEnabled->active());
}

TEST_F(VertexAttributeScriptTest, AVertexLikeAnotherFacesCornerChangesOnlyAtTheSelectedCorner)
{
    // s1 and s2 share an edge: their corners there are alike, and the saved palette may
    // keep each of them once for both faces.
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o3 = b.node(b.header, 4);
    o3->setName("o3", true);
    b.face(o3, {{10, 0, 0}, {11, 0, 0}, {11, 1, 0}})->setName("s1", true);
    b.face(o3, {{11, 0, 0}, {10, 0, 0}, {10, -1, 0}})->setName("s2", true);
    writeTree(b);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    osg::ref_ptr<fltapi::Record> other = vertex(model, "s2", 0);
    selectVertices(model, "s1", {1});
    run("zelk.applyAttributes('Coordinate z', 3, 'Hard Edge', true)\n");
    EXPECT_EQ(fltapi::getVertexCoordinates(vertex(model, "s1", 1)), osg::Vec3d(11, 0, 3));
    EXPECT_TRUE(fltapi::isVertexHardEdge(vertex(model, "s1", 1)));
    // The other face's corner keeps its record, unchanged.
    EXPECT_EQ(vertex(model, "s2", 0), other.get());
    EXPECT_EQ(fltapi::getVertexCoordinates(other.get()), osg::Vec3d(11, 0, 0));
    EXPECT_FALSE(fltapi::isVertexHardEdge(other.get()));
    const std::vector<unsigned char> after = bytes(model);
    ASSERT_EQ(lastLine(model), "zelk.applyAttributes(\"Coordinate z\", 3, \"Hard Edge\", true)");
    expectUndoRedoAndReplay(model, APPLY, before, after, lastLine(model));
}

} // namespace vertexattributescripttest
