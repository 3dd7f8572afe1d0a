// Small text helpers of the acquisition objects.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "sharedlibs/DebugTrace.h"

// A pointer as 16 upper-case hex digits without prefix ("0x%s" reads "0x00007F3A12345678"),
// formatted on the stack.
struct HexPointer
{
    explicit HexPointer(const void* p)
    {
        snprintf(text, sizeof(text), "%016llX",
                 static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(p)));
    }
    char text[17];
};

// True when a trace line of severity would be written (so that its arguments are worth making).
inline bool tracing(uint32_t severity)
{
    return g_debugTrace.IsEnabled() && (g_debugTrace.GetMask() & severity) != 0;
}
