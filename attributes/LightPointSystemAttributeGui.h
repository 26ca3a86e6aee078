// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_LIGHTPOINTSYSTEMATTRIBUTEGUI
#define ZELK_ATTRIBUTES_LIGHTPOINTSYSTEMATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Value_Input;

/// The attribute panel of light point systems: name, master intensity, the on/off
/// switch and the animation state of the light points below. No tabs and no labelled
/// boxes: the attribute labels are the widgets' own.
class LightPointSystemAttributeGui : public AttributeGui
{
public:
    LightPointSystemAttributeGui() = default;
    /// Hides and deletes the window (and with it every widget).
    ~LightPointSystemAttributeGui() override;

    /// Creates the (unlabelled) window and its widgets; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override { return apply; }

    Fl_Double_Window* window = nullptr;
    Fl_Input* name = nullptr;
    Fl_Value_Input* intensity = nullptr;
    Fl_Check_Button* enabled = nullptr;
    Fl_Choice* animationState = nullptr;
    Fl_Button* apply = nullptr;

    /// The items of the Animation State choice, in item order.
    enum AnimationStateItem
    {
        STATE_OFF,
        STATE_ON,
        STATE_RANDOM
    };
};

#endif
