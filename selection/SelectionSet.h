// -*- c++ -*-
#ifndef ZELK_SELECTION_SELECTIONSET
#define ZELK_SELECTION_SELECTIONSET 1

#include <selection/Selection.h>

#include <osg/Group>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <typeinfo>
#include <vector>

class FltEdge;
class FltVertex;
class ModelBase;
class SelectionCommand;
class SoftSelection;
namespace fltapi {
class FaceRecord;
class Record;
class VertexListRecord;
}

/// Told after every change of a selection set (true) and after a scene update (false).
class SelectionListener
{
public:
    virtual ~SelectionListener();
    virtual void selectionChanged(bool changed) = 0;
};

/// Told whenever the pivot is set or recomputed (mode 0 for a computed pivot).
class PivotListener
{
public:
    virtual ~PivotListener();
    virtual void pivotChanged(const osg::Vec3d& pivot, int mode) = 0;
};

/// The current selection of one document: at most one `Selection` per kind, the
/// pivot the transform tools work around, and the listeners of both. Every change
/// goes through select, toggle, deselect, setSelection and clear, which keep no
/// item together with one of its ancestors, refresh the highlight and the views,
/// and record an undoable `SelectionCommand` when asked. GUI thread only.
class SelectionSet
{
public:
    explicit SelectionSet(ModelBase* model = nullptr);
    ~SelectionSet();
    SelectionSet(const SelectionSet&) = delete;
    SelectionSet& operator=(const SelectionSet&) = delete;

    // Change operations; the selection stays the caller's, the set keeps copies.
    /// Adds; true when a command was recorded.
    bool select(Selection* selection, bool record, bool updateList = true, bool updatePivot = true,
                const std::string& scriptLine = std::string(), const std::string& helpText = std::string());
    /// Inverts membership; true when the toggle took place. `quiet` keeps the recursion warning back.
    bool toggle(Selection* selection, bool record, bool quiet = false, const std::string& scriptLine = std::string(),
                const std::string& helpText = std::string());
    /// Takes away; true when anything was removed.
    bool deselect(Selection* selection, bool record, bool updateList = true, bool updatePivot = true,
                  const std::string& scriptLine = std::string(), const std::string& helpText = std::string());
    /// Takes the member itself away without recording, as `deselect` of it does, and hands
    /// it over with its highlight already out of the scene: a large selection's highlight
    /// takes long to free, which can wait for whoever keeps it (the deletion's command).
    /// Null when it is not a member.
    std::unique_ptr<Selection> takeMember(Selection* member, bool updateList = true, bool updatePivot = true);
    /// Replaces the selection (null: selects none); true when a command was recorded.
    bool setSelection(Selection* selection, bool record, const std::string& scriptLine = std::string(),
                      const std::string& helpText = std::string());
    /// As above with a selection the set takes over (no copy of it is made).
    bool setSelection(std::unique_ptr<Selection> selection, bool record, const std::string& scriptLine = std::string(),
                      const std::string& helpText = std::string());
    /// `setSelection(selection, false)` of a selection whose box its maker knows: `min` and
    /// `max` are what its `getBoundingBox` gives (the same points, in a box that no order
    /// of them changes) and stand for it in the pivot's box and the reach box while it is
    /// the member as given (not when the recursion check drops any of it).
    bool setMeasuredSelection(std::unique_ptr<Selection> selection, const osg::Vec3d& min, const osg::Vec3d& max);
    /// Selects none; with `record` a "zelk.selectNone()" command when anything was selected.
    void clear(const bool& record, const bool& refreshTool);

