// CDebugTrace: the library's debug trace (debugger output and log file).
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <mutex>
#include <string>

namespace DIVazadeviv
{
namespace Debug
{

enum TraceMask : uint32_t
{
    TraceMaskError = 1,
    TraceMaskWarning = 2,
    TraceMaskInformation = 4,
};

enum TraceOption : uint32_t
{
    TraceOptionTimestamp = 0x1,
    TraceOptionTimestampDiff = 0x2,
    TraceOptionPrefix = 0x100,
    TraceOptionNewline = 0x200,
};

enum TraceOutput : uint32_t
{
    TraceOutputDebugger = 0x2,
    TraceOutputFile = 0x4,
};

// The background writer of the file output. The trace owns at most one; it creates it with the
// first file line and deletes it when tracing is switched off. Its threads call
// MarkTraceWriterThread.
class ITraceFileWriter
{
public:
    virtual ~ITraceFileWriter() = default;
    // Prepares a new log at path; limitMB < 1 applies the writer's default limit.
    virtual void SetFile(const char* path, int limitMB) = 0;
    virtual bool Start() = 0;
    // Queues a copy of one line.
    virtual void AddLine(const char* line) = 0;
    // Writes the lines still queued, then ends the writer's thread; returns after it ended.
    virtual void StopWriter() = 0;
};

// Makes the writer of the file output (mode TraceOutputFile); null when there is none.
ITraceFileWriter* CreateTraceFileWriter();

// Marks the calling thread as one of a file writer's threads: its lines never make a writer, as
// a thread that stops its writer may be waiting for it.
void MarkTraceWriterThread();

class CDebugTrace
{
public:
    static constexpr size_t kLineSize = 8192; // a line holds at most kLineSize - 1 characters
    static constexpr size_t kModuleNameLength = 15;

    CDebugTrace(const char* moduleName, uint32_t outputs);
    virtual ~CDebugTrace();
    CDebugTrace(const CDebugTrace&) = delete;
    CDebugTrace& operator=(const CDebugTrace&) = delete;

    // Switches tracing on or off; always true. Switching off deletes the file writer and returns
    // once no writer is left (also one that another thread is stopping).
    bool Enable(bool on);
    bool IsEnabled() const { return enabled.load(); }
    void SetMask(uint32_t bits) { mask.store(bits); }
    uint32_t GetMask() const { return mask.load(); }
    void SetOptions(uint32_t bits) { options.store(bits); }
    uint32_t GetOptions() const { return options.load(); }
    // Sets or clears bits and leaves the others as they are, also against concurrent changes.
    void ChangeMask(uint32_t bits, bool on) { changeBits(mask, bits, on); }
    void ChangeOptions(uint32_t bits, bool on) { changeBits(options, bits, on); }
    void AddOutputs(uint32_t bits) { outputs.fetch_or(bits); }
    void RemoveOutputs(uint32_t bits) { outputs.fetch_and(~bits); }
    uint32_t GetOutputs() const { return outputs.load(); }
    const char* GetModuleName() const { return moduleName; }
    std::string GetFile() const;
    bool HasFileWriter() const;

    // Sets the log path and empties the file, after a writer being stopped is gone. A path that is
    // too long is refused (false).
    bool SetFile(const char* path);

    // One line: severity a TraceMask value (0: the whole mask), level carried along.
    void Trace(int moduleIndex, uint32_t severity, int level, const char* format, ...)
        __attribute__((format(printf, 5, 6)));
    void TraceV(const char* moduleName, int moduleIndex, uint32_t severity, int level,
                const char* format, va_list args);

private:
    // Builds the line into buf (kLineSize bytes); returns its length.
    size_t BuildLine(char* buf, const char* module, uint32_t severity, const char* format,
                     va_list args);
    // A file line that needs a new writer waits until a writer being stopped is gone.
    void Deliver(const char* line, size_t length);

    static void changeBits(std::atomic<uint32_t>& word, uint32_t bits, bool on)
    {
        if (on)
            word.fetch_or(bits);
        else
            word.fetch_and(~bits);
    }

    std::atomic<uint32_t> mask;
    std::atomic<uint32_t> outputs;
    mutable std::mutex lock;
    // Held, before lock, while a writer is made, handed a new path, or stopped and deleted: only
    // one writer works on the log at a time. A writer's threads never take it.
    std::mutex writerLock;
    std::string filePath;
    std::atomic<uint32_t> options;
    char moduleName[kModuleNameLength + 1];
    uint64_t previousTick;
    std::atomic<bool> enabled;
    ITraceFileWriter* fileWriter;
};

} // namespace Debug
} // namespace DIVazadeviv

// The library's one trace: module name "kxapi2_genicam", debugger output, mask 1, options 0x100,
// disabled.
extern DIVazadeviv::Debug::CDebugTrace g_debugTrace;

// Switches g_debugTrace off.
void disableTrace();
