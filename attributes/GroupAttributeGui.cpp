// The group panel, laid out as a GUI designer would: one builder with fixed places
// and labels, small callbacks that forward to the attribute tool.
#include <attributes/AttributeTool.h>
#include <attributes/GroupAttributeGui.h>

#include <FL/Fl_Button.H>
#include <FL/Fl_Check_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Value_Input.H>

namespace {

// A fixed item table, shared by every group panel.
Fl_Menu_Item groupSequenceItems[] = {{"None", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                {"Forward", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                {"Backward", 0, nullptr, nullptr, 0, FL_NORMAL_LABEL, 0, 11, 0},
                                {nullptr, 0, nullptr, nullptr, 0, 0, 0, 0, 0}};

Fl_Value_Input* groupNumberField(int x, int y, const char* label, Fl_Callback* callback)
{
    auto* field = new Fl_Value_Input(x, y, 190, 20, label);
    field->labelsize(11);
    field->textsize(11);
    field->align(FL_ALIGN_TOP_LEFT);
    field->range(0, 65536);
    // Enter reports, also unchanged (the tool makes every edit report).
    field->when(FL_WHEN_ENTER_KEY_ALWAYS);
    field->callback(callback);
    return field;
}

} // namespace

GroupAttributeGui::~GroupAttributeGui()
{
    deletePanelWindow(window);
}

Fl_Window* GroupAttributeGui::getWindow() { return window; }

Fl_Button* GroupAttributeGui::getApplyButton() { return apply; }

Fl_Double_Window* GroupAttributeGui::build()
{
    window = beginFieldsPanel("Group record", FL_NORMAL_SIZE, "Group Attributes");
    name = makeNameField(40);
    replications = groupNumberField(10, 80, "Replications:", changedCallback);
    replications->tooltip("Number of times this group should be replicated");

    auto* animation = new Fl_Group(5, 110, 200, 195, "Animation");
    animation->box(FL_DOWN_FRAME);
    animation->labelfont(FL_BOLD);
    animation->labelsize(11);
    animation->align(FL_ALIGN_TOP_LEFT | FL_ALIGN_INSIDE);
    {
        sequence = new Fl_Choice(10, 145, 190, 20, "Sequence:");
        sequence->down_box(FL_BORDER_BOX);
        sequence->labelsize(11);
        sequence->textsize(11);
        sequence->align(FL_ALIGN_TOP_LEFT);
        sequence->menu(groupSequenceItems);
        sequence->value(SEQUENCE_NONE);
        sequence->callback(onChoiceChanged);

        loopCount = groupNumberField(10, 185, "Loop Count:", changedCallback);
        loopDuration = groupNumberField(10, 225, "Loop Duration [s]:", changedCallback);
        lastFrameDuration = groupNumberField(10, 265, "Last Frame Duration [s]:", changedCallback);

        swing = new Fl_Check_Button(10, 287, 64, 15, "Swing");
        swing->down_box(FL_DOWN_BOX);
        swing->labelsize(11);
        swing->callback(changedCallback);
    }
    animation->end();
    apply = endPanel();
    setAnimationActive(false);
    return window;
}

void GroupAttributeGui::setAnimationActive(bool active)
{
    for (Fl_Widget* widget : {static_cast<Fl_Widget*>(loopCount), static_cast<Fl_Widget*>(loopDuration),
                              static_cast<Fl_Widget*>(lastFrameDuration), static_cast<Fl_Widget*>(swing)})
    {
        if (!widget) continue;
        if (active)
            widget->activate();
        else
            widget->deactivate();
    }
}

void GroupAttributeGui::onChoiceChanged(Fl_Widget* widget, void*)
{
    GroupAttributeGui* panel = AttributeGui::ofWidget<GroupAttributeGui>(widget);
    auto* choice = dynamic_cast<Fl_Choice*>(widget);
    if (!panel || !choice) return;
    // Also without a tool: a template panel shows the loop fields of an animation.
    const int item = choice->value();
    panel->setAnimationActive(item == SEQUENCE_FORWARD || item == SEQUENCE_BACKWARD);
    if (panel->tool) panel->tool->markChanged(widget);
}

