/*
 * Wraps the Linux loader, memory, clock, file and environment calls in small functions that report
 * failure through their results, and supplies an event that threads can wait for singly or in
 * groups. A group wait registers one waiter with each of its events, polls them, then sleeps until
 * a Set wakes that waiter. The state shared between threads is split by area: an event has its own
 * lock, while the kept memory blocks, the debug output and the environment have one lock each. The
 * observers for unloads and large blocks are atomic pointers that are called without a lock. The
 * path functions build on each other, with FullPath resting on CurrentDirectory and JoinPath.
 */
#include "sharedlibs/Platform.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <mutex>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace KxPlatform
{

// --- modules -----------------------------------------------------------------------------

namespace
{
// dlopen with the loader's text on failure.
ModuleHandle openModule(const char* file, int& errorCode, std::string& errorText)
{
    // RTLD_NOW makes an unresolved symbol fail here, with a text to report, instead of at some
    // later call. RTLD_LOCAL keeps the module's symbols from resolving those of libraries loaded
    // after it.
    void* handle = dlopen(file, RTLD_NOW | RTLD_LOCAL);
    if (!handle)
    {
        // dlerror hands out its message once and then clears it, so the pointer is kept for both
        // the test and the copy.
        const char* text = dlerror();
        errorCode = kModuleLoadFailed;
        errorText = text ? text : "unknown loader error";
    }
    return handle;
}
} // namespace

ModuleHandle LoadModule(const char* path, int& errorCode, std::string& errorText)
{
    errorCode = 0;
    errorText.clear();
    struct stat st;
    if (!path || !*path || stat(path, &st) != 0)
    {
        // errno is read before the strings below are built, since their allocations may change it.
        // For a null or empty path stat did not run, so ENOENT stands in.
        const int error = path && *path ? errno : ENOENT;
        // Only a file that is not there is not found; one that cannot be looked at (no access,
        // a link loop) fails to load.
        errorCode = error == ENOENT || error == ENOTDIR ? kModuleNotFound : kModuleLoadFailed;
        errorText =
            std::string("cannot open module ") + (path ? path : "(null)") + ": " + strerror(error);
        return nullptr;
    }
    // A name without "/" would make the loader search its library path instead of loading
    // the file just checked.
    const std::string file = strchr(path, '/') ? std::string(path) : std::string("./") + path;
    return openModule(file.c_str(), errorCode, errorText);
}

// The name goes to the loader unchecked: one without "/" is searched for in the library path. A
// library that is not found therefore reports kModuleLoadFailed; kModuleNotFound means a null or
// empty name here.
ModuleHandle LoadModuleBySearch(const char* name, int& errorCode, std::string& errorText)
{
    errorCode = 0;
    errorText.clear();
    if (!name || !*name)
    {
        errorCode = kModuleNotFound;
        errorText = "cannot open module (null)";
        return nullptr;
    }
    return openModule(name, errorCode, errorText);
}

void* FindSymbol(ModuleHandle module, const char* name)
{
    // With glibc a null handle means RTLD_DEFAULT, so dlsym would search the global symbols
    // instead of failing.
    if (!module || !name)
        return nullptr;
    return dlsym(module, name);
}

namespace
{
std::atomic<void (*)(ModuleHandle)> g_unloadObserver{nullptr};
}

bool UnloadModule(ModuleHandle module)
{
    if (!module)
        return false;
    // The observer runs before dlclose, while the module's code and data are still mapped. It is
    // told even if dlclose then fails, and also when other references keep the module loaded.
    if (auto observer = g_unloadObserver.load())
        observer(module);
    return dlclose(module) == 0;
}

void SetModuleUnloadObserver(void (*observer)(ModuleHandle))
{
    g_unloadObserver.store(observer);
}

// --- events ------------------------------------------------------------------------------

struct EventWaiter
{
    std::mutex lock;
    std::condition_variable wake;
    // Remembers a Set that arrives while the waiting thread is polling and not yet asleep, so the
    // wake-up is not lost. Guarded by lock.
    bool signalled = false;
};

CEvent::CEvent(bool manualReset, bool initiallySignalled)
    : manual(manualReset), signalled(initiallySignalled)
{
}

CEvent::~CEvent() = default;

// Takes the event's lock first and a waiter's lock second; code that holds a waiter's lock must
// not call into an event.
void CEvent::Set()
{
    std::lock_guard<std::mutex> guard(lock);
    signalled = true;
    // A manual event stays signalled, so all its waiting threads may pass. An automatic one is
    // used up by the first thread through, so waking more would be pointless.
    if (manual)
        changed.notify_all();
    else
        changed.notify_one();
    for (EventWaiter* w : waiters)
    {
        std::lock_guard<std::mutex> wg(w->lock);
        w->signalled = true;
        w->wake.notify_one();
    }
}

void CEvent::Reset()
{
    std::lock_guard<std::mutex> guard(lock);
    signalled = false;
}

bool CEvent::IsSignalled() const
{
    std::lock_guard<std::mutex> guard(lock);
    return signalled;
}

// True means the signal was seen and, for an automatic event, used up. A timeout of 0 just tests
// the state. After a timeout the event is left as it was.
bool CEvent::Wait(uint32_t timeoutMs)
{
    std::unique_lock<std::mutex> guard(lock);
    auto ready = [this] { return signalled; };
    if (timeoutMs == kWaitInfinite)
        changed.wait(guard, ready);
    else if (!changed.wait_for(guard, std::chrono::milliseconds(timeoutMs), ready))
        return false;
    if (!manual)
        signalled = false;
    return true;
}

// Test and clear happen under one lock, so a single signal of an automatic event goes to one
// thread even when several try at once.
bool CEvent::TryConsume()
{
    std::lock_guard<std::mutex> guard(lock);
    if (!signalled)
        return false;
    if (!manual)
        signalled = false;
    return true;
}

void CEvent::AddWaiter(EventWaiter* waiter)
{
    std::lock_guard<std::mutex> guard(lock);
    waiters.push_back(waiter);
}

// Taking the lock waits for a Set that is walking the list; once this returns, the event no longer
// touches the waiter. Duplicates go too, so listing an event twice in WaitAny is harmless here.
void CEvent::RemoveWaiter(EventWaiter* waiter)
{
    std::lock_guard<std::mutex> guard(lock);
    waiters.erase(std::remove(waiters.begin(), waiters.end(), waiter), waiters.end());
}

// Returns the index of the event that ended the wait, or -1 for a timeout or an empty list. The
// lowest index wins and the others keep their signals: with events 0 and 2 set, the result is 0
// and event 2 is still set for the next call. The entries must not be null and must outlive the
// call.
int CEvent::WaitAny(CEvent* const* events, size_t count, uint32_t timeoutMs)
{
    if (!events || count == 0)
        return -1;
    EventWaiter waiter;
    // Registration comes before the first poll; a Set between a poll and the sleep would otherwise
    // go unnoticed until the timeout.
    for (size_t i = 0; i < count; ++i)
        events[i]->AddWaiter(&waiter);
    // Fixed once, so wake-ups whose signal another thread took first do not lengthen the wait. It
    // goes unused for kWaitInfinite.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    int result = -1;
    for (;;)
    {
        for (size_t i = 0; i < count && result < 0; ++i)
        {
            if (events[i]->TryConsume())
                result = int(i);
        }
        if (result >= 0)
            break;
        std::unique_lock<std::mutex> guard(waiter.lock);
        if (timeoutMs == kWaitInfinite)
            waiter.wake.wait(guard, [&] { return waiter.signalled; });
        else if (!waiter.wake.wait_until(guard, deadline, [&] { return waiter.signalled; }))
        {
            // TryConsume takes an event's lock, and Set holds that lock while it takes the
            // waiter's; keeping the waiter's lock here could deadlock. The last poll still catches
            // an event set right at the deadline.
            guard.unlock();
            for (size_t i = 0; i < count && result < 0; ++i)
            {
                if (events[i]->TryConsume())
                    result = int(i);
            }
            break;
        }
        // Cleared before the next poll, so a Set during that poll raises it again and the
        // following wait returns at once.
        waiter.signalled = false;
    }
    // The waiter lives on this stack frame, so no event may still point to it on return.
    for (size_t i = 0; i < count; ++i)
        events[i]->RemoveWaiter(&waiter);
    return result;
}

// --- threads and clocks ------------------------------------------------------------------

uint32_t CurrentThreadId()
{
    return static_cast<uint32_t>(syscall(SYS_gettid));
}

// Numbers threads from 1 in the order of their first call here. Unlike the kernel's thread id, a
// serial is not handed to a later thread once its owner has ended.
uint64_t CurrentThreadSerial()
{
    static std::atomic<uint64_t> next{1};
    thread_local uint64_t serial = next.fetch_add(1);
    return serial;
}

namespace
{
// The part of the calling thread's stack a frame may use (above the guard area); both 0 when
// unknown.
struct StackBounds
{
    uintptr_t floor = 0;
    size_t size = 0;
};

const StackBounds& threadStack()
{
    // Worked out once per thread, because pthread_getattr_np is too costly for a check made often.
    thread_local const StackBounds bounds = []
    {
        StackBounds b;
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) != 0)
            return b;
        void* low = nullptr;
        size_t size = 0;
        size_t guard = 0;
        if (pthread_attr_getstack(&attr, &low, &size) == 0 &&
            pthread_attr_getguardsize(&attr, &guard) == 0 && size > guard)
        {
            // With low 0x10000, size 0x8000 and guard 0x1000, the floor is 0x11000 and the usable
            // size 0x7000.
            b.floor = reinterpret_cast<uintptr_t>(low) + guard;
            b.size = size - guard;
        }
        pthread_attr_destroy(&attr);
        return b;
    }();
    return bounds;
}
} // namespace

