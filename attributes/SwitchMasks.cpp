// The masks of a switch as values, their labels, and the switch operations of
// scripts: each reads the selected switch or applies a changed mask set to it through
// the switch's field table, without a panel.
#include <attributes/AttributeFields.h>
#include <attributes/AttributePanels.h>
#include <attributes/SwitchMasks.h>

#include <selection/Selection.h>

#include <framework/base/Messenger.h>

#include <fltapi/LodSwitchDofRecords.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

SwitchMaskSet SwitchMaskSet::of(const fltapi::SwitchRecord& record)
{
    SwitchMaskSet set;
    const int count = static_cast<int>(record.getNumPrimaryChildren());
    std::vector<fltapi::Record*> children;
    children.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) children.push_back(record.getPrimaryChild(i));
    set.children = children.size();
    for (const auto& mask : record.getChildMasks())
    {
        std::vector<bool> flags(children.size());
        for (size_t c = 0; c < children.size(); ++c)
        {
            const auto found = mask.find(children[c]);
            flags[c] = found == mask.end() || found->second;
        }
        set.masks.push_back(std::move(flags));
    }
    set.active = record.getCurrentMask();
    return set;
}

ScriptValue SwitchMaskSet::toValue() const
{
    std::string text;
    for (const auto& mask : masks)
    {
        for (bool flag : mask) text += flag ? '1' : '0';
        text += ';';
    }
    ScriptValue value = ScriptValue::ofText(text);
    value.number = active;
    return value;
}

bool SwitchMaskSet::fromValue(const ScriptValue& value, SwitchMaskSet& set)
{
    if (value.type != ScriptValue::STRING || (!value.text.empty() && value.text.back() != ';')) return false;
    SwitchMaskSet made;
    std::vector<bool> mask;
    for (char c : value.text)
    {
        if (c == ';')
        {
            made.masks.push_back(std::move(mask));
            mask.clear();
        }
        else if (c == '0' || c == '1')
            mask.push_back(c == '1');
        else
            return false;
    }
    made.children = made.masks.empty() ? 0 : made.masks.front().size();
    made.active = switchIndexOf(value.number);
    set = std::move(made);
    return true;
}

void SwitchMaskSet::setCount(int count)
{
    if (count < 1) return;
    const size_t wanted = static_cast<size_t>(count);
    if (wanted > masks.size())
        masks.resize(wanted, std::vector<bool>(children, true));
    else if (wanted < masks.size())
    {
        masks.resize(wanted);
        if (!hasActive()) active = count - 1;
    }
}

void SwitchMaskSet::insertMask(int at)
{
    const size_t place = std::min(static_cast<size_t>(std::max(at, 0)), masks.size());
    masks.insert(masks.begin() + static_cast<std::ptrdiff_t>(place), std::vector<bool>(children, true));
    active = static_cast<int>(place);
}

void SwitchMaskSet::eraseMask(int at)
{
    const int count = static_cast<int>(masks.size());
    if (at < 0 || at >= count || count < 2) return;
    masks.erase(masks.begin() + at);
    active = at < count - 1 ? at : count - 2;
}

std::string switchBitLabel(int mask, int child)
{
    return "Child Enabled (mask " + std::to_string(mask) + ", child " + std::to_string(child) + ")";
}

namespace {

/// A number written as `switchBitLabel` writes it at `at` of `text`: digits, no
/// leading zero, below 10^9. Moves `at` past it.
bool readLabelNumber(const std::string& text, size_t& at, int& number)
{
    const size_t start = at;
    long long value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9)
        value = value * 10 + (text[at++] - '0');
    if (at == start || (text[start] == '0' && at - start > 1)) return false;
    number = static_cast<int>(value);
    return true;
}

bool readLabelWord(const std::string& text, size_t& at, const char* word)
{
    const std::string expected = word;
    if (text.compare(at, expected.size(), expected) != 0) return false;
    at += expected.size();
    return true;
}

} // namespace

bool parseSwitchBitLabel(const std::string& upper, int& mask, int& child)
{
    size_t at = 0;
    return readLabelWord(upper, at, "CHILD ENABLED (MASK ") && readLabelNumber(upper, at, mask) &&
           readLabelWord(upper, at, ", CHILD ") && readLabelNumber(upper, at, child) && readLabelWord(upper, at, ")") &&
           at == upper.size();
}

int switchIndexOf(double value)
{
    if (!(value == value)) return 0;
    const double whole = std::trunc(value);
    if (whole < -2147483648.0) return -2147483647 - 1;
    if (whole > 2147483647.0) return 2147483647;
    return static_cast<int>(whole);
}

// ---------------------------------------------------------------------------
// The switch operations of scripts

