// The C functions of node maps and nodes. Their failures are recorded under "Node" or "NodeMap"
// and stay for kxapi2_GetLastError.
#include <string>

#include "sharedlibs/Platform.h"
#include "tlconsumer/capi/CCallFrame.h"
#include "tlconsumer/genicam/GenicamNode.h"

using capi::handleOf;
using capi::onHandle;

namespace
{

constexpr auto kInformation = DIVazadeviv::Debug::TraceMaskInformation;

// The overloads of valueText and outValue are chosen by the Value type of nodeRead: the first
// gives the trace text, the second what the C caller gets. A new Value type needs one of each, or
// an implicit conversion may pick a wrong overload.
std::string valueText(int64_t value)
{
    return std::to_string(static_cast<long long>(value));
}
std::string valueText(uint64_t value)
{
    return std::to_string(static_cast<unsigned long long>(value));
}
// The text is for traces and error messages, so the six decimals of %f lose nothing for the
// caller: 0.0000001 is traced as 0.000000 while outValue passes on the full number.
std::string valueText(double value)
{
    // The longest finite double takes a sign, 309 digits, the point and six decimals, 317
    // characters in all, so 512 bytes hold it with its terminator.
    char text[512];
    snprintf(text, sizeof text, "%f", value);
    return text;
}
std::string valueText(bool value)
{
    return capi::flagText(value);
}
// Without this overload a NodeMap pointer would convert to bool and be traced as a flag.
std::string valueText(NodeMap* value)
{
    return "0x" + KxPlatform::PointerText(value);
}

// What a C caller receives for a node value.
int64_t outValue(int64_t value)
{
    return value;
}
uint64_t outValue(uint64_t value)
{
    return value;
}
double outValue(double value)
{
    return value;
}
// A C caller has a one-byte flag, so bool is mapped to exactly 1 or 0 here.
uint8_t outValue(bool value)
{
    return value ? 1 : 0;
}
// Node maps leave as opaque handles made by handleOf; the map itself is not copied.
KXAPI2_NodeMap* outValue(NodeMap* value)
{
    return handleOf<KXAPI2_NodeMap>(value);
}

// "<object>; <operation>; <text>" at information severity.
void traceSuccess(const char* object, const char* operation, const std::string& text)
{
    if (capi::tracing())
        g_debugTrace.Trace(0, kInformation, 0, "%s; %s; %s", object, operation, text.c_str());
}

// A node read, read(node, &value) answering null or an error text; errorFormat formats the
// error text for the last error.
template <class Value, class Out, class Read>
int32_t nodeRead(const char* function, KXAPI2_Node* handle, Out* out, const char* operation,
                 Read&& read, const char* errorFormat = "%s")
{
    return onHandle(function, handle, {out},
                    [&](CGenicamNode& node) -> int32_t
                    {
                        // Starts at zero, false or null, so a read that succeeds without writing
                        // still hands out a defined value.
                        Value value{};
                        if (const char* error = read(node, &value))
                        {
                            // errorFormat must hold exactly one %s, for the error text. Whatever
                            // text the node gives, the caller receives GC_ERR_ERROR and finds the
                            // details in the last error.
                            reportError(GC_ERR_ERROR, "Node", operation, errorFormat, error);
                            return GC_ERR_ERROR;
                        }
                        *out = static_cast<Out>(outValue(value));
                        // The trace shows the value before its conversion, so a bool appears as
                        // flag text and a map as its address.
                        traceSuccess("Node", operation, valueText(value));
                        return GC_ERR_SUCCESS;
                    });
}

// A node write of value (shown as text), write(node) answering null or an error text.
template <class Write>
int32_t nodeWrite(const char* function, KXAPI2_Node* handle, const void* input,
                  const char* operation, const std::string& text, Write&& write)
{
    return onHandle(function, handle, {input},
                    [&](CGenicamNode& node) -> int32_t
                    {
                        if (const char* error = write(node))
                        {
                            // The message names the value that was refused: for KXAPI2_Node_setInt
                            // with 5 it reads "5 failed: " followed by the node's error text.
                            reportError(GC_ERR_ERROR, "Node", operation, "%s failed: %s",
                                        text.c_str(), error);
                            return GC_ERR_ERROR;
                        }
                        traceSuccess("Node", operation, text);
                        return GC_ERR_SUCCESS;
                    });
}

// A node text, read(node, &text), handed out by copyStringOut.
template <class Read>
int32_t nodeText(const char* function, KXAPI2_Node* handle, char* buffer, uint64_t* size,
                 const char* operation, Read&& read)
{
    return onHandle(function, handle, {size},
                    [&](CGenicamNode& node) -> int32_t
                    {
                        // The text lives only for this call, so it has to be copied into the
                        // caller's buffer and can't be handed out by pointer.
                        std::string text;
                        if (const char* error = read(node, &text))
                        {
                            reportError(GC_ERR_ERROR, "Node", operation, "%s", error);
                            return GC_ERR_ERROR;
                        }
                        // A null buffer is allowed through to here. Such a call succeeds without a
                        // trace, so a caller that first asks for the size and then fetches the
                        // text leaves one trace entry and not two.
                        const GenTLError result = capi::copyStringOut(text, buffer, size);
                        if (result != GC_ERR_SUCCESS)
                            reportError(result, "Node", operation, "copy string failed with %d",
                                        result);
                        else if (buffer != nullptr)
                            traceSuccess("Node", operation, text);
                        return result;
                    });
}

// The node of name in map: by value text in an enumeration's entry map, else by key.
CGenicamNode* findNode(NodeMap& map, const char* name)
{
    // An empty map has no first entry, and begin() could not be dereferenced below.
    if (map.empty())
        return nullptr;
    std::string type;
    CGenicamNode* first = map.begin()->second.node;
    // A null first node or a failed type query is no error here: the search goes on by key.
    if (first != nullptr && first->getNodeType(&type) == nullptr && type == "EnumEntry")
    {
        // Entries are tried in map order and the first match wins. An entry without a node, or
        // whose value can't be read, is passed over, so one bad entry doesn't hide the others.
        for (auto& entry : map)
        {
            std::string value;
            // An entry's value text is its symbolic value.
            if (entry.second.node != nullptr &&
                entry.second.node->getValueString(&value) == nullptr && value == name)
                return entry.second.node;
        }
        // There is no second attempt by key: in an entry map, a name that equals an entry's key
        // but not its value text is not found.
        return nullptr;
    }
    // A key whose node pointer is null gives the same answer as a missing key, so callers need a
    // single null test.
    const auto found = map.find(std::string(name));
    return found != map.end() ? found->second.node : nullptr;
}

} // namespace

