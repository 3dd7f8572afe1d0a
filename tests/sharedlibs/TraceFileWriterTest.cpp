/*
 * Tests the trace file writer on real files in a temporary folder: folding of repeated lines,
 * rotation and zipping of full logs, and the notes left when a log or an archive cannot be
 * written. The fixture's tests typically start a CDbgTraceThread, feed it with AddLine and read
 * the log after StopWriter, because lines are queued and reach the file later. What happens on
 * other threads is polled with WaitFor. A full disk comes either from a replaced write function,
 * which draws on a shared count of free bytes, or from a small disk where one can be had.
 */
#include "sharedlibs/TraceFileWriter.h"

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"
#include "tests/support/SmallDisk.h"
#include "tests/support/TempDir.h"
#include "tests/support/TraceCapture.h"
#include "tests/support/Watchdog.h"

#include <gtest/gtest.h>

#include <minizip/unzip.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <chrono>
#include <cerrno>
#include <memory>
#include <sstream>
#include <regex>
#include <thread>
#include <vector>

using namespace DIVazadeviv::Debug;

namespace
{

// The asctime stamp that starts every note, with its line end.
const std::regex kAsctime(R"(\w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n)");

// "t; m; Inf; text\n" with the key " Inf; text\n".
std::string Line(const std::string& stamp, const std::string& text)
{
    return stamp + "; mod; Inf; " + text + "\n";
}

// The notes of an ".err" file without their time stamps.
std::vector<std::string> Notes(const std::string& file)
{
    // A note takes three lines: stamp, text and an empty one. The loop keeps a note only once its
    // empty line can be read, so a caller that polls never gets half a note. A missing file reads
    // as empty text and gives no notes.
    std::vector<std::string> notes;
    std::istringstream in(TempDir::ReadFile(file));
    std::string stamp, note, blank;
    while (std::getline(in, stamp) && std::getline(in, note) && std::getline(in, blank))
    {
        // getline drops the line end that kAsctime asks for, so it is put back.
        EXPECT_TRUE(std::regex_match(stamp + "\n", kAsctime)) << stamp;
        EXPECT_EQ("", blank);
        notes.push_back(note);
    }
    return notes;
}

// Waits up to ten seconds for condition.
template <typename Condition> bool WaitFor(Condition condition)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        // The deadline is looked at after the condition, so the condition is tested at least once,
        // and a steady clock keeps the wait free of changes to the system time.
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

struct ZipEntry
{
    std::string name;
    std::string data;
};

// Reads every entry of a zip archive with minizip; a CRC mismatch fails the test.
std::vector<ZipEntry> ReadZip(const std::string& path)
{
    std::vector<ZipEntry> entries;
    unzFile zf = unzOpen64(path.c_str());
    // EXPECT and not ASSERT: gtest's ASSERT macros return without a value, which a function with a
    // result cannot do. Hence the separate return below.
    EXPECT_NE(nullptr, zf) << path;
    if (!zf)
        return entries;
    for (int rc = unzGoToFirstFile(zf); rc == UNZ_OK; rc = unzGoToNextFile(zf))
    {
        char name[256];
        unz_file_info64 info;
        EXPECT_EQ(UNZ_OK,
                  unzGetCurrentFileInfo64(zf, &info, name, sizeof name, nullptr, 0, nullptr, 0));
        EXPECT_EQ(UNZ_OK, unzOpenCurrentFile(zf));
        ZipEntry entry{name, std::string()};
        char buf[65536];
        int n;
        // The read gives the number of bytes, 0 at the end and a negative value on an error. Both
        // of the latter end the loop, and the check after it tells them apart.
        while ((n = unzReadCurrentFile(zf, buf, sizeof buf)) > 0)
            entry.data.append(buf, size_t(n));
        EXPECT_EQ(0, n);
        // minizip reports a wrong CRC at the close, and only for an entry read to its end, so the
        // loop above must have taken all the data.
        EXPECT_EQ(UNZ_OK, unzCloseCurrentFile(zf)) << "CRC of " << name;
        entries.push_back(entry);
    }
    unzClose(zf);
    return entries;
}

// Gives each test a folder of its own with a log that already holds "old". A test that compares
// the whole log therefore also shows that SetFile emptied it.
class TraceFileWriterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        log = dir / "trace.log";
        ASSERT_TRUE(TempDir::WriteFile(log, "old"));
    }

    // A started writer on the test's log.
    std::unique_ptr<CDbgTraceThread> NewWriter(int limitMB = 0)
    {
        // The file is set before the start, so the thread has its log from its first line on. A
        // limit of 0 stands for the default.
        auto writer = std::make_unique<CDbgTraceThread>(TraceOutputFile);
        writer->SetFile(log.c_str(), limitMB);
        EXPECT_TRUE(writer->Start());
        return writer;
    }

    // The lines written for the given input, the writer stopped after the last one.
    std::string Written(const std::vector<std::string>& lines)
    {
        auto writer = NewWriter();
        for (const std::string& line : lines)
            writer->AddLine(line.c_str());
        // The stop writes what is still queued, including the end of a run of equal lines. Reading
        // the log before it could miss lines.
        writer->StopWriter();
        return TempDir::ReadFile(log);
    }

    // Adds lines stamped with the round (appended to all) until the writer has rotated its log
    // `round` times, then waits for the compressor's pass to end.
    void FillUntilRotated(CDbgTraceThread& writer, int round, std::string& all)
    {
        // A line has about 1020 bytes, so a limit of 1 MB is reached after some 1030 lines. The
        // number in front of the filler makes each text different; equal texts would be folded and
        // the log would hardly grow.
        const std::string filler(1000, 'x');
        const TraceLogNames names = writer.GetNames();
        for (int i = 0; writer.GetRotationCount() < round; ++i)
        {
            // Ends the loop if no rotation comes, after about 20 MB. ASSERT leaves this helper
            // only, and the calling test goes on.
            ASSERT_LT(i, 20000);
            std::string line = Line("r" + std::to_string(round), std::to_string(i) + filler);
            all += line;
            writer.AddLine(line.c_str());
            // A short pause gives the writer's thread time to write and to count the rotation
            // before many more lines are queued.
            if (i % 100 == 99)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(WaitFor([&] { return !writer.IsCompressing(); }));
    }

    // The writers are locals of the tests, so they are gone before this member removes the folder.
    TempDir dir;
    std::string log;
};

} // namespace

