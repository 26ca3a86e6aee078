// zelk.moveTextureMap, zelk.rotateTextureMap and zelk.scaleTextureMap without a window
// shown: the coordinates a move, turn or scaling of the texture image gives known
// faces (quadrilaterals, a triangle, another layer, vertex records shared by two
// faces, a single selected vertex), the palette mapping taken off and put back, undo
// to the same bytes, the recorded lines replaying to them, OpenSceneGraph's reader
// finding the coordinates, and what is refused or left alone.
#include "DocumentScriptTest.h"

#include <tools/MoveTexmapTool.h>
#include <tools/ScaleTexmapTool.h>
#include <tools/TransformTexmapTool.h>

#include <selection/SelectionSet.h>

#include <FL/Fl_Float_Input.H>

#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <cmath>
#include <set>
#include <utility>

using scripttest::DocumentScriptTest;

namespace texmapscripttest {

class TexmapScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: texture 0 and, each in an object of its own, faces whose layer-0
    /// coordinates are u = x, v = y: the quad fq (0..2 × 0..1 in z = 0), the triangle
    /// ft (in z = 3), fl (z = 5), whose layer 1 also runs u = x, v = y, fv without
    /// coordinates, and fa and fb side by side in z = 7, fb using fa's vertex records
    /// on their common side.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("tex.png")));
        displaytest::Builder b;
        b.texture(0, dir.file("tex.png"));
        auto object = [&](const char* name) {
            fltapi::PrimNodeRecord* o = b.node(b.header, 4);
            o->setName(std::string("o") + name, true);
            return o;
        };
        auto planar = [&](const char* name, const std::vector<osg::Vec3d>& corners) {
            std::vector<osg::Vec2f> uvs;
            for (const osg::Vec3d& c : corners) uvs.emplace_back(float(c.x()), float(c.y()));
            fltapi::FaceRecord* f = b.uvFace(object(name), corners, uvs);
            f->setName(name, true);
            f->setTextureIndex(0, 0);
            return f;
        };
        planar("fq", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}});
        planar("ft", {{0, 0, 3}, {1, 0, 3}, {0, 1, 3}});
        fltapi::FaceRecord* fl = planar("fl", {{0, 0, 5}, {1, 0, 5}, {1, 1, 5}, {0, 1, 5}});
        fl->setLayerTextureIndex(1, 0);
        fl->setLayerUvs(1, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        b.face(object("fv"), {{0, 0, 9}, {1, 0, 9}, {1, 1, 9}})->setName("fv", true);
        fltapi::FaceRecord* fa = planar("fa", {{0, 0, 7}, {1, 0, 7}, {1, 1, 7}, {0, 1, 7}});
        fltapi::FaceRecord* fb = planar("fb", {{1, 0, 7}, {2, 0, 7}, {2, 1, 7}, {1, 1, 7}});
        fb->getVertexList()->setVertex(0, fa->getVertex(1));
        fb->getVertexList()->setVertex(3, fa->getVertex(2));
        writeTree(b);
        model = open();
        ASSERT_NE(model, nullptr);
    }

    /// The coordinates of the named face's vertices on `layer`.
    std::vector<osg::Vec2f> uvs(const std::string& name, int layer = 0)
    {
        std::vector<osg::Vec2f> found;
        fltapi::FaceRecord* f = face(model, name);
        for (int32_t i = 0; f && i < f->getNumVertices(); ++i)
        {
            osg::Vec2f uv(NAN, NAN);
            texmap::getVertexTexCoord(*f->getVertexList(), i, layer, uv);
            found.push_back(uv);
        }
        return found;
    }
    size_t commands()
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList())
            n += command->getName().find("Texture Map") != std::string::npos;
        return n;
    }
    static void expectNear(const std::vector<osg::Vec2f>& actual, const std::vector<osg::Vec2f>& expected,
                           const std::string& what)
    {
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (size_t i = 0; i < actual.size(); ++i)
        {
            EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-5) << what << " vertex " << i;
            EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-5) << what << " vertex " << i;
        }
    }

    /// The layer-0 coordinates OpenSceneGraph's OpenFlight reader finds in the file.
    static std::set<std::pair<float, float>> coordinatesReadByOsg(const std::string& path)
    {
        struct Coordinates : osg::NodeVisitor
        {
            Coordinates() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
            void apply(osg::Geode& geode) override
            {
                for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                    if (osg::Geometry* g = geode.getDrawable(i)->asGeometry())
                        if (auto* uvs = dynamic_cast<osg::Vec2Array*>(g->getTexCoordArray(0)))
                            for (const osg::Vec2& uv : *uvs) found.insert({uv.x(), uv.y()});
                traverse(geode);
            }
            std::set<std::pair<float, float>> found;
        } coordinates;
        osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
        EXPECT_TRUE(read.valid()) << path;
        if (read) read->accept(coordinates);
        return coordinates.found;
    }

    Model* model = nullptr;
};

