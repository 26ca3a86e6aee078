// zelk.mapTexture and the map-texture tool without a window shown: the coordinates
// that each mapping type gives known geometry, vertices converted to texture kinds and
// put back by undo, mappings of another layer, mappings kept in the texture mapping
// palette, the refusals of the binding, and a mapping sequence made through the
// tool's window that records one line which replays to the same bytes.
#include "DocumentScriptTest.h"

#include <app/CurrentEntries.h>
#include <app/ScriptSession.h>

#include <scripting/ScriptEditorWindow.h>

#include <tools/MapTextureCommand.h>
#include <tools/MapTextureTool.h>

#include <framework/CommandHistory.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/TextureRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Value_Input.H>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <cmath>
#include <set>
#include <utility>

using scripttest::DocumentScriptTest;

namespace maptexturetest {

class MapTextureScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: texture 0 (tex.png) and, each in an object of its own, the quad fq
    /// (0..2 × 0..1 in z = 0), the trapezoid ft, the triangles fc and fw on the unit
    /// cylinder about z (fw straddles longitude 0), fp on the unit sphere (one corner at
    /// its pole), fm, translated by (5, 0, 0) by its object's Matrix record, and fv,
    /// whose vertices are plain (opcode 68).
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("tex.png")));
        displaytest::Builder b;
        b.texture(0, dir.file("tex.png"));
        auto add = [&](const char* name, const std::vector<osg::Vec3d>& corners) {
            fltapi::PrimNodeRecord* o = b.node(b.header, 4);
            o->setName(std::string("o") + name, true);
            b.face(o, corners)->setName(name, true);
            return o;
        };
        add("fq", {{0, 0, 0}, {2, 0, 0}, {2, 1, 0}, {0, 1, 0}});
        add("ft", {{0, 0, 0}, {4, 0, 0}, {3, 1, 0}, {1, 1, 0}});
        add("fc", {{0, 1, 0}, {-1, 0, 0}, {-1, 0, 1}});
        add("fw", {{1, -0.1, 0}, {1, 0.1, 0}, {1, 0.1, 1}});
        add("fp", {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
        b.translate(add("fm", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}}), osg::Vec3d(5, 0, 0));
        // f2: two Matrix records, a scale by 2 along x and then a move by (10, 0, 0): the
        // later one is applied to the positions first.
        fltapi::PrimNodeRecord* o2 = add("f2", {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
        b.matrix(o2, osg::Matrixd::scale(2, 1, 1));
        b.translate(o2, osg::Vec3d(10, 0, 0));
        // fr: in an object of a group that replicates, whose Matrix record moves it by (0, 5, 0).
        fltapi::PrimNodeRecord* replicating = b.node(b.header, 2);
        replicating->setName("gr", true);
        osg::ref_ptr<fltapi::Record> replicate = b.file->createRecord(60);
        replicating->addChild(replicate.get(), true);
        b.translate(replicating, osg::Vec3d(0, 5, 0));
        fltapi::PrimNodeRecord* or_ = b.node(replicating, 4);
        or_->setName("ofr", true);
        b.face(or_, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}})->setName("fr", true);
        // fv: plain vertices, without normal or coordinate.
        fltapi::VertexListRecord* plain =
            static_cast<fltapi::FaceRecord*>(add("fv", {{0, 0, 3}, {1, 0, 3}, {1, 1, 3}})->getPrimaryChild(0))
                ->getVertexList();
        for (int32_t i = 0; i < plain->getNumVertices(); ++i)
            fltapi::convertToVertex(plain->getVertex(i), plain);
        writeTree(b);
        model = open();
        ASSERT_NE(model, nullptr);
        ASSERT_EQ(model->getCurrentEntries().getCurrentTexture(), 0);
    }
    void TearDown() override
    {
        gui->getScriptSession().setRecording(false);
        gui->getScriptSession().setScriptEditor(nullptr);
        DocumentScriptTest::TearDown();
    }

    /// The layer-0 coordinates of the named face's vertices.
    std::vector<osg::Vec2f> uvs(const std::string& name)
    {
        std::vector<osg::Vec2f> found;
        fltapi::FaceRecord* f = face(model, name);
        for (int32_t i = 0; f && i < f->getNumVertices(); ++i)
        {
            osg::Vec2f uv(NAN, NAN);
            vertexTextureCoordinate(f->getVertex(i), uv);
            found.push_back(uv);
        }
        return found;
    }
    std::vector<int> opcodes(const std::string& name)
    {
        std::vector<int> found;
        fltapi::FaceRecord* f = face(model, name);
        for (int32_t i = 0; f && i < f->getNumVertices(); ++i) found.push_back(f->getVertex(i)->getOpcode());
        return found;
    }
    size_t commands(const std::string& name)
    {
        size_t n = 0;
        for (const auto& command : model->getCommandHistory().getUndoList()) n += command->getName() == name;
        return n;
    }
    static void expectNear(const std::vector<osg::Vec2f>& actual, const std::vector<osg::Vec2f>& expected,
                           const std::string& what)
    {
        ASSERT_EQ(actual.size(), expected.size()) << what;
        for (size_t i = 0; i < actual.size(); ++i)
        {
            EXPECT_NEAR(actual[i].x(), expected[i].x(), 1e-4) << what << " vertex " << i;
            EXPECT_NEAR(actual[i].y(), expected[i].y(), 1e-4) << what << " vertex " << i;
        }
    }

    static int childIndex(fltapi::PrimNodeRecord* parent, const fltapi::Record* child)
    {
        for (unsigned int i = 0; i < parent->getNumChildren(); ++i)
            if (parent->getChild(static_cast<int>(i)) == child) return static_cast<int>(i);
        return -1;
    }

    Model* model = nullptr;
    ScriptEditorWindow editor;
};

