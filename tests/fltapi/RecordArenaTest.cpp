#include <fltapi/PrimaryRecords.h>
#include <fltapi/RecordArena.h>
#include <fltapi/RecordArenaCache.h>

#include <framework/base/Parallel.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

using fltapi::RecordArena;

namespace {

// Sizes of the blocks a database's records take: small nodes, faces and vertices
// with their bytes, long records, and one beyond the largest block size.
const size_t kSizes[] = {1, 16, 17, 120, 200, 344, 1000, 1025, 5000, 65536 + 200, 200000};

// Allocates `rounds` blocks of every size, fills each with its own pattern, checks
// the patterns (no two blocks overlap) and frees them in an interleaved order.
void fillCheckAndFree(int rounds)
{
    std::vector<std::pair<unsigned char*, size_t>> blocks;
    for (int i = 0; i < rounds; ++i)
        for (size_t size : kSizes)
        {
            auto* block = static_cast<unsigned char*>(RecordArena::allocate(size));
            ASSERT_EQ(reinterpret_cast<uintptr_t>(block) % (size % 16 == 0 ? 16 : 8), 0u);
            std::memset(block, static_cast<int>(blocks.size() & 0xff), size);
            blocks.emplace_back(block, size);
        }
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        const unsigned char expected = static_cast<unsigned char>(i & 0xff);
        EXPECT_EQ(blocks[i].first[0], expected);
        EXPECT_EQ(blocks[i].first[blocks[i].second - 1], expected);
    }
    for (size_t i = 0; i < blocks.size(); i += 2) RecordArena::release(blocks[i].first);
    for (size_t i = 1; i < blocks.size(); i += 2) RecordArena::release(blocks[i].first);
}

} // namespace

TEST(RecordArena, RepeatedFillAndFreeDoesNotGrowTheMappedMemory)
{
    const size_t liveBefore = RecordArena::getLiveBlocks();
    const size_t mappedBefore = RecordArena::getMappedBytes();
    fillCheckAndFree(200);
    const size_t afterFirst = RecordArena::getMappedBytes();
    for (int i = 0; i < 4; ++i)
    {
        fillCheckAndFree(200);
        EXPECT_EQ(RecordArena::getMappedBytes(), afterFirst);
    }
    EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore);
    // What stays mapped when everything is freed is at most one chunk per block size.
    EXPECT_LE(afterFirst, mappedBefore + RecordArena::CHUNK_SIZE * (sizeof(kSizes) / sizeof(kSizes[0])));
    RecordArena::release(nullptr);
}

TEST(RecordArena, BlocksFreedOnOtherThreadsAreReused)
{
    const size_t liveBefore = RecordArena::getLiveBlocks();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) threads.emplace_back([] { fillCheckAndFree(100); });
    for (std::thread& thread : threads) thread.join();
    const size_t mapped = RecordArena::getMappedBytes();
    // Blocks made on one thread and freed on another.
    std::vector<void*> blocks(20000);
    std::thread maker([&] {
        for (void*& block : blocks) block = RecordArena::allocate(96);
    });
    maker.join();
    std::thread freer([&] {
        for (void* block : blocks) RecordArena::release(block);
    });
    freer.join();
    EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore);
    EXPECT_LE(RecordArena::getMappedBytes(), mapped + RecordArena::CHUNK_SIZE);
}

// Threads that take their blocks a run at a time: blocks that do not overlap, freed on
// any thread, the runs' leftovers given back when the scopes end (nested ones too), and
// the memory of a size whose every block is free returned as without runs.
TEST(RecordArena, BlocksTakenInRunsAreCountedAndGiveBackWhatIsLeft)
{
    const size_t liveBefore = RecordArena::getLiveBlocks();
    fillCheckAndFree(50);
    const size_t mapped = RecordArena::getMappedBytes();
    std::vector<std::vector<void*>> made(4);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&made, t] {
            fltapi::RecordArenaCache runs;
            fillCheckAndFree(50);
            fltapi::RecordArenaCache inner;
            for (int i = 0; i < 1001; ++i) made[t].push_back(RecordArena::allocate(i % 2 ? 344 : 17));
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore + 4 * 1001);
    std::vector<void*> all;
    for (const auto& blocks : made) all.insert(all.end(), blocks.begin(), blocks.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end());
    for (const auto& blocks : made)
        for (void* block : blocks) RecordArena::release(block);
    EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore);
    EXPECT_EQ(RecordArena::getMappedBytes(), mapped);
}

