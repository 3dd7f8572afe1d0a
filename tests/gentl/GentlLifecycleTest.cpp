// Start-up and tear-down of the library's globals, watched from outside: lifecycle-check is run
// with file tracing switched on and ends without closing anything.
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <vector>

namespace
{

// Each run is a child process, because globals are built and destroyed once per process. The tests
// judge by what outlives the child: its exit status and its log file.
class LifecycleTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (access(KX_BIN_DIR "/simgev.cti", R_OK) != 0)
            GTEST_SKIP() << "simgev.cti is not built";
        std::filesystem::create_directories(dir / "app/Kalvor");
        std::filesystem::create_directories(dir / "producers");
        // The file is written empty, so its presence alone has to switch the file trace on.
        ASSERT_TRUE(TempDir::WriteFile(dir / "app/Kalvor/kxapi2_trace_enable.ini", ""));
        // The folder holds this one link, so a search limited to it finds no other producer
        // installed on the machine.
        std::filesystem::create_symlink(KX_BIN_DIR "/simgev.cti", dir / "producers/simgev.cti");
    }

    // Runs lifecycle-check in the temporary folder; its exit status.
    int Run(const std::vector<std::string>& args)
    {
        pid_t pid = fork();
        if (pid == 0)
        {
            // The child leaves through _exit on failure, so it runs neither the test program's
            // exit handlers nor the destructor of dir, whose folder the parent still needs.
            if (chdir(dir.Path().c_str()) != 0)
                _exit(126);
            setenv("LOCALAPPDATA", (dir / "app").c_str(), 1);
            setenv("GENICAM_GENTL64_PATH", (dir / "producers").c_str(), 1);
            unsetenv("SIMGEV_CONFIG");
            // The array borrows the text of args, which stays valid until execv replaces the
            // process. execv finds the end by the null pointer pushed last.
            std::vector<char*> argv{const_cast<char*>(KX_BIN_DIR "/lifecycle-check")};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(argv[0], argv.data());
            _exit(127);
        }
        int status = 0;
        EXPECT_EQ(pid, waitpid(pid, &status, 0));
        // A child killed by a signal yields 128 plus its number, for example 11 gives 139, so a
        // crash during tear-down cannot pass for exit status 0.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    std::vector<std::string> LogLines()
    {
        std::istringstream in(
            TempDir::ReadFile(dir / "app/Kalvor/kxapi2_trace_lifecycle-check.log"));
        std::vector<std::string> lines;
        std::string line;
        while (std::getline(in, line))
            lines.push_back(line);
        return lines;
    }

    TempDir dir;
};

bool Contains(const std::vector<std::string>& lines, const std::string& text)
{
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST_F(LifecycleTest, DeviceLeftOpenAtExitIsClosedWhileTheNodeRegistryStillExists)
{
    ASSERT_EQ(0, Run({"open-device"}));
    const std::vector<std::string> lines = LogLines();
    // The check also guards lines[0] and lines.back(), which need a filled vector.
    ASSERT_GT(lines.size(), 17u);
    EXPECT_NE(std::string::npos, lines[0].find("base; TraceEnable; SystemInfo; Computername; "));
    EXPECT_TRUE(Contains(lines, "Kalvor KXG-100 (SimGev-KX0001); dtor"));
    EXPECT_FALSE(Contains(lines, "Access to an invalid Node object"))
        << "a node outlived the registry of live nodes";
    EXPECT_NE(std::string::npos, lines.back().find("SimGev GigE Vision Producer; dtor"))
        << "the trace outlives the producer registry: " << lines.back();
}

TEST_F(LifecycleTest, LastLineBeforeExitReachesTheLog)
{
    ASSERT_EQ(0, Run({"trace", "last words"}));
    const std::vector<std::string> lines = LogLines();
    // The count is exact: one more or one fewer line traced at start-up changes it.
    ASSERT_EQ(18u, lines.size());
    EXPECT_NE(std::string::npos,
              lines.back().find("kxapi2_genicam; Wrn; ExtendedTrace; last words"))
        << lines.back();
}
