#include <attributes/AttributeCommand.h>
#include <attributes/AttributeFields.h>
#include <attributes/AttributeGui.h>
#include <attributes/AttributeTool.h>
#include <attributes/StoredNumbers.h>

#include <selection/NodeSelections.h>
#include <selection/SelectionHooks.h>
#include <selection/SelectionSet.h>

#include <display/DisplayHooks.h>
#include <display/DofGadgets.h>
#include <display/Sync.h>

#include <framework/CommandHistory.h>
#include <framework/FrameworkHooks.h>
#include <framework/ModelBase.h>
#include <framework/ToolHost.h>
#include <framework/base/AppHooks.h>
#include <framework/base/Messenger.h>
#include <framework/base/Util.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/LightPointRecords.h>
#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/PrimNodeRecord.h>

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Input_.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <typeinfo>

namespace {

/// The opcode that tells apart the panels of one mode: light points are inline or
/// indexed; every other mode has one panel.
int panelOpcode(const Selection& selection)
{
    if (const auto* lights = dynamic_cast<const LightPointSelection*>(&selection))
        return lights->getLightPoints().empty() ? fltapi::IndexedLightPointRecord::OPCODE
                                                : fltapi::LightPointRecord::OPCODE;
    return 0;
}

/// The value a value widget holds, by the widget types `WidgetValue` compares;
/// false for any other widget.
bool valueOfWidget(Fl_Widget* widget, WidgetValue& value)
{
    if (!widget) return false;
    if (auto* editor = dynamic_cast<Fl_Text_Editor*>(widget))
    {
        Fl_Text_Buffer* buffer = editor->buffer();
        if (!buffer) return false;
        char* text = buffer->text();
        value = WidgetValue(widget, std::string(text ? text : ""));
        free(text);
        return true;
    }
    if (typeid(*widget) == typeid(Fl_Input))
    {
        const auto* input = static_cast<Fl_Input*>(widget);
        value = WidgetValue(widget, std::string(input->value() ? input->value() : "", static_cast<size_t>(input->size())));
        return true;
    }
    if (dynamic_cast<Fl_Check_Button*>(widget) || dynamic_cast<Fl_Round_Button*>(widget))
    {
        value = WidgetValue(widget, static_cast<Fl_Button*>(widget)->value() != 0);
        return true;
    }
    if (typeid(*widget) == typeid(Fl_Value_Input))
    {
        value = WidgetValue(widget, static_cast<Fl_Value_Input*>(widget)->value());
        return true;
    }
    if (typeid(*widget) == typeid(Fl_Choice))
    {
        value = WidgetValue(widget, static_cast<Fl_Choice*>(widget)->value());
        return true;
    }
    return false;
}

/// A panel's texture "Layer:" choice: it names the layer the texture fields show.
bool isLayerChoice(Fl_Widget* widget)
{
    return widget && widget->parent() && AttributeTool::findLayerChoice(widget->parent()) == widget;
}

int s_flashCount = 0;
Fl_Color s_flashColour = FL_BACKGROUND_COLOR;

/// The first selection of the set, or null.
Selection* firstSelection(const SelectionSet* set)
{
    if (!set) return nullptr;
    const std::vector<Selection*> selections = set->getSelections();
    return selections.empty() ? nullptr : selections.front();
}

/// The walks' view of a tool: a group's "Layer:" choice shows the layers in turn.
class ToolWalkOwner : public zelk::AttributeWalkOwner
{
public:
    ToolWalkOwner(AttributeTool*, AttributeGui*) {}
    Fl_Choice* iterationChoice(Fl_Group* group) const override { return AttributeTool::findLayerChoice(group); }
    const char* decorationWord() const override { return "LAYER"; }
    bool keepsOwnLabel(const std::string& box, const std::string& firstWord) const override
    {
        return attributes::keepsOwnLabel(box, firstWord);
    }
};

} // namespace

AttributeTool::AttributeTool(const bool& quiet, const std::vector<AttributePanelKind>& kinds)
    : kinds(kinds), quiet(quiet)
{
    // Attributes of externally referenced records are refused record by record, not by the tool.
    modifiesGeometry = false;
}

