// The trace's log-file writer: a background thread that appends queued lines to the log, folds
// runs of repeated messages, rotates the log above its size limit and has a second thread pack
// each rotated log into a numbered zip archive.
#pragma once

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/WorkerThread.h"

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

namespace DIVazadeviv
{
namespace Debug
{

// Start of the note that stands for the suppressed lines of a run.
constexpr const char* kTraceSkipText = " skip; previous message; ";
constexpr int kTraceMaxArchives = 400;
constexpr int kTraceDefaultLimitMB = 100;

// Names of one log set: the log, its rotated copies, their archives and the error notes.
struct TraceLogNames
{
    std::string baseName;  // folder and file name without extension
    std::string extension; // with its dot, or empty

    std::string Log() const { return baseName + extension; }
    // baseName + "." + ddd + extension.
    std::string Rotated(int number) const;
    std::string Archive(int number) const { return Rotated(number) + ".zip"; }
    // Removes the rotated logs and archives 001 to 400.
    void RemoveNumbered() const;
    // Frees number 001 for a new rotation when count numbers are in use: number 400 is deleted
    // when count reaches it, then archives and rotated logs still waiting for their zip move up
    // by one together.
    void ShiftNumbered(int count) const;
};

// Writes size bytes to an open file; the bytes written, fewer with errno set on a failure.
using TraceWriteFunction = size_t (*)(int fd, const char* data, size_t size);
// Replaces the function the writer appends to its log with; null restores the default.
void SetTraceWriteFunction(TraceWriteFunction function);

// The size limit a log may keep when freeBytes are free for it: limitMB, or less when three
// times the limit does not fit (whole MiB, rounded down).
int TraceLimitForFreeSpace(int limitMB, uint64_t freeBytes);

// Packs the rotated logs of one log set into zip archives: one pass per start, then it ends.
class CDbgTraceCompressThread : public CWorkerThread
{
public:
    CDbgTraceCompressThread(const std::string& baseName, const std::string& extension);
    ~CDbgTraceCompressThread() override;

    void SetNames(const std::string& baseName, const std::string& extension);
    bool IsBusy() const { return busy.load(); }

protected:
    void ThreadRoutine() override;

private:
    // Zips one rotated log into its archive and removes it; false on failure (what failed in
    // failure) or when a stop was requested (failure empty).
    bool Compress(const TraceLogNames& names, int number, std::string& failure);

    mutable std::mutex namesLock;
    TraceLogNames names;
    std::atomic<bool> busy;
};

class CDbgTraceThread : public CWorkerThread, public ITraceFileWriter
{
public:
    explicit CDbgTraceThread(uint32_t mode);
    // Stops the thread (queued lines are written first) and the compressor.
    ~CDbgTraceThread() override;

    void SetFile(const char* path, int limitMB) override;
    bool Start() override { return CWorkerThread::Start(); }
    void AddLine(const char* text) override;
    void StopWriter() override { Stop(); }

    int GetLimitMB() const { return maxMB.load(); }
    int GetRotationCount() const { return rotationCount.load(); }
    // True while the compressor's pass runs.
    bool IsCompressing() const { return compressor.IsBusy() || compressor.IsRunning(); }
    TraceLogNames GetNames() const;
    // Appends the asctime stamp and text to baseName + ".err"; nothing when it cannot be opened.
    void WriteErrorNote(const std::string& text);

    // Queued text beyond which new lines are dropped (counted and noted in the log).
    static constexpr size_t kQueueLimitBytes = size_t(64) << 20;

protected:
    void ThreadRoutine() override;

private:
    // Writes the queued lines, then checks the rotation; false when the log could not be opened
    // or a write failed (the lines not written stay queued; at the final batch they are noted
    // as lost).
    bool WriteBatch(bool final);
    // Writes `unwritten` (what is written leaves it); false when a write failed. Notes the first
    // failure of a streak and its end in the ".err" file.
    bool WriteUnwritten(int fd, const std::string& log);
    // Notes and discards what could not be written at the stop.
    void DiscardAtStop(const std::string& log);
    // The repeat rule: appends what is to be written for line to out.
    void ApplyRepeatRule(const std::string& line, std::string& out);
    // The text that ends the current run (its note and last line), or empty.
    std::string EndRun();
    void RotateIfFull();

    uint32_t mode;
    // A queued line and the number of lines dropped just before it.
    struct QueuedLine
    {
        std::string text;
        uint64_t droppedBefore;
    };
    std::deque<QueuedLine> queue;
    size_t queuedBytes = 0;
    // Lines dropped since the last queued line, and in all.
    uint64_t droppedLines = 0;
    uint64_t droppedTotal = 0;
    std::mutex queueMutex;
    KxPlatform::CEvent dataEvent;
    std::atomic<int> maxMB;
    TraceLogNames names;
    std::atomic<int> rotationCount;
    // Guards names and serialises SetFile with the writer's batches and rotations.
    mutable std::mutex pathLock;
    CDbgTraceCompressThread compressor;
    bool errorNoted = false;
    // Writer's thread only: text the repeat rule gave that is not yet in the log, and what
    // failed in the current failure streak (empty when none).
    std::string unwritten;
    std::string writeFailure;
    uint64_t droppedAtFailure = 0;
    // Repeat state, touched by the writer's thread only.
    bool hasPreviousKey = false;
    std::string previousKey;
    std::string lastRepeat;
    std::string repeatPrefix;
    uint32_t repeatCount = 0;
};

} // namespace Debug
} // namespace DIVazadeviv
