#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/genicam/GenicamPort.h"
#include "tlconsumer/genicam/NodeIface.h"
#include "tlconsumer/gentl/GenTLWrappers.h"
#include "tlconsumer/gentl/ModuleCall.h"
#include "tlconsumer/gentl/PortIface.h"

class CGenICamParser;

// The maker's own producers report this vendor string; some features are offered only to them.
extern const char* const kMakerName;

// Text a register read or write hands back for a port result; null for success.
const char* portErrorText(GenTLError code);

// A module's current event registration as one consistent copy: what a wait on it needs.
struct ModuleEvent
{
    ProducerHandle producer = nullptr;
    EventHandle handle = nullptr;
    size_t bufferSize = 0;
    bool bufferAllocated = false;
    CGenICamParser* parser = nullptr;
};

// Common base of the objects that stand for one GenTL module (system, interface, device, remote
// device, ...): the module's port and node interface, register access for its node map with a
// write stack and a read cache, event registration and the vendor gate. The module's own GenTL
// handle is held by the derived class.
class CGenTLModule : public INodeIfacePoly,
                     public IPortIfacePoly,
                     public CGenicamPort,
                     public CGenicamConfig
{
public:
    CGenTLModule(std::string portName, ProducerHandle producer, std::string vendor);
    ~CGenTLModule() override;

    CGenTLModule(const CGenTLModule&) = delete;
    CGenTLModule& operator=(const CGenTLModule&) = delete;

    virtual GenTLError unregisterEvent(int eventType);
    virtual GenTLError RegisterModuleEvent(int eventType, EventHandle* out, int tag);
    // The module's own GenTL handle.
    virtual void* getHandle() = 0;
    // The lock under which the derived class changes its handle, taken (none by default): an
    // event registration reads and uses the handle under it.
    virtual std::unique_lock<std::recursive_mutex> handleLock() { return {}; }

    // Register access for the node map.
    const char* Read(void* buffer, int64_t address, int64_t length) override;
    const char* Write(const void* buffer, int64_t address, int64_t length) override;
    GenTLError startStacking();
    GenTLError WriteStack();

    // Report sink of the node map.
    bool isNotStacking() override;
    void logMessage(int level, std::string text) override;

    // Binding and set-up.
    void setProducerHandle(std::string portName, ProducerHandle producer);
    GenTLError initializePortInterface(PortHandle portHandle);
    // initializePortInterface with the warning line of a failure under function; the result is
    // only traced.
    void bindPort(PortHandle portHandle, const char* function);
    GenTLError readGenTLPortName();
    GenTLError initializeNodeInterface();
    // initializeNodeInterface with the warning line of a failure under function; returns its
    // result.
    GenTLError buildNodeMap(const char* function);
    GenTLError deinitializeNodeInterface();
    void resetModule();

    // Events.
    // Registers eventType on the module's handle as its current event, with a buffer the size
    // the producer gives. Fails -1001/-1002 without a producer or handle, -1099 when the
    // producer refuses, or with the buffer set-up's code (the registration withdrawn).
    GenTLError registerEvent(int eventType, EventHandle* out, int tag);
    // registerEvent for a consumer with a buffer of its own: the current event stays as it is.
    // Fails -1001/-1002 without a producer or handle, -1099 when the producer refuses.
    GenTLError registerOwnBufferEvent(int eventType, EventHandle* out, int tag);
    // Unregisters such an event at the producer; always 0 (a refusal is only traced).
    GenTLError unregisterOwnBufferEvent(int eventType);
    GenTLError initializeEventBuffer(EventHandle event);

    bool isOwnProducer() const;

    CGenICamParser* getParser() const { return parser; }
    INodeIface* getNodeIface() { return &nodeIface; }
    IPortIface* getPortIface() { return &port; }
    CKxString getGenTLPortName() const { return genTLPortName; }
    std::string getVendor() const { return vendor; }
    ProducerHandle getProducerHandle() const { return producer; }
    // The current event registration, read under the event lock: event workers and polls wait
    // on this copy while other threads register and unregister.
    ModuleEvent currentEvent() const;
    EventHandle getEventHandle() const { return currentEvent().handle; }
    CGenICamParser* getEventParser() const { return currentEvent().parser; }
    uint8_t* getEventBuffer() const;
    size_t getEventBufferSize() const { return currentEvent().bufferSize; }
    EventHandle getNewBufferEventHandle() const { return newBufferEventHandle; }
    // The trace name, read by calls on other threads while an open or an announcement sets it.
    CKxString getDisplayName() const
    {
        std::lock_guard<std::mutex> guard(nameLock);
        return displayName;
    }

protected:
    // A module's information query: getInfo(type, buffer, size) of the derived class.
    using InfoQuery = std::function<GenTLError(int32_t* type, void* buffer, uint64_t* size)>;

    // The frame of one module method under the module's producer and display name.
    ModuleCall moduleCall(const char* function) const
    {
        return ModuleCall(producer, displayName, function);
    }
    // Reads a text item of the module's information in two steps through getInfo (size, then
    // text): an empty text when the second step fails. Returns the size query's result.
    GenTLError readInfoText(const InfoQuery& getInfo, CKxString* text);
    // The display name from the module's information through getInfo; when the module gives
    // none, the warning line under function and the name stays fallbackName.
    void readDisplayName(const char* function, const char* fallbackName, const InfoQuery& getInfo);
    // Sets the node map of received events under the event lock.
    void setEventParser(CGenICamParser* events);

    CGenICamParser* eventParser;
    size_t eventBufferSize;
    uint8_t* eventBuffer;
    IPortIface port;
    INodeIface nodeIface;
    CGenICamParser* parser;
    bool stacking;
    std::vector<RegisterEntry> writeStack;
    std::map<int64_t, RegisterEntry> readCache;
    ProducerHandle producer;
    CKxString displayName;
    // Leaf lock of displayName where it changes after construction; readers under the module's
    // own lock, which the change also holds, need not take it.
    mutable std::mutex nameLock;
    EventHandle eventHandle;
    CKxString genTLPortName;
    std::string vendor;
    int32_t registeredTag;
    EventHandle newBufferEventHandle;

private:
    // Leaf lock of the current event registration: eventHandle, eventBuffer, eventBufferSize,
    // eventParser and producer are written under it and read under it by other threads.
    mutable std::mutex eventLock;

    void clearWriteStack();
    void clearReadCache();
    void releaseEventBuffer();
    // registerEvent, the buffer set up and the registration made current only when current.
    GenTLError registerOn(int eventType, EventHandle* out, int tag, bool current);
    // GCUnregisterEvent on handle (none without producer or handle); a refusal is traced.
    void unregisterAtProducer(void* handle, int eventType);
};
