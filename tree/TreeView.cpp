// The hierarchy pane: widgets, lazy layout, the rows in view, drawing, events and
// the side buttons.

#include <tree/TreeView.h>
#include <tree/TreeIcons.h>
#include <tree/Shift.h>

#include <selection/ExpandToSelectionsVisitor.h>
#include <selection/SelectionSet.h>

#include <viewport/ViewportHooks.h>

#include <framework/FrameworkHooks.h>
#include <framework/base/Preferences.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_RGB_Image.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Slider.H>
#include <FL/fl_draw.H>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {
enum ButtonAction
{
    CONTRACT,
    EXPAND,
    SHIFT_FAR_LEFT,
    SHIFT_LEFT,
    SHIFT_RIGHT,
    SHIFT_FAR_RIGHT,
    SELECT_PARENTS,
    SELECT_CHILDREN,
    SELECT_PREVIOUS
};

bool isModifierKey(int key) { return key >= FL_Shift_L && key <= FL_Alt_R; }
} // namespace


// ------------------------------------------------------------ construction

TreeView::TreeView(int x, int y, int w, int h) : Fl_Group(x, y, w, h)
{
    box(FL_FLAT_BOX);
    _builder.setView(this);
    _scroll = new Fl_Scroll(x + 24, y, w - 48, h);
    _scroll->box(FL_THIN_DOWN_BOX);
    _scroll->color(0x55555500);
    for (Fl_Scrollbar* bar : {&_scroll->scrollbar, &_scroll->hscrollbar}) bar->color(FL_LIGHT2, FL_LIGHT1);
    _scroll->end();

    auto* left = new Fl_Group(x, y, 24, h);
    left->box(FL_THIN_UP_BOX);
    addButton(x, y, "Contract", CONTRACT);
    addButton(x, y + 24, "Expand", EXPAND);
    addButton(x, y + 48, "Shift Far Left", SHIFT_FAR_LEFT);
    addButton(x, y + 72, "Shift Left", SHIFT_LEFT);
    addButton(x, y + 96, "Shift Right", SHIFT_RIGHT);
    addButton(x, y + 120, "Shift Far Right", SHIFT_FAR_RIGHT);
    _zoomLabel = new Fl_Box(x, y + 144, 24, 16);
    _zoomLabel->box(FL_THIN_DOWN_BOX);
    _zoomLabel->image(makeIcon(static_cast<int>(TreeIcon::LetterZ)));
    _zoomSlider = new Fl_Slider(x, y + 160, 24, std::max(1, h - 160));
    _zoomSlider->type(FL_VERT_NICE_SLIDER);
    _zoomSlider->bounds(0, 1);
    _zoomSlider->value(0.5);
    _zoomSlider->callback(zoomCallback, this);
    left->resizable(_zoomSlider);
    left->end();

    auto* right = new Fl_Group(x + w - 24, y, 24, h);
    right->box(FL_THIN_UP_BOX);
    addButton(x + w - 24, y, "Select Parents", SELECT_PARENTS);
    addButton(x + w - 24, y + 24, "Select Children", SELECT_CHILDREN);
    addButton(x + w - 24, y + 48, "Select Previous", SELECT_PREVIOUS);
    auto* rest = new Fl_Group(x + w - 24, y + 72, 24, std::max(0, h - 72));
    rest->end();
    right->resizable(rest);
    right->end();

    resizable(_scroll);
    end();
}

TreeView::~TreeView()
{
    Fl::remove_timeout(autoScrollTick, this);
    // The widgets go with the group; the images are the pane's own.
    for (Fl_Button* button : _buttons) button->image(nullptr);
    _zoomLabel->image(nullptr);
    _rows.clear();
}

Fl_Button* TreeView::addButton(int x, int y, const char* tooltip, int action)
{
    static const TreeIcon icons[] = {TreeIcon::ArrowUp,           TreeIcon::ArrowDown,    TreeIcon::DoubleChevronLeft,
                                     TreeIcon::ChevronLeft,       TreeIcon::ChevronRight, TreeIcon::DoubleChevronRight,
                                     TreeIcon::BoxArrowUp,        TreeIcon::BoxArrowDown, TreeIcon::BoxCrossingArrows};
    auto* button = new Fl_Button(x, y, 24, 24);
    button->box(FL_FLAT_BOX);
    button->down_box(FL_THIN_DOWN_BOX);
    button->tooltip(tooltip);
    button->image(makeIcon(static_cast<int>(icons[action])));
    button->callback(buttonCallback, reinterpret_cast<void*>(static_cast<intptr_t>(action)));
    _buttons.push_back(button);
    return button;
}