TEST(RecordArena, BlocksReleasedInBatchesOnThreadsGoBackAsOneByOne)
{
    // Blocks of two sizes on four threads: all of one size (its chunks then go back to
    // the system but one), a part of the other. Each thread's batches go back when one
    // fills and when its scope ends.
    const size_t liveBefore = RecordArena::getLiveBlocks();
    std::vector<std::vector<void*>> blocks(4);
    for (auto& part : blocks)
        for (size_t i = 0; i < 3000; ++i) part.push_back(RecordArena::allocate(i % 2 ? 4000 : 1016));
    const auto released = [](size_t i) { return i % 2 == 0 || i % 3 == 0; };
    const size_t mapped = RecordArena::getMappedBytes();
    std::vector<std::thread> threads;
    for (auto& part : blocks)
        threads.emplace_back([&part, &released] {
            fltapi::RecordArenaReleases batched;
            for (size_t i = 0; i < part.size(); ++i)
                if (released(i)) RecordArena::release(part[i]);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore + 4 * 1000);
    const size_t mappedAfter = RecordArena::getMappedBytes();
    EXPECT_LT(mappedAfter, mapped);
    // The blocks given back are taken again before any chunk is mapped.
    std::vector<void*> again;
    for (size_t i = 0; i < 4 * 500; ++i) again.push_back(RecordArena::allocate(4000));
    EXPECT_EQ(RecordArena::getMappedBytes(), mappedAfter);
    for (void* block : again) RecordArena::release(block);
    for (auto& part : blocks)
        for (size_t i = 0; i < part.size(); ++i)
            if (!released(i)) RecordArena::release(part[i]);
    EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore);
}

TEST(RecordArena, BringingInPagesStaysInsideTheBuffer)
{
    // A large buffer at an odd address: only whole pages inside it are touched, so
    // the bytes around it keep their values; a small buffer is left alone.
    std::vector<unsigned char> large((size_t(17) << 20) + 3 * 4096 + 5, 0xAB);
    fltapi::prefaultPages(large.data() + 3, large.size() - 6);
    for (size_t i : {size_t(0), size_t(1), size_t(2), large.size() - 3, large.size() - 2, large.size() - 1})
        EXPECT_EQ(large[i], 0xAB) << i;
    large.back() = 1; // still writable everywhere
    large[large.size() / 2] = 2;
    EXPECT_EQ(large[large.size() / 2], 2);

    std::vector<unsigned char> small(size_t(1) << 20, 0xCD);
    fltapi::prefaultPages(small.data(), small.size());
    fltapi::prefaultPages(nullptr, size_t(64) << 20);
    EXPECT_EQ(std::count(small.begin(), small.end(), 0xCD), static_cast<long>(small.size()));
}

namespace {
// Allocates `n` blocks of `size` bytes, each filled with its own pattern.
std::vector<unsigned char*> makeBlocks(size_t n, size_t size)
{
    std::vector<unsigned char*> blocks;
    for (size_t i = 0; i < n; ++i)
    {
        blocks.push_back(static_cast<unsigned char*>(RecordArena::allocate(size)));
        std::memset(blocks.back(), static_cast<int>(i & 0xff), size);
    }
    return blocks;
}
void checkAndFree(const std::vector<unsigned char*>& blocks, size_t size)
{
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        ASSERT_EQ(blocks[i][0], static_cast<unsigned char>(i & 0xff)) << i;
        ASSERT_EQ(blocks[i][size - 1], static_cast<unsigned char>(i & 0xff)) << i;
    }
    for (unsigned char* block : blocks) RecordArena::release(block);
}
// Each test below counts the chunks of one block size, which no other test of this
// program allocates (and each leaves a chunk of its size mapped): the counts then do
// not depend on what ran before. Blocks of 30000 bytes take 32768, 63 to a chunk;
// of 26000 bytes, 28672, 73 to a chunk.
const size_t kBlock = 30000, kPerChunk = (RecordArena::CHUNK_SIZE - 64) / 32768;
const size_t kBulkBlock = 26000, kBulkPerChunk = (RecordArena::CHUNK_SIZE - 64) / 28672;
const bool kThreads = zelk::parallelism() >= 2;
} // namespace

