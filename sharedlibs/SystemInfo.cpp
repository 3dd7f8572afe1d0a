/*
 * Builds a text report about the machine from uname, environment variables, /etc/os-release and
 * /proc/meminfo. Collect fills a map of items first and then turns it into report lines through
 * GetItem, so an item whose query failed shows the fallback text there. Module versions are not
 * read out of the module files: a file that exists under one of the project's own names gets the
 * version compiled into this code. The parsing and formatting helpers work on plain text and
 * numbers and touch no object state.
 */
#include "sharedlibs/SystemInfo.h"

#include "sharedlibs/Platform.h"

#include <dlfcn.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#ifndef KXAPI2_VERSION_STRING
#define KXAPI2_VERSION_STRING "0.0.0"
#endif

namespace DIVazadeviv
{
namespace System
{

namespace
{

// The module files of this project; each carries the project version.
const char* const kOwnModules[] = {"libkxapi2_genicam.so", "libkxapi2_img.so"};

// Pads the version with ".0" until it has four numbers: "0.0.0" has two dots, so parts is 3 and
// one ".0" is added. A version that already has four or more parts is returned unchanged.
std::string ProjectVersion()
{
    std::string version = KXAPI2_VERSION_STRING;
    int parts = 1;
    for (char c : version)
        parts += c == '.';
    for (; parts < 4; ++parts)
        version += ".0";
    return version;
}

// Reads until the stream ends rather than asking for a size first, which matters for /proc files
// because they report a size of zero. A file that cannot be opened gives an empty text, and the
// parsers then simply find nothing.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// PRETTY_NAME of an os-release text, without its quotes; empty when absent.
std::string PrettyName(const std::string& osRelease)
{
    std::istringstream in(osRelease);
    std::string line;
    while (std::getline(in, line))
    {
        // compare stops at the end of a short line, so a line of fewer than 12 characters just
        // fails to match.
        if (line.compare(0, 12, "PRETTY_NAME=") != 0)
            continue;
        std::string value = line.substr(12);
        // The size test keeps a value that is one lone quote from being taken as both the opening
        // and the closing one.
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front())
            value = value.substr(1, value.size() - 2);
        return value;
    }
    return std::string();
}

// Folder of the module this code is linked into (the library, or a program linking it).
std::string OwnModuleFolder()
{
    // dladdr finds the module that contains this function's own address. The name it reports can
    // be relative, so FullPath makes it absolute before the folder is cut off.
    Dl_info info;
    if (dladdr(reinterpret_cast<void*>(&OwnModuleFolder), &info) == 0 || !info.dli_fname)
        return std::string();
    return KxPlatform::DirectoryPart(KxPlatform::FullPath(info.dli_fname));
}

// The version of a companion module: looked for beside the library, then in the working
// directory.
std::string CompanionVersion(const char* fileName)
{
    // The first folder that holds the file decides. A folder that could not be determined is empty
    // and is skipped.
    for (const std::string& folder : {OwnModuleFolder(), KxPlatform::CurrentDirectory()})
    {
        const std::string path = KxPlatform::JoinPath(folder, fileName);
        if (!folder.empty() && KxPlatform::FileExists(path))
            return CSystemInfo::GetFileVersion(path);
    }
    return CSystemInfo::kNoVersionResource;
}

} // namespace

std::string CSystemInfo::GetItem(int number) const
{
    auto it = items.find(number);
    return it == items.end() ? std::string(kNotAvailable) : it->second;
}

// Only the file name is compared, after a check that a regular file is there; the file is not
// opened.
std::string CSystemInfo::GetFileVersion(const std::string& path)
{
    if (!KxPlatform::IsRegularFile(path))
        return kNoVersionResource;
    const std::string name = KxPlatform::FileNamePart(path);
    for (const char* own : kOwnModules)
        if (name == own)
            return ProjectVersion();
    return kNoVersionResource;
}

std::string CSystemInfo::FormatMemory(uint64_t bytes)
{
    static const char* const kUnits[] = {" bytes", " KB", " MB", " GB", " TB"};
    double value = double(bytes);
    int divisions = 0;
    // The unit changes above 1000 rather than at 1024, so 1010 bytes read "0.986 KB". 17179869184
    // bytes are divided three times and give "16 GB". The limit of four divisions keeps the index
    // inside kUnits, so larger values stay in TB.
    while (value > 1000 && divisions < 4)
    {
        value /= 1024;
        ++divisions;
    }
    char text[32];
    snprintf(text, sizeof text, "%.3g", value);
    return std::string(text) + kUnits[divisions];
}

std::map<std::string, uint64_t> CSystemInfo::ParseMemInfo(const std::string& text)
{
    std::map<std::string, uint64_t> figures;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line))
    {
        size_t colon = line.find(':');
        unsigned long long kb = 0;
        // "MemTotal:   16384 kB" is stored as MemTotal = 16777216; %llu skips the blanks before
        // the number. Lines without a colon or a number are left out.
        if (colon != std::string::npos && sscanf(line.c_str() + colon + 1, "%llu", &kb) == 1)
            figures[line.substr(0, colon)] = uint64_t(kb) * 1024;
    }
    return figures;
}