// ---- Node maps -------------------------------------------------------------------------------

int32_t KXAPI2_NodeMap_getNodeCount(KXAPI2_NodeMap* nodeMap, uint64_t* count)
{
    // An empty map is a success with a count of 0.
    return onHandle(__func__, nodeMap, {count},
                    [&](NodeMap& map)
                    {
                        *count = map.size();
                        traceSuccess("NodeMap", "GetNodeCount", valueText(uint64_t{*count}));
                        return GC_ERR_SUCCESS;
                    });
}

// An unknown name is recorded as GC_ERR_INVALID_PARAMETER and *node is left unchanged. To test for
// a name without recording an error, use KXAPI2_NodeMap_getNodePresent, which searches in the same
// way.
int32_t KXAPI2_NodeMap_getNode(KXAPI2_NodeMap* nodeMap, const char* name, KXAPI2_Node** node)
{
    return onHandle(__func__, nodeMap, {name, node},
                    [&](NodeMap& map) -> int32_t
                    {
                        CGenicamNode* found = findNode(map, name);
                        if (found == nullptr)
                        {
                            reportError(GC_ERR_INVALID_PARAMETER, "NodeMap", "GetNode",
                                        "'%s' does not exist.", name);
                            return GC_ERR_INVALID_PARAMETER;
                        }
                        *node = handleOf<KXAPI2_Node>(found);
                        traceSuccess("NodeMap", "GetNode",
                                     std::string("The node '") + name + "' exists.");
                        return GC_ERR_SUCCESS;
                    });
}

// Absence is an answer and not a failure: *present becomes 0, the call succeeds and no error is
// recorded for the missing name. The trace entry carries the operation name GetNode, as that of
// KXAPI2_NodeMap_getNode does.
int32_t KXAPI2_NodeMap_getNodePresent(KXAPI2_NodeMap* nodeMap, const char* name, uint8_t* present)
{
    return onHandle(__func__, nodeMap, {name, present},
                    [&](NodeMap& map)
                    {
                        *present = findNode(map, name) != nullptr ? 1 : 0;
                        traceSuccess("NodeMap", "GetNode",
                                     std::string("The node '") + name +
                                         (*present ? "' exists." : "' does not exist."));
                        return GC_ERR_SUCCESS;
                    });
}

