// -*- c++ -*-
#ifndef ZELK_TOOLS_BESIDE
#define ZELK_TOOLS_BESIDE 1

#include <framework/base/Parallel.h>

#include <memory>

namespace tools {

/// Jobs beside the caller, waited for by `wait` or at the latest when it goes (an
/// exception one threw reaches `wait` alone). The group is made by the first job: a
/// group's own end may throw, which no holder's end may.
class Beside
{
public:
    Beside() = default;
    ~Beside()
    {
        try
        {
            wait();
        }
        catch (...)
        {
        }
    }
    Beside(const Beside&) = delete;
    Beside& operator=(const Beside&) = delete;
    template <class Job>
    void run(Job job)
    {
        if (!_group) _group = std::make_unique<zelk::TaskGroup>();
        _group->run(std::move(job));
        _running = true;
    }
    void wait()
    {
        if (!_running) return;
        _running = false;
        _group->wait();
    }

private:
    std::unique_ptr<zelk::TaskGroup> _group;
    bool _running = false;
};

} // namespace tools

#endif
