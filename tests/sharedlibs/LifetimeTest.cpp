// Slot uses and withdrawals, endings and joins of worker threads, each case under a watchdog (a
// hang fails the test with the stuck threads named).
#include "sharedlibs/Lifetime.h"
#include "sharedlibs/Platform.h"
#include "sharedlibs/WorkerThread.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace
{

// Runs body once on its worker thread.
class BodyWorker : public CWorkerThread
{
public:
    explicit BodyWorker(std::function<void()> body) : body(std::move(body)) {}
    ~BodyWorker() override { Stop(); }

protected:
    void ThreadRoutine() override { body(); }

private:
    std::function<void()> body;
};

TEST(LifetimeTest, WithdrawalsNestAndTheLastOneReopensTheSlot)
{
    int slot = 0;
    {
        const SlotUse first(&slot);
        EXPECT_TRUE(first);
    }
    auto outer = std::make_unique<SlotWithdrawal>(&slot);
    {
        const SlotWithdrawal inner(&slot);
        EXPECT_FALSE(SlotUse(&slot)) << "withdrawn twice";
    }
    EXPECT_FALSE(SlotUse(&slot)) << "the outer withdrawal still holds it";
    outer.reset();
    EXPECT_TRUE(SlotUse(&slot)) << "the last withdrawal reopened it";

    SlotWithdrawal kept(&slot);
    kept.keep();
    EXPECT_FALSE(SlotUse(&slot));
    SlotWithdrawal::reopen(&slot);
    EXPECT_TRUE(SlotUse(&slot)) << "a new owner reopens a kept withdrawal";
}

TEST(LifetimeTest, AWithdrawalWaitsForTheUsesBeforeItButNotForItsOwnThread)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    int slot = 0;
    std::atomic<bool> using_{false};
    std::atomic<bool> release{false};
    std::atomic<bool> released{false};
    std::thread user(
        [&]
        {
            const SlotUse use(&slot);
            using_ = true;
            while (!release)
                std::this_thread::yield();
            released = true;
        });
    while (!using_)
        std::this_thread::yield();
    {
        const SlotUse own(&slot);
        std::thread releaser(
            [&]
            {
                KxPlatform::SleepMs(50);
                release = true;
            });
        const SlotWithdrawal withdrawn(&slot);
        EXPECT_TRUE(released) << "the other thread's use ended before the withdrawal returned";
        EXPECT_TRUE(SlotUse(&slot)) << "a thread using the slot may use it again";
        releaser.join();
    }
    user.join();
    self.done();
}

TEST(LifetimeTest, ASecondEnderWaitsForTheFirstAndSeesTheObjectGone)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    int object = 0;
    std::atomic<bool> firstIn{false};
    std::atomic<bool> secondSawGone{false};
    auto first = std::make_unique<Ending>(&object);
    std::thread second(
        [&]
        {
            while (!firstIn)
                std::this_thread::yield();
            const Ending ending(&object);
            secondSawGone = ending.gone();
        });
    firstIn = true;
    KxPlatform::SleepMs(50);
    EXPECT_FALSE(secondSawGone);
    first->markGone();
    first.reset();
    second.join();
    EXPECT_TRUE(secondSawGone);
    const Ending later(&object);
    EXPECT_FALSE(later.gone()) << "a new object at the address is not gone";
    self.done();
}

// The thread joining a worker holds an object's ending; the worker's body ends the same object
// (a handler destroying what its joiner ends): it runs while the joiner waits, and the joiner
// then finds the object gone.
TEST(LifetimeTest, AJoinedWorkerEndsWhatItsJoinerEnds)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    int object = 0;
    std::atomic<bool> ending{false};
    std::atomic<bool> ended{false};
    BodyWorker worker(
        [&]
        {
            while (!ending)
                std::this_thread::yield();
            KxPlatform::SleepMs(20);
            Ending own(&object);
            own.markGone();
            ended = true;
        });
    ASSERT_TRUE(worker.Start());
    const Ending joiner(&object);
    ending = true;
    worker.Stop();
    EXPECT_TRUE(ended);
    EXPECT_TRUE(joiner.gone());
    self.done();
}

