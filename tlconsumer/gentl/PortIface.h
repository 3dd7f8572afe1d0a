#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <typeinfo>
#include <vector>

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/include/KXAPI2String.h"
#include "tlconsumer/gentl/GenTLWrappers.h"
#include "tlconsumer/gentl/ModuleCall.h"

// One entry of a stacked register access (64-bit address, buffer, size).
using RegisterEntry = PORT_REGISTER_STACK_ENTRY;

// Access to the GenTL port of one module: register reads and writes, port information and the
// list of description URLs. Every producer call runs under the port's own lock.
class IPortIface
{
public:
    IPortIface(std::string name, ProducerHandle producer);
    ~IPortIface();

    IPortIface(const IPortIface&) = delete;
    IPortIface& operator=(const IPortIface&) = delete;

    virtual GenTLError ReadPort(uint64_t address, void* buffer, uint64_t* size);
    virtual GenTLError WritePort(uint64_t address, const void* buffer, uint64_t* size);
    virtual GenTLError GetPortURL(uint32_t index, KXAPI2::String* url);
    virtual GenTLError GetNumPortURLs(uint32_t* count);
    virtual GenTLError GetPortInfo(int32_t infoCmd, int32_t* dataType, void* buffer,
                                   uint64_t* size);
    virtual GenTLError GetPortURLInfo(uint32_t urlIndex, int32_t infoCmd, int32_t* dataType,
                                      void* buffer, uint64_t* size);
    virtual GenTLError ReadPortStacked(RegisterEntry* entries, uint64_t* count);
    virtual GenTLError WritePortStacked(RegisterEntry* entries, uint64_t* count);

    void setProducerHandle(ProducerHandle producer);
    void setPortHandle(PortHandle portHandle);
    void setName(std::string name);
    void reset();

    // Builds the URL list from the producer's GCGetPortURL when it is still empty.
    GenTLError createURLList();

    ProducerHandle getProducerHandle() const { return producer; }
    PortHandle getPortHandle() const { return portHandle; }
    std::string getName() const { return name; }

private:
    // Checks handles and the required pointers; 0 when the call may go ahead. Under the lock,
    // which the handles' setters take too.
    GenTLError checkCall(const void* required1, const void* required2) const;
    // The frame of a producer call: lock, checks, the size handed over and back, the report.
    template <typename ProducerCall>
    GenTLError callProducer(const void* required, uint64_t* size, bool sizeQuery,
                            const char* operation, GenTLError kept1, GenTLError kept2,
                            ProducerCall call);
    // Builds the URL list when needed; -1009 (not reported) for an index beyond it. Under the lock.
    GenTLError checkUrlIndex(uint32_t index);
    // Reports a failed producer call and maps its result to the code kept for the operation.
    GenTLError reportPortFailure(GenTLError producerResult, const char* operation, GenTLError kept1,
                                 GenTLError kept2);

    ProducerHandle producer;
    PortHandle portHandle;
    std::vector<CKxString> urls;
    std::string name;
    std::recursive_mutex lock;
};

class IPortIfacePoly;

// Finds the port of a module object whose run-time class is exactly a registered one.
using PortIfaceAccessor = IPortIface* (*)(IPortIfacePoly* object);

// Registers an exact module class for the port dispatch. The module classes of the producer access
// register themselves; the data stream and buffer classes add theirs the same way.
void registerPortIfaceClass(const std::type_info& moduleClass, PortIfaceAccessor accessor);

// The port operations of a module object reached through the object itself: forwarded to the
// object's own port when its run-time class is one of the module classes, else -1001.
class IPortIfacePoly
{
public:
    virtual GenTLError ReadPort(uint64_t address, void* buffer, uint64_t* size);
    virtual GenTLError WritePort(uint64_t address, const void* buffer, uint64_t* size);
    virtual GenTLError GetPortURL(uint32_t index, KXAPI2::String* url);
    virtual GenTLError GetNumPortURLs(uint32_t* count);
    virtual GenTLError GetPortInfo(int32_t infoCmd, int32_t* dataType, void* buffer,
                                   uint64_t* size);
    virtual GenTLError GetPortURLInfo(uint32_t urlIndex, int32_t infoCmd, int32_t* dataType,
                                      void* buffer, uint64_t* size);
    virtual GenTLError ReadPortStacked(RegisterEntry* entries, uint64_t* count);
    virtual GenTLError WritePortStacked(RegisterEntry* entries, uint64_t* count);

protected:
    IPortIfacePoly() = default;
    ~IPortIfacePoly() = default;

private:
    IPortIface* targetPort();
};
