// Node caching: the register kinds' writes through the node cache (the rule and the reads are
// in GenicamNodeCache.h), and invalidation of a node, its value node and its dependents.
#include "tlconsumer/genicam/GenicamNodeCache.h"
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamNodeInternal.h"

using namespace GenicamNodeDetail;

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
