// zelk.move, zelk.rotate and zelk.scale of faces whose vertices are still in the vertex
// store they were read into: with no other list naming them, the stored vertices change
// in place and no vertex records are made. The saved files and what the display shows
// after each operation, undo and redo are those of the same operations on the vertex
// records (made first), also where faces share vertices (then the records change).
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <selection/SelectionSet.h>

#include <display/FaceDisplayClasses.h>
#include <display/DisplaySync.h>

#include <tools/TransformSupport.h>

#include <framework/CommandHistory.h>
#include <framework/base/Parallel.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>
#include <fltapi/VertexStore.h>

#include <osg/Matrixd>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

using scripttest::DocumentScriptTest;

namespace {

/// Every face of a database, in tree order.
struct StoredTransformFaces : fltapi::RecordVisitor
{
    StoredTransformFaces() : fltapi::RecordVisitor(TRAVERSE_ALL) {}
    void apply(fltapi::FaceRecord& face) override
    {
        faces.push_back(&face);
        traverse(face);
    }
    using fltapi::RecordVisitor::apply;
    std::vector<fltapi::FaceRecord*> faces;
};

class StoredTransformScriptTest : public DocumentScriptTest
{
protected:
    /// tree.flt: o1 holds three squares and a polygon of 21 plain vertices; g2, under a Matrix record
    /// that scales, turns and moves, holds o2 with two squares whose vertices have
    /// normals, one of them with texture coordinates too. `welded`: o1's second square
    /// shares an edge's two vertex records with the first (the file then names them
    /// once, as it names equal vertices once). Without `ring`, no polygon of 21 vertices.
    void build(bool welded, bool ring = true)
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o1 = b.node(b.header, 4);
        o1->setName("o1", true);
        fltapi::FaceRecord* first = b.face(o1, {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}});
        if (welded)
        {
            auto* f = b.add<fltapi::FaceRecord>(o1, 5);
            auto* list = b.add<fltapi::VertexListRecord>(f, 72);
            list->addVertex(first->getVertex(1));
            for (const osg::Vec3d& c : {osg::Vec3d(2, 0, 0.5), osg::Vec3d(2, 1, 0.5)})
            {
                osg::ref_ptr<fltapi::Record> own = b.file->createRecord(68);
                fltapi::setVertexCoordinates(own.get(), c);
                list->addVertex(own.get());
            }
            list->addVertex(first->getVertex(2));
        }
        else
            b.face(o1, {{1.5, 0, 0}, {2, 0, 0.5}, {2, 1, 0.5}, {1.5, 1, 0}});
        b.face(o1, {{-3, 0.25, 1e3}, {-2, 0.25, 1e3}, {-2, 1.25, -1e-3}, {-3, 1.25, -1e-3}});
        // A polygon of more vertices than a walk keeps found per face.
        std::vector<osg::Vec3d> around;
        for (int i = 0; ring && i < 21; ++i)
            around.emplace_back(5 + std::cos(0.29 * i), -2 + std::sin(0.29 * i), 0.5);
        if (ring) b.face(o1, around);

