#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>

#include <framework/AttributeValues.h>

#include <framework/FittedLabel.h>

#include <FL/Fl.H>
#include <FL/Fl_Box.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Choice.H>
#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Group.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Value_Input.H>
#include <FL/Fl_Window.H>

#include <cstdio>

AttributeGui::~AttributeGui() = default;

namespace {

/// The label exceptions of every panel, from the panel kinds' label tables.
class PanelLabels : public zelk::AttributeWalkOwner
{
public:
    Fl_Choice* iterationChoice(Fl_Group*) const override { return nullptr; }
    const char* decorationWord() const override { return "LAYER"; }
    bool keepsOwnLabel(const std::string& box, const std::string& firstWord) const override
    {
        return attributes::keepsOwnLabel(box, firstWord);
    }
};

} // namespace

std::string AttributeGui::getAttributeLabel(const Fl_Widget* widget)
{
    static const PanelLabels labels;
    return zelk::attributeLabel(widget, &labels);
}

AttributeGui* AttributeGui::ofWidget(Fl_Widget* widget)
{
    Fl_Window* window = widget ? (widget->as_window() ? widget->as_window() : widget->window()) : nullptr;
    for (; window; window = window->window())
        if (window->user_data()) return static_cast<AttributeGui*>(window->user_data());
    return nullptr;
}

void AttributeGui::changedCallback(Fl_Widget* widget, void*)
{
    AttributeGui* panel = ofWidget(widget);
    if (panel && panel->tool) panel->tool->markChanged(widget);
}

void AttributeGui::applyCallback(Fl_Widget* widget, void*)
{
    AttributeGui* panel = ofWidget(widget);
    if (panel && panel->tool && panel->tool->getPanel()) panel->tool->applyChanges();
}

Fl_Double_Window* AttributeGui::beginPanel(const char* windowLabel, int windowLabelSize)
{
    groupOpenBefore = Fl_Group::current();
    Fl_Group::current(nullptr);
    // Some labels give up size rather than room when the font is wider than planned.
    frameWindow = new LabelFittingWindow(210, 630, windowLabel);
    frameWindow->labelsize(windowLabelSize);
    frameWindow->user_data(this);
    frameWindow->set_non_modal();
    frameBody = new Fl_Group(0, 0, 210, 630);
    frameBody->box(FL_FLAT_BOX);
    frameFields = nullptr;
    frameApply = nullptr;
    return frameWindow;
}

void AttributeGui::makeTitleBar(const char* title)
{
    auto* bar = new Fl_Box(0, 0, 210, 15, title);
    bar->box(FL_THIN_UP_BOX);
    bar->labelfont(FL_BOLD);
    bar->labelsize(11);
}

Fl_Double_Window* AttributeGui::beginFieldsPanel(const char* windowLabel, int windowLabelSize, const char* title,
                                                 int fieldsHeight)
{
    Fl_Double_Window* window = beginPanel(windowLabel, windowLabelSize);
    frameFields = new Fl_Group(0, 0, 210, fieldsHeight);
    frameFields->box(FL_THIN_UP_BOX);
    frameFields->labelsize(11);
    makeTitleBar(title);
    return window;
}

Fl_Double_Window* AttributeGui::beginTabbedPanel(const char* windowLabel, int windowLabelSize, const char* title)
{
    Fl_Double_Window* window = beginPanel(windowLabel, windowLabelSize);
    makeTitleBar(title);
    return window;
}

Fl_Button* AttributeGui::makeApplyButton(int y)
{
    frameApply = new Fl_Button(130, y, 75, 23, "Apply");
    frameApply->labelsize(11);
    frameApply->callback(applyCallback);
    return frameApply;
}

