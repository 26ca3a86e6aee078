// -*- c++ -*-
#ifndef ZELK_TREE_ADDTREEBUTTONVISITOR
#define ZELK_TREE_ADDTREEBUTTONVISITOR 1

#include <fltapi/RecordVisitor.h>

#include <FL/Enumerations.H>
#include <FL/Fl_Button.H>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Fl_Scroll;
class TreeView;
namespace fltapi {
class FltFile;
class Record;
class VertexListRecord;
} // namespace fltapi

/// Lays the record tree out as a top-down diagram of rows: every node record a box,
/// its children one level lower, siblings side by side in file order, a leaf taking
/// the next column. The walk fills a layout table and creates no widget: the pane
/// makes `TreeButton` widgets only for the rows in view (a large database has
/// millions of rows), and draws the connectors from the table.
///
/// Layout coordinates are those of the scroll area scrolled to its origin: the first
/// row lies at (scroll x + 10, scroll y + 10) less the scroll area's corner.
class AddTreeButtonVisitor : public fltapi::RecordVisitor
{
public:
    /// One row of the layout, or a run of the vertex rows of one vertex list (row i
    /// of the run at x + i columns). In walk order both x and x + width never go down.
    struct Entry
    {
        enum Flags : uint8_t
        {
            VISIBLE = 1,          ///< not hidden in the last active viewport
            ANCESTORS_HIDDEN = 2, ///< below a hidden node: the incoming connector fades too
            ARROW = 4,            ///< the incoming connector ends in an arrow head
            DROP = 8,             ///< a connector leaves the bottom towards the children
        };
        fltapi::Record* record; ///< the node, or the vertex list of a run
        int x, y;
        int count;       ///< vertex rows of a run; 0 for a node row
        int stemStart;   ///< left edge of the row the incoming connector starts from
        Fl_Color color;  ///< the kind's colour
        uint8_t flags;
        bool isRun() const { return count > 0; }
        bool has(Flags f) const { return (flags & f) != 0; }
    };

    /// One row: its entry and, for vertex rows, the vertex's index in the list.
    struct RowKey
    {
        int entry = -1;
        int vertex = -1;
        bool valid() const { return entry >= 0; }
        bool operator==(const RowKey& o) const { return entry == o.entry && vertex == o.vertex; }
        bool operator!=(const RowKey& o) const { return !(*this == o); }
        bool operator<(const RowKey& o) const { return entry != o.entry ? entry < o.entry : vertex < o.vertex; }
    };

    /// A connector line piece: horizontal (h == 0) or vertical (w == 0), layout coordinates.
    struct Stem
    {
        int x, y, w, h;
        bool arrow;
        Fl_Color color;
    };

    class TreeButton;

    AddTreeButtonVisitor();
    ~AddTreeButtonVisitor() override;

    /// The pane whose rows these are (not owned); set once by the pane.
    void setView(TreeView* view) { _view = view; }
    TreeView* getView() const { return _view; }
    void setZoom(double zoom) { _zoom = zoom; }
    double getZoom() const { return _zoom; }

    /// Forgets the layout (and the focused row) and starts the cursor at the first column.
    void reset();
    /// Resets and lays out the tree below `file`'s header.
    void layout(fltapi::FltFile* file);

    // The layout table
    const std::vector<Entry>& entries() const { return _entries; }
    int boxWidth() const { return _boxWidth; }
    int boxHeight() const { return _boxHeight; }
    int columnGap() const { return _columnGap; }
    int levelGap() const { return _levelGap; }
    int columnWidth() const { return _boxWidth + _columnGap; }
    /// The right and bottom edges of the diagram (layout coordinates, margin included).
    int extentWidth() const { return _extentWidth; }
    int extentHeight() const { return _extentHeight; }
    /// The number of rows (a run counts its vertices).
    size_t rowCount() const { return _rowCount; }
    /// The layout position of a row.
    void rowPosition(const RowKey& key, int& x, int& y) const;
    /// The rows overlapping the layout rectangle [x0, x1) x [y0, y1), in row order.
    std::vector<RowKey> rowsIn(int x0, int y0, int x1, int y1) const;
    /// The row strictly containing the layout point, or an invalid key.
    RowKey rowAt(int x, int y) const;
    /// The connector pieces crossing the layout rectangle, clipped to it (plus a margin).
    std::vector<Stem> stemsIn(int x0, int y0, int x1, int y1) const;
    /// The record a row shows (a vertex row's vertex record is made when first asked for).
    fltapi::Record* rowRecord(const RowKey& key) const;
    /// The vertex list of a vertex row; null for node rows.
    fltapi::VertexListRecord* rowList(const RowKey& key) const;
    /// The row's label: the given one of a vertex row ("V0", ...), else the record's name.
    std::string rowLabel(const RowKey& key) const;
    /// Whether the row's record is selected (a node's mark, a vertex in the vertex selection).
    bool isRowSelected(const RowKey& key) const;

