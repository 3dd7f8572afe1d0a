// Fetching memory into the cache ahead of its use.
#pragma once

// Brings the cache line of address into the cache. An instruction the compiler keeps: it
// drops the builtin's hints from a function it finds free of side effects, and the calls to
// such a function with them.
inline void fetchLine(const void* address)
{
#if defined(__x86_64__) || defined(__i386__)
    asm volatile("prefetcht0 (%0)" : : "r"(address));
#else
    __builtin_prefetch(address);
#endif
}