Fl_Button* AttributeGui::endPanel(int applyY)
{
    if (frameFields) frameFields->end();
    Fl_Button* apply = frameApply ? frameApply : makeApplyButton(applyY);
    auto* strip = new Fl_Group(0, 630, 210, 0);
    strip->end();
    frameBody->resizable(strip);
    frameBody->end();
    frameWindow->resizable(frameBody);
    frameWindow->end();
    Fl_Group::current(groupOpenBefore);
    groupOpenBefore = nullptr;
    frameWindow = nullptr;
    frameBody = nullptr;
    frameFields = nullptr;
    frameApply = nullptr;
    return apply;
}

Fl_Input* AttributeGui::makeNameField(int y, int w)
{
    auto* name = new Fl_Input(10, y, w, 20, "Name:");
    name->labelsize(11);
    name->textsize(11);
    name->align(FL_ALIGN_TOP_LEFT);
    name->when(FL_WHEN_ENTER_KEY_ALWAYS);
    name->callback(changedCallback);
    return name;
}

Fl_Choice* AttributeGui::makeLayerChoice(int y, int w, void (*callback)(Fl_Widget*, void*))
{
    auto* layer = new Fl_Choice(10, y, w, 20, "Layer:");
    layer->down_box(FL_BORDER_BOX);
    layer->labelsize(11);
    layer->textsize(11);
    layer->align(FL_ALIGN_TOP_LEFT);
    layer->add("Layer 0|Layer 1|Layer 2|Layer 3|Layer 4|Layer 5|Layer 6|Layer 7");
    layer->value(0);
    layer->callback(callback);
    return layer;
}

void AttributeGui::deletePanelWindow(Fl_Double_Window*& window)
{
    if (!window) return;
    window->hide();
    delete window;
    window = nullptr;
}

namespace {
int s_flashCount = 0;
Fl_Color s_flashColour = FL_BACKGROUND_COLOR;
} // namespace

void attributes::setWhenChanged(Fl_Widget* widget)
{
    if (!widget) return;
    if (widget->when() == FL_WHEN_ENTER_KEY || widget->when() == FL_WHEN_ENTER_KEY_ALWAYS)
        widget->when(FL_WHEN_ENTER_KEY_CHANGED);
    if (Fl_Group* group = widget->as_group())
        for (int i = 0; i < group->children(); ++i) setWhenChanged(group->child(i));
}

Fl_Choice* attributes::findLayerChoice(Fl_Group* group)
{
    if (!group) return nullptr;
    for (int i = 0; i < group->children(); ++i)
    {
        auto* choice = dynamic_cast<Fl_Choice*>(group->child(i));
        if (choice && choice->label() && std::string(choice->label()) == "Layer:") return choice;
    }
    return nullptr;
}

void attributes::setFixedValue(Fl_Value_Input* input, const double& value, const int& decimals)
{
    if (!input) return;
    input->value(value);
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals < 0 ? 0 : decimals > 20 ? 20 : decimals, value);
    input->input.value(text);
}

void attributes::setNormalLook(Fl_Widget* widget) { zelk::showNormalLook(widget); }
void attributes::setMixedLook(Fl_Widget* widget) { zelk::showMixedLook(widget); }

void attributes::flashWidget(void* data)
{
    auto* widget = static_cast<Fl_Widget*>(data);
    if (!widget) return;
    if (s_flashCount == 0) s_flashColour = widget->color();
    widget->color(s_flashCount % 2 == 0 ? FL_RED : s_flashColour);
    widget->redraw();
    if (++s_flashCount > 3)
    {
        s_flashCount = 0;
        return;
    }
    Fl::repeat_timeout(0.1, flashWidget, data);
}

void attributes::stopFlash(Fl_Widget* widget)
{
    if (!widget || !Fl::has_timeout(flashWidget, widget)) return;
    Fl::remove_timeout(flashWidget, widget);
    if (s_flashCount > 0) widget->color(s_flashColour);
    s_flashCount = 0;
}

void attributes::cancelFlashes()
{
    Fl::remove_timeout(flashWidget);
    s_flashCount = 0;
}
