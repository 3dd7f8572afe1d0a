// The frame of the KXAPI2::Node methods: the public call frame around exactly one operation
// of the node object, whose error text becomes the thread's last error and the exception.
#pragma once

#include <functional>
#include <string>

#include "tlconsumer/include/KXAPI2Node.h"
#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/KxString.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/api/ApiCallFrame.h"
#include "tlconsumer/genicam/GenicamNode.h"

// Whether a failure report appends the thread's pending last-error text (Joined) or replaces
// it (Single).
enum class NodeReport
{
    Joined,
    Single
};

// The texts of one KXAPI2::Node method.
struct NodeMethod
{
    const char* function; // qualified name, "KXAPI2::Node::SetInt"
    NodeReport report;
    const char* failureFormat; // filled with the node's name, a setter's value, the error text
    const char* traceFormat;   // success line, filled with the result or a setter's value
};

namespace NodeCallFrame
{

extern const ApiClass kNodeClass;

// The node behind a public pointer once it is known to be a live node (else the check throws
// ObjectInvalidException).
CGenicamNode& checkedNode(const ApiCheck& call, const KXAPI2::Node* node);

// Reports the failure text (code from the node's error text alone) and throws its exception.
[[noreturn]] void throwFailure(const ApiCheck& call, NodeReport report, const char* error,
                               const std::string& failure);

// A value as its texts show it: integers as long long, booleans as "true"/"false", pointers
// as 16 hex digits.
struct PointerText
{
    std::string text;
};
inline long long shown(int64_t value)
{
    return value;
}
inline double shown(double value)
{
    return value;
}
inline const char* shown(bool value)
{
    return value ? "true" : "false";
}
inline const char* shown(const std::string& value)
{
    return value.c_str();
}
inline const char* shown(const KXAPI2::String& value)
{
    return value.get();
}
inline PointerText shown(const NodeMap* value)
{
    return {KxPlatform::PointerText(value)};
}
// The printf argument of a shown value.
template <class T> T printed(T value)
{
    return value;
}
inline const char* printed(const PointerText& value)
{
    return value.text.c_str();
}

// A setter's value in the node's own type.
template <class T> const T& internalValue(const T& value)
{
    return value;
}
inline std::string internalValue(const KXAPI2::String& value)
{
    return value.get();
}

// The success trace line at information severity.
template <class... Shown> void trace(const char* format, const Shown&... shown)
{
    using DIVazadeviv::Debug::TraceMaskInformation;
    if constexpr (sizeof...(Shown) == 0)
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s", format);
    else
        g_debugTrace.Trace(0, TraceMaskInformation, 0, format, printed(shown)...);
}

// The failure path for the node operation's error text.
template <class... Shown>
[[noreturn]] void failed(const ApiCheck& call, const NodeMethod& method, const CGenicamNode& node,
                         const char* error, const Shown&... shown)
{
    std::string name;
    node.getName(&name);
    throwFailure(call, method.report, error,
                 formatText(method.failureFormat, name.c_str(), printed(shown)..., error));
}

} // namespace NodeCallFrame

// Runs op (a CGenicamNode member or callable), which returns null or an error text, as the node
// method `method`; values: what a setter writes, shown in the failure text and the success trace.
template <class Op, class... Values>
void nodeRun(const KXAPI2::Node* self, const NodeMethod& method, Op&& op, const Values&... values)
{
    using namespace NodeCallFrame;
    apiCall(kNodeClass, method.function,
            [&](const ApiCall& call)
            {
                CGenicamNode& node = checkedNode(call, self);
                if (const char* error = std::invoke(op, node))
                    failed(call, method, node, error, shown(values)...);
                trace(method.traceFormat, shown(values)...);
            });
}

// A getter: op (a CGenicamNode member or callable) stores the result through its pointer
// argument; the result starts at its zero value and is traced on success.
template <class Result, class Op>
Result nodeGet(const KXAPI2::Node* self, const NodeMethod& method, Op&& op)
{
    using namespace NodeCallFrame;
    return apiCall(kNodeClass, method.function,
                   [&](const ApiCall& call)
                   {
                       CGenicamNode& node = checkedNode(call, self);
                       Result result{};
                       if (const char* error = std::invoke(op, node, &result))
                           failed(call, method, node, error);
                       trace(method.traceFormat, shown(result));
                       return result;
                   });
}

// A setter: op (a CGenicamNode member or callable) takes the value in the node's own type.
template <class Value, class Op>
void nodeSet(const KXAPI2::Node* self, const NodeMethod& method, const Value& value, Op&& op)
{
    using NodeCallFrame::internalValue;
    nodeRun(
        self, method,
        [&](CGenicamNode& node) { return std::invoke(op, node, internalValue(value)); }, value);
}
