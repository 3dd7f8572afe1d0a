// The library's one layer over the operating system: module loading, events, thread ids,
// debugger output, environment, paths, clocks and a few text helpers.
#pragma once

#include <cstdio>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

namespace KxPlatform
{

// --- producer search path ----------------------------------------------------------------

// The GenTL producer search-path variable of this build's pointer width.
constexpr const char* kGenTLPathVariable =
    sizeof(void*) == 8 ? "GENICAM_GENTL64_PATH" : "GENICAM_GENTL32_PATH";
// Separator of entries in search-path variables (GenTL path, PATH).
constexpr char kPathListSeparator = ':';

// --- modules -----------------------------------------------------------------------------

using ModuleHandle = void*;
// Error code of a module file that does not exist (nothing at the path, or a path through a
// file).
constexpr int kModuleNotFound = 126;
// Error code of every other load failure (the loader's text tells why).
constexpr int kModuleLoadFailed = -1;

// Loads a module (RTLD_NOW | RTLD_LOCAL); a path without "/" names a file in the working
// directory. On failure returns null, sets errorCode to kModuleNotFound or kModuleLoadFailed
// and errorText to the loader's message.
ModuleHandle LoadModule(const char* path, int& errorCode, std::string& errorText);
// Loads a module named without a folder by the loader's search (the run path, LD_LIBRARY_PATH,
// the system's folders). On failure returns null, sets errorCode to kModuleLoadFailed
// (kModuleNotFound for an empty name) and errorText to the loader's message.
ModuleHandle LoadModuleBySearch(const char* name, int& errorCode, std::string& errorText);
// Address of an exported symbol, or null.
void* FindSymbol(ModuleHandle module, const char* name);
// Unloads a module; true on success.
bool UnloadModule(ModuleHandle module);
// The function UnloadModule calls with the handle before it unloads a module (one for the
// process; null: none), so that whatever was looked up in the module can be forgotten.
void SetModuleUnloadObserver(void (*observer)(ModuleHandle));

// --- events ------------------------------------------------------------------------------

constexpr uint32_t kWaitInfinite = 0xFFFFFFFFu;
struct EventWaiter;

// Manual- or auto-reset event. An auto-reset event is reset by the wait it releases.
class CEvent
{
public:
    explicit CEvent(bool manualReset, bool initiallySignalled = false);
    ~CEvent();
    CEvent(const CEvent&) = delete;
    CEvent& operator=(const CEvent&) = delete;

    void Set();
    void Reset();
    bool IsSignalled() const;
    // True when the event was signalled within timeoutMs (kWaitInfinite: no limit).
    bool Wait(uint32_t timeoutMs);
    // Waits until one of the events is signalled; returns its index (the lowest one when
    // several are), or -1 after timeoutMs.
    static int WaitAny(CEvent* const* events, size_t count, uint32_t timeoutMs);

private:
    bool TryConsume();
    void AddWaiter(EventWaiter* waiter);
    void RemoveWaiter(EventWaiter* waiter);