AttributeTool::~AttributeTool()
{
    removePanel();
    // A DOF the preview moved shows its record's own place again.
    if (sync && selection)
        if (auto* dofs = dynamic_cast<DofSelection*>(selection->getSelection(typeid(DofSelection))))
            for (fltapi::DofRecord* dof : dofs->getRecords()) DofPreview::updateDofTransform(&sync->getDofGadgets(), dof);
    cancelFlashes();
}

std::unique_ptr<AttributeTool> AttributeTool::startFor(ModelBase* model, const std::vector<AttributePanelKind>& kinds)
{
    if (!model || !findPanelKind(model->getSelectionSet(), kinds)) return nullptr;
    return std::make_unique<AttributeTool>(false, kinds);
}

const AttributePanelKind* AttributeTool::findPanelKind(const SelectionSet* set,
                                                       const std::vector<AttributePanelKind>& kinds)
{
    if (!set || set->getNumSelections() != 1) return nullptr;
    const Selection* first = firstSelection(set);
    if (!first) return nullptr;
    return findAttributePanelKind(kinds, first->getMode(), panelOpcode(*first));
}

void AttributeTool::selectionChanged()
{
    updateGizmo();
    if (sync) DofPreview::updateDofTransforms(&sync->getDofGadgets());
    if (canApply()) run();
}

void AttributeTool::afterUndoRedo()
{
    if (canApply()) run();
}

bool AttributeTool::canApply()
{
    if (!selection) return false;
    if (selection->getNumSelections() < 2) return true;
    if (!quiet) Messenger::instance()->warning("Can't handle attributes for multiple primitive types.");
    removePanel();
    return false;
}

void AttributeTool::apply()
{
    Selection* first = firstSelection(selection);
    if (!first)
    {
        removePanel();
        return;
    }
    textureLayer = 0;
    changedWidgets.clear();
    const AttributePanelKind* kind = findPanelKind(selection, kinds);
    if (!kind || !kind->build)
    {
        removePanel();
        return;
    }
    if (kind != panelKind) removePanel();
    panelKind = kind;
    if (kind->fill)
        kind->fill(*this, first, !zelk::appHooks().isScriptMode());
    else if (!panel)
    {
        // A row without a fill shows its panel as built.
        if (AttributeGui* made = kind->build())
        {
            made->tool = this;
            installPanel(made);
        }
    }
    if (!panel) panelKind = nullptr;
    noteShownValues();
    if (!quiet && !zelk::appHooks().isScriptMode()) zelk::frameworkHooks().restoreFocus();
}

void AttributeTool::installPanel(AttributeGui* made)
{
    panel = made;
    Fl_Window* window = made->getWindow();
    setWhenChanged(window);
    if (!quiet) zelk::placeInToolPanel(window, false);
}

AttributeGui* AttributeTool::usePanelOf(const AttributePanelKind& kind)
{
    if (!panel && kind.build)
        if (AttributeGui* made = kind.build())
        {
            made->tool = this;
            installPanel(made);
        }
    deactivateApply();
    return panel;
}

Selection* AttributeTool::firstSelected() const { return firstSelection(selection); }

void AttributeTool::deactivateApply()
{
    if (Fl_Button* button = panel ? panel->getApplyButton() : nullptr) button->deactivate();
}

void AttributeTool::showPanel(const bool& show)
{
    Fl_Window* window = panel ? panel->getWindow() : nullptr;
    if (!window || !show || quiet) return;
    window->show();
    window->redraw();
}

void AttributeTool::setPanel(AttributeGui* shown, const AttributePanelKind* kind)
{
    if (shown != panel) removePanel();
    panel = shown;
    panelKind = kind;
}

void AttributeTool::markChanged(Fl_Widget* widget)
{
    if (!widget) return;
    const bool first = changedWidgets.empty();
    changedWidgets.insert(widget);
    if (typeid(*widget) != typeid(Fl_Button) && typeid(*widget) != typeid(Fl_Scroll)) zelk::showNormalLook(widget);
    Fl_Button* button = panel ? panel->getApplyButton() : nullptr;
    if (!button) return;
    button->activate();
    if (first) Fl::add_timeout(0.0, flashWidget, button);
}

