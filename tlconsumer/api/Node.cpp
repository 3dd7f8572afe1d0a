// KXAPI2::Node: each method is one node operation in the node call frame, with its texts.
#include "tlconsumer/include/KXAPI2Node.h"

#include "tlconsumer/api/NodeCallFrame.h"

namespace KXAPI2
{

namespace
{
// Value, range, command and register operations report as Joined, except GetDoublePrecision and
// IsDone. Description and navigation report as Single, except GetAvailable, GetImplemented,
// GetLocked and GetCurrentAccessMode. A new method copied from its neighbour therefore needs its
// kind checked.
constexpr NodeReport kJoined = NodeReport::Joined;
constexpr NodeReport kSingle = NodeReport::Single;
// Takes two texts, the first in quotes: A and B give 'A' - B. The setters use longer formats of
// their own, with the rejected value between the two.
constexpr const char* kFailed = "'%s' - %s";

// Goes through a C string, so the public text ends at the first zero character: a five-character
// value with a zero in third place arrives as its first two characters.
String publicText(const std::string& text)
{
    return String(text.c_str());
}
} // namespace

// ---- Values, ranges, commands and raw registers -------------------------------------------

void Node::Execute()
{
    // nodeRun serves operations that yield no value, so the trace text has no placeholder.
    nodeRun(this, {"KXAPI2::Node::Execute", kJoined, kFailed, "Node; Execute; called"},
            &CGenicamNode::Execute);
}

// The pattern of the getters: the node's method fills a variable of the type in angle brackets and
// returns null, or returns an error text, as the direct call in HasUnit shows. The placeholder in
// the trace text must suit that type: %s for bool and text, %f for double, %lld for integers.
bool Node::GetBool()
{
    return nodeGet<bool>(this, {"KXAPI2::Node::GetBool", kJoined, kFailed, "Node; GetBool; %s"},
                         &CGenicamNode::getValueBool);
}

// The trace rounds to six decimals while the caller gets the full value: 0.00000012 is traced as
// 0.000000.
double Node::GetDouble()
{
    return nodeGet<double>(this,
                           {"KXAPI2::Node::GetDouble", kJoined, kFailed, "Node; GetDouble; %f"},
                           &CGenicamNode::getValueDouble);
}

// Increment, maximum and minimum are separate calls to the node and nothing is cached here, so
// values read one after another are no snapshot if the node changes in between.
double Node::GetDoubleInc()
{
    return nodeGet<double>(
        this, {"KXAPI2::Node::GetDoubleInc", kJoined, kFailed, "Node; GetDoubleInc; %f"},
        &CGenicamNode::getIncDouble);
}

double Node::GetDoubleMax()
{
    return nodeGet<double>(
        this, {"KXAPI2::Node::GetDoubleMax", kJoined, kFailed, "Node; GetDoubleMax; %f"},
        &CGenicamNode::getMaxDouble);
}

double Node::GetDoubleMin()
{
    return nodeGet<double>(
        this, {"KXAPI2::Node::GetDoubleMin", kJoined, kFailed, "Node; GetDoubleMin; %f"},
        &CGenicamNode::getMinDouble);
}

// The node delivers a signed number and the trace shows it as such; the cast changes only the type
// for the caller. A value of 3 stays 3, but -1 would come out as 18446744073709551615.
uint64_t Node::GetDoublePrecision()
{
    return static_cast<uint64_t>(nodeGet<int64_t>(
        this,
        {"KXAPI2::Node::GetDoublePrecision", kSingle, kFailed, "Node; GetDoublePrecision; %lld"},
        &CGenicamNode::getPrecisionDouble));
}

int64_t Node::GetInt()
{
    return nodeGet<int64_t>(this, {"KXAPI2::Node::GetInt", kJoined, kFailed, "Node; GetInt; %lld"},
                            &CGenicamNode::getValueInt);
}

int64_t Node::GetIntInc()
{
    return nodeGet<int64_t>(this,
                            {"KXAPI2::Node::GetIntInc", kJoined, kFailed, "Node; GetIntInc; %lld"},
                            &CGenicamNode::getIncInt);
}

int64_t Node::GetIntMax()
{
    return nodeGet<int64_t>(this,
                            {"KXAPI2::Node::GetIntMax", kJoined, kFailed, "Node; GetIntMax; %lld"},
                            &CGenicamNode::getMaxInt);
}

int64_t Node::GetIntMin()
{
    return nodeGet<int64_t>(this,
                            {"KXAPI2::Node::GetIntMin", kJoined, kFailed, "Node; GetIntMin; %lld"},
                            &CGenicamNode::getMinInt);
}

int64_t Node::GetMaxStringLength()
{
    return nodeGet<int64_t>(
        this,
        {"KXAPI2::Node::GetMaxStringLength", kJoined, kFailed, "Node; GetMaxStringLength; %lld"},
        &CGenicamNode::getMaxStringLength);
}

String Node::GetString()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetString", kJoined, kFailed, "Node; GetString; %s"},
        &CGenicamNode::getValueString));
}

