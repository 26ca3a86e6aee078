// zelk.shade without a window: flat and smooth normals with crease angles on two
// triangles at right angles, light modes, vertices without a normal converted, a
// real model; undo back to the same bytes, redo and replay.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"
#include "../support/TestSupport.h"

#include <tools/mesh/ShadeTool.h>

#include <framework/base/Parallel.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>

#include <cmath>
#include <map>

using scripttest::DocumentScriptTest;

namespace shadescripttest {

const double R = std::sqrt(0.5);

class ShadeScriptTest : public DocumentScriptTest
{
protected:
    /// Object "o" with fa in the z = 0 plane (normal +z) and fb in the x = 0 plane
    /// (normal +x), meeting along the edge from (0,0,0) to (0,1,0); each face has its
    /// own vertex records, of `opcode`.
    Model* openRightAngle(int opcode = 69)
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        makeFace(b, o, "fa", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, opcode);
        makeFace(b, o, "fb", {{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, opcode);
        writeTree(b);
        return open();
    }
    static fltapi::FaceRecord* makeFace(displaytest::Builder& b, fltapi::PrimNodeRecord* parent, const std::string& name,
                                    const std::vector<osg::Vec3d>& corners, int opcode)
    {
        auto* f = b.add<fltapi::FaceRecord>(parent, 5);
        f->setName(name, true);
        auto* list = b.add<fltapi::VertexListRecord>(f, 72);
        for (const osg::Vec3d& c : corners)
        {
            osg::ref_ptr<fltapi::Record> v = b.file->createRecord(opcode);
            fltapi::setVertexCoordinates(v.get(), c);
            list->addVertex(v.get());
        }
        return f;
    }
    static osg::Vec3f normalAt(fltapi::FaceRecord* f, int i) { return normalOf(f->getVertex(i)); }
    static osg::Vec3f normalOf(const fltapi::Record* v)
    {
        if (const auto* n = dynamic_cast<const fltapi::NormalVertexRecord*>(v)) return n->getNormal();
        if (const auto* n = dynamic_cast<const fltapi::NormalTextureVertexRecord*>(v)) return n->getNormal();
        return osg::Vec3f(-9, -9, -9);
    }
};

TEST_F(ShadeScriptTest, NormalsFollowFlatOrSmoothWithTheCreaseAngle)
{
    const osg::Vec3f z(0, 0, 1), x(1, 0, 0), both(R, 0, R);
    struct Case
    {
        const char* call;
        // fa's corners, then fb's.
        std::vector<osg::Vec3f> fa, fb;
    };
    const std::vector<Case> cases = {
        {"zelk.shade(true, false)", {z, z, z}, {x, x, x}},
        // The shared edge's corners take the mean of both faces.
        {"zelk.shade(false, false)", {both, z, both}, {both, both, x}},
        {"zelk.shade(false, false, false, 180)", {both, z, both}, {both, both, x}},
        {"zelk.shade(false, false, false, 45)", {z, z, z}, {x, x, x}},
        // At 90 degrees the dot product 0 is not above cos 90 (6.1e-17).
        {"zelk.shade(false, false, false, 90)", {z, z, z}, {x, x, x}},
        {"zelk.shade(false, false, false, 90.001)", {both, z, both}, {both, both, x}},
        {"zelk.shade(0, 0, false, 0)", {z, z, z}, {x, x, x}},
    };
    for (const Case& c : cases)
    {
        Model* model = openRightAngle();
        run("zelk.selectByName('o')\nassert(" + std::string(c.call) + ")\n");
        ASSERT_TRUE(succeeded) << c.call << ": " << error;
        fltapi::FaceRecord* fa = face(model, "fa");
        fltapi::FaceRecord* fb = face(model, "fb");
        for (int i = 0; i < 3; ++i)
        {
            EXPECT_LT((normalAt(fa, i) - c.fa[static_cast<size_t>(i)]).length(), 1e-6f) << c.call << " fa " << i;
            EXPECT_LT((normalAt(fb, i) - c.fb[static_cast<size_t>(i)]).length(), 1e-6f) << c.call << " fb " << i;
        }
        run("zelk.closeAllModels()\n");
    }
}

TEST_F(ShadeScriptTest, LightModesAndUndoRedoReplay)
{
    Model* model = openRightAngle();
    run("zelk.selectByName('fa')\n");
    const std::vector<unsigned char> before = bytes(model);
    run("assert(zelk.shade(true, true, true))\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(face(model, "fa")->getLightMode(), 3);
    EXPECT_EQ(face(model, "fb")->getLightMode(), 0); // not selected
    const Command* command = lastCommand(model, "Shade");
    ASSERT_NE(command, nullptr);
    EXPECT_EQ(command->getScriptText(), "zelk.shade(true, true, true, 180)");
    EXPECT_NE(command->getDescriptionText().find("-- zelk.shade(flat, updateLightMode, vertexColorLit, creaseAngle)\n"),
              std::string::npos);
    const std::vector<unsigned char> after = bytes(model);
    EXPECT_NE(after, before);
    expectUndoRedoAndReplay(model, "Shade", before, after, "zelk.shade(true, true, true, 180)");

    // Polygon colour lit; then no light mode change leaves it alone.
    run("zelk.shade(false, true, false, 45)\n");
    EXPECT_EQ(face(model, "fa")->getLightMode(), 2);
    EXPECT_EQ(lastCommand(model, "Shade")->getScriptText(), "zelk.shade(false, true, false, 45)");
    run("zelk.shade(true, false)\n");
    EXPECT_EQ(face(model, "fa")->getLightMode(), 2);
    EXPECT_EQ(lastCommand(model, "Shade")->getScriptText(), "zelk.shade(true, false, false, 180)");
}

TEST_F(ShadeScriptTest, VerticesWithoutANormalAreConvertedAndComeBackOnUndo)
{
    for (int opcode : {68, 71})
    {
        Model* model = openRightAngle(opcode);
        run("zelk.selectByName('o')\n");
        const std::vector<unsigned char> before = bytes(model);
        run("zelk.shade(false, false)\n");
        ASSERT_TRUE(succeeded) << error;
        fltapi::FaceRecord* fa = face(model, "fa");
        const int converted = opcode == 68 ? 69 : 70;
        for (int i = 0; i < 3; ++i) EXPECT_EQ(fa->getVertex(i)->getOpcode(), converted) << opcode;
        EXPECT_LT((normalAt(fa, 0) - osg::Vec3f(R, 0, R)).length(), 1e-6f);
        const std::vector<unsigned char> after = bytes(model);
        expectUndoRedoAndReplay(model, "Shade", before, after, "zelk.shade(false, false, false, 180)");
        model->getCommandHistory().undo();
        EXPECT_EQ(face(model, "fa")->getVertex(0)->getOpcode(), opcode);
        run("zelk.closeAllModels()\n");
    }
}

/// Every vertex list below the header makes its vertex records (the lists of a file
/// just read leave their vertices in the file's store); how many had not.
size_t makeVertexRecords(Model* model)
{
    struct Lists : fltapi::RecordVisitor
    {
        Lists() : fltapi::RecordVisitor(TRAVERSE_ALL) {}
        void apply(fltapi::VertexListRecord& list) override
        {
            stored += list.isDeferred();
            list.ensureVertices();
        }
        using fltapi::RecordVisitor::apply;
        size_t stored = 0;
    } lists;
    model->getFltFile()->getHeader()->accept(lists);
    return lists.stored;
}

// Vertices left in the file's store are shaded there, into copies of their own: the
// saved bytes are those of shading their records, undo and redo give both states
// back, also once the lists have made records of the shaded vertices.
TEST_F(ShadeScriptTest, StoredVerticesShadeToTheBytesOfTheirRecords)
{
    struct Case
    {
        int opcode;
        const char* call;
    };
    for (const Case& c : {Case{68, "zelk.shade(false, false)"}, Case{69, "zelk.shade(false, true, true, 45)"},
                          Case{70, "zelk.shade(true, false)"}, Case{71, "zelk.shade(false, false, false, 90.001)"}})
    {
        Model* model = openRightAngle(c.opcode);
        run("zelk.selectByName('o')\n");
        const std::vector<unsigned char> before = bytes(model);
        run(std::string(c.call) + "\n");
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> stored = bytes(model);
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << c.call;
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), stored) << c.call;
        // Records of the shaded vertices, then back and forth through them.
        EXPECT_GT(makeVertexRecords(model), 0u);
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before) << c.call;
        model->getCommandHistory().redo();
        EXPECT_EQ(bytes(model), stored) << c.call;
        run("zelk.closeAllModels()\n");

