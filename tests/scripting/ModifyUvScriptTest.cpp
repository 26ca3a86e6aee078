// zelk.modifyUV and the UV editor's edit command without a window: coordinates of
// named vertices on layer 0 and on a multitexture layer, the faces' texture mappings
// given up and restored by undo, byte-identical undo, the recorded line replaying to
// the same bytes, the argument rules, unrecorded edits, external references, the
// editor's commit of an unchanged state, and vertices of faces that share one name
// recorded and given by where they sit.
#include "DocumentScriptTest.h"

#include <tools/ModifyUvTool.h>

#include <selection/SelectionPaths.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/base/Util.h>

#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <cmath>
#include <sstream>

using scripttest::DocumentScriptTest;

namespace modifyuvtest {

class ModifyUvScriptTest : public DocumentScriptTest
{
protected:
    /// o1 holds p1 (texture 0 and spherical mapping 0 on layers 0 and 3) and p2
    /// (texture 0, no mapping); the external reference x1 holds the textured xf.
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.png")));
        displaytest::Builder b;
        b.texture(0, "checker.png");
        b.mapping(0, 4);
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* p1 =
            b.uvFace(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        p1->setName("p1", true);
        p1->setTextureIndex(0, 0);
        p1->setLayerTextureIndex(3, 0);
        p1->setLayerUvs(3, {{0.5f, 0.5f}, {2, 0.5f}, {2, 2}, {0.5f, 2}});
        p1->setTextureMappingIndex(0, 0);
        p1->setTextureMappingIndex(3, 0);
        fltapi::FaceRecord* p2 =
            b.uvFace(o1, {{2, 0, 0}, {3, 0, 0}, {3, 1, 0}}, {{0, 0}, {1, 0}, {1, 1}});
        p2->setName("p2", true);
        p2->setTextureIndex(0, 0);

        auto* x1 = dynamic_cast<fltapi::ExternalRecord*>(b.node(b.header, 63));
        ASSERT_NE(x1, nullptr);
        x1->setFilename("ext.flt");
        displaytest::Builder e;
        e.texture(0, "checker.png");
        fltapi::PrimNodeRecord* xo = e.node(e.header, 4);
        xo->setName("xo", true);
        e.uvFace(xo, {{0, 0, 2}, {1, 0, 2}, {1, 1, 2}}, {{0, 0}, {1, 0}, {1, 1}})->setName("xf", true);
        ASSERT_TRUE(displaytest::writeCopy(*e.file, dir.file("ext.flt")));
        writeTree(b);
        model = open();
        ASSERT_NE(model, nullptr);
    }

    osg::Vec2f uv(const std::string& faceName, int vertex, int layer)
    {
        osg::ref_ptr<FltVertex> v = new FltVertex;
        fltapi::FaceRecord* f = face(model, faceName);
        v->set(f ? f->getVertexList() : nullptr, vertex);
        osg::Vec2f result(NAN, NAN);
        v->getTextureCoordinate(result, static_cast<unsigned>(layer));
        return result;
    }
    size_t undoCount() const { return model->getCommandHistory().getUndoList().size(); }