// The index is the number stored in the entry, not its position in the map, which is ordered by
// other means. Each call searches from the start, so visiting n nodes by index takes on the order
// of n squared steps.
int32_t KXAPI2_NodeMap_getNodeByIndex(KXAPI2_NodeMap* nodeMap, uint64_t index, KXAPI2_Node** node)
{
    return onHandle(__func__, nodeMap, {node},
                    [&](NodeMap& map) -> int32_t
                    {
                        for (auto& entry : map)
                            if (static_cast<uint64_t>(entry.second.index) == index)
                            {
                                *node = handleOf<KXAPI2_Node>(entry.second.node);
                                traceSuccess("NodeMap", "GetNodeByIndex", valueText(index));
                                return GC_ERR_SUCCESS;
                            }
                        // An unmatched index gives GC_ERR_ERROR, unlike an unknown name in
                        // KXAPI2_NodeMap_getNode, and leaves *node unchanged.
                        reportError(GC_ERR_ERROR, "NodeMap", "GetNodeByIndex", "invalid index %llu",
                                    static_cast<unsigned long long>(index));
                        return GC_ERR_ERROR;
                    });
}

// ---- Node values -----------------------------------------------------------------------------

int32_t KXAPI2_Node_getInt(KXAPI2_Node* node, int64_t* value)
{
    return nodeRead<int64_t>(__func__, node, value, "GetInt",
                             [](CGenicamNode& n, int64_t* v) { return n.getValueInt(v); });
}

int32_t KXAPI2_Node_getIntMin(KXAPI2_Node* node, int64_t* value)
{
    return nodeRead<int64_t>(__func__, node, value, "GetIntMin",
                             [](CGenicamNode& n, int64_t* v) { return n.getMinInt(v); });
}

int32_t KXAPI2_Node_getIntMax(KXAPI2_Node* node, int64_t* value)
{
    return nodeRead<int64_t>(__func__, node, value, "GetIntMax",
                             [](CGenicamNode& n, int64_t* v) { return n.getMaxInt(v); });
}

int32_t KXAPI2_Node_getIntInc(KXAPI2_Node* node, int64_t* value)
{
    return nodeRead<int64_t>(__func__, node, value, "GetIntInc",
                             [](CGenicamNode& n, int64_t* v) { return n.getIncInt(v); });
}

int32_t KXAPI2_Node_getDouble(KXAPI2_Node* node, double* value)
{
    return nodeRead<double>(__func__, node, value, "GetDouble",
                            [](CGenicamNode& n, double* v) { return n.getValueDouble(v); });
}

int32_t KXAPI2_Node_getDoubleMin(KXAPI2_Node* node, double* value)
{
    return nodeRead<double>(__func__, node, value, "GetDoubleMin",
                            [](CGenicamNode& n, double* v) { return n.getMinDouble(v); });
}

int32_t KXAPI2_Node_getDoubleMax(KXAPI2_Node* node, double* value)
{
    return nodeRead<double>(__func__, node, value, "GetDoubleMax",
                            [](CGenicamNode& n, double* v) { return n.getMaxDouble(v); });
}

int32_t KXAPI2_Node_getDoubleInc(KXAPI2_Node* node, double* value)
{
    return nodeRead<double>(__func__, node, value, "GetDoubleInc",
                            [](CGenicamNode& n, double* v) { return n.getIncDouble(v); });
}

// The precision is a whole number although it belongs to a floating-point node, so it is read and
// traced as int64_t.
int32_t KXAPI2_Node_getDoublePrecision(KXAPI2_Node* node, int64_t* value)
{
    return nodeRead<int64_t>(__func__, node, value, "GetDoublePrecision",
                             [](CGenicamNode& n, int64_t* v) { return n.getPrecisionDouble(v); });
}

int32_t KXAPI2_Node_getMaxStringLength(KXAPI2_Node* node, int64_t* value)
{
    return nodeRead<int64_t>(__func__, node, value, "GetMaxStringLength",
                             [](CGenicamNode& n, int64_t* v) { return n.getMaxStringLength(v); });
}

// The node answers a signed number while the C function promises an unsigned one, so the lambda
// converts between them. The bits are kept: -1 would arrive as 18446744073709551615.
int32_t KXAPI2_Node_getEventID(KXAPI2_Node* node, uint64_t* value)
{
    return nodeRead<uint64_t>(__func__, node, value, "GetEventID",
                              [](CGenicamNode& n, uint64_t* v)
                              {
                                  // Set to zero because the conversion below runs even when the
                                  // query fails; nodeRead then ignores the result.
                                  int64_t id = 0;
                                  const char* error = n.getEventID(&id);
                                  *v = static_cast<uint64_t>(id);
                                  return error;
                              });
}

