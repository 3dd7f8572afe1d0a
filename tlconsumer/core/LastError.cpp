/*
 * Turns status codes into names and error texts into codes, and keeps one last error per thread in
 * a process-wide map guarded by a single mutex. A failure enters through reportError, which
 * formats the message, stores it with its code under the calling thread's serial number and then
 * traces it. The same thread later takes the text out with getLastError or looks at it with
 * peekLastError. An entry appears with a thread's first stored error and is erased when that
 * thread ends.
 */
#include "tlconsumer/core/LastError.h"

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

using namespace DIVazadeviv::Debug;

KXAPI2::String errorCodeName(GenTLError code)
{
    // The position is the code: entry i belongs to -1001 - i, so the order must not change. For
    // -1005 the index is 4, "GC_ERR_ACCESS_DENIED".
    static const char* const names[] = {
        "GC_ERR_ERROR",
        "GC_ERR_NOT_INITIALIZED",
        "GC_ERR_NOT_IMPLEMENTED",
        "GC_ERR_RESOURCE_IN_USE",
        "GC_ERR_ACCESS_DENIED",
        "GC_ERR_INVALID_HANDLE",
        "GC_ERR_INVALID_ID",
        "GC_ERR_NO_DATA",
        "GC_ERR_INVALID_PARAMETER",
        "GC_ERR_IO",
        "GC_ERR_TIMEOUT",
        "GC_ERR_ABORT",
        "GC_ERR_INVALID_BUFFER",
        "GC_ERR_NOT_AVAILABLE",
        "GC_ERR_INVALID_ADDRESS",
    };
    if (code <= -1001 && code >= -1015)
        return KXAPI2::String(names[-1001 - code]);
    // Codes between the two ranges, such as -1098 and -1099, get neither name and end in the empty
    // string below.
    if (code <= -10000)
    {
        char buf[40];
        snprintf(buf, sizeof buf, "GC_ERR_CUSTOM_ID %d", int(code));
        return KXAPI2::String(buf);
    }
    return KXAPI2::String();
}

GenTLError errorCodeFromText(const char* text)
{
    static const struct
    {
        const char* text;
        GenTLError code;
    } table[] = {
        {"not initialized", -1002},
        {"not implemented", -1003},
        {"resource in use", -1004},
        {"access denied", -1005},
        {"invalid handle", -1006},
        {"no data", -1008},
        {"invalid parameter", -1009},
        {"abort", -1012},
        {"invalid buffer", -1013},
        {"not available", -1014},
        {"low level error from GenTL producer", -1099},
        {"Method not supported for this Node. Maybe invalid type!", -1014},
        {"Value is out of range!", -1009},
        {"This node does not have the requested value!", -1009},
        {"Node is currently locked!", -1005},
        {"Node is currently not available!", -1014},
        {"Node is not implemented!", -1003},
        {"Wrong access mode for current node!", -1005},
        {"An object is invalid or not correctly initialized!", -1002},
    };
    if (!text)
        return -1001;
    // The search is case-sensitive and the first row found wins, so a row placed earlier hides
    // later ones whose text contains it: "Node is not implemented!" already matches "not
    // implemented". Both give -1003.
    for (const auto& row : table)
    {
        if (strstr(text, row.text))
            return row.code;
    }
    return -1001;
}

namespace
{
// Never destroyed: a thread let go by its own handler may end while the process exits, and its
// entry leaves the map as it ends.
LastErrorMap& lastErrorMap()
{
    static LastErrorMap* map = new LastErrorMap;
    return *map;
}
std::mutex& lastErrorLock()
{
    static std::mutex* lock = new std::mutex;
    return *lock;
}

// Drops the thread's entry when the thread ends, so the map holds live threads only.
struct LastErrorEntryOwner
{
    uint64_t serial;
    ~LastErrorEntryOwner()
    {
        std::lock_guard<std::mutex> guard(lastErrorLock());
        lastErrorMap().erase(serial);
    }
};

// The calling thread's entry, or null when it has none.
LastErrorEntry* findEntry()
{
    // The caller must hold lastErrorLock, also while it uses the returned pointer, since other
    // threads insert and erase entries.
    auto it = lastErrorMap().find(KxPlatform::CurrentThreadSerial());
    return it == lastErrorMap().end() ? nullptr : &it->second;
}
} // namespace

size_t lastErrorEntryCount()
{
    std::lock_guard<std::mutex> guard(lastErrorLock());
    return lastErrorMap().size();
}

void storeLastError(GenTLError code, const CKxString& text)
{
    // Built on the thread's first store and destroyed at its end. It is set up before the lock is
    // taken, and its destructor takes that lock itself.
    thread_local LastErrorEntryOwner owner{KxPlatform::CurrentThreadSerial()};
    (void)owner;
    // The copy is made outside the lock; the entry takes the text by value.
    CKxString copy(text.GetString(), text.GetLength());
    std::lock_guard<std::mutex> guard(lastErrorLock());
    LastErrorEntry& entry = lastErrorMap()[KxPlatform::CurrentThreadSerial()];
    entry.code = code;
    entry.text = copy;
}

CKxString getLastError(int32_t* codeOut)
{
    CKxString text;
    {
        std::lock_guard<std::mutex> guard(lastErrorLock());
        LastErrorEntry* entry = findEntry();
        if (codeOut)
            *codeOut = entry ? entry->code : 0;
        if (entry)
        {
            text = entry->text;
            // Only the text is emptied. A second call returns an empty text with the same code,
            // until the next store replaces both.
            entry->text = CKxString();
        }
    }
    return text;
}

CKxString peekLastError(int32_t* codeOut)
{
    std::lock_guard<std::mutex> guard(lastErrorLock());
    LastErrorEntry* entry = findEntry();
    if (codeOut)
        *codeOut = entry ? entry->code : 0;
    return entry ? CKxString(entry->text.GetString(), entry->text.GetLength()) : CKxString();
}

void reportError(GenTLError code, CKxString objectName, CKxString functionName, const char* format,
                 ...)
{
    char message[1024];
    // A null format thus stores and traces an empty message.
    message[0] = 0;
    if (format)
    {
        va_list args;
        va_start(args, format);
        vsnprintf(message, sizeof message, format, args);
        va_end(args);
    }
    storeLastError(code, CKxString(message));
    const char* object = objectName.GetString();
    const char* function = functionName.GetString();
    g_debugTrace.Trace(0, TraceMaskError, 0, "%s; %s; %s", object ? object : "",
                       function ? function : "", message);
}