TEST_F(MapTextureScriptTest, EachTypeGivesKnownGeometryItsCoordinates)
{
    struct Case
    {
        const char* face;
        const char* call;
        std::vector<osg::Vec2f> expected;
    };
    const double seamU0 = (360.0 - std::atan2(0.1, 1.0) * 180.0 / M_PI) / 360.0;
    const double seamU1 = (360.0 + std::atan2(0.1, 1.0) * 180.0 / M_PI) / 360.0;
    const Case cases[] = {
        // The default coordinates: u = x, v = y in the plane of the points.
        {"fq", "'THREEPOINT', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1", {{0, 0}, {2, 0}, {2, 1}, {0, 1}}},
        // Coordinates given to the points scale the mapping.
        {"fq", "'THREEPOINT', 0, 0, 0,0,0, 1,0,0, 1,1,0, 0,0, 0.5,0, 0.5,0.5", {{0, 0}, {1, 0}, {1, 0.5}, {0, 0.5}}},
        // Four points map the corners of a trapezoid exactly onto the unit square.
        {"ft", "'FOURPOINT', 0, false, 0,0,0, 4,0,0, 3,1,0, 1,1,0, 0,0, 1,0, 1,1, 0,1",
         {{0, 0}, {1, 0}, {1, 1}, {0, 1}}},
        // Two horizontal repetitions: longitude 90 gives s = 0.5, 180 gives 1; t is the height.
        {"fc", "'CYLINDRICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 2", {{0.5f, 0}, {1, 0}, {1, 1}}},
        // Across the seam the coordinates go on above 1 instead of jumping back to 0.
        {"fw", "'CYLINDRICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 1",
         {{float(seamU0), 0}, {float(seamU1), 0}, {float(seamU1), 1}}},
        // The pole takes the mean longitude of its neighbours; t runs from 0 at the pole
        // towards -1 at the opposite one.
        {"fp", "'SPHERICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 1, 1", {{0, -0.5f}, {0.25f, -0.5f}, {0.125f, 0}}},
        // A face below a Matrix record is mapped at its world position.
        {"fm", "'THREEPOINT', 0, false, 5,0,0, 6,0,0, 6,1,0, 0,0, 1,0, 1,1", {{0, 0}, {1, 0}, {1, 1}}},
        // Two Matrix records of the selected object: x becomes (x + 10) * 2.
        {"of2", "'THREEPOINT', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1", {{20, 0}, {22, 0}, {22, 1}}},
        // The Matrix record of a group that replicates is applied as well.
        {"gr", "'THREEPOINT', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1", {{0, 5}, {1, 5}, {1, 6}}},
    };
    for (const Case& c : cases)
    {
        const std::string call = std::string("zelk.mapTexture(") + c.call + ")";
        EXPECT_EQ(run("zelk.selectByName('" + std::string(c.face) + "')\nprint(" + call + ")\n"), "true\n") << call;
        // A node selected above its face: f2 through its object, fr through its group.
        const std::string mapped = c.face == std::string("of2") ? "f2" : c.face == std::string("gr") ? "fr" : c.face;
        expectNear(uvs(mapped), c.expected, call);
        EXPECT_EQ(face(model, mapped)->getTextureIndex(0), 0) << call;
        EXPECT_EQ(face(model, mapped)->getTextureMappingIndex(0), -1) << call;
    }
}

