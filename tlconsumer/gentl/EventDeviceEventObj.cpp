/*
 * Turns one received device event at a time into named, readable features. The base class stores
 * the event's ID and value and then calls initializeEvent, which copies the event's nodes from the
 * camera's description, builds the tree and the flat list from them and binds them to this object
 * as their port. Reading such a node therefore ends in Read, which copies bytes out of the stored
 * value. Name and time stamp are resolved last, because the time stamp may come from a node that
 * is bound by then. The nodes are replaced with the next event, so pointers handed out by GetNode
 * do not outlast it.
 */
#include "tlconsumer/gentl/EventDeviceEventObj.h"

#include <cstring>

#include "sharedlibs/DebugTrace.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/genicam/GenICamParser.h"

using DIVazadeviv::Debug::TraceMaskInformation;

namespace
{

const char* const kObjectName = "EventObj";
const char* const kClassName = "CEventDeviceEventObj";
const char* const kInvalidBuffer = "invalid buffer pointer";
const char* const kNoData = "the event object contains no data";
const char* const kNoValidData = "the event object contains no valid event data";
const char* const kNoCurrentEvent =
    "internal error: the event object must set the current event pointer of the event port";
const char* const kNameMissing = "event name not available";
// Size of a GigE Vision event block up to and with its time stamp.
constexpr uint64_t kGevTimestampEnd = 16;
// Size of the value of a non-GigE Vision event whose last word is its time stamp.
constexpr uint64_t kPlainEventSize = 24;

// The range [address, address + length) against a value of size bytes (both counted unsigned):
// null when it lies inside, else the text of the refusal.
const char* eventRangeError(uint64_t size, int64_t address, int64_t length)
{
    // The cast turns a negative address into a huge unsigned number, so it fails the size test
    // like an address past the end. An address equal to size is refused even for length 0.
    const uint64_t first = static_cast<uint64_t>(address);
    if (first >= size)
        return "invalid address";
    // first is below size here, so the subtraction cannot wrap, as adding address and length
    // could. With size 16 and address 8, length 8 passes and length 9 is refused; a negative
    // length becomes huge and is refused too.
    if (static_cast<uint64_t>(length) > size - first)
        return "invalid length";
    return nullptr;
}

uint64_t bigEndian32(const uint8_t* p)
{
    return (uint64_t(p[0]) << 24) | (uint64_t(p[1]) << 16) | (uint64_t(p[2]) << 8) | p[3];
}

uint64_t littleEndian64(const uint8_t* p)
{
    uint64_t value = 0;
    // Starts at the last byte, so p[0] ends up lowest: 01 02 followed by six zero bytes gives
    // 0x0201, that is 513.
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | p[i];
    return value;
}

} // namespace

uint64_t eventIdNumber(const std::string& eventId)
{
    uint64_t value = 0;
    return CKxString::ScanHex(eventId.c_str(), value) ? value : 0;
}

CEventDeviceEventObj::CEventDeviceEventObj()
    : CGenTLModule("EventIface", nullptr, "Unknown"), timeStamp(0)
{
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "EventObj; ctor");
}

CEventDeviceEventObj::~CEventDeviceEventObj()
{
    // The worker parses into the event nodes: it ends before they go.
    LeaveLibraryWorkers();
    // Needed here although the base destructor does it as well: by then the node maps and the
    // initializeEvent override of this class are gone.
    endWorker();
    releaseEventNodes();
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "EventObj; dtor");
}

void CEventDeviceEventObj::releaseEventNodes()
{
    eventNodeTree.clear();
    eventNodeList.clear();
    deleteNodeMap(&eventNodes);
}

CGenicamNode* CEventDeviceEventObj::GetNode(KXAPI2::String name)
{
    const char* wanted = name.get() != nullptr ? name.get() : "";
    CGenicamNode* node = eventNodeList.nodeOf(wanted);
    if (node == nullptr)
    {
        reportError(GC_ERR_INVALID_PARAMETER, KxPlatform::DemangledName(typeid(*this)).c_str(),
                    "GetNode", "%s not found", wanted);
        return nullptr;
    }
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "EventObj; GetNode; %s 0x%s", wanted,
                       KxPlatform::PointerText(node).c_str());
    return node;
}

NodeMap* CEventDeviceEventObj::GetNodeMap()
{
    return &eventNodeTree;
}

NodeMap* CEventDeviceEventObj::GetNodeMapFlat()
{
    return &eventNodeList;
}

