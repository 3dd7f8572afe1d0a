// Many threads writing lines through one trace while another switches it on and off and
// changes its settings: every delivered line is whole and belongs to exactly one call.
#include "sharedlibs/DebugTrace.h"

#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <set>
#include <thread>
#include <vector>

using namespace DIVazadeviv::Debug;

TEST(DebugTraceStressTest, LinesFromManyThreadsStayWholeWhileTheTraceIsToggled)
{
    TraceCapture capture{false};
    // The folder outlives the trace, whose writer may still write the log as it ends.
    TempDir dir;
    CDebugTrace trace{"stress", TraceOutputDebugger | TraceOutputFile};
    ASSERT_TRUE(trace.SetFile((dir.Path() + "/trace.log").c_str()));
    // Mask 7 admits errors, and so does mask 1, which the toggling thread sets now and then; a
    // line of this test is therefore dropped because the trace is off, not because of its mask.
    trace.SetMask(7);
    trace.Enable(true);

    constexpr int kWriters = 6;
    constexpr int kLines = 300;
    std::atomic<int> writersDone{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < kWriters; ++w)
    {
        // The writer number is captured by value because the loop changes w and ends it while the
        // thread runs.
        threads.emplace_back(
            [&, w]
            {
                for (int i = 0; i < kLines; ++i)
                    trace.Trace(0, TraceMaskError, 0, "writer %d line %d end", w, i);
                // Counted after the last line, so the toggling goes on until no writer has
                // anything left to trace.
                ++writersDone;
            });
    }
    threads.emplace_back(
        [&]
        {
            const uint32_t options[] = {TraceOptionPrefix,
                                        TraceOptionPrefix | TraceOptionTimestamp |
                                            TraceOptionTimestampDiff,
                                        TraceOptionPrefix | TraceOptionNewline};
            // The state repeats every 2 rounds, the options every 3 and the mask every 5, so 30
            // rounds go through every combination of them.
            for (int round = 0; writersDone.load() < kWriters; ++round)
            {
                trace.Enable(round % 2 == 0);
                trace.SetOptions(options[round % 3]);
                trace.SetMask(round % 5 == 0 ? 1 : 7);
                (void)trace.GetFile();
                (void)trace.HasFileWriter();
                std::this_thread::yield();
            }
            // The last round may have left the trace off, and the line "after" below would then be
            // dropped.
            trace.Enable(true);
        });
    for (auto& t : threads)
        t.join();

    // The time stamp is optional as a whole and the time difference is optional within it, which
    // fits all three option sets. Groups 3 and 4 hold the writer and the line number.
    const std::regex shape(
        R"(^(\d\d\.\d\d\.\d+ \d\d:\d\d:\d\d,\d{6}; (\d+,\d{6}; )?)?stress; Err; writer (\d) line (\d+) end\n?$)");
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : capture.lines())
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        // A pair already in the set means that one call was delivered twice.
        EXPECT_TRUE(seen.emplace(std::stoi(m[3]), std::stoi(m[4])).second) << line;
    }
    // Lines traced while the trace was off are missing, so 6 * 300 = 1800 is an upper bound and
    // not the expected count.
    EXPECT_LE(seen.size(), size_t(kWriters * kLines));

    // Still working afterwards.
    capture.clear();
    // Whichever options the toggling ended with, the exact comparison below needs the prefix
    // without time or newline.
    trace.SetOptions(TraceOptionPrefix);
    trace.Trace(0, TraceMaskError, 0, "after");
    ASSERT_EQ(1u, capture.lines().size());
    EXPECT_EQ("stress; Err; after", capture.lines()[0]);
}

TEST(DebugTraceStressTest, GlobalTraceSwitchedOffWhileOtherThreadsReportErrors)
{
    TraceCapture capture{true};
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int w = 0; w < 4; ++w)
    {
        threads.emplace_back(
            [&]
            {
                for (int i = 0; i < 200; ++i)
                    g_debugTrace.Trace(0, TraceMaskError, 0, "obj; fn; failure %d", i);
            });
    }
    threads.emplace_back(
        [&]
        {
            for (int i = 0; i < 200; ++i)
            {
                // The last round, 199, is odd, so the thread leaves the global trace off.
                if (i % 2)
                    disableTrace();
                else
                    g_debugTrace.Enable(true);
            }
        });
    for (auto& t : threads)
        t.join();
    // How many lines arrive depends on timing, so just the start of each is checked.
    for (const std::string& line : capture.lines())
        EXPECT_EQ(0u, line.find("kxapi2_genicam; Err; obj; fn; failure ")) << line;
}
