// The display graph draws what OpenSceneGraph's own OpenFlight reader draws from the
// same file, compared as sets of world-space corners.

#include "DisplayTestSupport.h"
#include <support/TestSupport.h>

#include <fltapi/FltFile.h>
#include <fltapi/PrimNodeRecord.h>

#include <osgDB/ReadFile>
#include <osgDB/Registry>

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

using namespace displaytest;

namespace {

std::string describe(const std::set<Corner>& corners, double grid)
{
    std::string text;
    int shown = 0;
    for (const Corner& c : corners)
    {
        if (++shown > 5) break;
        text += " (" + std::to_string(c[0] * grid) + ", " + std::to_string(c[1] * grid) + ", " +
                std::to_string(c[2] * grid) + ")";
    }
    return text;
}

/// The corners of `from` that have none in `in` at most one grid step away on each
/// axis: a point that the two readers place a rounding error apart (a mesh's matrix
/// applied in double or in single precision) may round either side of a grid line.
std::set<Corner> without(const std::set<Corner>& from, const std::set<Corner>& in)
{
    std::set<Corner> left;
    for (const Corner& c : from)
    {
        bool near = false;
        for (int dx = -1; dx <= 1 && !near; ++dx)
            for (int dy = -1; dy <= 1 && !near; ++dy)
                for (int dz = -1; dz <= 1 && !near; ++dz) near = in.count(Corner{c[0] + dx, c[1] + dy, c[2] + dz}) > 0;
        if (!near) left.insert(c);
    }
    return left;
}

void expectSameCorners(const std::multiset<Corner>& ours, const std::multiset<Corner>& theirs, const char* what,
                       const std::string& file, double grid)
{
    const std::set<Corner> a = distinct(ours), b = distinct(theirs);
    const std::set<Corner> onlyOurs = without(a, b), onlyTheirs = without(b, a);
    EXPECT_TRUE(onlyOurs.empty()) << file << ": " << onlyOurs.size() << " " << what
                                  << " corners only in the display graph:" << describe(onlyOurs, grid);
    EXPECT_TRUE(onlyTheirs.empty()) << file << ": " << onlyTheirs.size() << " " << what
                                    << " corners only in OpenSceneGraph's scene:" << describe(onlyTheirs, grid);
}


/// Takes the Matrix records off the faces that do not replicate, and says whether
/// there were any. The display draws a face where its vertices are, as the record
/// library measures it; OpenSceneGraph's reader moves it by its matrix. A mesh's
/// matrix places it in both.
bool dropFaceMatrices(fltapi::Record& record)
{
    fltapi::PrimNodeRecord* node = record.asPrimNode();
    if (!node) return false;
    bool dropped = false;
    if (node->getOpcode() == 5 && !node->getFirstChildWithOpcode(60))
        for (fltapi::Record* matrix : node->getChildrenWithOpcode(49))
        {
            node->removeChild(matrix);
            dropped = true;
        }
    for (const auto& child : fltapi::HeldRecords(node->getChildren())) dropped = dropFaceMatrices(*child) || dropped;
    return dropped;
}

} // namespace

TEST(OsgReaderComparison, EveryReferenceFileDrawsTheSameCorners)
{
    ZELK_REQUIRE_SHARED_DATA();
    const double grid = 1e-3;
    const std::vector<std::string> files = zelktest::findFiles(zelktest::sharedFltDir(), ".flt");
    ASSERT_FALSE(files.empty());
    for (const std::string& path : files)
    {
        SCOPED_TRACE(path);
        OpenedDocument opened(path);
        ASSERT_TRUE(opened.ok);
        const Corners ours = collectCorners(*opened.document->root, grid);

        // What OpenSceneGraph reads: the file itself, or, when its faces carry
        // matrices of their own, the file without them.
        std::string osgPath = path;
        zelktest::TempDir temp;
        osg::ref_ptr<fltapi::FltFile> plain = new fltapi::FltFile;
        ASSERT_TRUE(plain->read(path));
        if (dropFaceMatrices(*plain->getHeader()))
        {
            osgPath = temp.file("plain.flt");
            ASSERT_TRUE(writeCopy(*plain, osgPath));
        }
        osg::ref_ptr<osg::Node> scene = readWithOsg(osgPath);
        ASSERT_TRUE(scene.valid());
        const Corners theirs = collectCorners(*scene, grid);
        if (!theirs.triangles.empty())
        {
            EXPECT_FALSE(ours.triangles.empty());
        }
        expectSameCorners(ours.triangles, theirs.triangles, "triangle", path, grid);
        expectSameCorners(ours.lines, theirs.lines, "line", path, grid);
        expectSameCorners(ours.points, theirs.points, "point", path, grid);
    }
}
