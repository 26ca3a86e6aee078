// -*- c++ -*-
#ifndef ZELK_DISPLAY_SHAPE_CHANGES
#define ZELK_DISPLAY_SHAPE_CHANGES 1

#include <cstdint>

/// Counts the changes of what a selection highlight draws from: a polygon, a geometry
/// or one of its arrays made, dropped, moved or replaced, or a node's mask or placement
/// changed. Counts from a sequence all documents share, so that two displays never
/// show the same count.
class ShapeChanges
{
public:
    ShapeChanges() { note(); }
    void note();
    uint64_t count() const { return _count; }

private:
    uint64_t _count = 0;
};

#endif
