// Captures the debugger output (trace lines and system log lines) for the duration of a test.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// While it lives, every debugger output line is recorded instead of written, and g_debugTrace has
// the given switch, mask and options with the debugger as its only output; all of it is restored
// at the end. TraceCapture{false} records only what is written to the debugger directly.
class TraceCapture
{
public:
    explicit TraceCapture(bool enable = true, uint32_t mask = 7, uint32_t options = 0x100);
    ~TraceCapture();
    TraceCapture(const TraceCapture&) = delete;
    TraceCapture& operator=(const TraceCapture&) = delete;

    std::vector<std::string> lines();
    // Every line recorded so far, joined.
    std::string text();
    // True when a recorded line contains part.
    bool contains(const std::string& part);
    void clear();

private:
    static void sink(void* context, const char* text, size_t length);

    std::mutex lock;
    std::vector<std::string> captured;
    bool savedEnabled;
    uint32_t savedMask;
    uint32_t savedOptions;
    uint32_t savedOutputs;
};
