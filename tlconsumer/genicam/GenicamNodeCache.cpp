// Node caching: the register kinds' writes through the node cache (the rule and the reads are
// in GenicamNodeCache.h), and invalidation of a node, its value node and its dependents.
#include "tlconsumer/genicam/GenicamNodeCache.h"

#include <vector>

#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamNodeInternal.h"

using namespace GenicamNodeDetail;

// IntReg and MaskedIntReg.
const char* CGenicamNode::writeRegisterValue(int64_t value)
{
    if (m_nodeKind == NodeKind::IntReg)
        return writeThrough(m_intValue, CacheRule::intReg, value,
                            [&](int64_t* stored) { return writeIntReg(value, stored); });
    return writeThrough(m_intValue, CacheRule::maskedIntReg, value,
                        [&](int64_t* stored) { return writeMasked(value, stored); });
}

// FloatReg; IntReg and MaskedIntReg take a double as its integer value, truncated toward zero
// (their integer write caches what the register holds); a double no int64 holds is out of
// range.
const char* CGenicamNode::writeRegisterValue(double value)
{
    return writeThrough(m_floatValue, CacheRule::doubleWrite, value,
                        [&](double* stored)
                        {
                            if (m_nodeKind == NodeKind::FloatReg)
                                return writeFloatReg(value, stored);
                            return writeDouble(this, value, false);
                        });
}

// StringReg.
const char* CGenicamNode::writeRegisterValue(const std::string& text)
{
    return writeThrough(m_stringValue, CacheRule::stringReg, text,
                        [&](std::string* stored) { return writeStringReg(text, stored); });
}

void CGenicamNode::invalidate()
{
    ValueScope scope;
    // A node already being invalidated is skipped: pValue and dependent chains may lead back
    // to it. The walk keeps its pending nodes on the heap (descriptions set the depth).
    if (m_invalidating)
        return;
    // Only a valid cache is written: deliveries copy the nodes of the chunk ports (never
    // cached) without the value lock while another thread invalidates the whole map.
    auto drop = [](CGenicamNode* node)
    {
        if (node->m_cacheValid)
            node->m_cacheValid = false;
    };
    drop(this);
    if (m_dependents.empty() && !link(NodeLinkId::pValue).node)
        return;
    std::vector<CGenicamNode*> pending{this};
    std::vector<CGenicamNode*> walked;
    while (!pending.empty())
    {
        CGenicamNode* node = pending.back();
        pending.pop_back();
        if (node->m_invalidating)
            continue;
        node->m_invalidating = 1;
        walked.push_back(node);
        drop(node);
        for (auto e = node->m_dependents.rbegin(); e != node->m_dependents.rend(); ++e)
        {
            CGenicamNode* n = e->second.node;
            if (n && n->m_cacheValid)
                pending.push_back(n);
        }
        if (CGenicamNode* n = node->link(NodeLinkId::pValue).node)
            pending.push_back(n);
    }
    for (CGenicamNode* node : walked)
        node->m_invalidating = 0;
}

void CGenicamNode::invalidateDependents()
{
    for (auto& e : m_dependents)
        if (CGenicamNode* n = e.second.node)
            n->invalidate();
}
