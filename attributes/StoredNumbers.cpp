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

bool integerPart(AttributeTool& tool, Fl_Value_Input* input, long long minimum, long long maximum, long long& value)
{
    const double whole = std::trunc(input->value());
    if (!(whole >= static_cast<double>(minimum) && whole <= static_cast<double>(maximum)))
    {
        tool.refuse(invalidValueMessage(input));
        return false;
    }
    value = static_cast<long long>(whole);
    return true;
}

bool floatField(AttributeTool& tool, Fl_Value_Input* input, float& value)
{
    const double typed = input->value();
    if (!(std::fabs(typed) <= FLT_MAX))
    {
        tool.refuse(invalidValueMessage(input));
        return false;
    }
    value = static_cast<float>(typed);
    return true;
}

} // namespace attributes
