#include <fltapi/RecordArena.h>
#include <fltapi/RecordArenaCache.h>

#include <framework/base/Parallel.h>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <new>
#include <memory>
#include <vector>

// AddressSanitizer builds run the same arena, with the bytes no live block covers
// poisoned (the unused part of each chunk, freed blocks, the tail of a block beyond
// the size asked for), so that reading a freed record or past a record's end is
// reported as it would be for a heap block. The chunks are also roots for the leak
// checker: the heap blocks that records own are reached only through them.
#if defined(__SANITIZE_ADDRESS__)
#define ZELKON_ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZELKON_ARENA_ASAN 1
#endif
#endif

#ifdef ZELKON_ARENA_ASAN
#include <sanitizer/asan_interface.h>
#include <sanitizer/lsan_interface.h>
#endif

namespace fltapi {

namespace {

#ifdef ZELKON_ARENA_ASAN
void poison(const void* begin, size_t bytes) { ASAN_POISON_MEMORY_REGION(begin, bytes); }
void unpoison(const void* begin, size_t bytes) { ASAN_UNPOISON_MEMORY_REGION(begin, bytes); }
void watchForLeaks(const void* begin, size_t bytes) { __lsan_register_root_region(begin, bytes); }
void forgetForLeaks(const void* begin, size_t bytes) { __lsan_unregister_root_region(begin, bytes); }
#else
void poison(const void*, size_t) {}
void unpoison(const void*, size_t) {}
void watchForLeaks(const void*, size_t) {}
void forgetForLeaks(const void*, size_t) {}
#endif

constexpr size_t CHUNK = RecordArena::CHUNK_SIZE;
constexpr size_t HEADER = 64; // chunk header; blocks start behind it
constexpr uint32_t LARGE = UINT32_MAX;

// Block sizes: steps of 8 up to 1 KiB (records of a few hundred bytes are made in
// millions: a coarser step would waste a few percent of a large database), then four
// steps per doubling up to 128 KiB. A block lies at a multiple of its size from a
// 16-aligned start: aligned to 16 when its size is a multiple of 16, else to 8.
constexpr size_t FINE_STEP = 8;
constexpr size_t FINE_LIMIT = 1024;
constexpr size_t MAX_BLOCK = size_t(128) << 10;
constexpr uint32_t FINE_CLASSES = FINE_LIMIT / FINE_STEP; // 128
constexpr uint32_t COARSE_CLASSES = 4 * 7;                // 1 KiB .. 128 KiB
constexpr uint32_t CLASS_COUNT = FINE_CLASSES + COARSE_CLASSES;

struct ChunkHeader
{
    uint32_t sizeClass;
    /// The free blocks in it, counted by `RecordArena::trim` under its size's lock.
    uint32_t freeHere;
    size_t mappedLength;
    ChunkHeader* next;
};
static_assert(sizeof(ChunkHeader) <= HEADER, "chunk header too large");

struct FreeBlock
{
    FreeBlock* next;
};

/// Blocks given back together (a `RecordArenaReleases` batch), kept linked in the
/// order they were released: a `RecordArenaCache` takes one whole, in one step under
/// the size's lock, and follows its links outside the lock as it hands them out.
struct FreeBatch
{
    FreeBlock* head;
    size_t count;
};

struct SizeClass
{
    std::mutex mutex;
    FreeBlock* freeList = nullptr;
    /// The free blocks given back in batches, the newest last: `batchCount` of room for
    /// `batchRoom` (heap memory, never freed at exit, as blocks may be released late).
    FreeBatch* batches = nullptr;
    size_t batchCount = 0, batchRoom = 0;
    /// Free blocks, in the list and the batches.
    size_t freeCount = 0;
    unsigned char* bump = nullptr;
    unsigned char* bumpEnd = nullptr;
    ChunkHeader* chunks = nullptr;
    /// Chunks prepared ahead (`RecordArena::prepare`, `RecordArena::Bulk`), taken
    /// before new ones are mapped.
    ChunkHeader* spare = nullptr;
    size_t spareCount = 0;
    size_t chunkCount = 0;
    size_t live = 0;
};

SizeClass classes[CLASS_COUNT];
std::atomic<size_t> mappedBytes{0};
std::atomic<int> bulkScopes{0};
/// Held while a bulk scope begins or ends.
std::mutex bulkLife;
std::atomic<size_t> liveBlocks{0};

size_t classSize(uint32_t index)
{
    if (index < FINE_CLASSES) return (index + 1) * FINE_STEP;
    const uint32_t coarse = index - FINE_CLASSES;
    const size_t base = FINE_LIMIT << (coarse / 4);
    return base + base / 4 * (coarse % 4 + 1);
}

uint32_t classOf(size_t size)
{
    if (size <= FINE_LIMIT) return static_cast<uint32_t>(size == 0 ? 0 : (size - 1) / FINE_STEP);
    uint32_t index = FINE_CLASSES;
    while (classSize(index) < size) ++index;
    return index;
}

/// Maps `length` bytes (a multiple of CHUNK) aligned to CHUNK, marked for huge pages
/// when `huge` is set, without touching them.
void* mapRegion(size_t length, bool huge)
{
    // Systems that place mappings of whole huge pages at their boundaries give an
    // aligned one at once; trimming a larger one costs two more calls that each wait
    // for the address space's lock.
    void* exact = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (exact == MAP_FAILED) throw std::bad_alloc();
    if ((reinterpret_cast<uintptr_t>(exact) & (uintptr_t(CHUNK) - 1)) == 0)
    {
#ifdef MADV_HUGEPAGE
        if (huge) madvise(exact, length, MADV_HUGEPAGE);
#endif
        return exact;
    }
    munmap(exact, length);
    const size_t span = length + CHUNK;
    void* raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) throw std::bad_alloc();
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    const uintptr_t aligned = (start + CHUNK - 1) & ~(uintptr_t(CHUNK) - 1);
    if (aligned > start) munmap(raw, aligned - start);
    const uintptr_t end = start + span;
    if (end > aligned + length) munmap(reinterpret_cast<void*>(aligned + length), end - (aligned + length));
    void* memory = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    if (huge) madvise(memory, length, MADV_HUGEPAGE);
#endif
    return memory;
}

/// A chunk of the mapped region: its header written (which touches its first page),
/// the rest poisoned until blocks are handed out.
ChunkHeader* startChunk(void* memory, size_t length, uint32_t sizeClass)
{
    mappedBytes += length;
    ChunkHeader* chunk = static_cast<ChunkHeader*>(memory);
    chunk->sizeClass = sizeClass;
    chunk->freeHere = 0;
    chunk->mappedLength = length;
    chunk->next = nullptr;
    poison(static_cast<unsigned char*>(memory) + HEADER, length - HEADER);
    watchForLeaks(memory, length);
    return chunk;
}

ChunkHeader* mapAligned(size_t length, bool huge, uint32_t sizeClass)
{
    return startChunk(mapRegion(length, huge), length, sizeClass);
}

void unmap(ChunkHeader* chunk)
{
    const size_t length = chunk->mappedLength;
    // The address range may be mapped again by anyone: it must not stay poisoned.
    forgetForLeaks(chunk, length);
    unpoison(chunk, length);
    munmap(chunk, length);
    mappedBytes -= length;
}

/// Unmaps every chunk of a list.
void unmapAll(ChunkHeader* chunk)
{
    while (chunk)
    {
        ChunkHeader* next = chunk->next;
        unmap(chunk);
        chunk = next;
    }
}

/// Touches the pages of a region, a whole number of pages.
void touchRegion(uintptr_t from, uintptr_t to)
{
#ifdef MADV_POPULATE_WRITE
    if (madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_WRITE) == 0)
    {
        // Some virtual machines map a page for the process only at its first
        // access, even once the system has given it: that costs as much again,
        // so each page is read here as well (its bytes stay as they are).
        for (uintptr_t at = from; at < to; at += 4096) (void)*reinterpret_cast<volatile const unsigned char*>(at);
        return;
    }
#endif
    writePages(reinterpret_cast<void*>(from), to - from);
}

