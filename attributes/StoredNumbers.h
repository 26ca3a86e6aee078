// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_STOREDNUMBERS
#define ZELK_ATTRIBUTES_STOREDNUMBERS 1

#include <string>

class AttributeTool;
class Fl_Value_Input;

namespace attributes {

// Number fields take typed values as typed, outside their shown ranges too; a value
// that the record's field cannot hold is refused (with a message), never wrapped.

/// "Invalid value 70000 for attribute Replications".
std::string invalidValueMessage(const Fl_Value_Input* input);

} // namespace attributes

#endif