TEST_F(MapTextureScriptTest, UndoPutsTheVertexRecordsBackAndTheLineReplays)
{
    const std::vector<unsigned char> before = bytes(model);
    const int textureBefore = face(model, "fq")->getTextureIndex(0);
    const std::vector<int> plain = opcodes("fq");
    ASSERT_EQ(plain, std::vector<int>(4, 69));
    EXPECT_EQ(run("zelk.selectByName('fq')\n"
                  "print(zelk.mapTexture('THREEPOINT', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1))\n"),
              "true\n");
    EXPECT_EQ(opcodes("fq"), std::vector<int>(4, 70)) << "vertices with normals keep them and take coordinates";
    EXPECT_EQ(commands("Map Texture"), 1u);
    const Command* command = lastCommand(model, "Map Texture");
    ASSERT_NE(command, nullptr);
    const std::string line = "zelk.mapTexture(\"THREEPOINT\", 0, false,  0,0,0,  1,0,0,  1,1,0,  0,0,  1,0,  1,1)";
    EXPECT_EQ(command->getScriptText(), line);
    const std::string help = command->getDescriptionText();
    EXPECT_EQ(help.rfind("--\n-- zelk.mapTexture(type, layer, addToPalette, ...\n", 0), 0u);
    EXPECT_NE(help.find("--   \"THREEPOINT\"\n--   \"FOURPOINT\"\n--   \"CYLINDRICAL\"\n--   \"SPHERICAL\"\n"),
              std::string::npos);
    EXPECT_NE(help.find("-- returns: true if any texture was mapped.\n"), std::string::npos);
    const std::vector<unsigned char> after = bytes(model);

    model->getCommandHistory().undo();
    EXPECT_EQ(opcodes("fq"), plain) << "the earlier records back in their places";
    EXPECT_EQ(face(model, "fq")->getTextureIndex(0), textureBefore);
    model->getCommandHistory().redo();
    EXPECT_EQ(opcodes("fq"), std::vector<int>(4, 70));
    expectUndoRedoAndReplay(model, "Map Texture", before, after, line);

    // OpenSceneGraph's reader finds the texture and the coordinates we wrote.
    model->getCommandHistory().undo();
    model->getCommandHistory().redo();
    const std::string path = dir.file("mapped.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    struct Coordinates : osg::NodeVisitor
    {
        Coordinates() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
        void apply(osg::Geode& geode) override
        {
            for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
                if (osg::Geometry* g = geode.getDrawable(i)->asGeometry())
                    if (auto* uvs = dynamic_cast<osg::Vec2Array*>(g->getTexCoordArray(0)))
                    {
                        textured = textured || g->getStateSet() || geode.getStateSet();
                        for (const osg::Vec2& uv : *uvs) found.insert({uv.x(), uv.y()});
                    }
            traverse(geode);
        }
        std::set<std::pair<float, float>> found;
        bool textured = false;
    } coordinates;
    read->accept(coordinates);
    EXPECT_TRUE(coordinates.textured);
    for (const std::pair<float, float> uv : {std::make_pair(2.0f, 0.0f), std::make_pair(2.0f, 1.0f)})
        EXPECT_EQ(coordinates.found.count(uv), 1u) << uv.first << "," << uv.second;
}

TEST_F(MapTextureScriptTest, PlainVerticesBecomeTextureVerticesAndComeBackOnUndo)
{
    ASSERT_EQ(opcodes("fv"), std::vector<int>(3, 68));
    EXPECT_EQ(run("zelk.selectByName('ofv')\n"
                  "print(zelk.mapTexture('THREEPOINT', 0, false, 0,0,3, 1,0,3, 1,1,3, 0,0, 1,0, 1,1))\n"),
              "true\n");
    EXPECT_EQ(opcodes("fv"), std::vector<int>(3, 71));
    expectNear(uvs("fv"), {{0, 0}, {1, 0}, {1, 1}}, "through the selected object");
    model->getCommandHistory().undo();
    EXPECT_EQ(opcodes("fv"), std::vector<int>(3, 68));
    model->getCommandHistory().redo();
    EXPECT_EQ(opcodes("fv"), std::vector<int>(3, 71));
    expectNear(uvs("fv"), {{0, 0}, {1, 0}, {1, 1}}, "redone");
}

TEST_F(MapTextureScriptTest, AnotherLayerLeavesLayerZeroAndUndoRestoresTheLayer)
{
    const std::vector<unsigned char> before = bytes(model);
    const int textureBefore = face(model, "fq")->getTextureIndex(0);
    EXPECT_EQ(run("zelk.selectByName('fq')\n"
                  "print(zelk.mapTexture('SPHERICAL', 3, false, 0,0,0, 1,0,0, 1,0,1, 4, 2))\n"),
              "true\n");
    fltapi::FaceRecord* f = face(model, "fq");
    EXPECT_EQ(f->getLayerTextureIndex(3), 0);
    EXPECT_EQ(f->getLayerUvs(3).size(), 4u);
    EXPECT_EQ(f->getTextureIndex(0), textureBefore) << "layer 0 untouched";
    EXPECT_EQ(opcodes("fq"), std::vector<int>(4, 69));
    const Command* command = lastCommand(model, "Map Texture");
    ASSERT_NE(command, nullptr);
    const std::string line = "zelk.mapTexture(\"SPHERICAL\", 3, false,  0,0,0,  1,0,0,  1,0,1,  4,  2)";
    EXPECT_EQ(command->getScriptText(), line);
    expectUndoRedoAndReplay(model, "Map Texture", before, bytes(model), line);
    model->getCommandHistory().undo();
    EXPECT_EQ(face(model, "fq")->getLayerTextureIndex(3), -1);
}

TEST_F(MapTextureScriptTest, WithPaletteTheMappingIsAPaletteEntryTheFacesUse)
{
    fltapi::HeaderRecord* header = model->getFltFile()->getHeader();
    const int mappingBefore = face(model, "fc")->getTextureMappingIndex(0);
    EXPECT_EQ(run("zelk.selectByName('fq')\n"
                  "print(zelk.mapTexture('THREEPOINT', 0, true, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1))\n"),
              "true\n");
    std::vector<fltapi::TextureMappingPaletteRecord*> mappings = model->getFltFile()->getTextureMappingPalettes();
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0]->getIndex(), 0);
    EXPECT_EQ(mappings[0]->getType(), 1);
    EXPECT_EQ(mappings[0]->getUpperRightCorner(), osg::Vec3d(1, 1, 0));
    const int at = childIndex(header, mappings[0]);
    ASSERT_GT(at, 0);
    EXPECT_EQ(header->getChild(at - 1)->getOpcode(), 32) << "right after the colour palette";
    EXPECT_EQ(model->getCurrentEntries().getCurrentTextureMapping(), 0);
    EXPECT_EQ(face(model, "fq")->getTextureMappingIndex(0), 0);
    expectNear(uvs("fq"), {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, "computed from the palette entry");
    const auto& undo = model->getCommandHistory().getUndoList();
    ASSERT_GE(undo.size(), 2u);
    EXPECT_EQ(undo[undo.size() - 2]->getName(), "Set Current Texture Mapping");
    EXPECT_EQ(undo.back()->getScriptText(),
              "zelk.mapTexture(\"THREEPOINT\", 0, true,  0,0,0,  1,0,0,  1,1,0,  0,0,  1,0,  1,1)");

    // A second sequence makes the next index, right after the first.
    const std::vector<unsigned char> beforeSecond = bytes(model);
    EXPECT_EQ(run("zelk.selectByName('fc')\nprint(zelk.mapTexture('CYLINDRICAL', 0, true, 0,0,0, 0,0,2, 3))\n"),
              "true\n");
    mappings = model->getFltFile()->getTextureMappingPalettes();
    ASSERT_EQ(mappings.size(), 2u);
    fltapi::TextureMappingPaletteRecord* second = mappings[0]->getIndex() == 1 ? mappings[0] : mappings[1];
    EXPECT_EQ(second->getType(), 5);
    EXPECT_FLOAT_EQ(second->getRadialScale(), 3.0f);
    EXPECT_EQ(childIndex(header, second), childIndex(header, mappings[0] == second ? mappings[1] : mappings[0]) + 1);
    EXPECT_EQ(face(model, "fc")->getTextureMappingIndex(0), 1);
    const std::string line = "zelk.mapTexture(\"CYLINDRICAL\", 0, true,  0,0,0,  0,0,2,  3)";
    EXPECT_EQ(lastCommand(model, "Map Texture")->getScriptText(), line);

    // Undo gives the faces their mapping index back and takes the entry the mapping
    // made out of the file again, so that it is saved as before; redo puts it back
    // where it was.
    const std::vector<unsigned char> afterSecond = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(face(model, "fc")->getTextureMappingIndex(0), mappingBefore);
    mappings = model->getFltFile()->getTextureMappingPalettes();
    ASSERT_EQ(mappings.size(), 1u);
    EXPECT_EQ(mappings[0]->getIndex(), 0);
    EXPECT_EQ(run("print(zelk.getMaxTextureMappingIndex())\n"), "0\n");
    model->getCommandHistory().redo();
    EXPECT_EQ(run("print(zelk.getMaxTextureMappingIndex())\n"), "1\n");
    EXPECT_EQ(face(model, "fc")->getTextureMappingIndex(0), 1);
    expectUndoRedoAndReplay(model, "Map Texture", beforeSecond, afterSecond, line);
}