void CSystemInfo::QueryMemory()
{
    const std::map<std::string, uint64_t> mem = ParseMemInfo(ReadText("/proc/meminfo"));
    // A key the kernel does not report leaves its item unfilled, so GetItem answers with
    // kNotAvailable.
    auto set = [&](int item, const char* key)
    {
        auto it = mem.find(key);
        if (it != mem.end())
            items[item] = FormatMemory(it->second);
    };
    set(SystemInfoPhysicalMemoryTotal, "MemTotal");
    set(SystemInfoPhysicalMemoryAvailable, "MemAvailable");
    set(SystemInfoPageMemoryTotal, "SwapTotal");
    set(SystemInfoPageMemoryAvailable, "SwapFree");
    // Virtual memory: what the system can commit, and what of it is not committed yet.
    set(SystemInfoVirtualMemoryTotal, "CommitLimit");
    auto limit = mem.find("CommitLimit");
    auto committed = mem.find("Committed_AS");
    // With overcommit the committed amount can exceed the limit. The figures are unsigned, so the
    // difference would wrap to a huge value; it is shown as 0 instead.
    if (limit != mem.end() && committed != mem.end())
        items[SystemInfoVirtualMemoryAvailable] =
            FormatMemory(limit->second > committed->second ? limit->second - committed->second : 0);
}

// All items must be stored before the report table is built, because its rows copy their texts
// through GetItem at that moment. A second call on the same object appends the whole report again.
void CSystemInfo::Collect()
{
    const std::string cwd = KxPlatform::CurrentDirectory();
    if (!cwd.empty())
        items[SystemInfoWorkingDirectory] = cwd;

    const std::string pretty = PrettyName(ReadText("/etc/os-release"));
    struct utsname uts;
    if (uname(&uts) == 0)
        items[SystemInfoOperatingSystem] = (pretty.empty() ? std::string(uts.sysname) : pretty) +
                                           " " + uts.release + " (Build " + uts.version + ")";

    QueryMemory();

    std::string user;
    // USERNAME wins over USER, and a variable that is set but empty counts as missing.
    if ((KxPlatform::GetEnv("USERNAME", user) && !user.empty()) ||
        (KxPlatform::GetEnv("USER", user) && !user.empty()))
        items[SystemInfoUserName] = user;

    // gethostname need not terminate a name it had to cut, so the last byte of the zeroed buffer
    // is withheld from it.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0)
        items[SystemInfoComputerName] = host;

    // The effective user id is tested, so a program running set-uid root also reports "Admin".
    items[SystemInfoAdminRights] = geteuid() == 0 ? "Admin" : "No Admin";
    items[SystemInfoPlatform] = sizeof(void*) == 8 ? "x64" : "x86";

    // The formula evaluator has no module file of its own (it is part of the library), and the
    // maker's GigE filter driver does not exist on this platform.
    const std::pair<const char*, std::string> report[] = {
        {"Computername", GetItem(SystemInfoComputerName)},
        {"Username", GetItem(SystemInfoUserName)},
        {"Adminrights", GetItem(SystemInfoAdminRights)},
        {"Operatingsystem", GetItem(SystemInfoOperatingSystem)},
        {"Platform", GetItem(SystemInfoPlatform)},
        {"Working directory", GetItem(SystemInfoWorkingDirectory)},
        {"kxapi2_genicam.dll", ProjectVersion()},
        {"kxapi2_ext.dll", CompanionVersion("libkxapi2_ext.so")},
        {"kxapi2_img.dll", CompanionVersion("libkxapi2_img.so")},
        {"MathParser.dll", kNoVersionResource},
        {"KX_GigEFilterDrv.dll", kNoVersionResource},
        {"PhysicalMemoryTotal", GetItem(SystemInfoPhysicalMemoryTotal)},
        {"PhysicalMemoryAvailable", GetItem(SystemInfoPhysicalMemoryAvailable)},
        {"PageMemoryTotal", GetItem(SystemInfoPageMemoryTotal)},
        {"PageMemoryAvailable", GetItem(SystemInfoPageMemoryAvailable)},
        {"VirtualMemoryTotal", GetItem(SystemInfoVirtualMemoryTotal)},
        {"VirtualMemoryAvailable", GetItem(SystemInfoVirtualMemoryAvailable)},
    };
    // Each row becomes one line such as "Platform; x64".
    for (const auto& row : report)
        lines.push_back(std::string(row.first) + "; " + row.second);
}

} // namespace System
} // namespace DIVazadeviv