TEST(RecordArena, PreparedRoomTakesTheBlocksOfACopy)
{
    // Counted from existing blocks, the room for as many again is mapped at once (not
    // before the free blocks are used up), and taking it maps nothing more.
    const size_t mappedBefore = RecordArena::getMappedBytes();
    const std::vector<unsigned char*> source = makeBlocks(6 * kPerChunk, kBlock);
    const std::vector<unsigned char*> freed = makeBlocks(kPerChunk, kBlock);
    checkAndFree(freed, kBlock);
    const size_t mappedSource = RecordArena::getMappedBytes();
    EXPECT_EQ(mappedSource, mappedBefore + 7 * RecordArena::CHUNK_SIZE);

    RecordArena::Demand demand;
    for (unsigned char* block : source) demand.add(block);
    demand.add(nullptr);
    RecordArena::prepare(demand);
    const size_t prepared = RecordArena::getMappedBytes();
    // The free blocks (one chunk's worth) cover part. (A machine with one processor
    // prepares nothing: the copy maps the same chunks as it goes.)
    EXPECT_EQ(prepared, kThreads ? mappedSource + 5 * RecordArena::CHUNK_SIZE : mappedSource);
    const std::vector<unsigned char*> copy = makeBlocks(source.size(), kBlock);
    EXPECT_EQ(RecordArena::getMappedBytes(), mappedSource + 5 * RecordArena::CHUNK_SIZE);
    checkAndFree(copy, kBlock);
    checkAndFree(source, kBlock);
    // All freed: one chunk stays for the next blocks of that size.
    EXPECT_EQ(RecordArena::getMappedBytes(), mappedBefore + RecordArena::CHUNK_SIZE);
}

TEST(RecordArena, RoomBroughtInBesideTakesTheBlocksAndGivesBackWhatItStoppedShortOf)
{
    // Room for six chunks' blocks (of a size no other test takes: 18000 bytes in blocks
    // of 20480), counted from one block, brought in in parallel parts that ask whether
    // to go on before each chunk. Each chunk brought in is a spare that the blocks take
    // before any other is mapped, never written to once handed over (blocks taken and
    // filled in those parts while the rest come in keep their bytes); those not
    // reached are never counted, and the spares left over go back.
    const size_t block = 18000, perChunk = (RecordArena::CHUNK_SIZE - 64) / 20480;
    struct Case
    {
        size_t goOns;   // answers of yes before the first no
        size_t chunks;  // brought in
        bool takeWhile; // a chunk's blocks taken at each question
    };
    for (const Case& c : {Case{1000, 6, false}, Case{2, 2, false}, Case{0, 0, false}, Case{1000, 6, true}})
    {
        SCOPED_TRACE(c.goOns);
        SCOPED_TRACE(c.takeWhile);
        const std::vector<unsigned char*> first = makeBlocks(perChunk, block);
        const size_t mappedFirst = RecordArena::getMappedBytes();
        RecordArena::Demand demand;
        demand.add(first.front(), 6 * perChunk);
        std::atomic<size_t> asked{0};
        std::mutex takenMutex;
        std::vector<std::vector<unsigned char*>> taken;
        const bool made = RecordArena::prepareBeside(demand, [&] {
            if (c.takeWhile && asked > 0)
            {
                std::vector<unsigned char*> blocks = makeBlocks(perChunk, block);
                std::lock_guard<std::mutex> lock(takenMutex);
                taken.push_back(std::move(blocks));
            }
            return asked++ < c.goOns;
        });
        if (!kThreads)
        {
            EXPECT_FALSE(made);
            checkAndFree(first, block);
            continue;
        }
        EXPECT_EQ(made, c.chunks > 0);
        if (c.takeWhile)
        {
            for (const auto& blocks : taken) checkAndFree(blocks, block);
            RecordArena::dropSpares(demand);
            checkAndFree(first, block);
            EXPECT_EQ(RecordArena::getMappedBytes(), mappedFirst);
            continue;
        }
        EXPECT_EQ(RecordArena::getMappedBytes(), mappedFirst + c.chunks * RecordArena::CHUNK_SIZE);
        // Four chunks' blocks at most are taken; what is left goes back.
        const size_t used = std::min<size_t>(c.chunks, 4);
        const std::vector<unsigned char*> rest = makeBlocks(used * perChunk, block);
        EXPECT_EQ(RecordArena::getMappedBytes(), mappedFirst + c.chunks * RecordArena::CHUNK_SIZE);
        RecordArena::dropSpares(demand);
        EXPECT_EQ(RecordArena::getMappedBytes(), mappedFirst + used * RecordArena::CHUNK_SIZE);
        checkAndFree(rest, block);
        checkAndFree(first, block);
        EXPECT_EQ(RecordArena::getMappedBytes(), mappedFirst);
    }
}

