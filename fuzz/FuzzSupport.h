// Shared set-up of the fuzz targets: quiet outputs and a private working folder.
#pragma once

#include "sharedlibs/Platform.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace kxfuzz
{

inline void dropOutput(void*, const char*, size_t) {}

// Once per process: debugger output dropped, no system-log files, and a fresh temporary
// folder as the working directory (the loaders read relative file names from it), removed
// again when the process exits.
inline const std::string& prepareProcess()
{
    // Kept to the very end of the process, for the removal at exit.
    static const std::string* const folder = []
    {
        KxPlatform::SetDebugOutputSink(&dropOutput, nullptr);
        setenv("TEMP", "/dev/null/kxfuzz", 1);
        char pattern[] = "/tmp/kxfuzzXXXXXX";
        if (mkdtemp(pattern) == nullptr || chdir(pattern) != 0)
            abort();
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(prepareProcess(), ignored);
            });
        return new std::string(pattern);
    }();
    return *folder;
}

} // namespace kxfuzz
