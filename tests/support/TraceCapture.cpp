/*
 * Redirects the process-wide debugger output into a list of strings. The constructor saves the
 * state of g_debugTrace, installs the sink and sets its own values; the destructor puts the saved
 * ones back. Output may arrive from several threads, so the list is touched only under the lock.
 */
#include "tests/support/TraceCapture.h"

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"

TraceCapture::TraceCapture(bool enable, uint32_t mask, uint32_t options)
    : savedEnabled(g_debugTrace.IsEnabled()), savedMask(g_debugTrace.GetMask()),
      savedOptions(g_debugTrace.GetOptions()), savedOutputs(g_debugTrace.GetOutputs())
{
    KxPlatform::SetDebugOutputSink(&TraceCapture::sink, this);
    g_debugTrace.Enable(enable);
    g_debugTrace.SetMask(mask);
    g_debugTrace.SetOptions(options);
    // Clears every output bit first, because AddOutputs only adds to those already set.
    g_debugTrace.RemoveOutputs(~0u);
    g_debugTrace.AddOutputs(DIVazadeviv::Debug::TraceOutputDebugger);
}

TraceCapture::~TraceCapture()
{
    KxPlatform::SetDebugOutputSink(nullptr, nullptr);
    g_debugTrace.Enable(savedEnabled);
    g_debugTrace.SetMask(savedMask);
    g_debugTrace.SetOptions(savedOptions);
    g_debugTrace.RemoveOutputs(~0u);
    g_debugTrace.AddOutputs(savedOutputs);
}

std::vector<std::string> TraceCapture::lines()
{
    std::lock_guard<std::mutex> guard(lock);
    return captured;
}

std::string TraceCapture::text()
{
    std::string joined;
    // lines() takes the lock and returns a copy, so the caller must not hold the lock: std::mutex
    // is not recursive.
    for (const std::string& line : lines())
        joined += line;
    return joined;
}

bool TraceCapture::contains(const std::string& part)
{
    for (const std::string& line : lines())
        if (line.find(part) != std::string::npos)
            return true;
    return false;
}

void TraceCapture::clear()
{
    std::lock_guard<std::mutex> guard(lock);
    captured.clear();
}

// Static so that it can serve as a plain callback; context carries the object given to
// SetDebugOutputSink.
void TraceCapture::sink(void* context, const char* text, size_t length)
{
    TraceCapture* self = static_cast<TraceCapture*>(context);
    std::lock_guard<std::mutex> guard(self->lock);
    self->captured.emplace_back(text, length);
}
