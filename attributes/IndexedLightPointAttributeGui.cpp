// The indexed light point panel, laid out as a GUI designer would: one builder with
// fixed places and labels, small callbacks that forward to the attribute tool.
#include <attributes/AttributeTool.h>
#include <attributes/IndexedLightPointAttributeGui.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Value_Input.H>

namespace {

Fl_Value_Input* indexedLightPointNumber(int y, int w, const char* label, double low, double high,
                                        Fl_Callback* callback)
{
    auto* field = new Fl_Value_Input(10, y, w, 20, label);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    field->range(low, high);
    // Enter reports, also unchanged (the tool makes every edit report).
    field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    field->callback(callback);
    return field;
}

/// The read-only name of a palette entry, to the right of its index field.
Fl_Output* indexedLightPointEntryName(int y)
{
    auto* output = new Fl_Output(50, y, 100, 20);
    output->box(FL_FLAT_BOX);
    output->color(FL_BACKGROUND_COLOR);
    output->textsize(11);
    output->clear_visible_focus();
    return output;
}

} // namespace

IndexedLightPointAttributeGui::~IndexedLightPointAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* IndexedLightPointAttributeGui::getWindow() { return window; }

Fl_Double_Window* IndexedLightPointAttributeGui::build()
{
    window = beginFieldsPanel("Indexed ligt point record", 10, "Indexed Light Point Attributes", 595);
    name = makeNameField(35);
    appearanceIndex = indexedLightPointNumber(75, 35, "Appearance Index:", -1, 1023, indexChangedCallback);
    appearanceIndex->value(-1);
    animationIndex = indexedLightPointNumber(115, 35, "Animation Index:", -1, 1023, indexChangedCallback);
    animationIndex->value(-1);
    drawOrder = indexedLightPointNumber(155, 190, "Calligraphic Draw Order:", 0, 65536, changedCallback);
    replications = indexedLightPointNumber(195, 190, "Replications:", 0, 65536, changedCallback);
    replications->tooltip("Number of times this light point should be replicated");

    appearanceName = indexedLightPointEntryName(75);
    animationName = indexedLightPointEntryName(115);
    apply = endPanel(602);
    return window;
}

void IndexedLightPointAttributeGui::indexChangedCallback(Fl_Widget* widget, void*)
{
    auto* panel = AttributeGui::ofWidget<IndexedLightPointAttributeGui>(widget);
    if (!panel || !panel->tool) return;
    panel->tool->markChanged(widget);
    panel->updatePaletteNames();
}
