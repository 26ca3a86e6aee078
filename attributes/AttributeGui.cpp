#include <attributes/AttributeGui.h>
#include <attributes/AttributeTool.h>

#include <framework/AttributeValues.h>

#include <FL/Fl_Window.H>

AttributeGui::~AttributeGui() = default;

std::string AttributeGui::getAttributeLabel(const Fl_Widget* widget) { return zelk::attributeLabel(widget); }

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
