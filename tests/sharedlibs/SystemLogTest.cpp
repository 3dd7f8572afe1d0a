/*
 * Checks the system log, which writes a message to a daily file under the TEMP folder and to the
 * debugger output, and the directory helpers it relies on. The fixture points TEMP at a folder
 * that does not exist yet and captures the debugger lines, so a test logs first and then compares
 * both outputs. File lines begin with the local time; debugger lines carry the text alone.
 */
#include "sharedlibs/SystemLog.h"

#include "sharedlibs/Platform.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"

#include <gtest/gtest.h>

#include <ctime>
#include <regex>
#include <sys/stat.h>

namespace
{

std::string todaysLogName()
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char name[64];
    strftime(name, sizeof name, "SystemLog_%Y_%m_%d.log", &tm);
    return name;
}

// Splits at newlines without keeping them. A closing newline adds no empty line, and a last piece
// without one still counts: "a\nb" and "a\nb\n" both give two lines.
std::vector<std::string> splitLines(const std::string& text)
{
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size())
    {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos)
        {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    return lines;
}

// Date and time with their spaces are 18 characters, 8 + 1 + 8 + 1, which is the offset used below
// to get at the message text.
const std::regex kPrefix(R"(^\d\d\.\d\d\.\d\d \d\d:\d\d:\d\d )");

} // namespace

class SystemLogTest : public ::testing::Test
{
protected:
    TempDir temp;
    // The folder under TEMP does not exist yet: the log creates it with its parents.
    std::string tempRoot = temp / "a/b";
    // Members are initialised in the order they are declared, so tempRoot has to stay above env,
    // which takes its text.
    ScopedEnv env{"TEMP", tempRoot.c_str()};
    TraceCapture capture{false};

    std::string LogFile() const { return tempRoot + "/Kalvor/log/" + todaysLogName(); }
};

TEST_F(SystemLogTest, WritesFileLineAndDebuggerLine)
{
    SystemLog("node %s has no %d", "Width", 5);
    EXPECT_EQ(LogFile(), std::string(systemLogPath().GetString()));
    std::string content = TempDir::ReadFile(LogFile());
    auto lines = splitLines(content);
    ASSERT_EQ(1u, lines.size()) << content;
    EXPECT_TRUE(std::regex_search(lines[0], kPrefix)) << lines[0];
    EXPECT_EQ(18u + strlen("node Width has no 5"), lines[0].size());
    EXPECT_EQ("node Width has no 5", lines[0].substr(18));
    EXPECT_EQ('\n', content.back());
    EXPECT_EQ((std::vector<std::string>{"node Width has no 5\n"}), capture.lines());
}

namespace
{

// A global, because the clock is handed over as a plain function without context.
time_t fakeNow = 0;
time_t fakeClock()
{
    return fakeNow;
}

// The system log reads fakeNow for the scope.
struct FakeClock
{
    FakeClock() { SetSystemLogClock(fakeClock); }
    ~FakeClock() { SetSystemLogClock(nullptr); }
};

} // namespace

TEST_F(SystemLogTest, AMessageAfterMidnightStartsTheNextDaysFile)
{
    struct tm evening = {};
    // struct tm counts years from 1900 and months from 0, so this is 15 January 2025.
    evening.tm_year = 2025 - 1900;
    evening.tm_mon = 0;
    evening.tm_mday = 15;
    evening.tm_hour = 23;
    evening.tm_min = 59;
    evening.tm_sec = 58;
    // Leaves it to mktime to find out whether daylight saving time applies in the local zone.
    evening.tm_isdst = -1;
    fakeNow = mktime(&evening);
    FakeClock clock;
    SystemLog("before");
    // Four seconds after 23:59:58 is 00:00:02 on the 16th, so the second message belongs in a new
    // file while the first file keeps its single line.
    fakeNow += 4;
    SystemLog("after");
    const std::string folder = tempRoot + "/Kalvor/log/";
    EXPECT_EQ(folder + "SystemLog_2025_01_16.log", std::string(systemLogPath().GetString()));
    EXPECT_EQ("15.01.25 23:59:58 before\n", TempDir::ReadFile(folder + "SystemLog_2025_01_15.log"));
    EXPECT_EQ("16.01.25 00:00:02 after\n", TempDir::ReadFile(folder + "SystemLog_2025_01_16.log"));
}

