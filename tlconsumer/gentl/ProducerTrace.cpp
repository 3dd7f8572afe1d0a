/*
 * Bridges a producer's own log lines into the shared trace object. Registration looks up an
 * optional export in the loaded producer and hands it a callback; the callback here forwards the
 * printf-style arguments unformatted.
 */
#include "tlconsumer/gentl/ProducerTrace.h"

#include <cstdarg>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"

extern "C" void producerTraceCallback(const char* moduleName, int32_t moduleIndex,
                                      uint32_t severity, int32_t level, const char* format, ...)
{
    if (format == nullptr)
    {
        return;
    }
    va_list args;
    va_start(args, format);
    // A producer may pass no name, and the trace then gets an empty one.
    g_debugTrace.TraceV(moduleName != nullptr ? moduleName : "", moduleIndex, severity, level,
                        format, args);
    va_end(args);
}

void registerProducerTraceCallback(ProducerHandle producer, KXTL_TRACE_CALLBACK callback)
{
    if (producer == nullptr)
    {
        return;
    }
    void* symbol = KxPlatform::FindSymbol(producer, "KXTLTraceRegisterCallback");
    if (symbol == nullptr)
    {
        return;
    }
    reinterpret_cast<PKXTLTraceRegisterCallback>(symbol)(callback);
}
