// -*- c++ -*-
#ifndef FLTAPI_VERTEXSTORE
#define FLTAPI_VERTEXSTORE 1

#include <fltapi/Record.h>

#include <osg/Referenced>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace fltapi {

class FltFile;

/// The vertex records of a vertex palette as read, back to back in host order: the
/// record at palette offset `o` starts at byte `o - 8` (the offsets the palette
/// registers its vertices at). A database read from a file keeps its palette's
/// vertices here, and a vertex list whose offsets all name stored vertices makes
/// its vertex records from them only when something asks for them: opening and
/// copying a large database then cost a fraction of the memory and time that a
/// record per vertex reference would.
///
/// Filled while one thread reads the file, read-only afterwards (shared by the
/// lists of a database and of its copies, on any thread). A tool that makes the
/// vertices of many new lists at once (the walls of an extrusion) fills a store of
/// its own the same way (`add`) before any list is deferred to it.
class VertexStore : public osg::Referenced
{
public:
    /// `expected`: the palette's total length, to reserve its room at once; it is
    /// not trusted beyond `limit` bytes (a file's length field may lie). Without
    /// `hugePages` its room is never asked for in huge pages: a store made again and
    /// again (a tool's copies) is then brought in several times sooner, the system
    /// having seldom a huge page ready.
    VertexStore(uint64_t expected, uint64_t limit, bool hugePages = true);

    /// Room for a vertex record of `length` bytes behind the stored ones, to be filled
    /// (host order, its length field set) and then `commit`ted; null when it would end
    /// past the signed 32-bit offsets a palette can name or memory runs out.
    unsigned char* room(uint32_t length);
    void commit(uint32_t length)
    {
        _size += length;
        ++_count;
    }
    /// `commit` of `records` records filled one after another, `bytes` in all.
    void commit(uint64_t bytes, size_t records)
    {
        _size += bytes;
        _count += records;
    }
    /// Gives back the room reserved beyond what was filled, once reading is done.
    void finish();
    /// Takes the room of `other`, a store that nothing reads any more and whose holder
    /// is about to let it go: its pages, brought in already, then hold this store's
    /// vertices rather than fresh ones brought in while the old ones are given back.
    /// `other` is left empty. False, and nothing changed, when this store holds
    /// vertices, either makes records ahead (`prepareAhead`) or a copy of the database
    /// names `other`'s vertices.
    bool takeRoomOf(VertexStore& other);
    uint64_t getCapacity() const { return _capacity; }
    /// Makes room for `bytes` bytes in all, so that filling does not move the store
    /// again; false when memory runs out.
    bool reserve(uint64_t bytes);
    /// Appends a copy of the vertex record at `bytes` (host order, its length field
    /// set, all of it readable) and returns its palette offset; 0 when it is no vertex
    /// record of 65535 bytes at most or would not fit (see `room`).
    uint32_t add(const unsigned char* bytes);
    /// The bytes of the record at `offset` (as `add` gave it) to change while the store
    /// is being filled and no list reads it yet; null outside the store.
    unsigned char* modify(uint32_t offset) { return const_cast<unsigned char*>(at(offset)); }

    /// The stored record starting exactly at palette offset `offset`, or null.
    /// Asked in the order the vertices are stored (as files mostly are written), it
    /// walks on from the last one found; the first offset out of that order makes an
    /// index of the records. Not thread-safe (used while a database is resolved).
    const unsigned char* find(uint32_t offset) const;
    /// The bytes at palette offset `offset` when `need` of them lie inside the store
    /// (as for an offset `find` accepted); null otherwise.
    const unsigned char* at(uint32_t offset, uint32_t need = 4) const
    {
        if (offset < FIRST_OFFSET || offset - FIRST_OFFSET + uint64_t(need) > _size) return nullptr;
        return _bytes + (offset - FIRST_OFFSET);
    }
    /// The stored record starting at palette offset `offset` when all of it lies
    /// inside the store (as for an offset `find` accepted); null otherwise.
    const unsigned char* recordAt(uint32_t offset) const
    {
        const unsigned char* bytes = at(offset);
        return bytes && at(offset, static_cast<uint32_t>(getRecordLength(bytes))) ? bytes : nullptr;
    }
    /// Drops what `find` needs, once every list has been resolved.
    void releaseIndex()
    {
        std::vector<uint32_t>().swap(_starts);
        _cursor = FIRST_OFFSET;
    }

    size_t getNumVertices() const { return _count; }
    uint64_t getByteSize() const { return _size; }

    /// A vertex record of `file` made from the stored record at `offset` (accepted by
    /// `find`): what cloning the palette's vertex record would give; null when no
    /// whole vertex record lies there.
    Record* makeVertex(uint32_t offset, FltFile* file) const;
    /// A vertex record of `file` made from the bytes of one (host order, its length
    /// field set, all of it readable); null when they are no vertex record.
    static Record* makeVertexFrom(const unsigned char* bytes, FltFile* file);

