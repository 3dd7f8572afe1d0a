/*
 * Answers requests for a node, a node map or the description text by way of a parser that is
 * attached from outside and may be detached again. INodeIface holds the parser pointer and the
 * names that select a map, guards them with g_nodeValueLock and returns error codes.
 * INodeIfacePoly looks up an accessor for its own runtime class, forwards the request to the
 * INodeIface it yields and turns an error code into an exception. Accessors must therefore be
 * registered before the first forwarded request, and a parser must be set before a request can
 * succeed.
 */
#include "tlconsumer/genicam/NodeIface.h"

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/core/ExactClassTable.h"
#include "tlconsumer/core/KxapiExceptions.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/genicam/GenICamParser.h"
#include "tlconsumer/genicam/NodeGlobals.h"

using DIVazadeviv::Debug::TraceMaskError;
using DIVazadeviv::Debug::TraceMaskInformation;

namespace
{

const char* const kParserMissing = "Parser not available/initialized";
// A port name equal to this text makes getMap choose the map by event id instead of by
// nodeMapName.
const char* const kEventIfacePortName = "EventIface";

// The table is built on the first call, so a registration made during static initialisation works
// whatever order the source files are initialised in.
ExactClassTable<NodeIfaceAccessor>& nodeIfaceClasses()
{
    // Never destroyed: handlers and the producer registry's end use it while the process exits.
    static ExactClassTable<NodeIfaceAccessor>* const table =
        new ExactClassTable<NodeIfaceAccessor>();
    return *table;
}

} // namespace

void registerNodeIfaceClass(const std::type_info& moduleClass, NodeIfaceAccessor accessor)
{
    nodeIfaceClasses().add(moduleClass, accessor);
}

// Inside the initialiser the parameter hides the member of the same name, so the move takes from
// the argument.
INodeIface::INodeIface(std::string portName) : parser(nullptr), portName(std::move(portName)) {}

INodeIface::~INodeIface() = default;

// Waits for a lookup that holds the lock to finish. Passing null detaches the parser, and later
// requests then answer GC_ERR_NOT_INITIALIZED. The result is 0 in all cases.
int INodeIface::setParser(CGenICamParser* newParser)
{
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    parser = newParser;
    return 0;
}

void INodeIface::setPortName(std::string newPortName)
{
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    portName = std::move(newPortName);
}

void INodeIface::setEventId(CKxString newEventId)
{
    // The pointer belongs to the by-value parameter, which lives until the function returns. A
    // null text is stored as an empty id, because std::string must not be assigned a null pointer.
    const char* text = newEventId.GetString();
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    eventId = text != nullptr ? text : "";
}

// Clears all four fields under one lock, so no other thread sees a parser paired with names
// already cleared. The port name goes too, so an event interface needs setPortName again before
// getMap takes its event branch.
void INodeIface::reset()
{
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    parser = nullptr;
    eventId.clear();
    portName.clear();
    nodeMapName.clear();
}

CGenICamParser* INodeIface::getParser() const
{
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    return parser;
}

std::string INodeIface::getNodeMapName() const
{
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    return nodeMapName;
}

void INodeIface::setNodeMapName(CKxString name)
{
    const char* text = name.GetString();
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    nodeMapName = text != nullptr ? text : "";
}

GenTLError INodeIface::GetNode(KXAPI2::String name, CGenicamNode** node)
{
    // typeid on the object gives the derived class, so messages name the concrete module.
    const std::string className = KxPlatform::DemangledName(typeid(*this));
    if (node == nullptr)
    {
        reportError(GC_ERR_INVALID_PARAMETER, className.c_str(), "GetNode", "pNode is NULL");
        return GC_ERR_INVALID_PARAMETER;
    }
    const char* wanted = name.get();
    {
        // A close detaches the parser under this lock before it frees it.
        std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
        if (parser == nullptr)
        {
            reportError(GC_ERR_NOT_INITIALIZED, className.c_str(), "GetNode", "%s", kParserMissing);
            return GC_ERR_NOT_INITIALIZED;
        }
        NodeMap* map = parser->getNodeMapFlat(nodeMapName);
        // The default iterator is only a placeholder: with a null map the test below stops at its
        // first half and never compares it. A missing map and a missing name thus end in the same
        // error, with the caller's pointer set to null.
        auto found = map != nullptr ? map->find(wanted) : NodeMap::iterator();
        if (map == nullptr || found == map->end())
        {
            *node = nullptr;
            reportError(GC_ERR_INVALID_PARAMETER, className.c_str(), "GetNode", "'%s' not found",
                        wanted);
            return GC_ERR_INVALID_PARAMETER;
        }
        *node = found->second.node;
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetNode; %s 0x%s", className.c_str(),
                       wanted, KxPlatform::PointerText(*node).c_str());
    return GC_ERR_SUCCESS;
}