        model = open();
        EXPECT_GT(makeVertexRecords(model), 0u);
        run("zelk.selectByName('o')\n" + std::string(c.call) + "\n");
        EXPECT_EQ(bytes(model), stored) << c.call;
        run("zelk.closeAllModels()\n");
    }
}

/// The normals of every geometry below a node that OpenSceneGraph read.
struct NormalCollector : osg::NodeVisitor
{
    NormalCollector() : osg::NodeVisitor(TRAVERSE_ALL_CHILDREN) {}
    void apply(osg::Geode& geode) override
    {
        for (unsigned i = 0; i < geode.getNumDrawables(); ++i)
            if (const osg::Geometry* g = geode.getDrawable(i)->asGeometry())
                if (const auto* normals = dynamic_cast<const osg::Vec3Array*>(g->getNormalArray()))
                    found.insert(found.end(), normals->begin(), normals->end());
    }
    std::vector<osg::Vec3f> found;
    bool has(const osg::Vec3f& n) const
    {
        for (const osg::Vec3f& f : found)
            if ((f - n).length() < 1e-5f) return true;
        return false;
    }
};

TEST_F(ShadeScriptTest, OpenSceneGraphReadsTheSmoothNormals)
{
    Model* model = openRightAngle(68);
    run("zelk.selectByName('o')\nzelk.shade(false, true, true)\n");
    ASSERT_TRUE(succeeded) << error;
    const std::string path = dir.file("shaded.flt");
    ASSERT_TRUE(displaytest::writeCopy(*model->getFltFile(), path));
    osg::ref_ptr<osg::Node> read = displaytest::readWithOsg(path);
    ASSERT_TRUE(read.valid());
    NormalCollector normals;
    read->accept(normals);
    EXPECT_TRUE(normals.has(osg::Vec3f(R, 0, R)));
    EXPECT_TRUE(normals.has(osg::Vec3f(0, 0, 1)));
    EXPECT_TRUE(normals.has(osg::Vec3f(1, 0, 0)));
}