/// Touches the pages of the regions, each a whole number of pages, a region a part in
/// parallel.
void touchRegions(const std::vector<std::pair<uintptr_t, uintptr_t>>& regions)
{
    zelk::parallelFor(0, regions.size(), 1, [&regions](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i) touchRegion(regions[i].first, regions[i].second);
    });
}

/// Maps `count` chunks in huge pages and brings their pages in, in parallel; none
/// when the system has not got the memory for all of them.
std::vector<void*> mapTouchedChunks(size_t count)
{
    std::vector<void*> mapped;
    try
    {
        for (size_t i = 0; i < count; ++i) mapped.push_back(mapRegion(CHUNK, true));
    }
    catch (const std::bad_alloc&)
    {
        for (void* memory : mapped) munmap(memory, CHUNK);
        return {};
    }
    std::vector<std::pair<uintptr_t, uintptr_t>> regions;
    for (void* memory : mapped)
        regions.emplace_back(reinterpret_cast<uintptr_t>(memory), reinterpret_cast<uintptr_t>(memory) + CHUNK);
    touchRegions(regions);
    return mapped;
}

/// Makes a mapped and touched chunk a spare of size class `index` (whose mutex the
/// caller holds).
void addSpare(SizeClass& sc, uint32_t index, void* memory)
{
    ChunkHeader* chunk = startChunk(memory, CHUNK, index);
    chunk->next = sc.spare;
    sc.spare = chunk;
    ++sc.spareCount;
}

