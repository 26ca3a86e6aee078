// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_SWITCHMASKS
#define ZELK_ATTRIBUTES_SWITCHMASKS 1

#include <framework/AttributeValues.h>

#include <string>
#include <vector>

class ModelBase;
struct AttributeField;
namespace fltapi {
class SwitchRecord;
}

/// The masks of a switch as values: per mask one flag per primary child, in child
/// order, and the active (current) mask; -1 or beyond the masks when none is. What
/// the panel's grid edits before Apply, and what an apply writes into the switch.
struct SwitchMaskSet
{
    std::vector<std::vector<bool>> masks;
    int active = -1;
    /// The primary children of the switch: the length of a new mask.
    size_t children = 0;

    /// The masks `record` holds (a child a mask does not name is on).
    static SwitchMaskSet of(const fltapi::SwitchRecord& record);

    /// As one attribute value: one '1' or '0' per child and a ';' after each mask,
    /// the active mask as its number.
    ScriptValue toValue() const;
    /// The masks of `value`; false for a text that is no mask set.
    static bool fromValue(const ScriptValue& value, SwitchMaskSet& set);

    bool hasActive() const { return active >= 0 && active < static_cast<int>(masks.size()); }
    /// `count` masks: more are added after the last one with every child on, fewer drop
    /// the last ones. The active mask stays while it exists; else the last one is active.
    void setCount(int count);
    /// A new mask with every child on at `at` (0 to the number of masks); it becomes active.
    void insertMask(int at);
    /// Mask `at` goes; the one after it becomes active, after the last one the new last.
    void eraseMask(int at);
};

/// The row of a switch's masks as one value (`SwitchMaskSet::toValue`), named in
/// scripts by the mask count, the active mask and the single bits; an apply of it
/// keeps the switch's bytes for its undo.
const AttributeField& switchMasksField();

// The labels of a switch's masks in scripts and script lines.
/// "Child Enabled (mask 0, child 2)".
std::string switchBitLabel(int mask, int child);
/// The mask and child of a bit label in upper case ("CHILD ENABLED (MASK 0, CHILD 2)"),
/// written exactly so; false for any other text.
bool parseSwitchBitLabel(const std::string& upper, int& mask, int& child);
/// A script's number as an index: its integer part, held to the range of int.
int switchIndexOf(double value);
/// The most masks a mask count set by label makes: each mask is a row of widgets.
const int SWITCH_MASK_COUNT_LIMIT = 4096;

/// The switch operations of scripts on the one selected switch `record` of `model`:
/// no widget. Refusals are warnings with a neutral result; a change is applied as
/// the panel's Apply does, one undoable command recorded as zelk.applyAttributes.
namespace switchmasks {
int currentMaskIndex(const fltapi::SwitchRecord& record);
bool state(const fltapi::SwitchRecord& record, int mask, int child);
std::string maskText(const fltapi::SwitchRecord& record, int mask);
int maskCount(const fltapi::SwitchRecord& record);
void setActiveMask(ModelBase* model, fltapi::SwitchRecord& record, int index);
/// `bits`: one '0' or '1' per child in child order.
void setMask(ModelBase* model, fltapi::SwitchRecord& record, int mask, const std::string& bits);
void deleteMask(ModelBase* model, fltapi::SwitchRecord& record, int mask);
/// A new mask from `bits` before mask `index`, or after the last one for -1.
void addMask(ModelBase* model, fltapi::SwitchRecord& record, const std::string& bits, int index);
} // namespace switchmasks

#endif
