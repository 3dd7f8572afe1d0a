/*
 * Exercises the KxPlatform functions against the real system: modules, events, threads, clock,
 * debug output, environment, paths, folders, names and large blocks. The working directory, the
 * debug sink, the environment and the block observer belong to the whole process, so a test that
 * changes one of them puts it back before it ends. Where a second thread writes plain variables,
 * the test joins it before reading them; loops that run alongside a thread poll an atomic instead.
 * Expected failures are checked through return values and output arguments, not exceptions.
 */
#include "sharedlibs/Platform.h"

#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <ostream>

#include <atomic>
#include <chrono>
#include <cstring>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>

using namespace KxPlatform;

namespace
{
// The virtual destructor makes the type polymorphic, so typeid on a reference looks up the
// object's dynamic type at run time.
struct SomeClass
{
    virtual ~SomeClass() = default;
};
} // namespace

TEST(PlatformModuleTest, MissingFileIsError126)
{
    int code = 0;
    std::string text;
    EXPECT_EQ(nullptr, LoadModule("/nonexistent/dir/producer.cti", code, text));
    EXPECT_EQ(kModuleNotFound, code);
    EXPECT_EQ(nullptr, LoadModule(nullptr, code, text));
    EXPECT_EQ(kModuleNotFound, code);
}

// The file exists but is no shared object, so the code must differ from the one for a missing
// file, and the text must name the file that was refused.
TEST(PlatformModuleTest, OtherFailureKeepsLoaderText)
{
    TempDir temp;
    std::string fake = temp / "fake.cti";
    ASSERT_TRUE(TempDir::WriteFile(fake, "not a shared object"));
    int code = 0;
    std::string text;
    EXPECT_EQ(nullptr, LoadModule(fake.c_str(), code, text));
    EXPECT_EQ(kModuleLoadFailed, code);
    EXPECT_NE(std::string::npos, text.find("fake.cti")) << text;
}

TEST(PlatformModuleTest, LoadsAndLooksUpSymbols)
{
    // The first path that exists decides the test, which returns from inside the loop; the skip at
    // the end is reached only when neither file is there.
    const char* candidates[] = {"/lib/x86_64-linux-gnu/libz.so.1",
                                "/usr/lib/x86_64-linux-gnu/libz.so.1"};
    for (const char* path : candidates)
    {
        if (!FileExists(path))
            continue;
        // Starts at a value that is not success, so the 0 expected below proves that a successful
        // load writes the code.
        int code = -5;
        std::string text;
        ModuleHandle m = LoadModule(path, code, text);
        ASSERT_NE(nullptr, m) << text;
        EXPECT_EQ(0, code);
        EXPECT_NE(nullptr, FindSymbol(m, "zlibVersion"));
        EXPECT_EQ(nullptr, FindSymbol(m, "noSuchFunction_kx"));
        EXPECT_EQ(nullptr, FindSymbol(m, nullptr));
        EXPECT_TRUE(UnloadModule(m));
        EXPECT_FALSE(UnloadModule(nullptr));
        return;
    }
    GTEST_SKIP() << "libz.so.1 not found";
}

TEST(PlatformModuleTest, NameWithoutSlashIsTheFileInTheWorkingDirectory)
{
    TempDir temp;
    // Not a shared object: the loader must try this very file, not search its library path.
    ASSERT_TRUE(TempDir::WriteFile(temp / "libz.so.1", "not a shared object"));
    // The old directory is saved first and restored right after the load, ahead of the checks on
    // the result, because relative paths in the whole process depend on it.
    std::string saved = CurrentDirectory();
    ASSERT_EQ(0, chdir(temp.Path().c_str()));
    int code = 0;
    std::string text;
    ModuleHandle m = LoadModule("libz.so.1", code, text);
    ASSERT_EQ(0, chdir(saved.c_str()));
    EXPECT_EQ(nullptr, m);
    // A handle here means the expectation above has already failed; it is released so that the
    // wrong library does not stay loaded for later tests.
    if (m)
        UnloadModule(m);
    EXPECT_EQ(kModuleLoadFailed, code);
    // The leading ./ shows how the search is avoided: a name with a slash is opened as a path, a
    // bare one is looked up in the library path.
    EXPECT_NE(std::string::npos, text.find("./libz.so.1")) << text;
}