/// Gives the spares of a size class (whose mutex the caller holds) back to the system.
void dropSparesOf(SizeClass& sc)
{
    unmapAll(sc.spare);
    sc.spare = nullptr;
    sc.spareCount = 0;
}

/// Whether pages are worth bringing in ahead: several threads bring them in several
/// times faster than the one that fills them, one thread no faster.
bool touchesApart() { return zelk::parallelism() > 1; }

/// Maps chunks for `sc` (of size class `index`, its mutex held) ahead, half as many as
/// it has and at most BULK_AT_ONCE, their pages brought in, as its spares: the thread
/// that makes the records then seldom waits for a fresh page.
constexpr size_t BULK_FROM = 8;
constexpr size_t BULK_AT_ONCE = 8;
size_t chunksAhead(const SizeClass& sc) { return std::min(sc.chunkCount / 2, BULK_AT_ONCE); }

void growAhead(SizeClass& sc, uint32_t index)
{
    if (!touchesApart()) return;
    for (void* memory : mapTouchedChunks(chunksAhead(sc))) addSpare(sc, index, memory);
}

ChunkHeader* chunkOf(void* block)
{
    return reinterpret_cast<ChunkHeader*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t(CHUNK) - 1));
}

} // namespace

namespace {

/// A block of size class `index` (whose mutex the caller holds): a free one, else the
/// next of the bump range, mapping a chunk when it is used up.
void* takeBlock(SizeClass& sc, uint32_t index, size_t blockSize)
{
    void* block;
    if (sc.freeList)
    {
        block = sc.freeList;
        unpoison(block, sizeof(FreeBlock));
        sc.freeList = sc.freeList->next;
        --sc.freeCount;
    }
    else if (sc.batchCount)
    {
        FreeBatch& batch = sc.batches[sc.batchCount - 1];
        block = batch.head;
        unpoison(block, sizeof(FreeBlock));
        batch.head = batch.head->next;
        if (--batch.count == 0) --sc.batchCount;
        --sc.freeCount;
    }
    else
    {
        if (!sc.bump || static_cast<size_t>(sc.bumpEnd - sc.bump) < blockSize)
        {
            // The first chunk of a size keeps small pages: a small database
            // touches only the pages it uses of each block size.
            const bool bulk = bulkScopes.load(std::memory_order_relaxed) > 0 && sc.chunkCount >= BULK_FROM;
            if (!sc.spare && bulk) growAhead(sc, index);
            ChunkHeader* chunk = sc.spare;
            if (chunk)
            {
                sc.spare = chunk->next;
                --sc.spareCount;
            }
            else
                chunk = mapAligned(CHUNK, sc.chunks != nullptr, index);
            chunk->next = sc.chunks;
            sc.chunks = chunk;
            ++sc.chunkCount;
            sc.bump = reinterpret_cast<unsigned char*>(chunk) + HEADER;
            sc.bumpEnd = reinterpret_cast<unsigned char*>(chunk) + CHUNK;
        }
        block = sc.bump;
        sc.bump += blockSize;
    }
    ++sc.live;
    return block;
}

/// The runs of blocks a thread with a `RecordArenaCache` takes its blocks from, by size
/// class: a batch of free blocks taken whole (`chain`, `chained` of them), else blocks
/// [next, count) of `blocks`; none of them handed out yet.
constexpr size_t CACHE_RUN = 32;
struct ThreadRuns
{
    struct Run
    {
        FreeBlock* chain = nullptr;
        size_t chained = 0;
        void* blocks[CACHE_RUN];
        unsigned next = 0, count = 0;
    };
    Run runs[CLASS_COUNT];
};
thread_local ThreadRuns* t_runs = nullptr;

/// The next block of a run's batch (which has one), its link read as it is taken.
void* takeChained(ThreadRuns::Run& run)
{
    FreeBlock* block = run.chain;
    unpoison(block, sizeof(FreeBlock));
    run.chain = --run.chained ? block->next : nullptr;
    return block;
}

/// Gives the blocks of a run not handed out back, as released blocks.
void returnRun(ThreadRuns::Run& run)
{
    while (run.chained) RecordArena::release(takeChained(run));
    for (unsigned i = run.next; i < run.count; ++i) RecordArena::release(run.blocks[i]);
    run.next = run.count = 0;
}

} // namespace