Fl_RGB_Image* TreeView::makeIcon(int icon)
{
    const std::vector<unsigned char> pixels = treeIconPixels(static_cast<TreeIcon>(icon));
    auto* copy = new uchar[pixels.size()];
    std::memcpy(copy, pixels.data(), pixels.size());
    auto* image = new Fl_RGB_Image(copy, 25, 25, 4);
    image->alloc_array = 1;
    _icons.emplace_back(image);
    return image;
}

Fl_Button* TreeView::getButton(const char* tooltip) const
{
    for (Fl_Button* button : _buttons)
        if (button->tooltip() && std::strcmp(button->tooltip(), tooltip) == 0) return button;
    return nullptr;
}

// ------------------------------------------------------------ coordinates

int TreeView::windowX(int layoutX) const { return _scroll->x() + layoutX - _scroll->xposition(); }
int TreeView::windowY(int layoutY) const { return _scroll->y() + layoutY - _scroll->yposition(); }
int TreeView::layoutX(int windowX) const { return windowX - _scroll->x() + _scroll->xposition(); }
int TreeView::layoutY(int windowY) const { return windowY - _scroll->y() + _scroll->yposition(); }

void TreeView::viewBox(int& x, int& y, int& w, int& h) const
{
    x = _scroll->x() + Fl::box_dx(_scroll->box());
    y = _scroll->y() + Fl::box_dy(_scroll->box());
    w = _scroll->w() - Fl::box_dw(_scroll->box());
    h = _scroll->h() - Fl::box_dh(_scroll->box());
    if (_scroll->scrollbar.visible()) w -= _scroll->scrollbar.w();
    if (_scroll->hscrollbar.visible()) h -= _scroll->hscrollbar.h();
}

int TreeView::maxScrollX() const
{
    int x, y, w, h;
    viewBox(x, y, w, h);
    return std::max(0, _builder.extentWidth() - (x - _scroll->x()) - w);
}

int TreeView::maxScrollY() const
{
    int x, y, w, h;
    viewBox(x, y, w, h);
    return std::max(0, _builder.extentHeight() - (y - _scroll->y()) - h);
}

void TreeView::scrollTo(int x, int y)
{
    _scroll->scroll_to(std::max(0, std::min(x, maxScrollX())), std::max(0, std::min(y, maxScrollY())));
    redraw();
}

// ------------------------------------------------------------ rows

void TreeView::rebuild()
{
    _rebuildPending = true;
    redraw();
}

void TreeView::rebuildRows()
{
    for (auto& row : _rows) Fl::delete_widget(row.second), _scroll->remove(row.second);
    _rows.clear();
    if (_extent)
    {
        _scroll->remove(_extent);
        delete _extent;
        _extent = nullptr;
    }
    if (_file)
        _builder.layout(_file);
    else
        _builder.reset();
    // One box spans the whole diagram, so that the scroll area's range is the
    // diagram's whatever rows are widgets at the moment.
    const int dx = Fl::box_dx(_scroll->box()), dy = Fl::box_dy(_scroll->box());
    _extent = new Fl_Box(FL_NO_BOX, _scroll->x() + dx - _scroll->xposition(), _scroll->y() + dy - _scroll->yposition(),
                         std::max(1, _builder.extentWidth() - dx), std::max(1, _builder.extentHeight() - dy), nullptr);
    _extent->set_output();
    _scroll->insert(*_extent, 0);
    _scroll->redraw();
    _rebuildPending = false;
}

void TreeView::syncRowWidgets()
{
    int vx, vy, vw, vh;
    viewBox(vx, vy, vw, vh);
    const int x0 = layoutX(vx), y0 = layoutY(vy);
    const std::vector<AddTreeButtonVisitor::RowKey> keys = _builder.rowsIn(x0, y0, x0 + vw, y0 + vh);
    std::map<AddTreeButtonVisitor::RowKey, AddTreeButtonVisitor::TreeButton*> kept;
    bool changed = false;
    for (const auto& key : keys)
    {
        auto found = _rows.find(key);
        if (found != _rows.end())
        {
            kept.insert(*found);
            _rows.erase(found);
            continue;
        }
        int lx, ly;
        _builder.rowPosition(key, lx, ly);
        auto* row = new AddTreeButtonVisitor::TreeButton(windowX(lx), windowY(ly), _builder.boxWidth(),
                                                         _builder.boxHeight(), &_builder, key);
        _scroll->insert(*row, _scroll->children() - 2);
        kept[key] = row;
        changed = true;
    }
    // A row that is being pressed or dragged stays until it is let go.
    for (auto& row : _rows)
    {
        if (row.second == Fl::pushed())
        {
            kept.insert(row);
            continue;
        }
        _scroll->remove(row.second);
        delete row.second;
        changed = true;
    }
    _rows.swap(kept);
    if (changed) _scroll->damage(FL_DAMAGE_ALL);
}

