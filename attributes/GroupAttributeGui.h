// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_GROUPATTRIBUTEGUI
#define ZELK_ATTRIBUTES_GROUPATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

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

    /// The items of the Sequence choice, in item order.
    enum Sequence
    {
        SEQUENCE_NONE,
        SEQUENCE_FORWARD,
        SEQUENCE_BACKWARD
    };
};

#endif