// Shared body of GetNodeMap and GetNodeMapFlat. The lock is held from the parser test to the
// return, so the parser cannot be detached in between. On a null argument or a missing parser the
// caller's pointer is not written.
GenTLError INodeIface::getMap(NodeMap** nodeMap, bool flat)
{
    const std::string className = KxPlatform::DemangledName(typeid(*this));
    const char* operation = flat ? "GetNodeMapFlat" : "GetNodeMap";
    if (nodeMap == nullptr)
    {
        reportError(GC_ERR_INVALID_PARAMETER, className.c_str(), operation, "pNodeMap is NULL");
        return GC_ERR_INVALID_PARAMETER;
    }
    // A close detaches the parser under this lock before it frees it.
    std::lock_guard<std::recursive_mutex> guard(g_nodeValueLock);
    if (parser == nullptr)
    {
        reportError(GC_ERR_NOT_INITIALIZED, className.c_str(), operation, "%s", kParserMissing);
        return GC_ERR_NOT_INITIALIZED;
    }
    if (portName == kEventIfacePortName)
    {
        // The stored id has no prefix, so "0x" is put in front to mark it as hexadecimal: "1F"
        // becomes "0x1F", which is 31. An empty id skips the conversion, since "0x" alone has no
        // digits, and uses 0, as does a failed conversion.
        CKxString idText(("0x" + eventId).c_str());
        bool failed = false;
        int id = eventId.empty() ? 0 : idText.ToInt(failed);
        if (failed)
            id = 0;
        *nodeMap = parser->getEventNodeMap(id);
        g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s; for event %s", className.c_str(),
                           operation, eventId.c_str());
        return GC_ERR_SUCCESS;
    }
    *nodeMap = flat ? parser->getNodeMapFlat(nodeMapName) : parser->getNodeMap(nodeMapName);
    // Only the flat request treats a null map as an error. GetNodeMap, and the event branch above
    // for both kinds, return success with whatever pointer the parser gave, so callers must test
    // it.
    if (flat && *nodeMap == nullptr)
    {
        reportError(GC_ERR_NOT_AVAILABLE, className.c_str(), operation, "NodeMap object is null");
        return GC_ERR_NOT_AVAILABLE;
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; %s; for device", className.c_str(),
                       operation);
    return GC_ERR_SUCCESS;
}

GenTLError INodeIface::GetNodeMap(NodeMap** nodeMap)
{
    return getMap(nodeMap, false);
}

GenTLError INodeIface::GetNodeMapFlat(NodeMap** nodeMap)
{
    return getMap(nodeMap, true);
}

GenTLError INodeIface::GetConfigurationFile(CKxString* text)
{
    const std::string className = KxPlatform::DemangledName(typeid(*this));
    if (text == nullptr)
    {
        reportError(GC_ERR_INVALID_PARAMETER, className.c_str(), "GetConfigurationFile",
                    "Invalid parameter");
        return GC_ERR_INVALID_PARAMETER;
    }
    // A unique_lock, unlike a lock_guard, can be released early, here before the trace, which
    // needs only the local class name.
    std::unique_lock<std::recursive_mutex> guard(g_nodeValueLock);
    if (parser == nullptr)
    {
        reportError(GC_ERR_NOT_INITIALIZED, className.c_str(), "GetConfigurationFile", "%s",
                    kParserMissing);
        return GC_ERR_NOT_INITIALIZED;
    }
    *text = parser->getXmlText().c_str();
    guard.unlock();
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "%s; GetConfigurationFile; ok",
                       className.c_str());
    return GC_ERR_SUCCESS;
}