TEST(RecordArena, AnAllocationThatFailsInAParallelPartReachesTheCaller)
{
    // The test switch fails the Nth allocation, wherever it is made: in a parallel
    // part (any of them, the calling thread's or a worker's) it ends the call with
    // std::bad_alloc, every other block is still counted and can be given back, and
    // the next allocation succeeds.
    const size_t liveBefore = RecordArena::getLiveBlocks();
    for (size_t failing : {size_t(1), size_t(40), size_t(200)})
    {
        SCOPED_TRACE(failing);
        std::vector<std::atomic<void*>> made(256);
        for (auto& block : made) block.store(nullptr);
        RecordArena::failAllocationForTests(failing);
        EXPECT_THROW(zelk::parallelFor(0, made.size(), 1,
                                       [&](size_t from, size_t to) {
                                           for (size_t i = from; i < to; ++i) made[i].store(RecordArena::allocate(48));
                                       }),
                     std::bad_alloc);
        size_t kept = 0;
        for (auto& block : made)
            if (void* b = block.load())
            {
                ++kept;
                RecordArena::release(b);
            }
        EXPECT_LT(kept, made.size());
        EXPECT_GE(kept, failing - 1);
        EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore);
        void* after = RecordArena::allocate(48);
        EXPECT_NE(after, nullptr);
        RecordArena::release(after);
    }
    RecordArena::failAllocationForTests(0);
}

TEST(RecordArena, ChunksMadeReadyInBulkAndNotUsedGoBack)
{
    const size_t mappedBefore = RecordArena::getMappedBytes();
    std::vector<unsigned char*> blocks;
    {
        RecordArena::Bulk outer;
        {
            RecordArena::Bulk inner;
            blocks = makeBlocks(20 * kBulkPerChunk + 1, kBulkBlock);
        }
        // Ahead by up to half again while a bulk stretch lasts.
        EXPECT_GE(RecordArena::getMappedBytes(), mappedBefore + 21 * RecordArena::CHUNK_SIZE);
    }
    EXPECT_EQ(RecordArena::getMappedBytes(), mappedBefore + 21 * RecordArena::CHUNK_SIZE);
    checkAndFree(blocks, kBulkBlock);
    EXPECT_EQ(RecordArena::getMappedBytes(), mappedBefore + RecordArena::CHUNK_SIZE);
}

TEST(RecordArena, BulkStretchesOnSeveralThreadsKeepTheirBlocksAndGiveTheirSparesBack)
{
    // Threads of their own stretches make and free blocks of one size at once while
    // the arena makes chunks ahead (a stretch ends while another goes on,
    // and one starts after the others ended); no block is handed out twice, and with
    // every stretch over no spare chunk stays.
    const size_t block = 22000, perChunk = (RecordArena::CHUNK_SIZE - 64) / 24576;
    const size_t mappedBefore = RecordArena::getMappedBytes();
    std::vector<std::vector<unsigned char*>> made(4);
    auto work = [&](size_t t) {
        RecordArena::Bulk bulk;
        std::vector<unsigned char*> mine = makeBlocks((12 + 4 * t) * perChunk, block);
        // Each thread's pattern on its blocks: a block handed to two threads loses one.
        for (unsigned char* b : mine) std::memset(b, static_cast<int>(t + 1), block);
        for (size_t i = 0; i < mine.size(); i += 2) RecordArena::release(mine[i]);
        for (size_t i = 1; i < mine.size(); i += 2) made[t].push_back(mine[i]);
    };
    std::vector<std::thread> threads;
    for (size_t t = 0; t < 3; ++t) threads.emplace_back(work, t);
    for (std::thread& thread : threads) thread.join();
    std::thread(work, 3).join();
    for (size_t t = 0; t < made.size(); ++t)
        for (unsigned char* b : made[t])
        {
            ASSERT_EQ(b[0], t + 1);
            ASSERT_EQ(b[block - 1], t + 1);
        }
    // Freed blocks were taken again: no more chunks than the blocks ever live at once need.
    size_t kept = 0;
    for (const auto& blocks : made) kept += blocks.size();
    EXPECT_LE(RecordArena::getMappedBytes(), mappedBefore + RecordArena::CHUNK_SIZE * (2 * kept / perChunk + 4));
    for (const auto& blocks : made)
        for (unsigned char* b : blocks) RecordArena::release(b);
    // All freed, no stretch left: one chunk stays for the next blocks of that size.
    EXPECT_EQ(RecordArena::getMappedBytes(), mappedBefore + RecordArena::CHUNK_SIZE);
}

