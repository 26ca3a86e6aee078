// The light point system panel, laid out as a GUI designer would: one builder with
// fixed places and labels; the value widgets mark themselves changed for the tool.
#include <attributes/AttributeTool.h>
#include <attributes/LightPointSystemAttributeGui.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Value_Input.H>

namespace {

// A fixed item table, shared by every light point system panel.
Fl_Menu_Item lightPointSystemStateItems[] = {{"Off", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                             {"On", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                             {"Random", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                             {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};

} // namespace

LightPointSystemAttributeGui::~LightPointSystemAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* LightPointSystemAttributeGui::getWindow() { return window; }

Fl_Double_Window* LightPointSystemAttributeGui::build()
{
    window = beginFieldsPanel(nullptr, 10, "Light Point System Attributes");
    name = makeNameField(35);
    intensity = new Fl_Value_Input(10, 75, 190, 20, "Intensity:");
    intensity->labelsize(11);
    intensity->textsize(11);
    intensity->align(FL_ALIGN_TOP_LEFT);
    intensity->range(0, 1);
    intensity->value(1);
    intensity->when(FL_WHEN_ENTER_KEY_ALWAYS);
    intensity->callback(changedCallback);

    // Made before the choice (the attribute walks meet it first), shown below it.
    enabled = new Fl_Check_Button(10, 140, 75, 20, "Enabled");
    enabled->down_box(FL_DOWN_BOX);
    enabled->labelsize(11);
    enabled->callback(changedCallback);

    animationState = new Fl_Choice(10, 115, 190, 20, "Animation State:");
    animationState->down_box(FL_BORDER_BOX);
    animationState->labelsize(11);
    animationState->textsize(11);
    animationState->align(FL_ALIGN_TOP_LEFT);
    animationState->menu(lightPointSystemStateItems);
    animationState->value(STATE_OFF);
    animationState->callback(changedCallback);
    apply = endPanel();
    return window;
}
