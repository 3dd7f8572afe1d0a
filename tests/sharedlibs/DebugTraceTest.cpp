/*
 * Checks which lines a trace delivers and what they look like, one setting at a time. Most tests
 * share a fixture that pairs a private trace with a capture of the delivered lines; a test enables
 * the trace, sets mask, options or outputs, traces, and compares the captured lines. Filtering and
 * line layout are driven by tables of cases. The remaining tests cover the module name, the log
 * file and the global trace, whose state is shared by the whole process.
 */
#include "sharedlibs/DebugTrace.h"

#include "tests/support/TempDir.h"
#include "sharedlibs/Platform.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <ostream>

#include <regex>

using namespace DIVazadeviv::Debug;

// Nothing is set up here, so the test holds only while tests run earlier in the same process put
// the global trace back as they found it.
TEST(DebugTraceTest, GlobalTraceDefaults)
{
    EXPECT_STREQ("kxapi2_genicam", g_debugTrace.GetModuleName());
    EXPECT_EQ(uint32_t(TraceOutputDebugger), g_debugTrace.GetOutputs());
    EXPECT_EQ(1u, g_debugTrace.GetMask());
    EXPECT_EQ(0x100u, g_debugTrace.GetOptions());
    EXPECT_FALSE(g_debugTrace.IsEnabled());
}

// Each test gets a new fixture and so a new trace, which starts disabled; settings do not carry
// over from one test to the next. The trace is declared after the capture and is therefore
// destroyed before it.
class DebugTraceLineTest : public ::testing::Test
{
protected:
    TraceCapture capture{false};
    CDebugTrace trace{"mod", TraceOutputDebugger};

    std::vector<std::string> Lines() { return capture.lines(); }
};

TEST_F(DebugTraceLineTest, DisabledTraceWritesNothing)
{
    // The mask is opened first so that the disabled state alone can hold the lines back.
    trace.SetMask(7);
    trace.Trace(0, TraceMaskError, 0, "x");
    trace.Trace(0, 0, 0, "x");
    EXPECT_TRUE(Lines().empty());
    trace.Enable(true);
    EXPECT_TRUE(trace.IsEnabled());
    trace.Trace(0, TraceMaskError, 0, "x");
    EXPECT_EQ(1u, Lines().size());
}

struct FilterCase
{
    uint32_t mask;
    int moduleIndex;
    uint32_t severity;
    bool delivered;
};

// GoogleTest finds this by argument-dependent lookup and prints the case with it instead of its
// raw bytes.
void PrintTo(const FilterCase& c, std::ostream* os)
{
    *os << "mask " << c.mask << " module " << c.moduleIndex << " severity " << c.severity;
}

class DebugTraceFilterTest : public DebugTraceLineTest,
                             public ::testing::WithParamInterface<FilterCase>
{
};

TEST_P(DebugTraceFilterTest, Filters)
{
    const FilterCase& c = GetParam();
    trace.Enable(true);
    trace.SetMask(c.mask);
    trace.Trace(c.moduleIndex, c.severity, 0, "line");
    EXPECT_EQ(c.delivered ? 1u : 0u, Lines().size());
}

// Severity is matched bit by bit against the mask: 6 is 4 + 2, so it admits a warning but not an
// error, whose bit is 1. Severity 0 passes mask 1 and mask 4 but not mask 0. Module index 3 is
// refused even though mask 7 admits errors.
INSTANTIATE_TEST_SUITE_P(Cases, DebugTraceFilterTest,
                         ::testing::Values(FilterCase{1, 0, TraceMaskInformation, false},
                                           FilterCase{1, 0, TraceMaskError, true},
                                           FilterCase{1, 0, 0, true}, FilterCase{4, 0, 0, true},
                                           FilterCase{0, 0, 0, false},
                                           FilterCase{7, 3, TraceMaskError, false},
                                           FilterCase{6, 0, TraceMaskWarning, true},
                                           FilterCase{6, 0, TraceMaskError, false}));

struct FormatCase
{
    uint32_t options;
    uint32_t severity;
    const char* pattern;
};

void PrintTo(const FormatCase& c, std::ostream* os)
{
    *os << "options 0x" << std::hex << c.options << " severity " << c.severity;
}

class DebugTraceFormatTest : public DebugTraceLineTest,
                             public ::testing::WithParamInterface<FormatCase>
{
};

TEST_P(DebugTraceFormatTest, LineShape)
{
    const FormatCase& c = GetParam();
    trace.Enable(true);
    // Mask 0xF also admits severity 8, used by the last case, which mask 7 would drop.
    trace.SetMask(0xF);
    trace.SetOptions(c.options);
    trace.Trace(0, c.severity, 0, "%s; %s; %s", "Node", "KXAPI2::Node::Execute",
                "Access to an invalid Node object.");
    auto lines = Lines();
    ASSERT_EQ(1u, lines.size());
    // The pattern has to match the whole line, so a stray prefix or newline fails as well.
    EXPECT_TRUE(std::regex_match(lines[0], std::regex(c.pattern))) << lines[0];
}

