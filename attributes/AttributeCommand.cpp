#include <attributes/AttributeCommand.h>
#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>

#include <selection/Selection.h>
#include <selection/SelectionSet.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Round_Button.H>
#include <FL/Fl_Scroll.H>
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>

#include <cstdlib>
#include <cstring>
#include <typeinfo>
#include <unordered_map>

namespace {

/// A key under which records with equal old values (`WidgetValue::operator==`) meet:
/// each value's widget class and the value that class compares.
std::string valuesKey(int mode, const std::vector<WidgetValue>& values)
{
    zelk::ostringstream key;
    key.precision(17);
    key << mode;
    for (const WidgetValue& value : values)
    {
        key << '|' << (value.widget ? typeid(*value.widget).name() : "-") << ':' << value.widget << ':';
        key << value.text.size() << ':' << value.text << ':' << value.flag << ':' << value.number << ':'
            << value.choice;
    }
    return key.str();
}

} // namespace

AttributeCommand::AttributeCommand(ModelBase* model, Sync* sync) : model(model), sync(sync)
{
    name = "Apply Attributes";
}

AttributeCommand::~AttributeCommand() { delete panel; }

void AttributeCommand::addOldValue(fltapi::Record* record, const WidgetValue& value)
{
    oldValues[record].push_back(value);
}

void AttributeCommand::addNewValue(const WidgetValue& value)
{
    if (!newWidgets.insert(value.widget).second) return;
    newValues.push_back(value);
}

void AttributeCommand::clearFacePreviews()
{
    if (panel) panel->clearPreviews();
}

void AttributeCommand::replay(const std::set<Fl_Widget*>& changed, const SwitchMasks* masks, int activeMask)
{
    AttributeTool tool(false);
    tool.setModel(model);
    tool.handedPanels.insert(panel);
    tool.setPanel(panel, panelKind);
    tool.changedWidgets = changed;
    tool.textureLayer = textureLayer;
    if (masks)
    {
        tool.switchMasks = *masks;
        tool.activeSwitchMask = activeMask;
    }
    tool.applyChanges(true);
    tool.setPanel(nullptr, nullptr);
}

void AttributeCommand::replaySwitchMasks(const SwitchMasks& masks, int activeMask)
{
    Fl_Scroll* maskArea = panel ? panel->getMaskArea() : nullptr;
    if (!maskArea || newActiveSwitchMask == -1 || oldActiveSwitchMask == -1) return;
    replay({maskArea}, &masks, activeMask);
}

void AttributeCommand::redisplay(const std::set<osg::ref_ptr<fltapi::Record>>& records)
{
    if (records.empty() || !sync) return;
    sync->updateRecords(records, true, false, true);
    model->setModified(true);
    if (SelectionSet* set = model->getSelectionSet())
    {
        set->update(false);
        set->updatePivot();
    }
}

void AttributeCommand::undo()
{
    if (!sync || !panel || !model) return;
    const AttributeCommandSteps* steps = panelKind ? panelKind->steps : nullptr;
    AttributeCommandSteps::Records faces;
    if (steps && steps->undo) steps->undo(*this, faces);

    if (SelectionSet* set = model->getSelectionSet())
    {
        std::vector<std::unique_ptr<Selection>> kept = set->cloneSelections(sync);
        // Records whose old values are equal are applied again together: one replay,
        // one display update and one tree rebuild for each set of equal values.
        std::unordered_map<std::string, size_t> groupOf;
        std::vector<std::pair<const std::vector<WidgetValue>*, std::vector<fltapi::Record*>>> groups;
        for (const auto& entry : oldValues)
        {
            const int mode = modeOfRecord(entry.first.get());
            const std::string key = valuesKey(mode, entry.second);
            auto found = groupOf.find(key);
            if (found == groupOf.end())
            {
                groupOf.emplace(key, groups.size());
                groups.push_back({&entry.second, {entry.first.get()}});
            }
            else
                groups[found->second].second.push_back(entry.first.get());
        }
        for (const auto& group : groups)
        {
            for (const WidgetValue& value : *group.first) value.applyToWidget();
            const std::vector<fltapi::Record*>& records = group.second;
            Selection* only = makeFromRecords(modeOfRecord(records.front()), records, sync);
            if (!only && records.size() == 1) only = createSelectionForRecord(records.front(), nullptr, sync);
            if (!only) continue;
            set->setSelection(std::unique_ptr<Selection>(only), false);
            replay(changedWidgets, nullptr, -1);
            clearFacePreviews();
            set->clear(false, false);
        }
        for (const std::unique_ptr<Selection>& selection : kept) set->select(selection.get(), false);
    }

    replaySwitchMasks(oldSwitchMasks, oldActiveSwitchMask);
    if (steps && steps->afterUndo) steps->afterUndo(*this, faces);
    redisplay(faces);
}

