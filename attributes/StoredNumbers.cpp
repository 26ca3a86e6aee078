#include <attributes/AttributeGui.h>
#include <attributes/AttributeTool.h>
#include <attributes/StoredNumbers.h>

#include <framework/base/ostringstream.h>

#include <FL/Fl_Value_Input.H>

#include <cfloat>
#include <cmath>

namespace attributes {

std::string invalidValueMessage(const Fl_Value_Input* input)
{
    zelk::ostringstream text;
    text << "Invalid value " << input->value() << " for attribute " << AttributeGui::getAttributeLabel(input);
    return text.str();
}

} // namespace attributes
