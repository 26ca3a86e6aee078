// The group panel's fill and applier: name, replications and the animation of the
// group's children.
#include <attributes/AttributeTool.h>
#include <attributes/Replications.h>
#include <attributes/GroupAttributeGui.h>
#include <attributes/StoredNumbers.h>

#include <selection/NodeSelections.h>

#include <display/Sync.h>

#include <framework/ModelBase.h>

#include <fltapi/AncillaryRecords.h>
#include <fltapi/FltFile.h>
#include <fltapi/PrimaryRecords.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using attributes::replicationsOf;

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

} // namespace

void AttributeTool::fillGroupAttributes(GroupSelection* selection, const bool& show)
{
    if (!selection) return;
    GroupAttributeGui* gui = usePanel<GroupAttributeGui>();
    const GroupSelection::Records& groups = selection->getRecords();
    auto it = groups.begin();
    if (it != groups.end())
    {
        const GroupRecord* first = *it;
        for (Fl_Widget* widget : {static_cast<Fl_Widget*>(gui->name), static_cast<Fl_Widget*>(gui->replications),
                                  static_cast<Fl_Widget*>(gui->sequence), static_cast<Fl_Widget*>(gui->loopCount),
                                  static_cast<Fl_Widget*>(gui->loopDuration),
                                  static_cast<Fl_Widget*>(gui->lastFrameDuration), static_cast<Fl_Widget*>(gui->swing)})
            setNormalLook(widget);
        const std::string name = first->getName();
        gui->name->value(name.c_str());
        const int sequence = groupSequenceOf(first);
        gui->sequence->value(sequence);
        gui->setAnimationActive(sequence != GroupAttributeGui::SEQUENCE_NONE);
        // Both flags: "Forward" is shown in the colour of a value the choice cannot
        // hold, so that it reads as none and a script applying it back changes nothing.
        if (!groupMatchesSequence(first, sequence)) gui->sequence->color(FL_DARK3);
        gui->swing->value(first->isSwingAnimation());
        gui->loopCount->value(groupLoopCountOf(first));
        gui->loopDuration->value(first->getLoopDuration());
        gui->lastFrameDuration->value(first->getLastFrameDuration());
        gui->replications->value(replicationsOf(first));

        for (++it; it != groups.end(); ++it)
        {
            const GroupRecord* group = *it;
            if (group->getName() != name) setMixedLook(gui->name);
            if (!groupMatchesSequence(group, sequence))
            {
                setMixedLook(gui->sequence);
                gui->setAnimationActive(false);
            }
            if (group->isSwingAnimation() != first->isSwingAnimation()) setMixedLook(gui->swing);
            if (groupLoopCountOf(group) != groupLoopCountOf(first)) setMixedLook(gui->loopCount);
            if (group->getLoopDuration() != first->getLoopDuration()) setMixedLook(gui->loopDuration);
            if (group->getLastFrameDuration() != first->getLastFrameDuration()) setMixedLook(gui->lastFrameDuration);
            if (replicationsOf(group) != replicationsOf(first)) setMixedLook(gui->replications);
        }
    }
    showPanel(show);
}

