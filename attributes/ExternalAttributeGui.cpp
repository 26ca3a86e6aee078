// The external reference panel, laid out as a GUI designer would: one builder with
// fixed places and labels, small callbacks that forward to the attribute tool.
#include <attributes/AttributeTool.h>
#include <attributes/ExternalAttributeGui.h>

#include <framework/FittedLabel.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Input.H>

namespace {

Fl_Check_Button* externalCheck(int y, int w, const char* label)
{
    auto* button = new Fl_Check_Button(5, y, w, 20, label);
    // The text after the box must end inside the panel's frame, whatever the button's width.
    fitLabelInWindow(button, 185);
    button->down_box(FL_DOWN_BOX);
    button->labelsize(11);
    button->callback(AttributeGui::changedCallback);
    return button;
}

} // namespace

ExternalAttributeGui::~ExternalAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* ExternalAttributeGui::getWindow() { return window; }

Fl_Double_Window* ExternalAttributeGui::build()
{
    window = beginFieldsPanel("External Record", 11, "External Reference Attributes");
    filename = new Fl_Input(10, 40, 170, 20, "Filename:");
    filename->labelsize(11);
    filename->textsize(11);
    filename->align(FL_ALIGN_TOP_LEFT);
    // Enter after a change reports it; Enter on the same text does nothing.
    filename->when(FL_WHEN_ENTER_KEY);
    filename->callback(changedCallback);

    browse = new Fl_Button(180, 40, 20, 20, "...");
    browse->tooltip("Browse...");
    browse->box(FL_THIN_UP_BOX);
    browse->labelfont(FL_BOLD);
    browse->labelsize(11);
    browse->callback(onBrowse);

    colorPalette = externalCheck(70, 140, "Use External Color Palette");
    materialPalette = externalCheck(95, 155, "Use External Material Palette");
    texturePalette = externalCheck(120, 155, "Use External Texture Palette");
    lineStylePalette = externalCheck(145, 165, "Use External Line Style Palette");
    soundPalette = externalCheck(170, 150, "Use External Sound Palette");
    lightSourcePalette = externalCheck(195, 180, "Use External Light Source Palette");
    lightPointPalette = externalCheck(220, 180, "Use External Light Point Palette");
    shaderPalette = externalCheck(245, 180, "Use External Shader Palette");
    apply = endPanel();
    return window;
}

void ExternalAttributeGui::onBrowse(Fl_Widget* button, void*)
{
    ExternalAttributeGui* panel = AttributeGui::ofWidget<ExternalAttributeGui>(button);
    if (panel && panel->tool) panel->browseFile();
}
