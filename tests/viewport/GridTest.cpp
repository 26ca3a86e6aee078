// The construction grid: its lines, plane, presets, intersection and snapping,
// refused spacings, bounded line count, depth modes and recorded script lines.

#include "ViewportTestSupport.h"

#include <viewport/Grid.h>

#include <framework/ScriptCommand.h>

#include <osg/Depth>

#include <cmath>
#include <limits>

using namespace viewporttest;

namespace {

struct Lines
{
    int thin = 0;
    int thick = 0;
    int axisColoured = 0;
    float extent = 0.0f;
};

Lines countLines(const Grid& grid)
{
    Lines lines;
    lines.thin = static_cast<int>(grid.getThinGeometry()->getNumPrimitiveSets());
    lines.thick = static_cast<int>(grid.getThickGeometry()->getNumPrimitiveSets());
    auto* colours = static_cast<const osg::Vec4Array*>(grid.getThickGeometry()->getColorArray());
    for (const osg::Vec4& c : *colours)
        if (c == grid.getAxisColor()) ++lines.axisColoured;
    for (osg::Geometry* g : {grid.getThinGeometry(), grid.getThickGeometry()})
        for (const osg::Vec3f& v : *static_cast<const osg::Vec3Array*>(g->getVertexArray()))
            lines.extent = std::max({lines.extent, std::abs(v.x()), std::abs(v.y()), std::abs(v.z())});
    return lines;
}

void expectNear(const osg::Vec3d& a, const osg::Vec3d& b)
{
    EXPECT_NEAR((a - b).length(), 0.0, 1e-9) << a << " / " << b;
}

} // namespace

TEST(Grid, LinesByCountSpacingAndThickNumber)
{
    struct Case
    {
        int count, thickNumber;
        double spacing;
        int thin, thick, axis;
        float extent;
    };
    const Case cases[] = {
        {20, 10, 1.0, 72, 10, 2, 20.0f}, // the default: 82 lines, ±20
        {0, 10, 1.0, 0, 2, 2, 0.0f},     // one zero-length axis line per direction
        {-3, 10, 1.0, 0, 0, 0, 0.0f},    // none
        {4, 1, 2.5, 0, 18, 2, 10.0f},    // every line thick
        {3, 0, 1.0, 12, 2, 2, 3.0f},     // a thick number of 0 keeps 10: only the axes are thick
    };
    for (const Case& c : cases)
    {
        Grid grid;
        grid.setLineCount(c.count);
        grid.setThickLineNumber(c.thickNumber);
        grid.setSpacing(c.spacing);
        grid.updateGeometry();
        const Lines lines = countLines(grid);
        SCOPED_TRACE(c.count);
        EXPECT_EQ(lines.thin, c.thin);
        EXPECT_EQ(lines.thick, c.thick);
        EXPECT_EQ(lines.axisColoured, c.axis);
        EXPECT_FLOAT_EQ(lines.extent, c.extent);
    }
}

TEST(Grid, SpacingThatIsNotFiniteOrNotAboveZeroIsRefusedAndTheLineCountIsBounded)
{
    Grid grid;
    for (double bad : {0.0, -1.0, std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()})
    {
        EXPECT_FALSE(grid.setSpacing(bad)) << bad;
        EXPECT_EQ(grid.getSpacing(), 1.0);
    }
    EXPECT_TRUE(grid.setSpacing(0.25));
    EXPECT_EQ(grid.getSpacing(), 0.25);

    grid.setLineCount(std::numeric_limits<int>::max());
    grid.updateGeometry();
    const Lines lines = countLines(grid);
    EXPECT_EQ(lines.thin + lines.thick, 2 * (2 * Grid::MAX_LINE_COUNT + 1));
}

TEST(Grid, PresetsPlaneAndPoints)
{
    Grid grid;
    expectNear(grid.getNormal(), osg::Vec3d(0, 0, 1));
    grid.setXZ();
    expectNear(grid.getNormal(), osg::Vec3d(0, -1, 0));
    grid.setYZ();
    expectNear(grid.getNormal(), osg::Vec3d(1, 0, 0));
    grid.setXY();

    // The origin moves the other two points with it.
    grid.setOrigin(osg::Vec3d(1, 2, 3), false);
    expectNear(grid.getPointOnAxis(), osg::Vec3d(2, 2, 3));
    expectNear(grid.getThirdPoint(), osg::Vec3d(1, 3, 3));
    // A point on the current axis direction leaves the third point.
    grid.setPointOnAxis(osg::Vec3d(11, 2, 3), false);
    expectNear(grid.getThirdPoint(), osg::Vec3d(1, 3, 3));
    // Turning the axis a quarter turn about the normal turns the third point with it.
    grid.setPointOnAxis(osg::Vec3d(1, 4, 3), false);
    expectNear(grid.getThirdPoint(), osg::Vec3d(0, 2, 3));
    expectNear(grid.getNormal(), osg::Vec3d(0, 0, 1));

    grid.setXY();
    grid.addOffset(2.0);
    expectNear(grid.getOrigin(), osg::Vec3d(0, 0, 2));
    // Collinear points: nothing moves.
    grid.setThirdPoint(osg::Vec3d(5, 0, 2));
    grid.addOffset(1.0);
    expectNear(grid.getOrigin(), osg::Vec3d(0, 0, 2));
}