TEST_F(TexmapScriptTest, TransformsGiveKnownCoordinatesUndoToTheBytesAndReplay)
{
    struct Case
    {
        const char* select;
        const char* call;
        const char* command;
        const char* face;
        int layer;
        std::vector<osg::Vec2f> expected;
        const char* line;
    };
    const Case cases[] = {
        // The texture image goes +1 along x: every vertex shows what lay 1 before it.
        {"fq", "zelk.moveTextureMap(1, 0, 0)", "Move Texture Map", "fq", 0, {{-1, 0}, {1, 0}, {1, 1}, {-1, 1}},
         "zelk.moveTextureMap(1, 0, 0, 0, false, false, false)\n"},
        // A frozen axis keeps no part of the movement; the number 0 is a true flag.
        {"ofq", "zelk.moveTextureMap(1, 2, 3, 0, false, false, 0)", "Move Texture Map", "fq", 0,
         {{-1, -2}, {1, -2}, {1, -1}, {-1, -1}}, "zelk.moveTextureMap(1, 2, 0, 0, false, false, true)\n"},
        // A quarter turn about z through the pivot (1, 0.5, 0), clockwise for the image.
        {"fq", "zelk.rotateTextureMap(90, 0, 0, 1)", "Rotate Texture Map", "fq", 0,
         {{1.5f, -0.5f}, {1.5f, 1.5f}, {0.5f, 1.5f}, {0.5f, -0.5f}}, "zelk.rotateTextureMap(90, 0, 0, 1, 0)\n"},
        // Twice the size about the pivot: the coordinates close in on its own.
        {"fq", "zelk.scaleTextureMap(2, 2, 1)", "Scale Texture Map", "fq", 0,
         {{0.5f, 0.25f}, {1.5f, 0.25f}, {1.5f, 0.75f}, {0.5f, 0.75f}}, "zelk.scaleTextureMap(2, 2, 1, 0)\n"},
        // A triangle's frame is completed to a parallelogram.
        {"ft", "zelk.scaleTextureMap(2, 1, 1)", "Scale Texture Map", "ft", 0, {{0.25f, 0}, {0.75f, 0}, {0.25f, 1}},
         "zelk.scaleTextureMap(2, 1, 1, 0)\n"},
        // Layer 1 moves in the face's UV list; layer 0 stays (checked below).
        {"fl", "zelk.moveTextureMap(0.5, 0, 0, 1)", "Move Texture Map", "fl", 1,
         {{-0.5f, 0}, {0.5f, 0}, {0.5f, 1}, {-0.5f, 1}}, "zelk.moveTextureMap(0.5, 0, 0, 1, false, false, false)\n"},
        // Vertex records two faces share move once.
        {"{'fa', 'fb'}", "zelk.moveTextureMap(1, 0, 0)", "Move Texture Map", "fb", 0,
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, "zelk.moveTextureMap(1, 0, 0, 0, false, false, false)\n"},
    };
    for (const Case& c : cases)
    {
        const std::string select = c.select[0] == '{' ? c.select : std::string("'") + c.select + "'";
        run("zelk.selectByName(" + select + ")\n");
        const std::vector<unsigned char> before = bytes(model);
        const std::vector<osg::Vec2f> layer0 = uvs(c.face, 0);
        EXPECT_EQ(run(std::string(c.call) + "\n"), "") << c.call;
        ASSERT_TRUE(succeeded) << error;
        expectNear(uvs(c.face, c.layer), c.expected, c.call);
        if (c.layer != 0) expectNear(uvs(c.face, 0), layer0, std::string(c.call) + " on layer 0");
        const Command* command = lastCommand(model, c.command);
        ASSERT_NE(command, nullptr) << c.call;
        EXPECT_EQ(command->getScriptText(), c.line);
        EXPECT_EQ(face(model, c.face)->getVertex(1)->getOpcode(), 70) << "vertex kinds kept";
        expectUndoRedoAndReplay(model, c.command, before, bytes(model), c.line);
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << c.call;
    }
    // fa moved with fb: the shared records once, fa's own ones too.
    run("zelk.selectByName({'fa', 'fb'})\nzelk.moveTextureMap(1, 0, 0)\n");
    expectNear(uvs("fa"), {{-1, 0}, {0, 0}, {0, 1}, {-1, 1}}, "fa");
    expectNear(uvs("fb"), {{0, 0}, {1, 0}, {1, 1}, {0, 1}}, "fb");
}