void AttributeTool::removePanel()
{
    if (!panel)
    {
        changedWidgets.clear();
        return;
    }
    if (Fl_Window* window = panel->getWindow())
    {
        zelk::takeOutOfToolPanel(window);
        window->hide();
        // A flash of the panel's Apply button ends in the button's own colour.
        if (Fl_Button* button = panel->getApplyButton(); button && Fl::has_timeout(flashWidget, button))
        {
            Fl::remove_timeout(flashWidget, button);
            if (s_flashCount > 0) button->color(s_flashColour);
            s_flashCount = 0;
        }
    }
    if (!handedPanels.count(panel) && ownsPanels) delete panel;
    panel = nullptr;
    panelKind = nullptr;
    changedWidgets.clear();
}

const AttributePanelKind* AttributeTool::rowFor(const Selection* first) const
{
    if (!panel || !panelKind || !first) return nullptr;
    // The panel serves the records of its row's mode; both light point panels serve
    // light points, whose applier tells the two kinds apart.
    if (first->getMode() != panelKind->mode) return nullptr;
    return panelKind;
}

bool AttributeTool::applyChanges(const bool& replay)
{
    if (!model) return false;
    errorText.clear();
    Selection* first = firstSelection(selection);
    if (!first || !panel) return false;
    // A kind with a field table applies its values, not its widgets.
    if (!replay && panelKind && panelKind->fields && first->getMode() == panelKind->mode)
        return attributes::applyChangedFields(*this, *panelKind);
    if (!replay)
    {
        // A field that shows again what its records agree on has nothing to write.
        for (auto it = changedWidgets.begin(); it != changedWidgets.end();)
        {
            const auto shown = shownValues.find(*it);
            WidgetValue now;
            if (shown != shownValues.end() && valueOfWidget(*it, now) && now == shown->second)
                it = changedWidgets.erase(it);
            else
                ++it;
        }
        // A number no field of a record holds (not finite, or beyond what the
        // display's single precision can draw) is refused before any record changes.
        for (auto it = changedWidgets.begin(); it != changedWidgets.end();)
        {
            auto* number = typeid(**it) == typeid(Fl_Value_Input) ? static_cast<Fl_Value_Input*>(*it) : nullptr;
            if (number && !(std::fabs(number->value()) <= FLT_MAX))
            {
                refuse(attributes::invalidValueMessage(number));
                it = changedWidgets.erase(it);
            }
            else
                ++it;
        }
        // The layer choices only say which layer the texture fields mean.
        if (std::all_of(changedWidgets.begin(), changedWidgets.end(), isLayerChoice))
        {
            const bool refused = !errorText.empty();
            if (refused && !quiet) Messenger::instance()->warning(errorText);
            errorText.clear();
            changedWidgets.clear();
            deactivateApply();
            return !refused;
        }
    }
    const bool busy = zelk::frameworkHooks().beginBusy();
    if (!replay) command = new AttributeCommand(model, sync);
    handedPanels.insert(panel);
    modifiedByApply = false;

    const AttributePanelKind* kind = rowFor(first);
    if (kind && kind->applier) kind->applier(*this, first);
    if (replay && modifiedByApply) model->setModified(true);

    const bool refused = !errorText.empty();
    if (!replay && !errorText.empty())
    {
        if (!quiet) Messenger::instance()->warning(errorText);
        errorText.clear();
    }
    if (selection) selection->update(true);

    bool changed = true;
    if (!replay && command && !command->changesAnything())
    {
        changed = false;
        // Every record refused the change (or there was nothing to write): no undo step and
        // no script line for it. The panel stays and shows the records as they are.
        handedPanels.erase(panel);
        delete command;
        command = nullptr;
        if (panelKind && panelKind->fill && first->getMode() == panelKind->mode)
        {
            panelKind->fill(*this, first, !quiet && !zelk::appHooks().isScriptMode());
            changedWidgets.clear();
            noteShownValues();
        }
    }
    if (!replay && command)
    {
        command->changedWidgets = changedWidgets;
        command->panel = panel;
        command->panelKind = panelKind;
        command->clearFacePreviews();
        command->textureLayer = textureLayer;
        AttributeCommand* done = command;
        command = nullptr;
        model->setModified(true);
        model->getCommandHistory().add(std::unique_ptr<Command>(done));
        refill(panel, panelKind);
    }
    changedWidgets.clear();
    displayHooks().rebuildHierarchyView(model);
    if (busy) zelk::frameworkHooks().endBusy();
    if (!replay && !quiet && !zelk::appHooks().isScriptMode()) zelk::frameworkHooks().restoreFocus();
    // The Preview DOF window shows the records as they are now.
    if (!quiet) selectionHooks().updateDofPreview();
    return changed || !refused;
}