// Uses the node's general getValue, where GetString asks for getValueString; SetValue and
// SetString are split in the same way.
String Node::GetValue()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetValue", kJoined, kFailed, "Node; GetValue; %s"},
        &CGenicamNode::getValue));
}

// Execute returns no state, so a caller that must know whether the command has finished asks here.
bool Node::IsDone()
{
    return nodeGet<bool>(this, {"KXAPI2::Node::IsDone", kSingle, kFailed, "Node; IsDone; %s"},
                         &CGenicamNode::IsDone);
}

void Node::SetBool(bool value)
{
    // The failure text takes three parts in a fixed order: the quoted first text, the value that
    // was to be set, and the error. The value's placeholder must match the argument type in this
    // text and in the trace.
    nodeSet(this,
            {"KXAPI2::Node::SetBool", kJoined, "'%s' set to '%s' failed - %s", "Node; SetBool; %s"},
            value, &CGenicamNode::setValueBool);
}

void Node::SetDouble(double value)
{
    // Both texts print six decimals, so a very small value can appear as 0.000000 although the
    // node was given the full number.
    nodeSet(this,
            {"KXAPI2::Node::SetDouble", kJoined, "'%s' set double '%f' failed - %s",
             "Node; SetDouble; %f"},
            value, &CGenicamNode::setValueDouble);
}

void Node::SetInt(int64_t value)
{
    nodeSet(this,
            {"KXAPI2::Node::SetInt", kJoined, "'%s' set integer '%llu' failed - %s",
             "Node; SetInt; %lld"},
            value, &CGenicamNode::setValueInt);
}

void Node::SetString(String value)
{
    nodeSet(this,
            {"KXAPI2::Node::SetString", kJoined, "'%s' set string '%s' failed - %s",
             "Node; SetString; %s"},
            value, &CGenicamNode::setValueString);
}

void Node::SetValue(String value)
{
    nodeSet(this,
            {"KXAPI2::Node::SetValue", kJoined, "'%s' set value '%s' failed - %s",
             "Node; SetValue; %s"},
            value, &CGenicamNode::setValue);
}

void Node::get(void* buffer, uint64_t length)
{
    // A lambda is needed because Read takes a buffer and a length, while a plain member pointer
    // fits only operations without arguments. It must return Read's result, since that is how an
    // error text reaches nodeRun. The caller's buffer has to provide room for length bytes.
    nodeRun(this, {"KXAPI2::Node::get", kJoined, kFailed, "Node; get"},
            [&](CGenicamNode& node) { return node.Read(buffer, static_cast<int64_t>(length)); });
}

// Read as a signed 64-bit number and cast back, which keeps all bits: an address with the top bit
// set reaches the caller unchanged, although the trace shows it as negative.
uint64_t Node::getAddress()
{
    return static_cast<uint64_t>(nodeGet<int64_t>(
        this, {"KXAPI2::Node::getAddress", kJoined, kFailed, "Node; getAddress; %lld"},
        &CGenicamNode::getAddress));
}

uint64_t Node::getLength()
{
    return static_cast<uint64_t>(nodeGet<int64_t>(
        this, {"KXAPI2::Node::getLength", kJoined, kFailed, "Node; getLength; %lld"},
        &CGenicamNode::getLength));
}

void Node::set(void* buffer, uint64_t length)
{
    // The counterpart of get: the bytes travel from the caller's buffer to the node, so length
    // must not exceed what the buffer holds.
    nodeRun(this, {"KXAPI2::Node::set", kJoined, kFailed, "Node; set"},
            [&](CGenicamNode& node) { return node.Write(buffer, static_cast<int64_t>(length)); });
}

// ---- Description, state and navigation ----------------------------------------------------

String Node::GetName()
{
    return publicText(
        nodeGet<std::string>(this, {"KXAPI2::Node::GetName", kSingle, kFailed, "Node; GetName; %s"},
                             &CGenicamNode::getName));
}

String Node::GetDescription()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetDescription", kSingle, kFailed, "Node; GetDescription; %s"},
        &CGenicamNode::getDescription));
}

String Node::GetToolTip()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetToolTip", kSingle, kFailed, "Node; GetToolTip; %s"},
        &CGenicamNode::getToolTip));
}

String Node::GetDisplayName()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetDisplayName", kSingle, kFailed, "Node; GetDisplayName; %s"},
        &CGenicamNode::getDisplayName));
}

String Node::GetVisibility()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetVisibility", kSingle, kFailed, "Node; GetVisibility; %s"},
        &CGenicamNode::getVisibility));
}

String Node::GetRepresentation()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetRepresentation", kSingle, kFailed, "Node; GetRepresentation; %s"},
        &CGenicamNode::getRepresentation));
}

