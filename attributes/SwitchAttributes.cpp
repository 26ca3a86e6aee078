// The attributes of switch records: the name, the mask count and the active mask as
// rows, and the masks as one value that the panel's grid, the labels of single mask
// bits and the switch functions of scripts all write. An apply of the masks keeps the
// switch's bytes for its undo, so that undo gives exactly the record it took, also
// where the masks carry bits of no child or words wider than the children need.
#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>
#include <attributes/SwitchAttributeGui.h>
#include <attributes/SwitchMasks.h>

#include <selection/NodeSelections.h>

#include <display/DisplaySync.h>

#include <framework/base/Messenger.h>
#include <framework/base/Util.h>
#include <framework/base/ostringstream.h>

#include <fltapi/LodSwitchDofRecords.h>
#include <fltapi/Record.h>

#include <FL/Fl_Scroll.H>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace {

using fltapi::SwitchRecord;

/// The bytes of a switch before an apply of its masks.
struct SwitchBytes : osg::Referenced
{
    std::vector<unsigned char> bytes;
};

std::vector<unsigned char> switchBytesOf(const SwitchRecord& record)
{
    const unsigned char* data = record.getData();
    return data ? std::vector<unsigned char>(data, data + record.getDataLength()) : std::vector<unsigned char>();
}

/// Gives `record` the stored bytes, keeping its own ID: the name is the name field's,
/// which the command puts back on its own.
void restoreSwitchBytes(SwitchRecord& record, const std::vector<unsigned char>& bytes)
{
    if (bytes.size() < 32 || !record.getData()) return;
    unsigned char* buffer = fltapi::allocateRecordData(SwitchRecord::OPCODE, bytes.size());
    std::memcpy(buffer + 4, bytes.data() + 4, bytes.size() - 4);
    if (record.getDataLength() >= 12) std::memcpy(buffer + 4, record.getData() + 4, 8);
    record.setData(buffer);
}

/// Masks the switch can take: at least one, each with exactly one flag per primary child
/// (masks of another switch are never written into this one).
bool masksFit(const SwitchRecord& record, const SwitchMaskSet& set)
{
    if (set.masks.empty()) return false;
    for (const auto& mask : set.masks)
        if (mask.size() != record.getNumPrimaryChildren()) return false;
    return true;
}

/// Writes `set` into `record`: the masks when they fit and differ, the active mask when
/// it is one of the record's. False when the record's bytes stay as they were.
bool writeMasks(SwitchRecord& record, const SwitchMaskSet& set)
{
    const std::vector<unsigned char> before = switchBytesOf(record);
    // Masks as the switch has them are not written again: the record keeps its own layout.
    if (masksFit(record, set))
    {
        const SwitchMaskSet now = SwitchMaskSet::of(record);
        if (now.masks != set.masks)
        {
            SwitchRecord::ChildMasks masks(set.masks.size());
            for (size_t m = 0; m < set.masks.size(); ++m)
                for (size_t c = 0; c < set.masks[m].size(); ++c)
                    masks[m][record.getPrimaryChild(static_cast<int>(c))] = set.masks[m][c];
            record.replaceChildMasks(masks);
        }
    }
    if (set.active >= 0 && set.active < record.getNumberOfMasks() && set.active != record.getCurrentMask())
        record.setCurrentMask(static_cast<uint32_t>(set.active));
    return switchBytesOf(record) != before;
}

/// The script line's part of an apply of the masks: the mask count (and the active
/// mask with it: a mask count set by label may move it) when it changed, else the
/// active mask when it changed; then the bits that changed, every bit after a new count.
void masksScriptPairs(const ScriptValue& old, const ScriptValue& applied, std::string& pairs)
{
    SwitchMaskSet before, after;
    if (!SwitchMaskSet::fromValue(old, before) || !SwitchMaskSet::fromValue(applied, after)) return;
    // The active mask the record took: one of its masks, else its own held to them.
    if (!after.hasActive() && !after.masks.empty())
        after.active = static_cast<int>(std::min(static_cast<uint32_t>(before.active),
                                                 static_cast<uint32_t>(after.masks.size() - 1)));
    zelk::ostringstream line;
    const bool count = before.masks.size() != after.masks.size();
    if (count) line << ", " << Util::quoteLuaString("Mask Count") << ", " << after.masks.size();
    if (count || after.active != before.active)
        line << ", " << Util::quoteLuaString("Active Mask") << ", " << after.active;
    for (size_t m = 0; m < after.masks.size(); ++m)
        for (size_t c = 0; c < after.masks[m].size(); ++c)
        {
            const bool flag = after.masks[m][c];
            if (!count && m < before.masks.size() && c < before.masks[m].size() && before.masks[m][c] == flag)
                continue;
            line << ", " << Util::quoteLuaString(switchBitLabel(static_cast<int>(m), static_cast<int>(c))) << ", "
                 << (flag ? "true" : "false");
        }
    pairs += line.str();
}

} // namespace

