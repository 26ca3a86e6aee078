// The switch panel, laid out as a GUI designer would: one builder with fixed places
// and labels; the mask grid's rows, and the grid's operations, which add, move and
// take away rows and keep the pending masks as the rows show them.
#include <attributes/AttributeTool.h>
#include <attributes/SwitchAttributeGui.h>

#include <framework/base/Messenger.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
#include <cstddef>
#include <string>
#include <typeinfo>

namespace {

Fl_Button* switchButton(int x, int y, const char* label, Fl_Callback* callback)
{
    auto* button = new Fl_Button(x, y, 75, 23, label);
    button->labelsize(11);
    button->callback(callback);
    return button;
}

Fl_Value_Input* switchHiddenNumber(int x, int y, const char* label)
{
    auto* field = new Fl_Value_Input(x, y, 35, 20, label);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    field->hide();
    return field;
}

/// A grid operation of the panel of `widget`, then the mask area marked changed in the
/// tool (also when the operation did nothing).
template <void (SwitchAttributeGui::*Operation)()>
void switchGridButton(Fl_Widget* widget, void*)
{
    auto* panel = AttributeGui::ofWidget<SwitchAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    (panel->*Operation)();
    panel->tool->markChanged(panel->maskArea);
}

template <SwitchAttributeGui::RowChange Change>
void switchRowButton(Fl_Widget* widget, void*)
{
    auto* panel = AttributeGui::ofWidget<SwitchAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    panel->changeActiveRow(Change);
    panel->tool->markChanged(panel->maskArea);
}

template <bool Before>
void switchAddButton(Fl_Widget* widget, void*)
{
    auto* panel = AttributeGui::ofWidget<SwitchAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    panel->insertMask(Before);
    panel->tool->markChanged(panel->maskArea);
}

bool isScrollbarOf(const Fl_Scroll* area, const Fl_Widget* widget)
{
    return widget == &area->scrollbar || widget == &area->hscrollbar;
}

std::string switchTwinLabel(int mask, int child)
{
    return "Child Enabled (mask " + std::to_string(mask) + ", child " + std::to_string(child) + ")";
}

} // namespace

SwitchAttributeGui::~SwitchAttributeGui()
{
    clearLabelledWidgets();
    deletePanelWindow(window);
}

Fl_Window* SwitchAttributeGui::getWindow() { return window; }
Fl_Button* SwitchAttributeGui::getApplyButton() { return apply; }
Fl_Scroll* SwitchAttributeGui::getMaskArea() { return maskArea; }

Fl_Double_Window* SwitchAttributeGui::build()
{
    window = beginFieldsPanel("Switch record", 10, "Switch Attributes", 603);
    name = makeNameField(40, 185);
    addBefore = switchButton(10, 70, "Add Before", switchAddButton<true>);
    addAfter = switchButton(10, 95, "Add After", switchAddButton<false>);
    deleteMask = switchButton(125, 70, "Delete", switchGridButton<&SwitchAttributeGui::deleteActiveMask>);
    clear = switchButton(125, 95, "Clear", switchGridButton<&SwitchAttributeGui::clearMasks>);

    maskCount = switchHiddenNumber(90, 540, "Mask Count:");
    activeMask = switchHiddenNumber(130, 540, "Active Mask:");

    maskArea = new Fl_Scroll(10, 125, 190, 380);
    maskArea->box(FL_DOWN_BOX);
    maskArea->type(Fl_Scroll::BOTH_ALWAYS);
    maskArea->end();

    allOn = switchButton(10, 510, "All On", switchRowButton<SwitchAttributeGui::ROW_ON>);
    allOff = switchButton(90, 510, "All Off", switchRowButton<SwitchAttributeGui::ROW_OFF>);
    invert = switchButton(10, 535, "Invert", switchRowButton<SwitchAttributeGui::ROW_INVERT>);
    apply = endPanel();
    return window;
}

void SwitchAttributeGui::clearLabelledWidgets()
{
    // The labels are copies (FLTK frees a copied label when it is replaced).
    for (Fl_Widget* widget : labelledWidgets) widget->label(nullptr);
    labelledWidgets.clear();
}

void SwitchAttributeGui::addLabelledWidget(Fl_Widget* widget)
{
    if (widget) labelledWidgets.push_back(widget);
}