    Model* model = nullptr;
};

TEST_F(ModifyUvScriptTest, NamedVerticesTakeTheirCoordinatesAndUndoPutsBackTheMapping)
{
    for (int layer : {0, 3})
    {
        SCOPED_TRACE(layer);
        const std::vector<unsigned char> before = bytes(model);
        const std::string call = "zelk.modifyUV(" + std::to_string(layer) +
                                 ", \"p1/V2\", 0.25, 0.75, \"p1/V0\", 0.5, 0.125)";
        run(call + "\n");
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(uv("p1", 0, layer), osg::Vec2f(0.5f, 0.125f));
        EXPECT_EQ(uv("p1", 2, layer), osg::Vec2f(0.25f, 0.75f));
        EXPECT_EQ(face(model, "p1")->getTextureMappingIndex(layer), -1) << "a hand edit leaves the mapping";
        EXPECT_EQ(face(model, "p1")->getTextureMappingIndex(layer == 0 ? 3 : 0), 0) << "the other layer keeps it";
        const Command* command = lastCommand(model, "Modify UV");
        ASSERT_NE(command, nullptr);
        // The vertices in the order of their list, each once.
        const std::string line = "zelk.modifyUV(" + std::to_string(layer) +
                                 ", \"p1/V0\", 0.5, 0.125, \"p1/V2\", 0.25, 0.75)";
        EXPECT_EQ(command->getScriptText(), line);
        EXPECT_EQ(command->getDescriptionText().rfind(
                      "--\n-- zelk.modifyUV(layer, vertexName1, u1, v1, vertexName2, u2, v2, ...)\n", 0),
                  0u);
        const std::vector<unsigned char> after = bytes(model);
        expectUndoRedoAndReplay(model, "Modify UV", before, after, line);
        model->getCommandHistory().undo();
        EXPECT_EQ(face(model, "p1")->getTextureMappingIndex(layer), 0);
        EXPECT_EQ(bytes(model), before);
    }
}

// p2 has no coordinates on layer 3: the edit gives it the layer's, undo takes them away again.
TEST_F(ModifyUvScriptTest, AFaceWithoutTheLayerGetsItsCoordinatesAndUndoTakesThemAway)
{
    const std::vector<unsigned char> before = bytes(model);
    const std::string line = "zelk.modifyUV(3, \"p2/V1\", 0.25, 0.75)";
    run(line + "\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(uv("p2", 1, 3), osg::Vec2f(0.25f, 0.75f));
    EXPECT_EQ(uv("p2", 0, 3), osg::Vec2f(0, 0));
    expectUndoRedoAndReplay(model, "Modify UV", before, bytes(model), line);
    model->getCommandHistory().undo();
    EXPECT_TRUE(face(model, "p2")->getLayerUvs(3).empty());
}

TEST_F(ModifyUvScriptTest, ArgumentRules)
{
    struct Case
    {
        const char* call;
        bool fails;
        const char* message;
        osg::Vec2f v1;
    };
    const Case cases[] = {
        // A later name for the same vertex wins.
        {"zelk.modifyUV(0, 'p2/V1', 0.5, 0.5, 'p2/V1', 1, 1)", false, "", {1, 1}},
        // A lone trailing name is ignored.
        {"zelk.modifyUV(0, 'p2/V1', 0.25, 0.5, 'p2/V2')", false, "", {0.25f, 0.5f}},
        {"zelk.modifyUV(0, 'p2/V1', 0.5)", true, "#4", {1, 0}},
        {"zelk.modifyUV(0, 'p2/V1', 'x', 1)", true, "#3", {1, 0}},
        {"zelk.modifyUV(8, 'p2/V1', 0, 0)", true, "Invalid texture layer index.", {1, 0}},
        {"zelk.modifyUV(-1, 'p2/V1', 0, 0)", true, "Invalid texture layer index.", {1, 0}},
        // A coordinate is a float: what no float holds is refused before anything changes.
        {"zelk.modifyUV(0, 'p2/V2', 0.5, 0.5, 'p2/V1', 0/0, 0.5)", true, "Invalid texture coordinate.", {1, 0}},
        {"zelk.modifyUV(0, 'p2/V1', 0.5, 1/0)", true, "Invalid texture coordinate.", {1, 0}},
        {"zelk.modifyUV(0, 'p2/V1', -1/0, 0.5)", true, "Invalid texture coordinate.", {1, 0}},
        {"zelk.modifyUV(0, 'p2/V1', 1e308, 0.5)", true, "Invalid texture coordinate.", {1, 0}},
        {"zelk.modifyUV(0, 'p2/V1', 0.5, -1e308)", true, "Invalid texture coordinate.", {1, 0}},
        // Unknown names are skipped without a command.
        {"zelk.modifyUV(0, 'nosuch/V1', 0, 0)", false, "", {1, 0}},
        {"zelk.modifyUV(0)", false, "", {1, 0}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.call);
        const std::vector<unsigned char> before = bytes(model);
        const size_t commands = undoCount();
        run(std::string(c.call) + "\n");
        EXPECT_EQ(succeeded, !c.fails) << error;
        if (c.fails)
        {
            EXPECT_NE(error.find(c.message), std::string::npos) << error;
        }
        EXPECT_EQ(uv("p2", 1, 0), c.v1);
        if (c.v1 == osg::Vec2f(1, 0))
        {
            EXPECT_EQ(bytes(model), before) << "nothing changes";
            EXPECT_EQ(undoCount(), commands);
        }
        else EXPECT_EQ(undoCount(), commands + 1);
        while (undoCount() > commands) model->getCommandHistory().undo();
    }
}

TEST_F(ModifyUvScriptTest, UnrecordedEditsWriteWithoutACommandAndExternalVerticesAreLeftAlone)
{
    // What a batch run does: the tool writes, the history stays as it was.
    const size_t commands = undoCount();
    {
        ModifyUvTool tool;
        tool.setModel(model);
        tool.recordOnNextApply = false;
        osg::ref_ptr<FltVertex> v = new FltVertex;
        v->set(face(model, "p1")->getVertexList(), 0);
        UvCoordinateMap coordinates;
        coordinates[v] = osg::Vec2f(0.5f, 0.5f);
        tool.modifyUv(coordinates);
    }
    EXPECT_EQ(uv("p1", 0, 0), osg::Vec2f(0.5f, 0.5f));
    EXPECT_EQ(face(model, "p1")->getTextureMappingIndex(0), -1);
    EXPECT_EQ(undoCount(), commands);

    const std::vector<unsigned char> before = bytes(model);
    const std::string log = run("zelk.modifyUV(0, 'xf/V0', 0.5, 0.5)\n");
    EXPECT_NE(log.find("Can't modify externally referenced geometry."), std::string::npos) << log;
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(undoCount(), commands);
}

TEST_F(ModifyUvScriptTest, CommitRecordsWhatChangedSinceTheSnapshot)
{
    run("zelk.selectByName('o1')\n");
    ASSERT_TRUE(succeeded) << error;
    ModifyUvTool tool;
    tool.setModel(model);
    tool.takeSnapshot();
    const size_t commands = undoCount();
    tool.commit();
    ASSERT_EQ(undoCount(), commands + 1);
    auto* empty = dynamic_cast<const ModifyUvCommand*>(model->getCommandHistory().getUndoList().back().get());
    ASSERT_NE(empty, nullptr);
    EXPECT_TRUE(empty->getNewCoords().empty());
    EXPECT_EQ(empty->getScriptText(), "") << "an unchanged state records no line";

    // A coordinate changed in place (as a drag writes it) is what the next commit keeps.
    const std::vector<unsigned char> before = bytes(model);
    osg::ref_ptr<FltVertex> v = new FltVertex;
    v->set(face(model, "p2")->getVertexList(), 2);
    v->setTextureCoordinate(osg::Vec2f(0.5f, 0.25f), 0);
    tool.commit();
    const Command* command = lastCommand(model, "Modify UV");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.modifyUV(0, \"p2/V2\", 0.5, 0.25)");
    const std::vector<unsigned char> after = bytes(model);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), after);
}