        fltapi::PrimNodeRecord* g2 = b.node(b.header, 2);
        b.matrix(g2, osg::Matrixd::scale(2, 1, 0.5) * osg::Matrixd::rotate(0.7, osg::Vec3d(0.3, 1, 0.2)) *
                         osg::Matrixd::translate(10, -4, 1.5));
        fltapi::PrimNodeRecord* o2 = b.node(g2, 4);
        fltapi::FaceRecord* normals = b.face(o2, {{0, 0, 0}, {1, 0, 0.1}, {1, 1, 0.2}, {0, 1, 0.3}});
        fltapi::FaceRecord* textured = b.uvFace(o2, {{3, 0, 0}, {4, 0, 0}, {4, 1, 0}, {3, 1, 0}},
                                                 {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        for (int i = 0; i < 4; ++i)
        {
            fltapi::Record* v = fltapi::convertToNormalVertex(normals->getVertex(i), normals->getVertexList());
            static_cast<fltapi::NormalVertexRecord*>(v)->setNormal(osg::Vec3f(0.6f, 0.0f, 0.8f));
            fltapi::Record* t =
                fltapi::convertToNormalTextureVertex(textured->getVertex(i), textured->getVertexList());
            static_cast<fltapi::NormalTextureVertexRecord*>(t)->setNormal(osg::Vec3f(0.0f, -0.28f, 0.96f));
        }
        writeTree(b);
    }

    /// What each face's polygon shows: positions and packed normals, face by face.
    static std::vector<float> shown(Model* model, const std::vector<fltapi::FaceRecord*>& faces)
    {
        return displaytest::shownPositionsAndNormals(*model, faces);
    }

    /// Runs each of `lines`, calling `keep` before and after each.
    template <class Keep>
    void runKeeping(const std::vector<std::string>& lines, const Keep& keep)
    {
        keep();
        for (const std::string& line : lines)
        {
            run(line + "\n");
            ASSERT_TRUE(succeeded) << line << ": " << error;
            keep();
        }
    }

    /// `runKeeping`, then undoes the last line and redoes it, then undoes them all,
    /// keeping after each step; the file is then the opened one.
    template <class Keep>
    void runUndoRedoAndBack(Model* model, const std::vector<std::string>& lines, const Keep& keep,
                            const std::vector<std::vector<unsigned char>>& files)
    {
        runKeeping(lines, keep);
        if (HasFatalFailure()) return;
        CommandHistory& history = model->getCommandHistory();
        history.undo();
        keep();
        history.redo();
        keep();
        for (size_t k = 0; k < lines.size(); ++k) history.undo();
        keep();
        EXPECT_EQ(files.back(), files.front()) << "every operation undone";
    }
};

TEST_F(StoredTransformScriptTest, StoredVerticesChangedInPlaceGiveTheFilesAndPicturesOfTheirRecords)
{
    const std::vector<std::string> lines = {"zelk.move(1, 2, 3)", "zelk.rotate(30, 1, 2, 0.5, true)",
                                            "zelk.scale(2, 0.5, -3)", "zelk.rotate(-75, 0, 0, 1, false)"};
    for (const bool welded : {false, true})
    {
        SCOPED_TRACE(welded ? "faces sharing vertices" : "every vertex named once");
        build(welded);
        std::vector<std::vector<unsigned char>> files[2];
        std::vector<std::vector<float>> pictures[2];
        for (const bool madeFirst : {false, true})
        {
            SCOPED_TRACE(madeFirst ? "records made first" : "as read");
            Model* model = open();
            ASSERT_NE(model, nullptr);
            StoredTransformFaces walk;
            model->getFltFile()->getHeader()->accept(walk);
            ASSERT_EQ(walk.faces.size(), 6u);
            const fltapi::VertexStore* store = walk.faces[0]->getVertexList()->getVertexStore();
            ASSERT_NE(store, nullptr);
            EXPECT_EQ(store->isExclusive(), !welded);
            if (madeFirst)
                for (fltapi::FaceRecord* f : walk.faces) f->getVertexList()->ensureVertices();
            model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
            ASSERT_EQ(model->getSelectionSet()->getNumPrimitives(), 6u);
            auto keep = [&] {
                files[madeFirst].push_back(bytes(model));
                pictures[madeFirst].push_back(shown(model, walk.faces));
            };
            runKeeping(lines, keep);
            if (HasFatalFailure()) return;
            CommandHistory& history = model->getCommandHistory();
            history.undo();
            keep();
            history.undo();
            keep();
            history.redo();
            keep();
            history.undo();
            history.undo();
            history.undo();
            keep();
            EXPECT_EQ(files[madeFirst].back(), files[madeFirst].front()) << "every operation undone";
            history.redo();
            keep();
            // Welded or made first, the records changed; otherwise none was made.
            const bool stored = !welded && !madeFirst;
            for (fltapi::FaceRecord* f : walk.faces)
                EXPECT_EQ(f->getVertexList()->isDeferred(), stored);
        }
        ASSERT_EQ(files[0].size(), files[1].size());
        for (size_t k = 0; k < files[0].size(); ++k)
        {
            EXPECT_EQ(files[0][k], files[1][k]) << "file " << k;
            EXPECT_EQ(pictures[0][k], pictures[1][k]) << "picture " << k;
        }
        EXPECT_NE(files[0][1], files[0][0]);
    }
}

TEST_F(StoredTransformScriptTest, AStoreSharedWithACopyIsNoLongerChangedInPlace)
{
    // A copy of a list names the same stored vertices: changing them in place would
    // move the copy too. The move changes the records, and the copy stays.
    build(false);
    Model* model = open();
    ASSERT_NE(model, nullptr);
    StoredTransformFaces walk;
    model->getFltFile()->getHeader()->accept(walk);
    ASSERT_FALSE(walk.faces.empty());
    fltapi::VertexListRecord* list = walk.faces[0]->getVertexList();
    ASSERT_TRUE(list->isDeferred());
    ASSERT_TRUE(list->getVertexStore()->isExclusive());
    osg::ref_ptr<fltapi::Record> copy = list->clone(model->getFltFile());
    auto* copied = dynamic_cast<fltapi::VertexListRecord*>(copy.get());
    ASSERT_NE(copied, nullptr);
    ASSERT_TRUE(copied->isDeferred());
    EXPECT_FALSE(list->getVertexStore()->isExclusive());
    const osg::Vec3d before = copied->getVertexCoordinates(0);
    model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
    run("zelk.move(1, 2, 3)\n");
    ASSERT_TRUE(succeeded) << error;
    EXPECT_FALSE(list->isDeferred());
    EXPECT_EQ(list->getVertexCoordinates(0), before + osg::Vec3d(1, 2, 3));
    EXPECT_EQ(copied->getVertexCoordinates(0), before);
}

TEST_F(StoredTransformScriptTest, UndosWrittenBackInPartsOnThreadsGiveTheFilesAndPicturesOfOneThread)
{
    // Parts of one or two runs against the undo run by run: lists in the
    // store written back and shown by the parts; lists that made their records (every
    // other face) and welded records left to the calling thread, the display then
    // rewriting every face itself; a list out of the others' address order, which
    // leaves the whole undo to one thread.
    using Parts = transform::VertexSnapshot::RestoreParts;
    const Parts inForce = transform::VertexSnapshot::restoreParts();
    const std::vector<std::string> lines = {"zelk.move(1, 2, 3)", "zelk.rotate(30, 1, 2, 0.5, true)",
                                            "zelk.scale(2, 0.5, -3)", "zelk.rotate(-75, 0, 0, 1, false)"};
    struct Case
    {
        const char* name;
        bool welded, ring, someMade;
    };
    for (const Case& c : {Case{"every face shown by the parts", false, false, false},
                          Case{"a polygon of 21 vertices", false, true, false},
                          Case{"every other list made its records", false, false, true},
                          Case{"faces sharing vertices", true, false, false}})
    {
        SCOPED_TRACE(c.name);
        build(c.welded, c.ring);
        std::vector<std::vector<unsigned char>> files[3];
        std::vector<std::vector<float>> pictures[3];
        const Parts ways[3] = {{SIZE_MAX, 1}, {1, 1}, {1, 2}};
        for (int way = 0; way < 3; ++way)
        {
            SCOPED_TRACE(way);
            transform::VertexSnapshot::setRestoreParts(ways[way]);
            Model* model = open();
            ASSERT_NE(model, nullptr);
            StoredTransformFaces walk;
            model->getFltFile()->getHeader()->accept(walk);
            for (size_t k = 0; c.someMade && k < walk.faces.size(); k += 2)
                walk.faces[k]->getVertexList()->ensureVertices();
            model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
            auto keep = [&] {
                files[way].push_back(bytes(model));
                pictures[way].push_back(shown(model, walk.faces));
            };
            keep();
            CommandHistory& history = model->getCommandHistory();
            const size_t before = transform::VertexSnapshot::partedRestores();
            for (const std::string& line : lines)
            {
                run(line + "\n");
                ASSERT_TRUE(succeeded) << line << ": " << error;
                keep();
                history.undo();
                keep();
                history.redo();
                keep();
            }
            for (size_t k = 0; k < lines.size(); ++k)
            {
                history.undo();
                keep();
            }
            EXPECT_EQ(files[way].back(), files[way].front()) << "every operation undone";
            // The long polygon's list lies among the others' blocks: one thread takes all.
            EXPECT_EQ(transform::VertexSnapshot::partedRestores() - before,
                      way == 0 || c.ring ? 0u : 2 * lines.size());
        }
        transform::VertexSnapshot::setRestoreParts(inForce);
        for (int way = 1; way < 3; ++way)
        {
            ASSERT_EQ(files[way].size(), files[0].size());
            for (size_t k = 0; k < files[0].size(); ++k)
            {
                EXPECT_EQ(files[way][k], files[0][k]) << "file " << k;
                EXPECT_EQ(pictures[way][k], pictures[0][k]) << "picture " << k;
            }
        }
    }
}

TEST_F(StoredTransformScriptTest, FacesWrittenOnThreadsAfterTheWalkShowWhatOneThreadWrites)
{
    // The display of a large selection's stored faces is written after the walk on
    // several threads; here on every selection, a face a stretch, so that the threads
    // take faces of both objects by turns. Held to the writes made face by face as the
    // walk comes to them: the files and pictures after each operation, undo and redo.
    // A face whose list made its records refuses the threads' writes, and the update is
    // made the usual way, to the same picture.
    struct Defaults
    {
        ~Defaults() { transform::ChangedRecords::setFaceFollowing(); }
    } defaults;
    const std::vector<std::string> lines = {"zelk.move(1, 2, 3)", "zelk.rotate(30, 1, 2, 0.5, true)",
                                            "zelk.scale(2, 0.5, -3)", "zelk.rotate(-75, 0, 0, 1, false)"};
    build(false);
    for (const bool oneMade : {false, true})
    {
        SCOPED_TRACE(oneMade ? "one face's records made" : "every face in the store");
        std::vector<std::vector<unsigned char>> files[2];
        std::vector<std::vector<float>> pictures[2];
        for (const bool threads : {false, true})
        {
            SCOPED_TRACE(threads ? "on threads" : "one thread");
            transform::ChangedRecords::setFaceFollowing(threads ? 1 : SIZE_MAX, 1);
            Model* model = open();
            ASSERT_NE(model, nullptr);
            StoredTransformFaces walk;
            model->getFltFile()->getHeader()->accept(walk);
            ASSERT_EQ(walk.faces.size(), 6u);
            if (oneMade) walk.faces[2]->getVertexList()->ensureVertices();
            model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
            auto keep = [&] {
                files[threads].push_back(bytes(model));
                pictures[threads].push_back(shown(model, walk.faces));
            };
            runUndoRedoAndBack(model, lines, keep, files[threads]);
            if (HasFatalFailure()) return;
        }
        ASSERT_EQ(files[0].size(), files[1].size());
        for (size_t k = 0; k < files[0].size(); ++k)
        {
            EXPECT_EQ(files[0][k], files[1][k]) << "file " << k;
            EXPECT_EQ(pictures[0][k], pictures[1][k]) << "picture " << k;
            EXPECT_FALSE(pictures[1][k].empty());
        }
        EXPECT_NE(pictures[1][1], pictures[1][0]);
    }
}

TEST_F(StoredTransformScriptTest, FacesWalkedInPartsOnThreadsGiveTheFilesAndPicturesOfOneThread)
{
    // The faces of a large selection left in their store change on several threads, a
    // stretch of the walk's faces each, the snapshot's states placed by counts found
    // ahead. Here on every selection, one or two faces a stretch, so that the threads
    // take the faces of both objects (one under a Matrix record) by turns, with the
    // polygon of 21 vertices among them. Held to the one-thread walk: the files and
    // pictures after each operation, undo and redo. A face whose list made its records
    // leaves the whole walk to one thread.
    struct Defaults
    {
        ~Defaults()
        {
            transform::ChangedRecords::setFaceFollowing();
            transform::SelectionWalk::setFaceParts();
        }
    } defaults;
    const std::vector<std::string> lines = {"zelk.move(1, 2, 3)", "zelk.rotate(30, 1, 2, 0.5, true)",
                                            "zelk.scale(2, 0.5, -3)", "zelk.rotate(-75, 0, 0, 1, false)"};
    struct Parts
    {
        const char* name;
        size_t leastFaces;
        size_t stretch;
    };
    const Parts ways[] = {{"face by face", SIZE_MAX, 1},
                          {"a face a stretch", 1, 1},
                          {"two faces a stretch", 1, 2},
                          {"fewer stretches than parts", 1, 4}};
    const size_t WAYS = sizeof ways / sizeof ways[0];
    // The display's threads take the faces after the walk in every run, as they must for the parts.
    transform::ChangedRecords::setFaceFollowing(1, 1);
    for (const int variant : {0, 1, 2})
    {
        // Without the polygon of 21 vertices the parts write the display themselves;
        // with it they refuse to, and the faces are handed over after the walk.
        const bool ring = variant != 0, oneMade = variant == 2;
        SCOPED_TRACE(oneMade ? "one face's records made" : ring ? "a polygon of 21 vertices" : "quads only");
        build(false, ring);
        std::vector<std::vector<unsigned char>> files[WAYS];
        std::vector<std::vector<float>> pictures[WAYS];
        for (size_t w = 0; w < WAYS; ++w)
        {
            SCOPED_TRACE(ways[w].name);
            transform::SelectionWalk::setFaceParts(ways[w].leastFaces, ways[w].stretch);
            Model* model = open();
            ASSERT_NE(model, nullptr);
            StoredTransformFaces walk;
            model->getFltFile()->getHeader()->accept(walk);
            ASSERT_EQ(walk.faces.size(), ring ? 6u : 5u);
            if (oneMade) walk.faces[2]->getVertexList()->ensureVertices();
            model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
            auto keep = [&] {
                files[w].push_back(bytes(model));
                pictures[w].push_back(shown(model, walk.faces));
            };
            const size_t partedBefore = transform::SelectionWalk::partedWalks();
            runUndoRedoAndBack(model, lines, keep, files[w]);
            if (HasFatalFailure()) return;
            const size_t parted = transform::SelectionWalk::partedWalks() - partedBefore;
            if (ways[w].leastFaces == SIZE_MAX || oneMade) EXPECT_EQ(parted, 0u);
            else EXPECT_EQ(parted, lines.size() + 1) << "every operation and the redo walked in parts";
        }
        for (size_t w = 1; w < WAYS; ++w)
        {
            SCOPED_TRACE(ways[w].name);
            ASSERT_EQ(files[0].size(), files[w].size());
            for (size_t k = 0; k < files[0].size(); ++k)
            {
                EXPECT_EQ(files[0][k], files[w][k]) << "file " << k;
                EXPECT_EQ(pictures[0][k], pictures[w][k]) << "picture " << k;
                EXPECT_FALSE(pictures[w][k].empty());
            }
            EXPECT_NE(pictures[w][1], pictures[w][0]);
        }
    }
}

TEST_F(StoredTransformScriptTest, AMoveWhosePartOnAThreadRunsOutOfMemoryIsRefusedAndChangesNothing)
{
    // The walk's first or last part made to fail as it reads the faces: the run goes
    // on, the move is refused with a message, the file and picture are as they were and
    // no command is recorded; the next move then gives what it gives at once.
    struct Defaults
    {
        ~Defaults()
        {
            transform::failPartForTest(0);
            transform::ChangedRecords::setFaceFollowing();
            transform::SelectionWalk::setFaceParts();
        }
    } defaults;
    transform::ChangedRecords::setFaceFollowing(1, 1);
    transform::SelectionWalk::setFaceParts(1, 1);
    build(false);
    const std::string line = "zelk.move(1, 2, 3)\n";
    const std::string message = "Not enough memory to move the selection.";
    std::vector<unsigned char> moved;
    for (long nth : {0L, 1L, static_cast<long>(zelk::parallelism())})
    {
        SCOPED_TRACE("part " + std::to_string(nth));
        Model* model = open();
        ASSERT_NE(model, nullptr);
        StoredTransformFaces walk;
        model->getFltFile()->getHeader()->accept(walk);
        model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
        const std::vector<unsigned char> before = bytes(model);
        const std::vector<float> picture = shown(model, walk.faces);
        const size_t walked = transform::SelectionWalk::partedWalks();
        transform::failPartForTest(nth);
        const std::string log = run(line);
        transform::failPartForTest(0);
        ASSERT_TRUE(succeeded) << error;
        if (nth > 0)
        {
            EXPECT_NE(log.find(message), std::string::npos) << log;
            EXPECT_EQ(bytes(model), before);
            EXPECT_EQ(shown(model, walk.faces), picture);
            EXPECT_EQ(lastCommand(model, "Move"), nullptr);
            EXPECT_EQ(run(line).find(message), std::string::npos);
        }
        EXPECT_EQ(transform::SelectionWalk::partedWalks(), walked + 1) << "walked in parts";
        ASSERT_NE(lastCommand(model, "Move"), nullptr);
        if (nth == 0) moved = bytes(model);
        else EXPECT_EQ(bytes(model), moved);
        model->getCommandHistory().undo();
        EXPECT_EQ(bytes(model), before);
        run("zelk.closeModel()\n");
    }
}

} // namespace