namespace {
/// Calls of `allocate` left until the one that fails (tests only); 0: none fails.
std::atomic<size_t> failingCall{0};

void failWhenDue()
{
    size_t left = failingCall.load(std::memory_order_relaxed);
    while (left > 0 && !failingCall.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) {}
    if (left == 1) throw std::bad_alloc();
}
} // namespace

void RecordArena::failAllocationForTests(size_t calls) { failingCall.store(calls); }

void* RecordArena::allocate(size_t size)
{
    if (failingCall.load(std::memory_order_relaxed) > 0) failWhenDue();
    if (size > MAX_BLOCK)
    {
        const size_t length = (size + HEADER + CHUNK - 1) / CHUNK * CHUNK;
        ChunkHeader* chunk = mapAligned(length, false, LARGE);
        ++liveBlocks;
        unsigned char* block = reinterpret_cast<unsigned char*>(chunk) + HEADER;
        unpoison(block, size);
        return block;
    }
    const uint32_t index = classOf(size);
    SizeClass& sc = classes[index];
    const size_t blockSize = classSize(index);
    void* block;
    if (ThreadRuns* runs = t_runs)
    {
        ThreadRuns::Run& run = runs->runs[index];
        if (!run.chained && run.next == run.count)
        {
            // A run at a time, counted live as it is taken: a whole batch when there
            // is one, else blocks one by one.
            std::lock_guard<std::mutex> lock(sc.mutex);
            if (sc.batchCount)
            {
                const FreeBatch batch = sc.batches[--sc.batchCount];
                sc.freeCount -= batch.count;
                sc.live += batch.count;
                liveBlocks += batch.count;
                run.chain = batch.head;
                run.chained = batch.count;
            }
            else
            {
                for (run.next = run.count = 0; run.count < CACHE_RUN; ++run.count)
                    run.blocks[run.count] = takeBlock(sc, index, blockSize);
                liveBlocks += CACHE_RUN;
            }
        }
        block = run.chained ? takeChained(run) : run.blocks[run.next++];
        poison(block, blockSize);
        unpoison(block, size);
        return block;
    }
    {
        std::lock_guard<std::mutex> lock(sc.mutex);
        block = takeBlock(sc, index, blockSize);
    }
    // Only the bytes asked for: the rest of the block stays poisoned.
    poison(block, blockSize);
    unpoison(block, size);
    ++liveBlocks;
    return block;
}

RecordArenaCache::RecordArenaCache() : _owner(t_runs == nullptr)
{
    if (_owner) t_runs = new ThreadRuns;
}

RecordArenaCache::~RecordArenaCache()
{
    if (!_owner) return;
    ThreadRuns* runs = t_runs;
    t_runs = nullptr;
    for (ThreadRuns::Run& run : runs->runs) returnRun(run);
    delete runs;
}

