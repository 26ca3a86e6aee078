#include <attributes/AttributeCommand.h>
#include <attributes/AttributeFields.h>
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
#include <FL/Fl_Text_Buffer.H>
#include <FL/Fl_Text_Editor.H>
#include <FL/Fl_Value_Input.H>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <typeinfo>
#include <unordered_map>

namespace {

/// Values equal for the undo's grouping: the same widgets with the same values of
/// every kind (numbers by their bits, so that -0 and 0 stay apart).
bool sameValues(const std::vector<WidgetValue>& a, const std::vector<WidgetValue>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].widget != b[i].widget || a[i].flag != b[i].flag || a[i].choice != b[i].choice ||
            std::memcmp(&a[i].number, &b[i].number, sizeof(double)) != 0 || a[i].text != b[i].text)
            return false;
    return true;
}

size_t hashValues(const std::vector<WidgetValue>& values)
{
    size_t hash = values.size();
    const auto mix = [&hash](size_t value) { hash ^= value + 0x9E3779B97F4A7C15ull + (hash << 6) + (hash >> 2); };
    for (const WidgetValue& value : values)
    {
        uint64_t bits = 0;
        std::memcpy(&bits, &value.number, sizeof bits);
        mix(std::hash<const void*>()(value.widget));
        mix(std::hash<std::string>()(value.text));
        mix(static_cast<size_t>(bits));
        mix(static_cast<size_t>(value.choice) * 2 + (value.flag ? 1 : 0));
    }
    return hash;
}

/// Where the search for a record starts in an index of `slots` slots (a power of two).
size_t homeSlot(const fltapi::Record* record, size_t slots)
{
    const uint64_t hash = (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(record)) >> 3) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(hash >> 20) & (slots - 1);
}

} // namespace

AttributeCommand::AttributeCommand(ModelBase* model, Sync* sync) : model(model), sync(sync)
{
    name = "Apply Attributes";
}

AttributeCommand::~AttributeCommand() { delete panel; }

void AttributeCommand::addOldValue(fltapi::Record* record, const WidgetValue& value)
{
    if (!record) return;
    // An applier gives a record's values one after another, then the next record's.
    if (record != pendingRecord.get())
    {
        if (pendingRecord.valid()) oldEntries.push_back({pendingRecord, findOldList(std::move(pendingValues))});
        pendingValues.clear();
        pendingRecord = record;
    }
    pendingValues.push_back(value);
    sealed = false;
}

uint32_t AttributeCommand::findOldList(std::vector<WidgetValue>&& values)
{
    // Neighbouring records mostly had the same values.
    if (lastList < oldLists.size() && sameValues(oldLists[lastList], values)) return lastList;
    const size_t hash = hashValues(values);
    const auto range = oldListsByHash.equal_range(hash);
    for (auto it = range.first; it != range.second; ++it)
        if (sameValues(oldLists[it->second], values)) return lastList = it->second;
    lastList = static_cast<uint32_t>(oldLists.size());
    oldLists.push_back(std::move(values));
    oldListsByHash.emplace(hash, lastList);
    return lastList;
}

size_t AttributeCommand::findSlot(const fltapi::Record* record) const
{
    const size_t mask = indexSlots.size() - 1;
    size_t at = homeSlot(record, indexSlots.size());
    while (indexSlots[at] && oldEntries[indexSlots[at] - 1].record.get() != record) at = (at + 1) & mask;
    return at;
}

void AttributeCommand::indexEntry(uint32_t entry) { indexSlots[findSlot(oldEntries[entry].record.get())] = entry + 1; }

void AttributeCommand::unindex(const fltapi::Record* record)
{
    if (indexSlots.empty()) return;
    size_t at = findSlot(record);
    if (!indexSlots[at]) return;
    indexSlots[at] = 0;
    // Later slots of the run move back into the gap when their home allows it, so
    // that every entry stays reachable from its home without markers.
    const size_t mask = indexSlots.size() - 1;
    for (size_t later = (at + 1) & mask; indexSlots[later]; later = (later + 1) & mask)
    {
        const size_t home = homeSlot(oldEntries[indexSlots[later] - 1].record.get(), indexSlots.size());
        if (((later - home) & mask) >= ((later - at) & mask))
        {
            indexSlots[at] = indexSlots[later];
            indexSlots[later] = 0;
            at = later;
        }
    }
}

void AttributeCommand::sealOldValues()
{
    if (sealed) return;
    sealed = true;
    if (pendingRecord.valid()) oldEntries.push_back({pendingRecord, findOldList(std::move(pendingValues))});
    pendingRecord = nullptr;
    pendingValues.clear();
    size_t slots = 16;
    while (slots < 2 * oldEntries.size()) slots *= 2;
    indexSlots.assign(slots, 0);
    // A record met again later (an applier that went over the records more than
    // once) continues its first entry's values.
    size_t kept = 0;
    for (size_t i = 0; i < oldEntries.size(); ++i)
    {
        if (!oldEntries[i].record.valid()) continue;
        const size_t slot = findSlot(oldEntries[i].record.get());
        if (indexSlots[slot])
        {
            OldEntry& first = oldEntries[indexSlots[slot] - 1];
            std::vector<WidgetValue> joined = oldLists[first.list];
            const std::vector<WidgetValue>& more = oldLists[oldEntries[i].list];
            joined.insert(joined.end(), more.begin(), more.end());
            first.list = findOldList(std::move(joined));
            continue;
        }
        if (kept != i) oldEntries[kept] = std::move(oldEntries[i]);
        indexSlots[slot] = static_cast<uint32_t>(kept + 1);
        ++kept;
    }
    oldEntries.resize(kept);
}

