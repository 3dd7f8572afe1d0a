/*
 * Checks the system report of CSystemInfo: its lines and their order, single items by number,
 * memory formatting and module versions. Collect gathers the values and stores them; GetLines and
 * GetItem then read what was stored, so the environment and working directory have to be arranged
 * before Collect runs. Values that depend on the machine are compared by prefix and pattern, the
 * others exactly.
 */
#include "sharedlibs/SystemInfo.h"

#include "sharedlibs/Platform.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <regex>
#include <vector>

using DIVazadeviv::System::CSystemInfo;

namespace
{

const std::string kVersion = std::regex_replace(std::string(KXAPI2_VERSION_STRING) + ".0.0.0",
                                                std::regex(R"(^(\d+\.\d+\.\d+\.\d+).*)"), "$1");

// Runs in a fresh working directory and restores the old one.
class ScopedWorkingDirectory
{
public:
    explicit ScopedWorkingDirectory(const std::string& path)
        : previous(KxPlatform::CurrentDirectory())
    {
        // EXPECT rather than ASSERT, since GoogleTest's ASSERT macros return from the function and
        // cannot be used in a constructor or destructor.
        EXPECT_EQ(0, chdir(path.c_str()));
    }
    ~ScopedWorkingDirectory() { EXPECT_EQ(0, chdir(previous.c_str())); }

private:
    std::string previous;
};

} // namespace

TEST(SystemInfoTest, ReportLinesInOrderWithTheirKeys)
{
    TempDir dir;
    // Declared after dir and so destroyed before it: the process leaves the folder before the
    // destructor of dir runs.
    ScopedWorkingDirectory cwd(dir.Path());
    ScopedEnv user("USERNAME", "integrator");
    CSystemInfo info;
    info.Collect();
    const std::vector<std::string> lines(info.GetLines().begin(), info.GetLines().end());
    // The image module may or may not have been built next to this one, so the expected version
    // line follows what is on disk.
    const bool imgBesideUs = KxPlatform::FileExists(KX_BIN_DIR "/libkxapi2_img.so");
    char host[256] = {};
    // One byte less than the buffer is offered, so the zero at its end survives even if a long
    // name is cut.
    gethostname(host, sizeof host - 1);
    const std::vector<std::string> expected = {
        std::string("Computername; ") + host,
        "Username; integrator",
        std::string("Adminrights; ") + (geteuid() == 0 ? "Admin" : "No Admin"),
        "Operatingsystem; ",
        "Platform; x64",
        "Working directory; " + dir.Path(),
        "kxapi2_genicam.dll; " + kVersion,
        "kxapi2_ext.dll; module without Version Information",
        "kxapi2_img.dll; " + (imgBesideUs ? kVersion : "module without Version Information"),
        "MathParser.dll; module without Version Information",
        "KX_GigEFilterDrv.dll; module without Version Information",
        "PhysicalMemoryTotal; ",
        "PhysicalMemoryAvailable; ",
        "PageMemoryTotal; ",
        "PageMemoryAvailable; ",
        "VirtualMemoryTotal; ",
        "VirtualMemoryAvailable; ",
    };
    // Must stop the test on a mismatch, because the loop below indexes both vectors with one
    // counter.
    ASSERT_EQ(expected.size(), lines.size());
    const std::regex memory(R"([^;]+; \d[\d.e+]* (bytes|KB|MB|GB|TB))");
    for (size_t i = 0; i < lines.size(); ++i)
    {
        // An expected line that ends in a space is only a key; its value varies by machine, so
        // just the start is compared.
        if (expected[i].back() == ' ')
        {
            EXPECT_EQ(0u, lines[i].find(expected[i])) << lines[i];
        }
        else
        {
            EXPECT_EQ(expected[i], lines[i]);
        }
        if (i >= 11)
        {
            EXPECT_TRUE(std::regex_match(lines[i], memory)) << lines[i];
        }
    }
    EXPECT_TRUE(std::regex_match(lines[3], std::regex(R"(Operatingsystem; .+ \S+ \(Build .+\))")))
        << lines[3];
}

TEST(SystemInfoTest, ItemsWithoutValueAndFallbacks)
{
    CSystemInfo info;
    EXPECT_EQ("information not available", info.GetItem(0)) << "before Collect";
    {
        ScopedEnv name("USERNAME", nullptr);
        ScopedEnv user("USER", "fallback");
        info.Collect();
    }
    // Item numbers are not line positions: the user name is item 4 here but the second line of the
    // report. Items 2 and 13 have no value even after Collect.
    EXPECT_EQ("information not available", info.GetItem(2));
    EXPECT_EQ("information not available", info.GetItem(13));
    EXPECT_EQ("fallback", info.GetItem(4));
    EXPECT_EQ("x64", info.GetItem(6));
}

TEST(SystemInfoTest, MemoryFigures)
{
    constexpr uint64_t GiB = uint64_t(1) << 30;
    // Three significant digits, and the unit moves up above 1000, not at 1024: 1000 stays in
    // bytes, while 1001 / 1024 gives 0.978 KB. TB is the last unit, so 4000 TB is written as
    // 4e+03.
    const std::pair<uint64_t, const char*> cases[] = {
        {0, "0 bytes"},
        {1000, "1e+03 bytes"},
        {1001, "0.978 KB"},
        {512ull << 20, "512 MB"},
        {16 * GiB, "16 GB"},
        {4200ull * 1000 * 1000 * 1000, "3.82 TB"},
        {uint64_t(4000) * 1024 * GiB, "4e+03 TB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.second, CSystemInfo::FormatMemory(c.first)) << c.first;

    // Values marked kB are multiplied by 1024, a value without a unit is kept, and a line without
    // a colon is skipped, which leaves three entries.
    auto figures = CSystemInfo::ParseMemInfo("MemTotal:       16384 kB\nMemAvailable: 2 kB\n"
                                             "HugePages_Total:       0\nbroken line\n");
    EXPECT_EQ(16384u * 1024, figures["MemTotal"]);
    EXPECT_EQ(2048u, figures["MemAvailable"]);
    EXPECT_EQ(0u, figures["HugePages_Total"]);
    EXPECT_EQ(3u, figures.size());
}

// The files hold only the word "module", so the version cannot come from their content: the name
// decides, and the file must exist. A directory has no version either.
TEST(SystemInfoTest, FileVersionOfOwnModulesOnly)
{
    TempDir dir;
    ASSERT_TRUE(TempDir::WriteFile(dir / "libkxapi2_img.so", "module"));
    ASSERT_TRUE(TempDir::WriteFile(dir / "other.so", "module"));
    EXPECT_EQ(kVersion, CSystemInfo::GetFileVersion(dir / "libkxapi2_img.so"));
    EXPECT_EQ("module without Version Information", CSystemInfo::GetFileVersion(dir / "other.so"));
    EXPECT_EQ("module without Version Information",
              CSystemInfo::GetFileVersion(dir / "libkxapi2_genicam.so"))
        << "absent";
    EXPECT_EQ("module without Version Information", CSystemInfo::GetFileVersion(dir.Path()));
}
