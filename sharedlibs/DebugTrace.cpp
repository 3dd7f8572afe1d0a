#include "sharedlibs/DebugTrace.h"

#include "sharedlibs/Platform.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace DIVazadeviv
{
namespace Debug
{

namespace
{
// Set on the threads of the file writers.
thread_local bool t_writerThread = false;
} // namespace

void MarkTraceWriterThread()
{
    t_writerThread = true;
}

CDebugTrace::CDebugTrace(const char* name, uint32_t outputBits)
    : mask(TraceMaskError), outputs(outputBits), options(TraceOptionPrefix), previousTick(0),
      enabled(false), fileWriter(nullptr)
{
    const char* source = (name && *name) ? name : "undef";
    size_t n = strnlen(source, kModuleNameLength);
    memcpy(moduleName, source, n);
    moduleName[n] = 0;
}

CDebugTrace::~CDebugTrace()
{
    Enable(false);
}

bool CDebugTrace::Enable(bool on)
{
    // Switching off holds writerLock until the writer is deleted, so that no new writer starts
    // while it still writes its queue.
    std::unique_lock<std::mutex> ending(writerLock, std::defer_lock);
    if (!on)
        ending.lock();
    ITraceFileWriter* stopped = nullptr;
    {
        std::lock_guard<std::mutex> guard(lock);
        enabled.store(on);
        if (!on)
        {
            stopped = fileWriter;
            fileWriter = nullptr;
        }
    }
    // Stopped outside the lock: the writer's thread may still write a trace line itself.
    if (stopped)
    {
        stopped->StopWriter();
        delete stopped;
    }
    return true;
}

std::string CDebugTrace::GetFile() const
{
    std::lock_guard<std::mutex> guard(lock);
    return filePath;
}

bool CDebugTrace::HasFileWriter() const
{
    std::lock_guard<std::mutex> guard(lock);
    return fileWriter != nullptr;
}

bool CDebugTrace::SetFile(const char* path)
{
    if (!path || KxPlatform::PathTooLong(path))
        return false;
    // After a writer being stopped is gone, so that it writes nothing into the emptied log.
    std::lock_guard<std::mutex> writers(writerLock);
    std::lock_guard<std::mutex> guard(lock);
    filePath = path;
    if (FILE* f = KxPlatform::OpenRegularStream(path, "wb"))
        fclose(f);
    if (fileWriter)
        fileWriter->SetFile(path, 0);
    return true;
}

void CDebugTrace::Trace(int moduleIndex, uint32_t severity, int level, const char* format, ...)
{
    if (severity == 0)
        severity = mask.load();
    if (!enabled.load() || moduleIndex != 0 || (severity & mask.load()) == 0)
        return;
    va_list args;
    va_start(args, format);
    TraceV(moduleName, moduleIndex, severity, level, format, args);
    va_end(args);
}

void CDebugTrace::TraceV(const char* module, int moduleIndex, uint32_t severity, int /*level*/,
                         const char* format, va_list args)
{
    if (severity == 0)
        severity = mask.load();
    if (!enabled.load() || moduleIndex != 0 || (severity & mask.load()) == 0)
        return;
    char line[kLineSize];
    size_t length = BuildLine(line, module ? module : moduleName, severity, format, args);
    Deliver(line, length);
}

size_t CDebugTrace::BuildLine(char* buf, const char* module, uint32_t severity, const char* format,
                              va_list args)
{
    const uint32_t opts = options.load();
    // Room for the line end is kept, so that a cut line still ends its line.
    const size_t limit = (opts & TraceOptionNewline) ? kLineSize - 2 : kLineSize - 1;
    size_t n = 0;
    auto advance = [&](int written)
    {
        if (written > 0)
            n = std::min(limit, n + size_t(written));
    };
    buf[0] = 0;
    if (opts & TraceOptionTimestamp)
    {
        KxPlatform::LocalTime t = KxPlatform::GetLocalTime();
        advance(snprintf(buf + n, limit - n + 1, "%02u.%02u.%02u %02u:%02u:%02u,%06u; ",
                         unsigned(t.day), unsigned(t.month), unsigned(t.year), unsigned(t.hour),
                         unsigned(t.minute), unsigned(t.second), unsigned(t.millisecond) * 1000u));
        if (opts & TraceOptionTimestampDiff)
        {
            uint64_t diff = 0;
            {
                std::lock_guard<std::mutex> guard(lock);
                uint64_t now = KxPlatform::TickCountMs();
                diff = previousTick ? now - previousTick : 0;
                previousTick = now;
            }
            advance(snprintf(buf + n, limit - n + 1, "%lld,%06lld; ", (long long)(diff / 1000),
                             (long long)(diff % 1000) * 1000));
        }
    }
    if (opts & TraceOptionPrefix)
        advance(snprintf(buf + n, limit - n + 1, "%s; ", module));
    const char* word = (severity & TraceMaskError)         ? "Err; "
                       : (severity & TraceMaskWarning)     ? "Wrn; "
                       : (severity & TraceMaskInformation) ? "Inf; "
                                                           : "";
    advance(snprintf(buf + n, limit - n + 1, "%s", word));
    if (format)
        advance(vsnprintf(buf + n, limit - n + 1, format, args));
    if (opts & TraceOptionNewline)
        buf[n++] = '\n';
    buf[n] = 0;
    return n;
}

void CDebugTrace::Deliver(const char* line, size_t length)
{
    const uint32_t out = outputs.load();
    if (out & TraceOutputDebugger)
        KxPlatform::DebugOutput(line, length);
    if (out & TraceOutputFile)
    {
        std::unique_lock<std::mutex> starting(writerLock, std::defer_lock);
        std::unique_lock<std::mutex> guard(lock);
        if (!enabled.load())
            return;
        if (!fileWriter)
        {
            // A writer's own thread makes none: its writer may be being stopped by a thread
            // that holds writerLock and waits for it.
            if (t_writerThread)
                return;
            // writerLock comes first; a writer being stopped is gone once it is held.
            guard.unlock();
            starting.lock();
            guard.lock();
            if (!enabled.load())
                return;
        }
        if (!fileWriter)
        {
            fileWriter = CreateTraceFileWriter();
            if (!fileWriter)
                return;
            fileWriter->SetFile(filePath.c_str(), 0);
            fileWriter->Start();
        }
        fileWriter->AddLine(line);
    }
}

} // namespace Debug
} // namespace DIVazadeviv

void disableTrace()
{
    g_debugTrace.Enable(false);
}