const AttributeField& switchMasksField()
{
    static const AttributeField field = [] {
        AttributeField made;
        made.label = "Masks";
        made.type = AttributeField::TEXT;
        made.read = [](const fltapi::Record& record, int) {
            return SwitchMaskSet::of(static_cast<const SwitchRecord&>(record)).toValue();
        };
        made.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
            SwitchMaskSet set;
            return SwitchMaskSet::fromValue(value, set) && writeMasks(static_cast<SwitchRecord&>(record), set);
        };
        made.keep = [](const fltapi::Record& record, int) {
            const auto& own = static_cast<const SwitchRecord&>(record);
            KeptValue kept;
            kept.value = SwitchMaskSet::of(own).toValue();
            osg::ref_ptr<SwitchBytes> bytes = new SwitchBytes;
            bytes->bytes = switchBytesOf(own);
            kept.object = bytes;
            return kept;
        };
        made.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
            if (const auto* bytes = dynamic_cast<const SwitchBytes*>(kept.object.get()))
                restoreSwitchBytes(static_cast<SwitchRecord&>(record), bytes->bytes);
        };
        made.scriptPairs = &masksScriptPairs;
        return made;
    }();
    return field;
}

namespace {

const SwitchRecord* onlySwitch(const std::vector<fltapi::Record*>& records)
{
    return records.size() == 1 ? dynamic_cast<const SwitchRecord*>(records.front()) : nullptr;
}

std::string refuseSwitches(const std::vector<fltapi::Record*>& records)
{
    return records.size() == 1 ? std::string() : "Can't handle attributes for more than one switch node at a time.";
}

/// A script's number for a mask count or an active mask; another type counts as 0.
double numberOf(const ScriptValue& value) { return value.type == ScriptValue::NUMBER ? value.number : 0.0; }

/// The mask count, the active mask and the single bits of `values`, as the panel sets
/// them one after another: each new count adds or drops masks before the active mask
/// and the bits are set.
void takeSwitchValues(const std::vector<fltapi::Record*>& records, std::map<std::string, ScriptValue>& values,
                      std::vector<FieldChange>& changes, std::vector<std::string>& refused)
{
    const SwitchRecord* record = onlySwitch(records);
    if (!record) return;
    SwitchMaskSet set = SwitchMaskSet::of(*record);
    bool changed = false;
    if (auto found = values.find("MASK COUNT"); found != values.end())
    {
        const int number = switchIndexOf(numberOf(found->second));
        if (number < 1 || number > SWITCH_MASK_COUNT_LIMIT)
        {
            Messenger::instance()->warning("Invalid number of switch masks specified.", true);
            refused.push_back(found->first);
        }
        else if (number != static_cast<int>(set.masks.size()))
        {
            set.setCount(number);
            changed = true;
        }
        values.erase(found);
    }
    if (auto found = values.find("ACTIVE MASK"); found != values.end())
    {
        const double value = numberOf(found->second);
        const int number = switchIndexOf(value);
        const bool mask = number >= 0 && number < static_cast<int>(set.masks.size());
        if (!std::isfinite(value) || (number != set.active && !mask))
            refused.push_back(found->first);
        else if (number != set.active)
        {
            set.active = number;
            changed = true;
        }
        values.erase(found);
    }
    for (auto it = values.begin(); it != values.end();)
    {
        int mask = 0, child = 0;
        if (!parseSwitchBitLabel(it->first, mask, child) || mask >= static_cast<int>(set.masks.size()) ||
            child >= static_cast<int>(set.children))
        {
            ++it;
            continue;
        }
        const ScriptValue& value = it->second;
        if (value.type == ScriptValue::NUMBER && !std::isfinite(value.number))
        {
            zelk::ostringstream text;
            text << "Invalid value " << value.number << " for attribute " << it->first;
            Messenger::instance()->warning(text.str());
        }
        if (value.type == ScriptValue::BOOLEAN || (value.type == ScriptValue::NUMBER && std::isfinite(value.number)))
        {
            // A number is on when its integer part is not 0: 0.7 stays off.
            set.masks[static_cast<size_t>(mask)][static_cast<size_t>(child)] =
                value.type == ScriptValue::BOOLEAN ? value.flag : std::trunc(value.number) != 0.0;
            changed = true;
        }
        else
            refused.push_back(it->first);
        it = values.erase(it);
    }
    if (changed) changes.push_back({&switchMasksField(), set.toValue(), 0});
}

bool readSwitchBit(const std::vector<fltapi::Record*>& records, const std::string& label, ScriptValue& value)
{
    const SwitchRecord* record = onlySwitch(records);
    int mask = 0, child = 0;
    if (!record || !parseSwitchBitLabel(label, mask, child)) return false;
    const SwitchMaskSet set = SwitchMaskSet::of(*record);
    if (mask >= static_cast<int>(set.masks.size()) || child >= static_cast<int>(set.children)) return false;
    value = ScriptValue::ofFlag(set.masks[static_cast<size_t>(mask)][static_cast<size_t>(child)]);
    return true;
}

void showSwitchGrid(AttributeTool&, AttributeGui& panel, const std::vector<fltapi::Record*>& records)
{
    auto* gui = dynamic_cast<SwitchAttributeGui*>(&panel);
    if (const SwitchRecord* record = onlySwitch(records); gui && record) gui->showMasks(SwitchMaskSet::of(*record));
}

void switchGridChanges(AttributeTool& tool, AttributeGui& panel, std::vector<FieldChange>& changes)
{
    auto* gui = dynamic_cast<SwitchAttributeGui*>(&panel);
    if (gui && tool.isChanged(gui->maskArea)) changes.push_back({&switchMasksField(), gui->pending.toValue(), 0});
}

/// The display shows the children of the current masks.
void redisplaySwitches(AttributeWrite& write, const std::vector<fltapi::Record*>& records)
{
    if (!write.sync || records.empty()) return;
    write.sync->updateRecords(Sync::RecordSet(records.begin(), records.end()), true, true, true);
}

/// A row of the mask count or the active mask: read from the record; written as the
/// masks value with that count or that active mask.
template <bool Count>
AttributeField maskNumberField(const char* label)
{
    AttributeField field;
    field.label = label;
    field.type = AttributeField::NUMBER;
    field.integer = true;
    field.minimum = Count ? 1 : 0;
    field.maximum = Count ? SWITCH_MASK_COUNT_LIMIT : 2147483647.0;
    field.read = [](const fltapi::Record& record, int) {
        const SwitchMaskSet set = SwitchMaskSet::of(static_cast<const SwitchRecord&>(record));
        return ScriptValue::ofNumber(Count ? static_cast<double>(set.masks.size()) : set.active);
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        auto& own = static_cast<SwitchRecord&>(record);
        SwitchMaskSet set = SwitchMaskSet::of(own);
        if (Count)
            set.setCount(switchIndexOf(value.number));
        else
            set.active = switchIndexOf(value.number);
        return writeMasks(own, set);
    };
    field.keep = switchMasksField().keep;
    field.restore = switchMasksField().restore;
    return field;
}

} // namespace

const AttributeFieldTable& switchAttributeFields()
{
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<SwitchSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.refuseRecords = &refuseSwitches;
        made.redisplay = &redisplaySwitches;
        made.afterFill = &showSwitchGrid;
        made.takeScriptValues = &takeSwitchValues;
        made.readScriptLabel = &readSwitchBit;
        made.panelChanges = &switchGridChanges;
        made.fields = {
            attributes::nameField(),
            maskNumberField<true>("Mask Count"),
            maskNumberField<false>("Active Mask"),
        };
        return made;
    }();
    return table;
}
