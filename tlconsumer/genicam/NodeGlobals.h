// Library-wide globals of the node layer.
#pragma once

#include <mutex>

#include "tlconsumer/critsect/ObjectValidMap.h"
#include "tlconsumer/core/ApiCallGuard.h"

// Registry of every live CGenicamNode, and the node class's gate: registration and
// unregistration run under its gate lock, public node calls count themselves in.
extern ObjectValidMap g_nodeRegistry;
extern UsageGate g_nodeUsageGate;

// The node value lock: one re-entrant lock for every value read and write of all nodes,
// the feature invalidation and the parser's lookups of node maps by name.
extern std::recursive_mutex g_nodeValueLock;
