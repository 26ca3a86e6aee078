// The LOD panel, laid out as a GUI designer would: one builder with fixed places and
// labels, small callbacks that forward to the attribute tool.
#include <attributes/AttributeTool.h>
#include <attributes/LodAttributeGui.h>

#include <framework/FittedLabel.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>

namespace {

/// A distance or coordinate field, its label above. The range is what the field
/// offers, not a limit on typed values.
Fl_Value_Input* lodNumberField(int y, const char* label, double initial)
{
    auto* field = new Fl_Value_Input(10, y, 190, 20, label);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    field->range(0, 100000000);
    field->value(initial);
    // Enter reports, also unchanged (the tool makes every edit report).
    field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    field->callback(AttributeGui::changedCallback);
    return field;
}

/// `room`: the width the text after the box may take; 0 for any.
Fl_Check_Button* lodCheck(int x, int y, int w, const char* label, int room = 0)
{
    auto* button = new Fl_Check_Button(x, y, w, 20, label);
    if (room > 0) fitLabelInWindow(button, room);
    button->down_box(FL_DOWN_BOX);
    button->labelsize(11);
    button->callback(AttributeGui::changedCallback);
    return button;
}

/// A labelled frame of fields; its label, inside at the top left, is the box label
/// the attribute names take.
Fl_Group* lodFrame(int y, int h, const char* label)
{
    auto* frame = new Fl_Group(5, y, 200, h, label);
    frame->box(FL_PLASTIC_DOWN_FRAME);
    frame->labelfont(FL_BOLD);
    frame->labelsize(11);
    frame->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    return frame;
}

} // namespace

LodAttributeGui::~LodAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* LodAttributeGui::getWindow() { return window; }

Fl_Double_Window* LodAttributeGui::build()
{
    window = beginFieldsPanel("LOD record", 11, "LOD Attributes");
    name = makeNameField(40);
    Fl_Group* range = lodFrame(70, 180, "Switch Range");
    {
        switchIn = lodNumberField(100, "Switch In (far range):", 1000000);
        switchOut = lodNumberField(140, "Switch Out (near range):", 0);
        transition = lodNumberField(180, "Transition:", 100);
        usePreviousSlantRange = lodCheck(10, 205, 145, "Use Previous Slant Range");
        additiveLodsBelow = lodCheck(10, 225, 145, "Additive LODs Below");
    }
    range->end();

    Fl_Group* center = lodFrame(260, 160, "LOD Center");
    {
        centerX = lodNumberField(290, "x:", 0);
        centerY = lodNumberField(330, "y:", 0);
        centerZ = lodNumberField(370, "z:", 0);
        // Its text must end before "Get From Pivot", which takes the rest of the row.
        freezeCenter = lodCheck(6, 395, 110, "Freeze LOD Center", 105);
        auto* fromPivot = new Fl_Button(128, 393, 75, 23, "Get From Pivot");
        // A size smaller than the other labels: the text fits the button's width.
        fromPivot->labelsize(10);
        fromPivot->callback(onGetFromPivot);
    }
    center->end();
    apply = endPanel();
    return window;
}

void LodAttributeGui::onGetFromPivot(Fl_Widget* button, void*)
{
    LodAttributeGui* panel = AttributeGui::ofWidget<LodAttributeGui>(button);
    if (!panel || !panel->tool) return;
    AttributeTool* tool = panel->tool;
    panel->centerFromPivot();
    // All three, even where the value stayed: Apply writes the whole centre.
    tool->markChanged(panel->centerX);
    tool->markChanged(panel->centerY);
    tool->markChanged(panel->centerZ);
}