std::vector<SwitchAttributeGui::MaskRow> SwitchAttributeGui::maskRows() const
{
    std::vector<MaskRow> rows;
    if (!maskArea) return rows;
    Fl_Group* number = nullptr;
    for (int i = 0; i < maskArea->children(); ++i)
    {
        Fl_Widget* child = maskArea->child(i);
        if (!child || isScrollbarOf(maskArea, child)) continue;
        if (typeid(*child) == typeid(Fl_Group))
        {
            number = static_cast<Fl_Group*>(child);
            continue;
        }
        if (auto* radio = dynamic_cast<Fl_Round_Button*>(child))
        {
            MaskRow row;
            row.number = number;
            row.radio = radio;
            rows.push_back(row);
            number = nullptr;
            continue;
        }
        auto* box = dynamic_cast<Fl_Check_Button*>(child);
        if (!box || rows.empty()) continue;
        MaskRow& row = rows.back();
        if (box->visible())
        {
            row.boxes.push_back(box);
            row.twins.push_back(nullptr);
        }
        else if (!row.twins.empty() && !row.twins.back())
            row.twins.back() = box;
    }
    return rows;
}

int SwitchAttributeGui::positionOf(const MaskRow& row) const
{
    if (!maskArea) return -1;
    const int at = maskArea->find(row.number ? static_cast<Fl_Widget*>(row.number) : row.radio);
    return at < maskArea->children() ? at : -1;
}

SwitchAttributeGui::MaskRow SwitchAttributeGui::addMaskRow(int index, const std::vector<bool>& flags, bool active,
                                                           int position)
{
    MaskRow row;
    if (!maskArea) return row;
    Fl_Group* const open = Fl_Group::current();
    Fl_Group::current(nullptr);
    std::vector<Fl_Widget*> made;
    row.number = new Fl_Group(0, 0, 20, 20);
    row.number->box(FL_NO_BOX);
    row.number->labelsize(11);
    row.number->align(FL_ALIGN_CENTER);
    row.number->color(maskArea->color());
    row.number->end();
    made.push_back(row.number);
    addLabelledWidget(row.number);

    auto* radio = new Fl_Round_Button(0, 0, 20, 20);
    radio->type(FL_RADIO_BUTTON);
    radio->down_box(FL_ROUND_DOWN_BOX);
    radio->value(active ? 1 : 0);
    radio->callback(maskSelected, static_cast<AttributeGui*>(this));
    row.radio = radio;
    made.push_back(radio);

    for (bool flag : flags)
    {
        auto* box = new Fl_Check_Button(0, 0, 20, 20);
        box->box(FL_FLAT_BOX);
        box->down_box(FL_DOWN_BOX);
        box->value(flag ? 1 : 0);
        box->color(active ? ACTIVE_ROW_COLOR : ROW_COLOR);
        box->callback(childToggled, static_cast<AttributeGui*>(this));
        auto* twin = new Fl_Check_Button(0, 0, 20, 20);
        twin->value(flag ? 1 : 0);
        twin->hide();
        twin->callback(childToggled, static_cast<AttributeGui*>(this));
        addLabelledWidget(twin);
        row.boxes.push_back(box);
        row.twins.push_back(twin);
        made.push_back(box);
        made.push_back(twin);
    }
    Fl_Group::current(open);

    if (position < 0)
    {
        // After the last widget that is no scrollbar (the scrollbars may come first or last).
        position = 0;
        for (int i = maskArea->children() - 1; i >= 0; --i)
            if (!isScrollbarOf(maskArea, maskArea->child(i)))
            {
                position = i + 1;
                break;
            }
    }
    for (Fl_Widget* widget : made) maskArea->insert(*widget, position++);
    placeMaskRow(row, index);
    return row;
}