std::vector<AddTreeButtonVisitor::TreeButton*> TreeView::rowWidgets() const
{
    std::vector<AddTreeButtonVisitor::TreeButton*> rows;
    rows.reserve(_rows.size());
    for (const auto& row : _rows) rows.push_back(row.second);
    return rows;
}

AddTreeButtonVisitor::TreeButton* TreeView::rowWidget(const AddTreeButtonVisitor::RowKey& key) const
{
    auto found = _rows.find(key);
    return found == _rows.end() ? nullptr : found->second;
}

void TreeView::updateButtonStates()
{
    if (zelk::frameworkHooks().isScriptMode()) return;
    if (!_rebuildPending) _builder.updateButtonStates();
    redraw();
}

// ------------------------------------------------------------ drawing

void TreeView::draw()
{
    int savedX = 0, savedY = 0;
    const bool rebuilt = _rebuildPending;
    if (rebuilt)
    {
        savedX = _scroll->xposition();
        savedY = _scroll->yposition();
        rebuildRows();
        // The view keeps its place, within the new diagram's range.
        _scroll->scroll_to(std::max(0, std::min(savedX, maxScrollX())), std::max(0, std::min(savedY, maxScrollY())));
    }
    if (_targetX != -1 || _targetY != -1)
    {
        int vx, vy, vw, vh;
        viewBox(vx, vy, vw, vh);
        const int nx = _scroll->xposition() - vw / 2 - _scroll->x() + _targetX;
        const int ny = _scroll->yposition() - vh / 2 - _scroll->y() + _targetY;
        _scroll->scroll_to(std::max(0, std::min(nx, maxScrollX())), std::max(0, std::min(ny, maxScrollY())));
        _targetX = _targetY = -1;
    }
    if (_rescalePending)
    {
        if (_previousMaxX > 0 && _previousMaxY > 0)
        {
            const int nx = static_cast<int>(static_cast<long long>(_scroll->xposition()) * maxScrollX() / _previousMaxX);
            const int ny = static_cast<int>(static_cast<long long>(_scroll->yposition()) * maxScrollY() / _previousMaxY);
            _scroll->scroll_to(std::max(0, std::min(nx, maxScrollX())), std::max(0, std::min(ny, maxScrollY())));
        }
        _rescalePending = false;
    }
    syncRowWidgets();
    Fl_Group::draw();
    drawConnectors();
    if (_anchorX != _cornerX || _anchorY != _cornerY)
    {
        int vx, vy, vw, vh;
        viewBox(vx, vy, vw, vh);
        fl_push_clip(vx, vy, vw, vh);
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID, 2);
        fl_rect(std::min(_anchorX, _cornerX), std::min(_anchorY, _cornerY), std::abs(_cornerX - _anchorX),
                std::abs(_cornerY - _anchorY));
        fl_line_style(0);
        fl_pop_clip();
    }
}

void TreeView::drawConnectors()
{
    int vx, vy, vw, vh;
    viewBox(vx, vy, vw, vh);
    const int x0 = layoutX(vx), y0 = layoutY(vy);
    fl_push_clip(vx, vy, vw, vh);
    for (const AddTreeButtonVisitor::Stem& stem : _builder.stemsIn(x0, y0, x0 + vw, y0 + vh))
    {
        fl_color(stem.color);
        const int sx = windowX(stem.x), sy = windowY(stem.y);
        fl_line(sx, sy, sx + stem.w, sy + stem.h);
        if (stem.arrow)
        {
            const int ex = sx + stem.w, ey = sy + stem.h;
            fl_line(ex, ey, ex - 4, ey - 4);
            fl_line(ex, ey, ex + 4, ey - 4);
        }
    }
    fl_pop_clip();
}

// ------------------------------------------------------------ events

