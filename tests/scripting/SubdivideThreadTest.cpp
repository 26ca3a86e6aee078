// zelk.subdivide with its work split over several threads: the same saved bytes as
// on one, on a mesh with borders, corners of every vertex kind, a transformed node
// and two faces on the same corners (whose new points fall together).
#include "DocumentScriptTest.h"
#include "../display/DisplayTestSupport.h"

#include <tools/mesh/SubdivideTool.h>

#include <cmath>

using scripttest::DocumentScriptTest;

namespace subdividethreadtest {

class SubdivideThreadTest : public DocumentScriptTest
{
protected:
    void TearDown() override
    {
        subdivision::useParts(0);
        subdivision::bringFreshPagesIn(262144, true);
        subdivision::holdFreshPages(false);
        DocumentScriptTest::TearDown();
    }

    void writeMesh()
    {
        displaytest::Builder b;
        fltapi::PrimNodeRecord* o = b.node(b.header, 4);
        o->setName("o", true);
        fltapi::PrimNodeRecord* p = b.node(b.header, 4);
        p->setName("p", true);
        b.translate(p, osg::Vec3d(0, 0, 0.5));
        // A wavy grid of textured quads, plain faces beside it sharing its last column,
        // a triangle and a pentagon, and a quad given twice.
        const int size = 9;
        auto at = [](int x, int y) { return osg::Vec3d(x, y, 0.25 * std::sin(x + 2.0 * y)); };
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x)
                b.uvFace(o, {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)},
                         {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
        for (int y = 0; y < size; ++y)
            b.face(o, {at(size, y), at(size + 1, y), at(size + 1, y + 1), at(size, y + 1)});
        b.face(o, {at(0, size), at(1, size), {0.5, size + 1.0, 0}});
        b.face(p, {{0, -3, 0}, {1, -3, 0}, {1.5, -2, 0}, {0.5, -1.5, 0}, {-0.5, -2, 0}});
        for (int twice = 0; twice < 2; ++twice) b.face(p, {{3, -3, 0}, {4, -3, 0}, {4, -2, 0}, {3, -2, 0}});
        writeTree(b);
    }

    /// The saved bytes after `script`, and after its undo, with fresh pages brought in
    /// from one corner on are those without. `large`: the mesh's arrays are large enough
    /// to take room there, which they do (at least) while the threads are held.
    void expectBroughtInLeavesTheBytes(const char* script, bool large)
    {
        SCOPED_TRACE(script);
        enum Pages { WITHOUT, BROUGHT_IN, HELD };
        std::vector<unsigned char> without;
        for (Pages pages : {WITHOUT, BROUGHT_IN, HELD})
        {
            if (pages == HELD && !large) continue;
            const bool brought = pages != WITHOUT;
            subdivision::bringFreshPagesIn(brought ? 1 : 0, true);
            subdivision::holdFreshPages(pages == HELD);
            Model* model = open();
            ASSERT_NE(model, nullptr);
            const std::vector<unsigned char> before = bytes(model);
            const size_t takenBefore = subdivision::broughtInTaken();
            run(script);
            subdivision::holdFreshPages(false);
            ASSERT_TRUE(succeeded) << error;
            if (pages != BROUGHT_IN)
            {
                // (Without the threads held they may be done before the arrays ask.)
                EXPECT_EQ(subdivision::broughtInTaken() > takenBefore, brought);
            }
            const std::vector<unsigned char> written = bytes(model);
            model->getCommandHistory().undo();
            EXPECT_EQ(bytes(model), before);
            if (!brought)
                without = written;
            else
                EXPECT_EQ(written, without);
            run("zelk.closeModel()\n");
        }
    }