// Two workers whose bodies stop each other at once: the join that would close the circle is not
// taken (that Stop returns false at once), and the other Stop waits for that body's end.
TEST(LifetimeTest, WorkersStoppingEachOtherDoNotWaitInACircle)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> arrived{0};
        std::atomic<int> waited{0};
        std::atomic<int> letGo{0};
        std::unique_ptr<BodyWorker> first;
        std::unique_ptr<BodyWorker> second;
        auto stopping = [&](std::unique_ptr<BodyWorker>& other)
        {
            return [&]
            {
                ++arrived;
                while (arrived < 2)
                    std::this_thread::yield();
                ++(other->Stop() ? waited : letGo);
            };
        };
        first = std::make_unique<BodyWorker>(stopping(second));
        second = std::make_unique<BodyWorker>(stopping(first));
        ASSERT_TRUE(first->Start());
        ASSERT_TRUE(second->Start());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (waited + letGo < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_EQ(1, waited.load());
        EXPECT_EQ(1, letGo.load());
        first.reset();
        second.reset();
        self.beat();
    }
    self.done();
}

// Two workers stop each other, and the one whose stop found the circle starts the other again (a
// close the producer refused): the worker let go runs on, its body called again once it returns.
TEST(LifetimeTest, AWorkerLetGoInACircleRunsOnWhenStartedAgain)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    struct Side
    {
        std::unique_ptr<BodyWorker> worker;
        // The worker while it lives (its destruction's stop is awaited by the body).
        BodyWorker* live = nullptr;
        std::atomic<int> runs{0};
    };
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<int> arrived{0};
        Side first, second;
        auto body = [&arrived](Side* own, Side* other)
        {
            return [&arrived, own, other]
            {
                if (own->runs++ != 0)
                {
                    while (!own->live->IsStopRequested())
                        KxPlatform::SleepMs(1);
                    return;
                }
                ++arrived;
                while (arrived < 2)
                    std::this_thread::yield();
                if (!other->live->Stop())
                    other->live->Start();
            };
        };
        first.worker = std::make_unique<BodyWorker>(body(&first, &second));
        second.worker = std::make_unique<BodyWorker>(body(&second, &first));
        first.live = first.worker.get();
        second.live = second.worker.get();
        ASSERT_TRUE(first.worker->Start());
        ASSERT_TRUE(second.worker->Start());
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (first.runs + second.runs < 3 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        Side& letGo = first.runs == 2 ? first : second;
        Side& waited = first.runs == 2 ? second : first;
        EXPECT_EQ(2, letGo.runs.load());
        EXPECT_TRUE(letGo.worker->IsRunning());
        EXPECT_TRUE(waited.worker->Stop());
        EXPECT_EQ(1, waited.runs.load());
        first.worker.reset();
        second.worker.reset();
        self.beat();
    }
    self.done();
}

// Several threads stop one worker at once: each returns once the body has ended, and the thread
// is joined once.
TEST(LifetimeTest, StopFromSeveralThreadsAtOnce)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    for (int round = 0; round < 20; ++round)
    {
        std::atomic<bool> bodyEnded{false};
        std::atomic<int> sawEnded{0};
        BodyWorker* worker = nullptr;
        worker = new BodyWorker(
            [&]
            {
                while (!worker->IsStopRequested())
                    KxPlatform::SleepMs(1);
                KxPlatform::SleepMs(5);
                bodyEnded = true;
            });
        ASSERT_TRUE(worker->Start());
        std::vector<std::thread> stoppers;
        for (int i = 0; i < 4; ++i)
            stoppers.emplace_back(
                [&]
                {
                    EXPECT_TRUE(worker->Stop());
                    sawEnded += bodyEnded ? 1 : 0;
                });
        for (std::thread& stopper : stoppers)
            stopper.join();
        EXPECT_EQ(4, sawEnded.load());
        delete worker;
        self.beat();
    }
    self.done();
}

} // namespace
