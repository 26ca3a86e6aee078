#include <framework/base/Parallel.h>

#include <oneapi/tbb/global_control.h>
#include <oneapi/tbb/info.h>
#include <oneapi/tbb/task_scheduler_observer.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

namespace zelk {

namespace {

std::mutex limitMutex;
std::unique_ptr<tbb::global_control> limit;

unsigned fromEnvironment()
{
    const char* text = std::getenv("ZELKON_THREADS");
    if (!text || !*text) return 0;
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return (*end == '\0' && value > 0 && value <= 1024) ? static_cast<unsigned>(value) : 0;
}

// -1: as the environment says; 0 or 1: as a test says.
std::atomic<int> grainForTests{-1};

bool smallGrain()
{
    static const bool small = [] {
        const char* text = std::getenv("ZELKON_PARALLEL_GRAIN");
        return text && std::strcmp(text, "1") == 0;
    }();
    const int forced = grainForTests.load(std::memory_order_relaxed);
    return forced < 0 ? small : forced == 1;
}

} // namespace

#if defined(__SANITIZE_THREAD__)
extern "C" {
void AnnotateIgnoreReadsBegin(const char* file, int line);
void AnnotateIgnoreReadsEnd(const char* file, int line);
void AnnotateIgnoreWritesBegin(const char* file, int line);
void AnnotateIgnoreWritesEnd(const char* file, int line);
}

namespace parallel_detail {

namespace {

/// Whether this thread's accesses are ignored. The scheduler may hand a part to a
/// thread that joined it before it was watched, or end a worker without telling, so
/// ignoring is a state of the thread that each step sets rather than a count, and a
/// thread that ends ignoring stops first.
struct Ignoring
{
    bool on = false;
    ~Ignoring()
    {
        if (!on) return;
        AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    }
};

thread_local Ignoring ignoring;

} // namespace

void ignoreScheduler()
{
    if (ignoring.on) return;
    AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
    ignoring.on = true;
}

void watchPart()
{
    if (!ignoring.on) return;
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
    AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
    ignoring.on = false;
}

} // namespace parallel_detail

namespace {

/// The scheduler's workers run its code with accesses ignored from when they join the
/// layer's arena.
class IgnoredWorkers : public tbb::task_scheduler_observer
{
public:
    explicit IgnoredWorkers(tbb::task_arena& arena) : tbb::task_scheduler_observer(arena) { observe(true); }
    void on_scheduler_entry(bool worker) override
    {
        if (worker) parallel_detail::ignoreScheduler();
    }
    void on_scheduler_exit(bool worker) override
    {
        if (worker) parallel_detail::watchPart();
    }
};

} // namespace

namespace parallel_detail {

tbb::task_arena& watchedArena()
{
    // Made on first use, after the limit is set; never destroyed, as workers may still
    // leave it while the process ends.
    static tbb::task_arena* arena = [] {
        auto* made = new tbb::task_arena(static_cast<int>(parallelism()));
        made->initialize();
        new IgnoredWorkers(*made);
        return made;
    }();
    return *arena;
}

} // namespace parallel_detail
#endif

void setParallelism(unsigned threads)
{
    if (const unsigned chosen = fromEnvironment()) threads = chosen;
    if (threads == 0) threads = static_cast<unsigned>(tbb::info::default_concurrency());
    std::lock_guard<std::mutex> lock(limitMutex);
    limit.reset();
    limit = std::make_unique<tbb::global_control>(tbb::global_control::max_allowed_parallelism, threads);
}

unsigned parallelism()
{
    return static_cast<unsigned>(tbb::global_control::active_value(tbb::global_control::max_allowed_parallelism));
}

namespace {
// A process whose environment sets the limit has it from the start, whether or not
// its main sets one (the tests' programs do not).
const bool limitFromEnvironment = fromEnvironment() > 0 && (setParallelism(), true);
} // namespace

namespace parallel_detail {
std::atomic<long> partsBeforeFailure{0};
} // namespace parallel_detail

void failPartForTests(long nth) { parallel_detail::partsBeforeFailure.store(nth); }

GrainForTests::GrainForTests(bool small) { grainForTests.store(small ? 1 : 0); }

GrainForTests::~GrainForTests() { grainForTests.store(-1); }

std::size_t grainOf(std::size_t grain)
{
    if (smallGrain()) return 1;
    return grain > 0 ? grain : 1;
}

} // namespace zelk
