// Node caching: invalidation of a node, its value node and its dependents.
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamNodeInternal.h"

using namespace GenicamNodeDetail;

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