TEST_F(TraceFileWriterTest, RunsOfRepeatedMessagesAreFolded)
{
    struct Case
    {
        const char* name;
        std::vector<std::string> texts; // one line each, time stamps all different
        // "10:B" stands for the line with stamp t10 and text B. An entry that begins with t is a
        // folding note, given in full but for its line end.
        std::vector<std::string> expected;
    };
    const std::string note = "mod; Inf;" + std::string(kTraceSkipText);
    // Ten equal lines t0 to t9 leave the first, a note and the last. The note counts the 8 between
    // them and carries the stamp of the last, t9. Two equal lines have nothing between them, so
    // both are written as they came. The stamps differ throughout, which shows that they take no
    // part in the comparison.
    const std::vector<Case> cases = {
        {"ten equal then another",
         {"A", "A", "A", "A", "A", "A", "A", "A", "A", "A", "B"},
         {"0:A", "t9; " + note + "8; times before", "9:A", "10:B"}},
        {"two equal then another", {"A", "A", "B"}, {"0:A", "1:A", "2:B"}},
        {"the reference stays after a run",
         {"A", "A", "B", "A", "C"},
         {"0:A", "1:A", "2:B", "3:A", "4:C"}},
        {"a pending run is written at the stop",
         {"A", "A", "A", "A"},
         {"0:A", "t3; " + note + "2; times before", "3:A"}},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        std::vector<std::string> lines;
        for (size_t i = 0; i < c.texts.size(); ++i)
            lines.push_back(Line("t" + std::to_string(i), c.texts[i]));
        std::string expected;
        for (const std::string& e : c.expected)
        {
            size_t colon = e.find(':');
            if (e[0] == 't')
                expected += e + "\n";
            else
                expected += Line("t" + e.substr(0, colon), e.substr(colon + 1));
        }
        // Written starts a new writer for each case, and its SetFile empties the log, so no case
        // sees the lines of the one before.
        EXPECT_EQ(expected, Written(lines));
    }
}

TEST_F(TraceFileWriterTest, LinesWithFewSeparatorsAreWrittenAsTheyAre)
{
    // The text compared for folding begins after the second separator. These lines have none or
    // one, so equal neighbours are not folded.
    EXPECT_EQ("plain\nplain\none; sep\none; sep\n",
              Written({"plain\n", "plain\n", "one; sep\n", "one; sep\n"}));
}

