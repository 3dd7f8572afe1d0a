// Shared set-up of the fuzz targets: quiet outputs and a private working folder.
#pragma once

#include "sharedlibs/Platform.h"

#include <cstdlib>
#include <string>
#include <unistd.h>

namespace kxfuzz
{

inline void dropOutput(void*, const char*, size_t) {}

// Once per process: debugger output dropped, no system-log files, and a fresh temporary
// folder as the working directory (the loaders read relative file names from it).
inline const std::string& prepareProcess()
{
    static const std::string folder = []
    {
        KxPlatform::SetDebugOutputSink(&dropOutput, nullptr);
        setenv("TEMP", "/dev/null/kxfuzz", 1);
        char pattern[] = "/tmp/kxfuzzXXXXXX";
        std::string made = mkdtemp(pattern) ? pattern : "/tmp";
        if (chdir(made.c_str()) != 0)
            abort();
        return made;
    }();
    return folder;
}

} // namespace kxfuzz