void AttributeTool::refill(AttributeGui* oldPanel, const AttributePanelKind* oldKind)
{
    Selection* first = firstSelection(selection);
    if (!first || !oldKind || !oldKind->fill || first->getMode() != oldKind->mode) return;
    std::string page;
    if (Fl_Tabs* tabs = oldPanel->getTabs())
        if (Fl_Widget* shown = tabs->value()) page = shown->label() ? shown->label() : "";
    if (Fl_Choice* layer = oldPanel->getLayerChoice()) textureLayer = layer->value() < 0 ? 0 : layer->value();
    removePanel();
    // The row of the selection as it is now (an indexed light point refills with its own panel).
    const AttributePanelKind* kind = findPanelKind(selection, kinds);
    if (!kind || !kind->fill) return;
    panelKind = kind;
    kind->fill(*this, first, !zelk::appHooks().isScriptMode());
    if (!panel)
    {
        panelKind = nullptr;
        return;
    }
    if (Fl_Tabs* tabs = panel->getTabs(); tabs && !page.empty())
        for (int i = 0; i < tabs->children(); ++i)
            if (Fl_Widget* child = tabs->child(i); child->label() && page == child->label())
            {
                tabs->value(child);
                break;
            }
    noteShownValues();
}

void AttributeTool::noteShownValue(Fl_Widget* widget)
{
    shownValues.erase(widget);
    WidgetValue value;
    if (!changedWidgets.count(widget) && !zelk::hasMixedLook(widget) && valueOfWidget(widget, value))
        shownValues[widget] = value;
}

void AttributeTool::noteShownValues()
{
    shownValues.clear();
    std::vector<Fl_Widget*> pending;
    if (Fl_Window* window = panel ? panel->getWindow() : nullptr) pending.push_back(window);
    while (!pending.empty())
    {
        Fl_Widget* widget = pending.back();
        pending.pop_back();
        WidgetValue value;
        if (valueOfWidget(widget, value))
        {
            if (!changedWidgets.count(widget) && !zelk::hasMixedLook(widget)) shownValues[widget] = value;
            continue;
        }
        if (Fl_Group* group = widget->as_group())
            for (int i = 0; i < group->children(); ++i) pending.push_back(group->child(i));
    }
}

bool AttributeTool::renameRecord(fltapi::PrimNodeRecord* record, const std::string& name)
{
    AttributeWrite write;
    write.model = model;
    write.sync = sync;
    write.selection = selection;
    const bool renamed = attributes::renameRecord(write, record, name);
    if (!write.refusal.empty()) errorText = write.refusal;
    return renamed;
}

void AttributeTool::applyName(fltapi::PrimNodeRecord* record, Fl_Input* field)
{
    if (!record || !field) return;
    const std::string old = record->getName();
    if (!renameRecord(record, field->value() ? field->value() : "") || !command) return;
    command->addOldValue(record, WidgetValue(field, old));
    command->addNewValue(WidgetValue(field, record->getName()));
}

void AttributeTool::setWhenChanged(Fl_Widget* widget)
{
    if (!widget) return;
    if (widget->when() == FL_WHEN_ENTER_KEY || widget->when() == FL_WHEN_ENTER_KEY_ALWAYS)
        widget->when(FL_WHEN_ENTER_KEY_CHANGED);
    if (Fl_Group* group = widget->as_group())
        for (int i = 0; i < group->children(); ++i) setWhenChanged(group->child(i));
}

Fl_Choice* AttributeTool::findLayerChoice(Fl_Group* group)
{
    if (!group) return nullptr;
    for (int i = 0; i < group->children(); ++i)
    {
        auto* choice = dynamic_cast<Fl_Choice*>(group->child(i));
        if (choice && choice->label() && std::string(choice->label()) == "Layer:") return choice;
    }
    return nullptr;
}

void AttributeTool::setFixedValue(Fl_Value_Input* input, const double& value, const int& decimals)
{
    if (!input) return;
    input->value(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals > 20 ? 20 : decimals, value);
    input->input.value(text);
}

