// A watchdog for threaded tests: each thread of a test registers a name and beats while it
// makes progress; when a thread that has not finished stays silent for the quiet time, the
// watchdog names every such thread on stderr and ends the process with a failure, so a hang
// never blocks the test run. Needs nothing of the library.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class Watchdog
{
public:
    // One watched thread: beat() after each step, done() when it ends.
    class Worker
    {
    public:
        void beat() { last.store(now(), std::memory_order_relaxed); }
        void done() { finished.store(true, std::memory_order_relaxed); }

    private:
        friend class Watchdog;
        explicit Worker(std::string name) : name(std::move(name)) { beat(); }
        static int64_t now()
        {
            return std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::steady_clock::now().time_since_epoch())
                .count();
        }

        std::string name;
        std::atomic<int64_t> last{0};
        std::atomic<bool> finished{false};
    };

    explicit Watchdog(std::chrono::milliseconds quiet = std::chrono::seconds(8))
        : quietMs(quiet.count()), monitor([this] { watch(); })
    {
    }

    ~Watchdog()
    {
        {
            std::lock_guard<std::mutex> lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        monitor.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // A new watched thread; the reference stays valid for the watchdog's life.
    Worker& worker(const std::string& name)
    {
        std::lock_guard<std::mutex> lock(mutex);
        workers.emplace_back(new Worker(name));
        return *workers.back();
    }

private:
    void watch()
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (!wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping; }))
        {
            const int64_t now = Worker::now();
            std::string stuck;
            for (const auto& w : workers)
                if (!w->finished.load(std::memory_order_relaxed) &&
                    now - w->last.load(std::memory_order_relaxed) > quietMs)
                    stuck += (stuck.empty() ? "" : ", ") + w->name;
            if (stuck.empty())
                continue;
            std::fprintf(stderr, "watchdog: no progress for %lld ms; stuck threads: %s\n",
                         static_cast<long long>(quietMs), stuck.c_str());
            std::fflush(stderr);
            // KX_WATCHDOG_ABORT=1: abort instead, so that a core dump keeps every thread's stack.
            if (std::getenv("KX_WATCHDOG_ABORT") != nullptr)
                std::abort();
            std::_Exit(3);
        }
    }

    const int64_t quietMs;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::deque<std::unique_ptr<Worker>> workers;
    std::thread monitor;
};