namespace {

/// Every block of `sc` (whose mutex the caller holds) is free: keeps the newest chunk,
/// empty, for reuse, and gives the others back to the system.
void emptyLocked(SizeClass& sc)
{
    ChunkHeader* kept = sc.chunks;
    ChunkHeader* rest = kept->next;
    kept->next = nullptr;
    unmapAll(rest);
    dropSparesOf(sc);
    sc.chunkCount = 1;
    sc.freeList = nullptr;
    std::free(sc.batches);
    sc.batches = nullptr;
    sc.batchCount = sc.batchRoom = 0;
    sc.freeCount = 0;
    sc.bump = reinterpret_cast<unsigned char*>(kept) + HEADER;
    sc.bumpEnd = reinterpret_cast<unsigned char*>(kept) + CHUNK;
    poison(sc.bump, CHUNK - HEADER);
}

/// Gives `block` of size class `index` back to `sc`, whose mutex the caller holds.
void freeBlockLocked(SizeClass& sc, uint32_t index, void* block)
{
    if (--sc.live == 0)
    {
        emptyLocked(sc);
        return;
    }
    const size_t blockSize = classSize(index);
    unpoison(block, sizeof(FreeBlock));
    FreeBlock* free = static_cast<FreeBlock*>(block);
    free->next = sc.freeList;
    sc.freeList = free;
    ++sc.freeCount;
    poison(block, blockSize);
}

/// The blocks a thread with a `RecordArenaReleases` has released and not yet given
/// back, by size class, in the order released.
constexpr unsigned RELEASE_BATCH = 64;
struct ThreadReleases
{
    struct Held
    {
        void* blocks[RELEASE_BATCH];
        unsigned count = 0;
    };
    Held held[CLASS_COUNT];
};
thread_local ThreadReleases* t_releases = nullptr;

/// Gives the held blocks of size class `index` back under one lock as one batch,
/// linked (outside the lock, while they are likely still cached) in the order they
/// were released, so that they are taken again in that order.
void giveBack(ThreadReleases::Held& held, uint32_t index)
{
    if (held.count == 0) return;
    const size_t blockSize = classSize(index);
    for (unsigned i = 0; i < held.count; ++i)
    {
        unpoison(held.blocks[i], sizeof(FreeBlock));
        static_cast<FreeBlock*>(held.blocks[i])->next =
            i + 1 < held.count ? static_cast<FreeBlock*>(held.blocks[i + 1]) : nullptr;
        poison(held.blocks[i], blockSize);
    }
    SizeClass& sc = classes[index];
    {
        std::lock_guard<std::mutex> lock(sc.mutex);
        sc.live -= held.count;
        if (sc.live == 0)
            emptyLocked(sc);
        else
        {
            FreeBlock* head = static_cast<FreeBlock*>(held.blocks[0]);
            if (sc.batchCount == sc.batchRoom)
            {
                const size_t room = std::max<size_t>(64, sc.batchRoom * 2);
                if (void* grown = std::realloc(sc.batches, room * sizeof(FreeBatch)))
                {
                    sc.batches = static_cast<FreeBatch*>(grown);
                    sc.batchRoom = room;
                }
            }
            if (sc.batchCount < sc.batchRoom)
                sc.batches[sc.batchCount++] = {head, held.count};
            else
            {
                // No room to note the batch: its blocks join the free list instead.
                void* last = held.blocks[held.count - 1];
                unpoison(last, sizeof(FreeBlock));
                static_cast<FreeBlock*>(last)->next = sc.freeList;
                poison(last, blockSize);
                sc.freeList = head;
            }
            sc.freeCount += held.count;
        }
    }
    liveBlocks -= held.count;
    held.count = 0;
}

} // namespace

void RecordArena::release(void* block)
{
    if (!block) return;
    ChunkHeader* chunk = chunkOf(block);
    if (chunk->sizeClass == LARGE)
    {
        --liveBlocks;
        unmap(chunk);
        return;
    }
    if (ThreadReleases* releases = t_releases)
    {
        ThreadReleases::Held& held = releases->held[chunk->sizeClass];
        // Freed from here on, as it would be in the free list.
        poison(block, classSize(chunk->sizeClass));
        held.blocks[held.count++] = block;
        if (held.count == RELEASE_BATCH) giveBack(held, chunk->sizeClass);
        return;
    }
    --liveBlocks;
    SizeClass& sc = classes[chunk->sizeClass];
    std::lock_guard<std::mutex> lock(sc.mutex);
    freeBlockLocked(sc, chunk->sizeClass, block);
}

RecordArenaReleases::RecordArenaReleases() : _owner(t_releases == nullptr)
{
    if (_owner) t_releases = new ThreadReleases;
}

