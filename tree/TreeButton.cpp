// One row widget of the hierarchy diagram: its look and what clicks, drags and the
// pointer do with it.

#include <tree/AddTreeButtonVisitor.h>
#include <tree/TreeView.h>

#include <display/ModUserData.h>

#include <selection/Picking.h>
#include <selection/SelectionSet.h>

#include <viewport/ViewportHooks.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>

#include <fltapi/FltFile.h>
#include <fltapi/PaletteRecords.h>
#include <fltapi/PrimaryRecords.h>
#include <fltapi/VertexRecords.h>

#include <FL/Fl.H>
#include <FL/Fl_Scroll.H>
#include <FL/fl_draw.H>

namespace {

const uint32_t NO_COLOR_FLAG = 0x40000000u;
const uint32_t PACKED_COLOR_FLAG = 0x10000000u;
const Fl_Color GREY_LABEL = 0x8C8C8C00;

} // namespace

AddTreeButtonVisitor::TreeButton::TreeButton(int x, int y, int w, int h, AddTreeButtonVisitor* builder,
                                             const RowKey& key)
    : Fl_Button(x, y, w, h), _builder(builder), _key(key), _label(builder->rowLabel(key))
{
    box(FL_PLASTIC_UP_BOX);
    down_box(FL_PLASTIC_DOWN_BOX);
    label(_label.c_str());
    labelfont(FL_HELVETICA);
    labelsize(9);
    align(FL_ALIGN_INSIDE | FL_ALIGN_LEFT | FL_ALIGN_CLIP);
    const Entry& entry = builder->entries()[static_cast<size_t>(key.entry)];
    color(entry.color);
    selection_color(fl_color_average(entry.color, FL_BLACK, 0.67f));
    user_data(builder->rowList(key));
    if (!entry.has(Entry::VISIBLE))
    {
        _visible = false;
        _savedColor = entry.color;
        const Fl_Color faded = fl_color_average(49, entry.color, 0.45f);
        color(faded);
        selection_color(fl_color_average(faded, FL_BLACK, 0.67f));
        labelcolor(GREY_LABEL);
    }
    updateState();
}

AddTreeButtonVisitor::TreeButton::~TreeButton()
{
    Fl::remove_timeout(autoScrollTick, this);
    if (_hovering) restoreStatus();
}

fltapi::Record* AddTreeButtonVisitor::TreeButton::record() const { return _builder->rowRecord(_key); }

bool AddTreeButtonVisitor::TreeButton::isSelected() const { return _builder->isRowSelected(_key); }

void AddTreeButtonVisitor::TreeButton::updateState()
{
    const bool selected = isSelected();
    value(selected ? 1 : 0);
    _focusFrame = selected && _builder->getFocusedRow() == _key;
    if (_builder->rowList(_key)) return;
    fltapi::Record* node = _builder->entries()[static_cast<size_t>(_key.entry)].record;
    _swatch = false;
    _red = _green = _blue = 0;
    if (auto* face = dynamic_cast<fltapi::FaceRecord*>(node))
    {
        const uint32_t flags = face->getField<uint32_t>(44);
        if (!(flags & NO_COLOR_FLAG))
        {
            _swatch = true;
            if (flags & PACKED_COLOR_FLAG)
            {
                const fltapi::PackedColor c = face->getPrimaryPackedColor();
                _red = c.r, _green = c.g, _blue = c.b;
            }
            else if (face->getPrimaryColorIndex() != -1)
            {
                fltapi::FltFile* file = face->getFltFile();
                if (fltapi::ColorPaletteRecord* palette = file ? file->getColorPalette() : nullptr)
                {
                    const fltapi::PackedColor c = palette->getIndexedColor(face->getPrimaryColorIndex());
                    _red = c.r, _green = c.g, _blue = c.b;
                }
            }
        }
    }
    const fltapi::PrimNodeRecord* prim = node->asPrimNode();
    _matrix = prim && prim->getFirstChildWithOpcode(49);
    _replicate = prim && prim->getFirstChildWithOpcode(60);
}