TEST_F(TexmapScriptTest, HelpTextsAndNamesOfTheCommands)
{
    run("zelk.selectByName('fq')\nzelk.moveTextureMap(1, 0, 0)\nzelk.rotateTextureMap(10, 0, 0, 1)\n"
        "zelk.scaleTextureMap(2, 2, 2)\n");
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_GE(undo.size(), 3u);
    EXPECT_EQ(undo[undo.size() - 3]->getDescriptionText(),
              "--\n-- zelk.moveTextureMap(x, y, z, layer, freezeX, freezeY, freezeZ)\n"
              "-- Moves the texture coordinates of the currently selected geometry.\n"
              "-- x, y, z: The coordinates for the movement.\n"
              "-- layer (optional, default 0): The texture layer to be moved.\n"
              "-- freezeX, freezeY, freezeZ (optional, default false): Set to true to freeze movement along "
              "certain axes.\n");
    EXPECT_EQ(undo[undo.size() - 2]->getDescriptionText(),
              "--\n-- zelk.rotateTextureMap(angle, axisX, axisY, axisZ, layer)\n"
              "-- Rotates the texture coordinates of the currently selected geometry.\n"
              "-- angle: The angle to rotate in degrees.\n-- axisX, axisY, axisZ: The axis to rotate around.\n"
              "-- layer (optional, default 0): The texture layer to be rotated.\n");
    EXPECT_EQ(undo.back()->getDescriptionText(),
              "--\n-- zelk.scaleTextureMap(scaleX, scaleY, scaleZ, layer)\n"
              "-- Scales the texture coordinates of the currently selected geometry.\n"
              "-- scaleX: The scale along the x-axis.\n-- scaleY: The scale along the y-axis.\n"
              "-- scaleZ: The scale along the z-axis.\n-- layer (optional, default 0): The texture layer to be moved.\n");
}