// The stack grows down, so the room is the distance from this frame to the floor. Unknown bounds
// give SIZE_MAX, which lets a test for enough room pass; a frame at or below the floor gives 0
// instead of wrapping round.
size_t StackRoomLeft()
{
    const uintptr_t floor = threadStack().floor;
    const uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (floor == 0)
        return SIZE_MAX;
    return here > floor ? here - floor : 0;
}

size_t StackSize()
{
    const StackBounds& b = threadStack();
    return b.floor == 0 ? SIZE_MAX : b.size;
}

namespace
{
std::atomic<void (*)(int64_t)> g_largeBlockObserver{nullptr};

// A size MapLargeBlock hands out, with the blocks of it given back and kept.
struct BlockKind
{
    // Must be a power of two: mapFreshLargeBlock aligns with a mask made from it.
    size_t size;
    size_t keptAtMost;
    // On huge pages, which the system may take back while the block is kept; the other kind
    // keeps its pages, so the next mid-size build writes to them without fresh ones cleared.
    bool large;
    std::vector<void*> kept;
};

// The kinds of blocks; made once and never ended, so arenas that end at exit still find it.
struct KeptLargeBlocks
{
    KeptLargeBlocks()
    {
        // Room for the full quota up front means that giving a block back does not allocate memory
        // while the lock is held.
        for (BlockKind& kind : kinds)
            kind.kept.reserve(kind.keptAtMost);
    }
    std::mutex lock;
    BlockKind kinds[2] = {{kLargeBlockSize, kLargeBlocksKept, true, {}},
                          {kMediumBlockSize, kMediumBlocksKept, false, {}}};
};

KeptLargeBlocks& keptLargeBlocks()
{
    static KeptLargeBlocks* kept = new KeptLargeBlocks;
    return *kept;
}

// The kind of blocks of size, or null for a size not handed out.
BlockKind* kindOfSize(KeptLargeBlocks& kept, size_t size)
{
    // Read without the lock, which works because the sizes do not change after construction; the
    // kept lists do need it.
    for (BlockKind& kind : kept.kinds)
        if (kind.size == size)
            return &kind;
    return nullptr;
}

void* mapFreshLargeBlock(const BlockKind& kind)
{
    // Mapped with room to align the block on its size; the rest is given back.
    const size_t size = kind.size;
    void* raw = mmap(nullptr, 2 * size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED)
        return nullptr;
    const uintptr_t start = reinterpret_cast<uintptr_t>(raw);
    // Rounds up to a multiple of size. For size 0x200000 and start 0x1234000 the block begins at
    // 0x1400000; 0x1CC000 bytes before it and 0x34000 bytes after it are unmapped.
    const uintptr_t aligned = (start + size - 1) & ~static_cast<uintptr_t>(size - 1);
    if (aligned > start)
        munmap(raw, aligned - start);
    if (start + size > aligned)
        munmap(reinterpret_cast<void*>(aligned + size), start + size - aligned);
    void* block = reinterpret_cast<void*>(aligned);
#ifdef MADV_HUGEPAGE
    // The result is ignored because this is a hint: without huge pages the block works on ordinary
    // ones.
    if (kind.large)
        madvise(block, size, MADV_HUGEPAGE);
#endif
    return block;
}
} // namespace

