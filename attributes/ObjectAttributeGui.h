// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_OBJECTATTRIBUTEGUI
#define ZELK_ATTRIBUTES_OBJECTATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Value_Input;

/// The attribute panel of object records: name, transparency and the shading and
/// display flags, in one unlabelled group (so the attribute labels are the widgets' own).
class ObjectAttributeGui : public AttributeGui
{
public:
    ~ObjectAttributeGui() override;
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override { return apply; }
    /// Makes the window and its widgets; returns the window.
    Fl_Double_Window* build();

    Fl_Double_Window* window = nullptr;
    Fl_Input* name = nullptr;
    Fl_Value_Input* transparency = nullptr;
    Fl_Check_Button* flatShaded = nullptr;
    Fl_Check_Button* shadow = nullptr;
    Fl_Check_Button* illuminated = nullptr;
    Fl_Check_Button* displayInDaylight = nullptr;
    Fl_Check_Button* displayAtDusk = nullptr;
    Fl_Check_Button* displayAtNight = nullptr;
    Fl_Button* apply = nullptr;
};

#endif
