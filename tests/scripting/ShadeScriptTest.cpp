// zelk.shade without a window: flat and smooth normals with crease angles on two
// triangles at right angles, light modes, vertices without a normal converted, a
// real model; undo back to the same bytes, redo and replay.
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"
#include "../support/TestSupport.h"

#include <tools/mesh/ShadeTool.h>

#include <display/DisplaySync.h>
#include <display/FaceDisplayClasses.h>

#include <selection/SelectionSet.h>

#include <framework/CommandHistory.h>
#include <framework/base/Parallel.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <osg/Geode>
#include <osg/Geometry>
#include <osg/NodeVisitor>
#include <osg/observer_ptr>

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

// Vertices without a normal are shaded into a store of the command's own. Undo and
// redo hand the lists' references to both stores back and forth; when the command
// goes (the next shading drops it with the redo list) its store goes with it, and the
// file's store is held as often as before.
TEST_F(ShadeScriptTest, TheCopiesStoreGoesWithItsCommandAndTheFileStoreIsHeldAsBefore)
{
    Model* model = openRightAngle(68);
    fltapi::FaceRecord* face = nullptr;
    for (fltapi::Record* r : model->getFltFile()->getHeader()->findDescendants(5, false))
        face = static_cast<fltapi::FaceRecord*>(r);
    ASSERT_NE(face, nullptr);
    fltapi::VertexListRecord* list = face->getVertexList();
    fltapi::VertexStore* file = list->getVertexStore();
    ASSERT_NE(file, nullptr);
    const int held = file->referenceCount();
    run("zelk.selectByName('o')\nzelk.shade(false, false)\n");
    ASSERT_TRUE(succeeded) << error;
    osg::observer_ptr<fltapi::VertexStore> copies(list->getVertexStore());
    ASSERT_TRUE(copies.valid());
    ASSERT_NE(copies.get(), file);
    CommandHistory& history = model->getCommandHistory();
    const int shaded = file->referenceCount();
    int undone = 0;
    for (int round = 0; round < 2; ++round)
    {
        history.undo();
        EXPECT_EQ(list->getVertexStore(), file);
        if (round == 0) undone = file->referenceCount();
        EXPECT_EQ(file->referenceCount(), undone);
        history.redo();
        EXPECT_EQ(list->getVertexStore(), copies.get());
        EXPECT_EQ(file->referenceCount(), shaded);
    }
    history.undo();
    run("zelk.shade(false, false)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_FALSE(copies.valid());
    copies = list->getVertexStore();
    history.undo();
    EXPECT_EQ(list->getVertexStore(), file);
    history.clear();
    EXPECT_FALSE(copies.valid());
    EXPECT_EQ(file->referenceCount(), held);
    run("zelk.closeAllModels()\n");
}

// A shading after an undo takes the room of the undone run's copies, which its command
// drops, where nothing else names them (the undone run's records let go of beside it):
// the file is that of the shading alone, undo and redo go through it, and a copy of the
// database that names the undone run's copies keeps them.
TEST_F(ShadeScriptTest, ShadingAfterAnUndoTakesTheRoomOfTheCopiesItDropsWhereNothingElseNamesThem)
{
    const std::string again = "zelk.shade(false, false, false, 45)\n";
    Model* model = openRightAngle(68);
    run("zelk.selectByName('o')\n" + again);
    ASSERT_TRUE(succeeded) << error;
    const std::vector<unsigned char> alone = bytes(model);
    run("zelk.closeAllModels()\n");
    const std::string copied = dir.file("copy.flt");
    for (const bool copying : {false, true})
    {
        SCOPED_TRACE(copying ? "a copy names the undone copies" : "nothing else names them");
        model = openRightAngle(68);
        const std::vector<unsigned char> before = bytes(model);
        run("zelk.selectByName('o')\nzelk.shade(false, false)\n");
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> first = bytes(model);
        ASSERT_NE(first, alone);
        osg::ref_ptr<fltapi::FltFile> copy;
        if (copying) copy = new fltapi::FltFile(*model->getFltFile());
        CommandHistory& history = model->getCommandHistory();
        history.undo();
        run(again);
        ASSERT_TRUE(succeeded) << error;
        EXPECT_EQ(bytes(model), alone);
        EXPECT_TRUE(history.getRedoList().empty());
        if (copy)
        {
            ASSERT_TRUE(copy->write(copied, 1620));
            EXPECT_EQ(zelktest::readSavedFlt(copied), first);
            copy = nullptr;
        }
        history.undo();
        EXPECT_EQ(bytes(model), before);
        history.redo();
        EXPECT_EQ(bytes(model), alone);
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

/// Shading vertices that hold a normal, each named by one list, in the store they are
/// read or copied into.
class StoredNormalsShadeTest : public ShadeScriptTest
{
protected:
    /// Opens tree.flt with every face selected; its faces in tree order in `faces`.
    Model* openAll()
    {
        Model* model = open();
        if (!model) return nullptr;
        struct Faces : fltapi::RecordVisitor
        {
            Faces() : fltapi::RecordVisitor(TRAVERSE_ALL) {}
            void apply(fltapi::FaceRecord& face) override
            {
                found.push_back(&face);
                traverse(face);
            }
            using fltapi::RecordVisitor::apply;
            std::vector<fltapi::FaceRecord*> found;
        } walk;
        model->getFltFile()->getHeader()->accept(walk);
        faces = walk.found;
        model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
        return model;
    }
    /// tree.flt: a bent sheet of 3 by 3 quads in object "o", each with vertex records of
    /// its own with normals (all +z) and texture coordinates (those of its corners of a
    /// whole texture, so that no two are equal and the file names each once); with
    /// `withNormals` false, texture vertices without a normal.
    void writeSheet(bool withNormals = true)
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        const osg::Vec2f uvs[4] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
        for (int q = 0; q < 9; ++q)
        {
            auto* f = b.add<fltapi::FaceRecord>(o, 5);
            auto* list = b.add<fltapi::VertexListRecord>(f, 72);
            for (int c = 0; c < 4; ++c)
            {
                const double x = q % 3 + (c == 1 || c == 2), y = q / 3 + (c >= 2);
                osg::ref_ptr<fltapi::Record> v = b.file->createRecord(withNormals ? 70 : 71);
                fltapi::setVertexCoordinates(v.get(), osg::Vec3d(x, y, 0.3 * x * y - 0.2 * x * x));
                if (withNormals)
                {
                    static_cast<fltapi::NormalTextureVertexRecord*>(v.get())->setUv(uvs[c]);
                    static_cast<fltapi::NormalTextureVertexRecord*>(v.get())->setNormal(osg::Vec3f(0, 0, 1));
                }
                else
                    static_cast<fltapi::TextureVertexRecord*>(v.get())->setUv(uvs[c]);
                list->addVertex(v.get());
            }
        }
        writeTree(b);
    }

    /// Whether the newest command wrote the normals of every face where they are stored.
    bool writtenInPlace(Model* model)
    {
        const auto* command = dynamic_cast<const ShadeCommand*>(lastCommand(model, "Shade"));
        return command && command->storedNormals.entries.size() == faces.size() &&
               command->storedLists.entries.empty() && command->vertexEntries.empty();
    }

    /// What each face's polygon shows: positions and packed normals, face by face.
    std::vector<float> shown(Model* model) const { return displaytest::shownPositionsAndNormals(*model, faces); }

    /// What draws each face: its polygon, geometry and vertex array (others once built again).
    std::vector<const void*> drawnBy(Model* model) const
    {
        std::vector<const void*> out;
        for (fltapi::FaceRecord* f : faces)
        {
            const ZelkPolygon* polygon = model->getSync()->getFaceNode(f);
            out.push_back(polygon);
            out.push_back(polygon ? polygon->getGeometry() : nullptr);
            out.push_back(polygon ? polygon->getGeometry()->getVertexArray() : nullptr);
        }
        return out;
    }
    /// Whether every face's list still names its vertices in `store`.
    bool allStoredIn(const fltapi::VertexStore* store) const
    {
        for (fltapi::FaceRecord* f : faces)
            if (!f->getVertexList()->isDeferred() || f->getVertexList()->getVertexStore() != store) return false;
        return true;
    }

    std::vector<fltapi::FaceRecord*> faces;
};

// Shadings, undone and redone, as read and with the vertex records made first: the
// same files and pictures. The sheet's vertices hold normals in the file's store: the
// first shading writes them there. Those of robot.flt are named by several lists each:
// a first shading copies them, a copy for each list, and the next writes in the
// copies. Written in place, no record is made and the display is rewritten where drawn;
// so it is where the sheet's vertices without a normal are copied with one, which a
// display built afresh from the records made first must show alike.
TEST_F(StoredNormalsShadeTest, NormalsWrittenWhereStoredGiveTheFilesAndPicturesOfTheirRecords)
{
    const std::string folder = zelktest::sharedFltDir();
    const struct
    {
        const char* name;
        std::vector<std::string> steps; ///< each one run, its commands undone and redone together
    } cases[] = {{"sheet", {"zelk.shade(false, false)", "zelk.shade(true, false)", "zelk.shade(false, true, true, 40)"}},
                 {"sheet without normals", {"zelk.shade(false, false)", "zelk.shade(true, false)"}},
                 {"robot.flt", {"zelk.shade(true, false)\nzelk.shade(false, false)", "zelk.shade(false, true, true, 40)"}}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        if (name.rfind("sheet", 0) == 0)
            writeSheet(name == "sheet");
        else if (folder.empty())
            continue;
        else
            tree = folder + "/osg/robot.flt";
        std::vector<std::vector<unsigned char>> files[2];
        std::vector<std::vector<float>> pictures[2];
        for (const bool madeFirst : {false, true})
        {
            SCOPED_TRACE(madeFirst ? "records made first" : "as read");
            Model* model = openAll();
            ASSERT_NE(model, nullptr);
            if (madeFirst)
            {
                EXPECT_GT(makeVertexRecords(model), 0u);
            }
            auto keep = [&] {
                files[madeFirst].push_back(bytes(model));
                pictures[madeFirst].push_back(shown(model));
            };
            keep();
            CommandHistory& history = model->getCommandHistory();
            std::vector<size_t> commands;
            for (const std::string& step : c.steps)
            {
                const size_t held = history.getUndoList().size();
                const std::vector<const void*> drawn = drawnBy(model);
                run(step + "\n");
                ASSERT_TRUE(succeeded) << step << ": " << error;
                commands.push_back(history.getUndoList().size() - held);
                if (step == c.steps.front() && !madeFirst)
                {
                    EXPECT_EQ(writtenInPlace(model), name != "sheet without normals");
                    EXPECT_EQ(drawnBy(model), drawn) << "the display built again";
                }
                keep();
            }
            for (size_t k = commands.size(); k-- > 0;)
            {
                for (size_t n = 0; n < commands[k]; ++n) history.undo();
                keep();
            }
            EXPECT_EQ(files[madeFirst].back(), files[madeFirst].front()) << "every shading undone";
            for (size_t k = 0; k < commands.size(); ++k)
            {
                for (size_t n = 0; n < commands[k]; ++n) history.redo();
                keep();
            }
            EXPECT_EQ(files[madeFirst].back(), files[madeFirst][c.steps.size()]) << "every shading redone";
            run("zelk.closeAllModels()\n");
        }
        ASSERT_EQ(files[0].size(), files[1].size());
        for (size_t k = 0; k < files[0].size(); ++k)
        {
            EXPECT_EQ(files[0][k], files[1][k]) << "file " << k;
            EXPECT_EQ(pictures[0][k], pictures[1][k]) << "picture " << k;
        }
        for (size_t k = 1; k <= c.steps.size(); ++k) EXPECT_NE(files[0][k], files[0][k - 1]) << "file " << k;
    }
}

// A copy of the database (a save on a thread of its own makes one) names the same
// stored vertices while it lasts: undo and redo then change the lists' records, and
// shading copies the vertices; the copy stays as it was.
TEST_F(StoredNormalsShadeTest, AStoreSharedWithACopyKeepsTheCopyAndUndoesInTheRecords)
{
    const std::string copied = dir.file("copy.flt");
    for (const bool copyFirst : {false, true})
    {
        SCOPED_TRACE(copyFirst ? "copied before shading" : "copied after shading");
        writeSheet();
        Model* model = openAll();
        ASSERT_NE(model, nullptr);
        fltapi::VertexStore* store = model->getFltFile()->getVertexStore();
        const std::vector<unsigned char> before = bytes(model);
        const std::vector<float> shownBefore = shown(model);
        osg::ref_ptr<fltapi::FltFile> copy;
        if (copyFirst) copy = new fltapi::FltFile(*model->getFltFile());
        run("zelk.shade(false, false)\n");
        ASSERT_TRUE(succeeded) << error;
        const std::vector<unsigned char> after = bytes(model);
        const std::vector<float> shownAfter = shown(model);
        ASSERT_NE(after, before);
        EXPECT_NE(allStoredIn(store), copyFirst);
        if (!copyFirst) copy = new fltapi::FltFile(*model->getFltFile());
        ASSERT_FALSE(store->isExclusive());
        CommandHistory& history = model->getCommandHistory();
        // Copied, the lists name the store's vertices again; else they made their records.
        history.undo();
        EXPECT_EQ(bytes(model), before);
        EXPECT_EQ(shown(model), shownBefore);
        EXPECT_EQ(allStoredIn(store), copyFirst);
        history.redo();
        EXPECT_EQ(bytes(model), after);
        EXPECT_EQ(shown(model), shownAfter);
        ASSERT_TRUE(copy->write(copied, 1620));
        EXPECT_EQ(zelktest::readSavedFlt(copied), copyFirst ? before : after);
        copy = nullptr;
        EXPECT_TRUE(store->isExclusive());
        history.undo();
        EXPECT_EQ(bytes(model), before);
        history.redo();
        EXPECT_EQ(bytes(model), after);
        run("zelk.closeAllModels()\n");
    }
}

// A shading that writes normals where they are stored, then its undo and redo, a part
// of their parallel calls made to fail in turn: the shading is refused and changes
// nothing, or gives the file of a run without a failure; undo and redo swap each normal
// once all the same.
TEST_F(StoredNormalsShadeTest, AShadeOrUndoWhosePartRunsOutOfMemoryIsRefusedOrTakenWhole)
{
    struct Defaults
    {
        ~Defaults() { zelk::failPartForTests(0); }
    } defaults;
    zelk::GrainForTests small(true);
    const std::string script = "zelk.shade(false, false)\n";
    writeSheet();
    Model* model = openAll();
    ASSERT_NE(model, nullptr);
    const std::vector<unsigned char> before = bytes(model);
    run(script);
    ASSERT_TRUE(succeeded) << error;
    ASSERT_TRUE(writtenInPlace(model));
    const std::vector<unsigned char> after = bytes(model);
    CommandHistory& history = model->getCommandHistory();
    history.undo();
    ASSERT_EQ(bytes(model), before);
    const size_t commands = history.getUndoList().size();
    size_t refusals = 0;
    for (long nth = 1; nth <= 400; ++nth)
    {
        SCOPED_TRACE("part " + std::to_string(nth));
        zelk::failPartForTests(nth);
        const std::string log = run(script);
        zelk::failPartForTests(0);
        ASSERT_TRUE(succeeded) << error;
        if (history.getUndoList().size() == commands)
        {
            ++refusals;
            EXPECT_NE(log.find("Not enough memory to shade the selected polygons."), std::string::npos) << log;
            EXPECT_EQ(bytes(model), before);
            continue;
        }
        EXPECT_EQ(bytes(model), after);
        history.undo();
        ASSERT_EQ(bytes(model), before);
    }
    run(script);
    for (long nth = 1; nth <= 40; ++nth)
    {
        SCOPED_TRACE("undo, part " + std::to_string(nth));
        zelk::failPartForTests(nth);
        history.undo();
        zelk::failPartForTests(0);
        EXPECT_EQ(bytes(model), before);
        zelk::failPartForTests(nth);
        history.redo();
        zelk::failPartForTests(0);
        EXPECT_EQ(bytes(model), after);
    }
    EXPECT_GT(refusals, 0u);
    EXPECT_TRUE(allStoredIn(model->getFltFile()->getVertexStore()));
}

} // namespace shadescripttest
