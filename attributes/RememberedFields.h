// -*- c++ -*-
#ifndef ZELK_ATTRIBUTES_REMEMBEREDFIELDS
#define ZELK_ATTRIBUTES_REMEMBEREDFIELDS 1

#include <fltapi/Record.h>

#include <osg/ref_ptr>

#include <cstdint>
#include <map>
#include <utility>

class Fl_Widget;

namespace attributes {

/// The stored values of fields whose widget cannot show every value a record may
/// hold (a choice without an item for the value, a group with both animation
/// flags), before and after a panel's first apply. The undo and redo of that apply
/// re-apply widget values; for these fields they put back the stored value instead,
/// so that the record is exactly as it was.
class RememberedFields
{
public:
    void remember(fltapi::Record* record, const Fl_Widget* widget, int64_t before, int64_t after)
    {
        _fields[{record, widget}] = {before, after};
    }
    /// On a replay: the value to store in `record`'s field of `widget` when this panel
    /// applied it and it holds one of the two values (the one before gives the one
    /// after, and the other way round); false for the widget's own value.
    bool replayValue(fltapi::Record* record, const Fl_Widget* widget, int64_t current, int64_t& value) const
    {
        auto it = _fields.find({record, widget});
        if (it == _fields.end()) return false;
        if (current == it->second.second)
            value = it->second.first;
        else if (current == it->second.first)
            value = it->second.second;
        else
            return false;
        return true;
    }

private:
    std::map<std::pair<osg::ref_ptr<fltapi::Record>, const Fl_Widget*>, std::pair<int64_t, int64_t>> _fields;
};

} // namespace attributes

#endif