namespace {

void switchWarning(const std::string& text) { Messenger::instance()->warning(text, true); }

/// Applies `set` to the selected switch as one undoable command.
void applyMaskSet(ModelBase* model, const SwitchMaskSet& set)
{
    const AttributePanelKind* kind = findAttributePanelKind(attributePanelKinds(), SWITCH_MODE, 0);
    if (!kind || !kind->fields) return;
    attributes::applyAttributeFields(model, *kind, {{&switchMasksField(), set.toValue(), 0}}, false);
}

bool isMaskIndex(const SwitchMaskSet& set, int mask) { return mask >= 0 && mask < static_cast<int>(set.masks.size()); }

/// Writes `bits` into mask `mask` of `set`; false, with a warning, for a text that is
/// not one '0' or '1' per child (the mask is left as it was).
bool setBits(SwitchMaskSet& set, int mask, const std::string& bits)
{
    if (bits.size() != set.children)
    {
        switchWarning("Invalid switch mask length.");
        return false;
    }
    // Checked whole before anything is written.
    if (bits.find_first_not_of("01") != std::string::npos)
    {
        switchWarning("Invalid switch mask.");
        return false;
    }
    for (size_t i = 0; i < bits.size(); ++i) set.masks[static_cast<size_t>(mask)][i] = bits[i] == '1';
    return true;
}

} // namespace

namespace switchmasks {

int currentMaskIndex(const fltapi::SwitchRecord& record) { return record.getCurrentMask(); }

bool state(const fltapi::SwitchRecord& record, int mask, int child)
{
    const SwitchMaskSet set = SwitchMaskSet::of(record);
    if (!isMaskIndex(set, mask))
    {
        switchWarning("Invalid switch mask index.");
        return false;
    }
    if (child < 0 || child >= static_cast<int>(set.children))
    {
        switchWarning("Invalid switch child number.");
        return false;
    }
    return set.masks[static_cast<size_t>(mask)][static_cast<size_t>(child)];
}

std::string maskText(const fltapi::SwitchRecord& record, int mask)
{
    const SwitchMaskSet set = SwitchMaskSet::of(record);
    if (!isMaskIndex(set, mask))
    {
        switchWarning("Invalid switch mask index.");
        return std::string();
    }
    std::string bits;
    for (bool flag : set.masks[static_cast<size_t>(mask)]) bits += flag ? '1' : '0';
    return bits;
}

int maskCount(const fltapi::SwitchRecord& record) { return static_cast<int>(SwitchMaskSet::of(record).masks.size()); }

void setActiveMask(ModelBase* model, fltapi::SwitchRecord& record, int index)
{
    SwitchMaskSet set = SwitchMaskSet::of(record);
    if (!isMaskIndex(set, index))
    {
        switchWarning("Invalid switch mask index.");
        return;
    }
    set.active = index;
    applyMaskSet(model, set);
}

void setMask(ModelBase* model, fltapi::SwitchRecord& record, int mask, const std::string& bits)
{
    SwitchMaskSet set = SwitchMaskSet::of(record);
    if (!isMaskIndex(set, mask))
    {
        switchWarning("Invalid switch mask index.");
        return;
    }
    if (setBits(set, mask, bits)) applyMaskSet(model, set);
}

void deleteMask(ModelBase* model, fltapi::SwitchRecord& record, int mask)
{
    SwitchMaskSet set = SwitchMaskSet::of(record);
    if (!isMaskIndex(set, mask))
    {
        switchWarning("Invalid switch mask index.");
        return;
    }
    // The only mask is never deleted: nothing to apply.
    if (set.masks.size() < 2)
    {
        Messenger::instance()->warning("A switch must have at least one mask.");
        return;
    }
    const int current = record.getCurrentMask();
    set.eraseMask(mask);
    // The current mask stays with its mask; deleted, the one after it is current.
    const int keep = mask < current ? current - 1 : current;
    if (isMaskIndex(set, keep)) set.active = keep;
    applyMaskSet(model, set);
}

void addMask(ModelBase* model, fltapi::SwitchRecord& record, const std::string& bits, int index)
{
    SwitchMaskSet set = SwitchMaskSet::of(record);
    const int count = static_cast<int>(set.masks.size());
    if (index < -1 || index >= count)
    {
        switchWarning("Invalid switch mask index.");
        return;
    }
    const int current = record.getCurrentMask();
    const int at = index >= 0 ? index : count;
    set.insertMask(at);
    // A refused mask text leaves the new mask with every child on; it is added all the same.
    setBits(set, at, bits);
    // The current mask moves on with its mask.
    const int keep = index >= 0 && index <= current ? current + 1 : current;
    if (isMaskIndex(set, keep)) set.active = keep;
    applyMaskSet(model, set);
}

} // namespace switchmasks
