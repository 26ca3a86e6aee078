// The mask grid of the switch panel: the pending masks the attribute tool keeps
// while the user edits (one map child -> on per mask), the grid rows that show
// them, and the switch operations of scripts. Nothing here writes the switch: the
// pending masks reach it when the tool applies.
#include <attributes/AttributeTool.h>
#include <attributes/SwitchAttributeGui.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionSet.h>

#include <framework/base/Messenger.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <map>
#include <string>
#include <typeinfo>
#include <vector>

namespace {

/// The most masks a mask count set by label makes: each mask is a row of widgets.
const int SWITCH_MASK_COUNT_LIMIT = 4096;

std::vector<fltapi::Record*> switchMaskChildren(const fltapi::SwitchRecord* record)
{
    std::vector<fltapi::Record*> children;
    if (!record) return children;
    const int count = static_cast<int>(record->getNumPrimaryChildren());
    for (int i = 0; i < count; ++i) children.push_back(record->getPrimaryChild(i));
    return children;
}

int activeRowOf(const std::vector<SwitchAttributeGui::MaskRow>& rows)
{
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].radio && rows[r].radio->value()) return static_cast<int>(r);
    return -1;
}

void switchWarning(const std::string& text) { Messenger::instance()->warning(text, true); }

/// A script's number as an index: its integer part, held to the range of int.
int switchIndexOf(double value)
{
    if (!(value == value)) return 0;
    const double whole = std::trunc(value);
    if (whole < -2147483648.0) return -2147483647 - 1;
    if (whole > 2147483647.0) return 2147483647;
    return static_cast<int>(whole);
}

void redrawPanel(SwitchAttributeGui* gui)
{
    if (gui && gui->getWindow()) gui->getWindow()->redraw();
}

} // namespace

SwitchAttributeGui* AttributeTool::getSwitchAttributeGui() const { return dynamic_cast<SwitchAttributeGui*>(panel); }

fltapi::SwitchRecord* AttributeTool::getEditedSwitch() const
{
    if (!selection) return nullptr;
    auto* switches = dynamic_cast<SwitchSelection*>(selection->getSelection(typeid(SwitchSelection)));
    if (!switches || switches->getRecords().empty()) return nullptr;
    return *switches->getRecords().begin();
}

void AttributeTool::selectSwitchMask(int index)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    if (!gui) return;
    const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
    for (size_t r = 0; r < rows.size(); ++r) rows[r].radio->value(static_cast<int>(r) == index ? 1 : 0);
    if (index >= 0 && index < static_cast<int>(rows.size())) activeSwitchMask = index;
    gui->maskArea->redraw();
}

void AttributeTool::activateSwitchMask(Fl_Widget* radio)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    if (!gui || !radio) return;
    const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
    for (size_t r = 0; r < rows.size(); ++r)
        if (rows[r].radio == radio)
        {
            activeSwitchMask = static_cast<int>(r);
            gui->shadeMaskRows(activeSwitchMask);
            return;
        }
}

void AttributeTool::updateSwitchMasks()
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    fltapi::SwitchRecord* record = getEditedSwitch();
    if (!gui || !record) return;
    const std::vector<fltapi::Record*> children = switchMaskChildren(record);
    const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
    for (size_t r = 0; r < rows.size() && r < switchMasks.size(); ++r)
        for (size_t j = 0; j < rows[r].boxes.size() && j < children.size(); ++j)
            switchMasks[r][children[j]] = rows[r].boxes[j]->value() != 0;
}

namespace {

enum SwitchRowChange
{
    SWITCH_ROW_ON,
    SWITCH_ROW_OFF,
    SWITCH_ROW_INVERT
};

} // namespace

/// Sets every box of the active row (and its twin) as `change` says, the pending mask following.
static void changeActiveSwitchRow(AttributeTool& tool, SwitchRowChange change)
{
    SwitchAttributeGui* gui = tool.getSwitchAttributeGui();
    fltapi::SwitchRecord* record = tool.getEditedSwitch();
    if (!gui || !record) return;
    const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
    const int active = activeRowOf(rows);
    if (active < 0) return;
    const std::vector<fltapi::Record*> children = switchMaskChildren(record);
    const SwitchAttributeGui::MaskRow& row = rows[static_cast<size_t>(active)];
    for (size_t j = 0; j < row.boxes.size(); ++j)
    {
        Fl_Check_Button* box = row.boxes[j];
        const int value = change == SWITCH_ROW_ON ? 1 : change == SWITCH_ROW_OFF ? 0 : !box->value();
        box->value(value);
        if (Fl_Check_Button* twin = row.twins[j]) twin->value(value);
        if (j < children.size() && static_cast<size_t>(active) < tool.switchMasks.size())
            tool.switchMasks[static_cast<size_t>(active)][children[j]] = value != 0;
    }
    redrawPanel(gui);
}

