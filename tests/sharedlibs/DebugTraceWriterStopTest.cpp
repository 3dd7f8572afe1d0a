// Tracing switched off while its file writer still writes a long queue: until that writer is
// gone no other writer works on the log, a new path does not empty it, and the trace's end waits.
#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/TraceFileWriter.h"

#include "tests/support/Eventually.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

using namespace DIVazadeviv::Debug;

namespace
{

// Writer threads inside a write now, and at most so far.
std::atomic<int> g_inside{0};
std::atomic<int> g_mostInside{0};

// Writes slowly, counting the writers inside.
size_t SlowWrite(int fd, const char* data, size_t size)
{
    const int inside = ++g_inside;
    int most = g_mostInside.load();
    while (inside > most && !g_mostInside.compare_exchange_weak(most, inside))
    {
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = write(fd, data + done, size - done);
        if (n <= 0)
            break;
        done += size_t(n);
    }
    --g_inside;
    return done;
}

// The lines "Err; <word>; line; 0" to count - 1.
std::string Lines(const std::string& word, int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "Err; " + word + "; line; " + std::to_string(i) + "\n";
    return text;
}

// Switches trace off on a thread of its own once the trace's writer has a queue to write;
// returns when that thread has taken the writer.
class Stopper
{
public:
    Stopper(Watchdog& dog, CDebugTrace& trace) : worker(dog.worker("thread switching off"))
    {
        thread = std::thread(
            [this, &trace]
            {
                trace.Enable(false);
                worker.done();
            });
        EXPECT_TRUE(eventually([&trace] { return !trace.HasFileWriter(); }));
    }
    ~Stopper() { join(); }

    void join()
    {
        if (thread.joinable())
            thread.join();
    }

private:
    Watchdog::Worker& worker;
    std::thread thread;
};

// A trace whose writer still has its queue of old lines to write when the test begins, while
// another thread switches the trace off.
class DebugTraceWriterStopTest : public ::testing::Test
{
protected:
    static constexpr int kOldLines = 400;

    void SetUp() override
    {
        SetTraceWriteFunction(SlowWrite);
        trace->SetOptions(TraceOptionNewline);
        ASSERT_TRUE(trace->SetFile(log.c_str()));
        trace->Enable(true);
        for (int i = 0; i < kOldLines; ++i)
            trace->Trace(0, TraceMaskError, 0, "old; line; %d", i);
        stopper.reset(new Stopper(dog, *trace));
    }

    void TearDown() override
    {
        stopper.reset();
        trace.reset();
        SetTraceWriteFunction(nullptr);
        g_inside = 0;
        g_mostInside = 0;
        self.done();
    }

    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    TempDir dir;
    const std::string log = dir / "t.log";
    std::unique_ptr<CDebugTrace> trace{new CDebugTrace("stop", TraceOutputFile)};
    std::unique_ptr<Stopper> stopper;
};

TEST_F(DebugTraceWriterStopTest, NewLinesWaitUntilTheWriterBeingStoppedIsGone)
{
    trace->Enable(true);
    for (int i = 0; i < 50; ++i)
        trace->Trace(0, TraceMaskError, 0, "new; line; %d", i);
    stopper->join();
    trace->Enable(false);
    EXPECT_EQ(Lines("new", 50), TempDir::ReadFile(log)) << "the new writer's log holds its lines";
    EXPECT_EQ(1, g_mostInside.load()) << "one writer at a time";
}

TEST_F(DebugTraceWriterStopTest, NewPathIsEmptiedOnceTheWriterBeingStoppedIsGone)
{
    ASSERT_TRUE(trace->SetFile(log.c_str()));
    stopper->join();
    EXPECT_EQ("", TempDir::ReadFile(log)) << "nothing written after the emptying";
}

TEST_F(DebugTraceWriterStopTest, TraceEndsOnceTheWriterBeingStoppedIsGone)
{
    trace.reset();
    EXPECT_EQ(Lines("old", kOldLines), TempDir::ReadFile(log));
}

std::atomic<bool> g_throw{false};

// Waits until g_throw is set, then fails out of the writer's body.
size_t ThrowingWrite(int fd, const char*, size_t)
{
    while (!g_throw.load())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    close(fd); // the writer's batch does not get to it
    throw std::runtime_error("write");
}

TEST(DebugTraceWriterThreadTest, LineOfAWriterThreadBeingStoppedDoesNotWaitForTheStop)
{
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    TraceCapture capture;
    TempDir dir;
    SetTraceWriteFunction(ThrowingWrite);
    g_debugTrace.AddOutputs(TraceOutputFile);
    ASSERT_TRUE(g_debugTrace.SetFile((dir / "t.log").c_str()));
    g_debugTrace.Trace(0, TraceMaskError, 0, "one");
    {
        Stopper stopper(dog, g_debugTrace);
        // The writer's thread traces its failure while tracing is on and has no writer.
        g_debugTrace.Enable(true);
        g_throw = true;
    }
    EXPECT_TRUE(capture.contains("unhandled exception in thread")) << capture.text();
    EXPECT_FALSE(g_debugTrace.HasFileWriter());
    g_debugTrace.Enable(false);
    SetTraceWriteFunction(nullptr);
    g_throw = false;
    self.done();
}

} // namespace
