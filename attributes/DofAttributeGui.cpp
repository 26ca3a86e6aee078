// The DOF panel, laid out as a GUI designer would: one builder with fixed places and
// labels, small callbacks that forward to the panel's tool actions.
#include <attributes/AttributeTool.h>
#include <attributes/DofAttributeGui.h>

#include <framework/FittedLabel.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Toggle_Button.H>
#include <FL/Fl_Value_Input.H>

#include <cmath>
#include <cstdint>

namespace {

const char* const dofPointLabels[DofAttributeGui::POINT_COUNT][3] = {
    {"Origin X:", "Origin Y:", "Origin Z:"},
    {"Point On X Axis X:", "Point On X Axis Y:", "Point On X Axis Z:"},
    {"Point In XY Plane X:", "Point In XY Plane Y:", "Point In XY Plane Z:"}};

const char* const dofPageLabels[DofAttributeGui::PAGE_COUNT] = {"Translate", "Rotate", "Scale"};

const char* const dofValueLabels[DofAttributeGui::PAGE_COUNT][DofAttributeGui::BLOCK_COUNT][3] = {
    {{"Minimum X:", "Minimum Y:", "Minimum Z:"},
     {"Current X:", "Current Y:", "Current Z:"},
     {"Maximum X:", "Maximum Y:", "Maximum Z:"},
     {"Increment X:", "Increment Y:", "Increment Z:"}},
    {{"Minimum X Rotation (Pitch) [deg]:", "Minimum Y Rotation (Roll) [deg]:", "Minimum Z Rotation (Yaw) [deg]:"},
     {"Current X Rotation (Pitch) [deg]:", "Current Y Rotation (Roll) [deg]:", "Current Z Rotation (Yaw) [deg]:"},
     {"Maximum X Rotation (Pitch) [deg]:", "Maximum Y Rotation (Roll) [deg]:", "Maximum Z Rotation (Yaw) [deg]:"},
     {"Increment X Rotation (Pitch) [deg]:", "Increment Y Rotation (Roll) [deg]:",
      "Increment Z Rotation (Yaw) [deg]:"}},
    {{"Minimum X Scale:", "Minimum Y Scale:", "Minimum Z Scale:"},
     {"Current X Scale:", "Current Y Scale:", "Current Z Scale:"},
     {"Maximum X Scale:", "Maximum Y Scale:", "Maximum Z Scale:"},
     {"Increment X Scale:", "Increment Y Scale:", "Increment Z Scale:"}}};

const char* const dofLimitLabels[DofAttributeGui::PAGE_COUNT][3] = {
    {"Limit X", "Limit Y", "Limit Z"},
    {"Limit X Rotation (Pitch)", "Limit Y Rotation (Roll)", "Limit Z Rotation (Yaw)"},
    {"Limit X Scale", "Limit Y Scale", "Limit Z Scale"}};

Fl_Value_Input* dofNumberField(int x, int y, const char* label, double maximum)
{
    auto* field = new Fl_Value_Input(x, y, 190, 20, label);
    // The label above may be no wider than the field: the frame ends just past it.
    fitLabelInWindow(field, 190);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    // The range is what the field offers; typed values outside it are kept as typed.
    field->range(0, maximum);
    // Enter reports, also unchanged (the tool makes every edit report).
    field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    field->callback(AttributeGui::changedCallback);
    return field;
}

Fl_Check_Button* dofCheck(int x, int y, const char* label, Fl_Callback* callback)
{
    auto* check = new Fl_Check_Button(x, y, 190, 20, label);
    check->down_box(FL_DOWN_BOX);
    check->labelsize(11);
    check->callback(callback);
    return check;
}

/// An unlabelled sunken frame around a block of widgets.
Fl_Group* dofFrame(int y, int h)
{
    auto* frame = new Fl_Group(5, y, 200, h);
    frame->box(FL_DOWN_FRAME);
    return frame;
}

} // namespace

DofAttributeGui::~DofAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* DofAttributeGui::getWindow() { return window; }

Fl_Button* DofAttributeGui::getApplyButton() { return apply; }

Fl_Tabs* DofAttributeGui::getTabs() { return tabs; }