    /// Starts making a vertex record of every stored vertex on a thread of the store's
    /// own, for the lists to take when they make theirs (`takePrepared`): the first
    /// gesture that changes a large database's vertices then finds most of them made.
    /// Call it once the store is filled (nothing adds to it afterwards). Does nothing
    /// for a store of fewer than `minimum` vertices (making them on demand costs
    /// little there), when it started before, or when no thread can be started.
    void prepareAhead(size_t minimum = PREPARE_AHEAD_MINIMUM);
    /// Waits until the thread of `prepareAhead` has made every record (or stopped).
    void waitForPrepared();
    /// The record made ahead for the stored vertex at `offset`, or null when none is
    /// ready or it was taken before; the caller holds it from then on (nothing else
    /// holds it yet) and sets its file (it has none). `hint`: where the caller's last
    /// one was found, moved on past this one: a list's vertices mostly follow each
    /// other in the store. One caller at a time (the lists take them under one lock).
    Record* takePrepared(uint32_t offset, size_t& hint);
    /// A reference array made ahead by the same thread for a list of `n` vertices
    /// (from `new MovableRef<Record>[PREPARED_REFERENCES]`, its elements null), or null
    /// when `n` is larger or none is ready; the caller owns it. The lists of a large
    /// database would otherwise each take a fresh heap block as they make theirs. One
    /// caller at a time, as for `takePrepared`.
    MovableRef<Record>* takePreparedReferences(size_t n);

    /// Whether each stored vertex is named by one place of one vertex list at most, all
    /// of them lists of the database read with the store: a store read from a file
    /// counts the places that name its vertices (`trackNaming`) until the read is over
    /// (`sealNaming`); any list deferred to it later (a copy, the clipboard, a relink)
    /// makes it shared for good. Only such a store is written in place (`writable`).
    void trackNaming() { _naming.store(NAMING_TRACKED, std::memory_order_relaxed); }
    /// The `n` places `offsets` of a list deferred to the store now name its vertices.
    void noteNamed(const unsigned char* offsets, int32_t n);
    void sealNaming();
    /// Takes `n` references at once (gives them back for a negative `n`), for a caller
    /// that holds every reference the store has, so that none can be made or let go
    /// meanwhile: many lists coming to name one store, or leaving it, would otherwise
    /// count theirs one at a time. False, and nothing changed, where the count would
    /// reach zero or overflow.
    bool countReferencesAlone(int64_t n)
    {
        const int64_t now = referenceCount();
        if (now + n <= 0 || now + n > int64_t(UINT32_MAX)) return false;
        _refCount.exchange(static_cast<unsigned>(now + n));
        return true;
    }
    /// A store filled for lists of one database each of whose vertices is named by one
    /// place of one of them (the copies a tool made for them): exclusive as a sealed one.
    void nameEachOnce() { _naming.store(NAMING_EXCLUSIVE, std::memory_order_release); }
    bool isExclusive() const
    {
        return _naming.load(std::memory_order_acquire) == NAMING_EXCLUSIVE &&
               _copies.load(std::memory_order_acquire) == 0;
    }
    /// A copy of the database (to save it on a thread of its own, say) names the
    /// stored vertices while it lasts (`change` 1), and no longer (-1).
    void shareWithCopy(int change) { _copies.fetch_add(change, std::memory_order_acq_rel); }

    /// The bytes of the stored record at `offset` to change in place, when the store is
    /// exclusive and all `need` bytes lie inside it; null otherwise. The first call stops
    /// the thread of `prepareAhead` and drops what it made (made from the bytes before):
    /// a list that makes its records afterwards makes them from the bytes as they are.
    unsigned char* writable(uint32_t offset, uint32_t need)
    {
        if (!isExclusive() || !at(offset, need)) return nullptr;
        if (!_writtenInPlace.load(std::memory_order_relaxed)) beginWritingInPlace();
        return _bytes + (offset - FIRST_OFFSET);
    }

    /// The palette offset of the first vertex.
    static constexpr uint32_t FIRST_OFFSET = 8;
    static constexpr size_t PREPARE_AHEAD_MINIMUM = size_t(1) << 16;
    /// The length of the reference arrays made ahead: a quad's (most lists of large
    /// databases are quads or triangles).
    static constexpr size_t PREPARED_REFERENCES = 4;

protected:
    ~VertexStore() override;

private:
    struct Prepared;
    void makePrepared();
    void beginWritingInPlace();

    enum Naming
    {
        NAMING_UNTRACKED,
        NAMING_TRACKED,
        NAMING_EXCLUSIVE,
        NAMING_SHARED
    };

    /// The records made to tell what all of them take of the record arena.
    static constexpr size_t ROOM_SAMPLES = 64;

    unsigned char* _bytes = nullptr;
    uint64_t _size = 0;
    uint64_t _capacity = 0;
    bool _hugePages = true;
    size_t _count = 0;
    mutable std::vector<uint32_t> _starts; ///< palette offsets, ascending, once needed
    mutable size_t _hint = 0;              ///< where the last indexed `find` succeeded
    mutable uint32_t _cursor = FIRST_OFFSET; ///< the last record found in order

    // Written by the preparing thread: the table is published once its offsets are
    // all in, its records as they are made (`Prepared::ready`).
    std::atomic<Prepared*> _prepared{nullptr};
    bool _prepareStarted = false;
    std::atomic<bool> _stopPreparing{false};
    std::thread _preparing;

    std::atomic<int> _naming{NAMING_UNTRACKED};
    std::atomic<int> _copies{0};
    /// While tracked: a bit per 8 bytes of offsets, set for each offset named.
    std::vector<uint64_t> _named;
    bool _namedTwice = false;
    std::atomic<bool> _writtenInPlace{false};
};

} // namespace fltapi

#endif
