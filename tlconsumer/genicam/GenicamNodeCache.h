// The register kinds' values through the node cache: the rule their reads and writes share,
// and the reads (inline: a cached read stays on the caller's path). Writes and invalidation
// are in GenicamNodeCache.cpp.
#pragma once

#include <string>
#include <utility>

#include "tlconsumer/genicam/GenicamNode.h"

// Where a register kind's value member departs from the cache: without these flags the
// member takes a value only together with a valid cache.
struct CGenicamNode::CacheRule
{
    // The member takes what was read also under "NoCache".
    bool keepRead;
    // The member takes the value before the write, and keeps it when the write fails.
    bool keepAttempt;
    // The member takes a successful write also without "WriteThrough".
    bool keepWritten;

    static const CacheRule intReg, maskedIntReg, doubleWrite, floatReg, stringReg;
};

// The integer member holds the last value written through the node, also a failed one.
inline const CGenicamNode::CacheRule CGenicamNode::CacheRule::intReg{false, true, false};
// As IntReg; its register is read into the member, where the field is extracted.
inline const CGenicamNode::CacheRule CGenicamNode::CacheRule::maskedIntReg{true, true, false};
// The float member holds the last double written to a register; a failed write stores nothing.
inline const CGenicamNode::CacheRule CGenicamNode::CacheRule::doubleWrite{false, false, true};
// A FloatReg read keeps its value only in the cache.
inline const CGenicamNode::CacheRule CGenicamNode::CacheRule::floatReg{false, false, false};
// Its register is read into the string member itself.
inline const CGenicamNode::CacheRule CGenicamNode::CacheRule::stringReg{true, false, false};

// A valid cache answers from member; else read fills it unless the node does not cache.
template <class T, class ReadFn>
inline const char* CGenicamNode::readCached(T& member, const CacheRule& rule, T* out, ReadFn read)
{
    if (m_cacheValid)
    {
        *out = member;
        return nullptr;
    }
    T v{};
    if (const char* r = read(&v))
        return r;
    const bool caching = m_caching != Caching::NoCache;
    if (caching || rule.keepRead)
        member = v;
    if (caching)
        m_cacheValid = true;
    *out = std::move(v);
    return nullptr;
}

// The cache is invalid from the write on; a successful write under "WriteThrough" caches what
// the register now holds: write gives in stored what a read of the bytes written answers.
template <class T, class WriteFn>
inline const char* CGenicamNode::writeThrough(T& member, const CacheRule& rule, const T& value,
                                              WriteFn write)
{
    if (rule.keepAttempt)
        member = value;
    m_cacheValid = false;
    T stored = value;
    if (const char* r = write(&stored))
        return r;
    const bool through = m_caching == Caching::WriteThrough;
    if (through || rule.keepWritten)
        member = stored;
    if (through)
        m_cacheValid = true;
    return nullptr;
}

// IntReg and MaskedIntReg.
inline const char* CGenicamNode::readRegisterValue(int64_t* out)
{
    if (m_nodeKind == NodeKind::IntReg)
        return readCached(m_intValue, CacheRule::intReg, out,
                          [this](int64_t* v) { return readIntReg(v); });
    return readCached(m_intValue, CacheRule::maskedIntReg, out,
                      [this](int64_t* v) { return readMasked(v); });
}

// FloatReg.
inline const char* CGenicamNode::readRegisterValue(double* out)
{
    return readCached(m_floatValue, CacheRule::floatReg, out,
                      [this](double* v) { return readFloatReg(v); });
}

// StringReg.
inline const char* CGenicamNode::readRegisterValue(std::string* out)
{
    return readCached(m_stringValue, CacheRule::stringReg, out,
                      [this](std::string* v) { return readStringReg(v); });
}
