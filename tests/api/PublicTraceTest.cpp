// Trace control and the plain trace entry, seen on the debugger output.
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "tlconsumer/include/KXAPI2FlatEntries.h"
#include "tlconsumer/include/KXAPI2Trace.h"
#include "PublicWorld.h"
#include "StderrCapture.h"

namespace
{

// Sets the trace options, writes lines with extT and compares what arrives on the captured error
// stream or in a file. The options are set through static calls and outlast a test, so SetUp sets
// them anew and enables tracing last. Most tests change an option or mask and then let
// extendedLines() write one line per level and return the lines.
class PublicTraceTest : public PublicWorldTest
{
protected:
    void SetUp() override
    {
        PublicWorldTest::SetUp();
        // Bare lines on the debugger output, all severities.
        KXAPI2::Trace::ActivateOutputOptionPrefix(false);
        KXAPI2::Trace::ActivateOutputOptionTimestamp(false);
        KXAPI2::Trace::ActivateOutputOptionTimestampDiff(false);
        KXAPI2::Trace::ActivateMaskError(true);
        KXAPI2::Trace::ActivateMaskWarning(true);
        KXAPI2::Trace::ActivateMaskInformation(true);
        KXAPI2::Trace::ActivateOutputToFile(false, "");
        StderrCapture report; // the report lines of switching on
        KXAPI2::Trace::ActivateOutputToDebugger(true);
        KXAPI2::Trace::Enable(true);
    }
    void TearDown() override
    {
        // Switched off first, so the teardown of the base class runs without tracing.
        KXAPI2::Trace::Enable(false);
        PublicWorldTest::TearDown();
    }

    // The lines that extT writes at each level.
    static std::vector<std::string> extendedLines(std::initializer_list<int32_t> levels)
    {
        // The capture must exist before the first line is written; it covers just the calls of
        // this function.
        StderrCapture output;
        for (int32_t level : levels)
            EXPECT_EQ(0, extT(&level, ("level " + std::to_string(level)).c_str()));
        return output.lines();
    }
};

TEST_F(PublicTraceTest, ExtendedTraceByLevel)
{
    // Levels 0, 1 and 2 become Inf, Wrn and Err. An unknown level such as 5 is written as an error
    // with an added note.
    EXPECT_EQ(
        (std::vector<std::string>{"Inf; ExtendedTrace; level 0", "Wrn; ExtendedTrace; level 1",
                                  "Err; ExtendedTrace; level 2",
                                  "Err; ExtendedTrace; Default Error Level; level 5"}),
        extendedLines({0, 1, 2, 5}));
    // The level is passed by pointer; null gives a negative code instead of 0.
    EXPECT_EQ(-1009, extT(nullptr, "no level"));

    KXAPI2::Trace::Enable(false);
    // extT still returns 0 while tracing is off, as extendedLines() checks for each call.
    EXPECT_TRUE(extendedLines({5}).empty()) << "nothing while tracing is off";
}

TEST_F(PublicTraceTest, MasksSelectTheSeverities)
{
    KXAPI2::Trace::ActivateMaskWarning(false);
    EXPECT_EQ(
        (std::vector<std::string>{"Inf; ExtendedTrace; level 0", "Err; ExtendedTrace; level 2"}),
        extendedLines({0, 1, 2}));
    // The reverse selection: of levels 0, 1 and 2 only the warning is left.
    KXAPI2::Trace::ActivateMaskWarning(true);
    KXAPI2::Trace::ActivateMaskInformation(false);
    KXAPI2::Trace::ActivateMaskError(false);
    EXPECT_EQ((std::vector<std::string>{"Wrn; ExtendedTrace; level 1"}), extendedLines({0, 1, 2}));
}

TEST_F(PublicTraceTest, ReleaseInstanceSwitchesTracingOffUntilEnabledAgain)
{
    systemList();
    // Releasing the system list also switches tracing off, though no trace call is made here.
    KXAPI2::SystemList::ReleaseInstance();
    EXPECT_TRUE(extendedLines({2}).empty());

    StderrCapture output;
    KXAPI2::Trace::Enable(true);
    int32_t level = 2;
    extT(&level, "again");
    const std::vector<std::string> lines = output.lines();
    // Enabling writes system information of its own first, so the message is looked for in the
    // last line and not in the only one.
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(0u, lines.front().rfind("Inf; base; TraceEnable; SystemInfo; ", 0)) << lines.front();
    EXPECT_EQ("Err; ExtendedTrace; again", lines.back());
}

TEST_F(PublicTraceTest, PrefixAndTimeOptions)
{
    KXAPI2::Trace::ActivateOutputOptionPrefix(true);
    std::vector<std::string> lines = extendedLines({0});
    ASSERT_EQ(1u, lines.size());
    EXPECT_NE(std::string::npos, lines[0].find("kxapi2_genicam")) << lines[0];
    KXAPI2::Trace::ActivateOutputOptionPrefix(false);
    KXAPI2::Trace::ActivateOutputOptionTimestamp(true);
    lines = extendedLines({0});
    ASSERT_EQ(1u, lines.size());
    // The time differs from run to run, so the test checks only that the line is no longer bare
    // and still holds the message.
    EXPECT_NE("Inf; ExtendedTrace; level 0", lines[0]) << "a time in front";
    EXPECT_NE(std::string::npos, lines[0].find("ExtendedTrace; level 0"));
}

TEST_F(PublicTraceTest, LinesToAFile)
{
    const std::string path = world.producerFolder() + "/trace.log";
    KXAPI2::Trace::ActivateOutputToDebugger(false);
    KXAPI2::Trace::ActivateOutputToFile(true, path.c_str());
    int32_t level = 0;
    extT(&level, "into the file");
    // The file is written by the trace's own thread.
    std::string text;
    // Waits at most 500 times 10 ms, about 5 seconds, and stops as soon as the text is there.
    // While the file cannot be opened, text becomes empty and the loop goes on.
    for (int tries = 0; tries < 500 && text.find("into the file") == std::string::npos; ++tries)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(path);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    EXPECT_NE(std::string::npos, text.find("Inf; ExtendedTrace; into the file")) << text;
    // Back to the debugger output, so that the last check sees exactly one line there.
    KXAPI2::Trace::ActivateOutputToFile(false, "");
    KXAPI2::Trace::ActivateOutputToDebugger(true);
    EXPECT_EQ(1u, extendedLines({0}).size()) << "back on the debugger output alone";
}

} // namespace