RecordArenaReleases::~RecordArenaReleases()
{
    if (!_owner) return;
    ThreadReleases* releases = t_releases;
    t_releases = nullptr;
    for (uint32_t index = 0; index < CLASS_COUNT; ++index) giveBack(releases->held[index], index);
    delete releases;
}

RecordArena::Bulk::Bulk()
{
    std::lock_guard<std::mutex> life(bulkLife);
    ++bulkScopes;
}

RecordArena::Bulk::~Bulk()
{
    std::lock_guard<std::mutex> life(bulkLife);
    if (--bulkScopes > 0) return;
    // The chunks made ready and not used go back to the system.
    for (SizeClass& sc : classes)
    {
        std::lock_guard<std::mutex> lock(sc.mutex);
        dropSparesOf(sc);
    }
}

void RecordArena::Demand::add(const void* block, size_t count)
{
    if (!block) return;
    const ChunkHeader* chunk = chunkOf(const_cast<void*>(block));
    if (chunk->sizeClass == LARGE) return;
    if (_counts.empty()) _counts.assign(CLASS_COUNT, 0);
    _counts[chunk->sizeClass] += count;
}

namespace {

/// The size class of each chunk that `counts` (blocks by size class) needs beyond the
/// free blocks, bump room and spares of its size.
std::vector<uint32_t> chunksWanted(const std::vector<size_t>& counts)
{
    std::vector<uint32_t> classOfChunk;
    for (uint32_t index = 0; index < CLASS_COUNT && index < counts.size(); ++index)
    {
        const size_t wanted = counts[index];
        if (wanted == 0) continue;
        SizeClass& sc = classes[index];
        const size_t perChunk = (CHUNK - HEADER) / classSize(index);
        size_t room;
        {
            std::lock_guard<std::mutex> lock(sc.mutex);
            room = sc.freeCount + static_cast<size_t>(sc.bumpEnd - sc.bump) / classSize(index);
            for (const ChunkHeader* chunk = sc.spare; chunk; chunk = chunk->next) room += perChunk;
        }
        if (wanted <= room) continue;
        // A few chunks are not worth threads; the first chunk of a size keeps small pages.
        const size_t chunks = (wanted - room + perChunk - 1) / perChunk;
        if (chunks >= 4) classOfChunk.insert(classOfChunk.end(), chunks, index);
    }
    return classOfChunk;
}

} // namespace

void RecordArena::prepare(const Demand& demand)
{
    if (!touchesApart() || demand._counts.empty()) return;
    const std::vector<uint32_t> classOfChunk = chunksWanted(demand._counts);
    const std::vector<void*> mapped = mapTouchedChunks(classOfChunk.size());
    for (size_t i = 0; i < mapped.size(); ++i)
    {
        SizeClass& sc = classes[classOfChunk[i]];
        std::lock_guard<std::mutex> lock(sc.mutex);
        addSpare(sc, classOfChunk[i], mapped[i]);
    }
}

