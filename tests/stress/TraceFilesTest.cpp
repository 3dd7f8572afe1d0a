// The trace's switch file and log as the library finds them when it is loaded: a FIFO as
// either does not hold up the load, and a symbolic link as the log is not followed.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "StressSupport.h"

namespace stress
{
namespace
{

// The log of the helper program (named after it) and the switch file, in the maker's folder
// under the local application data folder.
constexpr const char* kLog = "kxapi2_trace_stress-helper.log";
constexpr const char* kSwitch = "kxapi2_trace_enable.ini";

class TraceFiles : public StressTest
{
protected:
    // A local application data folder with the maker's folder in it.
    std::string appData()
    {
        const std::string folder = tempFolder();
        std::filesystem::create_directories(folder + "/Kalvor");
        return folder;
    }

    static void write(const std::string& path, const std::string& text)
    {
        std::ofstream(path) << text;
    }
};

TEST_F(TraceFiles, FifoAsSwitchFileOrLogDoesNotHoldUpTheLoad)
{
    for (const char* fifo : {kSwitch, kLog})
    {
        const std::string app = appData();
        if (std::string(fifo) != kSwitch)
            write(app + "/Kalvor/" + kSwitch, "");
        ASSERT_EQ(0, mkfifo((app + "/Kalvor/" + fifo).c_str(), 0600));
        const Ending ending = runHelper({"load"}, {{"LOCALAPPDATA", app}}, 10000);
        EXPECT_EQ(0, ending.status)
            << fifo << (ending.status == -1 ? ": the load hung" : "") << "\n"
            << ending.output;
    }
}

TEST_F(TraceFiles, SymbolicLinkAsLogIsNotFollowed)
{
    const std::string app = appData();
    write(app + "/Kalvor/" + kSwitch, "");
    const std::string target = tempFolder() + "/target";
    write(target, "keep\n");
    std::filesystem::create_symlink(target, app + "/Kalvor/" + kLog);
    const Ending ending = runHelper({"load"}, {{"LOCALAPPDATA", app}}, 10000);
    EXPECT_EQ(0, ending.status) << ending.output;
    std::ifstream in(target);
    std::ostringstream text;
    text << in.rdbuf();
    EXPECT_TRUE(text.str() == "keep\n") << "the log was written through the link to " << target;
}

} // namespace
} // namespace stress
