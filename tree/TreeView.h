// -*- c++ -*-
#ifndef ZELK_TREE_TREEVIEW
#define ZELK_TREE_TREEVIEW 1

#include <tree/AddTreeButtonVisitor.h>

#include <viewport/Viewport.h>

#include <FL/Fl_Group.H>

#include <map>
#include <memory>
#include <string>
#include <vector>

class Fl_Box;
class Fl_Button;
class Fl_RGB_Image;
class Fl_Scroll;
class Fl_Slider;
class ModelBase;
class SelectionSet;
class Sync;
namespace fltapi {
class FltFile;
}

/// The hierarchy pane of a document: the record tree as a diagram of rows in a scroll
/// area, with the Contract, Expand and Shift buttons and the zoom slider on the left
/// and the Select Parents, Children and Previous buttons on the right. Rows are laid
/// out again lazily at the next draw; only the rows in view are widgets.
class TreeView : public Fl_Group, public VPBase
{
public:
    TreeView(int x, int y, int w, int h);
    ~TreeView() override;

    // The document
    void setModel(ModelBase* model) { _model = model; }
    ModelBase* getModel() const { return _model; }
    void setFile(fltapi::FltFile* file) { _file = file; }
    fltapi::FltFile* getFile() const { return _file; }
    void setSync(Sync* sync) { _sync = sync; }
    Sync* getSync() const { return _sync; }
    void setSelectionSet(SelectionSet* set) { _selectionSet = set; }
    SelectionSet* getSelectionSet() const { return _selectionSet; }

    /// The rows are laid out again at the next draw.
    void rebuild();
    bool isRebuildPending() const { return _rebuildPending; }
    /// Refreshes the rows' pressed states, swatches and markers (not in script mode).
    void updateButtonStates();
    /// Opens the contracted rows above the selection and centres the next selected row.
    void expandToSelection();

    void setActive(bool active) override;
    void draw() override;
    int handle(int event) override;
    void resize(int x, int y, int w, int h) override;

    // Parts, for the document and the tests
    Fl_Scroll* getScrollArea() const { return _scroll; }
    Fl_Slider* getZoomSlider() const { return _zoomSlider; }
    AddTreeButtonVisitor& getRowBuilder() { return _builder; }
    /// The row widgets in view, in row order.
    std::vector<AddTreeButtonVisitor::TreeButton*> rowWidgets() const;
    /// The widget of a row in view, or null.
    AddTreeButtonVisitor::TreeButton* rowWidget(const AddTreeButtonVisitor::RowKey& key) const;
    Fl_Button* getButton(const char* tooltip) const;

    /// Window position of a layout point and back.
    int windowX(int layoutX) const;
    int windowY(int layoutY) const;
    int layoutX(int windowX) const;
    int layoutY(int windowY) const;
    /// The scroll area's visible inner box (less the scrollbars shown), window coordinates.
    void viewBox(int& x, int& y, int& w, int& h) const;
    void scrollTo(int x, int y);
    int maxScrollX() const;
    int maxScrollY() const;
    /// Centres the window point at the next draw.
    void setScrollTarget(int x, int y) { _targetX = x, _targetY = y; }
    /// Makes widgets for the rows in view and deletes the others.
    void syncRowWidgets();

    /// Keeps auto-scrolling while the point (window coordinates) lies beyond the scroll
    /// area; `anchor` (may be null) moves back by the distance scrolled.
    void autoScroll(int pointX, int pointY, int* anchorX, int* anchorY);
    /// True when the point lies beyond the scroll area on an axis the view can still move along.
    bool needsAutoScroll(int pointX, int pointY) const;

    /// Window positions of the selection rectangle (equal when there is none).
    void getRectangle(int& ax, int& ay, int& cx, int& cy) const { ax = _anchorX, ay = _anchorY, cx = _cornerX, cy = _cornerY; }

private:
    void rebuildRows();
    void drawConnectors();
    void zoomChanged();
    static void zoomCallback(Fl_Widget* widget, void* data);
    static void buttonCallback(Fl_Widget* widget, void* data);
    static void autoScrollTick(void* data);
    void runButton(int action);
    Fl_Button* addButton(int x, int y, const char* tooltip, int action);
    /// A new icon image (of a `TreeIcon`), kept by the pane.
    Fl_RGB_Image* makeIcon(int icon);

    Fl_Scroll* _scroll = nullptr;
    Fl_Box* _extent = nullptr;
    std::vector<Fl_Button*> _buttons;
    Fl_Slider* _zoomSlider = nullptr;
    Fl_Box* _zoomLabel = nullptr;
    ModelBase* _model = nullptr;
    fltapi::FltFile* _file = nullptr;
    Sync* _sync = nullptr;
    SelectionSet* _selectionSet = nullptr;
    int _anchorX = 0, _anchorY = 0, _cornerX = 0, _cornerY = 0;
    bool _rebuildPending = false;
    AddTreeButtonVisitor _builder;
    int _targetX = -1, _targetY = -1;
    int _panX = 0, _panY = 0;
    bool _zoomDragging = false;
    bool _rescalePending = false;
    int _previousMaxX = 0, _previousMaxY = 0;
    bool _autoScrolling = false;
    std::map<AddTreeButtonVisitor::RowKey, AddTreeButtonVisitor::TreeButton*> _rows;
    std::vector<std::unique_ptr<Fl_RGB_Image>> _icons;
};

#endif