// A selection of no polygons (edges) maps nothing and records nothing, also while the
// Script Editor records: the palette gets no entry either.
TEST_F(MapTextureScriptTest, WithPaletteAMappingOfNoPolygonAddsNoEntry)
{
    gui->getScriptSession().setScriptEditor(&editor);
    gui->getScriptSession().setRecording(true);
    const std::vector<unsigned char> before = bytes(model);
    const int current = model->getCurrentEntries().getCurrentTextureMapping();
    EXPECT_EQ(run("zelk.selectByName('fq') zelk.convertSelection('EDGE')\n"
                  "print(zelk.mapTexture('CYLINDRICAL', 0, true, 0,0,0, 0,0,2, 3))\n"),
              "false\n");
    EXPECT_TRUE(model->getFltFile()->getTextureMappingPalettes().empty());
    EXPECT_EQ(model->getCurrentEntries().getCurrentTextureMapping(), current);
    EXPECT_EQ(lastCommand(model, "Set Current Texture Mapping"), nullptr);
    const size_t count = model->getCommandHistory().getUndoList().size();
    for (size_t i = 0; i < count; ++i) model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
}

TEST_F(MapTextureScriptTest, BadCallsAreRefusedBeforeAnythingChanges)
{
    run("zelk.selectByName('fq')\n");
    const std::vector<unsigned char> before = bytes(model);
    struct Case
    {
        const char* call;
        const char* error;
    };
    const Case cases[] = {
        {"zelk.mapTexture('threepoint', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1)",
         "Invalid texture mapping type."},
        {"zelk.mapTexture('THREEPOINT', 8, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1)",
         "Invalid texture mapping layer index."},
        {"zelk.mapTexture('SPHERICAL', -1, true, 0,0,0, 1)", "Invalid texture mapping layer index."},
        {"zelk.mapTexture('THREEPOINT', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1)", "bad argument #18"},
        {"zelk.mapTexture('SPHERICAL', 0, false, 0,0,0, 1)", "bad argument"},
    };
    for (const Case& c : cases)
    {
        run(std::string(c.call) + "\n");
        EXPECT_FALSE(succeeded) << c.call;
        EXPECT_NE(error.find(c.error), std::string::npos) << c.call << ": " << error;
        EXPECT_EQ(bytes(model), before) << c.call;
    }
    EXPECT_EQ(commands("Map Texture"), 0u);

    // A spherical mapping with palette takes four numbers; four points keep the mode asked for.
    EXPECT_EQ(run("print(zelk.mapTexture('SPHERICAL', 0, true, 0,0,0, 2))\n"), "true\n");
    EXPECT_EQ(run("print(zelk.mapTexture('FOURPOINT', 0, false, 0,0,0, 2,0,0, 2,1,0, 0,1,0, 0,0, 1,0, 1,1, 0,1))\n"),
              "true\n");
    EXPECT_EQ(face(model, "fq")->getTextureMappingIndex(0), -1);

    // Without a current texture nothing is mapped and nothing recorded.
    static_cast<CurrentEntries&>(model->getCurrentEntries()).setCurrentTexture(-1, false);
    const size_t count = commands("Map Texture");
    EXPECT_EQ(run("print(zelk.mapTexture('THREEPOINT', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1))\n"),
              "false\n");
    EXPECT_EQ(commands("Map Texture"), count);
}