// With true as first argument a wait does not use up the signal, so two waits succeed after one
// Set, and only Reset ends it.
TEST(PlatformEventTest, ManualResetStaysSignalled)
{
    CEvent e(true);
    EXPECT_FALSE(e.Wait(0));
    e.Set();
    EXPECT_TRUE(e.Wait(0));
    EXPECT_TRUE(e.Wait(0));
    e.Reset();
    EXPECT_FALSE(e.Wait(10));
}

TEST(PlatformEventTest, AutoResetReleasesOneWait)
{
    // The second argument creates the event already signalled. The first wait takes that signal,
    // which leaves nothing for the second.
    CEvent e(false, true);
    EXPECT_TRUE(e.Wait(0));
    EXPECT_FALSE(e.Wait(0));
    EXPECT_FALSE(e.IsSignalled());
}

TEST(PlatformEventTest, WaitWakesOnSetFromOtherThread)
{
    CEvent e(false);
    std::thread t(
        [&]
        {
            SleepMs(20);
            e.Set();
        });
    // It does not matter whether Set comes before or during this wait, since the signal stays
    // until a wait takes it. The wait has no limit, so a lost wake-up shows as a hang.
    EXPECT_TRUE(e.Wait(kWaitInfinite));
    t.join();
}

TEST(PlatformEventTest, WaitAnyReturnsSignalledIndex)
{
    CEvent stop(true);
    CEvent data(false);
    // The position in this array is both the return value and the priority: stop is 0, data is 1.
    CEvent* events[] = {&stop, &data};
    EXPECT_EQ(-1, CEvent::WaitAny(events, 2, 10));
    data.Set();
    EXPECT_EQ(1, CEvent::WaitAny(events, 2, 10));
    EXPECT_EQ(-1, CEvent::WaitAny(events, 2, 0)) << "auto reset consumed";
    std::thread t(
        [&]
        {
            SleepMs(20);
            stop.Set();
        });
    EXPECT_EQ(0, CEvent::WaitAny(events, 2, kWaitInfinite));
    t.join();
    data.Set();
    // Both events are signalled here: stop is manual reset and still set from the thread, data was
    // set just above. Index 0 wins.
    EXPECT_EQ(0, CEvent::WaitAny(events, 2, 0)) << "lowest index first";
    EXPECT_EQ(-1, CEvent::WaitAny(nullptr, 0, 0));
}

// The second thread runs while the first is still alive, so the two ids are in use at the same
// time and cannot be one reused number.
TEST(PlatformThreadTest, ThreadIdsDiffer)
{
    uint32_t mine = CurrentThreadId();
    uint64_t serial = CurrentThreadSerial();
    EXPECT_EQ(serial, CurrentThreadSerial());
    uint32_t other = 0;
    uint64_t otherSerial = 0;
    std::thread t(
        [&]
        {
            other = CurrentThreadId();
            otherSerial = CurrentThreadSerial();
        });
    t.join();
    EXPECT_NE(mine, other);
    EXPECT_NE(serial, otherSerial);
}

TEST(PlatformClockTest, TickAndLocalTime)
{
    uint64_t a = TickCountMs();
    SleepMs(15);
    EXPECT_GE(TickCountMs() - a, 15u);
    LocalTime t = GetLocalTime();
    EXPECT_GE(t.year, 2020);
    EXPECT_GE(t.month, 1);
    EXPECT_LE(t.month, 12);
    EXPECT_LT(t.microsecond, 1000000);
    // The microsecond field holds the whole fraction of the second, not the rest after the
    // milliseconds: 123456 goes with millisecond 123.
    EXPECT_EQ(t.microsecond / 1000, t.millisecond);
}

namespace
{
struct Collected
{
    std::vector<std::string> parts;
};
// Sink for SetDebugOutput: context is the Collected passed at registration. The text is copied by
// its length, not up to a terminator, so a call with "abc" and 2 stores "ab".
void collect(void* context, const char* text, size_t length)
{
    static_cast<Collected*>(context)->parts.emplace_back(text, length);
}
} // namespace

