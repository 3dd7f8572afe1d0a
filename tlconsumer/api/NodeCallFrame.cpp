/*
 * Turns a public node pointer into a reference to a registered live node, and a failed node
 * operation into a recorded error and an exception.
 */
#include "tlconsumer/api/NodeCallFrame.h"

#include "tlconsumer/critsect/ObjectValidMap.h"

namespace NodeCallFrame
{

const ApiClass kNodeClass{g_nodeUsageGate, "Node", "Access to an invalid Node object."};

CGenicamNode& checkedNode(const ApiCheck& call, const KXAPI2::Node* node)
{
    // A pointer conversion only: the node is not touched before the registry knows it.
    auto* internal = static_cast<CGenicamNode*>(const_cast<KXAPI2::Node*>(node));
    return *call.valid(internal, g_nodeRegistry,
                       [](const CGenicamNode& live) { return live.creationStamp(); });
}

void throwFailure(const ApiCheck& call, NodeReport report, const char* error,
                  const std::string& failure)
{
    const GenTLError code = errorCodeFromText(error);
    if (report == NodeReport::Joined)
    {
        // Read before reportError, which puts its own text in the thread's last error. A failure
        // "A" with "B" pending is reported as "A - B"; with no pending text it ends in "A - ".
        const CKxString pending = getLastError();
        reportError(code, "Node", call.method(), "%s - %s", failure.c_str(),
                    pending.GetString() != nullptr ? pending.GetString() : "");
    }
    else
    {
        reportError(code, "Node", call.method(), "%s", failure.c_str());
    }
    call.failWithLastError(code);
}

} // namespace NodeCallFrame
