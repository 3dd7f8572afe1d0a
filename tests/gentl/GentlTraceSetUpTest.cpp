// Trace set-up of the producer registry and its static trace operations, on g_debugTrace.
#include "tlconsumer/gentl/ConsumerBase.h"

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

#include <regex>
#include <sstream>
#include <thread>
#include <vector>

using namespace DIVazadeviv::Debug;

namespace
{

// Checks how the producer registry sets up the process-wide trace object g_debugTrace: from
// folders named by environment variables, through static setters, and with messages sent by
// ExtendedTrace. The fixture collects debugger output in a capture and keeps log files in a
// temporary folder. SplitLines and ReportKeys cut a trace text down to the keys of the system
// report, which are compared in order with kReportKeys. As g_debugTrace outlives a single test,
// the settings a test depends on come from the fixture, SetUpTrace or the test's own first lines.
std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
        lines.push_back(line);
    return lines;
}

// The report lines of a trace text (time stamps and prefixes removed), in order.
std::vector<std::string> ReportKeys(const std::vector<std::string>& lines)
{
    std::vector<std::string> keys;
    // The key is the text between "SystemInfo; " and the next semicolon, so "SystemInfo; Platform;
    // ..." gives "Platform". The leading .* lets lines with and without a time stamp match; lines
    // of another form are skipped.
    const std::regex report(R"(.*kxapi2_genicam; Inf; base; TraceEnable; SystemInfo; ([^;]+); .*)");
    for (const std::string& line : lines)
    {
        std::smatch m;
        if (std::regex_match(line, m, report))
            keys.push_back(m[1]);
    }
    return keys;
}

// Compared as a whole vector, so order and number count: a new report line needs its key here at
// the same place.
const std::vector<std::string> kReportKeys = {"Computername",
                                              "Username",
                                              "Adminrights",
                                              "Operatingsystem",
                                              "Platform",
                                              "Working directory",
                                              "kxapi2_genicam.dll",
                                              "kxapi2_ext.dll",
                                              "kxapi2_img.dll",
                                              "MathParser.dll",
                                              "KX_GigEFilterDrv.dll",
                                              "PhysicalMemoryTotal",
                                              "PhysicalMemoryAvailable",
                                              "PageMemoryTotal",
                                              "PageMemoryAvailable",
                                              "VirtualMemoryTotal",
                                              "VirtualMemoryAvailable"};

class TraceSetUpTest : public ::testing::Test
{
protected:
    // ExtendedTraceLevels relies on this start: it sets just the mask, expects silence until
    // Enable(true), and then prefixed lines without a time stamp.
    TraceSetUpTest() : capture(false, 1, 0x100) {}

    // Makes <root>/<sub>/Kalvor, with the switch file when asked; returns the folder.
    std::string MakeFolder(const std::string& sub, bool withSwitch)
    {
        std::string folder = KxPlatform::JoinPath(KxPlatform::JoinPath(dir.Path(), sub), "Kalvor");
        std::filesystem::create_directories(folder);
        if (withSwitch)
        {
            EXPECT_TRUE(TempDir::WriteFile(folder + "/kxapi2_trace_enable.ini", ""));
        }
        return folder;
    }

    std::string LogName() const
    {
        return "kxapi2_trace_" + KxPlatform::ExecutableFileName() + ".log";
    }

    TraceCapture capture;
    TempDir dir;
};

} // namespace

TEST_F(TraceSetUpTest, SwitchFileTurnsFileTracingOnWithTheReportFirst)
{
    const std::string folder = MakeFolder("local", true);
    ScopedEnv local("LOCALAPPDATA", (dir / "local").c_str());
    CConsumerBase::SetUpTrace();
    EXPECT_TRUE(g_debugTrace.IsEnabled());
    // 7 lets through errors (1), warnings (2) and information (4). In the options below, 0x301
    // contains the time stamp bit 0x1 and the prefix bit 0x100.
    EXPECT_EQ(7u, g_debugTrace.GetMask());
    EXPECT_EQ(0x301u, g_debugTrace.GetOptions());
    EXPECT_EQ(uint32_t(TraceOutputFile), g_debugTrace.GetOutputs());
    EXPECT_EQ(folder + "/" + LogName(), g_debugTrace.GetFile());
    CConsumerBase::ExtendedTrace(0, "after the report");
    g_debugTrace.Enable(false);

    const std::vector<std::string> lines = SplitLines(TempDir::ReadFile(folder + "/" + LogName()));
    // 17 report keys and the one message make 18 lines. ReportKeys drops foreign lines, so the
    // count is what notices extra output.
    ASSERT_EQ(kReportKeys.size() + 1, lines.size());
    EXPECT_EQ(kReportKeys, ReportKeys(lines));
    EXPECT_TRUE(std::regex_match(
        lines.back(), std::regex(R"(\d\d\.\d\d\.\d{4} \d\d:\d\d:\d\d,\d{3}000; )"
                                 R"(kxapi2_genicam; Inf; ExtendedTrace; after the report)")))
        << lines.back();
    EXPECT_TRUE(capture.lines().empty()) << "nothing to the debugger";
}

