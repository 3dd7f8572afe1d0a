#include "sharedlibs/WorkerThread.h"

#include "sharedlibs/Platform.h"
#include "tests/support/TraceCapture.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace
{

// Loops in slices until asked to stop.
class SliceWorker : public CWorkerThread
{
public:
    explicit SliceWorker(uint32_t sliceMs = 5) : slice(sliceMs) {}
    ~SliceWorker() override { Stop(); }
    std::atomic<int> runs{0};
    std::atomic<int> loops{0};

protected:
    void ThreadRoutine() override
    {
        ++runs;
        while (!IsStopRequested())
        {
            ++loops;
            KxPlatform::SleepMs(slice);
        }
    }

private:
    uint32_t slice;
};

// Returns at once.
class OneShotWorker : public CWorkerThread
{
public:
    ~OneShotWorker() override { Stop(); }
    std::atomic<int> runs{0};

protected:
    void ThreadRoutine() override { ++runs; }
};

// Waits on the stop event only.
class EventWorker : public CWorkerThread
{
public:
    ~EventWorker() override { Stop(); }
    std::atomic<int> wakeups{0};
    std::atomic<int> timeouts{0};

protected:
    void ThreadRoutine() override
    {
        for (;;)
        {
            if (GetStopEvent().Wait(10))
            {
                ++wakeups;
                return;
            }
            ++timeouts;
        }
    }
};

class ThrowingWorker : public CWorkerThread
{
public:
    ~ThrowingWorker() override { Stop(); }

protected:
    void ThreadRoutine() override { throw std::runtime_error("boom"); }
};

// Counts the bodies running at once. A stop's wake-up runs onWake (where a test lets another
// thread start the worker); the body keeps running after its stop while held.
class MeetingWorker : public CWorkerThread
{
public:
    ~MeetingWorker() override
    {
        onWake = nullptr;
        held = false;
        Stop();
    }
    std::function<void()> onWake;
    std::atomic<bool> held{false};
    std::atomic<int> runs{0};
    std::atomic<int> mostAtOnce{0};

protected:
    void ThreadRoutine() override
    {
        ++runs;
        const int now = ++inBody;
        int most = mostAtOnce.load();
        while (now > most && !mostAtOnce.compare_exchange_weak(most, now))
        {
        }
        while (!IsStopRequested() || held)
            KxPlatform::SleepMs(1);
        --inBody;
    }
    void WakeForStop() override
    {
        if (onWake)
            onWake();
    }

private:
    std::atomic<int> inBody{0};
};

bool waitFor(const std::function<bool()>& condition, int ms = 2000)
{
    for (int i = 0; i < ms && !condition(); ++i)
        KxPlatform::SleepMs(1);
    return condition();
}

} // namespace

TEST(WorkerThreadTest, StopWithoutStartIsFine)
{
    SliceWorker w;
    EXPECT_TRUE(w.Stop());
    EXPECT_FALSE(w.IsRunning());
    EXPECT_TRUE(w.Start());
    EXPECT_TRUE(w.Stop());
    EXPECT_EQ(1, w.runs);
}

TEST(WorkerThreadTest, StartReportsRunningThread)
{
    SliceWorker w;
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.IsRunning()) << "running from the start on";
    EXPECT_TRUE(waitFor([&] { return w.GetThreadId() != 0; })) << "known once the thread runs";
    EXPECT_TRUE(w.Start()) << "second start while running";
    EXPECT_TRUE(w.Stop());
    EXPECT_FALSE(w.IsRunning());
    EXPECT_TRUE(w.IsStopRequested());
    EXPECT_EQ(1, w.runs);
}

TEST(WorkerThreadTest, BodyThatEndsAtOnceCanBeStartedAgain)
{
    OneShotWorker w;
    ASSERT_TRUE(w.Start()) << "a body that returns at once is no start failure";
    ASSERT_TRUE(waitFor([&] { return !w.IsRunning(); }));
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(waitFor([&] { return w.runs == 2; }));
    EXPECT_TRUE(w.Stop());
}

TEST(WorkerThreadTest, StopEventIsResetByStart)
{
    EventWorker w;
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(w.Stop());
    EXPECT_EQ(1, w.wakeups);
    ASSERT_TRUE(w.Start());
    EXPECT_TRUE(waitFor([&] { return w.timeouts >= 2; }))
        << "the waits block normally after a restart";
    EXPECT_TRUE(w.IsRunning());
    EXPECT_EQ(1, w.wakeups);
    EXPECT_TRUE(w.Stop());
    EXPECT_EQ(2, w.wakeups);
}

TEST(WorkerThreadTest, StopReturnsAfterTheCurrentSlice)
{
    SliceWorker w(20);
    ASSERT_TRUE(w.Start());
    auto begin = std::chrono::steady_clock::now();
    EXPECT_TRUE(w.Stop());
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(
        std::chrono::steady_clock::now() - begin);
    EXPECT_LT(ms.count(), 1000);
    EXPECT_FALSE(w.IsRunning());
}

TEST(WorkerThreadTest, RepeatedStartStop)
{
    SliceWorker w(1);
    for (int i = 0; i < 50; ++i)
    {
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(w.Stop());
    }
    EXPECT_EQ(50, w.runs);
}

