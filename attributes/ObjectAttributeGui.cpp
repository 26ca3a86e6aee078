#include <attributes/AttributeTool.h>
#include <attributes/ObjectAttributeGui.h>

#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>

namespace {

/// A field with its label above, as the panels lay them out.
template <class W>
W* field(int x, int y, int w, int h, const char* label)
{
    auto* widget = new W(x, y, w, h, label);
    widget->labelsize(11);
    widget->textsize(11);
    widget->align(FL_ALIGN_TOP_LEFT);
    widget->callback(AttributeGui::changedCallback);
    return widget;
}

Fl_Check_Button* check(int y, int w, const char* label, bool on)
{
    auto* button = new Fl_Check_Button(10, y, w, 20, label);
    button->labelsize(11);
    button->down_box(FL_DOWN_BOX);
    button->value(on ? 1 : 0);
    button->callback(AttributeGui::changedCallback);
    return button;
}

} // namespace

ObjectAttributeGui::~ObjectAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* ObjectAttributeGui::getWindow() { return window; }

Fl_Double_Window* ObjectAttributeGui::build()
{
    window = beginFieldsPanel(nullptr, FL_NORMAL_SIZE, "Object Attributes");
    name = field<Fl_Input>(10, 35, 190, 20, "Name:");
    transparency = field<Fl_Value_Input>(10, 75, 190, 20, "Transparency:");
    transparency->range(0.0, 1.0);
    transparency->value(1.0);
    flatShaded = check(105, 75, "Flat Shaded", false);
    shadow = check(130, 60, "Shadow", false);
    illuminated = check(155, 65, "Illuminated", true);
    displayInDaylight = check(180, 105, "Display In Daylight", true);
    displayAtDusk = check(205, 95, "Display At Dusk", true);
    displayAtNight = check(230, 95, "Display At Night", true);
    apply = endPanel();
    return window;
}