Fl_Double_Window* DofAttributeGui::build()
{
    window = beginTabbedPanel("DOF record", 10, "DOF Attributes");
    {
        tabs = new FittedTabs(0, 15, 210, 585);
        tabs->labelsize(10);
        tabs->selection_color(FL_SELECTION_COLOR);
        {
            auto* general = new Fl_Group(0, 30, 210, 570, "General");
            general->labelsize(11);
            {
                name = makeNameField(47);

                for (int point = 0; point < POINT_COUNT; ++point)
                {
                    const int top = 72 + point * 146;
                    pointFrames[point] = dofFrame(top, 142);
                    for (int axis = 0; axis < 3; ++axis)
                        points[point][axis] = dofNumberField(10, top + 17 + axis * 37, dofPointLabels[point][axis], 100000000);
                    fromPivot[point] = new Fl_Button(10, top + 115, 75, 23, "Get From Pivot");
                    // Smaller than the other labels: the text fills the button.
                    fromPivot[point]->labelsize(10);
                    fromPivot[point]->callback(onFromPivot, reinterpret_cast<void*>(static_cast<intptr_t>(point)));
                    picks[point] = new Fl_Toggle_Button(90, top + 115, 75, 23, "Pick...");
                    picks[point]->labelsize(11);
                    picks[point]->callback(onPickToggled);
                    pointFrames[point]->end();
                }
                auto* options = dofFrame(510, 68);
                showCoordinateSystem = dofCheck(10, 513, "Show Coordinate System", onDisplayOption);
                useCurrentTranslation = dofCheck(10, 533, "Use Current Translation", onDisplayOption);
                useCurrentRotation = dofCheck(10, 553, "Use Current Rotation", onDisplayOption);
                options->end();
                // A new DOF record's display options.
                useCurrentTranslation->value(1);
                useCurrentTranslation->deactivate();
                useCurrentRotation->deactivate();
            }
            general->end();

            for (int page = 0; page < PAGE_COUNT; ++page)
            {
                auto* group = new Fl_Group(0, 30, 210, 570, dofPageLabels[page]);
                group->labelsize(11);
                group->hide();
                for (int block = 0; block < BLOCK_COUNT; ++block)
                {
                    const int top = 33 + block * 117;
                    blockFrames[page][block] = dofFrame(top, 115);
                    for (int axis = 0; axis < 3; ++axis)
                        values[page][block][axis] =
                            dofNumberField(10, top + 17 + axis * 37, dofValueLabels[page][block][axis], 65536);
                    blockFrames[page][block]->end();
                }
                auto* limitFrame = dofFrame(505, 68);
                for (int axis = 0; axis < 3; ++axis)
                    limits[page][axis] = dofCheck(10, 508 + axis * 20, dofLimitLabels[page][axis], changedCallback);
                limitFrame->end();
                group->end();
            }
        }
        tabs->end();
        tabs->value(tabs->child(0));
    }
    apply = endPanel();
    return window;
}

const char* const DofAttributeGui::NO_FRAME_MESSAGE =
    "Can't define a DOF frame by coincident points or by points on one line.";

osg::Vec3d DofAttributeGui::pointValue(int point) const
{
    if (point < 0 || point >= POINT_COUNT || !points[point][0]) return osg::Vec3d();
    return osg::Vec3d(points[point][0]->value(), points[point][1]->value(), points[point][2]->value());
}

bool DofAttributeGui::definesFrame(const osg::Vec3d& origin, const osg::Vec3d& xAxisPoint,
                                   const osg::Vec3d& xyPlanePoint)
{
    if (!origin.valid() || !xAxisPoint.valid() || !xyPlanePoint.valid()) return false;
    osg::Vec3d x = xAxisPoint - origin, p = xyPlanePoint - origin;
    // The frame is built in single precision: the directions must be apart there too.
    const double xLength = x.length(), pLength = p.length();
    if (!(xLength > 0.0) || !(pLength > 0.0) || !std::isfinite(xLength) || !std::isfinite(pLength)) return false;
    x /= xLength;
    p /= pLength;
    return (x ^ p).length() > 1e-5;
}

int DofAttributeGui::pressedPick() const
{
    for (int point = 0; point < POINT_COUNT; ++point)
        if (picks[point] && picks[point]->value()) return point;
    return POINT_COUNT;
}

void DofAttributeGui::pressPick(int point)
{
    for (int other = 0; other < POINT_COUNT; ++other)
        if (picks[other]) picks[other]->value(other == point ? 1 : 0);
}

void DofAttributeGui::onPickToggled(Fl_Widget* widget, void*)
{
    // Also without a tool: the buttons exclude each other in every panel.
    auto* panel = AttributeGui::ofWidget<DofAttributeGui>(widget);
    if (!panel) return;
    for (Fl_Button* other : panel->picks)
        if (other && other != widget) other->value(0);
}

void DofAttributeGui::onFromPivot(Fl_Widget* widget, void* point)
{
    auto* panel = AttributeGui::ofWidget<DofAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    panel->pointFromPivot(static_cast<int>(reinterpret_cast<intptr_t>(point)));
}

void DofAttributeGui::onDisplayOption(Fl_Widget* widget, void*)
{
    auto* panel = AttributeGui::ofWidget<DofAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    if (widget == panel->showCoordinateSystem || widget == panel->useCurrentTranslation ||
        widget == panel->useCurrentRotation)
        panel->displayOptionChanged(static_cast<Fl_Check_Button*>(widget));
}