// Value has to be bool although the caller's variable is uint8_t, since the node writes a bool.
// The format adds a space after the error text, which becomes part of the recorded message.
int32_t KXAPI2_Node_getBool(KXAPI2_Node* node, uint8_t* value)
{
    return nodeRead<bool>(
        __func__, node, value, "GetBool",
        [](CGenicamNode& n, bool* v) { return n.getValueBool(v); }, "%s ");
}

int32_t KXAPI2_Node_getAvailable(KXAPI2_Node* node, uint8_t* value)
{
    return nodeRead<bool>(__func__, node, value, "GetAvailable",
                          [](CGenicamNode& n, bool* v) { return n.getAvailable(v); });
}

int32_t KXAPI2_Node_getImplemented(KXAPI2_Node* node, uint8_t* value)
{
    return nodeRead<bool>(__func__, node, value, "GetImplemented",
                          [](CGenicamNode& n, bool* v) { return n.getImplemented(v); });
}

int32_t KXAPI2_Node_getLocked(KXAPI2_Node* node, uint8_t* value)
{
    return nodeRead<bool>(__func__, node, value, "GetLocked",
                          [](CGenicamNode& n, bool* v) { return n.getLocked(v); });
}

int32_t KXAPI2_Node_isDone(KXAPI2_Node* node, uint8_t* value)
{
    return nodeRead<bool>(
        __func__, node, value, "IsDone", [](CGenicamNode& n, bool* v) { return n.IsDone(v); },
        "%s ");
}

int32_t KXAPI2_Node_isSelector(KXAPI2_Node* node, uint8_t* value)
{
    return nodeRead<bool>(__func__, node, value, "IsSelector",
                          [](CGenicamNode& n, bool* v) { return n.IsSelector(v); });
}

// Out is the handle type here and Value the internal map pointer; outValue joins the two. The
// result can be passed to the KXAPI2_NodeMap functions above.
int32_t KXAPI2_Node_getNodeMap(KXAPI2_Node* node, KXAPI2_NodeMap** nodeMap)
{
    return nodeRead<NodeMap*>(__func__, node, nodeMap, "GetNodeMap",
                              [](CGenicamNode& n, NodeMap** v) { return n.getNodeMap(v); });
}

int32_t KXAPI2_Node_getNodeMapFlat(KXAPI2_Node* node, KXAPI2_NodeMap** nodeMap)
{
    return nodeRead<NodeMap*>(__func__, node, nodeMap, "GetNodeMapFlat",
                              [](CGenicamNode& n, NodeMap** v) { return n.getNodeMapFlat(v); });
}

// When the first node of this map is of type EnumEntry, KXAPI2_NodeMap_getNode finds its entries
// by value text and not by key.
int32_t KXAPI2_Node_getEnumNodeMap(KXAPI2_Node* node, KXAPI2_NodeMap** nodeMap)
{
    return nodeRead<NodeMap*>(
        __func__, node, nodeMap, "GetEnumNodeMap",
        [](CGenicamNode& n, NodeMap** v) { return n.getEnumNodeMap(v); }, "%s ");
}

int32_t KXAPI2_Node_getSelectedFeatures(KXAPI2_Node* node, KXAPI2_NodeMap** nodeMap)
{
    return nodeRead<NodeMap*>(__func__, node, nodeMap, "GetSelectedFeatures",
                              [](CGenicamNode& n, NodeMap** v)
                              { return n.getSelectedFeatures(v); });
}

// Written out rather than sent through nodeWrite because there is no value to show in the error
// message. Success means that Execute reported no error; whether the command has finished is a
// question for KXAPI2_Node_isDone.
int32_t KXAPI2_Node_execute(KXAPI2_Node* node)
{
    return onHandle(__func__, node, {},
                    [](CGenicamNode& n) -> int32_t
                    {
                        if (const char* error = n.Execute())
                        {
                            reportError(GC_ERR_ERROR, "Node", "Execute", "%s ", error);
                            return GC_ERR_ERROR;
                        }
                        traceSuccess("Node", "Execute", "called");
                        return GC_ERR_SUCCESS;
                    });
}

int32_t KXAPI2_Node_setInt(KXAPI2_Node* node, int64_t value)
{
    return nodeWrite(__func__, node, node, "SetInt", valueText(value),
                     [&](CGenicamNode& n) { return n.setValueInt(value); });
}

int32_t KXAPI2_Node_setDouble(KXAPI2_Node* node, double value)
{
    return nodeWrite(__func__, node, node, "SetDouble", valueText(value),
                     [&](CGenicamNode& n) { return n.setValueDouble(value); });
}