void AttributeTool::switchMaskAllOn() { changeActiveSwitchRow(*this, SWITCH_ROW_ON); }
void AttributeTool::switchMaskAllOff() { changeActiveSwitchRow(*this, SWITCH_ROW_OFF); }
void AttributeTool::invertSwitchMask() { changeActiveSwitchRow(*this, SWITCH_ROW_INVERT); }

void AttributeTool::clearSwitchMasks()
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    if (!gui) return;
    gui->removeMaskRows();
    switchMasks.clear();
    insertSwitchMask(false);
    redrawPanel(gui);
}

void AttributeTool::insertSwitchMask(bool before)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    fltapi::SwitchRecord* record = getEditedSwitch();
    if (!gui || !record) return;
    const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
    const int count = static_cast<int>(rows.size());
    const int active = activeRowOf(rows);
    int at;
    if (active >= 0)
        at = before ? active : active + 1;
    else
        at = count == 0 ? 0 : before ? count - 1 : count;
    for (const SwitchAttributeGui::MaskRow& row : rows)
    {
        row.radio->value(0);
        for (Fl_Check_Button* box : row.boxes) box->color(SwitchAttributeGui::ROW_COLOR);
    }

    const std::vector<fltapi::Record*> children = switchMaskChildren(record);
    std::map<fltapi::Record*, bool> allOn;
    for (fltapi::Record* child : children) allOn[child] = true;
    const size_t pendingAt = std::min(static_cast<size_t>(at), switchMasks.size());
    switchMasks.insert(switchMasks.begin() + static_cast<std::ptrdiff_t>(pendingAt), allOn);
    activeSwitchMask = at;

    gui->maskArea->scroll_to(0, gui->maskArea->yposition());
    const int position = at < count ? gui->positionOf(rows[static_cast<size_t>(at)]) : -1;
    gui->addMaskRow(at, std::vector<bool>(children.size(), true), true, position);
    for (int r = at; r < count; ++r) gui->placeMaskRow(rows[static_cast<size_t>(r)], r + 1);
    redrawPanel(gui);
}

void AttributeTool::deleteActiveSwitchMask()
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    if (!gui) return;
    const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
    const int count = static_cast<int>(rows.size());
    if (count < 2)
    {
        if (!quiet) Messenger::instance()->warning("A switch must have at least one mask.");
        return;
    }
    const int active = activeRowOf(rows);
    if (active < 0)
    {
        rows.back().radio->value(1);
        activeSwitchMask = count - 1;
        gui->shadeMaskRows(activeSwitchMask);
        redrawPanel(gui);
        return;
    }
    gui->removeMaskRow(rows[static_cast<size_t>(active)]);
    if (static_cast<size_t>(active) < switchMasks.size())
        switchMasks.erase(switchMasks.begin() + static_cast<std::ptrdiff_t>(active));
    for (int r = active + 1; r < count; ++r) gui->placeMaskRow(rows[static_cast<size_t>(r)], r - 1);
    // The row that followed becomes active; after the last row, the new last one.
    const int next = active < count - 1 ? active : count - 2;
    const SwitchAttributeGui::MaskRow& nextRow = rows[static_cast<size_t>(active < count - 1 ? active + 1 : count - 2)];
    nextRow.radio->value(1);
    activeSwitchMask = next;
    gui->shadeMaskRows(next);
    redrawPanel(gui);
}

void AttributeTool::childEnabledCallback(Fl_Widget* widget, void* data)
{
    auto* gui = dynamic_cast<SwitchAttributeGui*>(static_cast<AttributeGui*>(data));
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
    gui->tool->updateSwitchMasks();
    gui->tool->markChanged(gui->maskArea);
}

void AttributeTool::maskRadioCallback(Fl_Widget* widget, void* data)
{
    auto* gui = dynamic_cast<SwitchAttributeGui*>(static_cast<AttributeGui*>(data));
    if (!gui || !gui->tool || !dynamic_cast<Fl_Round_Button*>(widget)) return;
    gui->tool->activateSwitchMask(widget);
    gui->tool->markChanged(gui->maskArea);
}