String Node::GetUnit()
{
    return publicText(
        nodeGet<std::string>(this, {"KXAPI2::Node::GetUnit", kSingle, kFailed, "Node; GetUnit; %s"},
                             &CGenicamNode::getUnit));
}

// Does not use nodeGet, because a failing getUnit is a valid answer here and not an error to
// report. An invalid node is still handled by checkedNode within the call frame.
bool Node::HasUnit()
{
    using namespace NodeCallFrame;
    return apiCall(kNodeClass, "KXAPI2::Node::HasUnit",
                   [&](const ApiCall& call)
                   {
                       std::string unit;
                       // Only the result counts and the text is dropped: null means there is a
                       // unit, even if the text is empty, and an error text means false.
                       const bool has = checkedNode(call, this).getUnit(&unit) == nullptr;
                       trace("Node; HasUnit; %s", shown(has));
                       return has;
                   });
}

String Node::GetExtension()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetExtension", kSingle, kFailed, "Node; GetExtension; %s"},
        &CGenicamNode::getExtension));
}

String Node::GetAlias()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetAlias", kSingle, kFailed, "Node; GetAlias; %s"},
        &CGenicamNode::getAlias));
}

String Node::GetInterface()
{
    return publicText(nodeGet<std::string>(
        this, {"KXAPI2::Node::GetInterface", kSingle, kFailed, "Node; GetInterface; %s"},
        &CGenicamNode::getInterface));
}

bool Node::GetAvailable()
{
    return nodeGet<bool>(this,
                         {"KXAPI2::Node::GetAvailable", kJoined, kFailed, "Node; GetAvailable; %s"},
                         &CGenicamNode::getAvailable);
}

bool Node::GetImplemented()
{
    return nodeGet<bool>(
        this, {"KXAPI2::Node::GetImplemented", kJoined, kFailed, "Node; GetImplemented; %s"},
        &CGenicamNode::getImplemented);
}

bool Node::GetLocked()
{
    return nodeGet<bool>(this, {"KXAPI2::Node::GetLocked", kJoined, kFailed, "Node; GetLocked; %s"},
                         &CGenicamNode::getLocked);
}

String Node::GetCurrentAccessMode()
{
    return publicText(nodeGet<std::string>(
        this,
        {"KXAPI2::Node::GetCurrentAccessMode", kJoined, kFailed, "Node; GetCurrentAccessMode; %s"},
        &CGenicamNode::getCurrentAccessMode));
}

// Reports as Single, unlike GetCurrentAccessMode, although both return an access mode as text.
String Node::GetImposedAccessMode()
{
    return publicText(nodeGet<std::string>(
        this,
        {"KXAPI2::Node::GetImposedAccessMode", kSingle, kFailed, "Node; GetImposedAccessMode; %s"},
        &CGenicamNode::getImposedAccessMode));
}

bool Node::IsSelector()
{
    return nodeGet<bool>(this,
                         {"KXAPI2::Node::IsSelector", kSingle, kFailed, "Node; IsSelector; %s"},
                         &CGenicamNode::IsSelector);
}

// The leading colons select the global NodeMap, the type the node's method fills in; its pointer
// converts to the return type without a cast. The trace expects the address as text after 0x, not
// as a number.
NodeMap* Node::GetSelectedNodeList()
{
    return nodeGet<::NodeMap*>(
        this,
        {"KXAPI2::Node::GetSelectedNodeList", kSingle, kFailed, "Node; GetSelectedNodeList; 0x%s"},
        &CGenicamNode::getSelectedFeatures);
}

NodeMap* Node::GetEnumNodeList()
{
    return nodeGet<::NodeMap*>(
        this, {"KXAPI2::Node::GetEnumNodeList", kSingle, kFailed, "Node; GetEnumNodeList; 0x%s"},
        &CGenicamNode::getEnumNodeMap);
}

int64_t Node::GetEventID()
{
    return nodeGet<int64_t>(
        this, {"KXAPI2::Node::GetEventID", kSingle, kFailed, "Node; GetEventID; %llu"},
        &CGenicamNode::getEventID);
}

// The list is the node's flat map and the tree is its getNodeMap, the same pairing as in INode;
// swapping the two would still compile.
NodeMap* Node::GetNodeList()
{
    // The trace names the list "GetNodeMapList".
    return nodeGet<::NodeMap*>(
        this, {"KXAPI2::Node::GetNodeList", kSingle, kFailed, "Node; GetNodeMapList; 0x%s"},
        &CGenicamNode::getNodeMapFlat);
}

NodeMap* Node::GetNodeTree()
{
    return nodeGet<::NodeMap*>(
        this, {"KXAPI2::Node::GetNodeTree", kSingle, kFailed, "Node; GetNodeTree; 0x%s"},
        &CGenicamNode::getNodeMap);
}

} // namespace KXAPI2