void TreeView::setActive(bool active)
{
    _scroll->box(active ? FL_DOWN_BOX : FL_THIN_DOWN_BOX);
    _scroll->redraw();
}

void TreeView::resize(int x, int y, int w, int h)
{
    // Dragged up, the pane stops below the document's top, leaving the viewports'
    // labels (and with several viewports the upper row's) in sight.
    if (_model && parent())
    {
        const int margin = Preferences::instance()->viewportLayout == 1 ? 18 : 33;
        const int top = parent()->y() + margin;
        if (y < top)
        {
            h -= top - y;
            y = top;
        }
    }
    Fl_Group::resize(x, y, w, std::max(0, h));
}

bool TreeView::needsAutoScroll(int px, int py) const
{
    const int sx = _scroll->x(), sy = _scroll->y();
    const int xpos = _scroll->xposition(), ypos = _scroll->yposition();
    return (px > sx + _scroll->w() && xpos < maxScrollX()) || (px < sx && xpos > 0) ||
           (py > sy + _scroll->h() && ypos < maxScrollY()) || (py < sy && ypos > 0);
}

void TreeView::autoScroll(int px, int py, int* anchorX, int* anchorY)
{
    const int sx = _scroll->x(), sy = _scroll->y(), sw = _scroll->w(), sh = _scroll->h();
    int xpos = _scroll->xposition(), ypos = _scroll->yposition();
    int stepX = 0, stepY = 0;
    if (px > sx + sw && xpos < maxScrollX())
        stepX = std::min(maxScrollX() - xpos, (px - sw - sx) / 2);
    else if (px < sx && xpos > 0)
        stepX = -std::min(xpos, (sx - px) / 2);
    if (py > sy + sh && ypos < maxScrollY())
        stepY = std::min(maxScrollY() - ypos, (py - sh - sy) / 2);
    else if (py < sy && ypos > 0)
        stepY = -std::min(ypos, (sy - py) / 2);
    if (!stepX && !stepY) return;
    if (anchorX) *anchorX -= stepX;
    if (anchorY) *anchorY -= stepY;
    scrollTo(xpos + stepX, ypos + stepY);
}

void TreeView::autoScrollTick(void* data)
{
    auto* view = static_cast<TreeView*>(data);
    view->autoScroll(view->_cornerX, view->_cornerY, &view->_anchorX, &view->_anchorY);
    if (view->needsAutoScroll(view->_cornerX, view->_cornerY)) Fl::repeat_timeout(0.1, autoScrollTick, data);
}

int TreeView::handle(int event)
{
    const int ex = Fl::event_x(), ey = Fl::event_y();
    switch (event)
    {
    case FL_PUSH:
    {
        viewportHooks().setActivePane(_model, this);
        if (Fl_Group::handle(event)) return 1;
        if (Fl::event_button() == FL_LEFT_MOUSE)
        {
            if (!Fl::event_state(FL_SHIFT | FL_ALT) && _selectionSet) _selectionSet->clear(true, true);
            _anchorX = _cornerX = ex;
            _anchorY = _cornerY = ey;
            return 1;
        }
        if (Fl::event_button() == FL_RIGHT_MOUSE)
        {
            _panX = ex;
            _panY = ey;
            return 1;
        }
        return 0;
    }
    case FL_DRAG:
        if (Fl::event_state(FL_BUTTON1))
        {
            _cornerX = ex;
            _cornerY = ey;
            if (needsAutoScroll(ex, ey) && !Fl::has_timeout(autoScrollTick, this))
                Fl::add_timeout(0.1, autoScrollTick, this);
            redraw();
            return 1;
        }
        if (Fl::event_state(FL_BUTTON3))
        {
            if (Fl::event_state(FL_SHIFT))
            {
                _zoomDragging = true;
                const double value = static_cast<double>(_panY - ey) / h() + _zoomSlider->value();
                if (value >= 0 && value <= 1)
                {
                    _zoomSlider->value(value);
                    _zoomSlider->do_callback();
                }
                _zoomDragging = false;
            }
            else if (Fl::event_state(FL_CTRL))
                scrollTo(_panX - ex + _scroll->xposition(), _panY - ey + _scroll->yposition());
            _panX = ex;
            _panY = ey;
            redraw();
            return 1;
        }
        return Fl_Group::handle(event);
    case FL_RELEASE:
        if (Fl::event_button() == FL_LEFT_MOUSE && (_anchorX != _cornerX || _anchorY != _cornerY || Fl::pushed() == this))
        {
            Fl::remove_timeout(autoScrollTick, this);
            if (_anchorX != _cornerX || _anchorY != _cornerY)
                _builder.selectInRectangle(layoutX(std::min(_anchorX, _cornerX)), layoutY(std::min(_anchorY, _cornerY)),
                                           layoutX(std::max(_anchorX, _cornerX)), layoutY(std::max(_anchorY, _cornerY)));
            _anchorX = _anchorY = _cornerX = _cornerY = 0;
            redraw();
            return 1;
        }
        return Fl_Group::handle(event);
    case FL_ENTER:
    case FL_LEAVE:
    case FL_FOCUS:
    case FL_UNFOCUS:
        Fl_Group::handle(event);
        return 1;
    case FL_KEYDOWN:
    case FL_KEYUP:
    {
        const int key = Fl::event_key();
        if (isModifierKey(key)) return 1;
        if (event == FL_KEYDOWN && (key == 'v' || key == 'V') && !Fl::event_state(FL_CTRL | FL_ALT))
        {
            expandToSelection();
            return 1;
        }
        Viewport* viewport = _model ? viewportHooks().lastActiveViewport(_model) : nullptr;
        return viewport ? viewport->handle(event) : 0;
    }
    case FL_SHORTCUT:
        if (isModifierKey(Fl::event_key())) return 1;
        if (viewportHooks().menuBarShortcut() > 0) return 1;
        return Fl_Group::handle(event);
    default: return Fl_Group::handle(event);
    }
}