zelk::AttributeWalkOwner::NumberResult AttributeTool::setSwitchNumber(const std::string& label, double value)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    if (!gui) return zelk::AttributeWalkOwner::NOT_OWN;
    const int number = switchIndexOf(value);
    if (label == "MASK COUNT")
    {
        fltapi::SwitchRecord* record = getEditedSwitch();
        if (number < 1 || number > SWITCH_MASK_COUNT_LIMIT || !record)
        {
            Messenger::instance()->warning("Invalid number of switch masks specified.", true);
            return zelk::AttributeWalkOwner::REFUSED;
        }
        // The masks there stay: more masks are added after the last one with every
        // child on, fewer drop the last ones. The active mask stays while it exists.
        const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
        const int count = static_cast<int>(rows.size());
        if (number == count) return zelk::AttributeWalkOwner::DONE;
        const std::vector<fltapi::Record*> children = switchMaskChildren(record);
        if (number > count)
        {
            std::map<fltapi::Record*, bool> allOn;
            for (fltapi::Record* child : children) allOn[child] = true;
            switchMasks.resize(static_cast<size_t>(count));
            for (int m = count; m < number; ++m)
            {
                switchMasks.push_back(allOn);
                gui->addMaskRow(m, std::vector<bool>(children.size(), true), false);
            }
        }
        else
        {
            for (int m = count - 1; m >= number; --m) gui->removeMaskRow(rows[static_cast<size_t>(m)]);
            if (switchMasks.size() > static_cast<size_t>(number)) switchMasks.resize(static_cast<size_t>(number));
            if (activeSwitchMask >= number || activeRowOf(gui->maskRows()) < 0)
            {
                activeSwitchMask = number - 1;
                gui->maskRows().back().radio->value(1);
            }
        }
        gui->shadeMaskRows(activeRowOf(gui->maskRows()));
        markChanged(gui->maskArea);
        redrawPanel(gui);
        return zelk::AttributeWalkOwner::SET;
    }
    if (label == "ACTIVE MASK")
    {
        if (!std::isfinite(value)) return zelk::AttributeWalkOwner::REFUSED;
        if (number == activeSwitchMask) return zelk::AttributeWalkOwner::DONE;
        const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
        if (number < 0 || number >= static_cast<int>(rows.size())) return zelk::AttributeWalkOwner::REFUSED;
        Fl_Button* radio = rows[static_cast<size_t>(number)].radio;
        radio->setonly();
        radio->do_callback();
        markChanged(gui->maskArea);
        return zelk::AttributeWalkOwner::SET;
    }
    return zelk::AttributeWalkOwner::NOT_OWN;
}

// ---------------------------------------------------------------------------
// The switch operations of scripts

int AttributeTool::getCurrentSwitchMaskIndex()
{
    fltapi::SwitchRecord* record = getSwitchAttributeGui() ? getEditedSwitch() : nullptr;
    if (!record)
    {
        switchWarning("No switch node selected for which to get currently active switch mask index.");
        return -1;
    }
    return record->getCurrentMask();
}

bool AttributeTool::getSwitchState(int mask, int child)
{
    fltapi::SwitchRecord* record = getSwitchAttributeGui() ? getEditedSwitch() : nullptr;
    if (!record)
    {
        switchWarning("No switch node selected for which to get switch state.");
        return true;
    }
    if (mask < 0 || mask >= static_cast<int>(switchMasks.size()))
    {
        switchWarning("Invalid switch mask index.");
        return false;
    }
    const auto& pending = switchMasks[static_cast<size_t>(mask)];
    const std::vector<fltapi::Record*> children = switchMaskChildren(record);
    auto found = child >= 0 && child < static_cast<int>(children.size()) && child < static_cast<int>(pending.size())
                     ? pending.find(children[static_cast<size_t>(child)])
                     : pending.end();
    if (found == pending.end())
    {
        switchWarning("Invalid switch child number.");
        return false;
    }
    return found->second;
}

std::string AttributeTool::getSwitchMask(int mask)
{
    fltapi::SwitchRecord* record = getSwitchAttributeGui() ? getEditedSwitch() : nullptr;
    if (!record)
    {
        switchWarning("No switch node selected for which to get switch mask.");
        return std::string();
    }
    if (mask < 0 || mask >= static_cast<int>(switchMasks.size()))
    {
        switchWarning("Invalid switch mask index.");
        return std::string();
    }
    const auto& pending = switchMasks[static_cast<size_t>(mask)];
    std::string bits;
    for (fltapi::Record* child : switchMaskChildren(record))
    {
        auto found = pending.find(child);
        if (!child || found == pending.end())
        {
            switchWarning("Failed retrieving switch mask.");
            return std::string();
        }
        bits += found->second ? '1' : '0';
    }
    return bits;
}