std::vector<std::pair<fltapi::Record*, const std::vector<WidgetValue>*>> AttributeCommand::getOldValues()
{
    sealOldValues();
    std::vector<std::pair<fltapi::Record*, const std::vector<WidgetValue>*>> result;
    for (const OldEntry& entry : oldEntries)
        if (entry.record.valid()) result.emplace_back(entry.record.get(), &oldLists[entry.list]);
    return result;
}

size_t AttributeCommand::getNumOldValueLists()
{
    sealOldValues();
    std::vector<bool> used(oldLists.size(), false);
    size_t count = 0;
    for (const OldEntry& entry : oldEntries)
        if (entry.record.valid() && !used[entry.list])
        {
            used[entry.list] = true;
            ++count;
        }
    return count;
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

void AttributeCommand::replay(const std::set<Fl_Widget*>& changed)
{
    AttributeTool tool(false);
    tool.setModel(model);
    tool.handedPanels.insert(panel);
    tool.setPanel(panel, panelKind);
    tool.changedWidgets = changed;
    tool.textureLayer = textureLayer;
    tool.applyChanges(true);
    tool.setPanel(nullptr, nullptr);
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
        // Records whose old values are equal are applied again together: one replay,
        // one display update and one tree rebuild for each list of values and mode.
        sealOldValues();
        std::unordered_map<uint64_t, size_t> groupOf;
        std::vector<std::pair<const std::vector<WidgetValue>*, std::vector<fltapi::Record*>>> groups;
        for (const OldEntry& entry : oldEntries)
        {
            if (!entry.record.valid()) continue;
            const int mode = modeOfRecord(entry.record.get());
            const uint64_t key = (static_cast<uint64_t>(entry.list) << 32) | static_cast<uint32_t>(mode);
            const auto found = groupOf.emplace(key, groups.size());
            if (found.second) groups.push_back({&oldLists[entry.list], {}});
            groups[found.first->second].second.push_back(entry.record.get());
        }
        std::vector<std::unique_ptr<Selection>> kept;
        bool reselect = false;
        for (const auto& group : groups)
        {
            for (const WidgetValue& value : *group.first) value.applyToWidget();
            const std::vector<fltapi::Record*>& records = group.second;
            std::unique_ptr<Selection> only(makeFromRecords(modeOfRecord(records.front()), records, sync));
            if (!only && records.size() == 1) only.reset(createSelectionForRecord(records.front(), nullptr, sync));
            if (!only) continue;
            if (groups.size() == 1 && !set->wouldChange(only.get()))
            {
                // Undone while the records applied to are still the selection: the
                // replay applies to it as it is, without selecting them again.
                replay(changedWidgets);
                clearFacePreviews();
                continue;
            }
            if (!reselect) kept = set->cloneSelections(sync);
            reselect = true;
            set->setSelection(std::move(only), false);
            replay(changedWidgets);
            clearFacePreviews();
            set->clear(false, false);
        }
        if (reselect)
            for (const std::unique_ptr<Selection>& selection : kept) set->select(selection.get(), false);
    }

    if (steps && steps->afterUndo) steps->afterUndo(*this, faces);
    redisplay(faces);
}

void AttributeCommand::redo()
{
    if (!panel || changedWidgets.empty() || !model) return;
    const AttributeCommandSteps* steps = panelKind ? panelKind->steps : nullptr;
    if (steps && steps->beforeRedo) steps->beforeRedo(*this);
    for (const WidgetValue& value : newValues) value.applyToWidget();
    // The records applied to are selected again, so that a selection changed since
    // the undo does not take the values elsewhere.
    SelectionSet* set = model->getSelectionSet();
    sealOldValues();
    std::vector<fltapi::Record*> records;
    if (set) records.reserve(oldEntries.size());
    for (const OldEntry& entry : oldEntries)
        if (set && entry.record.valid()) records.push_back(entry.record.get());
    if (!records.empty())
    {
        std::unique_ptr<Selection> applied(makeFromRecords(modeOfRecord(records.front()), records, sync));
        if (applied && set->wouldChange(applied.get())) set->setSelection(std::move(applied), false);
    }
    replay(changedWidgets);
    clearFacePreviews();
    AttributeCommandSteps::Records faces;
    if (steps && steps->redo) steps->redo(*this, faces);
    redisplay(faces);
}

void AttributeCommand::replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord)
{
    sealOldValues();
    if (newRecord && newRecord != oldRecord && !indexSlots.empty())
        if (const uint32_t found = indexSlots[findSlot(oldRecord)])
        {
            unindex(oldRecord);
            OldEntry& entry = oldEntries[found - 1];
            if (indexSlots[findSlot(newRecord)])
                entry.record = nullptr; // the entry `newRecord` has stays
            else
            {
                entry.record = newRecord;
                indexEntry(found - 1);
            }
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

std::string AttributeCommand::getDescriptionText() const { return attributes::applyAttributesDescription(); }
