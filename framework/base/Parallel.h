// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_BASE_PARALLEL
#define ZELK_FRAMEWORK_BASE_PARALLEL 1

// The program's one way to run a loop or a few jobs in parallel, over oneTBB's
// scheduler: its workers are made once for the process and shared by every call.
// An exception thrown in any part ends the call in the calling thread (the others
// are cancelled), so the caller can refuse the operation and keep the document.

#include <oneapi/tbb/blocked_range.h>
#include <oneapi/tbb/parallel_for.h>
#include <oneapi/tbb/parallel_reduce.h>
#include <oneapi/tbb/task_arena.h>
#include <oneapi/tbb/task_group.h>

#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <new>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace zelk {

/// Sets the process-wide limit of parallelism: `threads` (0: the processors
/// there are), or ZELKON_THREADS when that is set to a positive number. Called once
/// at start-up; a later call replaces the limit.
void setParallelism(unsigned threads = 0);

/// The number of threads a parallel call may use at most.
unsigned parallelism();

/// The grain a call is given, lowered to 1 when ZELKON_PARALLEL_GRAIN=1 is set so
/// that tests run the parallel path on small inputs.
std::size_t grainOf(std::size_t grain);

/// For a test that compares a parallel path with the serial one in one process:
/// while it exists, `grainOf` gives 1 (`small`) or the grain asked for, whatever
/// ZELKON_PARALLEL_GRAIN says. Not nested.
class GrainForTests
{
public:
    explicit GrainForTests(bool small);
    ~GrainForTests();
    GrainForTests(const GrainForTests&) = delete;
    GrainForTests& operator=(const GrainForTests&) = delete;
};

/// For tests: the `nth` part of a parallel call from now (of any call, counted across
/// threads) throws std::bad_alloc, as a part whose allocation failed does; 0: none.
void failPartForTests(long nth);

namespace parallel_detail {
extern std::atomic<long> partsBeforeFailure;

inline void partMayFail()
{
    if (partsBeforeFailure.load(std::memory_order_relaxed) > 0 && partsBeforeFailure.fetch_sub(1) == 1)
        throw std::bad_alloc();
}

// The scheduler's library is not built with ThreadSanitizer, so the sanitizer sees
// neither the order it gives between a call and its parts nor its own hand-over of
// tasks. Under the sanitizer the scheduler's code runs with accesses ignored (a call
// ignores them while inside the scheduler, its workers from when they join it), the
// parts' own code is watched, and the order from the call to its parts and from the
// parts back to the call is told through `begun` and `ended`. Parts are given no order
// among themselves, so a race between two parts is still found.
#if defined(__SANITIZE_THREAD__)
void ignoreScheduler();
void watchPart();
inline void released(const void* at) { __tsan_release(const_cast<void*>(at)); }
inline void acquired(const void* at) { __tsan_acquire(const_cast<void*>(at)); }
#else
inline void ignoreScheduler() {}
inline void watchPart() {}
inline void released(const void*) {}
inline void acquired(const void*) {}
#endif

// Under the sanitizer every call runs in one arena of the layer's own, whose workers
// are watched from when they join it (each thread's own arena would bring workers in
// unseen). Elsewhere a call runs where its caller is.
#if defined(__SANITIZE_THREAD__)
tbb::task_arena& watchedArena();
template <class F>
auto inArena(const F& f) -> decltype(f())
{
    return watchedArena().execute(f);
}
#else
template <class F>
auto inArena(const F& f) -> decltype(f())
{
    return f();
}
#endif

/// The order between one call and its parts, for the sanitizer.
struct Order
{
    int begun = 0;
    int ended = 0;
    void enter() { released(&begun); ignoreScheduler(); }
    void leave() { watchPart(); acquired(&ended); }
    template <class F>
    auto part(F&& f) -> decltype(f())
    {
        struct Watch
        {
            Order& order;
            explicit Watch(Order& o) : order(o) { watchPart(); acquired(&order.begun); }
            ~Watch() { released(&order.ended); ignoreScheduler(); }
        } watch(*this);
        return f();
    }
};

/// The first exception of several parts, kept to be thrown once they are over.
class FirstException
{
public:
    bool held() const { return _held.load(std::memory_order_acquire); }
    void keep(std::exception_ptr e)
    {
        std::lock_guard<std::mutex> lock(_mutex);
        if (_first) return;
        _first = std::move(e);
        _held.store(true, std::memory_order_release);
    }
    void rethrow()
    {
        if (held()) std::rethrow_exception(_first);
    }

private:
    std::mutex _mutex;
    std::exception_ptr _first;
    std::atomic<bool> _held{false};
};
} // namespace parallel_detail

