#include <framework/base/Threads.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace zelk {

namespace {

/// One kept thread: asleep until it is handed a part, or told to end.
struct KeptWorker
{
    std::mutex mutex;
    std::condition_variable wake;
    unsigned part = 0;
    bool handed = false;
    bool stop = false;
    std::thread thread;
};

class KeptThreads
{
public:
    ~KeptThreads()
    {
        for (const std::unique_ptr<KeptWorker>& worker : workers)
        {
            {
                std::lock_guard<std::mutex> lock(worker->mutex);
                worker->stop = true;
            }
            worker->wake.notify_one();
            worker->thread.join();
        }
    }

    void prepare(unsigned parts)
    {
        bool expected = false;
        if (parts < 2 || !busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return;
        grow(parts - 1);
        busy.store(false, std::memory_order_release);
    }

    bool run(unsigned parts, void (*call)(const void*, unsigned), const void* work)
    {
        bool expected = false;
        if (!busy.compare_exchange_strong(expected, true, std::memory_order_acquire)) return false;
        struct Release
        {
            std::atomic<bool>& busy;
            ~Release() { busy.store(false, std::memory_order_release); }
        } release{busy};
        grow(parts - 1);
        const unsigned helpers = static_cast<unsigned>(std::min<size_t>(parts - 1, workers.size()));
        current = call;
        currentWork = work;
        left.store(helpers, std::memory_order_relaxed);
        // Each has a lock and a wake of its own, so that the woken ones do not queue
        // for one lock (each such hand-over waits for a core on a busy host).
        for (unsigned h = 0; h < helpers; ++h)
        {
            KeptWorker& worker = *workers[h];
            {
                std::lock_guard<std::mutex> lock(worker.mutex);
                worker.part = h + 1;
                worker.handed = true;
            }
            worker.wake.notify_one();
        }
        try
        {
            call(work, 0);
            // Parts no thread could be made for, here after the first.
            for (unsigned part = helpers + 1; part < parts; ++part) call(work, part);
        }
        catch (...)
        {
            waitForHelpers();
            throw;
        }
        waitForHelpers();
        return true;
    }

private:
    void grow(unsigned wanted)
    {
        try
        {
            if (workers.size() >= wanted) return;
            workers.reserve(wanted);
            while (workers.size() < wanted)
            {
                std::unique_ptr<KeptWorker> worker(new KeptWorker);
                KeptWorker* kept = worker.get();
                worker->thread = std::thread([this, kept] { serve(*kept); });
                workers.push_back(std::move(worker));
            }
        }
        catch (const std::system_error&)
        {
        }
        catch (const std::bad_alloc&)
        {
        }
    }

    void serve(KeptWorker& worker)
    {
        for (;;)
        {
            unsigned part;
            {
                std::unique_lock<std::mutex> lock(worker.mutex);
                worker.wake.wait(lock, [&worker] { return worker.handed || worker.stop; });
                if (worker.stop) return;
                worker.handed = false;
                part = worker.part;
            }
            current(currentWork, part);
            if (left.fetch_sub(1, std::memory_order_acq_rel) == 1)
            {
                std::lock_guard<std::mutex> lock(doneMutex);
                done.notify_one();
            }
        }
    }

    void waitForHelpers()
    {
        std::unique_lock<std::mutex> lock(doneMutex);
        done.wait(lock, [this] { return left.load(std::memory_order_acquire) == 0; });
    }

    std::atomic<bool> busy{false};
    // Changed only by the call that holds `busy`.
    std::vector<std::unique_ptr<KeptWorker>> workers;
    void (*current)(const void*, unsigned) = nullptr;
    const void* currentWork = nullptr;
    std::atomic<unsigned> left{0};
    std::mutex doneMutex;
    std::condition_variable done;
};

KeptThreads& keptThreads()
{
    static KeptThreads kept;
    return kept;
}

} // namespace

void prepareKeptThreads(unsigned parts) { keptThreads().prepare(parts); }

bool runOnKeptThreads(unsigned parts, void (*call)(const void* work, unsigned part), const void* work)
{
    if (parts == 0) return true;
    if (parts == 1)
    {
        call(work, 0);
        return true;
    }
    return keptThreads().run(parts, call, work);
}

} // namespace zelk