TEST_F(TraceFileWriterTest, LinesFromManyThreadsReachTheFileInOrderAndNoneIsLostAtTheStop)
{
    CDebugTrace trace("order", TraceOutputFile);
    ASSERT_TRUE(trace.SetFile(log.c_str()));
    trace.SetMask(7);
    // No time stamp is asked for, so the lines have the fixed shape that the pattern below
    // matches.
    trace.SetOptions(TraceOptionPrefix | TraceOptionNewline);
    trace.Enable(true);
    constexpr int kThreads = 4;
    constexpr int kLines = 2000;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(
            [&trace, t]
            {
                for (int i = 0; i < kLines; ++i)
                    trace.Trace(0, TraceMaskError, 0, "thread %d; line %d", t, i);
            });
    for (auto& t : threads)
        t.join();
    EXPECT_TRUE(trace.HasFileWriter());
    // Switching off deletes the writer, which first writes its queue. The file can be read as
    // complete only after this.
    trace.Enable(false);
    EXPECT_FALSE(trace.HasFileWriter());

    std::istringstream in(TempDir::ReadFile(log));
    // Holds the line number due next from each thread. The order is checked per thread, since the
    // threads may mix in any way.
    std::vector<int> next(kThreads, 0);
    const std::regex shape(R"(order; Err; thread (\d); line (\d+))");
    std::string line;
    while (std::getline(in, line))
    {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(line, m, shape)) << line;
        int t = std::stoi(m[1]);
        EXPECT_EQ(next[t], std::stoi(m[2]));
        // Taken from the number just read and not counted up, so one lost line gives one failure
        // and not one for each line after it.
        next[t] = std::stoi(m[2]) + 1;
    }
    // Each thread must end at 2000. This finds lines lost at the very end, after which no later
    // number would show the gap.
    EXPECT_EQ(std::vector<int>(kThreads, kLines), next);
}

TEST_F(TraceFileWriterTest, FullLogIsRotatedAndZipped)
{
    auto writer = NewWriter(1);
    // The limit drops when the disk has little free space, and the line count below holds for 1 MB
    // only.
    ASSERT_EQ(1, writer->GetLimitMB());
    const TraceLogNames names = writer->GetNames();
    EXPECT_EQ(dir / "trace", names.baseName);
    EXPECT_EQ(".log", names.extension);

    std::string first;
    const std::string filler(1000, 'x');
    // 1100 lines of about 1022 bytes make some 1.12 million bytes: past 1 MB once, but far from a
    // second rotation.
    for (int i = 0; i < 1100; ++i)
    {
        std::string line = Line("t", "line " + std::to_string(i) + " " + filler);
        first += line;
        writer->AddLine(line.c_str());
    }
    // The archive is awaited first. The rotated log is also absent before the rotation begins, so
    // waiting for that alone could end too early.
    ASSERT_TRUE(WaitFor([&] { return KxPlatform::FileExists(names.Archive(1)); }));
    ASSERT_TRUE(WaitFor([&] { return !KxPlatform::FileExists(names.Rotated(1)); }));
    EXPECT_EQ(1, writer->GetRotationCount());
    writer->AddLine("after; rotation; line\n");
    writer->StopWriter();

    // The archive holds one file, named after the log with a date and a time of day added.
    std::vector<ZipEntry> entries = ReadZip(names.Archive(1));
    ASSERT_EQ(1u, entries.size());
    EXPECT_TRUE(std::regex_match(entries[0].name, std::regex(R"(trace_\d{8}_\d{6}\.log)")))
        << entries[0].name;
    // Lines rotated with the full log plus those written since: every line once, in order.
    EXPECT_EQ(first + "after; rotation; line\n", entries[0].data + TempDir::ReadFile(log));

    // A second rotation moves the first archive up by one.
    writer = std::make_unique<CDbgTraceThread>(TraceOutputFile);
    // Planted before SetFile, which has to remove it. Otherwise it would be shifted along with the
    // archives of this run.
    TempDir::WriteFile(names.Archive(1), "earlier run");
    writer->SetFile(log.c_str(), 1);
    EXPECT_FALSE(KxPlatform::FileExists(names.Archive(1))) << "earlier archives are removed";
    ASSERT_TRUE(writer->Start());
    std::string all;
    for (int round = 1; round <= 2; ++round)
    {
        // The lines of each round start with r1 or r2, which later tells which archive holds which
        // round.
        FillUntilRotated(*writer, round, all);
        ASSERT_FALSE(KxPlatform::FileExists(names.Rotated(1)));
    }
    writer->StopWriter();
    const std::string second = ReadZip(names.Archive(2))[0].data;
    const std::string newest = ReadZip(names.Archive(1))[0].data;
    EXPECT_EQ(0u, second.find("r1; ")) << "the first archive moved up to 002";
    // Higher numbers are older, so the text in order is archive 2, then archive 1, then the
    // current log.
    EXPECT_EQ(all, second + newest + TempDir::ReadFile(log));
}

