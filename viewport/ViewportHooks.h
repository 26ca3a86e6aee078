// -*- c++ -*-
#ifndef ZELK_VIEWPORT_VIEWPORTHOOKS
#define ZELK_VIEWPORT_VIEWPORTHOOKS 1

#include <osg/Vec3d>
#include <osg/Vec3f>

#include <set>
#include <string>
#include <vector>

class ModelBase;
struct PickHits;
class VPBase;
class Selection;
class SelectionSet;
class Sync;
class Viewport;
struct Fl_Menu_Item;
struct PickParameters;
namespace fltapi {
class FaceRecord;
class Record;
}

/// What the document's panes (viewports and the hierarchy view) need of the
/// application controller (`Gui`): cursors, the graphics-context counter, the stored
/// view, the active pane, the status text, dialogs, the main menu's shortcuts and
/// "&Viewport" mirror, the grid dialogs and the attribute tool of a double click (the
/// file dialog is `zelk::FrameworkHooks::chooseFile`). The application
/// installs its own at start-up. The context counter and the stored view belong to
/// the layer; every other answer is the program's and fails loudly when nobody
/// answered it.
class ViewportHooks
{
public:
    virtual ~ViewportHooks();

    /// The next graphics-context id; every viewport draws in a context of its own.
    virtual unsigned nextContextId();

    virtual void setRotateCursor();
    virtual void setPanCursor();
    virtual void setZoomInCursor();
    virtual void setZoomOutCursor();
    virtual bool isZoomOutCursor() const;

    /// Makes `pane` (a viewport or the hierarchy view) the active pane of `model`.
    virtual void setActivePane(ModelBase* model, VPBase* pane);
    /// The active pane of the current model when it is a viewport, else null.
    virtual Viewport* activeViewport() const;
    /// The viewport of `model` that was active last (the hierarchy view shows the
    /// records hidden there), or null.
    virtual Viewport* lastActiveViewport(ModelBase* model) const;

    /// The camera text kept for Recall View in any viewport.
    virtual std::string getStoredView() const;
    virtual void setStoredView(const std::string& text);

    /// The main window's status line; nothing without a main window.
    virtual void setStatusText(const std::string& text);
    virtual std::string statusText() const;

    /// Opens the "Grid Spacing" (or "Grid Offset") dialog for the viewport's grid.
    virtual void showGridSpacingDialog(Viewport* viewport);
    virtual void showGridOffsetDialog(Viewport* viewport);

    /// Offers the key of the event being handled to the main menu bar as a shortcut;
    /// 1 when it used it, 0 when not, -1 when there is no main window.
    virtual int menuBarShortcut();
    /// Copies `items` (a viewport's context menu) over the main menu's "&Viewport"
    /// submenu and makes it active; `clearMenuMirror` blanks that submenu.
    virtual void mirrorMenu(const Fl_Menu_Item* items, int count);
    virtual void clearMenuMirror();

    /// A double click on a selected record (in a viewport or the hierarchy view)
    /// starts the attribute tool, when a panel shows the selection's kind.
    virtual void startAttributeTool(ModelBase* model);
};

/// What viewports need of the selections (their picking, their sets and pivots).
/// The selection layer installs its own; every answer is that layer's, so each
/// default fails loudly.
class ViewportSelectionHooks
{
public:
    virtual ~ViewportSelectionHooks();

    /// Pickers of the selection mode: by the pick volume, and by its edge lines.
    virtual Selection* pickByBox(const PickParameters& parameters);
    virtual Selection* pickByRay(const PickParameters& parameters);
    /// A selection of the mode of `hits` from the display objects a line pick found.
    virtual Selection* makeSelection(const PickHits& hits, Sync* sync);
    /// Moves the elements of `from` into `into`.
    virtual void merge(Selection* into, Selection* from);
    virtual void destroy(Selection* selection);
    virtual size_t size(const Selection* selection) const;
    /// The bounding sphere of the picked elements; false when there is none.
    virtual bool boundingSphere(const Selection* selection, double& radius, osg::Vec3d& centre) const;
    /// The first edge of an edge selection as world points; false when there is none.
    virtual bool firstEdge(const Selection* selection, osg::Vec3f& first, osg::Vec3f& second) const;
    virtual std::set<std::string> names(const Selection* selection) const;

    virtual bool isEmpty(const SelectionSet* set) const;
    virtual bool isSelected(const SelectionSet* set, const fltapi::Record* record) const;
    virtual std::set<std::string> names(const SelectionSet* set) const;
    /// The three ways a click or band changes the selection set; `picked` may be null.
    virtual void setSelection(SelectionSet* set, Selection* picked, const std::string& script,
                              const std::string& help);
    virtual void select(SelectionSet* set, Selection* picked, const std::string& script, const std::string& help);
    virtual void deselect(SelectionSet* set, Selection* picked, const std::string& script,
                          const std::string& help);
    /// Moves the pivot; mode 1 records a "Change Pivot" command.
    virtual void setPivot(SelectionSet* set, const osg::Vec3d& point, int mode);
    /// Where the set's pivot marker stands; false when the set shows no pivot.
    virtual bool shownPivot(const SelectionSet* set, osg::Vec3d& pivot) const;
    /// The box of every selection of the set; false when there is none.
    virtual bool boundingBox(const SelectionSet* set, osg::Vec3d& min, osg::Vec3d& max) const;
    /// The display positions of the selected vertices (edge snapping); empty without a vertex selection.
    virtual std::set<osg::Vec3f> selectedVertexPositions(const SelectionSet* set) const;
    /// The faces of the set's polygon selection; empty without one.
    virtual std::vector<fltapi::FaceRecord*> selectedFaces(const SelectionSet* set) const;
    /// Maps the set to the display again after display nodes changed, and redraws.
    virtual void update(SelectionSet* set);
    /// The selected records of the kinds that can be hidden.
    virtual std::vector<fltapi::Record*> hideableRecords(const SelectionSet* set) const;
};

/// The installed hooks; never null.
ViewportHooks& viewportHooks();
/// Installs `hooks` (not owned), or the defaults when null.
void installViewportHooks(ViewportHooks* hooks);
ViewportSelectionHooks& viewportSelectionHooks();
void installViewportSelectionHooks(ViewportSelectionHooks* hooks);

#endif