#if defined(__SANITIZE_ADDRESS__)
#define ARENA_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARENA_TEST_ASAN 1
#endif
#endif

#ifdef ARENA_TEST_ASAN
// Under AddressSanitizer the arena poisons what no live block covers: a freed record
// (kept on its size's free list, or the last of its size, whose chunk is emptied),
// the unused rest of a chunk and the bytes of a block beyond the size asked for.
TEST(RecordArenaDeathTest, AddressSanitizerSeesFreedAndUnusedArenaBytes)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto readFreedRecord = [](bool keepAnother) {
        osg::ref_ptr<fltapi::GroupRecord> other = keepAnother ? new fltapi::GroupRecord : nullptr;
        fltapi::GroupRecord* freed = new fltapi::GroupRecord;
        freed->ref();
        freed->unref();
        return freed->getName();
    };
    EXPECT_DEATH(readFreedRecord(true), "use-after-poison");
    EXPECT_DEATH(readFreedRecord(false), "use-after-poison");

    auto readByte = [](size_t size, size_t at) {
        auto* block = static_cast<volatile unsigned char*>(RecordArena::allocate(size));
        const unsigned char byte = block[at];
        RecordArena::release(const_cast<unsigned char*>(block));
        return byte;
    };
    // Blocks of 1000 bytes: a size no record takes, so the block after is never in use.
    EXPECT_DEATH(readByte(996, 996), "use-after-poison");       // the tail of the block
    EXPECT_DEATH(readByte(1000, 1000), "use-after-poison");     // the next block
    EXPECT_DEATH(readByte(200000, 200000), "use-after-poison"); // beyond a block of its own
    readByte(996, 995); // the last byte asked for is readable
    // A block released while its thread gives blocks back in batches is freed at once.
    auto readHeldBack = [] {
        fltapi::RecordArenaReleases batched;
        auto* block = static_cast<volatile unsigned char*>(RecordArena::allocate(996));
        RecordArena::release(const_cast<unsigned char*>(block));
        return block[0];
    };
    EXPECT_DEATH(readHeldBack(), "use-after-poison");
}
#endif