int AttributeTool::getNumSwitchMasks()
{
    if (!getSwitchAttributeGui())
    {
        switchWarning("No switch node selected for which to get number of switch masks.");
        return 0;
    }
    return static_cast<int>(switchMasks.size());
}

void AttributeTool::setActiveSwitchMaskIndex(int index)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    if (!gui)
    {
        switchWarning("No switch node selected for which to set currently active switch mask index.");
        return;
    }
    if (index < 0 || index >= static_cast<int>(switchMasks.size()))
    {
        switchWarning("Invalid switch mask index.");
        return;
    }
    selectSwitchMask(index);
    markChanged(gui->maskArea);
    applyChanges(false);
}

bool AttributeTool::setSwitchMask(int mask, const std::string& bits, bool apply)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    fltapi::SwitchRecord* record = gui ? getEditedSwitch() : nullptr;
    if (!record)
    {
        switchWarning("No switch node selected for which to set switch mask.");
        return false;
    }
    if (mask < 0 || mask >= static_cast<int>(switchMasks.size()))
    {
        switchWarning("Invalid switch mask index.");
        return false;
    }
    auto& pending = switchMasks[static_cast<size_t>(mask)];
    const std::vector<fltapi::Record*> children = switchMaskChildren(record);
    if (bits.size() != pending.size() || bits.size() != children.size())
    {
        switchWarning("Invalid switch mask length.");
        return false;
    }
    // Checked whole before anything is written: a refused text leaves the mask as it was.
    for (size_t i = 0; i < children.size(); ++i)
        if (!pending.count(children[i]) || (bits[i] != '0' && bits[i] != '1'))
        {
            switchWarning("Invalid switch mask.");
            return false;
        }
    const std::vector<SwitchAttributeGui::MaskRow> rows = gui->maskRows();
    const SwitchAttributeGui::MaskRow* row = mask < static_cast<int>(rows.size()) ? &rows[static_cast<size_t>(mask)] : nullptr;
    for (size_t i = 0; i < children.size(); ++i)
    {
        auto found = pending.find(children[i]);
        found->second = bits[i] == '1';
        // The grid shows what the pending mask holds.
        if (row && i < row->boxes.size())
        {
            row->boxes[i]->value(found->second ? 1 : 0);
            if (row->twins[i]) row->twins[i]->value(found->second ? 1 : 0);
        }
    }
    if (apply)
    {
        markChanged(gui->maskArea);
        applyChanges(false);
    }
    return true;
}

void AttributeTool::deleteSwitchMask(int mask)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    fltapi::SwitchRecord* record = gui ? getEditedSwitch() : nullptr;
    if (!record)
    {
        switchWarning("No switch node selected for which to delete switch mask.");
        return;
    }
    if (mask < 0 || mask >= static_cast<int>(switchMasks.size()))
    {
        switchWarning("Invalid switch mask index.");
        return;
    }
    const size_t rowsBefore = gui->maskRows().size();
    const int current = record->getCurrentMask();
    selectSwitchMask(mask);
    deleteActiveSwitchMask();
    // The only mask is never deleted: nothing to apply.
    if (gui->maskRows().size() == rowsBefore) return;
    const int keep = mask < current ? current - 1 : current;
    if (keep >= 0 && keep < static_cast<int>(gui->maskRows().size())) selectSwitchMask(keep);
    markChanged(gui->maskArea);
    applyChanges(false);
}

void AttributeTool::addSwitchMask(const std::string& bits, int index)
{
    SwitchAttributeGui* gui = getSwitchAttributeGui();
    fltapi::SwitchRecord* record = gui ? getEditedSwitch() : nullptr;
    if (!record)
    {
        switchWarning("No switch node selected for which to add switch mask.");
        return;
    }
    const int count = static_cast<int>(switchMasks.size());
    if (index < -1 || index >= count)
    {
        switchWarning("Invalid switch mask index.");
        return;
    }
    const int current = record->getCurrentMask();
    selectSwitchMask(index >= 0 ? index : count - 1);
    insertSwitchMask(index >= 0);
    // A refused mask text leaves the new mask with every child on; it is added all the same.
    setSwitchMask(index >= 0 ? index : count, bits, false);
    selectSwitchMask(index >= 0 && index <= current ? current + 1 : current);
    markChanged(gui->maskArea);
    applyChanges(false);
}