/// Runs `body(from, to)` over sub-ranges that together cover [begin, end) once, in
/// parallel where the range holds more than `grain` items. While it waits, the caller
/// runs only parts of this call (and of calls inside them): a caller that holds a lock
/// must not take up a part of another call that wants the same lock.
template <class Body>
void parallelFor(std::size_t begin, std::size_t end, std::size_t grain, const Body& body)
{
    if (begin >= end) return;
    const std::size_t g = grainOf(grain);
    if (end - begin <= g)
    {
        body(begin, end);
        return;
    }
    parallel_detail::Order order;
    order.enter();
    try
    {
        parallel_detail::inArena([&] {
            tbb::this_task_arena::isolate([&] {
                tbb::parallel_for(tbb::blocked_range<std::size_t>(begin, end, g),
                                  [&](const tbb::blocked_range<std::size_t>& r) {
                                      order.part([&] {
                                          parallel_detail::partMayFail();
                                          body(r.begin(), r.end());
                                      });
                                  });
            });
        });
    }
    catch (...)
    {
        order.leave();
        throw;
    }
    order.leave();
}

/// Folds [begin, end): `body(from, to, value)` folds a sub-range into `value` and
/// returns it, `join(a, b)` joins two results. The split depends only on the range
/// and the grain, so a given input always gives the same result. The caller waits as
/// `parallelFor`'s does.
template <class T, class Body, class Join>
T parallelReduce(std::size_t begin, std::size_t end, std::size_t grain, const T& identity, const Body& body,
                 const Join& join)
{
    if (begin >= end) return identity;
    const std::size_t g = grainOf(grain);
    if (end - begin <= g) return body(begin, end, identity);
    parallel_detail::Order order;
    order.enter();
    // The scheduler joins results where an exception would leave the call waiting for
    // ever: a join that throws is kept here, the rest of the fold goes on with what the
    // left side held, and the exception reaches the caller once the call is over.
    parallel_detail::FirstException joinFailure;
    try
    {
        T result = parallel_detail::inArena([&] {
            return tbb::this_task_arena::isolate([&] {
                return tbb::parallel_deterministic_reduce(
                    tbb::blocked_range<std::size_t>(begin, end, g), identity,
                    [&](const tbb::blocked_range<std::size_t>& r, T value) {
                        return order.part([&] {
                            parallel_detail::partMayFail();
                            return body(r.begin(), r.end(), std::move(value));
                        });
                    },
                    [&](T a, T b) {
                        return order.part([&] {
                            if (joinFailure.held()) return a;
                            try
                            {
                                parallel_detail::partMayFail();
                                return join(std::move(a), std::move(b));
                            }
                            catch (...)
                            {
                                joinFailure.keep(std::current_exception());
                                return T(identity);
                            }
                        });
                    });
            });
        });
        order.leave();
        joinFailure.rethrow();
        return result;
    }
    catch (...)
    {
        order.leave();
        throw;
    }
}

/// Jobs run beside the caller until `wait`, which rethrows the first exception a job
/// threw. A group must be waited for before it is destroyed.
class TaskGroup
{
public:
    template <class Job>
    void run(Job job)
    {
        _order.enter();
        parallel_detail::inArena([&] { _group.run([this, job = std::move(job)] {
            _order.part([&job] {
                parallel_detail::partMayFail();
                job();
            });
        }); });
        _order.leave();
    }

    void wait()
    {
        _order.enter();
        try
        {
            parallel_detail::inArena([&] { _group.wait(); });
        }
        catch (...)
        {
            _order.leave();
            throw;
        }
        _order.leave();
    }

private:
    parallel_detail::Order _order;
    tbb::task_group _group;
};

} // namespace zelk

#endif
