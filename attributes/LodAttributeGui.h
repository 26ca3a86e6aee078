// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_LODATTRIBUTEGUI
#define ZELK_ATTRIBUTES_LODATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Value_Input;
class Fl_Widget;

/// The attribute panel of LOD records: name, the switch-in and switch-out distances
/// with the transition range and two range flags, and the LOD centre with its freeze
/// flag and a button that takes the centre from the selection pivot.
class LodAttributeGui : public AttributeGui
{
public:
    LodAttributeGui() = default;
    /// Hides and deletes the window (and with it every widget).
    ~LodAttributeGui() override;

    /// Creates the window "LOD record" and its widgets; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override { return apply; }

    /// "Get From Pivot": with a tool, the centre fields take the selection pivot and
    /// are marked changed (x, y, z), so that the next Apply writes all three.
    static void onGetFromPivot(Fl_Widget* button, void* = nullptr);
    /// Writes the selection pivot of the tool's document, in world coordinates, into
    /// the centre fields. Nothing without a tool, or when the tool's panel is no LOD panel.
    void centerFromPivot();

    Fl_Double_Window* window = nullptr;
    Fl_Input* name = nullptr;
    Fl_Value_Input* switchIn = nullptr;
    Fl_Value_Input* switchOut = nullptr;
    Fl_Value_Input* transition = nullptr;
    Fl_Check_Button* usePreviousSlantRange = nullptr;
    Fl_Check_Button* additiveLodsBelow = nullptr;
    Fl_Value_Input* centerX = nullptr;
    Fl_Value_Input* centerY = nullptr;
    Fl_Value_Input* centerZ = nullptr;
    Fl_Check_Button* freezeCenter = nullptr;
    Fl_Button* apply = nullptr;
};

#endif
