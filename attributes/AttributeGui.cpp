#include <attributes/AttributeGui.h>
#include <attributes/AttributePanels.h>
#include <attributes/AttributeTool.h>

#include <framework/AttributeValues.h>

#include <framework/FittedLabel.h>

#include <FL/Fl_Double_Window.H>
#include <FL/Fl_Window.H>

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
    if (panel && panel->tool && panel->tool->getPanel()) panel->tool->applyChanges(false);
}

Fl_Double_Window* AttributeGui::beginPanelWindow(const char* label, int labelSize)
{
    groupOpenBefore = Fl_Group::current();
    Fl_Group::current(nullptr);
    // Some labels give up size rather than room when the font is wider than planned.
    auto* window = new LabelFittingWindow(210, 630, label);
    window->labelsize(labelSize);
    window->user_data(this);
    window->set_non_modal();
    return window;
}

void AttributeGui::endPanelWindow(Fl_Double_Window* window, Fl_Group* body)
{
    window->resizable(body);
    window->end();
    Fl_Group::current(groupOpenBefore);
    groupOpenBefore = nullptr;
}

void AttributeGui::deletePanelWindow(Fl_Double_Window*& window)
{
    if (!window) return;
    window->hide();
    delete window;
    window = nullptr;
}
