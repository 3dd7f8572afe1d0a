// KXAPI2::Trace: the library's debug trace, steered by its callers. No member fails.
#pragma once

#include "KXAPI2String.h"
#include "KxExport.h"

namespace KXAPI2
{

class KXAPI2_API Trace
{
public:
    // Severities written: errors, warnings, information.
    static void ActivateMaskError(bool on);
    static void ActivateMaskWarning(bool on);
    static void ActivateMaskInformation(bool on);
    // What each line begins with: the module name, the local time, the time since the last line.
    static void ActivateOutputOptionPrefix(bool on);
    static void ActivateOutputOptionTimestamp(bool on);
    static void ActivateOutputOptionTimestampDiff(bool on);
    // Lines to the debugger output (standard error); switching it on while tracing writes the
    // system report.
    static void ActivateOutputToDebugger(bool on);
    // Lines to the file at path (emptied); switching it off keeps the path.
    static void ActivateOutputToFile(bool on, String path);
    // Tracing on (the system report first) or off. SystemList::ReleaseInstance switches it off.
    static void Enable(bool on);

    // No data: changes nothing.
    Trace& operator=(const Trace&) { return *this; }
};

} // namespace KXAPI2