TEST_F(MapTextureScriptTest, MappingsWithoutASolutionAreRefusedAndWriteNoCoordinate)
{
    run("zelk.selectByName('fq')\n");
    const std::vector<unsigned char> before = bytes(model);
    const char* const coincident = "Texture mapping points coincide or lie on one line.";
    const char* const notFinite = "Invalid texture mapping point or coordinate.";
    const char* const repetitions = "Invalid texture mapping repetitions.";
    struct Case
    {
        const char* arguments;
        const char* error;
    };
    const Case cases[] = {
        {"'THREEPOINT', 0, false, 0,0,0, 0,0,0, 1,1,0, 0,0, 1,0, 1,1", coincident},
        {"'THREEPOINT', 0, false, 0,0,0, 1,0,0, 2,0,0, 0,0, 1,0, 1,1", coincident},
        {"'THREEPOINT', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,1, 2,2", coincident},
        // The fourth point on the diagonal of the first and third.
        {"'FOURPOINT', 0, true, 0,0,0, 2,0,0, 2,1,0, 1,0.5,0, 0,0, 1,0, 1,1, 0,1", coincident},
        {"'CYLINDRICAL', 0, false, 0,0,0, 1,0,0, 2,0,0, 1", coincident},
        {"'CYLINDRICAL', 1, true, 1,2,3, 1,2,3, 1", coincident},
        {"'SPHERICAL', 0, false, 0,0,0, 1,0,0, 1,0,0, 1, 1", coincident},
        {"'SPHERICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, math.huge, 1", repetitions},
        {"'CYLINDRICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 0/0", repetitions},
        {"'THREEPOINT', 0, false, 0/0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1", notFinite},
        {"'THREEPOINT', 0, false, 0,0,0, 1,0,0, 1,1,0, 0,0, math.huge,0, 1,1", notFinite},
        {"'SPHERICAL', 0, true, -math.huge,0,0, 1", notFinite},
        // A palette record keeps its repetitions in single precision.
        {"'SPHERICAL', 0, true, 0,0,0, 1e308", repetitions},
        {"'CYLINDRICAL', 0, true, 0,0,0, 0,0,1, -1e39", repetitions},
        {"'THREEPOINT', 9, false, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1", "Invalid texture mapping layer index."},
    };
    for (const Case& c : cases)
    {
        const std::string call = std::string("zelk.mapTexture(") + c.arguments + ")";
        run(call + "\n");
        EXPECT_FALSE(succeeded) << call;
        EXPECT_NE(error.find(c.error), std::string::npos) << call << ": " << error;
        EXPECT_EQ(bytes(model), before) << call;
    }
    EXPECT_EQ(commands("Map Texture"), 0u);

    // Numbers fine on their own that map a vertex beyond what a texture coordinate holds.
    const std::string beyond =
        "WARNING: The texture was not mapped: its coordinates would lie beyond the range a model can hold.\n";
    for (const char* arguments : {"'THREEPOINT', 0, false, 0,0,0, 1,0,0, 0,1,0, 0,0, 2^31,0, 0,1",
                                  "'CYLINDRICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 1e308",
                                  "'SPHERICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 1, -1e308"})
    {
        const std::string call = std::string("zelk.mapTexture(") + arguments + ")";
        EXPECT_EQ(run("print(" + call + ")\n"), beyond + "false\n") << call;
        EXPECT_EQ(bytes(model), before) << call;
    }
    EXPECT_EQ(commands("Map Texture"), 0u);

    // Zero repetitions are the tool's refusal, not an error: nothing is mapped.
    for (const char* arguments :
         {"'CYLINDRICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 0", "'CYLINDRICAL', 0, true, 0,0,0, 0,0,1, 0",
          "'SPHERICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 1, 0", "'SPHERICAL', 0, false, 0,0,0, 1,0,0, 1,0,1, 0, 1",
          "'SPHERICAL', 0, true, 0,0,0, 0"})
    {
        const std::string call = std::string("print(zelk.mapTexture(") + arguments + "))\n";
        EXPECT_EQ(run(call), "false\n") << call;
        EXPECT_TRUE(succeeded) << call << ": " << error;
        EXPECT_EQ(bytes(model), before) << call;
    }
    EXPECT_EQ(commands("Map Texture"), 0u);

    // The tool refuses the same through its window: points picked on one line map nothing.
    auto* tool = new MapTextureTool;
    ASSERT_TRUE(model->setTool(tool));
    for (const osg::Vec3d& p : {osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(2, 0, 0)})
    {
        tool->recordOnNextApply = true;
        tool->pickPoint(p);
    }
    EXPECT_FALSE(tool->isApplied());
    EXPECT_EQ(bytes(model), before);
    model->setTool(nullptr);
    EXPECT_EQ(commands("Map Texture"), 0u);
}