namespace {

TEST_F(StoredTransformScriptTest, AnOperationWhoseParallelPartRunsOutOfMemoryAnywhereIsRefusedAndPutBack)
{
    // Every part of every parallel call of the operation in turn made to fail (the
    // walk's reading and changing, the display's and the selection's parts): the run
    // goes on, and the operation either gives the file it gives without a failure (a
    // part whose work has a fallback) or is refused with its message, the file, the
    // picture and the modified mark as they were and no command; the next run then
    // takes it. Some refusals come after the walk in parts changed faces.
    struct Defaults
    {
        ~Defaults()
        {
            zelk::failPartForTests(0);
            transform::ChangedRecords::setFaceFollowing();
            transform::SelectionWalk::setFaceParts();
        }
    } defaults;
    zelk::GrainForTests small(true);
    transform::ChangedRecords::setFaceFollowing(1, 1);
    transform::SelectionWalk::setFaceParts(1, 1);
    build(false);
    const struct
    {
        const char* line;
        const char* command;
        const char* message;
    } operations[] = {
        {"zelk.move(1, 2, 3)\n", "Move", "Not enough memory to move the selection."},
        {"zelk.rotate(30, 1, 2, 0.5, true)\n", "Rotate", "Not enough memory to rotate the selection."},
        {"zelk.scale(2, 0.5, -3)\n", "Scale", "Not enough memory to scale the selection."},
    };
    for (const auto& operation : operations)
    {
        SCOPED_TRACE(operation.line);
        std::vector<unsigned char> done;
        std::vector<float> donePicture;
        size_t refusals = 0, afterChanges = 0;
        for (long nth = 0; nth <= 40; ++nth)
        {
            SCOPED_TRACE("part " + std::to_string(nth));
            Model* model = open();
            ASSERT_NE(model, nullptr);
            StoredTransformFaces walk;
            model->getFltFile()->getHeader()->accept(walk);
            model->getSelectionSet()->selectAll(POLYGON_MODE, true, false);
            const std::vector<unsigned char> before = bytes(model);
            const std::vector<float> picture = shown(model, walk.faces);
            const bool modified = model->isModified();
            const size_t walked = transform::SelectionWalk::partedWalks();
            zelk::failPartForTests(nth);
            const std::string log = run(operation.line);
            zelk::failPartForTests(0);
            ASSERT_TRUE(succeeded) << error;
            if (nth == 0)
            {
                ASSERT_EQ(log.find(operation.message), std::string::npos) << log;
                done = bytes(model);
                donePicture = shown(model, walk.faces);
                ASSERT_NE(done, before);
            }
            else if (log.find(operation.message) != std::string::npos)
            {
                ++refusals;
                if (transform::SelectionWalk::partedWalks() != walked) ++afterChanges;
                EXPECT_EQ(bytes(model), before);
                EXPECT_EQ(shown(model, walk.faces), picture);
                EXPECT_EQ(model->isModified(), modified);
                EXPECT_EQ(lastCommand(model, operation.command), nullptr);
                EXPECT_EQ(run(operation.line).find(operation.message), std::string::npos);
            }
            EXPECT_EQ(bytes(model), done);
            EXPECT_EQ(shown(model, walk.faces), donePicture);
            ASSERT_NE(lastCommand(model, operation.command), nullptr);
            model->getCommandHistory().undo();
            EXPECT_EQ(bytes(model), before);
            run("zelk.closeModel()\n");
        }
        EXPECT_GT(refusals, 3u);
        EXPECT_GT(afterChanges, 0u);
    }
}

} // namespace