void AttributeTool::setNormalLook(Fl_Widget* widget) { zelk::showNormalLook(widget); }
void AttributeTool::setMixedLook(Fl_Widget* widget) { zelk::showMixedLook(widget); }

std::vector<ScriptValue> AttributeTool::getAttributes(const std::vector<std::string>& labels)
{
    Fl_Window* window = panel ? panel->getWindow() : nullptr;
    if (!window) return {};
    std::vector<ScriptValue> results(labels.size());
    std::vector<std::string> pending;
    pending.reserve(labels.size());
    for (const std::string& label : labels) pending.push_back(Util::toUpper(label));
    int index = -1;
    getAttributeValue(window, pending, results, &index, this, nullptr);
    for (const std::string& label : pending)
        if (!label.empty()) Messenger::instance()->warning("Invalid attribute for retrieving: " + label, true);
    return results;
}

bool AttributeTool::applyAttributes(const std::map<std::string, ScriptValue>& values)
{
    if (!panel || !panel->getWindow()) return false;
    std::map<std::string, ScriptValue> rest;
    for (const auto& entry : values) rest[Util::toUpper(entry.first)] = entry.second;
    bool result = false;
    for (int layer = 7; layer >= 0; --layer)
    {
        const std::string suffix = "(LAYER " + std::to_string(layer) + ")";
        std::map<std::string, ScriptValue> collected;
        for (auto it = rest.begin(); it != rest.end();)
        {
            const std::string& label = it->first;
            if (label.size() >= 10 && label.compare(label.size() - 9, 9, suffix) == 0)
            {
                collected[label.substr(0, label.size() - 10)] = it->second;
                it = rest.erase(it);
            }
            else
                ++it;
        }
        if (layer == 0)
        {
            for (auto& entry : rest) collected.insert(entry);
            rest.clear();
        }
        if (collected.empty()) continue;
        bool applied = false;
        int index = layer;
        Fl_Window* window = panel ? panel->getWindow() : nullptr;
        if (window)
            setAttributeValue(window, collected, &applied, &index, this, panel->getMaskArea() ? panel : nullptr,
                              nullptr);
        // A widget that acts at once (a DOF's display options) leaves nothing to apply.
        if (applied && panel && changedWidgets.empty())
            result = true;
        else if (applied && panel)
        {
            // Refused by every record: not applied.
            if (applyChanges(false)) result = true;
            if (!panel || !panel->getWindow()) return false;
        }
        for (const auto& entry : collected)
            Messenger::instance()->warning(
                "Invalid attribute for applying: " + entry.first + " (or invalid attribute type)", true);
    }
    return result;
}

void AttributeTool::getAttributeValue(Fl_Widget* widget, std::vector<std::string>& labels,
                                      std::vector<ScriptValue>& results, int* index, AttributeTool* tool,
                                      const zelk::AttributeWalkOwner* sequenceOwner)
{
    if (tool)
    {
        ToolWalkOwner owner(tool, nullptr);
        zelk::getAttributeValue(widget, labels, results, index, &owner);
    }
    else
        zelk::getAttributeValue(widget, labels, results, index, sequenceOwner);
}

void AttributeTool::setAttributeValue(Fl_Widget* widget, std::map<std::string, ScriptValue>& pending, bool* applied,
                                      int* index, AttributeTool* tool, AttributeGui* switchPanel,
                                      zelk::AttributeWalkOwner* sequenceOwner)
{
    if (tool)
    {
        ToolWalkOwner owner(tool, switchPanel);
        zelk::setAttributeValue(widget, pending, applied, index, &owner);
    }
    else
        zelk::setAttributeValue(widget, pending, applied, index, sequenceOwner);
}

void AttributeTool::flashWidget(void* data)
{
    auto* widget = static_cast<Fl_Widget*>(data);
    if (!widget) return;
    if (s_flashCount == 0) s_flashColour = widget->color();
    widget->color(s_flashCount % 2 == 0 ? FL_RED : s_flashColour);
    widget->redraw();
    if (++s_flashCount > 3)
    {
        s_flashCount = 0;
        return;
    }
    Fl::repeat_timeout(0.1, flashWidget, data);
}

void AttributeTool::cancelFlashes()
{
    Fl::remove_timeout(flashWidget);
    s_flashCount = 0;
}
