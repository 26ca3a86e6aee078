// -*- c++ -*-
#ifndef ZELK_BASE_OSTRINGSTREAM
#define ZELK_BASE_OSTRINGSTREAM 1

#include <framework/base/Preferences.h>

#include <locale>
#include <sstream>

namespace zelk {

/// The stream every number of a script line or message goes through: the
/// classic locale and the "Parameter Precision" preference's significant digits.
class ostringstream : public std::ostringstream
{
public:
    ostringstream()
    {
        imbue(std::locale::classic());
        precision(Preferences::instance()->parameterPrecision);
    }
};

} // namespace zelk

#endif
