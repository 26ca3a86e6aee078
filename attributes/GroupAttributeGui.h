// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_GROUPATTRIBUTEGUI
#define ZELK_ATTRIBUTES_GROUPATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>
#include <attributes/RememberedFields.h>
#include <attributes/Replications.h>

#include <fltapi/PrimaryRecords.h>

#include <osg/ref_ptr>

#include <map>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Value_Input;
class Fl_Widget;

/// The attribute panel of group records: name, replication count and the animation
/// of the group's children (sequence, loops, durations, swing).
class GroupAttributeGui : public AttributeGui
{
public:
    GroupAttributeGui() = default;
    /// Hides and deletes the window (and with it every widget).
    ~GroupAttributeGui() override;

    /// Creates the window "Group record" and its widgets; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override;

    /// The Sequence choice's action: the loop fields and Swing are active only for an
    /// animated sequence ("Forward" or "Backward"); then, with a tool, the choice is
    /// marked changed.
    static void onChoiceChanged(Fl_Widget* choice, void* = nullptr);
    /// Activates or deactivates Loop Count, Loop Duration, Last Frame Duration and Swing.
    void setAnimationActive(bool active);

    Fl_Double_Window* window = nullptr;
    Fl_Input* name = nullptr;
    Fl_Value_Input* replications = nullptr;
    Fl_Choice* sequence = nullptr;
    Fl_Value_Input* loopCount = nullptr;
    Fl_Value_Input* loopDuration = nullptr;
    Fl_Value_Input* lastFrameDuration = nullptr;
    Fl_Check_Button* swing = nullptr;
    Fl_Button* apply = nullptr;

    /// A Replicate record that this panel's apply took from a group, with its place
    /// among the group's children: an undo that gives the group its replications
    /// back puts this record back there, so that the file is as it was.
    attributes::RemovedReplicates removedReplicates;
    /// The animation flags this panel's apply found and left: a group with both the
    /// forward and the backward flag shows "Forward", which its undo could not give back.
    attributes::RememberedFields rememberedFields;

    /// The items of the Sequence choice, in item order.
    enum Sequence
    {
        SEQUENCE_NONE,
        SEQUENCE_FORWARD,
        SEQUENCE_BACKWARD
    };
};

#endif