void AddTreeButtonVisitor::TreeButton::draw()
{
    updateState();
    const Fl_Color boxColor = value() ? selection_color() : color();
    Fl_Boxtype b = value() ? (down_box() ? down_box() : fl_down(box())) : box();
    draw_box(b, boxColor);
    draw_label();
    if (Fl::focus() == this) draw_focus();
    if (_focusFrame)
    {
        fl_color(FL_BLACK);
        fl_rect(x() + Fl::box_dx(b), y() + Fl::box_dy(b), w() - Fl::box_dw(b), h() - Fl::box_dh(b));
    }
    if (_swatch)
    {
        fl_color(_red || _green || _blue ? fl_rgb_color(_red, _green, _blue) : FL_BLACK);
        fl_rectf(x() + 3 * w() / 4 - 2, y() + 2, w() / 4, h() / 4);
    }
    const Fl_Color markColor = _visible ? FL_BLACK : GREY_LABEL;
    fl_font(labelfont(), labelsize());
    if (_matrix)
    {
        fl_color(markColor);
        fl_draw("M", x() + 4, y() + 3, w() - 8, h() - 4, FL_ALIGN_BOTTOM | FL_ALIGN_RIGHT | FL_ALIGN_CLIP);
    }
    if (_replicate)
    {
        fl_color(markColor);
        const int mWidth = static_cast<int>(fl_width("M"));
        fl_draw("R", x() + 4, y() + 3, w() - 10 - mWidth, h() - 4, FL_ALIGN_BOTTOM | FL_ALIGN_RIGHT | FL_ALIGN_CLIP);
    }
    if (isSelected())
    {
        const int X = x(), Y = y(), W = w(), H = h();
        auto outline = [&] {
            fl_begin_loop();
            fl_vertex(X, Y + 2);
            fl_vertex(X + 2, Y);
            fl_vertex(X + W - 3, Y);
            fl_vertex(X + W - 1, Y + 2);
            fl_vertex(X + W - 1, Y + H - 3);
            fl_vertex(X + W - 3, Y + H - 1);
            fl_vertex(X + 2, Y + H - 1);
            fl_vertex(X, Y + H - 3);
            fl_end_loop();
        };
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID);
        outline();
        static char dashes[] = {3, 3, 0};
        fl_color(FL_BLACK);
        fl_line_style(FL_DASH, 1, dashes);
        outline();
        fl_line_style(0);
    }
}

Selection* AddTreeButtonVisitor::TreeButton::makeSelection() const
{
    TreeView* view = _builder->getView();
    fltapi::Record* row = record();
    return row ? createSelectionForRecord(row, _builder->rowList(_key), view->getSync()) : nullptr;
}

void AddTreeButtonVisitor::TreeButton::leftPush()
{
    TreeView* view = _builder->getView();
    SelectionSet* set = view->getSelectionSet();
    if (!view->getModel() || !set) return;
    const bool shift = Fl::event_state(FL_SHIFT) != 0;
    const bool alt = Fl::event_state(FL_ALT) != 0;
    const bool selected = isSelected();
    if (shift)
    {
        if (!selected)
            if (Selection* selection = makeSelection())
            {
                if (!set->toggle(selection, true, false, RESULTING_SELECTION_LINE)) value(0);
                delete selection;
            }
    }
    else if (alt)
    {
        if (selected)
            if (Selection* selection = makeSelection())
            {
                set->deselect(selection, true, true, true, RESULTING_SELECTION_LINE);
                delete selection;
            }
    }
    else if (!selected)
    {
        if (Selection* selection = makeSelection())
        {
            set->setSelection(selection, true, RESULTING_SELECTION_LINE);
            delete selection;
        }
    }
    if (isSelected() && Fl::event_clicks() != 0) viewportHooks().startAttributeTool(view->getModel());
}