void SwitchAttributeGui::placeMaskRow(const MaskRow& row, int index)
{
    if (!maskArea) return;
    const int left = maskArea->x() + Fl::box_dx(maskArea->box()) - maskArea->xposition();
    const int top = maskArea->y() + Fl::box_dy(maskArea->box()) - maskArea->yposition() + 20 * index;
    if (row.number)
    {
        row.number->position(left, top + 2);
        row.number->copy_label((std::to_string(index) + ".").c_str());
    }
    if (row.radio) row.radio->position(left + 20, top + 5);
    for (size_t j = 0; j < row.boxes.size(); ++j)
    {
        const int x = left + 40 + 20 * static_cast<int>(j);
        row.boxes[j]->position(x, top + 5);
        if (Fl_Check_Button* twin = j < row.twins.size() ? row.twins[j] : nullptr)
        {
            twin->position(x, top + 10);
            twin->copy_label(switchTwinLabel(index, static_cast<int>(j)).c_str());
        }
    }
    maskArea->redraw();
}

void SwitchAttributeGui::removeMaskRow(const MaskRow& row)
{
    if (!maskArea) return;
    std::vector<Fl_Widget*> widgets{row.number, row.radio};
    widgets.insert(widgets.end(), row.boxes.begin(), row.boxes.end());
    widgets.insert(widgets.end(), row.twins.begin(), row.twins.end());
    for (Fl_Widget* widget : widgets)
    {
        if (!widget) continue;
        labelledWidgets.erase(std::remove(labelledWidgets.begin(), labelledWidgets.end(), widget),
                              labelledWidgets.end());
        maskArea->remove(widget);
        delete widget;
    }
    maskArea->redraw();
}

void SwitchAttributeGui::removeMaskRows()
{
    clearLabelledWidgets();
    if (!maskArea) return;
    // Fl_Scroll::clear keeps its scrollbars.
    maskArea->clear();
    maskArea->redraw();
}

void SwitchAttributeGui::shadeMaskRows(int active)
{
    const std::vector<MaskRow> rows = maskRows();
    for (size_t r = 0; r < rows.size(); ++r)
        for (Fl_Check_Button* box : rows[r].boxes)
        {
            box->color(static_cast<int>(r) == active ? ACTIVE_ROW_COLOR : ROW_COLOR);
            box->redraw();
        }
}

// ---------------------------------------------------------------------------
// The grid's operations

namespace {

/// The application's scrollbar colour (light grey).
const Fl_Color SWITCH_SCROLLBAR_COLOR = 0xC0C0C000u;

int activeRowOf(const std::vector<SwitchAttributeGui::MaskRow>& rows)
{
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].radio && rows[r].radio->value()) return static_cast<int>(r);
    return -1;
}

/// The panel a grid callback serves: its user data, else the panel of the button.
SwitchAttributeGui* gridPanelOf(Fl_Widget* button, void* data)
{
    if (data) return dynamic_cast<SwitchAttributeGui*>(static_cast<AttributeGui*>(data));
    return AttributeGui::ofWidget<SwitchAttributeGui>(button);
}

} // namespace

void SwitchAttributeGui::showMasks(const SwitchMaskSet& masks)
{
    pending = masks;
    maskArea->scrollbar.color(SWITCH_SCROLLBAR_COLOR);
    maskArea->hscrollbar.color(SWITCH_SCROLLBAR_COLOR);
    removeMaskRows();
    maskArea->scroll_to(0, 0);
    for (size_t m = 0; m < pending.masks.size(); ++m)
        addMaskRow(static_cast<int>(m), pending.masks[m], static_cast<int>(m) == pending.active);
}

void SwitchAttributeGui::activateMask(Fl_Widget* radio)
{
    if (!radio) return;
    const std::vector<MaskRow> rows = maskRows();
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].radio == radio)
        {
            pending.active = static_cast<int>(r);
            shadeMaskRows(pending.active);
            return;
        }
}

void SwitchAttributeGui::updateMasks()
{
    const std::vector<MaskRow> rows = maskRows();
    for (size_t r = 0; r < rows.size() && r < pending.masks.size(); ++r)
        for (size_t j = 0; j < rows[r].boxes.size() && j < pending.masks[r].size(); ++j)
            pending.masks[r][j] = rows[r].boxes[j]->value() != 0;
}