/// A mapping applied without recording (points placed with the left button, then a run)
/// is the tool's preview; it is committed as one command, never left unrecorded.
class MapTexturePreviewTest : public MapTextureScriptTest
{
protected:
    MapTextureTool* showPreview()
    {
        run("zelk.selectByName('fq')\n");
        auto* tool = new MapTextureTool;
        if (!model->setTool(tool)) return nullptr;
        MapTextureWindow* window = tool->getWindow();
        const osg::Vec3d points[3] = {osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(1, 1, 0)};
        for (size_t k = 0; k < 3; ++k)
        {
            window->pointButtons[k]->setonly();
            tool->pickPoint(points[k]);
        }
        tool->run();
        return tool;
    }
};

TEST_F(MapTexturePreviewTest, EndingTheToolCommitsThePreview)
{
    const std::vector<unsigned char> before = bytes(model);
    MapTextureTool* tool = showPreview();
    ASSERT_NE(tool, nullptr);
    EXPECT_TRUE(tool->hasPreview());
    expectNear(uvs("fq"), {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, "preview");
    EXPECT_EQ(commands("Map Texture"), 0u);
    const std::vector<unsigned char> mapped = bytes(model);

    model->setTool(nullptr);
    ASSERT_EQ(commands("Map Texture"), 1u);
    EXPECT_EQ(bytes(model), mapped);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), mapped);
}