/// grid.flt, written by OpenSceneGraph's writer: 16 by 16 textured quads in one object,
/// every one named "t0_0".
class ModifyUvRepeatedNamesTest : public DocumentScriptTest
{
protected:
    void SetUp() override
    {
        DocumentScriptTest::SetUp();
        ASSERT_TRUE(displaytest::writeCheckerImage(dir.file("checker.png")));
        tree = dir.file("grid.flt");
        ASSERT_TRUE(displaytest::writeOsgQuadGrid(tree, "t0_0", 16, "checker.png"));
        model = open();
        ASSERT_NE(model, nullptr);
        for (fltapi::Record* r : model->getFltFile()->getHeader()->findDescendants(fltapi::FaceRecord::OPCODE, false))
            faces.push_back(static_cast<fltapi::FaceRecord*>(r));
        ASSERT_EQ(faces.size(), 256u);
        for (fltapi::FaceRecord* f : faces) ASSERT_EQ(f->getName(), "t0_0");
    }
    osg::ref_ptr<FltVertex> vertex(size_t face, int index) const
    {
        osg::ref_ptr<FltVertex> v = new FltVertex;
        v->set(faces.at(face)->getVertexList(), index);
        return v;
    }
    osg::Vec2f uv(size_t face, int index) const
    {
        osg::Vec2f result(NAN, NAN);
        vertex(face, index)->getTextureCoordinate(result, 0);
        return result;
    }
    std::string where(size_t face) const
    {
        std::string found;
        SelectionPaths(model->getFltFile()->getHeader()).ofRecord(faces.at(face), found);
        return found;
    }
    std::string path(size_t face, int index) const
    {
        std::string found;
        SelectionPaths(model->getFltFile()->getHeader()).ofVertex(faces.at(face)->getVertexList(), index, found);
        return found;
    }

    Model* model = nullptr;
    std::vector<fltapi::FaceRecord*> faces;
};

// The editor's drag of a point of eight faces records where each vertex sits: the name
// they share would put every coordinate on the first face.
TEST_F(ModifyUvRepeatedNamesTest, ADragOfFacesOfOneNameRecordsWhereTheyAreAndReplaysOntoThem)
{
    std::ostringstream select;
    select << "zelk.selectByPath(";
    for (size_t f = 40; f < 48; ++f) select << "'" << where(f) << "', ";
    select << "false)\n";
    run(select.str());
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> before = bytes(model);
    ModifyUvTool tool;
    tool.setModel(model);
    tool.takeSnapshot();
    for (size_t f = 40; f < 48; ++f) vertex(f, 2)->setTextureCoordinate(uv(f, 2) + osg::Vec2f(0.25f, -0.125f), 0);
    tool.commit();
    const Command* command = lastCommand(model, "Modify UV");
    ASSERT_NE(command, nullptr);
    const std::string line = command->getScriptText();
    EXPECT_EQ(line.rfind("zelk.modifyUVByPath(0, ", 0), 0u) << line;
    for (size_t f = 40; f < 48; ++f) EXPECT_NE(line.find("\"" + path(f, 2) + "\""), std::string::npos) << line;
    EXPECT_EQ(command->getDescriptionText().rfind(
                  "--\n-- zelk.modifyUVByPath(layer, vertexPath1, u1, v1, vertexPath2, u2, v2, ...)\n", 0),
              0u);
    expectUndoRedoAndReplay(model, "Modify UV", before, bytes(model), line);
}