void SwitchAttributeGui::changeActiveRow(RowChange change)
{
    const std::vector<MaskRow> rows = maskRows();
    const int active = activeRowOf(rows);
    if (active < 0) return;
    const MaskRow& row = rows[static_cast<size_t>(active)];
    for (size_t j = 0; j < row.boxes.size(); ++j)
    {
        Fl_Check_Button* box = row.boxes[j];
        const int value = change == ROW_ON ? 1 : change == ROW_OFF ? 0 : !box->value();
        box->value(value);
        if (Fl_Check_Button* twin = row.twins[j]) twin->value(value);
        if (static_cast<size_t>(active) < pending.masks.size() && j < pending.masks[static_cast<size_t>(active)].size())
            pending.masks[static_cast<size_t>(active)][j] = value != 0;
    }
    if (window) window->redraw();
}

void SwitchAttributeGui::clearMasks()
{
    removeMaskRows();
    pending.masks.clear();
    insertMask(false);
    if (window) window->redraw();
}

void SwitchAttributeGui::insertMask(bool before)
{
    const std::vector<MaskRow> rows = maskRows();
    const int count = static_cast<int>(rows.size());
    const int active = activeRowOf(rows);
    int at;
    if (active >= 0)
        at = before ? active : active + 1;
    else
        at = count == 0 ? 0 : before ? count - 1 : count;
    for (const MaskRow& row : rows)
    {
        row.radio->value(0);
        for (Fl_Check_Button* box : row.boxes) box->color(ROW_COLOR);
    }
    pending.insertMask(at);
    pending.active = at;

    maskArea->scroll_to(0, maskArea->yposition());
    const int position = at < count ? positionOf(rows[static_cast<size_t>(at)]) : -1;
    addMaskRow(at, std::vector<bool>(pending.children, true), true, position);
    for (int r = at; r < count; ++r) placeMaskRow(rows[static_cast<size_t>(r)], r + 1);
    if (window) window->redraw();
}

void SwitchAttributeGui::deleteActiveMask()
{
    const std::vector<MaskRow> rows = maskRows();
    const int count = static_cast<int>(rows.size());
    if (count < 2)
    {
        if (tool && !tool->isQuiet()) Messenger::instance()->warning("A switch must have at least one mask.");
        return;
    }
    const int active = activeRowOf(rows);
    if (active < 0)
    {
        rows.back().radio->value(1);
        pending.active = count - 1;
        shadeMaskRows(pending.active);
        if (window) window->redraw();
        return;
    }
    removeMaskRow(rows[static_cast<size_t>(active)]);
    if (static_cast<size_t>(active) < pending.masks.size())
        pending.masks.erase(pending.masks.begin() + static_cast<std::ptrdiff_t>(active));
    for (int r = active + 1; r < count; ++r) placeMaskRow(rows[static_cast<size_t>(r)], r - 1);
    // The row that followed becomes active; after the last row, the new last one.
    const int next = active < count - 1 ? active : count - 2;
    rows[static_cast<size_t>(active < count - 1 ? active + 1 : count - 2)].radio->value(1);
    pending.active = next;
    shadeMaskRows(next);
    if (window) window->redraw();
}

void SwitchAttributeGui::childToggled(Fl_Widget* widget, void* data)
{
    SwitchAttributeGui* gui = gridPanelOf(widget, data);
    auto* button = dynamic_cast<Fl_Check_Button*>(widget);
    if (!gui || !button || !gui->tool) return;
    Fl_Group* area = button->parent();
    const int at = area ? area->find(button) : 0;
    if (!button->visible())
    {
        // A twin set by label: its visible box shows the value first.
        auto* box = at >= 1 && at < area->children() ? dynamic_cast<Fl_Check_Button*>(area->child(at - 1)) : nullptr;
        if (!box) return;
        box->value(button->value());
        box->redraw();
    }
    else if (area && at + 1 < area->children())
    {
        // A click: the twin keeps the box's value, so that its label reads it.
        auto* twin = dynamic_cast<Fl_Check_Button*>(area->child(at + 1));
        if (twin && !twin->visible()) twin->value(button->value());
    }
    gui->updateMasks();
    gui->tool->markChanged(gui->maskArea);
}

void SwitchAttributeGui::maskSelected(Fl_Widget* widget, void* data)
{
    SwitchAttributeGui* gui = gridPanelOf(widget, data);
    if (!gui || !gui->tool || !dynamic_cast<Fl_Round_Button*>(widget)) return;
    gui->activateMask(widget);
    gui->tool->markChanged(gui->maskArea);
}
