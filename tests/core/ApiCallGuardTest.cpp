/*
 * Exercises a gate that counts the threads inside guarded calls and a lock that can hold new
 * callers out. Guards on one thread nest under a single count, release it when an exception
 * unwinds them, and wait while another thread owns the lock. The final test builds on that
 * balance: a wait for an unused gate returns only once the running calls have left.
 */
#include "tlconsumer/core/ApiCallGuard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

TEST(ApiCallGuardTest, CountsCallsInAndOut)
{
    UsageGate gate;
    {
        CApiCallGuard a(gate);
        EXPECT_EQ(1, gate.counter);
        {
            CApiCallGuard b(gate); // nested on the same thread: adds to the first count
            EXPECT_EQ(1, gate.counter);
        }
        EXPECT_EQ(1, gate.counter);
    }
    EXPECT_EQ(0, gate.counter);
}

TEST(ApiCallGuardTest, ExceptionLeavesCounterBalanced)
{
    UsageGate gate;
    auto call = [&]
    {
        CApiCallGuard guard(gate);
        throw std::runtime_error("fail");
    };
    EXPECT_THROW(call(), std::runtime_error);
    EXPECT_EQ(0, gate.counter);
}

TEST(ApiCallGuardTest, GuardBlocksWhileGateIsHeld)
{
    UsageGate gate;
    gate.gateLock.lock();
    std::atomic<bool> entered{false};
    std::thread caller(
        [&]
        {
            CApiCallGuard guard(gate);
            entered = true;
        });
    // A slow start of the thread cannot fail the check: entered stays false whether the caller is
    // blocked or has not run yet.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(entered);
    LeaveLock(gate.gateLock);
    caller.join();
    EXPECT_TRUE(entered);
    EXPECT_EQ(0, gate.counter);
}

TEST(ApiCallGuardTest, GateHolderMayCallIntoItsOwnClass)
{
    UsageGate gate;
    gate.gateLock.lock();
    {
        CApiCallGuard guard(gate); // same thread: the critical section is re-entered
        EXPECT_EQ(1, gate.counter);
    }
    LeaveLock(gate.gateLock);
}

TEST(ApiCallGuardTest, DestructorWaitEndsAfterLastCall)
{
    UsageGate gate;
    std::atomic<int> finished{0};
    std::vector<std::thread> calls;
    std::atomic<int> inside{0};
    for (int i = 0; i < 3; ++i)
    {
        calls.emplace_back(
            [&, i]
            {
                CApiCallGuard guard(gate);
                ++inside;
                std::this_thread::sleep_for(std::chrono::milliseconds(20 * (i + 1)));
                // Incremented while the guard still lives, so a counter of zero implies that all
                // three increments are done.
                ++finished;
            });
    }
    // Without this spin the wait could find the counter at zero before a thread had entered.
    while (inside < 3)
        std::this_thread::yield();
    {
        const UnusedGuard unused = waitUntilUnused(gate, [] {});
        EXPECT_EQ(3, finished) << "the wait ends only after the third call";
        EXPECT_EQ(0, gate.counter);
    }
    for (auto& t : calls)
        t.join();
}
