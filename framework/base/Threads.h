// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_BASE_THREADS
#define ZELK_FRAMEWORK_BASE_THREADS 1

#include <algorithm>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace zelk {

/// Runs `work(part)` for every part in [0, parts): part 0 on this thread, the others
/// on threads of their own. A part whose thread cannot be started runs here after
/// part 0, so every part runs once however many threads the system gives. Returns
/// when all have ended.
template <class Work>
void onThreads(unsigned parts, const Work& work)
{
    std::vector<std::thread> helpers;
    unsigned started = 1;
    try
    {
        if (parts > 1) helpers.reserve(parts - 1);
        for (; started < parts; ++started) helpers.emplace_back([&work, started] { work(started); });
    }
    catch (const std::system_error&)
    {
    }
    catch (const std::bad_alloc&)
    {
    }
    if (parts > 0) work(0u);
    for (unsigned part = started; part < parts; ++part) work(part);
    for (std::thread& helper : helpers) helper.join();
}

/// The calls of `onKeptThreads`: runs `call(work, part)` for every part in [0, parts)
/// as `onThreads` runs its parts, the parts past the first on the process's kept
/// threads. False, with nothing run, while another call holds those threads.
bool runOnKeptThreads(unsigned parts, void (*call)(const void* work, unsigned part), const void* work);

/// Makes the kept threads that a call of `parts` parts uses, ahead of the first such
/// call (a process's first threads are the slowest to start).
void prepareKeptThreads(unsigned parts);

/// As `onThreads`, but the parts past the first go to threads that are kept asleep
/// between calls for the rest of the process, made as a call first needs them: a
/// thread started and ended per call costs the calling thread milliseconds in a
/// process that holds a large database (its stack mapped, its end waited for). A
/// call made while another holds them (from another thread, or from inside a part)
/// starts threads of its own, as `onThreads`.
template <class Work>
void onKeptThreads(unsigned parts, const Work& work)
{
    auto call = [](const void* w, unsigned part) { (*static_cast<const Work*>(w))(part); };
    if (!runOnKeptThreads(parts, call, &work)) onThreads(parts, work);
}

} // namespace zelk

#endif