// Blocks given back in batches by threads in `RecordArenaReleases` scopes, beside blocks
// freed one by one, then taken again on threads: whole batches at a time with runs, a
// block at a time without. No block is handed out twice or overlaps a live one (whose
// bytes stay as written), none is mapped anew while freed ones last, and once all are
// released the size's chunks go back but one, as without batches.
TEST(RecordArena, BlocksGivenBackInBatchesAreTakenAgainWithoutOverlap)
{
    struct Case
    {
        size_t size;
        bool runs;
    };
    const Case cases[] = {{8, true}, {8, false}, {344, true}, {344, false}, {4000, true}, {4000, false}};
    constexpr int kThreads = 4;
    constexpr size_t kEach = 3000, kTaken = 1500;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.size << " bytes, runs " << c.runs);
        const size_t liveBefore = RecordArena::getLiveBlocks();
        RecordArena::release(RecordArena::allocate(c.size));
        const size_t mappedBefore = RecordArena::getMappedBytes();
        std::vector<std::vector<void*>> made(kThreads);
        for (int t = 0; t < kThreads; ++t)
            for (size_t i = 0; i < kEach; ++i)
            {
                void* block = RecordArena::allocate(c.size);
                *static_cast<uint64_t*>(block) = t * kEach + i;
                made[t].push_back(block);
            }
        const size_t mapped = RecordArena::getMappedBytes();
        // A third kept, a third given back in batches on threads, a third one by one.
        std::vector<std::thread> threads;
        for (auto& part : made)
            threads.emplace_back([&part] {
                fltapi::RecordArenaReleases batched;
                for (size_t i = 1; i < part.size(); i += 3) RecordArena::release(part[i]);
            });
        for (std::thread& thread : threads) thread.join();
        for (auto& part : made)
            for (size_t i = 2; i < part.size(); i += 3) RecordArena::release(part[i]);

        std::vector<std::vector<void*>> taken(kThreads);
        threads.clear();
        for (auto& mine : taken)
            threads.emplace_back([&mine, &c] {
                std::unique_ptr<fltapi::RecordArenaCache> runs;
                if (c.runs) runs.reset(new fltapi::RecordArenaCache);
                for (size_t i = 0; i < kTaken; ++i)
                {
                    void* block = RecordArena::allocate(c.size);
                    std::memset(block, 0xab, c.size);
                    mine.push_back(block);
                }
            });
        for (std::thread& thread : threads) thread.join();
        EXPECT_EQ(RecordArena::getMappedBytes(), mapped);
        EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore + kThreads * (kEach / 3 + kTaken));

        std::vector<uintptr_t> live;
        for (int t = 0; t < kThreads; ++t)
            for (size_t i = 0; i < kEach; i += 3)
            {
                EXPECT_EQ(*static_cast<uint64_t*>(made[t][i]), t * kEach + i);
                live.push_back(reinterpret_cast<uintptr_t>(made[t][i]));
            }
        for (const auto& mine : taken)
            for (void* block : mine) live.push_back(reinterpret_cast<uintptr_t>(block));
        std::sort(live.begin(), live.end());
        for (size_t i = 1; i < live.size(); ++i) ASSERT_GE(live[i] - live[i - 1], c.size);

        for (const auto& mine : taken)
            for (void* block : mine) RecordArena::release(block);
        for (auto& part : made)
            for (size_t i = 0; i < part.size(); i += 3) RecordArena::release(part[i]);
        EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore);
        EXPECT_EQ(RecordArena::getMappedBytes(), mappedBefore);
    }
}

#ifdef ARENA_TEST_ASAN
// The blocks of a batch that a thread's run has taken and not yet handed out stay
// freed memory until they are.
TEST(RecordArenaDeathTest, BlocksOfATakenBatchStayPoisonedUntilHandedOut)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    auto readNextOfBatch = [] {
        std::vector<unsigned char*> blocks;
        for (int i = 0; i < 4; ++i) blocks.push_back(static_cast<unsigned char*>(RecordArena::allocate(996)));
        void* kept = RecordArena::allocate(996);
        {
            fltapi::RecordArenaReleases batched;
            for (unsigned char* block : blocks) RecordArena::release(block);
        }
        fltapi::RecordArenaCache runs;
        void* first = RecordArena::allocate(996);
        unsigned char byte = 0;
        for (unsigned char* block : blocks)
            if (block != first) byte = *static_cast<volatile unsigned char*>(block);
        RecordArena::release(first);
        RecordArena::release(kept);
        return byte;
    };
    EXPECT_DEATH(readNextOfBatch(), "use-after-poison");
}
#endif

namespace {
// Blocks of 12000 bytes, a size no other test takes: 12288, 170 to a chunk.
const size_t kTrimBlock = 12000, kTrimPerChunk = (RecordArena::CHUNK_SIZE - 64) / 12288;

uintptr_t chunkAt(const void* block)
{
    return reinterpret_cast<uintptr_t>(block) & ~(uintptr_t(RecordArena::CHUNK_SIZE) - 1);
}
} // namespace