TEST_F(TraceSetUpTest, WithoutSwitchFileTheTraceStaysOffOnTheDebugger)
{
    // The folder exists but holds no switch file, which shows that the file and not the folder
    // decides.
    MakeFolder("local", false);
    ScopedEnv local("LOCALAPPDATA", (dir / "local").c_str());
    CConsumerBase::SetUpTrace();
    EXPECT_FALSE(g_debugTrace.IsEnabled());
    EXPECT_EQ(7u, g_debugTrace.GetMask());
    EXPECT_EQ(0x301u, g_debugTrace.GetOptions());
    EXPECT_EQ(uint32_t(TraceOutputDebugger), g_debugTrace.GetOutputs());
    g_debugTrace.Trace(0, TraceMaskError, 0, "dropped");
    EXPECT_TRUE(capture.lines().empty());
}

TEST_F(TraceSetUpTest, ProfileFolderServesWhenLocalAppDataIsUnset)
{
    const std::string folder = MakeFolder("profile/Local Settings/Application Data", true);
    // With this variable unset, the folder below USERPROFILE has to be found instead.
    ScopedEnv local("LOCALAPPDATA", nullptr);
    ScopedEnv profile("USERPROFILE", (dir / "profile").c_str());
    CConsumerBase::SetUpTrace();
    EXPECT_EQ(folder + "/" + LogName(), g_debugTrace.GetFile());
    EXPECT_TRUE(g_debugTrace.IsEnabled());
    g_debugTrace.Enable(false);
}

TEST_F(TraceSetUpTest, FileOutputSetWhileOffWritesTheReportOnlyWhenEnabled)
{
    const std::string log = dir / "own.log";
    // ReportKeys looks for the prefix text and SplitLines for line ends, so both options are
    // needed.
    g_debugTrace.SetOptions(TraceOptionPrefix | TraceOptionNewline);
    g_debugTrace.RemoveOutputs(TraceOutputDebugger);
    CConsumerBase::TraceActivateOutputToFile(true, log.c_str());
    EXPECT_EQ(uint32_t(TraceOutputFile), g_debugTrace.GetOutputs());
    EXPECT_EQ(log, g_debugTrace.GetFile());
    // The report lines carry the level Inf and would be filtered out without this mask bit.
    CConsumerBase::TraceActivateMaskInformation(true);
    CConsumerBase::TraceEnable(true);
    CConsumerBase::TraceEnable(false);
    // Exactly one report is expected: another one written when the output was set would double the
    // keys.
    EXPECT_EQ(kReportKeys, ReportKeys(SplitLines(TempDir::ReadFile(log))));

    CConsumerBase::TraceActivateOutputToFile(false, "ignored");
    EXPECT_EQ(0u, g_debugTrace.GetOutputs());
    EXPECT_EQ(log, g_debugTrace.GetFile());

    // The debugger output added while the trace is on brings the report there too.
    g_debugTrace.Enable(true);
    CConsumerBase::TraceActivateOutputToDebugger(true);
    EXPECT_EQ(uint32_t(TraceOutputDebugger), g_debugTrace.GetOutputs());
    std::string debugger;
    // The captured pieces are joined and split again at the line ends they carry, which gives the
    // same form as the file text.
    for (const std::string& line : capture.lines())
        debugger += line;
    EXPECT_EQ(kReportKeys, ReportKeys(SplitLines(debugger)));
    CConsumerBase::TraceActivateOutputToDebugger(false);
    EXPECT_EQ(0u, g_debugTrace.GetOutputs());
}

