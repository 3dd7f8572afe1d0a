// Captures the debugger output and g_debugTrace's settings for the duration of a test.
#pragma once

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"

#include <mutex>
#include <string>
#include <vector>

// Redirects the platform's debug output to itself and gives g_debugTrace known settings. The
// constructor saves the old settings before changing them and the destructor writes them back, so
// a test leaves no settings to the next one. Sink, Lines and Clear share one mutex, so text may
// arrive from another thread while a test reads. The destructor sets the sink to null, not to an
// earlier one, so captures must not be nested.
class TraceCapture
{
public:
    explicit TraceCapture(bool enable = true, uint32_t mask = 7, uint32_t options = 0x100)
        : savedEnabled(g_debugTrace.IsEnabled()), savedMask(g_debugTrace.GetMask()),
          savedOptions(g_debugTrace.GetOptions()), savedOutputs(g_debugTrace.GetOutputs())
    {
        KxPlatform::SetDebugOutputSink(&TraceCapture::Sink, this);
        g_debugTrace.Enable(enable);
        g_debugTrace.SetMask(mask);
        g_debugTrace.SetOptions(options);
        // Clearing all bits first leaves the debugger as the sole output.
        g_debugTrace.RemoveOutputs(~0u);
        g_debugTrace.AddOutputs(DIVazadeviv::Debug::TraceOutputDebugger);
    }
    ~TraceCapture()
    {
        KxPlatform::SetDebugOutputSink(nullptr, nullptr);
        g_debugTrace.Enable(savedEnabled);
        g_debugTrace.SetMask(savedMask);
        g_debugTrace.SetOptions(savedOptions);
        g_debugTrace.RemoveOutputs(~0u);
        g_debugTrace.AddOutputs(savedOutputs);
    }
    std::vector<std::string> Lines()
    {
        std::lock_guard<std::mutex> guard(lock);
        return lines;
    }
    void Clear()
    {
        std::lock_guard<std::mutex> guard(lock);
        lines.clear();
    }

private:
    static void Sink(void* context, const char* text, size_t length)
    {
        auto* self = static_cast<TraceCapture*>(context);
        std::lock_guard<std::mutex> guard(self->lock);
        self->lines.emplace_back(text, length);
    }

    std::mutex lock;
    std::vector<std::string> lines;
    bool savedEnabled;
    uint32_t savedMask;
    uint32_t savedOptions;
    uint32_t savedOutputs;
};