// ------------------------------------------------------------ buttons and zoom

void TreeView::zoomCallback(Fl_Widget*, void* data) { static_cast<TreeView*>(data)->zoomChanged(); }

void TreeView::zoomChanged()
{
    if (!_zoomDragging && std::abs(_zoomSlider->value() - 0.5) <= 0.03)
    {
        _zoomSlider->value(0.5);
        _zoomSlider->redraw();
    }
    _builder.setZoom(1.0 - _zoomSlider->value());
    _previousMaxX = maxScrollX();
    _previousMaxY = maxScrollY();
    _rescalePending = true;
    rebuild();
}

void TreeView::buttonCallback(Fl_Widget* widget, void* data)
{
    for (Fl_Widget* p = widget->parent(); p; p = p->parent())
        if (auto* view = dynamic_cast<TreeView*>(p))
        {
            view->runButton(static_cast<int>(reinterpret_cast<intptr_t>(data)));
            return;
        }
}

void TreeView::runButton(int action)
{
    switch (action)
    {
    case CONTRACT:
        _builder.contractSelected();
        rebuild();
        break;
    case EXPAND:
        _builder.expandSelected();
        rebuild();
        break;
    case SELECT_PARENTS:
    case SELECT_CHILDREN:
    case SELECT_PREVIOUS:
        if (!_selectionSet) return;
        {
            const bool record = _selectionSet->getModel() != nullptr;
            if (action == SELECT_PARENTS) _selectionSet->selectParents(record);
            if (action == SELECT_CHILDREN) _selectionSet->selectChildren(record);
            if (action == SELECT_PREVIOUS) _selectionSet->selectPrevious(record);
        }
        expandToSelection();
        break;
    case SHIFT_FAR_LEFT:
    case SHIFT_LEFT:
    case SHIFT_RIGHT:
    case SHIFT_FAR_RIGHT:
    {
        const int deltas[] = {ShiftRecords::FAR_LEFT, ShiftRecords::LEFT, ShiftRecords::RIGHT, ShiftRecords::FAR_RIGHT};
        if (ShiftRecords::shift(_model, deltas[action - SHIFT_FAR_LEFT])) rebuild();
        break;
    }
    default:
        break;
    }
}

void TreeView::expandToSelection()
{
    const bool busy = zelk::frameworkHooks().beginBusy();
    if (_file && _file->getHeader())
    {
        ExpandToSelectionsVisitor visitor(_selectionSet);
        _file->getHeader()->accept(visitor);
        if (visitor.isChanged()) rebuildRows();
    }
    int x = 0, y = 0;
    if (_builder.focusNextSelected(x, y, !Fl::event_state(FL_SHIFT)))
        setScrollTarget(windowX(x), windowY(y));
    else
        setScrollTarget(-1, -1);
    redraw();
    if (busy) zelk::frameworkHooks().endBusy();
}