TEST_F(TexmapScriptTest, ASelectedVertexMovesAloneAndThePaletteMappingComesBackOnUndo)
{
    face(model, "fq")->storeTextureMappingIndex(0, 3);
    run("zelk.selectByName('fq/V0')\n");
    const std::vector<unsigned char> before = bytes(model);
    run("zelk.moveTextureMap(1, 0, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    expectNear(uvs("fq"), {{-1, 0}, {2, 0}, {2, 1}, {0, 1}}, "only V0");
    EXPECT_EQ(face(model, "fq")->getTextureMappingIndex(0), -1) << "moved by hand: off the palette mapping";
    const std::vector<unsigned char> after = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(face(model, "fq")->getTextureMappingIndex(0), 3);
    EXPECT_EQ(bytes(model), before);
    model->getCommandHistory().redo();
    EXPECT_EQ(face(model, "fq")->getTextureMappingIndex(0), -1);
    EXPECT_EQ(bytes(model), after);

    // Through the face the same: the mapping goes and comes back.
    model->getCommandHistory().undo();
    run("zelk.selectByName('fq')\nzelk.scaleTextureMap(3, 1, 1)\n");
    EXPECT_EQ(face(model, "fq")->getTextureMappingIndex(0), -1);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
}

TEST_F(TexmapScriptTest, NothingToChangeRecordsNothingAndBadInputIsRefused)
{
    // Without coordinates on the layer: one message, no change (its palette mapping
    // neither), no command.
    face(model, "fv")->storeTextureMappingIndex(0, 3);
    for (const char* call : {"zelk.moveTextureMap(1, 0, 0)", "zelk.moveTextureMap(1, 0, 0, 2)"})
    {
        const std::string select = std::string(call).find(", 2)") != std::string::npos ? "fq" : "fv";
        run("zelk.selectByName('" + select + "')\n");
        const std::vector<unsigned char> before = bytes(model);
        const std::string log = run(std::string(call) + "\n");
        EXPECT_TRUE(succeeded) << error;
        const std::string message = "have no texture coordinates on texture layer";
        ASSERT_NE(log.find(message), std::string::npos) << call << ": " << log;
        EXPECT_EQ(log.find(message), log.rfind(message)) << "once: " << log;
        EXPECT_EQ(bytes(model), before) << call;
        EXPECT_EQ(commands(), 0u) << call;
    }

    run("zelk.selectByName('fq')\n");
    const std::vector<unsigned char> before = bytes(model);
    // Nothing to do: a zero movement or angle, factors of 1, nothing selected.
    for (const char* script : {"zelk.moveTextureMap(0, 0, 0)", "zelk.rotateTextureMap(0, 0, 0, 1)",
                               "zelk.rotateTextureMap(90, 0, 0, 0)", "zelk.scaleTextureMap(1, 1, 1)",
                               "zelk.selectNone()\nzelk.moveTextureMap(1, 0, 0)\nzelk.selectByName('fq')"})
    {
        run(std::string(script) + "\n");
        EXPECT_TRUE(succeeded) << script << ": " << error;
        EXPECT_EQ(bytes(model), before) << script;
        EXPECT_EQ(commands(), 0u) << script;
    }
    // A layer outside 0-7 is refused with a message; the calls' own argument errors.
    struct Case
    {
        const char* call;
        const char* message;
        bool raises;
    };
    const Case cases[] = {
        {"zelk.moveTextureMap(1, 0, 0, 8)", "Invalid texture layer", false},
        {"zelk.scaleTextureMap(2, 2, 2, -1)", "Invalid texture layer", false},
        {"zelk.rotateTextureMap(90, 0, 0)", "bad argument #4", true},
        {"zelk.moveTextureMap(1, 'a', 0)", "bad argument #2", true},
        {"zelk.scaleTextureMap(2, 0/0, 1)", "Invalid scale factors.", true},
        {"zelk.moveTextureMap(1/0, 0, 0)", "Invalid movement.", true},
    };
    for (const Case& c : cases)
    {
        const std::string log = run(std::string(c.call) + "\n");
        EXPECT_EQ(succeeded, !c.raises) << c.call;
        EXPECT_NE((c.raises ? error : log).find(c.message), std::string::npos) << c.call << ": " << error << log;
        EXPECT_EQ(bytes(model), before) << c.call;
        EXPECT_EQ(commands(), 0u) << c.call;
    }
    // A batch run (which closes its documents at its end) still changes the coordinates.
    const std::string saved = dir.file("batch.flt");
    run("zelk.openModel('" + tree + "')\nzelk.selectByName('fq')\nzelk.moveTextureMap(1, 0, 0)\nzelk.saveModelAs('" +
            saved + "')\n",
        true);
    EXPECT_TRUE(succeeded) << error;
    const std::set<std::pair<float, float>> found = coordinatesReadByOsg(saved);
    EXPECT_EQ(found.count({-1.0f, 0.0f}), 1u);
    EXPECT_EQ(found.count({1.0f, 1.0f}), 1u);
}

TEST_F(TexmapScriptTest, StepsOfAGestureDoNotCompoundAndAGestureLeftOpenBecomesOneCommand)
{
    run("zelk.selectByName('fq')\n");
    const std::vector<unsigned char> before = bytes(model);
    {
        MoveTexmapTool tool;
        tool.setModel(model);
        // Drag steps preview from the coordinates of before the gesture: 0.5 twice is 1.
        tool.dragPoint(osg::Vec3d(0.5, 0, 0));
        tool.dragPoint(osg::Vec3d(0.5, 0, 0));
        expectNear(uvs("fq"), {{-1, 0}, {1, 0}, {1, 1}, {-1, 1}}, "two steps");
        EXPECT_TRUE(tool.isSeriesOpen());
        EXPECT_EQ(commands(), 0u);
        // The tool goes in the middle of its gesture: what it showed becomes its command.
    }
    const Command* command = lastCommand(model, "Move Texture Map");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.moveTextureMap(1, 0, 0, 0, false, false, false)\n");
    const std::vector<unsigned char> after = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);

    // An undo during a gesture takes back the gesture (committed first), not the one before.
    model->getCommandHistory().redo();
    {
        ASSERT_TRUE(model->setTool(new ScaleTexmapTool));
        auto& tool = dynamic_cast<ScaleTexmapTool&>(*model->getTool());
        tool.windowPress(osg::Vec2d(0, 0));
        tool.windowDrag(osg::Vec2d(0, 14));
        EXPECT_STREQ(tool.getGui()->percent->value(), "197.99");
        EXPECT_DOUBLE_EQ(ScaleTexmapTool::dragFactor(-14), 1.0 / ScaleTexmapTool::dragFactor(14));
        model->getCommandHistory().undo();
        EXPECT_FALSE(tool.isSeriesOpen());
        EXPECT_EQ(bytes(model), after) << "the scaling taken back, the move kept";
        // A selection change ends a gesture as well.
        tool.windowDrag(osg::Vec2d(0, 5));
        EXPECT_TRUE(tool.isSeriesOpen());
        model->getSelectionSet()->clear(false, true);
        EXPECT_FALSE(tool.isSeriesOpen());
        ASSERT_NE(lastCommand(model, "Scale Texture Map"), nullptr);
        EXPECT_EQ(lastCommand(model, "Scale Texture Map")->getScriptText().rfind("zelk.scaleTextureMap(1.2762815625, ", 0),
                  0u);
        model->setTool(nullptr);
    }
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), after);
}

