// Tracing switched on on one thread and off on another (the system list released) while other
// threads trace into the log file: nothing hangs, and the log holds whole lines, each tracing
// thread's lines in the order they were traced.
#include <memory>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "tlconsumer/include/KXAPI2FlatEntries.h"
#include "tlconsumer/include/KXAPI2Trace.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

// Two workers flip the process-wide trace state while three tracers write numbered lines through
// extT. Once all have stopped, the log is read back and checked line by line against those
// numbers. The trace settings outlive a test, so the teardown puts output back to the debugger.
class TraceSwitching : public StressTest
{
protected:
    void TearDown() override
    {
        // Workers end first, as one still running could enable tracing again after the reset
        // below.
        stopAll();
        KXAPI2::Trace::Enable(false);
        KXAPI2::Trace::ActivateOutputToFile(false, "");
        KXAPI2::Trace::ActivateOutputToDebugger(true);
        StressTest::TearDown();
    }
};

TEST_F(TraceSwitching, OnAndOffWhileThreadsTraceToTheFile)
{
    const std::string log = tempFolder() + "/trace.log";
    KXAPI2::Trace::ActivateOutputToDebugger(false);
    KXAPI2::Trace::ActivateOutputToFile(true, log.c_str());
    KXAPI2::Trace::ActivateMaskInformation(true);
    repeat("switching on", [] { KXAPI2::Trace::Enable(true); });
    repeat("releasing the system list",
           []
           {
               KXAPI2::SystemList::GetInstance();
               KXAPI2::SystemList::ReleaseInstance();
           });
    constexpr int kTracers = 3;
    for (int t = 0; t < kTracers; ++t)
    {
        // The count lives outside the lambda, so numbering continues from one repetition to the
        // next: 0 to 19, then 20 to 39.
        auto next = std::make_shared<int>(0);
        repeat("tracer " + std::to_string(t),
               [t, next]
               {
                   const int32_t level = 0;
                   for (int i = 0; i < 20; ++i)
                   {
                       const std::string text =
                           "tracer " + std::to_string(t) + " line " + std::to_string((*next)++);
                       extT(&level, text.c_str());
                   }
                   std::this_thread::sleep_for(std::chrono::milliseconds(1));
               });
    }
    runFor(2000);
    stopAll();
    KXAPI2::Trace::Enable(false);

    std::ifstream file(log);
    std::stringstream in;
    in << file.rdbuf();
    const std::regex traced(R"(.*Inf; ExtendedTrace; tracer (\d) line (\d+))");
    std::vector<int> last(kTracers, -1);
    std::string line;
    while (std::getline(in, line))
    {
        if (line.find("tracer ") == std::string::npos)
            continue; // the system report
        std::smatch m;
        // The whole line must match, so one cut short or with text after its number fails.
        ASSERT_TRUE(std::regex_match(line, m, traced)) << line;
        const int t = std::stoi(m[1]);
        // Gaps are fine, since lines traced while tracing is off are missing: 4 then 9 passes, 9
        // then 9 or 4 fails.
        EXPECT_LT(last[t], std::stoi(m[2])) << line;
        last[t] = std::stoi(m[2]);
    }
}

} // namespace
} // namespace stress
