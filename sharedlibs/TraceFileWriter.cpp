/*
 * Writes trace lines to a log file from a background thread and packs full logs into numbered zip
 * archives on a second thread. AddLine only queues a line; the writer thread takes the queue in
 * batches, shortens runs of repeated lines, appends to the log and rotates it once it exceeds its
 * size limit. Rotation shifts the numbered files up, moves the log to number 1 and starts the
 * compressor. pathLock guards the file names and is held for a whole batch, while queueMutex
 * guards the queue and is taken briefly, inside pathLock where both are needed. SetFile must
 * succeed before lines reach a file.
 */
#include "sharedlibs/TraceFileWriter.h"

#include "sharedlibs/Platform.h"

#include <minizip/zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <vector>

namespace DIVazadeviv
{
namespace Debug
{

namespace
{

constexpr uint64_t kMiB = uint64_t(1) << 20;
// The longest the writer sleeps, and so also the pause before it retries output that could not be
// written.
constexpr uint32_t kBatchWaitMs = 50;

// asctime_r ends its text with a line end, so whatever a caller appends starts on the next line.
std::string AsctimeNow()
{
    time_t now = time(nullptr);
    struct tm tm;
    localtime_r(&now, &tm);
    char buf[64];
    if (!asctime_r(&tm, buf))
        return "\n";
    return buf;
}

// Appends text to file (created when missing); false when it cannot be opened or written.
bool AppendToFile(const std::string& file, const std::string& text, const char* mode = "ab")
{
    FILE* f = KxPlatform::OpenRegularStream(file, mode);
    if (!f)
        return false;
    const bool written = fwrite(text.data(), 1, text.size(), f) == text.size();
    // Buffered data may reach the file only in fclose, so its result counts too. It is called
    // first so that the file is closed even after a failed fwrite.
    return fclose(f) == 0 && written;
}

// Appends the asctime stamp and text to the ".err" note of base.
void AppendErrorNote(const std::string& base, const std::string& text)
{
    AppendToFile(base + ".err", AsctimeNow() + text);
}

// Returns how many bytes were written; when that is less than size, errno tells why. An
// interrupted write is repeated. A write of 0 bytes sets no errno, so ENOSPC is set to give the
// caller a reason and the loop ends instead of spinning.
size_t WriteToFile(int fd, const char* data, size_t size)
{
    size_t done = 0;
    while (done < size)
    {
        const ssize_t n = write(fd, data + done, size - done);
        if (n > 0)
        {
            done += size_t(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n == 0)
            errno = ENOSPC;
        break;
    }
    return done;
}

std::atomic<TraceWriteFunction> writeFunction{WriteToFile};

// Position just after the n-th ";" of text, or npos.
size_t AfterSemicolon(const std::string& text, int n)
{
    // In "12;7;Open" the position after the second ";" is 5, the "O". A ";" that ends the text
    // gives the text's length, which is still a valid position.
    size_t pos = 0;
    for (int i = 0; i < n; ++i)
    {
        pos = text.find(';', pos);
        if (pos == std::string::npos)
            return pos;
        ++pos;
    }
    return pos;
}

const char* ZipErrorName(int code)
{
    switch (code)
    {
    case ZIP_ERRNO:
        return "ZIP_ERRNO";
    case ZIP_PARAMERROR:
        return "ZIP_PARAMERROR";
    case ZIP_BADZIPFILE:
        return "ZIP_BADZIPFILE";
    case ZIP_INTERNALERROR:
        return "ZIP_INTERNALERROR";
    default:
        return "unkown";
    }
}

uint64_t FileSize(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0 ? uint64_t(st.st_size) : 0;
}

// Bytes a log at path can grow to: the free space of its folder plus what it holds now.
uint64_t SpaceForLog(const std::string& path)
{
    // When the file system cannot be queried, the largest value is returned so that the configured
    // limit is not lowered. f_bavail leaves out blocks reserved for the superuser.
    std::string folder = KxPlatform::DirectoryPart(path);
    struct statvfs vfs;
    if (statvfs(folder.empty() ? "." : folder.c_str(), &vfs) != 0)
        return UINT64_MAX;
    return uint64_t(vfs.f_bavail) * uint64_t(vfs.f_frsize) + FileSize(path);
}

// The log's note for lines the full queue dropped.
std::string DroppedNote(uint64_t dropped)
{
    return "CDbgTraceThread; AddLine; " + std::to_string(dropped) +
           " lines dropped, the queue was full\n";
}

} // namespace

// ---------------------------------------------------------------------------- names

std::string TraceLogNames::Rotated(int number) const
{
    // The number goes between base name and extension: "trace" and ".log" with number 1 give
    // "trace.001.log".
    char digits[16];
    snprintf(digits, sizeof digits, ".%03d", number);
    return baseName + digits + extension;
}

void TraceLogNames::RemoveNumbered() const
{
    for (int d = 1; d <= kTraceMaxArchives; ++d)
    {
        unlink(Rotated(d).c_str());
        unlink(Archive(d).c_str());
    }
}

// Moves every numbered file up by one so that number 1 becomes free. At the maximum the oldest
// pair is deleted first, as it has nowhere to go.
void TraceLogNames::ShiftNumbered(int count) const
{
    if (count >= kTraceMaxArchives)
    {
        unlink(Archive(kTraceMaxArchives).c_str());
        unlink(Rotated(kTraceMaxArchives).c_str());
    }
    // Runs from the highest number down, since rename replaces its target: with count 2, file 2
    // goes to 3 before 1 goes to 2. Upwards, file 1 would overwrite file 2. A number normally
    // exists either as archive or as plain log, so a rename that finds no file is ignored.
    for (int k = std::min(count, kTraceMaxArchives - 1); k >= 1; --k)
    {
        rename(Archive(k).c_str(), Archive(k + 1).c_str());
        rename(Rotated(k).c_str(), Rotated(k + 1).c_str());
    }
}

void SetTraceWriteFunction(TraceWriteFunction function)
{
    writeFunction.store(function ? function : WriteToFile);
}

// The log set may take three times the limit. A limit of 100 wants 300 MiB; with only 150 MiB free
// the result is 50, and below 3 MiB it is 0.
int TraceLimitForFreeSpace(int limitMB, uint64_t freeBytes)
{
    if (limitMB < 1)
        limitMB = kTraceDefaultLimitMB;
    const uint64_t wanted = uint64_t(limitMB) * 3 * kMiB;
    if (freeBytes >= wanted)
        return limitMB;
    return int(freeBytes / (3 * kMiB));
}

// ---------------------------------------------------------------------------- compressor

namespace
{
// The archive's open for minizip: made only as a regular file, never through a link, pipe or
// device at its path, and never waiting on one.
voidpf OpenArchiveFile(voidpf, const void* path, int mode)
{
    // Archives are only ever created here, so a request to open an existing file is refused.
    if ((mode & ZLIB_FILEFUNC_MODE_CREATE) == 0)
    {
        errno = EINVAL;
        return nullptr;
    }
    return KxPlatform::OpenRegularStream(static_cast<const char*>(path), "wb");
}
} // namespace

CDbgTraceCompressThread::CDbgTraceCompressThread(const std::string& baseName,
                                                 const std::string& extension)
    : names{baseName, extension}, busy(false)
{
}

// The thread is stopped here, while the names and the lock its routine uses still exist.
CDbgTraceCompressThread::~CDbgTraceCompressThread()
{
    Stop();
}

// A pass that is already running keeps the names it copied at its start; the new ones apply from
// the next pass.
void CDbgTraceCompressThread::SetNames(const std::string& baseName, const std::string& extension)
{
    std::lock_guard<std::mutex> guard(namesLock);
    names = TraceLogNames{baseName, extension};
}

// Packs one rotated log into its archive and returns true only when the archive is complete. False
// with an empty failure text means that a stop was requested; ThreadRoutine relies on this to tell
// a stop from an error.
bool CDbgTraceCompressThread::Compress(const TraceLogNames& set, int number, std::string& failure)
{
    failure.clear();
    const std::string rotated = set.Rotated(number);
    const std::string archive = set.Archive(number);
    // The note names the archive (and the zip error when adding failed), then what went wrong.
    const std::string note = "fopen() failed for file: " + archive;
    const std::string kept = "; the log stays as " + rotated;
    FILE* in = KxPlatform::OpenRegularStream(rotated, "rb", true);
    if (!in)
    {
        failure = note + "; " + rotated + " could not be read (" + strerror(errno) + ")";
        return false;
    }
    zlib_filefunc64_def files;
    fill_fopen64_filefunc(&files);
    // Only the open function is replaced. The other default functions work on a FILE pointer, so
    // the replacement has to return one.
    files.zopen64_file = OpenArchiveFile;
    zipFile zf = zipOpen2_64(archive.c_str(), APPEND_STATUS_CREATE, nullptr, &files);
    if (!zf)
    {
        failure = note + " (" + strerror(errno) + ")" + kept;
        fclose(in);
        return false;
    }
    KxPlatform::LocalTime now = KxPlatform::GetLocalTime();
    char stamp[32];
    strftime(stamp, sizeof stamp, "_%Y%m%d_%H%M%S", &now.tm);
    const std::string entry = KxPlatform::FileNamePart(set.baseName) + stamp + ".log";
    zip_fileinfo info{};
    info.tmz_date.tm_sec = now.tm.tm_sec;
    info.tmz_date.tm_min = now.tm.tm_min;
    info.tmz_date.tm_hour = now.tm.tm_hour;
    info.tmz_date.tm_mday = now.tm.tm_mday;
    info.tmz_date.tm_mon = now.tm.tm_mon;
    // tm_year counts from 1900. The month is passed on unchanged because minizip also counts from
    // 0.
    info.tmz_date.tm_year = now.tm.tm_year + 1900;
    // Sizes of 4 GiB and up do not fit the classic 32-bit zip fields, and the choice must be made
    // before the entry is opened.
    const int zip64 = FileSize(rotated) >= 0xFFFFFFFFull ? 1 : 0;
    int rc = zipOpenNewFileInZip64(zf, entry.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, zip64);
    // The errno of the first failure; later calls may change it.
    int failedErrno = rc == ZIP_OK ? 0 : errno;
    std::vector<char> chunk(kMiB);
    bool stopped = false;
    while (rc == ZIP_OK)
    {
        size_t n = fread(chunk.data(), 1, chunk.size(), in);
        if (n > 0)
            rc = zipWriteInFileInZip(zf, chunk.data(), unsigned(n));
        // A short read means either the end of the file or a read error, and only ferror tells
        // them apart. Without this test a half-read log would pass as complete and be deleted
        // below.
        if (rc == ZIP_OK && n < chunk.size() && ferror(in))
            rc = ZIP_ERRNO;
        if (rc != ZIP_OK)
            failedErrno = errno;
        if (n < chunk.size())
            break;
        // Checked only after a full chunk, so a log that has been read to its end is still
        // finished when a stop arrives.
        if (IsStopRequested())
        {
            stopped = true;
            break;
        }
    }
    fclose(in);
    if (rc == ZIP_OK && !stopped)
    {
        rc = zipCloseFileInZip(zf);
        failedErrno = errno;
    }
    // zipClose runs whatever happened before, because it releases the handle and closes the file.
    // It also ends an entry that a stop or an error left open.
    const int closed = zipClose(zf, nullptr);
    // Only a first error is taken over here, so an earlier cause is not replaced by a later one.
    if (rc == ZIP_OK)
    {
        rc = closed;
        failedErrno = errno;
    }
    if (rc != ZIP_OK || stopped)
    {
        // The rotated log stays; a partial archive would only mislead.
        unlink(archive.c_str());
        if (!stopped)
        {
            failure = note + " ZipAdd with error: " + ZipErrorName(rc);
            if (rc == ZIP_ERRNO && failedErrno != 0)
                failure += std::string(" (") + strerror(failedErrno) + ")";
            failure += kept;
        }
        return false;
    }
    // The archive has been closed without error by now, so the log's content exists a second time
    // before its plain copy goes.
    unlink(rotated.c_str());
    return true;
}

// One pass over all numbers, packing each rotated log that is still a plain file, including those
// left by an earlier failure. The names are copied so that SetNames does not wait for the packing.
// The first failure ends the pass; RotateIfFull starts another one at the next rotation.
void CDbgTraceCompressThread::ThreadRoutine()
{
    MarkTraceWriterThread();
    busy.store(true);
    TraceLogNames set;
    {
        std::lock_guard<std::mutex> guard(namesLock);
        set = names;
    }
    for (int d = 1; d <= kTraceMaxArchives && !IsStopRequested(); ++d)
    {
        if (!KxPlatform::IsRegularFile(set.Rotated(d)))
            continue;
        std::string failure;
        if (Compress(set, d, failure))
            continue;
        if (!failure.empty())
            AppendToFile(set.baseName + ".cerr", AsctimeNow() + failure + "\n\n");
        break;
    }
    busy.store(false);
}

// ---------------------------------------------------------------------------- writer

CDbgTraceThread::CDbgTraceThread(uint32_t outputMode)
    : mode(outputMode), dataEvent(false), maxMB(kTraceDefaultLimitMB), rotationCount(0),
      compressor(std::string(), std::string())
{
}

// The writer goes first, because its last batch can still rotate the log and start the compressor.
// In the other order a compressor could be left running.
CDbgTraceThread::~CDbgTraceThread()
{
    Stop();
    compressor.Stop();
}

TraceLogNames CDbgTraceThread::GetNames() const
{
    std::lock_guard<std::mutex> guard(pathLock);
    return names;
}

// Switches to a new log file, which must already exist: "rb+" does not create one. If it cannot be
// opened, the old names stay in use, the limit is still stored and a fresh ".err" note replaces
// any former one. Otherwise the log is emptied and its numbered files are deleted. pathLock is
// held throughout, so no batch sees a half-finished change.
void CDbgTraceThread::SetFile(const char* path, int limitMB)
{
    const std::string file = path ? path : "";
    const std::string extension = KxPlatform::ExtensionPart(file);
    const TraceLogNames next{file.substr(0, file.size() - extension.size()), extension};
    std::lock_guard<std::mutex> guard(pathLock);
    int limit = limitMB < 1 ? kTraceDefaultLimitMB : limitMB;
    FILE* probe = file.empty() ? nullptr : KxPlatform::OpenRegularStream(file, "rb+");
    if (!probe)
    {
        maxMB.store(limit);
        if (!file.empty())
            AppendToFile(next.baseName + ".err", "fopen() failed for file:" + file + "\n\n", "wb");
        return;
    }
    fclose(probe);
    // The space the log set may use, from the file system's free space.
    maxMB.store(TraceLimitForFreeSpace(limit, SpaceForLog(file)));
    if (FILE* empty = KxPlatform::OpenRegularStream(file, "wb"))
        fclose(empty);
    // A pass over the old set must not race the removal of its files.
    compressor.Stop();
    next.RemoveNumbered();
    rotationCount.store(0);
    names = next;
    compressor.SetNames(next.baseName, next.extension);
}

// Does no file work, so a caller never waits for the disk here, only briefly for queueMutex.
void CDbgTraceThread::AddLine(const char* text)
{
    if (!text)
        return;
    {
        std::lock_guard<std::mutex> guard(queueMutex);
        const size_t length = strlen(text);
        // The limit counts text bytes, not lines. A refused line is only counted, and the count
        // travels with the next accepted line so that the note appears at the gap.
        if (queuedBytes + length > kQueueLimitBytes)
        {
            ++droppedLines;
            ++droppedTotal;
            return;
        }
        queue.push_back(QueuedLine{std::string(text, length), droppedLines});
        droppedLines = 0;
        queuedBytes += length;
    }
    // Set after the lock is released, so the woken writer does not run straight into a held mutex.
    dataEvent.Set();
}

// Takes pathLock only to copy the base name. WriteBatch and the methods it calls already hold that
// lock, which cannot be taken twice, so they call AppendErrorNote directly.
void CDbgTraceThread::WriteErrorNote(const std::string& text)
{
    std::string base;
    {
        std::lock_guard<std::mutex> guard(pathLock);
        base = names.baseName;
    }
    AppendErrorNote(base, text);
}

void CDbgTraceThread::ThreadRoutine()
{
    MarkTraceWriterThread();
    // WaitAny prefers the lowest index, so the stop event in first place is noticed even while new
    // lines keep arriving.
    KxPlatform::CEvent* events[] = {&GetStopEvent(), &dataEvent};
    for (;;)
    {
        const bool stop =
            IsStopRequested() || KxPlatform::CEvent::WaitAny(events, 2, kBatchWaitMs) == 0;
        bool pending;
        {
            std::lock_guard<std::mutex> guard(queueMutex);
            // Unwritten text counts as work of its own, so a failed write is tried again after
            // each wait even if no new line comes.
            pending = !queue.empty() || droppedLines != 0 || !unwritten.empty();
        }
        // At a stop the queue and a pending run of repeats are written before the thread ends.
        if (pending || stop)
            WriteBatch(stop);
        if (stop)
            return;
    }
}

// Returns the text that closes a run of repeats and resets the count. One held line is returned as
// it is; for five, a summary counting 4 comes first, followed by the last line in full.
std::string CDbgTraceThread::EndRun()
{
    if (repeatCount == 0)
        return std::string();
    std::string out;
    if (repeatCount >= 2)
        out = repeatPrefix + kTraceSkipText + std::to_string(repeatCount - 1) + "; times before\n";
    out += lastRepeat;
    repeatCount = 0;
    return out;
}

// Two lines are repeats when everything after their second ";" is equal, so "10:00;7;Open" and
// "10:05;7;Open" match. The first is written, later ones are held back and only the latest is
// kept. For A A B B B, the first B releases the held A and is written, the second B is written and
// becomes the reference, and the third is held. Lines without a second ";" pass through and leave
// a run pending.
void CDbgTraceThread::ApplyRepeatRule(const std::string& line, std::string& out)
{
    const size_t keyStart = AfterSemicolon(line, 2);
    if (keyStart == std::string::npos)
    {
        out = line;
        return;
    }
    if (hasPreviousKey && line.compare(keyStart, std::string::npos, previousKey) == 0)
    {
        lastRepeat = line;
        const size_t prefixEnd = AfterSemicolon(line, 3);
        repeatPrefix = prefixEnd == std::string::npos ? std::string() : line.substr(0, prefixEnd);
        ++repeatCount;
        return;
    }
    if (repeatCount == 0)
    {
        previousKey.assign(line, keyStart, std::string::npos);
        hasPreviousKey = true;
        out = line;
        return;
    }
    // The run ends; the reference stays the run's key.
    out = EndRun() + line;
}

// Drains the queue into the log and returns false if the file could not be opened or written.
// Lines are moved one at a time, so when a write fails the rest stay in the queue and keep
// counting against its limit. With final set, a pending run is written too, and whatever cannot be
// written is discarded and counted.
bool CDbgTraceThread::WriteBatch(bool final)
{
    std::lock_guard<std::mutex> guard(pathLock);
    const std::string log = names.Log();
    const int fd = names.baseName.empty() && names.extension.empty()
                       ? -1
                       : KxPlatform::OpenRegularFile(log, O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
    {
        const int error = errno;
        // One note per outage: the flag is cleared only when the log opens again.
        if (!errorNoted && !log.empty())
        {
            errorNoted = true;
            AppendErrorNote(names.baseName, "fopen() failed for file:" + log + "\n\n");
        }
        if (final)
        {
            writeFailure = "fopen() failed for file:" + log + " (" + strerror(error) + ")";
            DiscardAtStop(log);
        }
        return false;
    }
    errorNoted = false;
    bool written = true;
    for (;;)
    {
        // Earlier output must be gone before the next line is taken. This keeps the order and
        // limits what is held outside the queue to the output of one step.
        if (!unwritten.empty() && !WriteUnwritten(fd, log))
        {
            written = false;
            break;
        }
        QueuedLine line{std::string(), 0};
        {
            std::lock_guard<std::mutex> queueGuard(queueMutex);
            if (!queue.empty())
            {
                line = std::move(queue.front());
                queue.pop_front();
                queuedBytes -= line.text.size();
            }
            else if (droppedLines != 0)
                std::swap(line.droppedBefore, droppedLines); // dropped after the last line
            else
                break;
        }
        // The note stands where the lines were dropped; it ends a pending run.
        if (line.droppedBefore != 0)
            unwritten = EndRun() + DroppedNote(line.droppedBefore);
        // For a drop after the last line the text is empty; it has no ";" and so adds nothing
        // after the note.
        std::string out;
        ApplyRepeatRule(line.text, out);
        unwritten += out;
    }
    if (written && final)
    {
        unwritten = EndRun();
        written = unwritten.empty() || WriteUnwritten(fd, log);
    }
    close(fd);
    if (!written && final)
        DiscardAtStop(log);
    RotateIfFull();
    return written;
}

// Writes what it can and removes exactly that part, so a retry continues in the middle of a line
// without doubling anything. A filled writeFailure marks an outage in progress: one note is
// written when it begins and one when writing works again, not one for each attempt.
bool CDbgTraceThread::WriteUnwritten(int fd, const std::string& log)
{
    const size_t n = writeFunction.load()(fd, unwritten.data(), unwritten.size());
    // Saved at once, since later calls may change errno.
    const int error = errno;
    // A replaced write function might report more than it was given; the minimum keeps the count
    // within the text.
    unwritten.erase(0, std::min(n, unwritten.size()));
    if (unwritten.empty())
    {
        if (!writeFailure.empty())
        {
            uint64_t dropped;
            {
                std::lock_guard<std::mutex> queueGuard(queueMutex);
                // droppedTotal is never reset, so the difference is the number of lines dropped
                // since the outage began.
                dropped = droppedTotal - droppedAtFailure;
            }
            AppendErrorNote(names.baseName, writeFailure + " and works again; " +
                                                std::to_string(dropped) +
                                                " lines were dropped, the queue was full\n\n");
            writeFailure.clear();
        }
        return true;
    }
    if (writeFailure.empty())
    {
        writeFailure = "write() failed for file:" + log + " (" + strerror(error) + ")";
        {
            std::lock_guard<std::mutex> queueGuard(queueMutex);
            droppedAtFailure = droppedTotal;
        }
        AppendErrorNote(names.baseName, writeFailure + "; the lines stay queued\n\n");
    }
    return false;
}

// Counts the lines that will not reach the log, notes the number and empties all buffers. The sum
// covers line ends in the unwritten text, held repeats, queued lines, and drops recorded both on
// queued lines and after the last one.
void CDbgTraceThread::DiscardAtStop(const std::string& log)
{
    // A pending run stands for the lines it suppressed.
    uint64_t lost = uint64_t(std::count(unwritten.begin(), unwritten.end(), '\n')) + repeatCount;
    repeatCount = 0;
    {
        std::lock_guard<std::mutex> queueGuard(queueMutex);
        lost += queue.size() + droppedLines;
        for (const QueuedLine& line : queue)
            lost += line.droppedBefore;
        queue.clear();
        queuedBytes = 0;
        droppedLines = 0;
    }
    unwritten.clear();
    if (lost != 0 && !log.empty())
        AppendErrorNote(names.baseName, writeFailure + "; " + std::to_string(lost) +
                                            " lines are lost at the stop\n\n");
    writeFailure.clear();
}

void CDbgTraceThread::RotateIfFull()
{
    const std::string log = names.Log();
    // While the compressor is at work its files must not be renamed under it, so the log may grow
    // past the limit until a later batch finds it idle.
    if (FileSize(log) <= uint64_t(maxMB.load()) * kMiB || compressor.IsBusy() ||
        compressor.IsRunning())
        return;
    // A rotated log whose zip failed moves up with the archives rather than being replaced.
    const int count = rotationCount.load();
    names.ShiftNumbered(count);
    // A log that cannot be moved keeps growing rather than being emptied.
    if (rename(log.c_str(), names.Rotated(1).c_str()) == 0)
    {
        if (FILE* empty = KxPlatform::OpenRegularStream(log, "wb"))
            fclose(empty);
        compressor.Start();
    }
    // Stays at the maximum once reached; from then on each shift deletes the oldest file.
    rotationCount.store(count < kTraceMaxArchives ? count + 1 : kTraceMaxArchives);
}

// The writer is created with new and not kept here, so it belongs to the caller. It has no log
// file until SetFile is called.
ITraceFileWriter* CreateTraceFileWriter()
{
    return new CDbgTraceThread(TraceOutputFile);
}

} // namespace Debug
} // namespace DIVazadeviv