    /// After the record tree or the display graph changed: looks every member's
    /// display objects up again.
    void update(const bool& recomputePivot);
    /// As `update(true)` after an edit that moved nothing the pivot is measured from
    /// (no vertex, matrix or switch mask changed): when `boxHeld` (`pivotBoxHolds`
    /// asked before the edit) and the members hold the same items, the pivot is
    /// recomputed from the box measured last instead of measuring it again.
    void update(bool recomputePivot, bool boxHeld);
    /// Whether the box the pivot was last computed from is that of the members now:
    /// the same items, and no update of the display since (every edit of what the
    /// box is measured from updates the display). Never while the document has no
    /// display of its own or a script runs without a window.
    bool pivotBoxHolds() const;
    /// While `pivotBoxHolds`: the box of the members that a transform's reach check
    /// measures (each member's box started empty, those with a first coordinate
    /// joined in member order), kept from when the pivot box was measured, and true;
    /// `valid` false when no member had a box. False, nothing written, otherwise.
    bool heldReachBox(osg::Vec3d& min, osg::Vec3d& max, bool& valid) const;
    /// The members' box before an edit that adds points to what they measure and takes
    /// none away, for `updateGrown` after it.
    struct GrowableBox
    {
        bool valid = false;
        osg::Vec3d min, max;
        int mode = 0;
        std::shared_ptr<const void> items;
    };
    /// Valid when the set holds one member, of a kind whose box is that of every vertex
    /// list below its items, each point as stored (`measuredWholeSubtreesAsStored`), and
    /// that box is not empty: held from the pivot's measurement while `pivotBoxHolds`,
    /// else measured now (when the member's last measurement found its items so).
    GrowableBox growableBox() const;
    /// As `update(true)` after an edit for which the caller vouches that, since `before`
    /// was taken, the points the member measures are those it measured then and those of
    /// the own vertex lists of `grown`, faces below its items: the edit kept every point
    /// it moved a vertex away from, and every point it added is one of `grown`'s (an
    /// extrusion's walls keep its caps' old corners and reach their new ones). The
    /// pivot's box is then `before` joined with `grown`'s points: the same box, bit for
    /// bit, as measured again. Measured again when `before` is not valid or the member
    /// no longer holds its items.
    void updateGrown(const GrowableBox& before, const std::vector<fltapi::FaceRecord*>& grown);
    /// After vertices moved and the display rewrote their positions where they are
    /// (`Sync::updateVertexPositions`, its polygons the same): as `update(false)`,
    /// but a highlight that draws the display's arrays keeps its geometries.
    void updateMovedVertices();
    /// `updateMovedVertices` after an edit of vertex normals alone: a highlight that
    /// draws the display's arrays keeps its bounds too.
    void updateShownNormals();

    // Pivot
    /// Mode 1 records a "Change Pivot" command, any positive mode stores the pivot, 0 only moves it.
    void setPivot(const osg::Vec3d& pivot, const short& mode, const bool& valid);
    /// The centre of the members' record boxes.
    void updatePivot();
    void updatePivotFields();
    osg::Vec3d getPivot() const { return _pivot; }
    osg::Vec3d getPreviousPivot() const { return _previousPivot; }
    bool isPivotValid() const { return _pivotValid; }
    /// Not empty, a valid pivot and the highlight shown.
    bool hasPivot() const;

    void updateSelectionList();

    // Members
    /// The members, in mode order (they stay owned by the set).
    std::vector<Selection*> getSelections() const;
    Selection* getSelection(const std::type_info& kind) const;
    Selection* getSelectionForMode(int mode) const;
    unsigned getNumPrimitives() const;
    bool hasSelection() const { return !_members.empty(); }
    size_t getNumSelections() const { return _members.size(); }
    std::set<std::string> getNames() const;
    bool containsExternalGeometry() const;
    /// Copies of the members, looked up through `sync`.
    std::vector<std::unique_ptr<Selection>> cloneSelections(Sync* sync) const;

    // Listeners (not owned; adding twice has no effect)
    void addPivotListener(PivotListener* listener) { _pivotListeners.insert(listener); }
    void removePivotListener(PivotListener* listener) { _pivotListeners.erase(listener); }
    void addSelectionListener(SelectionListener* listener) { _selectionListeners.insert(listener); }
    void removeSelectionListener(SelectionListener* listener) { _selectionListeners.erase(listener); }
    void notifySelectionListeners(bool changed);
    void notifyPivotListeners(int mode);

