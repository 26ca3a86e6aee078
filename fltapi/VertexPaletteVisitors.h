// -*- c++ -*-
#ifndef FLTAPI_VERTEXPALETTEVISITORS
#define FLTAPI_VERTEXPALETTEVISITORS 1

#include <fltapi/RecordVisitor.h>
#include <fltapi/VertexRecords.h>

#include <osg/Vec3d>
#include <osg/ref_ptr>

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace fltapi {

/// After reading: turns the palette offsets of every vertex list (and morph
/// vertex list) into vertex records of the list's own, cloned from the palette.
/// Does not enter external references, whose databases resolve their own.
class BreakVertexPaletteVisitor : public RecordVisitor
{
public:
    explicit BreakVertexPaletteVisitor(VertexPaletteRecord* palette);

    void apply(VertexListRecord& list) override;
    void apply(MorphVertexListRecord& list) override;
    using RecordVisitor::apply;

    /// References that named no vertex of the palette and were left out.
    size_t getUnresolvedCount() const { return _unresolved; }
    /// Tells the user about the references left out, in one warning; nothing when
    /// every reference was resolved.
    void reportUnresolved() const;

    /// For a palette that is emptied right after the walk: its vertices leave the
    /// header now (as `clear` would take them out), and the first reference to a
    /// vertex that nobody else holds gets the palette's record itself (with the fresh
    /// id a clone would have), later ones clones, so that reading makes no copy of
    /// every vertex. `detachTakenVertices` must follow the palette's `clear`.
    void setTakeOver(bool on);
    /// Leaves the records taken over as clones are: without a parent.
    void detachTakenVertices();

    /// The palette's vertices were read into `store` instead of becoming records: a
    /// list whose offsets all name stored vertices is left deferred to it, the
    /// vertices of other lists are made from it.
    void setStore(VertexStore* store) { _store = store; }

private:
    /// A clone of the vertex at `offset`; null (and counted) when there is none.
    Record* resolve(uint32_t offset, const Record& list);

    VertexPaletteRecord* _palette;
    size_t _unresolved;
    uint32_t _firstUnresolvedOffset;
    std::string _firstUnresolvedOwner;
    bool _takeOver = false;
    VertexStore* _store = nullptr;
    std::vector<char> _taken; // by palette entry
    std::vector<Record*> _takenRecords;
};

/// Before writing: gathers the vertex records of every vertex list (and morph
/// vertex list), merges the vertices that are equal field for field, and
/// `restorePalette` registers one record per distinct vertex in the palette,
/// hangs them behind it under the header and writes the offsets into the lists.
/// Afterwards the tree is in file form: the lists hold offsets and no vertices.
///
/// The hash scale spreads the vertices over the table's buckets; it belongs to
/// the visitor, so that saves on several threads never share it.
class RestoreVertexPaletteVisitor : public RecordVisitor, public VertexListRecord::VertexListRecordFunctor
{
public:
    explicit RestoreVertexPaletteVisitor(VertexPaletteRecord* palette, double hashScale = 1.0);
    ~RestoreVertexPaletteVisitor() override;

    void apply(VertexListRecord& list) override;
    void apply(MorphVertexListRecord& list) override;
    using RecordVisitor::apply;

    /// Gathers one vertex of the current list; always true.
    bool operator()(Record* vertex) override;

    /// Fills the palette, places the vertex records and writes the offsets. False
    /// when some list could not be given its offsets (it was reported), the palette
    /// has no header above it, or the palette outgrew 32-bit offsets: the tree is
    /// then not fit to be written.
    bool restorePalette();

    /// The distinct vertices gathered so far (the pending ones are gathered first).
    size_t getNumDistinctVertices() const
    {
        const_cast<RestoreVertexPaletteVisitor*>(this)->gatherPending();
        return _distinct;
    }
    /// Makes room for `n` distinct vertices, the table included (so that it does not
    /// grow while they are gathered).
    void reserve(size_t n);
    double getHashScale() const { return _hashScale; }

private:
    /// A distinct vertex: a record, or the bytes of a vertex in a store (whose
    /// record is made only when a comparison needs it; it is written from the bytes).
    /// Millions are made for a large database: the table keeps the hash, the stores
    /// are held by the visitor, and the palette takes the entries over as its
    /// vertices in order.
    using Entry = PaletteVertex;
    /// Entry `index`'s record: for a stored one, made from its bytes when first asked for.
    Record* recordOf(uint32_t index);


    /// A vertex to gather: a record, or one still in a list's vertex store (whose
    /// record is made when it is needed).
    struct Candidate;
    uint64_t hashOf(const unsigned char* data, uint64_t length) const;
    void gather(Record* vertex);
    void gather(Candidate& vertex);
    /// As `gather`, with the vertex's hash already known.
    void gather(Candidate& vertex, uint64_t hash);
    /// Notes that the current list's current vertex is entry `index`.
    void noteUse(uint32_t index);
    /// Doubles the table (or makes it anew, once `restorePalette` let it go) and
    /// places the entries in it again.
    void grow();
    /// A hash's first slot in a table of `tableSize` slots (a power of two, at most
    /// `MAX_SLOTS`).
    static size_t slotOf(uint64_t hash, size_t tableSize);
    /// The bits of a slot above its entry index: more of the hash, so that probing
    /// touches the entries only for a likely match.
    static uint32_t tagOf(uint64_t hash, unsigned indexBits);
    /// The low bits of a slot that hold its entry index + 1: as many as the table's
    /// size has (at most half the slots are taken).
    unsigned indexBits() const { return static_cast<unsigned>(__builtin_ctzll(_slots.size())); }
    static constexpr size_t MAX_SLOTS = size_t(1) << 32;
    /// New raw bytes of `words` offsets for `list` when it holds another number;
    /// false (reported) when they cannot be had.
    bool fitOffsets(Record& list, uint64_t words);
    void warnOnce(const std::string& text);

    VertexPaletteRecord* _palette;
    double _hashScale;
    std::vector<Entry> _entries;                 // in the order first met
    /// The records made to compare stored entries (few: for vertices whose bytes differ
    /// but which may still be equal), by entry index.
    std::unordered_map<uint32_t, osg::ref_ptr<Record>> _made;
    size_t _distinct = 0;
    // The lists met, whose offset words hold entry indices until the palette is filled.
    std::vector<Record*> _lists;
    /// The stores of the stored entries: the lists let go of them once gathered.
    std::vector<osg::ref_ptr<const VertexStore>> _stores;
    /// Open addressing: each slot holds entry index + 1 (0 for free) in its low bits and
    /// a tag of the entry's hash above them (`tagOf`). Four bytes a slot: the table is
    /// the largest of the merge's buffers.
    std::vector<uint32_t> _slots;
    /// Stored vertices met but not yet gathered, oldest first: their slots of the
    /// table are fetched while the vertices before them are gathered (the table is
    /// too large for the caches of a large database), and they are gathered in the
    /// order met.
    struct Pending
    {
        Record* list;
        int32_t position;
        uint32_t offset;
        const VertexStore* store;
        const unsigned char* bytes;
        uint64_t hash;
    };
    static constexpr size_t PIPELINE = 32;
    Pending _pending[PIPELINE];
    size_t _pendingFirst = 0;
    size_t _pendingCount = 0;
    void gatherOldestPending();
    /// Gathers every pending vertex: before anything else is gathered or the
    /// gathering ends.
    void gatherPending();

    Record* _currentList;
    int64_t _position;
    uint32_t _visitedLists;
    bool _failed;
    bool _warned;
};

/// The hash scale of a database: its number of vertex references divided by half
/// the diagonal of its bounding box (not finite for a box of one point).
double computeVertexHashScale(double vertexReferences, const osg::Vec3d& boxMin, const osg::Vec3d& boxMax);

/// After reading: registers the vertex records that follow the palette under the
/// header, gives every vertex list below `root` vertex records of its own (or, with
/// the `store` the palette's vertices were read into, leaves them there for the
/// lists that name only stored vertices), reports references that name no vertex,
/// and empties the palette.
void resolveVertexPalette(VertexPaletteRecord& palette, PrimNodeRecord& root, VertexStore* store = nullptr);

/// Before writing: empties the palette and rebuilds it from the vertex lists below
/// `root`, merging equal vertices (progress 20 to 90); `expectedVertices`, when
/// known, makes room for that many distinct vertices at once. False when the tree is not
/// fit to be written (see `RestoreVertexPaletteVisitor::restorePalette`).
bool rebuildVertexPalette(VertexPaletteRecord& palette, PrimNodeRecord& root, double hashScale,
                          size_t expectedVertices = 0);

} // namespace fltapi

#endif
