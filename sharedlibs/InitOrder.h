// Construction order of the library's globals (lower numbers first; destruction runs in
// reverse). Globals that other globals use at start-up or tear-down take a place here.
// The producer registry comes last: its destructor closes the producers still open, and with
// them their node maps, so every registry, gate and lock those use must outlive it.
#pragma once

#define KX_INIT_ORDER(n) __attribute__((init_priority(n)))

#define KX_INIT_DEBUG_TRACE 1000    // g_debugTrace
#define KX_INIT_API_REGISTRIES 1030 // registries and gates of the public classes
#define KX_INIT_SAVED_SEARCH_PATH 1040
#define KX_INIT_NODE_REGISTRY 1050 // g_nodeRegistry, g_nodeUsageGate
#define KX_INIT_NODE_VALUE_LOCK 1060
#define KX_INIT_CONSUMER_BASE 1070 // g_consumerBase, the producer registry
