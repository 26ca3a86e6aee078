// The line list that draws the outlines of a face geometry's polygons: every edge
// once, however many faces share it, between vertices at the edge's ends.

#include <display/FaceDisplayClasses.h>

#include <gtest/gtest.h>

#include <set>
#include <tuple>
#include <utility>
#include <vector>

namespace {

using Position = std::tuple<float, float, float>;
using Segment = std::pair<Position, Position>;

struct Range
{
    GLenum mode;
    GLint first;
    GLsizei count;
};

/// The segments of a line list as unordered pairs of end positions, and how many
/// lines it held (so that a repeated line is seen).
std::multiset<Segment> segmentsOf(const osg::Vec3Array& vertices, const std::vector<GLuint>& lines)
{
    std::multiset<Segment> segments;
    for (size_t i = 0; i + 1 < lines.size(); i += 2)
    {
        const osg::Vec3f& a = vertices.at(lines[i]);
        const osg::Vec3f& b = vertices.at(lines[i + 1]);
        Position pa{a.x() + 0.0f, a.y() + 0.0f, a.z() + 0.0f}, pb{b.x() + 0.0f, b.y() + 0.0f, b.z() + 0.0f};
        segments.insert(pa < pb ? Segment{pa, pb} : Segment{pb, pa});
    }
    return segments;
}

std::vector<GLuint> edgesOf(const osg::Array& vertices, const std::vector<Range>& ranges)
{
    std::vector<GLenum> modes;
    std::vector<GLint> firsts;
    std::vector<GLsizei> counts;
    for (const Range& r : ranges)
    {
        modes.push_back(r.mode);
        firsts.push_back(r.first);
        counts.push_back(r.count);
    }
    return ZelkGeometryDrawCallback::outlineEdges(vertices, modes, firsts, counts);
}

Position p(float x, float y, float z = 0.0f) { return Position{x, y, z}; }

} // namespace

TEST(OutlineEdges, EachEdgeOnceAcrossFacesThatShareIt)
{
    // Every face has vertices of its own, as in a face geometry.
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
    for (const osg::Vec3f& c : {osg::Vec3f(0, 0, 0), osg::Vec3f(1, 0, 0), osg::Vec3f(1, 1, 0), osg::Vec3f(0, 1, 0)})
        v->push_back(c);                                                     // quad 0..3
    for (const osg::Vec3f& c : {osg::Vec3f(1, 0, 0), osg::Vec3f(2, 0, 0), osg::Vec3f(2, 1, 0), osg::Vec3f(1, 1, 0)})
        v->push_back(c);                                                     // quad 4..7, sharing 1-0 to 1-1
    for (const osg::Vec3f& c : {osg::Vec3f(0, 1, 0), osg::Vec3f(1, 1, 0), osg::Vec3f(0.5f, 2, 0)})
        v->push_back(c);                                                     // triangle 8..10 on the first quad's top
    for (const osg::Vec3f& c : {osg::Vec3f(2, 0, 0), osg::Vec3f(3, 0, 0), osg::Vec3f(3.5f, 1, 0), osg::Vec3f(2.5f, 2, 0),
                                osg::Vec3f(2, 1, 0)})
        v->push_back(c);                                                     // pentagon 11..15 on the second quad's right

    // The two quads joined into one range, as the draw joins neighbouring quads.
    const std::multiset<Segment> got =
        segmentsOf(*v, edgesOf(*v, {{GL_QUADS, 0, 8}, {GL_TRIANGLES, 8, 3}, {GL_POLYGON, 11, 5}}));
    const std::multiset<Segment> expected = {
        {p(0, 0), p(1, 0)}, {p(1, 0), p(1, 1)}, {p(0, 1), p(1, 1)}, {p(0, 0), p(0, 1)},   // first quad
        {p(1, 0), p(2, 0)}, {p(2, 0), p(2, 1)}, {p(1, 1), p(2, 1)},                      // second quad
        {p(0, 1), p(0.5f, 2)}, {p(0.5f, 2), p(1, 1)},                                    // triangle
        {p(2, 0), p(3, 0)}, {p(3, 0), p(3.5f, 1)}, {p(2.5f, 2), p(3.5f, 1)}, {p(2, 1), p(2.5f, 2)}, // pentagon
    };
    EXPECT_EQ(got, expected);
}

TEST(OutlineEdges, OddCasesDrawNothingWrong)
{
    osg::ref_ptr<osg::Vec3Array> v = new osg::Vec3Array;
    v->push_back(osg::Vec3f(-0.0f, 0, 0)); // minus zero: the same corner as (0, 0, 0)
    v->push_back(osg::Vec3f(1, 0, 0));
    v->push_back(osg::Vec3f(1, 0, 0)); // a repeated corner: its edge has no length
    v->push_back(osg::Vec3f(0, 1, 0));
    v->push_back(osg::Vec3f(0, 0, 0));
    v->push_back(osg::Vec3f(0, 1, 0));
    v->push_back(osg::Vec3f(-1, 0, 0));

    struct Case
    {
        const char* what;
        std::vector<Range> ranges;
        std::multiset<Segment> expected;
    };
    const std::vector<Case> cases = {
        {"a repeated corner leaves out its edge of no length", {{GL_POLYGON, 0, 4}},
         {{p(0, 0), p(1, 0)}, {p(0, 1), p(1, 0)}, {p(0, 0), p(0, 1)}}},
        {"minus zero meets zero: the shared edge is drawn once", {{GL_POLYGON, 0, 4}, {GL_TRIANGLES, 4, 3}},
         {{p(0, 0), p(1, 0)}, {p(0, 1), p(1, 0)}, {p(0, 0), p(0, 1)}, {p(-1, 0), p(0, 1)}, {p(-1, 0), p(0, 0)}}},
        {"polygons of fewer than three corners have no outline", {{GL_POLYGON, 0, 2}}, {}},
        {"ranges outside the arrays are left out", {{GL_POLYGON, 5, 4}, {GL_QUADS, -1, 4}}, {}},
        {"an unfinished triangle of a joined range is left out", {{GL_TRIANGLES, 2, 5}},
         {{p(0, 1), p(1, 0)}, {p(0, 0), p(0, 1)}, {p(0, 0), p(1, 0)}}},
        {"no ranges", {}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(segmentsOf(*v, edgesOf(*v, c.ranges)), c.expected) << c.what;

    // Positions the draw does not know how to read give no lines (the draw then
    // outlines every polygon itself).
    osg::ref_ptr<osg::Vec3dArray> doubles = new osg::Vec3dArray(4);
    EXPECT_TRUE(edgesOf(*doubles, {{GL_QUADS, 0, 4}}).empty());
}
