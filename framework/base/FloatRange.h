// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_BASE_FLOATRANGE
#define ZELK_FRAMEWORK_BASE_FLOATRANGE 1

// Doubles taken into single precision. A double beyond the range of a float has no
// float value, and converting it is undefined (builds then disagree on the result):
// every such conversion of a number a user or a script gives goes through here.

#include <cmath>
#include <limits>

namespace zelk {

/// Whether `value` is a finite number within the range of a float.
inline bool fitsFloat(double value) { return std::fabs(value) <= double(std::numeric_limits<float>::max()); }

/// `value` in single precision: beyond the range of a float an infinity of its sign,
/// NaN as NaN, so that the checks for finite numbers after it refuse it.
inline float toFloat(double value)
{
    if (fitsFloat(value) || std::isnan(value)) return static_cast<float>(value);
    return value > 0.0 ? std::numeric_limits<float>::infinity() : -std::numeric_limits<float>::infinity();
}

/// Whether the integer part of `value` is an int: false for NaN, the infinities and
/// every number beyond the range of an int, whose conversion is undefined.
inline bool fitsInt(double value)
{
    return value > double(std::numeric_limits<int>::min()) - 1.0 && value < double(std::numeric_limits<int>::max()) + 1.0;
}

/// A typed or given number as a whole number: its integer part, held to the range of an
/// int (NaN as 0). Converting a number beyond that range is undefined, and widgets
/// hold whatever was typed into them.
inline int toInt(double value)
{
    if (std::isnan(value)) return 0;
    if (value >= double(std::numeric_limits<int>::max())) return std::numeric_limits<int>::max();
    if (value <= double(std::numeric_limits<int>::min())) return std::numeric_limits<int>::min();
    return static_cast<int>(value);
}

} // namespace zelk

#endif
