// -*- c++ -*-
#ifndef ZELK_DISPLAY_FACE_POSITION_PASSES
#define ZELK_DISPLAY_FACE_POSITION_PASSES 1

#include <osg/Array>
#include <osg/Geometry>
#include <osg/ref_ptr>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Sync;
namespace fltapi {
class VertexListRecord;
}

// The fast position passes of the display synchroniser: after an edit that moved
// vertices only, the faces' positions (and normals) are rewritten where the display
// shows them instead of being translated again (see `Sync::writeFacePositions`).

/// A position rewrite made while an edit walks its faces: each face's positions
/// and normals are written as soon as its vertices changed, while its records are
/// still in the caches, instead of in a second pass over them after the edit.
class FacePositionPass
{
public:
    FacePositionPass();
    ~FacePositionPass();
    FacePositionPass(const FacePositionPass&) = delete;
    FacePositionPass& operator=(const FacePositionPass&) = delete;
    /// Something other than the faces handed over changed: the edit's update is
    /// then made as usual.
    void refuse();
    /// The edit moves the vertices without turning them (a translation): the
    /// normals shown stay as they are, and only the positions are written.
    void keepNormals();

private:
    friend class Sync;
    friend class UpdateSteps;
    friend class PartedFacePositions;
    struct State;
    std::unique_ptr<State> _state;
};

/// The vertices of a face whose only child is `list`, a list still in a store that
/// no other list names (`VertexStore::isExclusive`, the list of a file), `bytes` its
/// `count` stored vertex records as `VertexStore::recordAt` gives them, each
/// holding its coordinates (and normal) in place: the edit that found them hands
/// them over, so that the rewrite does not look for the list and its records again.
struct StoredFaceVertices
{
    fltapi::VertexListRecord* list;
    const unsigned char* const* bytes;
    size_t count;
};
/// The same rewrite of faces of stored vertices, handed over by several threads at
/// once (the undo of a large transform writes its faces back in parts): begun and
/// finished on the calling thread; each face is handed to one part, each part by
/// one thread at a time, and no two parts hand over the same face. A part that
/// refuses writes no more; the pass holds when no part refused.
class PartedFacePositions
{
public:
    explicit PartedFacePositions(unsigned parts);
    ~PartedFacePositions();
    PartedFacePositions(const PartedFacePositions&) = delete;
    PartedFacePositions& operator=(const PartedFacePositions&) = delete;
    /// As `FacePositionPass::refuse`, from the thread of `part`.
    void refuse(unsigned part);
    /// Whether `part` was refused (or the pass as a whole).
    bool refused(unsigned part) const;

private:
    friend class Sync;
    friend class UpdateSteps;
    struct State;
    std::unique_ptr<State> _state;
};

/// The faces below some records and their polygons, found and checked for a rewrite
/// of their positions and normals in place (`Sync::checkListedVertexPositions`), to be
/// written once the records hold what is to be shown.
class CheckedFacePositions
{
public:
    CheckedFacePositions();
    ~CheckedFacePositions();
    CheckedFacePositions(const CheckedFacePositions&) = delete;
    CheckedFacePositions& operator=(const CheckedFacePositions&) = delete;

private:
    friend class Sync;
    friend class UpdateSteps;
    struct State;
    std::unique_ptr<State> _state;
};

/// What an edit that changed the normals of vertices alone gives the writing of a
/// checked rewrite (`Sync::writeCheckedFacePositions`) for the face at `face` in the
/// check's order, shown from `list`: the normals of its first `count` vertices as its
/// vertex records now hold them, or null where they are to be read from the records.
/// Faces given theirs keep the positions shown, and their records are not read.
using GivenFaceNormals =
    std::function<const osg::Vec3f*(size_t face, const fltapi::VertexListRecord* list, size_t count)>;

/// The polygons of faces with the positions they had when kept: a drag shows them
/// moved by writing kept positions plus its movement, without reading the records.
struct KeptFacePositions
{
    struct Range
    {
        osg::Vec3Array* vertices; // held through `geometries`
        uint32_t first;
        uint32_t count;
        /// The index of the offset that moves the range (its faces' frame).
        uint32_t frame;
    };
    std::vector<Range> ranges;
    /// The ranges' kept positions, one range after another.
    std::vector<osg::Vec3f> positions;
    struct Shown
    {
        osg::ref_ptr<osg::Geometry> geometry;
        osg::ref_ptr<osg::Vec3Array> vertices;
        size_t size;
    };
    /// The geometries of the ranges, each once, with their vertex arrays as kept.
    std::vector<Shown> geometries;
    /// The display's change count after the last write.
    uint64_t changes = 0;
};

#endif