INodeIface* INodeIfacePoly::targetNodeIface()
{
    // The lookup uses the runtime class of the object, and the accessor found converts this object
    // to its INodeIface. A class without an entry gives null, which the callers handle.
    NodeIfaceAccessor accessor = nodeIfaceClasses().find(typeid(*this));
    return accessor != nullptr ? accessor(this) : nullptr;
}

namespace
{

// The node interface of object, or the "Unknown class." exception.
INodeIface* requireNodeIface(INodeIface* target, const char* function)
{
    if (target == nullptr)
        throw Kxapi_ErrorException("inodeiface", __LINE__, function, "Unknown class.");
    return target;
}

// Traces the failure of a node-interface request and throws the exception of its code.
[[noreturn]] void throwFailure(const std::type_info& objectClass, GenTLError code,
                               const char* operation, const char* function)
{
    // The error text is fetched before tracing, and lastError must outlive text, which points into
    // it. A null text becomes "" because it is passed to a %s format.
    CKxString lastError = getLastError(nullptr);
    const char* text = lastError.GetString() != nullptr ? lastError.GetString() : "";
    g_debugTrace.Trace(0, TraceMaskError, 0, "%s; %s; failed: '%s'",
                       KxPlatform::DemangledName(objectClass).c_str(), operation, text);
    throwException(code, "inodeiface", __LINE__, function, text);
}

} // namespace

CGenicamNode* INodeIfacePoly::GetNode(KXAPI2::String name)
{
    INodeIface* target = requireNodeIface(targetNodeIface(), "INodeIfacePoly::GetNode");
    CGenicamNode* node = nullptr;
    // Past the check below the code was GC_ERR_SUCCESS, since throwFailure does not return.
    GenTLError code = target->GetNode(KXAPI2::String(name), &node);
    if (code != GC_ERR_SUCCESS)
        throwFailure(typeid(*this), code, "GetNode", "INodeIfacePoly::GetNode");
    return node;
}

NodeMap* INodeIfacePoly::GetNodeMap()
{
    INodeIface* target = requireNodeIface(targetNodeIface(), "INodeIfacePoly::GetNodeMap");
    NodeMap* map = nullptr;
    GenTLError code = target->GetNodeMap(&map);
    if (code != GC_ERR_SUCCESS)
        throwFailure(typeid(*this), code, "GetNodeMap", "INodeIfacePoly::GetNodeMap");
    return map;
}

NodeMap* INodeIfacePoly::GetNodeMapFlat()
{
    INodeIface* target = requireNodeIface(targetNodeIface(), "INodeIfacePoly::GetNodeMapFlat");
    NodeMap* map = nullptr;
    GenTLError code = target->GetNodeMapFlat(&map);
    if (code != GC_ERR_SUCCESS)
        throwFailure(typeid(*this), code, "GetNodeMapFlat", "INodeIfacePoly::GetNodeMapFlat");
    return map;
}

int32_t INodeIfacePoly::GetConfigurationFile(CKxString* text)
{
    INodeIface* target =
        requireNodeIface(targetNodeIface(), "INodeIfacePoly::GetConfigurationFile");
    // A null text is not tested here; the target rejects it with GC_ERR_INVALID_PARAMETER, which
    // surfaces as an exception. The 0 returned below is therefore the only return value.
    GenTLError code = target->GetConfigurationFile(text);
    if (code != GC_ERR_SUCCESS)
        throwFailure(typeid(*this), code, "GetConfigurationFile",
                     "INodeIfacePoly::GetConfigurationFile");
    return 0;
}

void INodeIfacePoly::setNodeMapName(CKxString name)
{
    // Unlike the getters, this does nothing for an unregistered class instead of throwing.
    INodeIface* target = targetNodeIface();
    if (target != nullptr)
        target->setNodeMapName(name);
}