void AttributeTool::applyGroupAttributes(GroupSelection* selection)
{
    auto* gui = dynamic_cast<GroupAttributeGui*>(getPanel());
    if (!selection || !gui || !model) return;
    AttributeCommand* cmd = getCommand();

    // Values the fields cannot hold are refused for every group, before anything is written.
    int32_t loopCount = 0;
    float loopDuration = 0.0f, lastFrameDuration = 0.0f;
    int replications = 0;
    const bool loopCountOk = !isChanged(gui->loopCount) || attributes::integerField(*this, gui->loopCount, INT32_MIN, INT32_MAX, loopCount);
    const bool loopDurationOk =
        !isChanged(gui->loopDuration) || attributes::floatField(*this, gui->loopDuration, loopDuration);
    const bool lastFrameOk =
        !isChanged(gui->lastFrameDuration) || attributes::floatField(*this, gui->lastFrameDuration, lastFrameDuration);
    // The count is a signed 16-bit number in the file; 0 or less means none.
    const bool replicationsOk =
        !isChanged(gui->replications) || attributes::integerField(*this, gui->replications, INT32_MIN, 32767, replications);

    // The selection may change under a rename (the selection list is refreshed).
    const std::vector<osg::ref_ptr<GroupRecord>> groups(selection->getRecords().begin(), selection->getRecords().end());
    Sync::RecordSet changed;
    for (const osg::ref_ptr<GroupRecord>& held : groups)
    {
        GroupRecord* group = held.get();
        if (group->isExternallyReferenced())
        {
            refuse("Can't apply attributes to externally referenced geometry.");
            continue;
        }
        if (isChanged(gui->name))
        {
            applyName(group, gui->name);
        }
        if (isChanged(gui->sequence))
        {
            if (cmd) cmd->addOldValue(group, WidgetValue(gui->sequence, groupSequenceOf(group)));
            const uint32_t bits = GroupRecord::FORWARD_ANIMATION | GroupRecord::BACKWARD_ANIMATION;
            const int64_t before = group->getField<uint32_t>(16) & bits;
            int64_t stored = 0;
            if (!cmd && gui->rememberedFields.replayValue(group, gui->sequence, before, stored))
                group->setField<uint32_t>(16, (group->getField<uint32_t>(16) & ~bits) | static_cast<uint32_t>(stored));
            else
            {
                const int item = gui->sequence->value();
                group->setForwardAnimation(item == GroupAttributeGui::SEQUENCE_FORWARD);
                group->setBackwardAnimation(item == GroupAttributeGui::SEQUENCE_BACKWARD);
            }
            if (cmd)
            {
                gui->rememberedFields.remember(group, gui->sequence, before, group->getField<uint32_t>(16) & bits);
                cmd->addNewValue(WidgetValue(gui->sequence, groupSequenceOf(group)));
            }
        }
        if (isChanged(gui->swing))
        {
            if (cmd) cmd->addOldValue(group, WidgetValue(gui->swing, group->isSwingAnimation()));
            group->setSwingAnimation(gui->swing->value() != 0);
            if (cmd) cmd->addNewValue(WidgetValue(gui->swing, group->isSwingAnimation()));
        }
        if (isChanged(gui->loopCount) && loopCountOk)
        {
            if (cmd) cmd->addOldValue(group, WidgetValue(gui->loopCount, static_cast<double>(groupLoopCountOf(group))));
            group->setField<int32_t>(32, loopCount);
            if (cmd) cmd->addNewValue(WidgetValue(gui->loopCount, static_cast<double>(groupLoopCountOf(group))));
        }
        if (isChanged(gui->loopDuration) && loopDurationOk)
        {
            if (cmd)
                cmd->addOldValue(group, WidgetValue(gui->loopDuration, static_cast<double>(group->getLoopDuration())));
            group->setLoopDuration(loopDuration);
            if (cmd) cmd->addNewValue(WidgetValue(gui->loopDuration, static_cast<double>(group->getLoopDuration())));
        }
        if (isChanged(gui->lastFrameDuration) && lastFrameOk)
        {
            if (cmd)
                cmd->addOldValue(group, WidgetValue(gui->lastFrameDuration,
                                                       static_cast<double>(group->getLastFrameDuration())));
            group->setLastFrameDuration(lastFrameDuration);
            if (cmd)
                cmd->addNewValue(WidgetValue(gui->lastFrameDuration,
                                                static_cast<double>(group->getLastFrameDuration())));
        }
        if (isChanged(gui->replications) && replicationsOk)
        {
            if (cmd)
                cmd->addOldValue(group, WidgetValue(gui->replications, static_cast<double>(replicationsOf(group))));
            gui->removedReplicates.setReplications(group, replications);
            if (cmd)
                cmd->addNewValue(WidgetValue(gui->replications, static_cast<double>(replicationsOf(group))));
        }
        changed.insert(group);
    }
    if (sync && !changed.empty()) sync->updateRecords(changed, true, true, true);
    markModified();
}
