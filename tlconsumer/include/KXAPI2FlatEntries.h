// Plain entries for outside modules that look them up by name: a trace line, environment
// variables and a device's camera registers. None lets an exception out: failures come back as
// status codes.
#pragma once

#include "KxExport.h"

#include <cstdint>

namespace KXAPI2
{
class Device;
} // namespace KXAPI2

extern "C"
{
    // A line from outside in the library's trace: level 0 information, 1 warning, 2 error, any
    // other an error line "ExtendedTrace; Default Error Level; <text>"; nothing while tracing is
    // off. 0, or -1009 for a null level.
    KXAPI2_API int32_t extT(const int32_t* level, const char* text);
    // Copies the value of the environment variable name (empty when unset) with its NUL into
    // buffer of size bytes: 0; -1001 for a null buffer; -1009 when the value does not fit
    // (nothing is copied).
    KXAPI2_API int32_t getE(const char* name, char* buffer, uint64_t size);
    // Sets the producer search path variable to paths: 0; -1001 when it cannot be set; -1009
    // for null.
    KXAPI2_API int32_t setE(const char* paths);
    // Reads length bytes at address of the device's camera into buffer: 0; -1001 when the read
    // fails (a line on the debugger output tells why); otherwise the status of the failure
    // (-1098 for a destroyed device, -1009 for a null buffer).
    KXAPI2_API int32_t readPortR(KXAPI2::Device* device, uint64_t address, uint64_t length,
                                 void* buffer);
    // Writes length bytes from buffer to address of the device's camera (stacked while the
    // device stacks); results as readPortR.
    KXAPI2_API int32_t writePortR(KXAPI2::Device* device, uint64_t address, const void* buffer,
                                  uint64_t length);
}