bool RecordArena::prepareBeside(const Demand& demand, const std::function<bool()>& goOn)
{
    if (!touchesApart() || demand._counts.empty()) return false;
    const std::vector<uint32_t> classOfChunk = chunksWanted(demand._counts);
    const size_t count = classOfChunk.size();
    if (count == 0) return false;
    unsigned char* region;
    try
    {
        // One mapping: a call, not one a chunk, that waits for the address space's lock.
        region = static_cast<unsigned char*>(mapRegion(count * CHUNK, true));
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    // A chunk a part; once `goOn` says no, the chunks not begun go back whole.
    std::unique_ptr<std::atomic<bool>[]> taken(new std::atomic<bool>[count]);
    for (size_t i = 0; i < count; ++i) taken[i].store(false, std::memory_order_relaxed);
    std::atomic<bool> stopped{false};
    zelk::parallelFor(0, count, 1, [&](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
        {
            if (stopped.load(std::memory_order_relaxed) || !goOn())
            {
                stopped.store(true, std::memory_order_relaxed);
                return;
            }
            unsigned char* memory = region + i * CHUNK;
            writePages(memory, CHUNK);
            SizeClass& sc = classes[classOfChunk[i]];
            std::lock_guard<std::mutex> lock(sc.mutex);
            addSpare(sc, classOfChunk[i], memory);
            taken[i].store(true, std::memory_order_relaxed);
        }
    });
    bool any = false;
    for (size_t i = 0; i < count; ++i)
        if (taken[i].load(std::memory_order_relaxed)) any = true;
        else munmap(region + i * CHUNK, CHUNK);
    return any;
}

void RecordArena::dropSpares(const Demand& demand)
{
    for (uint32_t index = 0; index < CLASS_COUNT && index < demand._counts.size(); ++index)
        if (demand._counts[index] > 0)
        {
            SizeClass& sc = classes[index];
            std::lock_guard<std::mutex> lock(sc.mutex);
            fltapi::dropSparesOf(sc);
        }
}

namespace {

/// The link of a free block.
FreeBlock* linkOf(FreeBlock* block)
{
    unpoison(block, sizeof(FreeBlock));
    FreeBlock* next = block->next;
    poison(block, sizeof(FreeBlock));
    return next;
}

void setLink(FreeBlock* block, FreeBlock* next)
{
    unpoison(block, sizeof(FreeBlock));
    block->next = next;
    poison(block, sizeof(FreeBlock));
}

/// Counts the free blocks of `sc` (whose mutex the caller holds), in the list and the
/// batches, in the headers of their chunks.
void countFreeByChunk(SizeClass& sc)
{
    for (ChunkHeader* chunk = sc.chunks; chunk; chunk = chunk->next) chunk->freeHere = 0;
    for (FreeBlock* block = sc.freeList; block; block = linkOf(block)) ++chunkOf(block)->freeHere;
    for (size_t b = 0; b < sc.batchCount; ++b)
    {
        FreeBlock* block = sc.batches[b].head;
        for (size_t i = 0; i < sc.batches[b].count; ++i, block = linkOf(block)) ++chunkOf(block)->freeHere;
    }
}

/// The blocks of a chain of free blocks (its first `count`, or up to its end) that do
/// not lie in a chunk that `goes`, linked in their order; `count` becomes their number.
template <class Goes>
FreeBlock* keepBlocks(FreeBlock* head, size_t& count, const Goes& goes)
{
    FreeBlock* first = nullptr;
    FreeBlock* last = nullptr;
    size_t kept = 0;
    FreeBlock* block = head;
    for (size_t i = 0; block && i < count; ++i)
    {
        FreeBlock* next = linkOf(block);
        if (!goes(chunkOf(block)))
        {
            if (last) setLink(last, block);
            else first = block;
            last = block;
            ++kept;
        }
        block = next;
    }
    if (last) setLink(last, nullptr);
    count = kept;
    return first;
}

/// Takes the chunks of `sc` (of size class `index`, its mutex held) whose every block
/// is free out of it, but the newest (which blocks are cut from), with their blocks out
/// of the free list and the batches (the blocks left keep their order); they are
/// returned linked, for the caller to unmap.
ChunkHeader* takeFreeChunks(SizeClass& sc, uint32_t index)
{
    const size_t perChunk = (CHUNK - HEADER) / classSize(index);
    if (!sc.chunks || sc.freeCount < perChunk) return nullptr;
    countFreeByChunk(sc);
    ChunkHeader* newest = sc.chunks;
    const auto goes = [newest, perChunk](const ChunkHeader* chunk) {
        return chunk != newest && chunk->freeHere == perChunk;
    };
    ChunkHeader* taken = nullptr;
    size_t takenCount = 0;
    for (ChunkHeader** at = &newest->next; *at;)
    {
        ChunkHeader* chunk = *at;
        if (!goes(chunk))
        {
            at = &chunk->next;
            continue;
        }
        *at = chunk->next;
        chunk->next = taken;
        taken = chunk;
        ++takenCount;
    }
    if (!taken) return nullptr;
    if (takenCount * perChunk == sc.freeCount)
    {
        // Every free block goes (as after a large release into chunks of its own).
        sc.freeList = nullptr;
        sc.batchCount = 0;
    }
    else
    {
        size_t all = SIZE_MAX;
        sc.freeList = keepBlocks(sc.freeList, all, goes);
        size_t batches = 0;
        for (size_t b = 0; b < sc.batchCount; ++b)
        {
            FreeBatch batch = sc.batches[b];
            batch.head = keepBlocks(batch.head, batch.count, goes);
            if (batch.count) sc.batches[batches++] = batch;
        }
        sc.batchCount = batches;
    }
    sc.chunkCount -= takenCount;
    sc.freeCount -= takenCount * perChunk;
    return taken;
}

} // namespace

size_t RecordArena::trim()
{
    // The sizes with at least a chunk of free blocks, each then trimmed under its own
    // lock (a part each: their lists are walked, a miss a block).
    uint32_t candidates[CLASS_COUNT];
    size_t count = 0;
    for (uint32_t index = 0; index < CLASS_COUNT; ++index)
    {
        SizeClass& sc = classes[index];
        std::lock_guard<std::mutex> lock(sc.mutex);
        if (sc.chunkCount > 1 && sc.freeCount >= (CHUNK - HEADER) / classSize(index)) candidates[count++] = index;
    }
    std::atomic<size_t> given{0};
    zelk::parallelFor(0, count, 1, [&candidates, &given](size_t first, size_t end) {
        for (size_t i = first; i < end; ++i)
        {
            SizeClass& sc = classes[candidates[i]];
            ChunkHeader* taken;
            {
                std::lock_guard<std::mutex> lock(sc.mutex);
                taken = takeFreeChunks(sc, candidates[i]);
            }
            for (const ChunkHeader* chunk = taken; chunk; chunk = chunk->next) given += chunk->mappedLength;
            unmapAll(taken);
        }
    });
    return given.load();
}

size_t RecordArena::getMappedBytes() { return mappedBytes.load(); }

size_t RecordArena::getLiveBlocks() { return liveBlocks.load(); }

void writePages(void* begin, size_t bytes)
{
    auto* bytesOf = static_cast<volatile unsigned char*>(begin);
    for (size_t at = 0; at < bytes; at += 4096) bytesOf[at] = 0;
}

void adviseHugePages(const void* begin, size_t bytes)
{
#ifdef MADV_HUGEPAGE
    const uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + huge - 1) & ~(huge - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(huge - 1);
    if (begin && to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)begin;
    (void)bytes;
#endif
}

namespace {

/// The whole pages of [begin, begin + bytes) in parts of whole huge pages, for a buffer
/// large enough to be worth several threads; none otherwise.
std::vector<std::pair<uintptr_t, uintptr_t>> pageParts(void* begin, size_t bytes)
{
    const size_t page = 4096;
    std::vector<std::pair<uintptr_t, uintptr_t>> parts;
    if (!begin || bytes < (size_t(16) << 20) || !touchesApart()) return parts;
    const uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(uintptr_t(page) - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(uintptr_t(page) - 1);
    for (uintptr_t at = from; at < to; at = std::min(to, (at + huge) & ~(huge - 1))) parts.emplace_back(at, 0);
    for (size_t i = 0; i < parts.size(); ++i) parts[i].second = i + 1 < parts.size() ? parts[i + 1].first : to;
    return parts;
}

} // namespace

void prefaultPages(void* begin, size_t bytes)
{
    const std::vector<std::pair<uintptr_t, uintptr_t>> parts = pageParts(begin, bytes);
    if (!parts.empty()) touchRegions(parts);
}

void releasePages(void* begin, size_t bytes)
{
    const std::vector<std::pair<uintptr_t, uintptr_t>> parts = pageParts(begin, bytes);
    try
    {
        zelk::parallelFor(0, parts.size(), 1, [&parts](size_t first, size_t end) {
            for (size_t i = first; i < end; ++i)
                madvise(reinterpret_cast<void*>(parts[i].first), parts[i].second - parts[i].first, MADV_DONTNEED);
        });
    }
    catch (...)
    {
        // The free gives back what is left.
    }
}

void prefaultBlocks(const std::vector<void*>& blocks, size_t bytes)
{
    const uintptr_t page = 4096;
    std::vector<std::pair<uintptr_t, uintptr_t>> regions;
    regions.reserve(blocks.size());
    for (void* block : blocks)
    {
        const uintptr_t from = (reinterpret_cast<uintptr_t>(block) + page - 1) & ~(page - 1);
        const uintptr_t to = (reinterpret_cast<uintptr_t>(block) + bytes) & ~(page - 1);
        if (to > from) regions.emplace_back(from, to);
    }
    touchRegions(regions);
}

} // namespace fltapi