    mutable std::mutex lock;
    std::condition_variable changed;
    std::vector<EventWaiter*> waiters;
    bool manual;
    bool signalled;
};

// --- threads and clocks ------------------------------------------------------------------

// The kernel thread id of the calling thread (for texts).
uint32_t CurrentThreadId();
// A number unique to the calling thread for the life of the process (never reused).
uint64_t CurrentThreadSerial();
void SleepMs(uint32_t ms);
// Monotonic milliseconds.
uint64_t TickCountMs();
// Bytes of the calling thread's stack left below the caller's frame, and the stack's whole
// size; SIZE_MAX when the stack's bounds are unknown.
size_t StackRoomLeft();
size_t StackSize();

// --- memory ------------------------------------------------------------------------------

// Size and alignment of the blocks MapLargeBlock hands out by default: a huge page where the
// system offers them.
constexpr size_t kLargeBlockSize = 2u * 1024u * 1024u;
// The other size MapLargeBlock hands out (and its alignment): half a large block, on small
// pages.
constexpr size_t kMediumBlockSize = 1024u * 1024u;
// Blocks given back that are kept for reuse, at most: large ones (256 MB, whose pages the
// system may take back) and medium ones (16 MB, kept with their pages).
constexpr size_t kLargeBlocksKept = 128;
constexpr size_t kMediumBlocksKept = 16;
// A block of size bytes (kLargeBlockSize: on a huge page where the system offers them, one
// page fault for the whole block; or kMediumBlockSize): one of that size given back earlier
// when one is kept (its contents are undefined), else fresh memory; null when the system has
// none or size is neither.
void* MapLargeBlock(size_t size = kLargeBlockSize);
// Gives a block of MapLargeBlock(size) back: kept for the next MapLargeBlock of its size while
// fewer than its limit of kept blocks are kept, else unmapped. Null: nothing.
void UnmapLargeBlock(void* block, size_t size = kLargeBlockSize);
// Observer of the large blocks: called with +size after a block is handed out and with -size
// before one is given back (memory accounting of benchmarks); null: none.
void SetLargeBlockObserver(void (*observer)(int64_t change));

struct LocalTime
{
    int year;  // four digits
    int month; // 1..12
    int day;   // 1..31
    int hour;
    int minute;
    int second;
    int millisecond;
    int microsecond; // 0..999999 within the second
    struct tm tm;    // the broken-down time, for strftime
};
LocalTime GetLocalTime();

// --- debugger output ---------------------------------------------------------------------

// Receiver of debugger output; tests install one to capture it.
using DebugOutputSink = void (*)(void* context, const char* text, size_t length);
// Sends text to the debugger output (standard error, one write per call).
void DebugOutput(const char* text);
void DebugOutput(const char* text, size_t length);
// Redirects the debugger output; a null sink restores standard error.
void SetDebugOutputSink(DebugOutputSink sink, void* context);

// --- environment (all access under one lock) ---------------------------------------------

// True when the variable is set; its value in value (empty otherwise).
bool GetEnv(const char* name, std::string& value);
bool SetEnv(const char* name, const char* value);
bool UnsetEnv(const char* name);

// --- paths -------------------------------------------------------------------------------

// Longest path the library uses; longer paths are refused, never cut.
constexpr size_t kMaxPath = 4095;
bool PathTooLong(const std::string& path);
// a + "/" + b (no doubled separator).
std::string JoinPath(const std::string& a, const std::string& b);
// The part after the last "/" (the whole text when there is none).
std::string FileNamePart(const std::string& path);
// The part before the last "/" (empty when there is none; "/" for the root).
std::string DirectoryPart(const std::string& path);
// Extension of the file-name part with its dot, or empty.
std::string ExtensionPart(const std::string& path);
bool FileExists(const std::string& path);
bool IsRegularFile(const std::string& path);
// Opens path with open(2) flags (a new file gets mode 0666) without blocking and, unless
// followLink, without following a symlink at the path itself: -1 with errno set for a symlink
// (ELOOP), for anything but a regular file (EINVAL) or another failure. The descriptor blocks as
// usual once open.
int OpenRegularFile(const std::string& path, int flags, bool followLink = false);
// The same as a stream, with the fopen modes "rb", "rb+", "wb" and "ab"; null on failure.
FILE* OpenRegularStream(const std::string& path, const char* mode, bool followLink = false);
bool IsDirectory(const std::string& path);
// True when both paths name one existing file (links and other spellings followed);
// false when either cannot be looked at.
bool SameFile(const std::string& a, const std::string& b);
// The working directory; empty when it cannot be read.
std::string CurrentDirectory();
// Absolute, lexically normalised form of path ("." and ".." resolved, no symlinks);
// empty when it cannot be formed or is too long.
std::string FullPath(const std::string& path);
// $TEMP, else $TMPDIR, else /tmp.
std::string TempFolder();
// The local application-data folder: $LOCALAPPDATA, else $USERPROFILE/Local Settings/
// Application Data, else $XDG_DATA_HOME, else $HOME/.local/share.
std::string LocalAppDataFolder();

// --- process and texts -------------------------------------------------------------------

// First string of /proc/self/cmdline; empty when it cannot be read.
std::string ProcessFirstArgument();
// File-name part of the first argument.
std::string ExecutableFileName();
// Pointer as 16 upper-case hex digits without prefix ("0x%s" gives "0x00007F3A12345678").
std::string PointerText(const void* p);
// Demangled class name ("INodeIface"); the raw name when it cannot be demangled.
std::string DemangledName(const char* mangled);
std::string DemangledName(const std::type_info& type);

} // namespace KxPlatform