TEST_F(TexmapScriptTest, OnFilesOfOtherSoftwareUndoGivesTheSameBytesAndTheLinesReplay)
{
    ZELK_REQUIRE_SHARED_DATA();
    // lz.flt: a textured terrain of OpenSceneGraph's samples.
    run("zelk.openModel('" + zelktest::sharedFltDir() + "/osg/lz.flt')\nzelk.selectAll('polygon')\n");
    ASSERT_TRUE(succeeded) << error;
    Model* terrain = gui->getCurrentModel();
    ASSERT_NE(terrain, model);
    const std::vector<unsigned char> before = bytes(terrain);
    for (const char* line : {"zelk.moveTextureMap(0.5, 0.25, 0, 0, false, false, false)\n",
                             "zelk.rotateTextureMap(30, 0, 0, 1, 0)\n", "zelk.scaleTextureMap(2, 0.5, 1, 0)\n"})
    {
        run(line);
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> after = bytes(terrain);
        EXPECT_NE(after, before) << line;
        const std::string name = terrain->getCommandHistory().getUndoList().back()->getName();
        expectUndoRedoAndReplay(terrain, name, before, after, line);
        terrain->getCommandHistory().undo();
        EXPECT_EQ(bytes(terrain), before) << line;
    }
}

TEST_F(TexmapScriptTest, OpenSceneGraphsReaderFindsTheSavedCoordinates)
{
    run("zelk.selectByName('fq')\nzelk.moveTextureMap(0.5, 0.25, 0)\n");
    ASSERT_TRUE(succeeded) << error;
    const std::string path = dir.file("moved.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    const std::set<std::pair<float, float>> found = coordinatesReadByOsg(path);
    for (const std::pair<float, float>& uv : {std::make_pair(-0.5f, -0.25f), std::make_pair(1.5f, -0.25f),
                                             std::make_pair(1.5f, 0.75f), std::make_pair(-0.5f, 0.75f)})
        EXPECT_EQ(found.count(uv), 1u) << uv.first << "," << uv.second;
}

} // namespace texmapscripttest