// Returns a block aligned on its size, or null for a size of no kind or when mapping fails. A
// reused block may still hold old data, so callers cannot count on zeros. It goes back through
// UnmapLargeBlock with the same size.
void* MapLargeBlock(size_t size)
{
    KeptLargeBlocks& kept = keptLargeBlocks();
    BlockKind* kind = kindOfSize(kept, size);
    if (!kind)
        return nullptr;
    // A kept block spares the system clearing fresh pages.
    void* block = nullptr;
    {
        std::lock_guard<std::mutex> guard(kept.lock);
        if (!kind->kept.empty())
        {
            block = kind->kept.back();
            kind->kept.pop_back();
        }
    }
    if (!block)
        block = mapFreshLargeBlock(*kind);
    if (!block)
        return nullptr;
    // Reported for reused blocks as well, and taken back in UnmapLargeBlock even when the block is
    // kept. The sum of the changes is thus the memory in callers' hands, without the kept blocks.
    if (auto observer = g_largeBlockObserver.load())
        observer(static_cast<int64_t>(size));
    return block;
}

void UnmapLargeBlock(void* block, size_t size)
{
    KeptLargeBlocks& kept = keptLargeBlocks();
    BlockKind* kind = kindOfSize(kept, size);
    if (!block || !kind)
        return;
    if (auto observer = g_largeBlockObserver.load())
        observer(-static_cast<int64_t>(size));
#ifdef MADV_FREE
    // The system takes the pages when it needs memory; the next write keeps them.
    if (kind->large)
        madvise(block, size, MADV_FREE);
#endif
    {
        // The block is listed after the madvise above. Once listed, another thread may take it and
        // write to it, and MADV_FREE at that point could discard those writes.
        std::lock_guard<std::mutex> guard(kept.lock);
        if (kind->kept.size() < kind->keptAtMost)
        {
            kind->kept.push_back(block);
            return;
        }
    }
    munmap(block, size);
}

