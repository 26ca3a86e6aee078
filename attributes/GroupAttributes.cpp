// The attributes of group records: name, replications and the animation of the
// group's children.
#include <attributes/AttributeFields.h>
#include <attributes/AttributeTool.h>
#include <attributes/GroupAttributeGui.h>

#include <selection/NodeSelections.h>

#include <display/DisplaySync.h>

#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Choice.H>

#include <cstdint>
#include <vector>

namespace {

using fltapi::GroupRecord;

/// The Sequence item a group shows: forward wins when both flags are set.
int groupSequenceOf(const GroupRecord* group)
{
    if (group->isForwardAnimation()) return GroupAttributeGui::SEQUENCE_FORWARD;
    if (group->isBackwardAnimation()) return GroupAttributeGui::SEQUENCE_BACKWARD;
    return GroupAttributeGui::SEQUENCE_NONE;
}

/// Whether a group's flags are exactly those of a Sequence item; a group with both
/// flags matches none.
bool groupMatchesSequence(const GroupRecord* group, int item)
{
    const bool forward = group->isForwardAnimation(), backward = group->isBackwardAnimation();
    switch (item)
    {
    case GroupAttributeGui::SEQUENCE_FORWARD: return forward && !backward;
    case GroupAttributeGui::SEQUENCE_BACKWARD: return backward && !forward;
    case GroupAttributeGui::SEQUENCE_NONE: return !forward && !backward;
    default: return false;
    }
}

// The loop fields are stored as the format has them (a signed count); files before
// 15.8 have none, and read 0.
int32_t groupLoopCountOf(const GroupRecord* group) { return group->getField<int32_t>(32); }

const char* const SEQUENCE_ITEMS[] = {"None", "Forward", "Backward"};
constexpr uint32_t SEQUENCE_BITS = GroupRecord::FORWARD_ANIMATION | GroupRecord::BACKWARD_ANIMATION;

const GroupRecord& groupOf(const fltapi::Record& record) { return static_cast<const GroupRecord&>(record); }
GroupRecord& groupOf(fltapi::Record& record) { return static_cast<GroupRecord&>(record); }

AttributeField sequenceField()
{
    AttributeField field;
    field.label = "Animation Sequence";
    field.type = AttributeField::CHOICE;
    field.items = {SEQUENCE_ITEMS[0], SEQUENCE_ITEMS[1], SEQUENCE_ITEMS[2]};
    // A group with both flags shows a value the choice cannot hold: it reads as none,
    // so that a script applying it back changes nothing.
    field.read = [](const fltapi::Record& record, int) {
        const int item = groupSequenceOf(&groupOf(record));
        return groupMatchesSequence(&groupOf(record), item) ? ScriptValue::ofText(SEQUENCE_ITEMS[item]) : ScriptValue();
    };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        groupOf(record).setForwardAnimation(value.text == SEQUENCE_ITEMS[GroupAttributeGui::SEQUENCE_FORWARD]);
        groupOf(record).setBackwardAnimation(value.text == SEQUENCE_ITEMS[GroupAttributeGui::SEQUENCE_BACKWARD]);
        return true;
    };
    // The undo gives back both flags, which no item holds.
    field.keep = [](const fltapi::Record& record, int) {
        KeptValue kept;
        kept.value = ScriptValue::ofNumber(groupOf(record).getField<uint32_t>(16) & SEQUENCE_BITS);
        return kept;
    };
    field.restore = [](AttributeWrite&, fltapi::Record& record, const KeptValue& kept, int) {
        GroupRecord& group = groupOf(record);
        group.setField<uint32_t>(16, (group.getField<uint32_t>(16) & ~SEQUENCE_BITS) |
                                         static_cast<uint32_t>(kept.value.number));
    };
    return field;
}

AttributeField loopCountField()
{
    AttributeField field;
    field.label = "Animation Loop Count";
    field.type = AttributeField::NUMBER;
    field.integer = true;
    field.minimum = INT32_MIN;
    field.maximum = INT32_MAX;
    field.read = [](const fltapi::Record& record, int) { return ScriptValue::ofNumber(groupLoopCountOf(&groupOf(record))); };
    field.write = [](AttributeWrite&, fltapi::Record& record, const ScriptValue& value, int) {
        groupOf(record).setField<int32_t>(32, static_cast<int32_t>(value.number));
        return true;
    };
    return field;
}

/// The Sequence choice and the loop fields as the fill leaves them: a group with both
/// flags shows "Forward" (unless the groups disagree); the loop fields are active
/// while every group has the first group's animated sequence.
void showSequence(AttributeTool&, AttributeGui& panel, const std::vector<fltapi::Record*>& records)
{
    auto* gui = dynamic_cast<GroupAttributeGui*>(&panel);
    if (!gui || records.empty()) return;
    const int sequence = groupSequenceOf(&groupOf(*records.front()));
    bool agreed = true;
    for (size_t i = 1; i < records.size(); ++i) agreed = agreed && groupMatchesSequence(&groupOf(*records[i]), sequence);
    if (agreed) gui->sequence->value(sequence);
    gui->setAnimationActive(agreed && sequence != GroupAttributeGui::SEQUENCE_NONE);
}

void redisplayGroups(AttributeWrite& write, const std::vector<fltapi::Record*>& records)
{
    if (!write.sync || records.empty()) return;
    Sync::RecordSet changed(records.begin(), records.end());
    write.sync->updateRecords(changed, true, true, true);
}

} // namespace

const AttributeFieldTable& groupAttributeFields()
{
    static const AttributeFieldTable table = [] {
        AttributeFieldTable made;
        made.records = &attributes::recordsOf<GroupSelection>;
        made.refuseRecord = &attributes::refuseExternallyReferenced;
        made.redisplay = &redisplayGroups;
        made.afterFill = &showSequence;
        made.fields = {
            attributes::nameField(),
            sequenceField(),
            attributes::flagField<GroupRecord, &GroupRecord::isSwingAnimation, &GroupRecord::setSwingAnimation>(
                "Animation Swing"),
            loopCountField(),
            attributes::numberField<GroupRecord, &GroupRecord::getLoopDuration, &GroupRecord::setLoopDuration>(
                "Animation Loop Duration"),
            attributes::numberField<GroupRecord, &GroupRecord::getLastFrameDuration,
                                    &GroupRecord::setLastFrameDuration>("Animation Last Frame Duration"),
            attributes::replicationsField(),
        };
        return made;
    }();
    return table;
}