TEST_F(ShadeScriptTest, NothingToShadeChangesNothing)
{
    Model* model = openRightAngle();
    const std::vector<unsigned char> before = bytes(model);
    // Nothing selected.
    run("assert(zelk.shade(true, true) == false)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(lastCommand(model, "Shade"), nullptr);
    // Only vertices: the run visits nothing and changes nothing.
    run("zelk.selectAll('vertex')\nassert(zelk.shade(true, true) == false)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_EQ(bytes(model), before);
    // Bad arguments are Lua's errors, before anything changes.
    run("zelk.selectByName('o')\nzelk.shade()\n");
    EXPECT_FALSE(succeeded);
    run("zelk.shade(true, 'x')\n");
    EXPECT_FALSE(succeeded);
    // A crease angle that is no number would keep every normal apart.
    for (const char* angle : {"0/0", "1/0", "-1/0"})
    {
        run(std::string("zelk.shade(false, true, true, ") + angle + ")\n");
        EXPECT_FALSE(succeeded) << angle;
        EXPECT_NE(error.find("Invalid crease angle."), std::string::npos) << error;
    }
    EXPECT_EQ(bytes(model), before);
    EXPECT_EQ(lastCommand(model, "Shade"), nullptr);
}

TEST_F(ShadeScriptTest, ARealModelShadesFlatToItsFaceNormalsAndUndoesToTheSameBytes)
{
    const std::string folder = zelktest::sharedFltDir();
    if (folder.empty()) GTEST_SKIP() << "no shared data";
    tree = folder + "/osg/robot.flt";
    Model* model = open();
    ASSERT_NE(model, nullptr);
    run("zelk.selectAll('header')\n");
    const std::vector<unsigned char> before = bytes(model);
    run("assert(zelk.shade(true, false))\n");
    ASSERT_TRUE(succeeded) << error;

    // Each vertex record holds the normal of the last face (in walking order) that
    // has it among three or more corners.
    struct LastFace : fltapi::RecordVisitor
    {
        std::map<const fltapi::Record*, osg::Vec3f> normals;
        LastFace() : fltapi::RecordVisitor(TRAVERSE_LOCAL) {}
        void apply(fltapi::FaceRecord& face) override
        {
            if (face.getNumVertices() >= 3)
                for (int i = 0; i < face.getNumVertices(); ++i) normals[face.getVertex(i)] = osg::Vec3f(face.getNormal());
            traverse(face);
        }
        using fltapi::RecordVisitor::apply;
    } walk;
    model->getFltFile()->getHeader()->accept(walk);
    ASSERT_GT(walk.normals.size(), 100u);
    size_t wrong = 0;
    for (const auto& entry : walk.normals)
        if (normalOf(entry.first) != entry.second) ++wrong;
    EXPECT_EQ(wrong, 0u);

    const std::vector<unsigned char> after = bytes(model);
    EXPECT_NE(after, before);
    model->getCommandHistory().undo();
    EXPECT_EQ(bytes(model), before);
    model->getCommandHistory().redo();
    EXPECT_EQ(bytes(model), after);
}

TEST_F(ShadeScriptTest, SmoothShadingInPartsOfOneCornerGivesTheBytesOfOnePart)
{
    // A real model's corners welded in parts of one corner each (every shared position
    // found across parts) and in one part: the same normals to the bit.
    const std::string folder = zelktest::sharedFltDir();
    if (folder.empty()) GTEST_SKIP() << "no shared data";
    tree = folder + "/osg/robot.flt";
    Model* model = open();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    const char* scripts[] = {"zelk.selectAll('header')\nzelk.shade(false, false)\n",
                             "zelk.selectAll('polygon')\nzelk.shade(false, false, false, 40)\n"};
    for (const char* script : scripts)
    {
        SCOPED_TRACE(script);
        std::vector<unsigned char> shaded[2];
        for (int small = 0; small < 2; ++small)
        {
            zelk::GrainForTests grain(small == 1);
            run(script);
            ASSERT_TRUE(succeeded) << error;
            shaded[small] = bytes(model);
            model->getCommandHistory().undo();
            ASSERT_EQ(bytes(model), before);
        }
        EXPECT_NE(shaded[0], before);
        EXPECT_EQ(shaded[1], shaded[0]);
    }
}

TEST_F(ShadeScriptTest, AShadeWhosePartRunsOutOfMemoryIsRefusedOrTakenWhole)
{
    // Each part of the run's parallel calls in turn made to fail (every part its own
    // item): refused with a message, the file as it was and no command; or, where the
    // part's work is done again without it, the file of a run without a failure. Stored
    // vertices with and without normals, a face selected or the object above both.
    struct Defaults
    {
        ~Defaults() { zelk::failPartForTests(0); }
    } defaults;
    zelk::GrainForTests small(true);
    const std::string message = "Not enough memory to shade the selected polygons.";
    const struct
    {
        int opcode;
        const char* selection;
        const char* script;
    } cases[] = {{68, "zelk.selectByName('fa')\n", "zelk.shade(false, false)\n"},
                 {70, "zelk.selectByName('o')\n", "zelk.shade(false, true, true, 45)\n"}};
    for (const auto& c : cases)
    {
        const std::string script = c.script;
        SCOPED_TRACE(c.selection + script);
        Model* model = openRightAngle(c.opcode);
        ASSERT_NE(model, nullptr);
        run(c.selection);
        const std::vector<unsigned char> before = bytes(model);
        run(script);
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> done = bytes(model);
        ASSERT_NE(done, before);
        model->getCommandHistory().undo();
        ASSERT_EQ(bytes(model), before);
        const size_t commands = model->getCommandHistory().getUndoList().size();
        size_t refusals = 0;
        for (long nth = 1; nth <= 120; ++nth)
        {
            SCOPED_TRACE("part " + std::to_string(nth));
            zelk::failPartForTests(nth);
            const std::string log = run(script);
            zelk::failPartForTests(0);
            ASSERT_TRUE(succeeded) << error;
            if (model->getCommandHistory().getUndoList().size() == commands)
            {
                ++refusals;
                EXPECT_NE(log.find(message), std::string::npos) << log;
                EXPECT_EQ(bytes(model), before);
                continue;
            }
            EXPECT_EQ(log.find(message), std::string::npos) << log;
            EXPECT_EQ(bytes(model), done);
            model->getCommandHistory().undo();
            ASSERT_EQ(bytes(model), before);
        }
        EXPECT_GT(refusals, 0u);
        run("zelk.closeAllModels()\n");
    }
}

} // namespace shadescripttest
