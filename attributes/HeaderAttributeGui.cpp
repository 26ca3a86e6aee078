// The header panel, laid out as a GUI designer would: one builder with fixed places
// and labels, small callbacks that forward to the attribute tool.
#include <attributes/AttributeTool.h>
#include <attributes/HeaderAttributeGui.h>
#include <attributes/HeaderAttributes.h>

#include <framework/FittedLabel.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Output.H>
#include <FL/Fl_Tabs.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Value_Output.H>

namespace {

// Fixed item tables, shared by every header panel.
#define ZELK_ITEM(text) {text, 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0}
#define ZELK_END_ITEMS {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}
Fl_Menu_Item unitItems[] = {ZELK_ITEM("Meters"), ZELK_ITEM("Kilometers"), ZELK_ITEM("Feet"),
                            ZELK_ITEM("Inches"), ZELK_ITEM("Nautical Miles"), ZELK_END_ITEMS};
Fl_Menu_Item projectionItems[] = {ZELK_ITEM("Flat Earth"), ZELK_ITEM("Trapezoidal"), ZELK_ITEM("Round Earth"),
                                  ZELK_ITEM("Lambert"),    ZELK_ITEM("UTM"),         ZELK_ITEM("Geodetic"),
                                  ZELK_ITEM("Geocentric"), ZELK_END_ITEMS};
Fl_Menu_Item ellipsoidItems[] = {ZELK_ITEM("WGS 1984"),    ZELK_ITEM("WGS 1972"), ZELK_ITEM("Bessel"),
                                 ZELK_ITEM("Clarke 1866"), ZELK_ITEM("NAD 1927"), ZELK_END_ITEMS};
#undef ZELK_ITEM
#undef ZELK_END_ITEMS

Fl_Choice* headerChoice(int x, int y, const char* label, Fl_Menu_Item* items, Fl_Callback* callback)
{
    auto* choice = new Fl_Choice(x, y, 190, 20, label);
    choice->down_box(FL_BORDER_BOX);
    choice->labelsize(11);
    choice->textsize(11);
    choice->align(FL_ALIGN_TOP_LEFT);
    choice->menu(items);
    choice->callback(callback);
    return choice;
}

Fl_Output* headerOutput(int x, int y, const char* label)
{
    auto* output = new Fl_Output(x, y, 190, 20, label);
    output->color(FL_BACKGROUND_COLOR);
    output->selection_color(FL_BACKGROUND_COLOR);
    output->labelsize(11);
    output->textsize(11);
    output->align(FL_ALIGN_TOP_LEFT);
    return output;
}

Fl_Check_Button* headerCheck(int x, int y, int w, const char* label, Fl_Callback* callback)
{
    auto* check = new Fl_Check_Button(x, y, w, 20, label);
    check->down_box(FL_DOWN_BOX);
    check->labelsize(11);
    check->callback(callback);
    return check;
}

Fl_Value_Input* headerNumberField(int x, int y, const char* label, double minimum, double maximum, Fl_Callback* callback)
{
    auto* field = new Fl_Value_Input(x, y, 190, 20, label);
    // The label above may run past the field up to the panel's edge, no further.
    fitLabelInWindow(field, 207 - x);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    field->range(minimum, maximum);
    // Enter reports, also unchanged (the tool makes every edit report).
    field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    field->callback(callback);
    return field;
}

Fl_Value_Output* headerNextIdOutput(int x, int y, const char* label)
{
    auto* output = new Fl_Value_Output(x, y, 90, 20, label);
    output->labelsize(11);
    output->textsize(11);
    output->align(FL_ALIGN_TOP_LEFT);
    return output;
}

} // namespace

HeaderAttributeGui::HeaderAttributeGui() = default;

HeaderAttributeGui::~HeaderAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* HeaderAttributeGui::getWindow() { return window; }

Fl_Button* HeaderAttributeGui::getApplyButton() { return apply; }

Fl_Tabs* HeaderAttributeGui::getTabs() { return tabs; }

