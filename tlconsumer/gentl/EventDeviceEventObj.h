#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamPort.h"
#include "tlconsumer/gentl/EventObj.h"
#include "tlconsumer/gentl/GenTLModule.h"

class CGenICamParser;

// One remote device event (type 4) at a time, turned into a node map of its own: the event's
// features, copied from the camera's description, read their bytes from the event's value. Also
// resolves the event's name (the EventSelector entry of the event ID) and its time stamp.
class CEventDeviceEventObj : public CGenTLModule, public CEventObj
{
public:
    CEventDeviceEventObj();
    ~CEventDeviceEventObj() override;

    // A feature of the current event; null (reported -1009 "<name> not found") when it has
    // none of that name.
    CGenicamNode* GetNode(KXAPI2::String name) override;
    // The current event's feature tree and flat feature list; valid until the next event.
    NodeMap* GetNodeMap() override;
    NodeMap* GetNodeMapFlat() override;
    void* getHandle() override { return nullptr; }

    // The event value as the event features' port; null, or the text of a refused access.
    const char* Read(void* buffer, int64_t address, int64_t length) override;
    const char* Write(const void* buffer, int64_t address, int64_t length) override;

    // -1008 "no event data present" before an event with a value.
    GenTLError GetId(std::string* out);
    // -1014 "event name not available" when the ID names no EventSelector entry.
    GenTLError GetName(std::string* out);
    // -1014 "event name not available" or "time stamp not available".
    GenTLError GetTimeStamp(uint64_t* out);

    // Written and read only by the public device event.
    int64_t registryStamp = 0;

protected:
    bool initializeEvent(CGenICamParser* parser, std::string id, const void* value,
                         uint64_t size) override;

private:
    void resolveNameAndTimeStamp(CGenICamParser* parser, const std::string& id);
    void releaseEventNodes();

    std::string eventName;
    uint64_t timeStamp;
    std::recursive_mutex lock;
    NodeMap eventNodes;
    NodeMap eventNodeTree;
    NodeMap eventNodeList;
};

// The event name of an event ID: the EventSelector entry of the camera's node map whose value
// is the ID read as a hexadecimal number; empty when there is none.
class CEventSelectorReader
{
public:
    explicit CEventSelectorReader(CGenICamParser* parser) : parser(parser) {}
    std::string getEventName(const std::string& eventId);

private:
    CGenICamParser* parser;
};

// The value of the node "Event<name>Timestamp" among an event's nodes; 0 when it is missing or
// unreadable.
class CEventTimestampReader
{
public:
    explicit CEventTimestampReader(NodeMap* nodes) : nodes(nodes) {}
    uint64_t getTimestamp(const std::string& eventName);

private:
    NodeMap* nodes;
};

// The port of the event features of a camera's own node map: serves the value of the current
// event object. An opened device binds one without a current event, so reads through the
// camera's node map answer with the internal-error text.
class CGenicamEventPortCon : public CGenicamEventPort
{
public:
    CGenicamEventPortCon() : currentEvent(nullptr) {}

    void setEvent(CEventObj* event) { currentEvent = event; }
    void clearEvent() { currentEvent = nullptr; }

    const char* Read(void* buffer, int64_t address, int64_t length) override;
    const char* Write(const void* buffer, int64_t address, int64_t length) override;

private:
    CEventObj* currentEvent;
};

// An event ID text as a number: hexadecimal with or without "0x"; 0 for a text that is none.
uint64_t eventIdNumber(const std::string& eventId);
