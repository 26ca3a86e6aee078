// -*- c++ -*-
#ifndef ZELK_DISPLAY_DROPPED_FACE_GEOMETRIES
#define ZELK_DISPLAY_DROPPED_FACE_GEOMETRIES 1

#include <display/FaceDisplayClasses.h>

#include <osg/Drawable>
#include <osg/Geometry>
#include <osg/ref_ptr>

#include <cstdint>
#include <utility>
#include <vector>

class Sync;
namespace fltapi {
class FaceRecord;
class Record;
}

/// The face geometries a deletion dropped whole, kept aside as they were shown
/// (arrays, polygons, state) with the face geodes they emptied, so that its undo
/// shows them again instead of translating every face anew. They hold only while
/// the display is as the deletion left it: any other update in between, or a
/// display option that adds to faces, and the undo builds the parents again.
class DroppedFaceGeometries
{
public:
    DroppedFaceGeometries() = default;
    DroppedFaceGeometries(const DroppedFaceGeometries&) = delete;
    DroppedFaceGeometries& operator=(const DroppedFaceGeometries&) = delete;

    bool empty() const { return _geodes.empty(); }
    /// Lets the kept geometries go.
    void clear();
    /// The faces whose polygons are kept for the face geodes of `parent`'s node.
    size_t facesOf(const fltapi::Record* parent) const;

private:
    friend class PolygonRemoval;
    friend class Sync;
    friend class UpdateSteps;
    struct Drawable
    {
        osg::ref_ptr<osg::Drawable> drawable;
        /// Whether it had face user data before the removal marked it, and its mask.
        bool hadUserData;
        uint32_t mask;
    };
    struct Geode
    {
        osg::ref_ptr<ZelkGeode> geode;
        const fltapi::Record* parent;
        /// Its drawables in their order, and the faces of their polygons.
        size_t firstDrawable, endDrawable, firstFace, endFace;
    };
    /// A geometry of the removal in progress, not yet known to empty its geode.
    struct Pending
    {
        osg::Geometry* geometry;
        bool hadUserData;
        uint32_t mask;
        size_t firstFace, endFace;
    };
    /// The geodes of `parent`, as indices [first, second) of `_geodes`.
    std::pair<size_t, size_t> parentRange(const fltapi::Record* parent) const;

    std::vector<Geode> _geodes;
    std::vector<Drawable> _drawables;
    /// Each polygon (held by its geometry's list) with its face (held by the command).
    std::vector<std::pair<ZelkPolygon*, fltapi::FaceRecord*>> _faces;
    std::vector<Pending> _pending;
    std::vector<std::pair<ZelkPolygon*, fltapi::FaceRecord*>> _pendingFaces;
    /// The display's change count the removal left.
    uint64_t _changes = 0;
    const Sync* _sync = nullptr;
};

#endif