// A path names its vertex exactly; one that names no vertex stops the call before
// anything changes. A name shared by faces still finds the first of them, and the
// line that edit records names that face by where it sits.
TEST_F(ModifyUvRepeatedNamesTest, PathsGiveExactVerticesAndNamesThatRepeatRecordPaths)
{
    const osg::Vec2f face0 = uv(0, 1), face5 = uv(5, 1);
    const std::string good = "'" + path(5, 1) + "', 0.5, 0.25";
    run("zelk.modifyUVByPath(0, " + good + ")\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(uv(5, 1), osg::Vec2f(0.5f, 0.25f));
    EXPECT_EQ(uv(0, 1), face0);
    EXPECT_EQ(lastCommand(model, "Modify UV")->getScriptText(),
              "zelk.modifyUVByPath(0, " + Util::quoteLuaString(path(5, 1)) + ", 0.5, 0.25)");
    model->getCommandHistory().undo();
    ASSERT_EQ(uv(5, 1), face5);

    for (const std::string& bad : {where(5) + "/V4", where(5), std::string("0/999/V0"), std::string("t0_0/V1")})
    {
        SCOPED_TRACE(bad);
        const std::vector<unsigned char> before = bytes(model);
        const size_t commands = model->getCommandHistory().getUndoList().size();
        run("zelk.modifyUVByPath(0, " + good + ", '" + bad + "', 0, 0)\n");
        EXPECT_FALSE(succeeded);
        EXPECT_NE(error.find("No vertex at the path " + Util::quoteLuaString(bad) + " in modifyUVByPath."),
                  std::string::npos)
            << error;
        EXPECT_EQ(bytes(model), before);
        EXPECT_EQ(model->getCommandHistory().getUndoList().size(), commands);
    }

    run("zelk.modifyUV(0, 't0_0/V1', 0.75, 0.5)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(uv(0, 1), osg::Vec2f(0.75f, 0.5f));
    EXPECT_EQ(lastCommand(model, "Modify UV")->getScriptText(),
              "zelk.modifyUVByPath(0, " + Util::quoteLuaString(path(0, 1)) + ", 0.75, 0.5)");
}

TEST(ModifyUvShaderSource, ShrinkAndSelectionPartsComeAndGo)
{
    std::string plain, shrunk, selection3D;
    ModifyUvTool::createVertexShaderSource(plain, true, false, false, true);
    ModifyUvTool::createVertexShaderSource(shrunk, false, true, true, true);
    ModifyUvTool::createVertexShaderSource(selection3D, false, true, true, false);
    EXPECT_EQ(plain.find("texcoordCenter"), std::string::npos);
    EXPECT_EQ(plain.rfind("#version 120\nuniform int slimmedLayer; void main (void) { ", 0), 0u);
    EXPECT_NE(plain.find("gl_Position = gl_ProjectionMatrix * vec4(-0.5 + texcoord[0]"), std::string::npos);
    EXPECT_NE(shrunk.find("attribute vec2 texcoordCenter; "), std::string::npos);
    EXPECT_NE(shrunk.find("texcoord += (vec4(texcoordCenter, 0.0, 1.0) - texcoord)*0.2; "), std::string::npos);
    EXPECT_NE(shrunk.find("gl_FrontColor = vec4(1.0, 1.0, 1.0, 1.0); "), std::string::npos);
    // In 3D the vertex stays at its position and is never shrunk.
    EXPECT_EQ(selection3D.find("texcoord +="), std::string::npos);
    EXPECT_NE(selection3D.find("gl_ProjectionMatrix * gl_ModelViewMatrix * gl_Vertex"), std::string::npos);
}

TEST(ModifyUvWindowSize, FollowsTheTextureWithinItsLimits)
{
    struct Case
    {
        int s, t, w, h;
    };
    for (const Case& c : {Case{256, 128, 450, 225}, Case{1024, 512, 800, 400}, Case{100, 300, 266, 800},
                          Case{450, 450, 450, 450}, Case{8, 8, 450, 450}})
    {
        int w = 0, h = 0;
        ModifyUvTool::viewSize(c.s, c.t, w, h);
        EXPECT_EQ(w, c.w) << c.s << "x" << c.t;
        EXPECT_EQ(h, c.h) << c.s << "x" << c.t;
    }
}

} // namespace modifyuvtest