TEST(WorkerThreadTest, DestructorStopsRunningThread)
{
    auto* w = new SliceWorker;
    ASSERT_TRUE(w->Start());
    delete w;
}

TEST(WorkerThreadTest, ExceptionInBodyIsTracedNotFatal)
{
    TraceCapture capture(true, 7);
    ThrowingWorker w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(waitFor([&] { return !w.IsRunning(); }));
    EXPECT_TRUE(w.Stop());
    auto lines = capture.lines();
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos,
              lines[0].find("Err; CWorkerThread; ThreadRoutine; unhandled exception"));
}

TEST(WorkerThreadTest, StopFromOwnThreadDoesNotDeadlock)
{
    struct SelfStopper : CWorkerThread
    {
        ~SelfStopper() override { Stop(); }
        std::atomic<int> result{-1};
        void ThreadRoutine() override { result = Stop() ? 1 : 0; }
    } w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(waitFor([&] { return w.result != -1; }));
    EXPECT_EQ(0, w.result);
    EXPECT_TRUE(w.IsStopRequested());
    EXPECT_TRUE(w.Stop());
}

TEST(WorkerThreadTest, BodyThatDeletesItsOwnObjectEndsCleanly)
{
    // The owner's handler deletes the worker from the worker's own thread.
    struct SelfDeleter : CWorkerThread
    {
        explicit SelfDeleter(KxPlatform::CEvent& done) : done(done) {}
        ~SelfDeleter() override
        {
            Stop();
            exitHooks = -100; // a hook run after this would show in the count below
        }
        void ThreadRoutine() override
        {
            KxPlatform::CEvent& finished = done;
            delete this;
            finished.Set();
        }
        void OnThreadExit() override { ++exitHooks; }
        KxPlatform::CEvent& done;
        int exitHooks = 0;
    };
    KxPlatform::CEvent done(true);
    for (int i = 0; i < 20; ++i)
    {
        done.Reset();
        auto* w = new SelfDeleter(done);
        ASSERT_TRUE(w->Start());
        ASSERT_TRUE(done.Wait(5000));
    }
    // The detached threads end on their own; the process goes on.
    KxPlatform::SleepMs(20);
}

// A start from another thread that comes while a stop is under way: the stop is never taken
// back, so its wait (or join) returns, and no second body runs beside the stopped one.
TEST(WorkerThreadTest, AStartInTheMiddleOfAStopSoonStartsAfterIt)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    MeetingWorker w;
    bool started = false;
    w.onWake = [&] { std::thread([&] { started = w.Start(); }).join(); };
    const CWorkerThread::RunEnd end = w.StopSoon();
    w.onWake = nullptr;
    end.Wait();
    self.beat();
    EXPECT_TRUE(started);
    EXPECT_TRUE(w.IsRunning()) << "the start came after the stop";
    EXPECT_FALSE(w.IsStopRequested());
    EXPECT_TRUE(w.Stop());
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(1, w.runs);
    self.done();
}

TEST(WorkerThreadTest, AStartInTheMiddleOfAStopRunsNoSecondBody)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    MeetingWorker w;
    ASSERT_TRUE(w.Start());
    ASSERT_TRUE(waitFor([&] { return w.runs == 1; }));
    // The body runs on after the stop request until the other thread's start has returned.
    w.held = true;
    bool started = false;
    w.onWake = [&]
    {
        std::thread([&] { started = w.Start(); }).join();
        w.held = false;
    };
    EXPECT_TRUE(w.Stop());
    w.onWake = nullptr;
    self.beat();
    EXPECT_TRUE(started) << "the run under way counts as started";
    EXPECT_FALSE(w.IsRunning());
    EXPECT_EQ(1, w.runs);
    EXPECT_EQ(1, w.mostAtOnce);
    self.done();
}

// A start while a run asked to stop is under way: kept by a stopper that may still wait for the
// run, the stop holds and the run ends; let go by every stopper, the body runs again once it has
// returned, never two at once.
TEST(WorkerThreadTest, AStartTakesBackOnlyAStopNobodyWaitsFor)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    for (const bool stopperWaits : {true, false})
    {
        SCOPED_TRACE(stopperWaits ? "the stopper waits" : "the stopper let the run go");
        MeetingWorker w;
        ASSERT_TRUE(w.Start());
        ASSERT_TRUE(waitFor([&] { return w.runs == 1; }));
        w.held = true;
        CWorkerThread::RunEnd end = w.StopSoon();
        if (!stopperWaits)
            end = CWorkerThread::RunEnd();
        EXPECT_TRUE(w.Start());
        w.held = false;
        if (stopperWaits)
        {
            EXPECT_TRUE(end.Wait());
            EXPECT_FALSE(w.IsRunning());
            EXPECT_EQ(1, w.runs);
        }
        else
        {
            ASSERT_TRUE(waitFor([&] { return w.runs == 2; }));
            EXPECT_TRUE(w.IsRunning());
            EXPECT_FALSE(w.IsStopRequested());
            EXPECT_TRUE(w.Stop());
            EXPECT_EQ(2, w.runs);
        }
        EXPECT_EQ(1, w.mostAtOnce);
        self.beat();
    }
    self.done();
}