TEST_F(TraceFileWriterTest, RotatedLogWhoseZipFailedIsKeptAndTheNoteSaysWhatFailed)
{
    auto writer = NewWriter(1);
    const TraceLogNames names = writer->GetNames();
    // A folder in the archive's place: the first archive cannot be made.
    ASSERT_EQ(0, mkdir(names.Archive(1).c_str(), 0700));
    std::string all;
    FillUntilRotated(*writer, 1, all);
    ASSERT_TRUE(KxPlatform::FileExists(names.Rotated(1)));
    const std::string cerr = TempDir::ReadFile(names.baseName + ".cerr");
    // Without a line end, find gives npos and the sum wraps to 0. The stamp is then empty and the
    // check below fails instead of substr throwing.
    const size_t stampEnd = cerr.find('\n') + 1;
    EXPECT_TRUE(std::regex_match(cerr.substr(0, stampEnd), kAsctime)) << cerr;
    EXPECT_EQ("fopen() failed for file: " + names.Archive(1) +
                  " (Is a directory); the log stays as " + names.Rotated(1) + "\n\n",
              cerr.substr(stampEnd));

    // The next rotation moves the pending log up with the folder; the new log is zipped.
    FillUntilRotated(*writer, 2, all);
    writer->StopWriter();
    // Number 1 was used again by the second rotation and its log was zipped, so only the older
    // log, now number 2, is still unzipped.
    EXPECT_FALSE(KxPlatform::FileExists(names.Rotated(1)));
    const std::vector<ZipEntry> newest = ReadZip(names.Archive(1));
    ASSERT_EQ(1u, newest.size());
    EXPECT_EQ(0u, TempDir::ReadFile(names.Rotated(2)).find("r1; ")) << "the pending log is 002";
    EXPECT_EQ(all, TempDir::ReadFile(names.Rotated(2)) + newest[0].data + TempDir::ReadFile(log))
        << "no line is lost";
    // The second pass tries the pending log again under its new number. The folder moved up with
    // it, so the same error is noted for archive 2.
    EXPECT_EQ(
        (std::vector<std::string>{"fopen() failed for file: " + names.Archive(1) +
                                      " (Is a directory); the log stays as " + names.Rotated(1),
                                  "fopen() failed for file: " + names.Archive(2) +
                                      " (Is a directory); the log stays as " + names.Rotated(2)}),
        Notes(names.baseName + ".cerr"))
        << "the new log was zipped; the folder still stands in the pending log's way";
}

