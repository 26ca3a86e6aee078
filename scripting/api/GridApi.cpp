// zelk.setGridSpacing, zelk.addGridOffset, zelk.alignGridToPolygon: the construction
// grid of the viewport the run's document made active last, as the Grid Spacing and
// Grid Offset dialogs and the viewport menu's "Align To Polygon" set it.
#include <scripting/ScriptRunner.h>
#include <scripting/api/ScriptApi.h>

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
    if (Viewport* viewport = gridViewport()) viewport->addGridOffset(offset);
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

const luaL_Reg scriptapi::gridFunctions[] = {{"setGridSpacing", setGridSpacing},
                                            {"addGridOffset", addGridOffset},
                                            {"alignGridToPolygon", alignGridToPolygon},
                                            {nullptr, nullptr}};
