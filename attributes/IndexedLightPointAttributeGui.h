// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_INDEXEDLIGHTPOINTATTRIBUTEGUI
#define ZELK_ATTRIBUTES_INDEXEDLIGHTPOINTATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>
#include <attributes/Replications.h>

#include <fltapi/Record.h>

#include <osg/ref_ptr>

#include <map>

class Fl_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Output;
class Fl_Value_Input;
class Fl_Widget;

/// The attribute panel of indexed light points: name, the indexes of the light point
/// appearance and animation palette entries (with the entries' names beside them),
/// calligraphic draw order and replications. No tabs and no labelled boxes: the
/// attribute labels are the widgets' own.
class IndexedLightPointAttributeGui : public AttributeGui
{
public:
    IndexedLightPointAttributeGui() = default;
    /// Hides and deletes the window (and with it every widget).
    ~IndexedLightPointAttributeGui() override;

    /// Creates the window "Indexed ligt point record" and its widgets; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override { return apply; }

    /// The callback of the two index fields: with a tool, the field is marked changed
    /// and the names beside the indexes follow the typed values.
    static void indexChangedCallback(Fl_Widget* widget, void*);
    /// The names of the light point palette entries that the two indexes name, shown
    /// beside them (empty for -1 or an index no entry has). Nothing without a tool
    /// with a model, or when the tool's panel is no indexed light point panel.
    void updatePaletteNames();

    Fl_Double_Window* window = nullptr;
    Fl_Input* name = nullptr;
    Fl_Value_Input* appearanceIndex = nullptr;
    Fl_Value_Input* animationIndex = nullptr;
    Fl_Value_Input* drawOrder = nullptr;
    Fl_Value_Input* replications = nullptr;
    Fl_Output* appearanceName = nullptr;
    Fl_Output* animationName = nullptr;
    Fl_Button* apply = nullptr;
};

#endif
