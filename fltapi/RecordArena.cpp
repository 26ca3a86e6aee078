#include <fltapi/RecordArena>

#include <sys/mman.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace fltapi {

namespace {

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
    size_t mappedLength;
    ChunkHeader* next;
};
static_assert(sizeof(ChunkHeader) <= HEADER, "chunk header too large");

struct FreeBlock
{
    FreeBlock* next;
};

struct SizeClass
{
    std::mutex mutex;
    FreeBlock* freeList = nullptr;
    unsigned char* bump = nullptr;
    unsigned char* bumpEnd = nullptr;
    ChunkHeader* chunks = nullptr;
    size_t live = 0;
};

SizeClass classes[CLASS_COUNT];
std::atomic<size_t> mappedBytes{0};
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
/// when `huge` is set.
ChunkHeader* mapAligned(size_t length, bool huge)
{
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
    mappedBytes += length;
    ChunkHeader* chunk = static_cast<ChunkHeader*>(memory);
    chunk->mappedLength = length;
    chunk->next = nullptr;
    return chunk;
}

void unmap(ChunkHeader* chunk)
{
    const size_t length = chunk->mappedLength;
    munmap(chunk, length);
    mappedBytes -= length;
}

ChunkHeader* chunkOf(void* block)
{
    return reinterpret_cast<ChunkHeader*>(reinterpret_cast<uintptr_t>(block) & ~(uintptr_t(CHUNK) - 1));
}

} // namespace

void* RecordArena::allocate(size_t size)
{
    if (size > MAX_BLOCK)
    {
        const size_t length = (size + HEADER + CHUNK - 1) / CHUNK * CHUNK;
        ChunkHeader* chunk = mapAligned(length, false);
        chunk->sizeClass = LARGE;
        ++liveBlocks;
        return reinterpret_cast<unsigned char*>(chunk) + HEADER;
    }
    const uint32_t index = classOf(size);
    SizeClass& sc = classes[index];
    const size_t blockSize = classSize(index);
    void* block;
    {
        std::lock_guard<std::mutex> lock(sc.mutex);
        if (sc.freeList)
        {
            block = sc.freeList;
            sc.freeList = sc.freeList->next;
        }
        else
        {
            if (!sc.bump || static_cast<size_t>(sc.bumpEnd - sc.bump) < blockSize)
            {
                // The first chunk of a size keeps small pages: a small database
                // touches only the pages it uses of each block size.
                ChunkHeader* chunk = mapAligned(CHUNK, sc.chunks != nullptr);
                chunk->sizeClass = index;
                chunk->next = sc.chunks;
                sc.chunks = chunk;
                sc.bump = reinterpret_cast<unsigned char*>(chunk) + HEADER;
                sc.bumpEnd = reinterpret_cast<unsigned char*>(chunk) + CHUNK;
            }
            block = sc.bump;
            sc.bump += blockSize;
        }
        ++sc.live;
    }
    ++liveBlocks;
    return block;
}

void RecordArena::release(void* block)
{
    if (!block) return;
    --liveBlocks;
    ChunkHeader* chunk = chunkOf(block);
    if (chunk->sizeClass == LARGE)
    {
        unmap(chunk);
        return;
    }
    SizeClass& sc = classes[chunk->sizeClass];
    std::lock_guard<std::mutex> lock(sc.mutex);
    if (--sc.live == 0)
    {
        // Every block of this size is free: keep the newest chunk, empty, for reuse.
        ChunkHeader* kept = sc.chunks;
        ChunkHeader* rest = kept->next;
        kept->next = nullptr;
        while (rest)
        {
            ChunkHeader* next = rest->next;
            unmap(rest);
            rest = next;
        }
        sc.freeList = nullptr;
        sc.bump = reinterpret_cast<unsigned char*>(kept) + HEADER;
        sc.bumpEnd = reinterpret_cast<unsigned char*>(kept) + CHUNK;
        return;
    }
    FreeBlock* free = static_cast<FreeBlock*>(block);
    free->next = sc.freeList;
    sc.freeList = free;
}

size_t RecordArena::getMappedBytes() { return mappedBytes.load(); }

size_t RecordArena::getLiveBlocks() { return liveBlocks.load(); }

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

void prefaultPages(void* begin, size_t bytes)
{
    const size_t page = 4096;
    if (!begin || bytes < (size_t(16) << 20)) return;
    const unsigned threads = std::min(4u, std::thread::hardware_concurrency());
    if (threads < 2) return;
    // Whole pages only, in parts of whole huge pages.
    const uintptr_t huge = uintptr_t(2) << 20;
    const uintptr_t from = (reinterpret_cast<uintptr_t>(begin) + page - 1) & ~(uintptr_t(page) - 1);
    const uintptr_t to = (reinterpret_cast<uintptr_t>(begin) + bytes) & ~(uintptr_t(page) - 1);
    const uintptr_t step = ((to - from) / threads + huge - 1) & ~(huge - 1);
    auto touch = [](uintptr_t first, uintptr_t last) {
#ifdef MADV_POPULATE_WRITE
        if (madvise(reinterpret_cast<void*>(first), last - first, MADV_POPULATE_WRITE) == 0) return;
#endif
        for (uintptr_t at = first; at < last; at += page) *reinterpret_cast<volatile unsigned char*>(at) = 0;
    };
    std::vector<std::thread> helpers;
    uintptr_t at = from;
    try
    {
        for (unsigned i = 1; i < threads && at + step < to; ++i, at += step) helpers.emplace_back(touch, at, at + step);
    }
    catch (const std::system_error&)
    {
        // The parts handed out are being touched; the rest faults in as it is filled.
        for (std::thread& helper : helpers) helper.join();
        return;
    }
    touch(at, to);
    for (std::thread& helper : helpers) helper.join();
}

} // namespace fltapi
