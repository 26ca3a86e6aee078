// -*- c++ -*-
#ifndef ZELK_DISPLAY_NEIGHBOURPOLYGONS
#define ZELK_DISPLAY_NEIGHBOURPOLYGONS 1

#include <display/FaceDisplayClasses.h>
#include <display/FaceTable.h>

#include <cstddef>

namespace displayhelpers {

/// The place of `polygon` in `list`, found by its range: a geometry's polygons lie
/// in the order of their ranges. list.size() when it is not there.
inline size_t placeByRange(const ZelkPolygonList& list, const ZelkPolygon* polygon)
{
    const GLint first = polygon->getFirst();
    size_t low = 0, high = list.size();
    while (low < high)
    {
        const size_t middle = low + (high - low) / 2;
        if (list.at(middle)->getFirst() < first) low = middle + 1;
        else high = middle;
    }
    return low < list.size() && list.at(low) == polygon ? low : list.size();
}

/// The polygons of faces met mostly in the order of their geometries' lists, hidden in
/// place or not: each is taken from beside the one found before where it lies there,
/// and searched in the face table only where not. A polygon that names a face is that
/// face's entry in the table, so a neighbour that names the face is its polygon.
class NeighbourPolygons
{
public:
    explicit NeighbourPolygons(const FaceAssociation& faces) : _faces(faces) {}

    ZelkPolygon* find(const fltapi::FaceRecord* face)
    {
        ZelkPolygon* found = nullptr;
        if (_list && face)
        {
            if (_at + 1 < _list->size() && _list->at(_at + 1)->getFace() == face) found = _list->at(++_at);
            else if (_at > 0 && _list->at(_at - 1)->getFace() == face) found = _list->at(--_at);
            _besides += found != nullptr;
        }
        if (found) return found;
        found = _faces.getNode(face);
        _list = nullptr;
        // Placing a polygon found in the table by a search of the ranges pays only where
        // the next faces follow it: faces in no such order stop the searches after a few.
        if (found && _searches <= _besides + 64)
        {
            ++_searches;
            _list = ZelkPolygonList::of(found->getGeometry());
            _at = _list ? placeByRange(*_list, found) : 0;
            if (_list && _at == _list->size()) _list = nullptr;
        }
        return found;
    }

    /// The polygon `ahead` places after the last one found in its list, if any.
    const ZelkPolygon* following(size_t ahead) const
    {
        return _list && _at + ahead < _list->size() ? _list->at(_at + ahead) : nullptr;
    }
    /// Whether the last polygon found was placed in its list (the next are looked for
    /// beside it).
    bool placed() const { return _list != nullptr; }

private:
    const FaceAssociation& _faces;
    const ZelkPolygonList* _list = nullptr;
    size_t _at = 0;
    size_t _searches = 0, _besides = 0;
};

} // namespace displayhelpers

#endif