// Eight chunks of blocks of one size, freed so that some chunks are wholly free and some
// not: freed one by one (the free list), in batches of a thread that ended, and by a
// thread that still holds the last of its blocks back; a chunk with one live block; the
// newest chunk, which blocks are cut from, wholly free. Trimming gives back exactly the
// wholly free chunks but the newest (the held chunk once its thread has given them
// back), leaves the live blocks as they are, and the free blocks left are all handed out
// again, the free list's in its order, before any chunk is mapped.
TEST(RecordArena, TrimGivesBackTheChunksWhoseEveryBlockIsFree)
{
    const size_t liveBefore = RecordArena::getLiveBlocks();
    const size_t mappedBefore = RecordArena::getMappedBytes();
    const std::vector<unsigned char*> blocks = makeBlocks(8 * kTrimPerChunk, kTrimBlock);
    ASSERT_EQ(RecordArena::getMappedBytes(), mappedBefore + 8 * RecordArena::CHUNK_SIZE);
    // The chunks in the order they were mapped, the newest last.
    std::vector<std::vector<unsigned char*>> chunks;
    for (unsigned char* block : blocks)
    {
        if (chunks.empty() || chunkAt(chunks.back().front()) != chunkAt(block)) chunks.emplace_back();
        chunks.back().push_back(block);
    }
    ASSERT_EQ(chunks.size(), 8u);
    for (const auto& chunk : chunks) ASSERT_EQ(chunk.size(), kTrimPerChunk);
    const std::vector<unsigned char*>& freedOneByOne = chunks[1];
    const std::vector<unsigned char*>& batched = chunks[2];
    const std::vector<unsigned char*>& oneLive = chunks[3];
    const std::vector<unsigned char*>& heldBack = chunks[4];
    const std::vector<unsigned char*>& newest = chunks[7];

    // One by one, the two chunks in turn: the free list mixes them.
    std::vector<unsigned char*> listOrder;
    for (size_t i = 0; i < kTrimPerChunk; ++i)
    {
        RecordArena::release(freedOneByOne[i]);
        if (i == 0) continue;
        RecordArena::release(oneLive[i]);
        listOrder.push_back(oneLive[i]);
    }
    std::thread batches([&] {
        fltapi::RecordArenaReleases releases;
        for (size_t i = 0; i < kTrimPerChunk; ++i)
        {
            RecordArena::release(batched[i]);
            RecordArena::release(newest[i]);
        }
    });
    batches.join();
    std::mutex mutex;
    std::condition_variable changed;
    bool released = false, done = false;
    std::thread holder([&] {
        fltapi::RecordArenaReleases releases;
        for (unsigned char* block : heldBack) RecordArena::release(block);
        std::unique_lock<std::mutex> lock(mutex);
        released = true;
        changed.notify_all();
        changed.wait(lock, [&] { return done; });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return released; });
    }
    EXPECT_EQ(RecordArena::trim(), 2 * RecordArena::CHUNK_SIZE);
    EXPECT_EQ(RecordArena::getMappedBytes(), mappedBefore + 6 * RecordArena::CHUNK_SIZE);
    {
        std::lock_guard<std::mutex> lock(mutex);
        done = true;
        changed.notify_all();
    }
    holder.join();
    EXPECT_EQ(RecordArena::trim(), RecordArena::CHUNK_SIZE);
    EXPECT_EQ(RecordArena::trim(), 0u);
    const size_t mapped = RecordArena::getMappedBytes();
    EXPECT_EQ(mapped, mappedBefore + 5 * RecordArena::CHUNK_SIZE);

    // The free list's blocks first, the last freed first; then the batches' (the newest
    // chunk's), all before a chunk is mapped.
    std::vector<unsigned char*> again;
    for (size_t i = 0; i < 2 * kTrimPerChunk - 1; ++i)
        again.push_back(static_cast<unsigned char*>(RecordArena::allocate(kTrimBlock)));
    EXPECT_EQ(RecordArena::getMappedBytes(), mapped);
    const std::vector<unsigned char*> fromList(again.begin(), again.begin() + listOrder.size());
    EXPECT_TRUE(std::equal(fromList.begin(), fromList.end(), listOrder.rbegin()));
    std::vector<unsigned char*> fromBatches(again.begin() + listOrder.size(), again.end());
    std::sort(fromBatches.begin(), fromBatches.end());
    EXPECT_EQ(fromBatches, newest);
    for (unsigned char* block : again) std::memset(block, 0xab, kTrimBlock);

    // The live blocks as they were written.
    std::vector<unsigned char*> live = {oneLive[0]};
    for (size_t c : {0, 5, 6}) live.insert(live.end(), chunks[c].begin(), chunks[c].end());
    for (unsigned char* block : live)
    {
        const size_t i = std::find(blocks.begin(), blocks.end(), block) - blocks.begin();
        ASSERT_EQ(block[0], static_cast<unsigned char>(i & 0xff)) << i;
        ASSERT_EQ(block[kTrimBlock - 1], static_cast<unsigned char>(i & 0xff)) << i;
    }
    for (unsigned char* block : again) RecordArena::release(block);
    for (unsigned char* block : live) RecordArena::release(block);
    EXPECT_EQ(RecordArena::getLiveBlocks(), liveBefore);
    EXPECT_EQ(RecordArena::getMappedBytes(), mappedBefore + RecordArena::CHUNK_SIZE);
}
