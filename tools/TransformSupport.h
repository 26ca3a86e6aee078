// -*- c++ -*-
#ifndef ZELK_TOOLS_TRANSFORMSUPPORT
#define ZELK_TOOLS_TRANSFORMSUPPORT 1

#include <selection/SelectionSet.h>

#include <osg/Matrixd>
#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <map>
#include <set>
#include <typeinfo>

class ModelBase;
class Sync;
namespace fltapi {
class PrimNodeRecord;
class Record;
class VertexListRecord;
}

namespace transform {

/// Coordinates of vertices before a gesture changed them, by vertex list and index;
/// the undo of a move to a point writes them back.
using OldPositions = std::map<osg::ref_ptr<fltapi::VertexListRecord>, std::map<int, osg::Vec3d>>;

/// The world frames of the vertex lists that one walk meets, each computed once.
/// A transform tool changes a vertex in the world frame of its list and stores it
/// back in the list's own frame, so that the transformation records above stay as
/// they are.
class WorldFrames
{
public:
    struct Frame
    {
        osg::Matrixd toWorld;
        osg::Matrixd toLocal;
        bool identity = true;
        /// False when the world matrix cannot be inverted: nothing can be stored back.
        bool invertible = true;
    };

    /// The frame of `owner` (a vertex list or any primary record); identity for null.
    const Frame& frameOf(fltapi::Record* owner);

private:
    std::map<fltapi::Record*, Frame> frames;
    Frame none;
};

/// True when every component is a finite number.
bool isFinite(const osg::Vec3d& v);

/// The vertex records already changed by one apply: a vertex record that several
/// lists share is changed once.
using ChangedVertices = std::set<const fltapi::Record*>;

/// What one walk of a transform tool changed, condensed for the display: an item
/// counts towards its parent, and a parent with at least 90 % of its primary
/// children changed is re-synchronised as a whole, repeatedly upwards (not past an
/// instance definition).
class ChangedRecords
{
public:
    /// `item` changed; `parent` is the record whose count it joins (may be null).
    void add(fltapi::Record* item, fltapi::Record* parent);
    bool empty() const { return changed.empty(); }
    /// Re-synchronises the highest changed records once and refreshes the selection
    /// without moving its pivot. False (nothing done) when nothing changed.
    bool update(Sync* sync, SelectionSet* selection);
    const std::set<osg::ref_ptr<fltapi::Record>>& records() const { return changed; }

private:
    void coalesce();

    std::set<osg::ref_ptr<fltapi::Record>> changed;
    std::map<fltapi::Record*, int> counts;
};

/// The world-frame centre of the bounding box of the vertices below `node`.
osg::Vec3d worldCentre(fltapi::Record* node);

/// The selection of kind `S` in `set`, or null.
template <class S>
const S* selectionOf(SelectionSet* set)
{
    return set ? dynamic_cast<const S*>(set->getSelection(typeid(S))) : nullptr;
}

} // namespace transform

#endif