TEST_F(TraceFileWriterTest, After400RotationsTheOldestArchiveIsDeletedBeforeTheShift)
{
    auto writer = NewWriter(1);
    const TraceLogNames names = writer->GetNames();
    // Each line fills the log past its limit: one rotation per line.
    const std::string filler(1 << 20, 'x');
    // The round comes first in the line, so the start of an archive's data tells which rotation
    // made it.
    auto add = [&](int round)
    { writer->AddLine(("r" + std::to_string(round) + ";" + filler).c_str()); };
    for (int round = 1; round <= kTraceMaxArchives; ++round)
    {
        add(round);
        // Each round waits for the compressor, so the next rotation finds the earlier log already
        // zipped and no unzipped logs pile up.
        ASSERT_TRUE(WaitFor(
            [&] { return writer->GetRotationCount() == round && !writer->IsCompressing(); }))
            << round;
    }
    // The count stays at kTraceMaxArchives although this line rotates the log once more, so this
    // round cannot be awaited by the count. The writer is stopped instead, and then the compressor
    // is awaited.
    add(kTraceMaxArchives + 1);
    writer->StopWriter();
    ASSERT_TRUE(WaitFor([&] { return !writer->IsCompressing(); }));
    EXPECT_EQ(kTraceMaxArchives, writer->GetRotationCount());
    EXPECT_FALSE(KxPlatform::FileExists(names.Archive(kTraceMaxArchives + 1)));
    for (int n = 1; n <= kTraceMaxArchives; ++n)
    {
        ASSERT_TRUE(KxPlatform::FileExists(names.Archive(n))) << n;
        ASSERT_FALSE(KxPlatform::FileExists(names.Rotated(n))) << n;
    }
    for (int n : {1, 2, kTraceMaxArchives})
    {
        const std::vector<ZipEntry> entries = ReadZip(names.Archive(n));
        ASSERT_EQ(1u, entries.size());
        // With 400 as the maximum, archive 1 holds round 401, archive 2 round 400 and archive 400
        // round 2. Round 1 was the oldest and is gone.
        EXPECT_EQ("r" + std::to_string(kTraceMaxArchives + 2 - n) + ";",
                  entries[0].data.substr(0, entries[0].data.find(';') + 1))
            << "archive " << n;
    }
}

