// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_DOFATTRIBUTEGUI
#define ZELK_ATTRIBUTES_DOFATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

#include <osg/Vec3d>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Tabs;
class Fl_Value_Input;
class Fl_Widget;

/// The attribute panel of DOF records: on the page "General" the name and the three
/// points of the local frame (each with "Get From Pivot" and "Pick..."), and the three
/// display options of the coordinate-system gadget; on the pages "Translate",
/// "Rotate" and "Scale" the minimum, current, maximum and increment of X, Y and Z and
/// their limit flags.
class DofAttributeGui : public AttributeGui
{
public:
    DofAttributeGui() = default;
    /// Hides and deletes the window (and with it every widget).
    ~DofAttributeGui() override;

    /// Creates the window "DOF record" and its widgets; returns the window.
    Fl_Double_Window* build();
    Fl_Window* getWindow() override;
    Fl_Button* getApplyButton() override;
    Fl_Tabs* getTabs() override;

    /// The three points of the frame, in the order origin, point on the x axis, point
    /// in the xy plane; the "Pick..." buttons are picked in that order too.
    enum Point
    {
        ORIGIN,
        X_AXIS_POINT,
        XY_PLANE_POINT,
        POINT_COUNT
    };
    /// The three pages of degrees of freedom.
    enum Page
    {
        TRANSLATE,
        ROTATE,
        SCALE,
        PAGE_COUNT
    };

    /// The values the X, Y and Z inputs of `point` show.
    osg::Vec3d pointValue(int point) const;
    /// Whether three points define a frame: finite, the x-axis point and the xy-plane
    /// point apart from the origin, and the three not on one line.
    static bool definesFrame(const osg::Vec3d& origin, const osg::Vec3d& xAxisPoint, const osg::Vec3d& xyPlanePoint);
    /// The refusal of points that define no frame.
    static const char* const NO_FRAME_MESSAGE;

    /// The first pressed "Pick..." button in point order; POINT_COUNT when none is.
    int pressedPick() const;
    /// Presses the "Pick..." button of `point` and releases the two others;
    /// POINT_COUNT releases all three.
    void pressPick(int point);

    /// A "Pick..." button's callback: the two others are released.
    static void onPickToggled(Fl_Widget* widget, void*);
    /// The "Get From Pivot" buttons' callback (user data: the point).
    static void onFromPivot(Fl_Widget* widget, void* point);
    /// The three display check buttons' callback.
    static void onDisplayOption(Fl_Widget* widget, void*);

    Fl_Double_Window* window = nullptr;
    Fl_Tabs* tabs = nullptr;

    // General
    Fl_Input* name = nullptr;
    /// Per point: its frame, its X, Y and Z inputs, its "Pick..." toggle button.
    Fl_Group* pointFrames[POINT_COUNT] = {};
    Fl_Value_Input* points[POINT_COUNT][3] = {};
    Fl_Button* fromPivot[POINT_COUNT] = {};
    Fl_Button* picks[POINT_COUNT] = {};
    /// The values of the picked point when its pick began (a refused pick puts them back).
    osg::Vec3d pickStart;
    Fl_Check_Button* showCoordinateSystem = nullptr;
    Fl_Check_Button* useCurrentTranslation = nullptr;
    Fl_Check_Button* useCurrentRotation = nullptr;

    // Translate, Rotate, Scale: per page the X, Y and Z of each block and the limits.
    /// The blocks of a page, in the order of the page.
    enum Block
    {
        MINIMUM,
        CURRENT,
        MAXIMUM,
        INCREMENT,
        BLOCK_COUNT
    };
    Fl_Group* blockFrames[PAGE_COUNT][BLOCK_COUNT] = {};
    Fl_Value_Input* values[PAGE_COUNT][BLOCK_COUNT][3] = {};
    Fl_Check_Button* limits[PAGE_COUNT][3] = {};

    Fl_Button* apply = nullptr;
};

#endif