// Whether the points span a plane: what a script's grid change is checked against.
TEST(Grid, SpansAPlaneOnlyWithFiniteAxesThatAreNotInOneLine)
{
    const double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        osg::Vec3d origin, pointOnAxis, thirdPoint;
        bool plane;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, true},
        {{1, 2, 3}, {1, 2, 5}, {-4, 2, 3}, true},
        {{0, 0, 0}, {0, 0, 0}, {0, 1, 0}, false},   // no axis
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}, false},   // third point on the origin
        {{0, 0, 0}, {1, 0, 0}, {-7, 0, 0}, false},  // all on one line
        {{0, 0, 0}, {inf, 0, 0}, {0, 1, 0}, false}, // not finite
        {{1e300, 0, 0}, {1e300 + 1, 0, 0}, {1e300, 1, 0}, false}, // rounded to one point
    };
    for (const Case& c : cases)
    {
        Grid grid;
        grid.setOrigin(c.origin, false);
        grid.setPointOnAxis(c.pointOnAxis, false);
        grid.setThirdPoint(c.thirdPoint, false);
        // Set last, since a new point on axis turns the third point.
        EXPECT_EQ(grid.spansPlane(), c.plane) << c.pointOnAxis.x() << " " << c.thirdPoint.x();
    }
}

TEST(Grid, IntersectAndSnap)
{
    Grid grid;
    osg::Vec3d out(7, 7, 7);
    EXPECT_FALSE(grid.intersect(osg::Vec3d(0, 0, 1), osg::Vec3d(1, 0, 1), out)) << "parallel";
    EXPECT_EQ(out, osg::Vec3d(7, 7, 7));
    ASSERT_TRUE(grid.intersect(osg::Vec3d(0.3, 0.4, 2), osg::Vec3d(0.3, 0.4, 1), out)) << "the whole line";
    expectNear(out, osg::Vec3d(0.3, 0.4, 0));

    struct Case
    {
        osg::Vec3d at;
        osg::Vec3d snapped;
    };
    grid.setSpacing(2.0);
    const Case cases[] = {
        {{0.9, 2.9, 0}, {0, 2, 0}},
        {{1.0, -1.0, 0}, {2, -2, 0}}, // halves round away from the origin
        {{-3.1, 5.2, 0}, {-4, 6, 0}},
    };
    for (const Case& c : cases)
    {
        ASSERT_TRUE(grid.snap(c.at + osg::Vec3d(0, 0, 5), c.at - osg::Vec3d(0, 0, 5), out));
        expectNear(out, c.snapped);
    }
}

TEST(Grid, DepthModes)
{
    Grid grid;
    struct Case
    {
        void (Grid::*mode)();
        osg::Depth::Function function;
        double zNear, zFar;
        int bin;
    };
    const Case cases[] = {
        {&Grid::setAlwaysOnTop, osg::Depth::LESS, 0.0, 0.0, 0},
        {&Grid::setNeverOnTop, osg::Depth::ALWAYS, 1.0, 1.0, -1},
        {&Grid::setZBuffer, osg::Depth::LESS, 0.0, 1.0, 0},
    };
    for (const Case& c : cases)
    {
        (grid.*c.mode)();
        for (osg::StateSet* state : {grid.getThinStateSet(), grid.getThickStateSet()})
        {
            auto* depth = dynamic_cast<osg::Depth*>(state->getAttribute(osg::StateAttribute::DEPTH));
            ASSERT_NE(depth, nullptr);
            EXPECT_EQ(depth->getFunction(), c.function);
            EXPECT_EQ(depth->getZNear(), c.zNear);
            EXPECT_EQ(depth->getZFar(), c.zFar);
            EXPECT_EQ(state->getBinNumber(), c.bin);
        }
    }
}

TEST(Grid, RecordsItsScriptLinesOnlyWhileRecording)
{
    RecordingHooks hooks;
    TestModel model(0, 0, 10, 10);
    hooks.document = &model;
    Grid grid;
    grid.setOrigin(osg::Vec3d(1, 2, 3), true);
    EXPECT_TRUE(model.history.getUndoList().empty());

    hooks.recording = true;
    Grid recorded; // its own XY preset is never recorded
    EXPECT_TRUE(model.history.getUndoList().empty());
    grid.setOrigin(osg::Vec3d(1, 2, 3), true); // unchanged, still recorded
    grid.setOrigin(osg::Vec3d(4, 5, 6), false);
    grid.setSpacing(0.5);
    grid.setSpacing(-1.0); // refused: nothing recorded
    grid.addOffset(1.5);
    grid.setXZ();
    const auto& commands = model.history.getUndoList();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0]->getName(), "Script Command: Set Grid Origin");
    EXPECT_EQ(commands[0]->getScriptText(), "zelk.setGridOrigin(1, 2, 3)");
    EXPECT_EQ(commands[0]->getDescriptionText().rfind("--\n-- zelk.setGridOrigin(originX, originY, originZ)\n", 0), 0u);
    EXPECT_EQ(commands[1]->getScriptText(), "zelk.setGridSpacing(0.5)");
    EXPECT_EQ(commands[2]->getScriptText(), "zelk.addGridOffset(1.5)");
    EXPECT_EQ(commands[3]->getScriptText(), "zelk.setXZGrid()");

    // Undoing a grid command takes its line away and leaves the grid.
    const osg::Vec3d origin = grid.getOrigin();
    model.history.undo();
    EXPECT_EQ(grid.getOrigin(), origin);
}
