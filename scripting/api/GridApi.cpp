// zelk.changePivot, zelk.getPivot: the selection pivot of the run's document, as a
// Ctrl pick in a viewport moves it. zelk.setXYGrid ... zelk.getGridThirdPoint: the
// construction grid of the viewport the run's document made active last, as the
// viewport menu, its point picks and the Grid Spacing and Grid Offset dialogs set it.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

#include <selection/SelectionSet.h>

#include <viewport/Grid.h>
#include <viewport/Viewport.h>
#include <viewport/ViewportHooks.h>

#include <cmath>

using namespace scriptapi;

namespace {

/// The grid viewport of the run's document, or null (the function then does nothing).
Viewport* gridViewport()
{
    ModelBase* model = scriptModel();
    return model ? viewportHooks().lastActiveViewport(model) : nullptr;
}

SelectionSet* selectionSet()
{
    ScriptRunner* r = runner();
    return r ? r->getSelectionSet() : nullptr;
}

bool isFinite(const osg::Vec3d& v) { return std::isfinite(v.x()) && std::isfinite(v.y()) && std::isfinite(v.z()); }

/// Arguments 1 to 3 as a point; one that is not finite raises `invalid` before anything changes.
osg::Vec3d checkFinitePoint(lua_State* L, const char* invalid)
{
    const osg::Vec3d point = checkVector(L, 1);
    if (!isFinite(point)) raise(L, invalid);
    return point;
}

/// `change(grid, record)` on the grid viewport's grid, shown at once. A change that would
/// leave the grid without a plane (its points on one line, or lost to rounding far out)
/// raises `degenerate` and leaves the grid as it was: it is tried on a copy first.
template <typename Change> void changeGrid(lua_State* L, Change change, const char* degenerate)
{
    Viewport* viewport = gridViewport();
    if (!viewport) return;
    Grid& grid = viewport->getGrid();
    Grid trial = grid; // shares the scene objects, which only updateGeometry touches
    change(trial, false);
    if (!trial.spansPlane()) raise(L, degenerate);
    change(grid, true);
    grid.updateGeometry();
    viewport->redraw();
}

/// In the editor the pivot becomes the user's, with a command that records the call;
/// a batch run moves it without one.
int changePivot(lua_State* L)
{
    const osg::Vec3d point = checkFinitePoint(L, "Invalid pivot point.");
    if (SelectionSet* set = selectionSet()) set->setPivot(point, recordsLines() ? 1 : 0, true);
    return 0;
}

int getPivot(lua_State* L)
{
    SelectionSet* set = selectionSet();
    return pushVector(L, set ? set->getPivot() : osg::Vec3d());
}

/// The three presets always span a plane; each records its own line.
template <void (Grid::*preset)()> int setGridPlane(lua_State*)
{
    if (Viewport* viewport = gridViewport())
    {
        (viewport->getGrid().*preset)();
        viewport->getGrid().updateGeometry();
        viewport->redraw();
    }
    return 0;
}

int setGridOrigin(lua_State* L)
{
    const osg::Vec3d point = checkFinitePoint(L, "Invalid grid origin.");
    changeGrid(L, [&](Grid& grid, bool record) { grid.setOrigin(point, record); },
               "Grid origin doesn't define a valid plane.");
    return 0;
}

int setGridPointOnAxis(lua_State* L)
{
    const osg::Vec3d point = checkFinitePoint(L, "Invalid grid point on axis.");
    changeGrid(L, [&](Grid& grid, bool record) { grid.setPointOnAxis(point, record); },
               "Grid point on axis doesn't define a valid plane.");
    return 0;
}

int setGridThirdPoint(lua_State* L)
{
    const osg::Vec3d point = checkFinitePoint(L, "Invalid grid third point.");
    changeGrid(L, [&](Grid& grid, bool record) { grid.setThirdPoint(point, record); },
               "Grid third point doesn't define a valid plane.");
    return 0;
}

template <const osg::Vec3d& (Grid::*point)() const> int getGridPoint(lua_State* L)
{
    Viewport* viewport = gridViewport();
    return pushVector(L, viewport ? (viewport->getGrid().*point)() : osg::Vec3d());
}

int setGridSpacing(lua_State* L)
{
    const double spacing = checkNumber(L, 1);
    // The grid keeps its spacing rather than drawing lines nothing apart.
    if (!std::isfinite(spacing) || !(spacing > 0.0)) raise(L, "Invalid grid spacing.");
    if (Viewport* viewport = gridViewport()) viewport->setGridSpacing(spacing);
    return 0;
}

int addGridOffset(lua_State* L)
{
    const double offset = checkNumber(L, 1);
    if (!std::isfinite(offset)) raise(L, "Invalid grid offset.");
    Viewport* viewport = gridViewport();
    if (!viewport) return 0;
    // The offset moves all three points alike: tried as that move of the origin, since
    // the offset itself always records.
    Grid trial = viewport->getGrid();
    trial.setOrigin(trial.getOrigin() + trial.getNormal() * offset, false);
    if (!trial.spansPlane()) raise(L, "Grid offset doesn't define a valid plane.");
    viewport->addGridOffset(offset);
    return 0;
}

/// The viewport menu's "Align To Polygon" records this call: a replay aligns the grid
/// the same way (false, with the viewport's warning, unless one polygon is selected).
int alignGridToPolygon(lua_State* L)
{
    Viewport* viewport = gridViewport();
    return pushBoolean(L, viewport && viewport->alignGridToPolygon());
}

} // namespace

const luaL_Reg scriptapi::gridFunctions[] = {{"changePivot", changePivot},
                                            {"getPivot", getPivot},
                                            {"setXYGrid", setGridPlane<&Grid::setXY>},
                                            {"setXZGrid", setGridPlane<&Grid::setXZ>},
                                            {"setYZGrid", setGridPlane<&Grid::setYZ>},
                                            {"setGridSpacing", setGridSpacing},
                                            {"addGridOffset", addGridOffset},
                                            {"setGridOrigin", setGridOrigin},
                                            {"setGridPointOnAxis", setGridPointOnAxis},
                                            {"setGridThirdPoint", setGridThirdPoint},
                                            {"alignGridToPolygon", alignGridToPolygon},
                                            {"getGridOrigin", getGridPoint<&Grid::getOrigin>},
                                            {"getGridPointOnAxis", getGridPoint<&Grid::getPointOnAxis>},
                                            {"getGridThirdPoint", getGridPoint<&Grid::getThirdPoint>},
                                            {nullptr, nullptr}};