// Just the low byte counts, and the upper 24 bits are ignored: 1 and 0x101 switch on, 0 and 0x100
// switch off.
int32_t KXAPI2_Node_setBool(KXAPI2_Node* node, int32_t value)
{
    const bool on = (value & 0xFF) != 0;
    return nodeWrite(__func__, node, node, "SetBool", valueText(on),
                     [&](CGenicamNode& n) { return n.setValueBool(on); });
}

// The empty text replaces a null value for the message alone, because it is built before onHandle
// runs and a std::string can't be made from null. The lambda still uses the pointer as it was
// given.
int32_t KXAPI2_Node_setString(KXAPI2_Node* node, const char* value)
{
    return nodeWrite(__func__, node, value, "SetString", value != nullptr ? value : "",
                     [&](CGenicamNode& n) { return n.setValueString(value); });
}

int32_t KXAPI2_Node_setValue(KXAPI2_Node* node, const char* value)
{
    return nodeWrite(__func__, node, value, "SetValue", value != nullptr ? value : "",
                     [&](CGenicamNode& n) { return n.setValue(value); });
}

// ---- Node texts ------------------------------------------------------------------------------

int32_t KXAPI2_Node_getName(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetName",
                    [](CGenicamNode& n, std::string* t) { return n.getName(t); });
}

int32_t KXAPI2_Node_getDisplayname(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetDisplayname",
                    [](CGenicamNode& n, std::string* t) { return n.getDisplayName(t); });
}

int32_t KXAPI2_Node_getDescription(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetDescription",
                    [](CGenicamNode& n, std::string* t) { return n.getDescription(t); });
}

int32_t KXAPI2_Node_getToolTip(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetToolTip",
                    [](CGenicamNode& n, std::string* t) { return n.getToolTip(t); });
}

int32_t KXAPI2_Node_getAlias(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetAlias",
                    [](CGenicamNode& n, std::string* t) { return n.getAlias(t); });
}

int32_t KXAPI2_Node_getExtension(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetExtension",
                    [](CGenicamNode& n, std::string* t) { return n.getExtension(t); });
}

int32_t KXAPI2_Node_getInterface(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetInterface",
                    [](CGenicamNode& n, std::string* t) { return n.getInterface(t); });
}

int32_t KXAPI2_Node_getRepresentation(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetRepresentation",
                    [](CGenicamNode& n, std::string* t) { return n.getRepresentation(t); });
}

int32_t KXAPI2_Node_getVisibility(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetVisibility",
                    [](CGenicamNode& n, std::string* t) { return n.getVisibility(t); });
}

int32_t KXAPI2_Node_getCurrentAccessMode(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetCurrentAccessMode",
                    [](CGenicamNode& n, std::string* t) { return n.getCurrentAccessMode(t); });
}

int32_t KXAPI2_Node_getImposedAccessMode(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetImposedAccessMode",
                    [](CGenicamNode& n, std::string* t) { return n.getImposedAccessMode(t); });
}

// A node without a unit may answer with an error, which is recorded here; KXAPI2_Node_hasUnit asks
// the same question without recording it.
int32_t KXAPI2_Node_getUnit(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetUnit",
                    [](CGenicamNode& n, std::string* t) { return n.getUnit(t); });
}

// Reads the same value text that findNode compares in an entry map, so for an enumeration entry
// this is the name to look it up by.
int32_t KXAPI2_Node_getString(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetString",
                    [](CGenicamNode& n, std::string* t) { return n.getValueString(t); });
}

int32_t KXAPI2_Node_getValue(KXAPI2_Node* node, char* text, uint64_t* size)
{
    return nodeText(__func__, node, text, size, "GetValue",
                    [](CGenicamNode& n, std::string* t) { return n.getValue(t); });
}

// Any error of getUnit counts as having no unit, whatever its cause, and the call still succeeds.
// An empty unit text read without error counts as a unit.
int32_t KXAPI2_Node_hasUnit(KXAPI2_Node* node, uint8_t* hasUnit)
{
    return onHandle(__func__, node, {hasUnit},
                    [&](CGenicamNode& n)
                    {
                        // Needed only as a target for getUnit; the answer lies in whether the call
                        // reports an error.
                        std::string unit;
                        const bool has = n.getUnit(&unit) == nullptr;
                        *hasUnit = has ? 1 : 0;
                        traceSuccess("Node", "HasUnit", capi::flagText(has));
                        return GC_ERR_SUCCESS;
                    });
}