TEST(PlatformDebugOutputTest, SinkReceivesEachLineWhole)
{
    Collected c;
    SetDebugOutputSink(&collect, &c);
    DebugOutput("line one\n");
    DebugOutput("abc", 2);
    DebugOutput(nullptr);
    // The sink holds the address of the local c, so it must be removed before c goes out of scope.
    SetDebugOutputSink(nullptr, nullptr);
    DebugOutput(""); // back on standard error, harmless
    EXPECT_EQ((std::vector<std::string>{"line one\n", "ab"}), c.parts);
}

TEST(PlatformEnvTest, GetSetUnset)
{
    const char* name = "KX_PLATFORM_TEST_VAR";
    std::string value = "x";
    EXPECT_FALSE(GetEnv(name, value));
    // A failed lookup empties the output instead of leaving the old "x" in it.
    EXPECT_EQ("", value);
    EXPECT_TRUE(SetEnv(name, "a:b"));
    EXPECT_TRUE(GetEnv(name, value));
    EXPECT_EQ("a:b", value);
    EXPECT_TRUE(UnsetEnv(name));
    EXPECT_FALSE(GetEnv(name, value));
    // A name that is null, empty or contains an equals sign cannot name a variable and is refused.
    EXPECT_FALSE(SetEnv("A=B", "x"));
    EXPECT_FALSE(SetEnv(nullptr, "x"));
    EXPECT_FALSE(SetEnv("", "x"));
    EXPECT_FALSE(GetEnv(nullptr, value));
}

// One thread rewrites a variable 2000 times while the other keeps reading it. Results inside the
// loop are ignored, because the variable may not exist yet; after the join the last value written,
// 1999, must be there.
TEST(PlatformEnvTest, ConcurrentAccessIsSafe)
{
    std::atomic<bool> stop{false};
    std::thread writer(
        [&]
        {
            for (int i = 0; i < 2000; ++i)
                SetEnv("KX_PLATFORM_RACE", std::to_string(i).c_str());
            stop = true;
        });
    std::string v;
    while (!stop)
        GetEnv("KX_PLATFORM_RACE", v);
    writer.join();
    EXPECT_TRUE(GetEnv("KX_PLATFORM_RACE", v));
    EXPECT_EQ("1999", v);
    UnsetEnv("KX_PLATFORM_RACE");
}

TEST(PlatformEnvTest, GenTLVariableOfThisBuild)
{
    EXPECT_STREQ(sizeof(void*) == 8 ? "GENICAM_GENTL64_PATH" : "GENICAM_GENTL32_PATH",
                 kGenTLPathVariable);
    EXPECT_EQ(':', kPathListSeparator);
}

// One path with the parts expected from it. The extension includes its dot and is empty when there
// is none.
struct PathCase
{
    const char* path;
    const char* file;
    const char* dir;
    const char* ext;
};

// GoogleTest finds this by argument-dependent lookup and shows the path in its messages instead of
// the raw bytes of the struct.
void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << "\"" << c.path << "\"";
}

class PlatformPathTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(PlatformPathTest, Parts)
{
    const PathCase& c = GetParam();
    EXPECT_EQ(c.file, FileNamePart(c.path));
    EXPECT_EQ(c.dir, DirectoryPart(c.path));
    EXPECT_EQ(c.ext, ExtensionPart(c.path));
}

// The edge cases: a dot in a directory name gives no extension, a dot that starts the file name
// does not either, and a file directly under the root has "/" as its directory, not an empty one.
INSTANTIATE_TEST_SUITE_P(Cases, PlatformPathTest,
                         ::testing::Values(PathCase{"/usr/bin/netsora", "netsora", "/usr/bin", ""},
                                           PathCase{"trace.log", "trace.log", "", ".log"},
                                           PathCase{"/a.b/c", "c", "/a.b", ""},
                                           PathCase{"/x.cti", "x.cti", "/", ".cti"},
                                           PathCase{"dir/.hidden", ".hidden", "dir", ""},
                                           PathCase{"", "", "", ""}));