    // What the pane's buttons and events do with the rows (every row, not only those shown)
    /// Selects the rows inside the layout rectangle (toggles; with Alt deselects).
    void selectInRectangle(int x0, int y0, int x1, int y1);
    /// Moves the focus frame to the next (or previous) selected row; its layout corner
    /// in x, y. False when no row is selected.
    bool focusNextSelected(int& x, int& y, bool forward);
    RowKey getFocusedRow() const { return _focused; }
    void expandSelected();
    void contractSelected();
    /// The drop of dragged rows at the layout point: onto the row there.
    void dropAt(int x, int y);
    /// Expands or contracts one node: with `onlyThis` only its own flag, else one
    /// level below it opens, or the deepest shown level closes. Only when selected.
    static void expandNode(fltapi::Record* record, bool onlyThis);
    static void contractNode(fltapi::Record* record, bool onlyThis);

    /// Re-parents the selection under a dropped-on node. The clipboard's drag-and-drop
    /// operation installs itself here; until then a drop changes nothing.
    static void (*dropHandler)(fltapi::PrimNodeRecord* newParent, const char* label);

    /// Refreshes every row widget's state (pressed, swatch, markers).
    void updateButtonStates();

    // The walk
    void apply(fltapi::HeaderRecord& record) override;
    void apply(fltapi::GroupRecord& record) override;
    void apply(fltapi::ObjectRecord& record) override;
    void apply(fltapi::FaceRecord& record) override;
    void apply(fltapi::LodRecord& record) override;
    void apply(fltapi::DofRecord& record) override;
    void apply(fltapi::SwitchRecord& record) override;
    void apply(fltapi::ExternalRecord& record) override;
    void apply(fltapi::LightPointRecord& record) override;
    void apply(fltapi::IndexedLightPointRecord& record) override;
    void apply(fltapi::LightPointSystemRecord& record) override;
    void apply(fltapi::MeshRecord& record) override;
    void apply(fltapi::CurveRecord& record) override;
    void apply(fltapi::CatRecord& record) override;
    void apply(fltapi::TextRecord& record) override;
    void apply(fltapi::ClipRegionRecord& record) override;
    void apply(fltapi::RoadPathRecord& record) override;
    void apply(fltapi::RoadConstructionRecord& record) override;
    void apply(fltapi::SoundRecord& record) override;
    void apply(fltapi::BspRecord& record) override;
    void apply(fltapi::LightSourceRecord& record) override;
    void apply(fltapi::VertexListRecord& record) override;
    using fltapi::RecordVisitor::apply;

private:
    void addNode(fltapi::PrimNodeRecord& record, Fl_Color color);
    /// Adds the row's entry and connectors; false when the node is contracted.
    bool createRow(fltapi::PrimNodeRecord& record, Fl_Color color);
    void leafAdvance();
    void grow(int right, int bottom);
    bool isHiddenInViewport(const fltapi::Record& record) const;
    bool isVertexSelected(fltapi::VertexListRecord* list, int index) const;

    TreeView* _view = nullptr;
    std::vector<Entry> _entries;
    /// Per level, the entries with a horizontal connector, in x order.
    std::vector<std::vector<int>> _levels;
    int _cursorX = 0;
    int _cursorY = 0;
    int _boxWidth = 40;
    int _boxHeight = 30;
    int _columnGap = 5;
    int _levelGap = 10;
    int _anchorX = 0;
    double _zoom = 0.5;
    RowKey _focused;
    bool _ancestorsVisible = true;
    int _extentWidth = 0;
    int _extentHeight = 0;
    size_t _rowCount = 0;
};

/// One row widget of the diagram, made for a row in view and deleted when it leaves
/// the view or the rows are laid out again: nothing keeps a row widget across a redraw.
class AddTreeButtonVisitor::TreeButton : public Fl_Button
{
public:
    TreeButton(int x, int y, int w, int h, AddTreeButtonVisitor* builder, const RowKey& key);
    ~TreeButton() override;

    void draw() override;
    int handle(int event) override;
    /// Pressed state, focus frame, swatch and markers from the record.
    void updateState();
    bool isSelected() const;
    /// The drop of the dragged selection onto this row.
    void drop();

    const RowKey& key() const { return _key; }
    fltapi::Record* record() const;
    bool isRowVisible() const { return _visible; }
    bool hasSwatch() const { return _swatch; }
    void swatchColor(uint8_t& r, uint8_t& g, uint8_t& b) const { r = _red, g = _green, b = _blue; }
    bool hasMatrixMarker() const { return _matrix; }
    bool hasReplicateMarker() const { return _replicate; }
    bool hasFocusFrame() const { return _focusFrame; }

    /// The active drag's auto-scroll tick (a 0.1 s time-out).
    static void autoScrollTick(void* data);

private:
    void leftPush();
    void leftRelease();
    void middlePush();
    void restoreStatus();
    /// A new selection holding this row's record; null when no kind holds it.
    class Selection* makeSelection() const;

    AddTreeButtonVisitor* _builder;
    RowKey _key;
    std::string _label;
    bool _swatch = false;
    uint8_t _red = 0, _green = 0, _blue = 0;
    bool _matrix = false;
    bool _focusFrame = false;
    int _dragX = 0, _dragY = 0;
    bool _visible = true;
    Fl_Color _savedColor = 255;
    bool _hovering = false;
    std::unique_ptr<std::string> _savedStatus;
    bool _replicate = false;
};

#endif
