/*
 * Formats messages and appends them, with a time prefix, to a log file named after the current
 * day. SystemLog does the formatting and hands the finished line to the debugger output and then
 * to SystemLogWrite, which creates the folder, opens the file, appends and closes it again on
 * every call. No file stays open between messages, so a new day simply leads to a new name.
 * Failures on the file side are dropped silently.
 */
#include "sharedlibs/SystemLog.h"

#include "sharedlibs/Platform.h"

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

namespace
{

// A cut line that had a line end gets it back after the cut, so it takes 512 characters in the
// file.
constexpr size_t kLineLimit = 511;

// The root "/" keeps its slash, and null gives an empty path.
std::string withoutTrailingSlashes(const char* text)
{
    std::string path = text ? text : "";
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

time_t systemClock()
{
    return time(nullptr);
}

std::atomic<SystemLogClock> logClock{systemClock};

// The local time of the log's clock.
struct tm logTime()
{
    const time_t now = logClock.load()();
    struct tm t;
    if (!localtime_r(&now, &t))
        t = tm{};
    return t;
}

// Today's log file in folder.
std::string logFilePath(const char* folder, const struct tm& t)
{
    char name[64];
    strftime(name, sizeof name, "SystemLog_%Y_%m_%d.log", &t);
    return KxPlatform::JoinPath(folder ? folder : "", name);
}

} // namespace

void SystemLog(const char* format, ...)
{
    if (!format)
        return;
    va_list args;
    va_start(args, format);
    // The arguments are walked twice, once to measure and once to write. vsnprintf uses up the
    // list it is given, so the measuring pass gets a copy.
    va_list copy;
    va_copy(copy, args);
    int n = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (n <= 0)
    {
        va_end(args);
        return;
    }
    // Two bytes more than the text: one for the line end, one for the terminating zero.
    char* buf = static_cast<char*>(malloc(size_t(n) + 2));
    if (!buf)
    {
        va_end(args);
        fputs("Exception", stdout);
        return;
    }
    vsnprintf(buf, size_t(n) + 1, format, args);
    va_end(args);
    buf[n] = '\n';
    buf[n + 1] = 0;
    KxPlatform::DebugOutput(buf, size_t(n) + 1);
    SystemLogWrite(buf);
    free(buf);
}

void SetSystemLogClock(SystemLogClock clock)
{
    logClock.store(clock ? clock : systemClock);
}

CKxString systemLogFolder()
{
    return CKxString(KxPlatform::JoinPath(KxPlatform::TempFolder(), "Kalvor/log").c_str());
}

CKxString systemLogPath()
{
    return CKxString(logFilePath(systemLogFolder().GetString(), logTime()).c_str());
}

void SystemLogWrite(const char* text)
{
    if (!text)
        return;
    CKxString folder = systemLogFolder();
    if (KxPlatform::PathTooLong(folder.GetString()) || createDirectories(folder) != 0)
        return;
    // The clock is read once for both the file name and the prefix, so a line written around
    // midnight cannot carry a different date from its file.
    const struct tm t = logTime();
    std::string path = logFilePath(folder.GetString(), t);
    char prefix[64];
    strftime(prefix, sizeof prefix, "%d.%m.%y %H:%M:%S ", &t);
    std::string line = std::string(prefix) + text;
    if (line.size() > kLineLimit)
    {
        // A cut line keeps its line end so that the next message starts a line of its own.
        bool hadLineEnd = line.back() == '\n';
        line.resize(kLineLimit);
        if (hadLineEnd)
            line.push_back('\n');
    }
    // The folder may be shared (the temporary folder): no pipe or symlink is written through.
    FILE* f = KxPlatform::OpenRegularStream(path, "ab");
    if (!f)
        return;
    fwrite(line.data(), 1, line.size(), f);
    fclose(f);
}

bool directoryExists(const CKxString& path)
{
    std::string p = withoutTrailingSlashes(path.GetString());
    return KxPlatform::IsDirectory(p);
}

// Works upwards by recursion until a parent exists, then creates the folders on the way back. It
// ends at the root, whose parent is itself, or at a relative name without a parent.
int createDirectories(const CKxString& path)
{
    std::string p = withoutTrailingSlashes(path.GetString());
    if (p.empty() || KxPlatform::PathTooLong(p))
        return -1;
    if (KxPlatform::IsDirectory(p))
        return 0;
    std::string parent = KxPlatform::DirectoryPart(p);
    if (!parent.empty() && parent != p && !KxPlatform::IsDirectory(parent))
    {
        if (createDirectories(CKxString(parent.c_str())) != 0)
            return -1;
    }
    // Another process may create the folder between the check and mkdir, so EEXIST is accepted.
    // The last check then rejects a file of that name.
    if (mkdir(p.c_str(), 0777) != 0 && errno != EEXIST)
        return -1;
    return KxPlatform::IsDirectory(p) ? 0 : -1;
}