    /// The saved bytes after `script` in 2, 3 and 8 parts are those after it in one.
    void expectThreadsGiveTheBytesOfOne(const char* script)
    {
        SCOPED_TRACE(script);
        std::vector<unsigned char> one;
        for (unsigned threads : {1u, 2u, 3u, 8u})
        {
            subdivision::useParts(threads);
            Model* model = open();
            ASSERT_NE(model, nullptr);
            run(script);
            ASSERT_TRUE(succeeded) << error;
            ASSERT_NE(lastCommand(model, "Subdivide"), nullptr);
            const std::vector<unsigned char> written = bytes(model);
            if (threads == 1)
                one = written;
            else
                EXPECT_EQ(written, one) << threads << " parts";
            run("zelk.closeModel()\n");
        }
    }
};

TEST_F(SubdivideThreadTest, SeveralThreadsGiveTheBytesOfOne)
{
    writeMesh();
    for (const char* script : {"zelk.selectAll('polygon')\nzelk.subdivide(2)\n",
                               "zelk.selectAll('polygon')\nzelk.subdivide(2, true)\n"})
        expectThreadsGiveTheBytesOfOne(script);
}

// The collection welds corners on several threads: corners met again in other faces,
// other nodes (another placement) and repeated faces, faces left out between the
// others (a corner that lies nowhere), and degenerate faces weld as on one.
TEST_F(SubdivideThreadTest, SeveralThreadsWeldTheCornersOfOne)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    fltapi::PrimNodeRecord* p = b.node(b.header, 4);
    p->setName("p", true);
    b.translate(p, osg::Vec3d(6, 0, 0));
    const double nan = std::nan("");
    auto at = [](double x, double y) { return osg::Vec3d(x, y, 0.125 * x * y); };
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x)
        {
            b.face(o, {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)});
            if (x == 2 && y == 3) b.face(o, {at(x, y), at(nan, y), at(x, y + 1)});
        }
    // The next column through the other node's placement: its left corners are the
    // grid's right ones.
    for (double y = 0; y < 6; ++y) b.face(p, {{0, y, 0.75 * y}, {1, y, 0}, {1, y + 1, 0}, {0, y + 1, 0.75 * (y + 1)}});
    b.face(o, {at(1, 1), at(2, 1), at(2, 2), at(1, 2)});
    b.face(o, {at(0, 6), at(1, 6), at(1, 6), at(0.5, 7)});
    b.face(o, {at(3, 7), at(3, 7), at(3, 7)});
    b.face(p, {{0, 7, 0}, {1, 7, 0}, {1, 8, nan}, {0, 8, 0}});
    writeTree(b);
    for (const char* script : {"zelk.selectAll('polygon')\nzelk.subdivide(1)\n",
                               "zelk.selectAll('polygon')\nzelk.subdivide(2, true)\n"})
        expectThreadsGiveTheBytesOfOne(script);
}

// Fresh pages brought in beside a subdivision (threads of their own mapping, touching
// and unmapping memory of their own while the mesh is collected, iterated and written
// back): the saved bytes, after one and two iterations and the undo, are those without.
TEST_F(SubdivideThreadTest, FreshPagesBroughtInBesideLeaveTheBytesAsWithout)
{
    writeMesh();
    for (const char* script : {"zelk.selectAll('polygon')\nzelk.subdivide(1)\n",
                               "zelk.selectAll('polygon')\nzelk.subdivide(2, true)\n"})
        expectBroughtInLeavesTheBytes(script, false);
}

// A mesh large enough that its arrays take their room from the pages brought in
// beside the collection (while threads still touch the rest of them): the saved
// bytes and the undo are those without.
TEST_F(SubdivideThreadTest, MeshArraysInPagesBroughtInLeaveTheBytesAsWithout)
{
    displaytest::Builder b;
    fltapi::PrimNodeRecord* o = b.node(b.header, 4);
    o->setName("o", true);
    const int size = 96;
    auto at = [](int x, int y) { return osg::Vec3d(x, y, 0.25 * std::sin(x + 2.0 * y)); };
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            b.uvFace(o, {at(x, y), at(x + 1, y), at(x + 1, y + 1), at(x, y + 1)}, {{0, 0}, {1, 0}, {1, 1}, {0, 1}});
    writeTree(b);
    expectBroughtInLeavesTheBytes("zelk.selectAll('polygon')\nzelk.subdivide(1)\n", true);
}

} // namespace subdividethreadtest
