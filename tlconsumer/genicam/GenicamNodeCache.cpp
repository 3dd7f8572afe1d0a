// Node caching: the value of the register kinds through the node cache, and invalidation of
// a node, its value node and its dependents.
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamNodeInternal.h"

using namespace GenicamNodeDetail;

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
const CGenicamNode::CacheRule CGenicamNode::CacheRule::intReg{false, true, false};
// As IntReg; its register is read into the member, where the field is extracted.
const CGenicamNode::CacheRule CGenicamNode::CacheRule::maskedIntReg{true, true, false};
// The float member holds the last double written to a register; a failed write stores nothing.
const CGenicamNode::CacheRule CGenicamNode::CacheRule::doubleWrite{false, false, true};
// A FloatReg read keeps its value only in the cache.
const CGenicamNode::CacheRule CGenicamNode::CacheRule::floatReg{false, false, false};
// Its register is read into the string member itself.
const CGenicamNode::CacheRule CGenicamNode::CacheRule::stringReg{true, false, false};

// A valid cache answers from member; else read fills it unless the node does not cache.
template <class T, class ReadFn>
const char* CGenicamNode::readCached(T& member, const CacheRule& rule, T* out, ReadFn read)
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

// The cache is invalid from the write on; a successful write under "WriteThrough" is cached.
template <class T, class WriteFn>
const char* CGenicamNode::writeThrough(T& member, const CacheRule& rule, const T& value,
                                       WriteFn write)
{
    if (rule.keepAttempt)
        member = value;
    m_cacheValid = false;
    if (const char* r = write())
        return r;
    const bool through = m_caching == Caching::WriteThrough;
    if (through || rule.keepWritten)
        member = value;
    if (through)
        m_cacheValid = true;
    return nullptr;
}

// IntReg and MaskedIntReg.
const char* CGenicamNode::readRegisterValue(int64_t* out)
{
    if (m_nodeKind == NodeKind::IntReg)
        return readCached(m_intValue, CacheRule::intReg, out,
                          [this](int64_t* v) { return readIntReg(v); });
    return readCached(m_intValue, CacheRule::maskedIntReg, out,
                      [this](int64_t* v) { return readMasked(v); });
}

// FloatReg, and IntReg and MaskedIntReg read as a double (their integer value).
const char* CGenicamNode::readRegisterValue(double* out)
{
    if (m_nodeKind == NodeKind::FloatReg)
        return readCached(m_floatValue, CacheRule::floatReg, out,
                          [this](double* v) { return readFloatReg(v); });
    int64_t v = 0;
    const char* r = getValueInt(&v);
    if (r)
        return r;
    *out = static_cast<double>(v);
    return nullptr;
}

// StringReg.
const char* CGenicamNode::readRegisterValue(std::string* out)
{
    return readCached(m_stringValue, CacheRule::stringReg, out,
                      [this](std::string* v) { return readStringReg(v); });
}

// IntReg and MaskedIntReg.
const char* CGenicamNode::writeRegisterValue(int64_t value)
{
    if (m_nodeKind == NodeKind::IntReg)
        return writeThrough(m_intValue, CacheRule::intReg, value,
                            [&] { return writeIntReg(value); });
    return writeThrough(m_intValue, CacheRule::maskedIntReg, value,
                        [&] { return writeMasked(value); });
}

// FloatReg; IntReg and MaskedIntReg take a double as its integer value, truncated toward zero.
const char* CGenicamNode::writeRegisterValue(double value)
{
    return writeThrough(m_floatValue, CacheRule::doubleWrite, value,
                        [&]
                        {
                            if (m_nodeKind == NodeKind::FloatReg)
                                return writeFloatReg(value);
                            return setValueInt(truncToInt64(value));
                        });
}

// StringReg.
const char* CGenicamNode::writeRegisterValue(const std::string& text)
{
    return writeThrough(m_stringValue, CacheRule::stringReg, text,
                        [&] { return writeStringReg(text); });
}

void CGenicamNode::invalidate()
{
    ValueScope scope;
    // A node already being invalidated further up is skipped: pValue and dependent chains
    // may lead back to it.
    if (m_invalidating)
        return;
    m_invalidating = 1;
    m_cacheValid = false;
    if (CGenicamNode* n = link(NodeLinkId::pValue).node)
        n->invalidate();
    for (auto& e : m_dependents)
    {
        CGenicamNode* n = e.second.node;
        if (n && n->m_cacheValid)
            n->invalidate();
    }
    m_invalidating = 0;
}

void CGenicamNode::invalidateDependents()
{
    for (auto& e : m_dependents)
        if (CGenicamNode* n = e.second.node)
            n->invalidate();
}