    // Document and display
    /// Stores the document here and in the soft selection.
    void setModel(ModelBase* model);
    ModelBase* getModel() const { return _model; }
    /// The soft selection of this set; it listens to the set's changes.
    SoftSelection& getSoftSelection() const { return *_softSelection; }
    /// A new empty highlight group under `root` (the document's scene root), and
    /// the soft selection's weight points beside it.
    void attachHighlightGroup(osg::Group* root);
    osg::Group* getHighlightGroup() const { return _highlightGroup.get(); }
    void rebuildHighlight();
    void removeHighlights();
    void dirtyHighlightDisplayLists();
    /// Hides the highlight (node mask 0) while another display takes its place.
    void setHighlightHidden(bool hidden);
    bool isHighlightHidden() const { return _highlightHidden; }

    // The recursion rule: no item together with one of its ancestors.
    /// `incoming` itself when nothing was dropped, else a new selection of its kind
    /// of what remains (the caller owns it); dropped items also leave `incoming`.
    Selection* checkRecursion(Selection* incoming);
    static bool hasAncestorIn(const fltapi::Record* record, const Selection& selection);
    bool hasSelectedAncestor(const fltapi::Record* record) const;
    /// Deselects everything selected below `record`.
    void deselectDescendants(fltapi::Record* record);
    bool isRecordSelected(const fltapi::Record* record) const;
    bool isVertexOnSelectedEdge(const FltVertex& vertex) const;
    bool isVertexOnSelectedEdge(const fltapi::VertexListRecord* list, int index) const;
    void deselectVerticesOfVertexList(fltapi::VertexListRecord* list);
    void deselectEdgesOfVertexList(fltapi::VertexListRecord* list);
    void deselectEdgeEnds(const FltEdge& edge);
    /// Whether `setSelection(selection)` would change anything.
    bool wouldChange(Selection* selection) const;

    // Selection operations: each one undoable step, recorded as a script line when asked.
    /// Every item of `selectionMode` in the document.
    void selectAll(const int& selectionMode, bool clearFirst, const bool& record);
    /// Toggles every item of `selectionMode`.
    void invertSelection(const int& selectionMode, const bool& record);
    /// Replaces the selection by its conversion to `selectionMode`; false when no kind converts.
    bool convertSelection(int selectionMode, bool record);
    void selectChildren(const bool& record);
    void selectParents(const bool& record);
    /// The latest earlier selection still in the document.
    void selectPrevious(const bool& record);
    void selectByName(const std::set<std::string>& names, const bool& caseSensitive, const bool& addToSelection,
                      const bool& record);
    void selectByName(const std::string& name, const bool& caseSensitive, const bool& addToSelection,
                      const bool& record);
    void selectByNumberOfVertices(const int& numVertices, const bool& selectFromCurrent, const bool& record);
    void selectSliverPolygons(const bool& record);
    void selectNakedEdges(const bool& record);
    void selectVerticesByLocation(const double& x, const double& y, const bool& record);
    /// Selects the items that `paths` name (`SelectionPaths`). False when there is no
    /// document, or when a path names nothing: then `invalid` holds it and nothing changes.
    bool selectByPath(const std::vector<std::string>& paths, const bool& addToSelection, const bool& record,
                      std::string& invalid);
    /// The script line, and its help text, that selects exactly what is selected now:
    /// by name where the names select just these items, else by path.
    std::string selectionScriptLine(std::string& help) const;

private:
    enum EditItems
    {
        EDIT_OFF,
        EDIT_ON,
        EDIT_AS_IS
    };

