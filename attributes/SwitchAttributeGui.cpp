// The switch panel, laid out as a GUI designer would: one builder with fixed places
// and labels, and the mask grid's rows, which the attribute tool's mask operations
// add, move and take away.
#include <attributes/AttributeTool.h>
#include <attributes/SwitchAttributeGui.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Value_Input.H>

#include <algorithm>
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

/// A grid operation of the tool behind the panel of `widget`, then the mask area
/// marked changed (also when the operation did nothing).
template <void (AttributeTool::*Operation)()>
void switchGridButton(Fl_Widget* widget, void*)
{
    auto* panel = AttributeGui::ofWidget<SwitchAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    AttributeTool* tool = panel->tool;
    (tool->*Operation)();
    tool->markChanged(panel->maskArea);
}

void switchAddBefore(Fl_Widget* widget, void*)
{
    auto* panel = AttributeGui::ofWidget<SwitchAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    panel->tool->insertSwitchMask(true);
    panel->tool->markChanged(panel->maskArea);
}

void switchAddAfter(Fl_Widget* widget, void*)
{
    auto* panel = AttributeGui::ofWidget<SwitchAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    panel->tool->insertSwitchMask(false);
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
    addBefore = switchButton(10, 70, "Add Before", switchAddBefore);
    addAfter = switchButton(10, 95, "Add After", switchAddAfter);
    deleteMask = switchButton(125, 70, "Delete", switchGridButton<&AttributeTool::deleteActiveSwitchMask>);
    clear = switchButton(125, 95, "Clear", switchGridButton<&AttributeTool::clearSwitchMasks>);

    maskCount = switchHiddenNumber(90, 540, "Mask Count:");
    activeMask = switchHiddenNumber(130, 540, "Active Mask:");

    maskArea = new Fl_Scroll(10, 125, 190, 380);
    maskArea->box(FL_DOWN_BOX);
    maskArea->type(Fl_Scroll::BOTH_ALWAYS);
    maskArea->end();

    allOn = switchButton(10, 510, "All On", switchGridButton<&AttributeTool::switchMaskAllOn>);
    allOff = switchButton(90, 510, "All Off", switchGridButton<&AttributeTool::switchMaskAllOff>);
    invert = switchButton(10, 535, "Invert", switchGridButton<&AttributeTool::invertSwitchMask>);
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
    radio->callback(AttributeTool::maskRadioCallback, static_cast<AttributeGui*>(this));
    row.radio = radio;
    made.push_back(radio);

    for (bool flag : flags)
    {
        auto* box = new Fl_Check_Button(0, 0, 20, 20);
        box->box(FL_FLAT_BOX);
        box->down_box(FL_DOWN_BOX);
        box->value(flag ? 1 : 0);
        box->color(active ? ACTIVE_ROW_COLOR : ROW_COLOR);
        box->callback(AttributeTool::childEnabledCallback, static_cast<AttributeGui*>(this));
        auto* twin = new Fl_Check_Button(0, 0, 20, 20);
        twin->value(flag ? 1 : 0);
        twin->hide();
        twin->callback(AttributeTool::childEnabledCallback, static_cast<AttributeGui*>(this));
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

void SwitchAttributeGui::childToggled(Fl_Widget* button, void*)
{
    if (auto* panel = AttributeGui::ofWidget<SwitchAttributeGui>(button))
        AttributeTool::childEnabledCallback(button, static_cast<AttributeGui*>(panel));
}

void SwitchAttributeGui::maskSelected(Fl_Widget* button, void*)
{
    if (auto* panel = AttributeGui::ofWidget<SwitchAttributeGui>(button))
        AttributeTool::maskRadioCallback(button, static_cast<AttributeGui*>(panel));
}
