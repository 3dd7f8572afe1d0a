// CSystemInfo: the machine report written at the top of a trace: computer, user, operating
// system, module versions and memory figures.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace DIVazadeviv
{
namespace System
{

enum SystemInfoItem
{
    SystemInfoWorkingDirectory = 0,
    SystemInfoOperatingSystem = 1,
    SystemInfoComputerName = 3,
    SystemInfoUserName = 4,
    SystemInfoAdminRights = 5,
    SystemInfoPlatform = 6,
    SystemInfoPhysicalMemoryTotal = 7,
    SystemInfoPhysicalMemoryAvailable = 8,
    SystemInfoPageMemoryTotal = 9,
    SystemInfoPageMemoryAvailable = 10,
    SystemInfoVirtualMemoryTotal = 11,
    SystemInfoVirtualMemoryAvailable = 12,
};

class CSystemInfo
{
public:
    static constexpr const char* kNotAvailable = "information not available";
    static constexpr const char* kNoVersionResource = "module without Version Information";

    // Queries every item and appends the report lines; a failed query keeps its fallback text.
    void Collect();
    const std::list<std::string>& GetLines() const { return lines; }
    // The item's text; kNotAvailable for an unknown or unfilled item.
    std::string GetItem(int number) const;

    // Version of a module file: the project version in four numbers for a module of this
    // project, kNoVersionResource for any other file or one that does not exist.
    static std::string GetFileVersion(const std::string& path);
    // A byte count as three significant digits and " bytes", " KB", " MB", " GB" or " TB".
    static std::string FormatMemory(uint64_t bytes);
    // The lines of a /proc/meminfo text as byte counts (its kB figures times 1024).
    static std::map<std::string, uint64_t> ParseMemInfo(const std::string& text);

private:
    void QueryMemory();

    std::map<int, std::string> items;
    std::list<std::string> lines;
};

} // namespace System
} // namespace DIVazadeviv