    Sync* getSync() const;
    /// `updateMovedVertices`, the highlights' bounds made again where the vertices `moved`.
    void updateRewrittenVertices(bool moved);
    /// `select` and `setSelection`; `given`, when it holds `selection`, may be taken over
    /// as the member instead of copied.
    bool addSelection(Selection* selection, std::unique_ptr<Selection>& given, bool record, bool updateList,
                      bool updatePivot, const std::string& scriptLine, const std::string& helpText);
    bool replaceSelection(Selection* selection, std::unique_ptr<Selection>& given, bool record,
                          const std::string& scriptLine, const std::string& helpText);
    /// Warns and redraws when a geometry tool is current and the selection holds
    /// externally referenced geometry.
    bool refusesExternalGeometry(const Selection& selection);
    /// The refresh after a change: highlight, list, hierarchy marks, pivot, tool,
    /// listeners, DOF preview and Edit menu.
    void refreshAfterChange(bool list, bool pivot, EditItems edit);
    void refreshTool();
    void redrawViewports();
    void updateNormals();
    void updateDofPreview();
    std::unique_ptr<SelectionCommand> beginCommand();
    /// `clear`; without `scriptLine` the undoable command echoes nothing into a recorded script.
    void emptySelection(bool record, bool scriptLine, bool refreshToolToo);
    void completeCommand(std::unique_ptr<SelectionCommand> command, const std::string& scriptLine,
                         const std::string& helpText);
    /// Deselects what lies below the records (and, with `ownLists`, the vertices and
    /// sides of the records' own vertex lists) in one walk of each subtree.
    void deselectBelow(const std::vector<fltapi::Record*>& records, bool ownLists);
    Selection* dropItems(Selection* incoming, Selection* dropped);
    /// Whether any member holds anything.
    bool hasSelectedPrimitives() const;
    /// Whether selecting `names` case-sensitively gives exactly the current selection.
    bool namesSelectExactly(const std::set<std::string>& names) const;

    /// `updatePivot` with the box measured last when `boxHeld` and it is still the members'.
    void recomputePivot(bool boxHeld);
    /// The box the pivot was last computed from, with what it was measured for.
    struct PivotBox
    {
        bool valid = false;
        osg::Vec3d min, max;
        /// `heldReachBox`'s box, measured with the pivot's.
        bool reachValid = false;
        osg::Vec3d reachMin, reachMax;
        uint64_t displayChanges = 0;
        std::vector<std::pair<int, std::shared_ptr<const void>>> items;
    };
    /// Joins a member's box into the reach box of `_pivotBox`.
    void joinReachBox(const osg::Vec3d& low, const osg::Vec3d& high);
    /// Whether the members hold the items `box` was measured for.
    bool sameItems(const PivotBox& box) const;

    std::map<int, std::unique_ptr<Selection>> _members;
    PivotBox _pivotBox;
    /// While a conversion sets its result: the result, and the box it is known to
    /// measure (its faces' box and reach box), which the pivot takes instead of
    /// measuring it again.
    const Selection* _carriedBoxOf = nullptr;
    osg::Vec3d _carriedMin, _carriedMax;
    osg::Vec3d _carriedReachMin, _carriedReachMax;
    bool _carriedReachValid = false;
    osg::ref_ptr<osg::Group> _highlightGroup;
    ModelBase* _model;
    osg::Vec3d _pivot;
    osg::Vec3d _previousPivot;
    osg::Vec3d _storedPivot;
    bool _pivotValid = false;
    bool _highlightHidden = false;
    std::set<PivotListener*> _pivotListeners;
    std::set<SelectionListener*> _selectionListeners;
    std::unique_ptr<SoftSelection> _softSelection;
};

/// A new selection holding exactly `record` (a vertex record needs the vertex list
/// it is used in), with display objects through `sync`; null for records no kind holds.
Selection* createSelectionForRecord(fltapi::Record* record, fltapi::VertexListRecord* list, Sync* sync);

/// The selection mode whose kind holds records of `record`'s class; -1 for none.
int modeOfRecord(const fltapi::Record* record);
/// A selection of `mode` holding those of `records` that are of the mode's record
/// class; null for modes without records of their own.
Selection* makeFromRecords(int mode, const std::vector<fltapi::Record*>& records, Sync* sync);

/// The script line and help text of selecting none.
extern const char* const SELECT_NONE_LINE;
extern const char* const SELECT_NONE_HELP;

#endif