TEST(PlatformPathTest, JoinAndFullPath)
{
    EXPECT_EQ("a/b", JoinPath("a", "b"));
    EXPECT_EQ("a/b", JoinPath("a/", "b"));
    EXPECT_EQ("a/b", JoinPath("a/", "/b"));
    EXPECT_EQ("b", JoinPath("", "b"));
    // The single dot is dropped, the double dot cancels b, and the closing slash goes, which
    // leaves /a/c. At the root a double dot has nothing to cancel and stays at "/".
    EXPECT_EQ("/a/c", FullPath("/a/./b/../c/"));
    EXPECT_EQ("/", FullPath("/.."));
    EXPECT_EQ(JoinPath(CurrentDirectory(), "x"), FullPath("x"));
    EXPECT_EQ("", FullPath(""));
    EXPECT_EQ("", FullPath("/" + std::string(5000, 'a'))) << "refused, not cut";
    // The limit itself is allowed: kMaxPath characters pass, one more is too long.
    EXPECT_TRUE(PathTooLong(std::string(kMaxPath + 1, 'a')));
    EXPECT_FALSE(PathTooLong(std::string(kMaxPath, 'a')));
}

TEST(PlatformPathTest, FileQueries)
{
    TempDir temp;
    std::string file = temp / "f.txt";
    ASSERT_TRUE(TempDir::WriteFile(file, ""));
    EXPECT_TRUE(FileExists(file));
    EXPECT_TRUE(IsRegularFile(file));
    EXPECT_FALSE(IsDirectory(file));
    EXPECT_TRUE(IsDirectory(temp.Path()));
    EXPECT_FALSE(IsRegularFile(temp.Path()));
    EXPECT_FALSE(FileExists(temp / "missing"));
    EXPECT_FALSE(FileExists(""));
}

// The folder comes from the first variable that is set, in the order LOCALAPPDATA, USERPROFILE,
// XDG_DATA_HOME, HOME. The first three are unset at the start so that the machine's own values do
// not hide HOME; the inner block then sets them from the weakest to the strongest, and each takes
// over from the one before.
TEST(PlatformFolderTest, LocalAppDataFallbacks)
{
    ScopedEnv a("LOCALAPPDATA", nullptr);
    ScopedEnv b("USERPROFILE", nullptr);
    ScopedEnv c("XDG_DATA_HOME", nullptr);
    ScopedEnv d("HOME", "/home/u");
    EXPECT_EQ("/home/u/.local/share", LocalAppDataFolder());
    {
        ScopedEnv x("XDG_DATA_HOME", "/xdg");
        EXPECT_EQ("/xdg", LocalAppDataFolder());
        ScopedEnv u("USERPROFILE", "/profile");
        EXPECT_EQ("/profile/Local Settings/Application Data", LocalAppDataFolder());
        ScopedEnv l("LOCALAPPDATA", "/local");
        EXPECT_EQ("/local", LocalAppDataFolder());
    }
    ScopedEnv t("TEMP", "/t");
    EXPECT_EQ("/t", TempFolder());
}

TEST(PlatformTextTest, PointerTextAndNames)
{
    // Pointers are written as 16 upper-case hexadecimal digits, padded with zeros on the left.
    EXPECT_EQ("00007F3A12345678", PointerText(reinterpret_cast<const void*>(0x7F3A12345678ULL)));
    EXPECT_EQ("0000000000000000", PointerText(nullptr));
    // The demangled name carries the unnamed namespace in front, so only the text after the last
    // colon is compared. Without a colon, rfind gives npos, and npos + 1 wraps to 0, which keeps
    // the whole name.
    EXPECT_EQ(
        "SomeClass",
        DemangledName(typeid(SomeClass)).substr(DemangledName(typeid(SomeClass)).rfind(':') + 1));
    SomeClass s;
    SomeClass& r = s;
    EXPECT_NE(std::string::npos, DemangledName(typeid(r)).find("SomeClass"));
    EXPECT_EQ(std::string::npos, DemangledName(typeid(r)).find("class "));
    EXPECT_EQ("int", DemangledName(typeid(int)));
    // Text that is not a mangled name comes back unchanged.
    EXPECT_EQ("not_mangled(", DemangledName("not_mangled("));
    EXPECT_EQ("", DemangledName(static_cast<const char*>(nullptr)));
}