TEST_F(TraceSetUpTest, SettersChangeOnlyTheirOwnBit)
{
    struct Case
    {
        void (*set)(bool);
        bool mask; // a mask bit, else an option bit
        uint32_t bit;
    } cases[] = {
        {&CConsumerBase::TraceActivateMaskError, true, 1},
        {&CConsumerBase::TraceActivateMaskWarning, true, 2},
        {&CConsumerBase::TraceActivateMaskInformation, true, 4},
        {&CConsumerBase::TraceActivateOutputOptionTimestamp, false, 0x1},
        {&CConsumerBase::TraceActivateOutputOptionTimestampDiff, false, 0x2},
        {&CConsumerBase::TraceActivateOutputOptionPrefix, false, 0x100},
    };
    for (const Case& c : cases)
    {
        // 0x30F holds every bit of the table and 0 holds none, so setting shows from 0 and
        // clearing from 0x30F: clearing 0x2 gives 0x30D. The other bits must survive both.
        for (uint32_t start : {0u, 0x30Fu})
        {
            // Mask and options get the same start value, so a setter that changes the wrong one of
            // the two shows up.
            g_debugTrace.SetMask(start);
            g_debugTrace.SetOptions(start);
            c.set(true);
            EXPECT_EQ(c.mask ? start | c.bit : start, g_debugTrace.GetMask()) << c.bit;
            EXPECT_EQ(c.mask ? start : start | c.bit, g_debugTrace.GetOptions()) << c.bit;
            c.set(false);
            EXPECT_EQ(c.mask ? start & ~c.bit : start, g_debugTrace.GetMask()) << c.bit;
            EXPECT_EQ(c.mask ? start : start & ~c.bit, g_debugTrace.GetOptions()) << c.bit;
        }
    }
}

TEST_F(TraceSetUpTest, SettersOnTwoThreadsKeepEachOthersBits)
{
    Watchdog dog;
    // Each thread checks the bits it set; the other thread sets other bits.
    auto run = [](Watchdog::Worker& worker, void (*mask)(bool), uint32_t maskBit,
                  void (*option)(bool), uint32_t optionBit)
    {
        int undone = 0;
        // Both threads change the same mask and options, but different bits. A setter that read,
        // changed and wrote back without regard to the other thread could undo a bit just set;
        // many rounds make such a loss likely to show.
        for (int i = 0; i < 100000; ++i)
        {
            const bool on = i % 2 == 0;
            mask(on);
            option(on);
            // Adds 1 when the bit read back differs from the value just set, in either direction.
            undone += ((g_debugTrace.GetMask() & maskBit) != 0) != on;
            undone += ((g_debugTrace.GetOptions() & optionBit) != 0) != on;
            worker.beat();
        }
        worker.done();
        return undone;
    };
    int undone[2] = {};
    std::thread other(
        [&]
        {
            undone[1] = run(dog.worker("information and prefix"),
                            &CConsumerBase::TraceActivateMaskInformation, TraceMaskInformation,
                            &CConsumerBase::TraceActivateOutputOptionPrefix, TraceOptionPrefix);
        });
    undone[0] = run(dog.worker("warning and timestamp"), &CConsumerBase::TraceActivateMaskWarning,
                    TraceMaskWarning, &CConsumerBase::TraceActivateOutputOptionTimestamp,
                    TraceOptionTimestamp);
    // undone[1] is written by the other thread, so it may be read only after the join.
    other.join();
    EXPECT_EQ(undone[0], 0);
    EXPECT_EQ(undone[1], 0);
}

TEST_F(TraceSetUpTest, ExtendedTraceLevels)
{
    g_debugTrace.SetMask(7);
    CConsumerBase::ExtendedTrace(2, "while off");
    EXPECT_TRUE(capture.lines().empty());
    g_debugTrace.Enable(true);
    CConsumerBase::ExtendedTrace(0, "info");
    CConsumerBase::ExtendedTrace(1, "warn");
    CConsumerBase::ExtendedTrace(2, "err");
    // Levels other than 0, 1 and 2 are traced as errors with "Default Error Level; " in front.
    CConsumerBase::ExtendedTrace(7, "x");
    // The format characters must come out literally, so the message may not be used as a format
    // string.
    CConsumerBase::ExtendedTrace(-1, "%s%n");
    // A null message still yields a line, with empty text.
    CConsumerBase::ExtendedTrace(0, nullptr);
    EXPECT_EQ((std::vector<std::string>{
                  "kxapi2_genicam; Inf; ExtendedTrace; info",
                  "kxapi2_genicam; Wrn; ExtendedTrace; warn",
                  "kxapi2_genicam; Err; ExtendedTrace; err",
                  "kxapi2_genicam; Err; ExtendedTrace; Default Error Level; x",
                  "kxapi2_genicam; Err; ExtendedTrace; Default Error Level; %s%n",
                  "kxapi2_genicam; Inf; ExtendedTrace; ",
              }),
              capture.lines());
}