TEST_F(SystemLogTest, TwoMessagesTwoLines)
{
    SystemLog("first");
    SystemLog("second");
    auto lines = splitLines(TempDir::ReadFile(LogFile()));
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ("first", lines[0].substr(18));
    EXPECT_EQ("second", lines[1].substr(18));
}

// The limit covers the time prefix too: 511 - 18 leaves 493 characters of the 600. The newline is
// not part of the 511, so a cut message still ends its line.
TEST_F(SystemLogTest, LongMessageCutTo511Characters)
{
    std::string message(600, 'm');
    SystemLog("%s", message.c_str());
    SystemLog("next");
    std::string content = TempDir::ReadFile(LogFile());
    auto lines = splitLines(content);
    ASSERT_EQ(2u, lines.size());
    EXPECT_EQ(511u, lines[0].size()) << "time prefix and text together";
    EXPECT_EQ(std::string(511 - 18, 'm'), lines[0].substr(18));
    EXPECT_EQ("next", lines[1].substr(18)) << "the next message starts its own line";
    ASSERT_EQ(2u, capture.lines().size());
    EXPECT_EQ(message + "\n", capture.lines()[0]) << "the debugger gets the whole message";
}

TEST_F(SystemLogTest, NullOrEmptyFormatDoesNothing)
{
    SystemLog(nullptr);
    // The format is not empty but its result is, and that too writes nothing; the log file is not
    // even created.
    SystemLog("%s", "");
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_FALSE(KxPlatform::FileExists(LogFile()));
}

TEST_F(SystemLogTest, UnwritableFolderLeavesOnlyTheDebuggerLine)
{
    std::string file = temp / "plainfile";
    ASSERT_TRUE(TempDir::WriteFile(file, ""));
    // TEMP now names a plain file, so no folder can be created beneath it. This holds for root as
    // well, unlike a test built on permissions.
    ScopedEnv blocked("TEMP", file.c_str());
    SystemLog("lost");
    EXPECT_EQ(1u, capture.lines().size());
}

TEST(SystemLogFolderTest, FallsBackToTmpdirThenTmp)
{
    ScopedEnv noTemp("TEMP", nullptr);
    {
        ScopedEnv tmpdir("TMPDIR", "/var/tmp/x");
        EXPECT_EQ("/var/tmp/x/Kalvor/log", std::string(systemLogFolder().GetString()));
    }
    ScopedEnv noTmpdir("TMPDIR", nullptr);
    EXPECT_EQ("/tmp/Kalvor/log", std::string(systemLogFolder().GetString()));
}

TEST(DirectoryTest, CreateDirectoriesMakesMissingParents)
{
    TempDir temp;
    std::string deep = temp / "p/q/r";
    EXPECT_FALSE(directoryExists(CKxString(deep.c_str())));
    EXPECT_EQ(0, createDirectories(CKxString(deep.c_str())));
    EXPECT_TRUE(directoryExists(CKxString(deep.c_str())));
    // This parent was never asked for by itself; it exists because the call above created the
    // whole chain.
    EXPECT_TRUE(directoryExists(CKxString((temp / "p/q/").c_str()))) << "trailing slash ignored";
    EXPECT_EQ(0, createDirectories(CKxString(deep.c_str()))) << "existing folder";
}

TEST(DirectoryTest, CreateDirectoriesFailures)
{
    TempDir temp;
    std::string file = temp / "f";
    ASSERT_TRUE(TempDir::WriteFile(file, ""));
    // Fails because a parent in the path is a plain file, which cannot contain a folder. An empty
    // path and one of 5000 characters give -1 as well.
    EXPECT_EQ(-1, createDirectories(CKxString((file + "/sub").c_str())));
    EXPECT_FALSE(directoryExists(CKxString(file.c_str())));
    EXPECT_EQ(-1, createDirectories(CKxString()));
    EXPECT_EQ(-1, createDirectories(CKxString(std::string(5000, 'x').c_str())));
}
