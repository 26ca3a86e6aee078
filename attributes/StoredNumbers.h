// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_STOREDNUMBERS
#define ZELK_ATTRIBUTES_STOREDNUMBERS 1

#include <string>

class AttributeTool;
class Fl_Value_Input;

namespace attributes {

// Number fields take typed values as typed, outside their shown ranges too; a value
// that the record's field cannot hold is refused (with a message), never wrapped.

/// The integer part of `input`'s value when it lies from `minimum` to `maximum`;
/// otherwise false, and the refusal noted on `tool`.
bool integerPart(AttributeTool& tool, Fl_Value_Input* input, long long minimum, long long maximum, long long& value);

template <class T>
bool integerField(AttributeTool& tool, Fl_Value_Input* input, long long minimum, long long maximum, T& value)
{
    long long whole = 0;
    if (!integerPart(tool, input, minimum, maximum, whole)) return false;
    value = static_cast<T>(whole);
    return true;
}

/// `input`'s value as a 32-bit float when it is a finite one; otherwise false, and
/// the refusal noted on `tool`.
bool floatField(AttributeTool& tool, Fl_Value_Input* input, float& value);

/// "Invalid value 70000 for attribute Replications".
std::string invalidValueMessage(const Fl_Value_Input* input);

} // namespace attributes

#endif