#define KX_MSG "Node; KXAPI2::Node::Execute; Access to an invalid Node object\\."
// The fraction has six digits, but the last three are zeros: times are written in microseconds
// with millisecond steps.
#define KX_TIME "\\d\\d\\.\\d\\d\\.\\d{4} \\d\\d:\\d\\d:\\d\\d,\\d{3}000; "
// The cases show the option bits: 0x100 adds the module name, 0x200 the newline, 1 the time and 2
// the time difference. The difference needs the time, so 0x302 prints neither, and on a first line
// it is 0,000000. The severity tag appears even with options 0; error wins over information when
// both are set, and severity 8 has no tag.
INSTANTIATE_TEST_SUITE_P(
    Cases, DebugTraceFormatTest,
    ::testing::Values(FormatCase{0x100, TraceMaskError, "mod; Err; " KX_MSG},
                      FormatCase{0x301, TraceMaskError, KX_TIME "mod; Err; " KX_MSG "\n"},
                      FormatCase{0x303, TraceMaskError, KX_TIME "0,000000; mod; Err; " KX_MSG "\n"},
                      FormatCase{0x302, TraceMaskWarning, "mod; Wrn; " KX_MSG "\n"},
                      FormatCase{0x200, TraceMaskInformation, "Inf; " KX_MSG "\n"},
                      FormatCase{0x0, TraceMaskError | TraceMaskInformation, "Err; " KX_MSG},
                      FormatCase{0x100, 8, "mod; " KX_MSG}));

TEST_F(DebugTraceLineTest, TimeDifferenceSincePreviousLine)
{
    trace.Enable(true);
    trace.SetOptions(0x3);
    trace.Trace(0, TraceMaskError, 0, "a");
    KxPlatform::SleepMs(30);
    trace.Trace(0, TraceMaskError, 0, "b");
    auto lines = Lines();
    ASSERT_EQ(2u, lines.size());
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lines[1], m, std::regex(KX_TIME "(\\d+),(\\d{3})000; Err; b")))
        << lines[1];
    // Seconds and milliseconds are joined, so "0,031000" gives 0 * 1000 + 31 = 31. There is no
    // upper bound because a sleep may last longer than asked.
    long ms = std::stol(m[1]) * 1000 + std::stol(m[2]);
    EXPECT_GE(ms, 30);
}

TEST_F(DebugTraceLineTest, LongMessageIsCut)
{
    trace.Enable(true);
    std::string message(10000, 'x');
    trace.Trace(0, TraceMaskError, 0, "%s", message.c_str());
    trace.SetOptions(0x300);
    trace.Trace(0, TraceMaskError, 0, "%s", message.c_str());
    auto lines = Lines();
    ASSERT_EQ(2u, lines.size());
    // The limit counts the whole line and not just the message. With options 0x300 that is 10
    // characters of "mod; Err; ", 8180 of the message and the newline, 8191 together.
    EXPECT_EQ(8191u, lines[0].size());
    EXPECT_EQ(8191u, lines[1].size());
    EXPECT_EQ('\n', lines[1].back()) << "a cut line still ends its line";
}

TEST(DebugTraceNameTest, ModuleNameCutOrDefaulted)
{
    CDebugTrace longName("a_module_name_longer_than_15", TraceOutputDebugger);
    EXPECT_STREQ("a_module_name_l", longName.GetModuleName());
    CDebugTrace noName(nullptr, TraceOutputDebugger);
    EXPECT_STREQ("undef", noName.GetModuleName());
}

TEST_F(DebugTraceLineTest, TraceVUsesCallerModuleName)
{
    trace.Enable(true);
    // TraceV takes a va_list, which needs a variadic function to start and end it.
    auto call = [&](const char* module, int index, const char* format, ...)
    {
        va_list args;
        va_start(args, format);
        trace.TraceV(module, index, TraceMaskError, 0, format, args);
        va_end(args);
    };
    call("simgev", 0, "%d", 5);
    // Index 1 is refused here just as in Trace, so one line is expected, under the caller's name
    // instead of "mod".
    call("simgev", 1, "%d", 6);
    EXPECT_EQ((std::vector<std::string>{"simgev; Err; 5"}), Lines());
}

TEST_F(DebugTraceLineTest, OutputsCanBeRemoved)
{
    trace.Enable(true);
    trace.RemoveOutputs(TraceOutputDebugger);
    trace.Trace(0, TraceMaskError, 0, "dropped");
    EXPECT_TRUE(Lines().empty());
    trace.AddOutputs(TraceOutputDebugger);
    trace.Trace(0, TraceMaskError, 0, "kept");
    // One line and not two: what was traced without an output is dropped, not kept until an output
    // is added.
    EXPECT_EQ(1u, Lines().size());
}

TEST_F(DebugTraceLineTest, SetFileEmptiesTheLog)
{
    TempDir temp;
    std::string log = temp / "trace.log";
    ASSERT_TRUE(TempDir::WriteFile(log, "old content"));
    // The trace has no file output, so it is SetFile itself that empties the log.
    EXPECT_TRUE(trace.SetFile(log.c_str()));
    EXPECT_EQ(log, trace.GetFile());
    EXPECT_EQ("", TempDir::ReadFile(log));
    EXPECT_FALSE(trace.SetFile(std::string(5000, 'p').c_str())) << "too long: refused, not cut";
    EXPECT_FALSE(trace.SetFile(nullptr));
    // Both refused calls leave the earlier path in force.
    EXPECT_EQ(log, trace.GetFile());
}

TEST(DebugTraceGlobalTest, DisableTraceSwitchesGlobalTraceOff)
{
    // Mask 7 is passed because the information lines below would not get through mask 1.
    TraceCapture capture(true, 7);
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "on");
    disableTrace();
    EXPECT_FALSE(g_debugTrace.IsEnabled());
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "off");
    EXPECT_EQ((std::vector<std::string>{"kxapi2_genicam; Inf; on"}), capture.lines());
}