TEST(TraceFileWriterLimitTest, LimitFollowsTheFreeSpace)
{
    // A log may take a third of the free space in whole megabytes, up to the wanted limit: 299 MB
    // free give 99, and one byte less than 3 MB gives 0. A wanted limit of 0 or less counts as
    // 100. The last case shows that a huge free space does not overflow the int result.
    constexpr uint64_t MiB = uint64_t(1) << 20;
    struct Case
    {
        int limitMB;
        uint64_t freeBytes;
        int expected;
    } cases[] = {
        {100, 1000 * MiB, 100}, {0, 1000 * MiB, 100}, {-5, 300 * MiB, 100},
        {100, 299 * MiB, 99},   {100, 150 * MiB, 50}, {1, 3 * MiB, 1},
        {1, 3 * MiB - 1, 0},    {100, 0, 0},          {2000, UINT64_MAX, 2000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected, TraceLimitForFreeSpace(c.limitMB, c.freeBytes))
            << c.limitMB << " MB with " << c.freeBytes << " bytes free";
}

TEST_F(TraceFileWriterTest, SetUpEmptiesTheLogAndRemovesNumberedFilesOfEarlierRuns)
{
    const TraceLogNames names{dir / "trace", ".log"};
    // The first numbers and the last one that the writer uses. 401, planted below, lies beyond
    // them and must survive.
    for (int n : {1, 2, 400})
    {
        ASSERT_TRUE(TempDir::WriteFile(names.Rotated(n), "r"));
        ASSERT_TRUE(TempDir::WriteFile(names.Archive(n), "z"));
    }
    ASSERT_TRUE(TempDir::WriteFile(dir / "trace.401.log", "not ours"));
    // The writer is never started here: SetFile alone empties the log and removes the old files.
    CDbgTraceThread writer(TraceOutputFile);
    writer.SetFile(log.c_str(), 0);
    EXPECT_EQ(100, writer.GetLimitMB()) << "the default limit, with enough free space";
    EXPECT_EQ("", TempDir::ReadFile(log));
    for (int n : {1, 2, 400})
    {
        EXPECT_FALSE(KxPlatform::FileExists(names.Rotated(n)));
        EXPECT_FALSE(KxPlatform::FileExists(names.Archive(n)));
    }
    EXPECT_TRUE(KxPlatform::FileExists(dir / "trace.401.log"));
}

TEST_F(TraceFileWriterTest, PathThatCannotBeOpenedIsNotedAndTheOldPathKept)
{
    CDbgTraceThread writer(TraceOutputFile);
    writer.SetFile(log.c_str(), 0);
    // A folder cannot be opened for writing. The note goes to logs.err, since the extension of the
    // refused path is replaced and not added to.
    const std::string folder = dir / "logs.d";
    ASSERT_EQ(0, mkdir(folder.c_str(), 0700));
    writer.SetFile(folder.c_str(), 0);
    // This note has no time stamp, unlike those of a running writer, so the whole file is
    // compared.
    EXPECT_EQ("fopen() failed for file:" + folder + "\n\n", TempDir::ReadFile(dir / "logs.err"));
    EXPECT_EQ(log, writer.GetNames().Log());
}

TEST_F(TraceFileWriterTest, LogThatCannotBeOpenedKeepsItsLinesQueuedAndIsNotedOncePerStreak)
{
    auto writer = NewWriter();
    // The writer opens the log by its name when it has lines to write, so putting a folder in its
    // place makes that open fail.
    ASSERT_EQ(0, unlink(log.c_str()));
    ASSERT_EQ(0, mkdir(log.c_str(), 0700)); // the log's name now names a folder
    const std::string err = dir / "trace.err";
    writer->AddLine("a; b; first\n");
    // The note whole: the file exists a moment before its note is written.
    ASSERT_TRUE(WaitFor([&] { return !Notes(err).empty(); }));
    writer->AddLine("a; b; second\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(120)); // two more attempts
    const std::string note = TempDir::ReadFile(err);
    const size_t stampEnd = note.find('\n') + 1;
    EXPECT_TRUE(std::regex_match(note.substr(0, stampEnd), kAsctime)) << note;
    EXPECT_EQ("fopen() failed for file:" + log + "\n\n", note.substr(stampEnd));
    // With the folder gone the next attempt can create the log, and the stop writes both lines
    // from the queue in their order.
    ASSERT_EQ(0, rmdir(log.c_str()));
    writer->StopWriter();
    EXPECT_EQ("a; b; first\na; b; second\n", TempDir::ReadFile(log));
    EXPECT_EQ(note, TempDir::ReadFile(err)) << "one note for the streak";
}

namespace
{

// A disk with room for `diskRoom` more bytes of the log, for the writer's write seam.
std::atomic<size_t> diskRoom{0};

// Acts like write on a disk that fills up: with room for 1000 bytes, a call for 1500 writes 1000,
// sets ENOSPC and returns 1000. The room is read and lowered in two steps, so the count is right
// for one writing thread at a time.
size_t WriteToSmallDisk(int fd, const char* data, size_t size)
{
    const size_t room = diskRoom.load();
    const ssize_t n = write(fd, data, std::min(size, room));
    const size_t written = n > 0 ? size_t(n) : 0;
    diskRoom -= written;
    // Set after the real write, which may change errno itself. The writer's note takes its error
    // text from here.
    if (written < size)
        errno = ENOSPC;
    return written;
}

// Routes the writer's log writes through WriteToSmallDisk for the scope.
struct SmallDiskSeam
{
    explicit SmallDiskSeam(size_t room)
    {
        // The room is set before the function goes in, so no write can see the count left by an
        // earlier test.
        diskRoom = room;
        SetTraceWriteFunction(WriteToSmallDisk);
    }
    ~SmallDiskSeam() { SetTraceWriteFunction(nullptr); }
};

} // namespace

// A rotated log that cannot be read: the note names the archive and the zip error first.
TEST_F(TraceFileWriterTest, AFailedZipAddIsNotedWithTheArchiveAndTheZipError)
{
    const TraceLogNames names{dir / "trace", ".log"};
    // Reading the process's memory from its start fails.
    ASSERT_EQ(0, symlink("/proc/self/mem", names.Rotated(1).c_str()));
    // The compressor runs without a writer here. It finds the rotated log by its number, makes one
    // pass and ends by itself.
    CDbgTraceCompressThread compressor(names.baseName, names.extension);
    ASSERT_TRUE(compressor.Start());
    ASSERT_TRUE(WaitFor([&] { return !compressor.IsRunning(); }));
    EXPECT_EQ(std::vector<std::string>{"fopen() failed for file: " + names.Archive(1) +
                                       " ZipAdd with error: ZIP_ERRNO (Input/output error); the "
                                       "log stays as " +
                                       names.Rotated(1)},
              Notes(names.baseName + ".cerr"));
    // The archive was already begun when reading failed, so this shows that no partial zip stays
    // behind.
    EXPECT_FALSE(KxPlatform::FileExists(names.Archive(1)));
}

TEST_F(TraceFileWriterTest, AnArchivePathThatIsNoRegularFileIsNeitherFollowedNorWaitedOn)
{
    const TraceLogNames names{dir / "trace", ".log"};
    const std::string victim = dir / "victim";
    struct Case
    {
        const char* what;
        std::function<int()> make;
        const char* error;
    };
    // The texts are those of ELOOP, which open gives for a link when told not to follow it, and of
    // ENXIO, which it gives for a pipe without a reader when opened for writing without waiting.
    const Case cases[] = {
        {"link", [&] { return symlink(victim.c_str(), names.Archive(1).c_str()); },
         "Too many levels of symbolic links"},
        {"pipe", [&] { return mkfifo(names.Archive(1).c_str(), 0600); },
         "No such device or address"},
    };
    Watchdog dog;
    Watchdog::Worker& self = dog.worker("test thread");
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        // If the link were followed, the archive would overwrite this file.
        TempDir::WriteFile(victim, "kept");
        TempDir::WriteFile(names.Rotated(1), "rotated\n");
        ASSERT_EQ(0, c.make());
        {
            // The inner scope destroys the compressor before the files are compared and removed.
            CDbgTraceCompressThread compressor(names.baseName, names.extension);
            ASSERT_TRUE(compressor.Start());
            EXPECT_TRUE(WaitFor([&] { return !compressor.IsRunning(); }));
        }
        self.beat();
        EXPECT_EQ("kept", TempDir::ReadFile(victim));
        EXPECT_EQ("rotated\n", TempDir::ReadFile(names.Rotated(1))) << "the log stays";
        EXPECT_EQ(std::vector<std::string>{"fopen() failed for file: " + names.Archive(1) + " (" +
                                           c.error + "); the log stays as " + names.Rotated(1)},
                  Notes(names.baseName + ".cerr"));
        // Both go before the next case, which makes its own obstacle under the same name and
        // expects a single note.
        unlink(names.Archive(1).c_str());
        unlink((names.baseName + ".cerr").c_str());
    }
    self.done();
}

TEST_F(TraceFileWriterTest, FullDiskKeepsLinesQueuedAndNotesWhatWasDropped)
{
    // Declared before the writer and so destroyed after it: the writer's last writes still go
    // through the small disk.
    SmallDiskSeam disk(1000);
    auto writer = NewWriter();
    const std::string err = dir / "trace.err";
    const std::string failed = "write() failed for file:" + log + " (No space left on device)";
    std::string all;
    for (int i = 0; i < 100; ++i)
    {
        all += Line("t" + std::to_string(i), "line " + std::to_string(i));
        writer->AddLine(Line("t" + std::to_string(i), "line " + std::to_string(i)).c_str());
    }
    // The note whole: the file exists a moment before its note is written.
    ASSERT_TRUE(WaitFor([&] { return !Notes(err).empty(); }));
    // The 100 lines have 2280 bytes. The first 44 take 992, so line t44 is cut after 8 bytes. The
    // writer has to go on from the cut, or the comparison at the end would find a piece twice or
    // missing.
    EXPECT_EQ(all.substr(0, 1000), TempDir::ReadFile(log)) << "the disk is full after 1000 bytes";
    EXPECT_EQ(std::vector<std::string>{failed + "; the lines stay queued"}, Notes(err));

    // While the disk stays full the queue fills up (three of these fit); then space returns.
    const std::string big(CDbgTraceThread::kQueueLimitBytes / 4, 'b');
    for (int i = 0; i < 6; ++i)
    {
        writer->AddLine(big.c_str());
        if (i < 3)
            all += big;
    }
    // The writer puts this line where the dropped ones would have stood, ahead of the next line it
    // accepts.
    all += "CDbgTraceThread; AddLine; 3 lines dropped, the queue was full\n";
    writer->AddLine("after; the; disk\n");
    all += "after; the; disk\n";
    diskRoom = SIZE_MAX / 2;
    writer->StopWriter();
    // Compared inside EXPECT_TRUE, so a failure does not print the whole text of the filled queue.
    EXPECT_TRUE(all == TempDir::ReadFile(log)) << "every line once, in order";
    // However many attempts failed, the streak leaves two notes: one at its start and one when
    // writing works again, with the number of dropped lines.
    EXPECT_EQ((std::vector<std::string>{
                  failed + "; the lines stay queued",
                  failed + " and works again; 3 lines were dropped, the queue was full"}),
              Notes(err));
}

TEST_F(TraceFileWriterTest, LinesThatCannotBeWrittenAtTheStopAreNoted)
{
    SmallDiskSeam disk(0);
    auto writer = NewWriter();
    for (const char* text : {"A", "A", "A", "B"})
        writer->AddLine(Line("t", text).c_str());
    // No attempt follows the stop, so what is still queued is given up and its number noted.
    // Nothing was ever written, hence the empty log.
    writer->StopWriter();
    EXPECT_EQ("", TempDir::ReadFile(log));
    const std::string failed = "write() failed for file:" + log + " (No space left on device)";
    EXPECT_EQ((std::vector<std::string>{failed + "; the lines stay queued",
                                        failed + "; 4 lines are lost at the stop"}),
              Notes(dir / "trace.err"));
}

TEST_F(TraceFileWriterTest, LinesWaitForSpaceOnAFullDisk)
{
    const std::string disk = dir / "disk";
    ASSERT_EQ(0, mkdir(disk.c_str(), 0700));
    std::string all;
    // About 558,000 bytes in all: far more than the 64 KB passed to FillDisk below, yet under the
    // 2 MB limit, so no rotation splits the log.
    for (int i = 0; i < 20000; ++i)
        all += Line("t" + std::to_string(i), "line " + std::to_string(i));
    std::string why;
    const int result = RunOnSmallDisk(
        disk, 8 << 20,
        [&]
        {
            const std::string onDisk = disk + "/trace.log";
            CDbgTraceThread writer(TraceOutputFile);
            TempDir::WriteFile(onDisk, "");
            writer.SetFile(onDisk.c_str(), 0);
            // Filled only after SetFile, because the limit follows the free space: a third of just
            // under 8 MB gives the 2 checked below, while a nearly full disk would give 0.
            const std::string filler = FillDisk(disk, 64 << 10);
            if (writer.GetLimitMB() != 2 || filler.empty() || !writer.Start())
                return 1;
            for (size_t pos = 0; pos < all.size();)
            {
                // The text ends with a line end, so find succeeds on each pass and pos stops
                // exactly at the size.
                const size_t end = all.find('\n', pos) + 1;
                writer.AddLine(all.substr(pos, end - pos).c_str());
                pos = end;
            }
            // Until the log stops growing: the disk is full.
            for (uint64_t size = 1, last = 0; size != last;)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                last = size;
                size = TempDir::ReadFile(onDisk).size();
            }
            // Removing the filler makes room for the lines still queued, which the stop then
            // writes.
            unlink(filler.c_str());
            writer.StopWriter();
            // The files are copied out of the small disk for the checks below. The result is 0 for
            // success, 1 for a failed set-up and 2 for a failed copy.
            return TempDir::WriteFile(dir / "out.log", TempDir::ReadFile(onDisk)) &&
                           TempDir::WriteFile(dir / "out.err",
                                              TempDir::ReadFile(disk + "/trace.err"))
                       ? 0
                       : 2;
        },
        &why);
    // A machine that cannot provide the small disk skips the test instead of failing it.
    if (result == kSmallDiskUnavailable)
        GTEST_SKIP() << why;
    ASSERT_EQ(0, result) << why;
    EXPECT_TRUE(all == TempDir::ReadFile(dir / "out.log")) << "every line once, in order";
    EXPECT_EQ(std::vector<std::string>{"write() failed for file:" + disk +
                                       "/trace.log (No space left on device) and works again; 0 "
                                       "lines were dropped, the queue was full"},
              Notes(dir / "out.err"))
        << "the first note found no room";
}

TEST(DebugTraceFileTest, FileOutputCreatesTheWriterAndSwitchingOffDeletesIt)
{
    TraceCapture capture(false);
    TempDir dir;
    const std::string log = dir / "t.log";
    CDebugTrace trace("file", TraceOutputFile);
    ASSERT_TRUE(trace.SetFile(log.c_str()));
    trace.Enable(true);
    trace.SetOptions(TraceOptionPrefix | TraceOptionNewline);
    trace.Trace(0, TraceMaskError, 0, "one");
    EXPECT_TRUE(trace.HasFileWriter());
    // Deleting the writer also writes its queue, so the log is complete when it is read below.
    trace.Enable(false);
    EXPECT_FALSE(trace.HasFileWriter());
    EXPECT_EQ("file; Err; one\n", TempDir::ReadFile(log));
    trace.Enable(true);
    trace.Trace(0, TraceMaskError, 0, "two");
    trace.Enable(false);
    EXPECT_EQ("file; Err; two\n", TempDir::ReadFile(log)) << "a new writer starts a new log";
    EXPECT_TRUE(capture.lines().empty()) << "no debugger output";
}
