// -*- c++ -*-
#ifndef FLTAPI_RECORDARENA
#define FLTAPI_RECORDARENA 1

#include <atomic>
#include <cstddef>
#include <functional>
#include <vector>

namespace fltapi {

/// The memory that records live in: 2 MiB chunks, aligned to their size, cut into
/// blocks of one size each, with a free list per block size.
/// Every chunk of a block size but the first is marked for transparent huge pages:
/// opening a large database touches a few hundred huge pages instead of hundreds of
/// thousands of small ones, while a small one stays in small pages.
///
/// Thread-safe (files are read on worker threads): each block size has its own mutex.
/// When the last block of a size is released, the chunks of that size go back to the
/// system except one, kept for the next records of that size; so repeated opening
/// and closing of databases does not grow the process. Otherwise freed blocks stay
/// mapped (and resident) for the next records of their size, until `trim` gives back
/// the chunks they wholly fill, as a caller does that has let many records go whose
/// room is not wanted at once. Blocks larger than the largest block size get a
/// mapping of their own.
///
/// AddressSanitizer builds use it too, with every byte outside the live blocks
/// poisoned; the leak checker does not see records in it (`getLiveBlocks` does).
class RecordArena
{
public:
    static constexpr size_t CHUNK_SIZE = size_t(2) << 20;

    /// A block of at least `size` bytes, aligned to 8, and to 16 when `size` is a
    /// multiple of 16 (so an object of any alignment up to 16 fits, as its size is a
    /// multiple of its alignment); throws std::bad_alloc when
    /// the system has no memory left.
    static void* allocate(size_t size);
    /// Gives back a block of `allocate`; null is ignored.
    static void release(void* block);
    /// Gives the chunks whose every block is free back to the system, but the one of
    /// each block size that blocks are being cut from: for a caller that has just let
    /// many records go whose blocks are not wanted again at once (their chunks
    /// otherwise stay mapped, and resident, until every block of their size is free).
    /// The free blocks left are handed out in the same order as before. Walks the free
    /// blocks of each size that has a chunk's worth of them (the sizes a part each, in
    /// parallel). Blocks that threads hold (`RecordArenaCache`, `RecordArenaReleases`)
    /// count as live: their chunks stay. Returns the bytes given back.
    static size_t trim();
    /// Bytes currently mapped by the arena (for tests and benchmarks).
    static size_t getMappedBytes();
    /// Blocks currently handed out (for tests).
    static size_t getLiveBlocks();
    /// Tests only: the `calls`-th call of `allocate` from now on (1: the next), on any
    /// thread, throws std::bad_alloc, as when the system has no memory left; 0 clears
    /// it.
    static void failAllocationForTests(size_t calls);

    /// The blocks that a number of records take, by block size: counted from blocks
    /// of `allocate` (such as the records of a database about to be copied).
    class Demand
    {
    public:
        /// Counts the block at `block`, an address `allocate` returned (blocks with a
        /// mapping of their own are not counted), `count` times: one record standing for
        /// as many of its kind still to be made.
        void add(const void* block, size_t count = 1);

    private:
        friend class RecordArena;
        std::vector<size_t> _counts; // by block size
    };
    /// Makes room ahead for the blocks of `demand` that the free blocks do not cover,
    /// when they fill several chunks of a size: those chunks are mapped now and their
    /// pages brought in in parallel (see `prefaultPages`), and blocks of
    /// that size are cut from them before any other chunk is mapped. Does nothing where
    /// the parallel layer has one thread, or when the system has not got the memory.
    static void prepare(const Demand& demand);
    /// As `prepare`, for a thread that is about to make those records beside other work:
    /// the chunks are mapped at once and their pages brought in in parallel by writing
    /// to them, a chunk a part, each chunk a spare as soon as it is
    /// in. A first write faults a page in without the address space's lock, which a
    /// populating `madvise` would hold for a whole chunk, so the other threads' mappings
    /// and unmappings do not wait meanwhile. `goOn` is asked (in any of the parts)
    /// before each chunk and may wait: once it answers false the rest are given back
    /// unused. False when nothing was prepared (one thread, no memory, nothing wanted
    /// beyond the free room).
    static bool prepareBeside(const Demand& demand, const std::function<bool()>& goOn);
    /// Gives the spare chunks of the block sizes that `demand` counts back to the system
    /// (such as those `prepareBeside` made ready for records that were not made after all).
    static void dropSpares(const Demand& demand);

    /// A stretch of work that makes many records, such as reading a database: while
    /// one exists (on any thread), a block size that fills several chunks maps the
    /// next ones in batches when it runs out, half as many as it has (at most 8), their
    /// pages brought in in parallel (see `prefaultPages`). When the last one
    /// ends, the chunks made ready and not used go back to the system (also those of
    /// `prepare`).
    class Bulk
    {
    public:
        Bulk();
        ~Bulk();
        Bulk(const Bulk&) = delete;
        Bulk& operator=(const Bulk&) = delete;
    };
};

/// Marks the whole 2 MiB pages inside [begin, begin + bytes) for transparent huge
/// pages, before they are first touched: a large buffer filled in one go then takes a
/// fault per 2 MiB instead of one per page. Does nothing for smaller buffers.
void adviseHugePages(const void* begin, size_t bytes);

/// Brings in the pages of [begin, begin + bytes), a large buffer about to be filled,
/// in parallel. On some machines (virtual ones whose host backs memory only when it
/// is first touched) a fresh page costs far more than filling it, and several threads
/// get them several times faster than one. The bytes' values are left unspecified.
/// Buffers under 16 MiB are left to fault in as they are filled; so is everything
/// where the parallel layer has one thread.
void prefaultPages(void* begin, size_t bytes);

/// Gives the whole pages of [begin, begin + bytes), a large buffer about to be freed,
/// back to the system in parallel: one thread freeing a large mapping page by page
/// waits about as long as for bringing it in. Its bytes are zero afterwards. Left to
/// the free itself where `prefaultPages` would leave the buffer alone.
void releasePages(void* begin, size_t bytes);

/// Writes a zero to the first byte of each 4 KiB page of [begin, begin + bytes), whole
/// pages from a page boundary of memory not filled yet: the first write to a page
/// faults it in, with huge pages the whole 2 MiB, and holds no lock of the address space.
void writePages(void* begin, size_t bytes);

/// Brings in the whole pages inside each of `blocks`, `bytes` long each, a block a
/// part in parallel: blocks about to be filled whose first writes would otherwise wait
/// for a fresh page each. The pages at either end of a block, which may be shared with
/// other allocations, fault in as usual.
void prefaultBlocks(const std::vector<void*>& blocks, size_t bytes);

} // namespace fltapi

#endif
