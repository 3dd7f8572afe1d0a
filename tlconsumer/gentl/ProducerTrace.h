#pragma once

#include <cstdint>

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "tlconsumer/gentl/GenTLWrappers.h"

// Trace callback handed to producers: writes the producer's line into the library's trace with
// the producer's module name as its prefix (the trace's usual filters apply).
extern "C" void producerTraceCallback(const char* moduleName, int32_t moduleIndex,
                                      uint32_t severity, int32_t level, const char* format, ...)
    __attribute__((format(printf, 5, 6)));

// Hands the callback to a producer that exports KXTLTraceRegisterCallback; does nothing for one
// that does not.
void registerProducerTraceCallback(ProducerHandle producer, KXTL_TRACE_CALLBACK callback);