TEST_F(MapTexturePreviewTest, UndoTakesThePreviewBackAndRedoBringsItAgain)
{
    const std::vector<unsigned char> before = bytes(model);
    MapTextureTool* tool = showPreview();
    ASSERT_NE(tool, nullptr);
    ASSERT_TRUE(tool->hasPreview());
    const std::vector<unsigned char> mapped = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_FALSE(tool->hasPreview());
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(commands("Map Texture"), 0u);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), mapped);
    EXPECT_EQ(commands("Map Texture"), 1u);
    model->setTool(nullptr);
    EXPECT_EQ(commands("Map Texture"), 1u);
}

TEST_F(MapTextureScriptTest, ASequenceOfAdjustmentsIsOneCommandAndOneRecordedLineThatReplays)
{
    run("zelk.selectByName('fq')\n");
    const std::vector<unsigned char> before = bytes(model);
    const int textureBefore = face(model, "fq")->getTextureIndex(0);
    gui->getScriptSession().setScriptEditor(&editor);
    gui->getScriptSession().setRecording(true);

    auto* tool = new MapTextureTool;
    ASSERT_TRUE(model->setTool(tool));
    MapTextureWindow* window = tool->getWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_FALSE(window->pointButtons[1]->active());
    // Three middle-button picks, as the viewport hands them over.
    for (const osg::Vec3d& p : {osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(1, 1, 0)})
    {
        tool->recordOnNextApply = true;
        tool->pickPoint(p);
    }
    EXPECT_TRUE(tool->isApplied());
    ASSERT_NE(tool->getMarkers(), nullptr);
    EXPECT_EQ(tool->getMarkerVertices()->size(), 3u);
    expectNear(uvs("fq"), {{0, 0}, {2, 0}, {2, 1}, {0, 1}}, "first mapping");

    // Two adjustments of the coordinates map again into the same command.
    window->uvInputs[2]->value(2);
    window->uvInputs[2]->do_callback();
    window->uvInputs[5]->value(3);
    window->uvInputs[5]->do_callback();
    // T2 = (2, 0) and T3 = (1, 3): u = 2x - y, v = 3y.
    expectNear(uvs("fq"), {{0, 0}, {4, 0}, {3, 3}, {-1, 3}}, "adjusted");
    EXPECT_EQ(commands("Map Texture"), 1u);
    const std::string line = "zelk.mapTexture(\"THREEPOINT\", 0, false,  0,0,0,  1,0,0,  1,1,0,  0,0,  2,0,  1,3)";
    EXPECT_EQ(lastCommand(model, "Map Texture")->getScriptText(), line);
    const std::string script = editor.getScript();
    size_t helps = 0;
    for (size_t at = script.find("-- zelk.mapTexture(type"); at != std::string::npos;
         at = script.find("-- zelk.mapTexture(type", at + 1))
        ++helps;
    EXPECT_EQ(helps, 1u) << script;
    EXPECT_EQ(script.find("zelk.mapTexture(\"THREEPOINT\""), script.rfind("zelk.mapTexture(\"THREEPOINT\"")) << script;
    EXPECT_NE(script.find(line), std::string::npos) << script;
    const std::vector<unsigned char> after = bytes(model);

    // A change of layer puts layer 0 back and maps layer 2 instead.
    window->layerChoice->value(2);
    window->layerChoice->do_callback();
    EXPECT_EQ(face(model, "fq")->getTextureIndex(0), textureBefore);
    EXPECT_EQ(opcodes("fq"), std::vector<int>(4, 69));
    EXPECT_EQ(face(model, "fq")->getLayerTextureIndex(2), 0);
    EXPECT_EQ(commands("Map Texture"), 1u);
    window->layerChoice->value(0);
    window->layerChoice->do_callback();
    EXPECT_EQ(bytes(model), after) << "back on layer 0";

    // Undo resets the tool: the markers go and the next picks make a new command.
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(tool->getMarkers(), nullptr);
    EXPECT_FALSE(tool->isPicked(1));
    gui->getScriptSession().setRecording(false);
    model->setTool(nullptr);

    // The recorded line replays the whole sequence.
    run(line + "\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), after);
}

TEST_F(MapTextureScriptTest, SwitchesWithinASequenceKeepWhatUndoAndReplayNeed)
{
    // fq uses palette mapping 0 before the sequence starts.
    EXPECT_EQ(run("zelk.selectByName('fq')\n"
                  "print(zelk.mapTexture('THREEPOINT', 0, true, 0,0,0, 1,0,0, 1,1,0, 0,0, 1,0, 1,1))\n"),
              "true\n");
    ASSERT_EQ(face(model, "fq")->getTextureMappingIndex(0), 0);
    const std::vector<osg::Vec2f> mapped = uvs("fq");

    auto* tool = new MapTextureTool;
    ASSERT_TRUE(model->setTool(tool));
    MapTextureWindow* window = tool->getWindow();
    window->typeButtons[CYLINDRICAL]->setonly();
    window->typeButtons[CYLINDRICAL]->do_callback();
    for (const osg::Vec3d& p : {osg::Vec3d(0, 0, 0), osg::Vec3d(1, 0, 0), osg::Vec3d(1, 0, 1)})
    {
        tool->recordOnNextApply = true;
        tool->pickPoint(p);
    }
    EXPECT_EQ(face(model, "fq")->getTextureMappingIndex(0), -1);

    // Going to layer 2 gives layer 0 back all it had, its mapping index too.
    window->layerChoice->value(2);
    window->layerChoice->do_callback();
    EXPECT_EQ(face(model, "fq")->getTextureMappingIndex(0), 0);
    expectNear(uvs("fq"), mapped, "layer 0 as before the sequence");

    // With palette the cylinder takes two points: the line holds those two only, so
    // that its replay reads the repetitions where they are.
    window->addToPaletteButton->value(1);
    window->addToPaletteButton->do_callback();
    ASSERT_NE(tool->getLastCommand(), nullptr);
    EXPECT_EQ(tool->getLastCommand()->getScriptText(), "zelk.mapTexture(\"CYLINDRICAL\", 2, true,  0,0,0,  1,0,0,  1)");
    model->setTool(nullptr);
}

} // namespace maptexturetest