Fl_Double_Window* HeaderAttributeGui::build()
{
    window = beginTabbedPanel(nullptr, 10, "Header Attributes");
    {
        // Made ahead of the tab set: it comes first in the keyboard's focus order.
        apply = makeApplyButton();

        tabs = new FittedTabs(0, 15, 210, 585);
        tabs->labelsize(10);
        tabs->selection_color(FL_SELECTION_COLOR);
        {
            auto* general = new Fl_Group(0, 30, 210, 570, "General");
            general->labelsize(11);
            {
                // Created in the order the panel keeps them; placed top to bottom as Name,
                // Coordinate Units, the check buttons, the versions, the date, the next IDs.
                name = makeNameField(50);
                units = headerChoice(10, 90, "Coordinate Units:", unitItems, changedCallback);
                revisionDate = headerOutput(10, 270, "Revision Date:");
                formatVersion = headerOutput(10, 190, "Format Version:");
                databaseVersion = headerOutput(10, 230, "Database Version:");
                saveVertexNormals = headerCheck(10, 115, 120, "Save Vertex Normals", changedCallback);
                texturedWhite = headerCheck(10, 135, 160, "New Textured Polygon White", changedCallback);
                rgbMode = headerCheck(10, 155, 70, "RGB Mode", changedCallback);

                auto* ids = new Fl_Group(5, 300, 200, 205, "Next IDs");
                ids->box(FL_PLASTIC_DOWN_FRAME);
                ids->labelfont(FL_BOLD);
                ids->labelsize(11);
                ids->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
                {
                    static const char* const labels[9] = {"Polygon:", "Object:",      "Group:",
                                                          "LOD:",     "DOF:",         "Switch:",
                                                          "Light Point:", "Light Source:", "Light Point System:"};
                    for (int i = 0; i < 9; ++i) nextIds[i] = headerNextIdOutput(10 + 100 * (i % 2), 335 + 38 * (i / 2), labels[i]);
                }
                ids->end();
            }
            general->end();

            auto* projectionPage = new Fl_Group(0, 30, 210, 570, "Projection");
            projectionPage->labelsize(11);
            projectionPage->hide();
            {
                projection = headerChoice(10, 50, "Projection Type:", projectionItems, changedCallback);
                ellipsoid = headerChoice(10, 90, "Earth Ellipsoid Model:", ellipsoidItems, changedCallback);
                utmZone = headerNumberField(10, 130, "UTM Zone", -60, 360, changedCallback);
                utmZone->value(60);
                // Created latitudes first; shown as latitude and longitude pairs.
                southwestLatitude = headerNumberField(10, 170, "SW Corner Latitude [decimal degrees]:", 0, 360, changedCallback);
                northeastLatitude = headerNumberField(10, 250, "NE Corner Latitude [decimal degrees]:", 0, 360, changedCallback);
                originLatitude = headerNumberField(10, 330, "Origin Latitude [decimal degrees]:", 0, 360, changedCallback);
                southwestLongitude =
                    headerNumberField(10, 210, "SW Corner Longitude [decimal degrees]:", 0, 360, changedCallback);
                northeastLongitude =
                    headerNumberField(10, 290, "NE Corner Longitude [decimal degrees]:", 0, 360, changedCallback);
                originLongitude = headerNumberField(10, 370, "Origin Longitude [decimal degrees]:", 0, 360, changedCallback);
                southwestX = headerNumberField(10, 410, "SW Database Coordinate X:", 0, 10000000, changedCallback);
                southwestY = headerNumberField(10, 450, "SW Database Coordinate Y:", 0, 10000000, changedCallback);
                offsetX = headerNumberField(10, 490, "Database Offset X:", 0, 10000000, changedCallback);
                offsetY = headerNumberField(10, 530, "Database Offset Y:", 0, 10000000, changedCallback);
            }
            projectionPage->end();
        }
        tabs->end();
        tabs->value(tabs->child(0));
    }
    endPanel();
    return window;
}

