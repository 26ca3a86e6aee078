#include <attributes/AttributeGui.h>

#include <framework/AttributeValues.h>

AttributeGui::~AttributeGui() = default;

std::string AttributeGui::getAttributeLabel(const Fl_Widget* widget) { return zelk::attributeLabel(widget); }