void AttributeCommand::redo()
{
    if (!panel || changedWidgets.empty() || !model) return;
    const AttributeCommandSteps* steps = panelKind ? panelKind->steps : nullptr;
    if (steps && steps->beforeRedo) steps->beforeRedo(*this);
    for (const WidgetValue& value : newValues) value.applyToWidget();
    replay(changedWidgets, &newSwitchMasks, newActiveSwitchMask);
    clearFacePreviews();
    replaySwitchMasks(newSwitchMasks, newActiveSwitchMask);
    AttributeCommandSteps::Records faces;
    if (steps && steps->redo) steps->redo(*this, faces);
    redisplay(faces);
}

void AttributeCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    auto found = oldValues.find(oldRecord);
    if (found != oldValues.end() && newRecord && newRecord != oldRecord)
    {
        std::vector<WidgetValue> values = std::move(found->second);
        oldValues.erase(found);
        oldValues.emplace(newRecord, std::move(values)); // an entry `newRecord` has stays
    }
    const AttributeCommandSteps* steps = panelKind ? panelKind->steps : nullptr;
    if (steps && steps->replaceRecord) steps->replaceRecord(*this, oldRecord, newRecord);
}

bool AttributeCommand::isLayerLabel(const std::string& label)
{
    static const char* const layered[] = {"Texture Index",        "Texture Mapping Index",
                                          "Multi-texture Effect", "Multi-texture Data",
                                          "Texture Coordinate u", "Texture Coordinate v",
                                          "Texture Coordinate Enabled"};
    for (const char* name : layered)
        if (label == name) return true;
    return false;
}

std::string AttributeCommand::getScriptText() const
{
    zelk::ostringstream line;
    line << "zelk.applyAttributes(";
    bool any = false;
    for (const WidgetValue& entry : newValues)
    {
        Fl_Widget* widget = entry.widget;
        if (!widget) continue;
        std::string label = AttributeGui::getAttributeLabel(widget);
        if (textureLayer > 0 && isLayerLabel(label)) label += " (layer " + std::to_string(textureLayer) + ")";
        zelk::ostringstream value;
        if (auto* editor = dynamic_cast<Fl_Text_Editor*>(widget))
        {
            if (!editor->buffer()) continue;
            char* text = editor->buffer()->text();
            value << Util::quoteLuaString(text ? text : "");
            std::free(text);
        }
        else if (typeid(*widget) == typeid(Fl_Input))
        {
            const char* text = static_cast<Fl_Input*>(widget)->value();
            value << Util::quoteLuaString(text ? text : "");
        }
        else if (dynamic_cast<Fl_Check_Button*>(widget) || dynamic_cast<Fl_Round_Button*>(widget))
            value << (static_cast<Fl_Button*>(widget)->value() == 1 ? "true" : "false");
        else if (typeid(*widget) == typeid(Fl_Value_Input))
            value << static_cast<Fl_Value_Input*>(widget)->value();
        else if (typeid(*widget) == typeid(Fl_Choice))
        {
            const auto* choice = static_cast<Fl_Choice*>(widget);
            const char* text = choice->value() >= 0 ? choice->text() : nullptr;
            value << Util::quoteLuaString(text ? text : "");
        }
        else
            continue;
        if (any) line << ", ";
        line << Util::quoteLuaString(label) << ", " << value.str();
        any = true;
    }
    const AttributeCommandSteps* steps = panelKind ? panelKind->steps : nullptr;
    if (steps && steps->appendScript)
    {
        zelk::ostringstream more;
        steps->appendScript(*this, more);
        std::string text = more.str();
        // The steps write ", label, value" for each change; the first one needs no comma.
        if (!any && text.compare(0, 2, ", ") == 0) text.erase(0, 2);
        line << text;
    }
    line << ")";
    return line.str();
}

std::string AttributeCommand::getDescriptionText() const
{
    return "--\n"
           "-- zelk.applyAttributes(name1, attribute1, name2, attribute2, ...)\n"
           "-- (zelk.setAttributes is an alias that works exactly in the same way)\n"
           "-- Applies a number of attributes to the selected geometry.\n"
           "-- nameX: The name of the attribute number X as a string, as it appears in the corresponding label in "
           "the attribute tool (case-insensitive).\n"
           "-- attributeX: The value of the attribute number X that is to be applied, can be of different types "
           "(string, boolean or number) depending on the attribute.\n"
           "-- returns: true if any attribute was applied.\n";
}