const char* CEventDeviceEventObj::Read(void* buffer, int64_t address, int64_t length)
{
    if (buffer == nullptr)
        return kInvalidBuffer;
    // No value: every read is refused with this text, whatever the range.
    if (getEventData() == nullptr)
        return kNoData;
    if (const char* refused = eventRangeError(getEventDataSize(), address, length))
        return refused;
    memcpy(buffer, getEventData() + address, static_cast<size_t>(length));
    return nullptr;
}

const char* CEventDeviceEventObj::Write(const void* buffer, int64_t address, int64_t length)
{
    if (getEventData() == nullptr)
        return kNoData;
    if (buffer == nullptr)
        return kInvalidBuffer;
    if (const char* refused = eventRangeError(getEventDataSize(), address, length))
        return refused;
    // Changes the object's own copy of the value, which later reads see; no producer call is made.
    memcpy(getEventData() + address, buffer, static_cast<size_t>(length));
    return nullptr;
}

GenTLError CEventDeviceEventObj::GetId(std::string* out)
{
    if (GenTLError r = checkEventOutput(out, kObjectName, "GetId"))
        return r;
    if (getEventData() == nullptr)
        return reportFailure(GC_ERR_NO_DATA, kObjectName, "GetId", "no event data present");
    *out = getEventId();
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "EventObj; GetId; %s", out->c_str());
    return GC_ERR_SUCCESS;
}

GenTLError CEventDeviceEventObj::GetName(std::string* out)
{
    if (GenTLError r = checkEventOutput(out, kObjectName, "GetName"))
        return r;
    if (eventName.empty())
        return reportFailure(GC_ERR_NOT_AVAILABLE, kObjectName, "GetName", "%s", kNameMissing);
    *out = eventName;
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "EventObj; GetName; %s", out->c_str());
    return GC_ERR_SUCCESS;
}

GenTLError CEventDeviceEventObj::GetTimeStamp(uint64_t* out)
{
    if (GenTLError r = checkEventOutput(out, kObjectName, "GetTimeStamp"))
        return r;
    // A time stamp is withheld while the event has no name, even if resolveNameAndTimeStamp found
    // one in the value.
    if (eventName.empty())
        return reportFailure(GC_ERR_NOT_AVAILABLE, kObjectName, "GetTimeStamp", "%s", kNameMissing);
    if (timeStamp == 0)
        return reportFailure(GC_ERR_NOT_AVAILABLE, kObjectName, "GetTimeStamp",
                             "time stamp not available");
    *out = timeStamp;
    g_debugTrace.Trace(0, TraceMaskInformation, 0, "EventObj; GetTimeStamp; %llu",
                       static_cast<unsigned long long>(timeStamp));
    return GC_ERR_SUCCESS;
}

// Rebuilds the node maps for the event that waitForEvent has just stored. The value and size
// arguments are unused, because the nodes reach the same bytes through this object's Read.
// Returning false makes waitForEvent drop the value and answer GC_ERR_ERROR.
bool CEventDeviceEventObj::initializeEvent(CGenICamParser* parser, std::string id, const void*,
                                           uint64_t)
{
    // The previous event's nodes go after the value lock is left: their destructors wait for
    // node calls that may wait for that lock.
    NodeMap doomed;
    // Destructors run in reverse order: the lock_guard in the inner block goes first, on early
    // returns too, then this guard deletes the old nodes, and doomed itself goes last.
    struct DeleteAfterUnlock
    {
        NodeMap& nodes;
        ~DeleteAfterUnlock() { deleteNodeMap(&nodes); }
    } deleteDoomed{doomed};
    {
        // The camera's node map is shared with the caller threads and the invalidation worker.
        std::lock_guard<std::recursive_mutex> nodes(g_nodeValueLock);
        nodeIface.setParser(parser);
        nodeIface.setEventId(CKxString(id.c_str()));
        NodeMap* map = nullptr;
        GenTLError r = nodeIface.GetNodeMap(&map);
        // The parser is the device's: the event keeps no pointer to it past this parse.
        nodeIface.setParser(nullptr);
        // A failure here leaves the previous event's nodes in place, since they are moved out only
        // further down.
        if (r != GC_ERR_SUCCESS)
        {
            reportError(r, kClassName, "initializeEvent", "No event node map.");
            return false;
        }
        // The ID text is read as hexadecimal and cut to its low 32 bits: "9001" becomes 0x9001,
        // that is 36865.
        const int eventId = static_cast<int>(static_cast<uint32_t>(eventIdNumber(id)));
        moveCopies(&eventNodes, &doomed);
        eventNodeTree.clear();
        eventNodeList.clear();
        copyEventNodes(parser, eventId, &eventNodes);
        // The nodes live as long as this object, which may outlive the device.
        bindConfig(&eventNodes, this);
        if (!createUserNodeMap(&eventNodes, &eventNodeTree))
        {
            reportError(GC_ERR_ERROR, kClassName, "initializeEvent", "createUserNodeMap failed");
            return false;
        }
        if (!createUserNodeMapFlat(&eventNodeTree, &eventNodeList))
        {
            reportError(GC_ERR_ERROR, kClassName, "initializeEvent",
                        "createUserNodeMapFlat failed");
            return false;
        }
        // From here reads of the event's nodes are served by this object; resolveNameAndTimeStamp
        // below relies on it to read the time stamp node.
        bindEventPort(&eventNodes, eventId, this);
        eventNodeList.renumber();
    }
    resolveNameAndTimeStamp(parser, id);
    return true;
}

