// Trace set-up and the static trace operations of the producer registry.
#include "tlconsumer/gentl/ConsumerBase.h"

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"
#include "sharedlibs/SystemInfo.h"

#include <cstdio>

using namespace DIVazadeviv::Debug;

namespace
{

const char* const kMakerFolder = "Kalvor";
const char* const kTraceFilePrefix = "kxapi2_trace";
const char* const kTraceSwitchFile = "kxapi2_trace_enable.ini";

// The system report, one information line per report line.
void traceSystemReport()
{
    DIVazadeviv::System::CSystemInfo info;
    info.Collect();
    for (const std::string& line : info.GetLines())
    {
        // Each report line is passed as an argument to the "%s" format, so a percent sign inside
        // it is printed and not read as a format.
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; TraceEnable; SystemInfo; %s", "base",
                           line.c_str());
    }
}

// Runs after an output was added, so that a log begun while tracing is already on still gets the
// report. While tracing is off nothing is written here; TraceEnable writes the report when it
// switches tracing on.
void traceSystemReportWhenEnabled()
{
    if (g_debugTrace.IsEnabled())
    {
        traceSystemReport();
    }
}

} // namespace

void CConsumerBase::TraceActivateMaskError(bool on)
{
    g_debugTrace.ChangeMask(TraceMaskError, on);
}

void CConsumerBase::TraceActivateMaskWarning(bool on)
{
    g_debugTrace.ChangeMask(TraceMaskWarning, on);
}

void CConsumerBase::TraceActivateMaskInformation(bool on)
{
    g_debugTrace.ChangeMask(TraceMaskInformation, on);
}

void CConsumerBase::TraceActivateOutputOptionTimestamp(bool on)
{
    g_debugTrace.ChangeOptions(TraceOptionTimestamp, on);
}

void CConsumerBase::TraceActivateOutputOptionTimestampDiff(bool on)
{
    g_debugTrace.ChangeOptions(TraceOptionTimestampDiff, on);
}

void CConsumerBase::TraceActivateOutputOptionPrefix(bool on)
{
    g_debugTrace.ChangeOptions(TraceOptionPrefix, on);
}

void CConsumerBase::TraceActivateOutputToDebugger(bool on)
{
    if (!on)
    {
        g_debugTrace.RemoveOutputs(TraceOutputDebugger);
        return;
    }
    g_debugTrace.AddOutputs(TraceOutputDebugger);
    traceSystemReportWhenEnabled();
}

void CConsumerBase::TraceActivateOutputToFile(bool on, CKxString file)
{
    if (!on)
    {
        g_debugTrace.RemoveOutputs(TraceOutputFile);
        return;
    }
    // The report comes after SetFile, because setting the file empties it and would wipe a report
    // written earlier.
    g_debugTrace.AddOutputs(TraceOutputFile);
    g_debugTrace.SetFile(file.GetString());
    traceSystemReportWhenEnabled();
}

void CConsumerBase::TraceEnable(bool on)
{
    // Tracing has to be on before the report is written, as the report goes through the same Trace
    // call as other lines. Calling this with true a second time writes the report again.
    g_debugTrace.Enable(on);
    if (on)
    {
        traceSystemReport();
    }
}

void CConsumerBase::ExtendedTrace(int32_t level, const char* text)
{
    if (!g_debugTrace.IsEnabled())
    {
        return;
    }
    // A null text becomes an empty one, since passing null for "%s" is undefined.
    const char* message = text != nullptr ? text : "";
    switch (level)
    {
    case 0:
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "ExtendedTrace; %s", message);
        break;
    case 1:
        g_debugTrace.Trace(0, TraceMaskWarning, 0, "ExtendedTrace; %s", message);
        break;
    case 2:
        g_debugTrace.Trace(0, TraceMaskError, 0, "ExtendedTrace; %s", message);
        break;
    // Any other level, such as 3 or -1, is still written, as an error, so a wrong level doesn't
    // lose the message.
    default:
        g_debugTrace.Trace(0, TraceMaskError, 0, "ExtendedTrace; Default Error Level; %s", message);
        break;
    }
}

void CConsumerBase::SetUpTrace()
{
    g_debugTrace.SetMask(TraceMaskError | TraceMaskWarning | TraceMaskInformation);
    g_debugTrace.SetOptions(TraceOptionTimestamp | TraceOptionPrefix | TraceOptionNewline);
    const std::string program = KxPlatform::ExecutableFileName();
    const std::string appData = KxPlatform::LocalAppDataFolder();
    // Without both names no log path can be built. The mask and options set above stay in force,
    // so tracing can still be enabled later by call.
    if (program.empty() || appData.empty())
    {
        return;
    }
    const std::string folder = KxPlatform::JoinPath(appData, kMakerFolder);
    // A program name of "viewer" gives kxapi2_trace_viewer.log, so programs with different names
    // write separate logs in the shared folder.
    const std::string log =
        KxPlatform::JoinPath(folder, std::string(kTraceFilePrefix) + "_" + program + ".log");
    const std::string switchFile = KxPlatform::JoinPath(folder, kTraceSwitchFile);
    // Too long a path is refused, not cut.
    if (KxPlatform::PathTooLong(log))
    {
        return;
    }
    // Only a regular file switches tracing on: a pipe or device there would block the load.
    FILE* probe = KxPlatform::OpenRegularStream(switchFile, "rb");
    if (probe == nullptr)
    {
        return;
    }
    // Only the presence of the switch file counts; it is closed without being read.
    fclose(probe);
    // Outputs and file are settled before Enable, so the first traced lines already go to the log
    // and not to the debugger.
    g_debugTrace.RemoveOutputs(TraceOutputDebugger);
    g_debugTrace.AddOutputs(TraceOutputFile);
    g_debugTrace.SetFile(log.c_str());
    g_debugTrace.Enable(true);
    traceSystemReport();
}
