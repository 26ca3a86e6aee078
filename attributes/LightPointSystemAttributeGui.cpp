// The light point system panel, laid out as a GUI designer would: one builder with
// fixed places and labels; the value widgets mark themselves changed for the tool.
#include <attributes/AttributeTool.h>
#include <attributes/LightPointSystemAttributeGui.h>

#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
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
    window = beginPanelWindow(nullptr, 10);
    {
        body = new Fl_Group(0, 0, 210, 630);
        body->box(FL_FLAT_BOX);
        {
            auto* fields = new Fl_Group(0, 0, 210, 600);
            fields->box(FL_THIN_UP_BOX);
            fields->labelsize(10);
            {
                auto* title = new Fl_Box(0, 0, 210, 15, "Light Point System Attributes");
                title->box(FL_THIN_UP_BOX);
                title->labelfont(FL_BOLD);
                title->labelsize(11);
            }
            name = new Fl_Input(10, 35, 190, 20, "Name:");
            name->labelsize(11);
            name->textsize(11);
            name->align(FL_ALIGN_TOP_LEFT);
            name->when(FL_WHEN_ENTER_KEY_ALWAYS);
            name->callback(changedCallback);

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
            fields->end();
        }
        apply = new Fl_Button(130, 605, 75, 23, "Apply");
        apply->labelsize(11);
        apply->callback(applyCallback);

        // Takes what the attribute area is taller than the window; the widgets keep their places.
        auto* bottom = new Fl_Group(0, 630, 210, 0);
        bottom->end();
        body->resizable(bottom);
        body->end();
    }
    endPanelWindow(window, body);
    return window;
}
