// The simulated producer's log of GenTL calls ("calls" control command: "FUNCTION RESULT" lines).
#pragma once

#include <sstream>
#include <string>
#include <vector>

// The data-stream calls and event unregistrations (DS..., GCUnregisterEvent) of log after its line
// closed; "no <closed>" when the log lacks that line.
inline std::vector<std::string> streamCallsAfter(const std::string& log, const std::string& closed)
{
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line) && line != closed)
    {
    }
    if (line != closed)
        return {"no " + closed};
    std::vector<std::string> calls;
    while (std::getline(in, line))
        if (line.rfind("DS", 0) == 0 || line.rfind("GCUnregisterEvent", 0) == 0)
            calls.push_back(line);
    return calls;
}