void AddTreeButtonVisitor::TreeButton::leftRelease()
{
    TreeView* view = _builder->getView();
    const int ex = Fl::event_x(), ey = Fl::event_y();
    if (!(ex > x() && ex < x() + w() && ey > y() && ey < y() + h()))
    {
        _builder->dropAt(view->layoutX(ex), view->layoutY(ey));
        return;
    }
    SelectionSet* set = view->getSelectionSet();
    if (!view->getModel() || !set || Fl::event_state(FL_SHIFT | FL_ALT)) return;
    // A plain click on one of several selected rows makes it the only one; a drag
    // would have carried them all.
    std::unique_ptr<Selection> selection(makeSelection());
    if (!selection || !set->hasSelection()) return;
    const std::vector<Selection*> members = set->getSelections();
    const bool alone = members.size() == 1 && members.front()->getMode() == selection->getMode() &&
                       !(*members.front() != *selection);
    if (!alone) set->setSelection(selection.get(), true, RESULTING_SELECTION_LINE);
}

void AddTreeButtonVisitor::TreeButton::middlePush()
{
    if (_builder->rowList(_key)) return;
    fltapi::Record* node = record();
    ModUserData* data = node ? ModUserData::get(node) : nullptr;
    if (!data) return;
    if (!Fl::event_state(FL_SHIFT))
        data->setContracted(!data->isContracted());
    else if (data->isSelected())
    {
        const bool wasContracted = data->isContracted();
        for (const Entry& entry : _builder->entries())
        {
            if (entry.isRun()) continue;
            if (wasContracted)
                expandNode(entry.record, true);
            else
                contractNode(entry.record, true);
        }
    }
    _builder->getView()->rebuild();
}

void AddTreeButtonVisitor::TreeButton::restoreStatus()
{
    if (_savedStatus)
    {
        viewportHooks().setStatusText(*_savedStatus);
        _savedStatus.reset();
    }
    else if (!zelk::frameworkHooks().isScriptMode())
        viewportHooks().setStatusText(std::string());
    _hovering = false;
}

void AddTreeButtonVisitor::TreeButton::autoScrollTick(void* data)
{
    auto* row = static_cast<TreeButton*>(data);
    TreeView* view = row->_builder->getView();
    view->autoScroll(row->_dragX, row->_dragY, nullptr, nullptr);
    if (view->needsAutoScroll(row->_dragX, row->_dragY)) Fl::repeat_timeout(0.1, autoScrollTick, data);
}

int AddTreeButtonVisitor::TreeButton::handle(int event)
{
    switch (event)
    {
    case FL_PUSH:
        if (Fl::event_button() == FL_LEFT_MOUSE)
        {
            leftPush();
            return 1;
        }
        if (Fl::event_button() == FL_MIDDLE_MOUSE)
        {
            middlePush();
            return 1;
        }
        return 0;
    case FL_DRAG:
        if (Fl::event_state(FL_BUTTON1))
        {
            _dragX = Fl::event_x();
            _dragY = Fl::event_y();
            if (window()) window()->cursor(FL_CURSOR_HAND);
            TreeView* view = _builder->getView();
            if (view->needsAutoScroll(_dragX, _dragY) && !Fl::has_timeout(autoScrollTick, this))
                Fl::add_timeout(0.1, autoScrollTick, this);
        }
        return 1;
    case FL_RELEASE:
    {
        if (window()) window()->cursor(FL_CURSOR_DEFAULT);
        Fl::remove_timeout(autoScrollTick, this);
        if (Fl::event_button() == FL_LEFT_MOUSE) leftRelease();
        return 1;
    }
    case FL_ENTER:
        if (!_hovering)
        {
            _hovering = true;
            _savedStatus.reset(new std::string(viewportHooks().statusText()));
            viewportHooks().setStatusText(_label);
        }
        return 1;
    case FL_LEAVE:
        if (_hovering) restoreStatus();
        return 1;
    case FL_FOCUS:
    case FL_UNFOCUS:
        return 1;
    case FL_SHORTCUT:
        if (Fl::event_key() >= FL_Shift_L && Fl::event_key() <= FL_Alt_R) return 1;
        return Fl_Button::handle(event);
    case FL_MOUSEWHEEL:
        if (auto* scroll = dynamic_cast<Fl_Scroll*>(parent())) return scroll->scrollbar.handle(event);
        return 0;
    default: return Fl_Button::handle(event);
    }
}

void AddTreeButtonVisitor::TreeButton::drop()
{
    _builder->dropAt(_builder->getView()->layoutX(x() + 1), _builder->getView()->layoutY(y() + 1));
}
