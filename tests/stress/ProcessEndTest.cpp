// A program that ends (returning from main, or another of its threads calling exit) while the
// PnP, device-event and new-buffer handlers of a camera are busy calling into the library: it
// ends with exit code 0 and no sanitizer report (a report makes the exit code non-zero).
#include <string>

#include "StressSupport.h"

namespace stress
{
namespace
{

class ProcessEnds : public StressTest, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(ProcessEnds, WhileHandlersAreBusy)
{
    for (int run = 0; run < 3; ++run)
    {
        const Ending ending = runHelper({GetParam()});
        ASSERT_EQ(0, ending.status)
            << "run " << run << (ending.status == -1 ? ": did not end" : "") << "\n"
            << ending.output;
        EXPECT_EQ(std::string::npos, ending.output.find("Sanitizer")) << ending.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, ProcessEnds, ::testing::Values("return", "exit"), paramText);

} // namespace
} // namespace stress