void SetLargeBlockObserver(void (*observer)(int64_t change))
{
    g_largeBlockObserver.store(observer);
}

void SleepMs(uint32_t ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// CLOCK_MONOTONIC does not jump when the system time is set, so differences of two results measure
// elapsed time. 5 s and 250999999 ns give 5250.
uint64_t TickCountMs()
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

LocalTime GetLocalTime()
{
    struct timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    LocalTime t{};
    time_t seconds = ts.tv_sec;
    localtime_r(&seconds, &t.tm);
    t.year = t.tm.tm_year + 1900;
    t.month = t.tm.tm_mon + 1;
    t.day = t.tm.tm_mday;
    t.hour = t.tm.tm_hour;
    t.minute = t.tm.tm_min;
    t.second = t.tm.tm_sec;
    // Both fractions count from the start of the second and overlap: 123456789 ns give microsecond
    // 123456 and millisecond 123.
    t.microsecond = int(ts.tv_nsec / 1000);
    t.millisecond = t.microsecond / 1000;
    return t;
}

// --- debugger output ---------------------------------------------------------------------

namespace
{
// Plain data: usable at any time of start-up and tear-down.
std::mutex g_outputLock;
DebugOutputSink g_outputSink = nullptr;
void* g_outputContext = nullptr;
std::mutex g_envLock;
} // namespace

void DebugOutput(const char* text)
{
    if (text)
        DebugOutput(text, strlen(text));
}

// The length decides, so the text may hold zero bytes and needs no terminator. The sink runs under
// g_outputLock and must not call DebugOutput or SetDebugOutputSink itself, as the lock is not
// recursive.
void DebugOutput(const char* text, size_t length)
{
    if (!text)
        return;
    std::lock_guard<std::mutex> guard(g_outputLock);
    if (g_outputSink)
    {
        g_outputSink(g_outputContext, text, length);
        return;
    }
    while (length > 0)
    {
        // write may take just a part: if 10 of 25 bytes go out, the next round sends the other 15.
        // An interrupted call is repeated; on other errors the rest of the text is dropped.
        ssize_t n = ::write(STDERR_FILENO, text, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        text += n;
        length -= size_t(n);
    }
}

// Waits for output in progress, so after the return the former sink is no longer running and its
// context may be released. A null sink brings back standard error.
void SetDebugOutputSink(DebugOutputSink sink, void* context)
{
    std::lock_guard<std::mutex> guard(g_outputLock);
    g_outputSink = sink;
    g_outputContext = sink ? context : nullptr;
}

// --- environment -------------------------------------------------------------------------

bool GetEnv(const char* name, std::string& value)
{
    // An unset variable leaves value empty and returns false; one set to an empty text also leaves
    // it empty but returns true.
    value.clear();
    if (!name || !*name)
        return false;
    std::lock_guard<std::mutex> guard(g_envLock);
    const char* v = getenv(name);
    if (!v)
        return false;
    // Copied under the lock, since a later SetEnv or UnsetEnv may invalidate the pointer from
    // getenv.
    value = v;
    return true;
}

bool SetEnv(const char* name, const char* value)
{
    if (!name || !*name || strchr(name, '=') || !value)
        return false;
    std::lock_guard<std::mutex> guard(g_envLock);
    return setenv(name, value, 1) == 0;
}

bool UnsetEnv(const char* name)
{
    if (!name || !*name || strchr(name, '='))
        return false;
    std::lock_guard<std::mutex> guard(g_envLock);
    return unsetenv(name) == 0;
}

// --- paths -------------------------------------------------------------------------------

bool PathTooLong(const std::string& path)
{
    return path.size() > kMaxPath;
}

// Puts one "/" between the parts where either brings its own: "a/" and "/b" give "a/b". An
// absolute b does not replace a: "/a" and "/b" give "/a/b".
std::string JoinPath(const std::string& a, const std::string& b)
{
    if (a.empty())
        return b;
    if (b.empty())
        return a;
    if (a.back() == '/')
        return b.front() == '/' ? a + b.substr(1) : a + b;
    return b.front() == '/' ? a + b : a + "/" + b;
}

std::string FileNamePart(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// "x" gives an empty text, "/x" gives "/" and "a/b/" gives "a/b".
std::string DirectoryPart(const std::string& path)
{
    size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return std::string();
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::string ExtensionPart(const std::string& path)
{
    std::string name = FileNamePart(path);
    size_t dot = name.rfind('.');
    // The dot is part of the result: "a.tar.gz" gives ".gz". A leading dot marks a hidden file,
    // not an extension, so ".profile" gives an empty text.
    return (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot);
}

bool FileExists(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0;
}

bool IsRegularFile(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

int OpenRegularFile(const std::string& path, int flags, bool followLink)
{
    // O_NONBLOCK keeps the open from hanging on a pipe that has no partner. The type is then
    // checked on the descriptor, so it holds for the file really opened even if the path changes
    // meanwhile.
    const int fd =
        open(path.c_str(), flags | (followLink ? 0 : O_NOFOLLOW) | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0)
        return -1;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
    {
        close(fd);
        // Set after close, which may change errno itself.
        errno = EINVAL;
        return -1;
    }
    // The flag was needed for the open alone; callers get a descriptor in blocking mode.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

FILE* OpenRegularStream(const std::string& path, const char* mode, bool followLink)
{
    const std::string m = mode;
    // The mode must match one of these four texts exactly; others, such as "r" or "w+b", fail with
    // EINVAL before a file is touched.
    const int flags = m == "rb"    ? O_RDONLY
                      : m == "rb+" ? O_RDWR
                      : m == "wb"  ? O_WRONLY | O_CREAT | O_TRUNC
                      : m == "ab"  ? O_WRONLY | O_CREAT | O_APPEND
                                   : -1;
    if (flags < 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    const int fd = OpenRegularFile(path, flags, followLink);
    if (fd < 0)
        return nullptr;
    // On success the stream owns the descriptor and fclose closes it; on failure it is still ours
    // to close.
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr)
        close(fd);
    return stream;
}

bool IsDirectory(const std::string& path)
{
    struct stat st;
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Compares device and inode, so hard links and symbolic links to one file count as the same. If
// either path cannot be looked up the result is false.
bool SameFile(const std::string& a, const std::string& b)
{
    struct stat first;
    struct stat second;
    return !a.empty() && !b.empty() && stat(a.c_str(), &first) == 0 &&
           stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

std::string CurrentDirectory()
{
    std::vector<char> buf(kMaxPath + 1);
    if (!getcwd(buf.data(), buf.size()))
        return std::string();
    return std::string(buf.data());
}

// Works on the text alone: links are not resolved and the path need not exist. "/a/./b/../c" gives
// "/a/c". The result is empty for an empty path, an unknown current directory or a result that is
// too long.
std::string FullPath(const std::string& path)
{
    if (path.empty())
        return std::string();
    std::string whole = path;
    if (path.front() != '/')
    {
        std::string cwd = CurrentDirectory();
        if (cwd.empty())
            return std::string();
        whole = JoinPath(cwd, path);
    }
    std::vector<std::string> parts;
    size_t pos = 0;
    while (pos <= whole.size())
    {
        size_t next = whole.find('/', pos);
        if (next == std::string::npos)
            next = whole.size();
        std::string part = whole.substr(pos, next - pos);
        if (part == "..")
        {
            // At the root there is nothing left to remove, so "/../a" gives "/a".
            if (!parts.empty())
                parts.pop_back();
        }
        else if (!part.empty() && part != ".")
            parts.push_back(part);
        pos = next + 1;
    }
    std::string result;
    for (const std::string& p : parts)
        result += "/" + p;
    if (result.empty())
        result = "/";
    // Checked after the dots are resolved, so a long input that shrinks enough is accepted.
    if (PathTooLong(result))
        return std::string();
    return result;
}

std::string TempFolder()
{
    std::string v;
    if (GetEnv("TEMP", v) && !v.empty())
        return v;
    if (GetEnv("TMPDIR", v) && !v.empty())
        return v;
    return "/tmp";
}

// The first variable with a text wins, and the folder is not checked for existence. Callers must
// expect an empty result when none of the four is set.
std::string LocalAppDataFolder()
{
    std::string v;
    if (GetEnv("LOCALAPPDATA", v) && !v.empty())
        return v;
    if (GetEnv("USERPROFILE", v) && !v.empty())
        return JoinPath(v, "Local Settings/Application Data");
    if (GetEnv("XDG_DATA_HOME", v) && !v.empty())
        return v;
    if (GetEnv("HOME", v) && !v.empty())
        return JoinPath(v, ".local/share");
    return std::string();
}

// --- process and texts -------------------------------------------------------------------

std::string ProcessFirstArgument()
{
    int fd = open("/proc/self/cmdline", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    std::string result;
    char buf[512];
    for (;;)
    {
        ssize_t n = read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        // The kernel separates the arguments with zero bytes, so the first zero ends the first
        // argument; without one in this buffer the reading goes on.
        const char* end = static_cast<const char*>(memchr(buf, 0, size_t(n)));
        if (end)
        {
            result.append(buf, size_t(end - buf));
            break;
        }
        result.append(buf, size_t(n));
        if (result.size() > kMaxPath)
            break;
    }
    close(fd);
    return result;
}

std::string ExecutableFileName()
{
    return FileNamePart(ProcessFirstArgument());
}

std::string PointerText(const void* p)
{
    char buf[17];
    // Sixteen digits and the terminator fill buf exactly: 0x1AB gives "00000000000001AB", and null
    // gives sixteen zeros.
    snprintf(buf, sizeof buf, "%016llX",
             static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    return buf;
}

std::string DemangledName(const char* mangled)
{
    if (!mangled)
        return std::string();
    int status = 0;
    // The result comes from malloc, hence free on both paths. "_Z3foov" gives "foo()"; a text that
    // is no mangled name is returned unchanged.
    char* name = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    if (status != 0 || !name)
    {
        free(name);
        return mangled;
    }
    std::string result(name);
    free(name);
    return result;
}

std::string DemangledName(const std::type_info& type)
{
    return DemangledName(type.name());
}

} // namespace KxPlatform
