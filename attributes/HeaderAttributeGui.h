// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_HEADERATTRIBUTEGUI
#define ZELK_ATTRIBUTES_HEADERATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

#include <osg/ref_ptr>

#include <map>
#include <memory>

class Fl_Button;
class Fl_Check_Button;
class Fl_Choice;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Output;
class Fl_Tabs;
class Fl_Value_Input;
class Fl_Value_Output;
class Fl_Widget;
namespace fltapi {
class HeaderRecord;
}
namespace attributes {
class ColorModeSnapshot;
}

/// The attribute panel of the header record: the database's name, units, flags,
/// versions and next node IDs on the page "General", its map projection on the page
/// "Projection".
class HeaderAttributeGui : public AttributeGui
{
public:
    HeaderAttributeGui();
    /// Hides and deletes the window (and with it every widget).
    ~HeaderAttributeGui() override;

    /// Creates the window and its widgets; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override;
    Fl_Tabs* getTabs() override;

    Fl_Double_Window* window = nullptr;
    Fl_Button* apply = nullptr;
    Fl_Tabs* tabs = nullptr;

    // General
    Fl_Input* name = nullptr;
    Fl_Choice* units = nullptr;
    Fl_Output* revisionDate = nullptr;
    Fl_Output* formatVersion = nullptr;
    Fl_Output* databaseVersion = nullptr;
    Fl_Check_Button* saveVertexNormals = nullptr;
    Fl_Check_Button* texturedWhite = nullptr;
    Fl_Check_Button* rgbMode = nullptr;
    /// Next IDs: polygon, object, group, LOD, DOF, switch, light point, light source,
    /// light point system.
    Fl_Value_Output* nextIds[9] = {};

    // Projection
    Fl_Choice* projection = nullptr;
    Fl_Choice* ellipsoid = nullptr;
    Fl_Value_Input* utmZone = nullptr;
    Fl_Value_Input* southwestLatitude = nullptr;
    Fl_Value_Input* northeastLatitude = nullptr;
    Fl_Value_Input* originLatitude = nullptr;
    Fl_Value_Input* southwestLongitude = nullptr;
    Fl_Value_Input* northeastLongitude = nullptr;
    Fl_Value_Input* originLongitude = nullptr;
    Fl_Value_Input* southwestX = nullptr;
    Fl_Value_Input* southwestY = nullptr;
    Fl_Value_Input* offsetX = nullptr;
    Fl_Value_Input* offsetY = nullptr;
};

#endif