void CEventDeviceEventObj::resolveNameAndTimeStamp(CGenICamParser* parser, const std::string& id)
{
    const std::string name = CEventSelectorReader(parser).getEventName(id);
    uint64_t stamp = name.empty() ? 0 : CEventTimestampReader(&eventNodes).getTimestamp(name);
    const uint8_t* value = getEventData();
    const uint64_t size = getEventDataSize();
    // Sixteen bytes cover both words read from a GigE Vision block, at offsets 8 and 12.
    if (value != nullptr && size >= kGevTimestampEnd)
    {
        // For a GigE Vision block the node's stamp wins and the raw words only fill in for 0:
        // words 00000001 and 00000002 give 0x100000002, that is 4294967298. For the other kind the
        // last 8 bytes of a 24-byte value replace what the node gave.
        if (getDataKind() == "GEV")
        {
            // Time stamp high and low words of a GigE Vision event block.
            if (stamp == 0)
                stamp = (bigEndian32(value + 8) << 32) | bigEndian32(value + 12);
        }
        else if (size == kPlainEventSize)
        {
            stamp = littleEndian64(value + 16);
        }
    }
    std::lock_guard<std::recursive_mutex> guard(lock);
    eventName = name;
    timeStamp = stamp;
}

std::string CEventSelectorReader::getEventName(const std::string& eventId)
{
    if (parser == nullptr)
        return std::string();
    std::lock_guard<std::recursive_mutex> nodes(g_nodeValueLock);
    CGenicamNode* selector = parser->getNodeMapFlat("Device")->nodeOf("EventSelector");
    NodeMap* entries = nullptr;
    if (selector == nullptr || selector->getEnumNodeMap(&entries) != nullptr || entries == nullptr)
        return std::string();
    // Comparing numbers makes the spelling of the ID irrelevant: "0x9001" and "9001" find the same
    // entry.
    const uint64_t wanted = eventIdNumber(eventId);
    for (auto& entry : *entries)
    {
        CGenicamNode* node = entry.second.node;
        int64_t value = 0;
        if (node == nullptr || node->getValueInt(&value) != nullptr)
            value = 0;
        if (static_cast<uint64_t>(value) != wanted)
            continue;
        std::string name;
        if (node->getValueString(&name) != nullptr)
            name.clear();
        return name;
    }
    return std::string();
}

uint64_t CEventTimestampReader::getTimestamp(const std::string& eventName)
{
    // For the name ExposureEnd this looks up EventExposureEndTimestamp.
    CGenicamNode* node = nodes->nodeOf("Event" + eventName + "Timestamp");
    int64_t value = 0;
    if (node == nullptr || node->getValueInt(&value) != nullptr)
        return 0;
    return static_cast<uint64_t>(value);
}

const char* CGenicamEventPortCon::Read(void* buffer, int64_t address, int64_t length)
{
    if (buffer == nullptr)
        return kInvalidBuffer;
    if (currentEvent == nullptr)
        return kNoCurrentEvent;
    // The range is tested before the data pointer, so an event of size 0 is answered with "invalid
    // address"; the text for missing data needs a non-zero size.
    if (const char* refused = eventRangeError(currentEvent->getEventDataSize(), address, length))
        return refused;
    if (currentEvent->getEventData() == nullptr)
        return kNoValidData;
    memcpy(buffer, currentEvent->getEventData() + address, static_cast<size_t>(length));
    return nullptr;
}

const char* CGenicamEventPortCon::Write(const void* buffer, int64_t address, int64_t length)
{
    if (currentEvent == nullptr)
        return kNoCurrentEvent;
    if (currentEvent->getEventData() == nullptr)
        return kNoValidData;
    if (buffer == nullptr)
        return kInvalidBuffer;
    if (const char* refused = eventRangeError(currentEvent->getEventDataSize(), address, length))
        return refused;
    memcpy(currentEvent->getEventData() + address, buffer, static_cast<size_t>(length));
    return nullptr;
}
