// -*- c++ -*-
#ifndef ZELK_TOOLS_STOREDVERTICES
#define ZELK_TOOLS_STOREDVERTICES 1

#include <osg/Vec3d>
#include <osg/Vec3f>
#include <osg/ref_ptr>

#include <cstdint>
#include <vector>

namespace fltapi {
class Record;
}

namespace transform {

/// The normal of a vertex record that has one (opcodes 69 and 70).
bool getVertexNormal(const fltapi::Record* vertex, osg::Vec3f& normal);
/// Writes the normal of a vertex record that has one; false for the other kinds.
bool setVertexNormal(fltapi::Record* vertex, const osg::Vec3f& normal);

/// The coordinates and normals that vertex records had before one operation changed
/// them, each kept at its first change. It also tells an operation which records it
/// has changed already, so that a record that several lists share changes once; undo
/// writes the kept values back, which gives the same bytes where re-running the
/// inverse operation would round.
class StoredVertices
{
public:
    /// Keeps the vertex's values unless they are kept already; true when newly kept.
    bool keep(fltapi::Record* vertex);
    bool contains(const fltapi::Record* vertex) const;
    /// The coordinate kept for `vertex`; false when none is kept.
    bool coordinateOf(const fltapi::Record* vertex, osg::Vec3d& coordinate) const;
    /// Writes every kept coordinate and normal back.
    void restore() const;
    void replaceRecord(fltapi::Record* oldRecord, fltapi::Record* newRecord);
    bool empty() const { return entries.empty(); }
    size_t size() const { return entries.size(); }
    /// Makes room for `count` vertex records in all.
    void reserve(size_t count);
    /// The vertex records kept, in no particular order.
    template <class F>
    void forEach(F&& f) const
    {
        for (const auto& entry : entries) f(entry.record.get());
    }

private:
    struct Entry
    {
        /// Held: undo writes to it whatever else let it go.
        osg::ref_ptr<fltapi::Record> record;
        osg::Vec3d coordinate;
        osg::Vec3f normal;
        bool hasNormal = false;
    };
    static constexpr uint32_t NONE = UINT32_MAX;
    /// The slot of `vertex` in `slots`: where its entry's index is, or the empty slot
    /// where it would go.
    size_t slotOf(const fltapi::Record* vertex) const;
    size_t homeOf(const fltapi::Record* vertex) const;
    /// Empties a slot, closing the gap it leaves in its run.
    void unslot(size_t at);
    void grow(size_t count);

    /// An extrusion or a transform of a large selection keeps hundreds of thousands:
    /// the entries lie in one vector, found through an open-addressed table of their
    /// indices hashed by address, so that keeping one allocates nothing of its own.
    std::vector<Entry> entries;
    std::vector<uint32_t> slots;
};

} // namespace transform

#endif