TEST(PlatformProcessTest, FirstArgumentIsTheTestProgram)
{
    // Ties the test to the name of its executable: renaming the build target means changing both
    // strings.
    EXPECT_EQ("test_sharedlibs", ExecutableFileName());
    EXPECT_NE(std::string::npos, ProcessFirstArgument().find("test_sharedlibs"));
}

// A block given back is handed out again at its size, aligned on its size, and the observer
// sees each block handed out and given back once; no other size is handed out.
TEST(PlatformLargeBlockTest, ABlockGivenBackIsHandedOutAgain)
{
    // Static, because the observer lambda captures nothing and could not reach an ordinary local.
    // It keeps its value between runs in one process, hence the reset on the next line.
    static int64_t s_out = 0;
    s_out = 0;
    SetLargeBlockObserver([](int64_t change) { s_out += change; });
    for (const size_t size : {kLargeBlockSize, kMediumBlockSize})
    {
        SCOPED_TRACE(size);
        auto* first = static_cast<unsigned char*>(MapLargeBlock(size));
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % size, 0u);
        first[0] = 1;
        // Touching the first and last byte shows that the block is writable up to its full size.
        first[size - 1] = 2;
        EXPECT_EQ(s_out, static_cast<int64_t>(size));
        UnmapLargeBlock(first, size);
        EXPECT_EQ(s_out, 0);
        auto* again = static_cast<unsigned char*>(MapLargeBlock(size));
        EXPECT_EQ(again, first);
        // Its whole extent is still writable.
        std::memset(again, 7, size);
        EXPECT_EQ(again[size - 1], 7);
        UnmapLargeBlock(again, size);
        // Giving back null does nothing and is not reported to the observer; the total checked
        // after the loop is still 0.
        UnmapLargeBlock(nullptr, size);
    }
    EXPECT_EQ(MapLargeBlock(4096), nullptr);
    EXPECT_EQ(s_out, 0);
    SetLargeBlockObserver(nullptr);
}

// Threads that take and give back blocks of both sizes at once never hold the same block.
TEST(PlatformLargeBlockTest, ThreadsNeverShareABlock)
{
    Watchdog dog;
    constexpr int kThreads = 4;
    constexpr int kRounds = 400;
    constexpr int kHeld = 3;
    std::atomic<int> clashes{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
    {
        Watchdog::Worker& worker = dog.worker("block user " + std::to_string(t));
        // The loop variable t is captured by value, since it changes while the threads already
        // run.
        threads.emplace_back(
            [&, t]
            {
                for (int round = 0; round < kRounds; ++round)
                {
                    unsigned char* held[kHeld] = {};
                    // Neighbouring threads use different sizes in the same round, and each thread
                    // switches size every round: thread 0 begins with kLargeBlockSize, thread 1
                    // with kMediumBlockSize.
                    const size_t size = (t + round) % 2 ? kMediumBlockSize : kLargeBlockSize;
                    // Thread number in the upper 16 bits, round in the lower: thread 2 in round 5
                    // writes 0x20005. The rounds stay below 65536, so marks of different threads
                    // never coincide.
                    const uint32_t mark = static_cast<uint32_t>(t) << 16 | round;
                    for (auto& block : held)
                    {
                        block = static_cast<unsigned char*>(MapLargeBlock(size));
                        if (!block)
                            continue;
                        std::memcpy(block, &mark, sizeof mark);
                        std::memcpy(block + size - sizeof mark, &mark, sizeof mark);
                    }
                    // Lets other threads run while the blocks are held, so that a block handed out
                    // twice is overwritten before the marks are read back.
                    std::this_thread::yield();
                    for (auto* block : held)
                    {
                        uint32_t head = 0;
                        uint32_t tail = 0;
                        if (block)
                        {
                            std::memcpy(&head, block, sizeof head);
                            std::memcpy(&tail, block + size - sizeof tail, sizeof tail);
                            // A foreign mark at either end means that another thread wrote to the
                            // block while this one held it.
                            if (head != mark || tail != mark)
                                ++clashes;
                        }
                        UnmapLargeBlock(block, size);
                    }
                    worker.beat();
                }
                worker.done();
            });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(clashes.load(), 0);
}
