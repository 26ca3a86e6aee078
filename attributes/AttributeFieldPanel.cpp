// The panel of a kind with a field table: its value widgets bound to the rows, the
// fill that shows the rows of the selected records, and Apply through the one apply
// of attribute values.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>

#include <selection/Selection.h>

#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>
#include <FL/Fl_Window.H>

#include <cstdlib>
#include <string>
#include <vector>

namespace attributes {

namespace {

using zelk::isToggle;
using zelk::isValueWidget;

/// The first value widget under `widget` whose attribute label is `label`.
Fl_Widget* findByLabel(Fl_Widget* widget, const std::string& label)
{
    if (!widget) return nullptr;
    if (isValueWidget(widget)) return AttributeGui::getAttributeLabel(widget) == label ? widget : nullptr;
    Fl_Group* group = widget->as_group();
    for (int i = 0; group && i < group->children(); ++i)
        if (Fl_Widget* found = findByLabel(group->child(i), label)) return found;
    return nullptr;
}

/// Puts `value` into `widget` as its type shows it.
void showValue(Fl_Widget* widget, const AttributeField& field, const ScriptValue& value)
{
    if (auto* editor = dynamic_cast<Fl_Text_Editor*>(widget))
    {
        if (editor->buffer()) editor->buffer()->text(value.text.c_str());
    }
    else if (auto* number = dynamic_cast<Fl_Value_Input*>(widget))
    {
        if (field.decimals >= 0)
            attributes::setFixedValue(number, value.number, field.decimals);
        else
            number->value(value.number);
    }
    else if (auto* shown = dynamic_cast<Fl_Value_Output*>(widget))
        shown->value(value.number);
    else if (auto* input = dynamic_cast<Fl_Input*>(widget))
        input->value(value.text.c_str());
    else if (isToggle(widget))
        static_cast<Fl_Button*>(widget)->value(value.flag ? 1 : 0);
    else if (auto* choice = dynamic_cast<Fl_Choice*>(widget))
    {
        for (int i = 0; i < choice->size() - 1; ++i)
            if (choice->text(i) && value.text == choice->text(i))
            {
                choice->value(i);
                return;
            }
        choice->value(-1);
    }
}

/// Per row, whether the records agree on it as `readAgreed` says, each record visited
/// once for all the rows.
std::vector<char> agreedRows(const std::vector<const AttributeField*>& rows, const std::vector<int>& layers,
                             const std::vector<fltapi::Record*>& records)
{
    std::vector<AgreedRead> reads(rows.size());
    for (size_t i = 0; i < rows.size(); ++i)
    {
        reads[i].field = rows[i];
        reads[i].layer = layers[i];
    }
    readAgreedRows(reads, records);
    std::vector<char> agreed(rows.size(), 0);
    for (size_t i = 0; i < rows.size(); ++i) agreed[i] = reads[i].agreed ? 1 : 0;
    return agreed;
}

} // namespace

Fl_Widget* boundWidget(AttributeGui& panel, const AttributeField& field)
{
    return findByLabel(panel.getWindow(), field.label);
}

void fillFields(AttributeTool& tool, Selection* selection, bool show)
{
    const AttributePanelKind* kind = tool.getPanelKind();
    if (!kind || !kind->fields) return;
    const AttributeFieldTable& table = *kind->fields;
    const std::string refusal = table.refuseSelection ? table.refuseSelection(selection) : std::string();
    if (!refusal.empty())
    {
        if (!tool.isQuiet()) Messenger::instance()->warning(refusal);
        // The panel shown stays, inactive, so that nothing typed into it can be applied.
        if (Fl_Window* shown = tool.getPanel() ? tool.getPanel()->getWindow() : nullptr) shown->deactivate();
        return;
    }
    const std::vector<fltapi::Record*> records =
        kind->fields->records ? kind->fields->records(selection) : std::vector<fltapi::Record*>();
    if (const std::string refused = table.refuseRecords ? table.refuseRecords(records) : std::string();
        !refused.empty())
    {
        if (!tool.isQuiet()) Messenger::instance()->warning(refused);
        tool.removePanel();
        return;
    }
    AttributeGui* panel = tool.usePanelOf(*kind);
    if (!panel) return;
    // Active again after a selection it refused.
    if (table.refuseSelection && panel->getWindow()) panel->getWindow()->activate();
    if (kind->fields->beforeFill) kind->fields->beforeFill(tool, *panel);
    std::vector<const AttributeField*> rows;
    std::vector<int> layers;
    std::vector<Fl_Widget*> widgets;
    // A kind of items shows them its own way.
    if (const AttributeItemKind* items = kind->fields->items; items && items->fill)
        items->fill(tool, *panel, selection);
    else if (!records.empty())
        for (const AttributeField& field : kind->fields->fields)
        {
            Fl_Widget* widget = boundWidget(*panel, field);
            if (!widget || !field.read) continue;
            const int layer = field.perLayer ? tool.textureLayer : 0;
            showValue(widget, field, field.read(*records.front(), layer));
            // A field shown only keeps its own look.
            if (field.type == AttributeField::SHOWN) continue;
            attributes::setNormalLook(widget);
            rows.push_back(&field);
            layers.push_back(layer);
            widgets.push_back(widget);
        }
    const std::vector<char> agreed = agreedRows(rows, layers, records);
    for (size_t i = 0; i < rows.size(); ++i)
        if (!agreed[i]) attributes::setMixedLook(widgets[i]);
    if (kind->fields->afterFill) kind->fields->afterFill(tool, *panel, records);
    tool.showPanel(show);
}

bool applyChangedFields(AttributeTool& tool, const AttributePanelKind& kind)
{
    AttributeGui* panel = tool.getPanel();
    if (!panel || !kind.fields) return false;
    std::vector<FieldChange> changes;
    for (const AttributeField& field : kind.fields->fields)
    {
        Fl_Widget* widget = boundWidget(*panel, field);
        ScriptValue value;
        const bool changed =
            widget && (tool.isChanged(widget) || (kind.fields->alsoChanged && kind.fields->alsoChanged(tool, *panel, field)));
        if (!changed || field.type == AttributeField::SHOWN || !zelk::readValue(widget, value)) continue;
        changes.push_back({&field, value, field.perLayer ? tool.textureLayer : 0});
    }
    if (kind.fields->panelChanges) kind.fields->panelChanges(tool, *panel, changes);
    const FieldApplyResult result = applyAttributeFields(tool.getModel(), kind, std::move(changes), tool.isQuiet());
    tool.changedWidgets.clear();
    if (!result.attempted)
    {
        tool.deactivateApply();
        return result.accepted;
    }
    // The panel shows the records as they are now.
    Selection* first = tool.firstSelected();
    if (first && tool.getPanel() == panel && first->getMode() == kind.mode)
    {
        fillFields(tool, first, !tool.isQuiet() && !zelk::appHooks().isScriptMode());
        tool.changedWidgets.clear();
    }
    if (!tool.isQuiet() && !zelk::appHooks().isScriptMode()) zelk::frameworkHooks().restoreFocus();
    return result.accepted;
}

} // namespace attributes
