// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_DOFATTRIBUTEGUI
#define ZELK_ATTRIBUTES_DOFATTRIBUTEGUI 1

#include <attributes/AttributeGui.h>

#include <osg/Matrixd>
#include <osg/Vec3d>

#include <array>

class Fl_Button;
class Fl_Check_Button;
class Fl_Double_Window;
class Fl_Group;
class Fl_Input;
class Fl_Tabs;
class Fl_Value_Input;
class Fl_Widget;
class Sync;
namespace fltapi {
class DofRecord;
}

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

    // What the panel does with its tool (DofFramePicking.cpp); nothing without one.
    /// The matrix that takes world points into the space where the selected DOFs keep
    /// their frame points: the inverse of the first DOF's world matrix (its current
    /// transformation included). False, with a warning unless the tool is quiet, when
    /// the selected DOFs' matrices differ or that matrix cannot be inverted; false
    /// without a DOF.
    bool inverseMatrix(osg::Matrixd& inverse) const;
    /// A point picked in a viewport goes into the point of `tool`'s DOF panel whose
    /// "Pick..." button is pressed; a release (the tool's `recordOnNextApply`) moves on
    /// to the next point.
    static void pickPoint(AttributeTool& tool, const osg::Vec3d& worldPoint);
    /// A drag moves the points of `tool`'s DOF panel whose "Pick..." buttons are pressed.
    static void dragPoint(AttributeTool& tool, const osg::Vec3d& offset);
    /// "Get From Pivot": the selection pivot into point `point`, marked changed.
    void pointFromPivot(int point);
    /// A display check button was toggled: every selected DOF takes all three options
    /// at once, as the panel shows them.
    void displayOptionChanged(Fl_Check_Button* toggled);
    /// The gadgets of the selected DOFs show the frame of the panel's three points.
    void previewFrames();
    /// "Use Current Translation" and "Use Current Rotation" act only while the gadget
    /// shows: active when `shown`.
    void offerGadgetOptions(bool shown);

    /// The display options of `dof`: show the coordinate system, use the current
    /// translation, use the current rotation.
    static std::array<bool, 3> displayOptionsOf(const fltapi::DofRecord& dof);
    /// Sets the three display options of `dof` and shows it again (the display only).
    static void setDisplayOptions(fltapi::DofRecord& dof, const std::array<bool, 3>& options, Sync* sync);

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
