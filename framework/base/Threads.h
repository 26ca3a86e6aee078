// -*- c++ -*-
#ifndef ZELK_FRAMEWORK_BASE_THREADS
#define ZELK_FRAMEWORK_BASE_THREADS 1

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

} // namespace zelk

#endif
