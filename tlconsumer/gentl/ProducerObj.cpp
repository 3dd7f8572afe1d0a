/*
 * Represents the producer's transport layer system and owns the interface objects opened from it.
 * open() obtains the system handle, binds it to the port and builds the node interface; the
 * interface calls need that handle and are refused before open() and after close(). Closing the
 * system marks its interfaces closed but keeps their objects listed, so OpenInterface can revive
 * them under the same ID, while CloseInterface unlists and deletes one. Methods working on the
 * handle or the list hold the object's recursive lock, but interface objects are deleted outside
 * it, because their deletion joins handler threads that may call back in.
 */
#include "tlconsumer/gentl/ProducerObj.h"

#include <algorithm>

#include "sharedlibs/DebugTrace.h"
#include "tlconsumer/core/LastError.h"

#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerTrace.h"

using namespace DIVazadeviv::Debug;

// Opens nothing: tlHandle stays null until open() succeeds in getting one from the producer.
CProducerObj::CProducerObj(ProducerHandle library, CKxString filePath)
    : CGenTLModule("TLPort", library, "Unknown"), library(library), filePath(filePath),
      tlHandle(nullptr), opened(false), closing(false)
{
    displayName = "ProducerObj";
    moduleCall("ctor").trace(TraceMaskInformation);
}

CProducerObj::~CProducerObj()
{
    if (opened)
    {
        // The list is emptied under the lock but the objects are deleted after its release, so a
        // handler thread that needs this lock can finish and be joined. close() then finds no
        // interfaces left to lock or mark.
        std::vector<CInterfaceObj*> doomed;
        {
            std::lock_guard<std::recursive_mutex> guard(lock);
            doomed.swap(interfaces);
        }
        for (CInterfaceObj* iface : doomed)
        {
            delete iface;
        }
        close();
    }
    moduleCall("dtor").trace(TraceMaskInformation);
    // Reached with entries when the system is not open, for example after close(), which keeps its
    // interface objects listed.
    for (CInterfaceObj* iface : interfaces)
    {
        delete iface;
    }
    interfaces.clear();
}

namespace
{

// Given to check() with tlHandle, so a call made while the system is not open fails with -1002 and
// this text.
const char* const kNotInitialized = "Producer not initialized";

} // namespace

// Each failing step returns with tlHandle null and opened false, so open() can be tried again.
GenTLError CProducerObj::open()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("open");
    // Without a handle text only the producer module is checked; the system handle is expected to
    // be null here.
    GenTLError result = call.check(nullptr, nullptr);
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    // tlHandle stays set from a successful open to a successful close, so a second open ends here
    // with an error.
    if (tlHandle != nullptr)
    {
        return call.fail(GC_ERR_RESOURCE_IN_USE, "Already initialized");
    }
    if (opened)
    {
        call.trace(TraceMaskWarning, "Already opened");
        return GC_ERR_SUCCESS;
    }

    // A local receives the handle, so tlHandle stays null when TLOpen fails.
    TLHandle handle = nullptr;
    result = call.producerResult(GenTL_TLOpen(library, &handle), "TLOpen failed: %s - %s");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    tlHandle = handle;
    bindPort(tlHandle, "open");

    result = initializeNodeInterface();
    if (result != GC_ERR_SUCCESS)
    {
        // Without a node map the system is not opened: close the transport layer again so that
        // a later open can succeed.
        call.fail(result, "Node interface not initialized %d", result);
        // A failure of this close is only traced; the caller gets the code of the node interface,
        // which is the cause.
        GenTLError closeResult = GenTL_TLClose(library, tlHandle);
        if (closeResult != GC_ERR_SUCCESS)
        {
            call.trace(TraceMaskWarning, "TLClose failed: %s - %s",
                       errorCodeName(closeResult).get(), getProducerErrorText(library).c_str());
        }
        port.setPortHandle(nullptr);
        deinitializeNodeInterface();
        tlHandle = nullptr;
        return result;
    }

    // Set before the texts are read: a missing display name or vendor does not undo the open.
    opened = true;

    readDisplayName("open", "ProducerObj", infoQuery(TL_INFO_DISPLAYNAME));
    CKxString text;
    // The vendor text is handed to each interface object created later, so it is read before any
    // can be opened.
    if (readInfoText(infoQuery(TL_INFO_VENDOR), &text) == GC_ERR_SUCCESS)
    {
        setVendor(text.GetString());
    }
    else
    {
        call.trace(TraceMaskWarning, "Producer doesn't support vendor information.");
    }

    call.trace(TraceMaskInformation);
    return GC_ERR_SUCCESS;
}

// The returned query captures this and calls getInfo only when it is run, so it must not outlive
// the object. open() runs it while already holding the lock, which getInfo takes again.
CGenTLModule::InfoQuery CProducerObj::infoQuery(int command)
{
    return [this, command](int32_t* type, void* buffer, uint64_t* size)
    { return getInfo(command, type, buffer, size); };
}

// Works in a fixed order: lock the interfaces and devices, stop their event workers, close the
// system at the producer, then mark everything closed. When the producer refuses, the workers are
// released again and the handles and opened stay as they were, so the close can be repeated.
GenTLError CProducerObj::close()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("close");
    GenTLError result = call.check(nullptr, nullptr);
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    if (!opened)
    {
        call.trace(TraceMaskWarning, "Producer not opened");
        return GC_ERR_SUCCESS;
    }

    // The interfaces and devices wait until they are marked closed, so that none of their calls
    // reaches a handle the producer has just closed; a failed close leaves them as they were.
    std::vector<std::unique_lock<std::recursive_mutex>> held;
    // The locks collected in held last until the method returns, on the failure path too. They are
    // taken after the system's own lock, and other code that needs both must keep that order to
    // avoid a deadlock.
    for (CInterfaceObj* iface : interfaces)
    {
        iface->lockWithDevices(held);
    }
    // No worker of a device may wait on an event the close destroys.
    for (CInterfaceObj* iface : interfaces)
    {
        iface->stopDeviceEvents(true);
    }
    // With closing set the producer is not asked to close, but the objects are still marked closed
    // and the handles dropped.
    if (!closing)
    {
        result = call.producerResult(GenTL_TLClose(library, tlHandle), "TLClose failed: %s - %s");
        if (result != GC_ERR_SUCCESS)
        {
            for (CInterfaceObj* iface : interfaces)
            {
                iface->stopDeviceEvents(false);
            }
            return result;
        }
    }
    // The producer has closed the interfaces and devices with the system.
    for (CInterfaceObj* iface : interfaces)
    {
        iface->closedWithSystem();
    }
    port.setPortHandle(nullptr);
    tlHandle = nullptr;
    deinitializeNodeInterface();
    opened = false;
    return GC_ERR_SUCCESS;
}

// Works before open() too: without a system handle the question goes to the producer library
// through GCGetInfo, with one to the system through TLGetInfo. The same command can therefore be
// asked in both states.
GenTLError CProducerObj::getInfo(int command, int* type, void* buffer, uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("getInfo");
    GenTLError result = call.check(nullptr, nullptr, size, "Invalid parameter, size is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    if (tlHandle == nullptr)
    {
        return call.queryInfo(buffer, size, "GCGetInfo failed: %s - %s",
                              [&](size_t* given)
                              { return GenTL_GCGetInfo(library, command, type, buffer, given); });
    }
    return call.queryInfo(
        buffer, size, "TLGetInfo failed: %s - %s",
        [&](size_t* given)
        { return GenTL_TLGetInfo(library, tlHandle, command, type, buffer, given); });
}

GenTLError CProducerObj::GetNumInterfaces(uint32_t* count)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("GetNumInterfaces");
    GenTLError result =
        call.check(tlHandle, kNotInitialized, count, "Invalid parameter, iNumIfaces is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    // The count goes through a local, so the caller's value is unchanged when the producer fails.
    uint32_t number = 0;
    result = call.producerResult(GenTL_TLGetNumInterfaces(library, tlHandle, &number),
                                 "TLGetNumInterfaces failed: %s - %s");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    *count = number;
    call.trace(TraceMaskInformation, "%d interfaces available", static_cast<int>(number));
    return GC_ERR_SUCCESS;
}

// The producer is asked for the size first and then for the text; either failure is reported under
// its own message and leaves id unchanged.
GenTLError CProducerObj::getInterfaceID(uint32_t index, CKxString* id)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("getInterfaceID");
    GenTLError result =
        call.check(tlHandle, kNotInitialized, id, "Invalid parameter, IfaceID is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    result = call.readText(
        "TLGetInterfaceID (size) failed: %s - %s", "TLGetInterfaceID failed: %s - %s",
        [&](char* buffer, size_t* size)
        { return GenTL_TLGetInterfaceID(library, tlHandle, index, buffer, size); },
        id);
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    call.trace(TraceMaskInformation, "%s", id->GetString());
    return GC_ERR_SUCCESS;
}

// The ID goes straight to the producer without a look at the list, so the interface need not have
// been opened here.
GenTLError CProducerObj::getInterfaceInfo(CKxString ifaceId, int command, int* type, void* buffer,
                                          uint64_t* size)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("getInterfaceInfo");
    GenTLError result =
        call.check(tlHandle, kNotInitialized, size, "Invalid parameter, iSize is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    return call.queryInfo(buffer, size, "TLGetInterfaceInfo failed: %s - %s",
                          [&](size_t* given)
                          {
                              return GenTL_TLGetInterfaceInfo(library, tlHandle,
                                                              ifaceId.GetString(), command, type,
                                                              buffer, given);
                          });
}

// Combines the producer's own answer with a comparison of counts. If the producer reports no
// change but counts 3 interfaces while 2 objects here have a handle, changed still becomes true.
GenTLError CProducerObj::UpdateInterfaceList(bool8_t* changed, uint64_t timeoutMs)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("UpdateInterfaceList");
    GenTLError result =
        call.check(tlHandle, kNotInitialized, changed, "Invalid parameter, bChanged is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    result = call.producerResult(GenTL_TLUpdateInterfaceList(library, tlHandle, changed, timeoutMs),
                                 "TLUpdateInterfaceList failed: %s - %s");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }
    // Interface objects closed with the system no longer count.
    size_t open = std::count_if(interfaces.begin(), interfaces.end(),
                                [](CInterfaceObj* listed)
                                { return listed->getInterfaceHandle() != nullptr; });
    return call.finishListUpdate(
        "GetNumInterfaces", "TLGetNumInterfaces failed: %s - %s",
        [&](uint32_t* number) { return GenTL_TLGetNumInterfaces(library, tlHandle, number); }, open,
        changed);
}

// An ID closed with the system gets its existing object back with a new handle, so pointers held
// by callers stay usable. An ID whose object still has a handle is refused before the producer is
// called.
GenTLError CProducerObj::OpenInterface(CKxString ifaceId, CInterfaceObj** iface)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    ModuleCall call = moduleCall("OpenInterface");
    GenTLError result =
        call.check(tlHandle, kNotInitialized, iface, "Invalid parameter, phIface is NULL");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    // One object per ID: one that was closed with the system opens again.
    auto listed = std::find_if(interfaces.begin(), interfaces.end(),
                               [&](CInterfaceObj* object) { return object->getID() == ifaceId; });
    CInterfaceObj* target = listed != interfaces.end() ? *listed : nullptr;
    if (target != nullptr && target->getInterfaceHandle() != nullptr)
    {
        return call.fail(GC_ERR_RESOURCE_IN_USE, "Interface %s is already opened.",
                         ifaceId.GetString());
    }

    // The producer opens the interface before any object is created, so a failed open leaves the
    // list and *iface untouched.
    InterfaceHandle handle = nullptr;
    result =
        call.producerResult(GenTL_TLOpenInterface(library, tlHandle, ifaceId.GetString(), &handle),
                            "TLOpenInterface failed: %s - %s");
    if (result != GC_ERR_SUCCESS)
    {
        return result;
    }

    if (target == nullptr)
    {
        target = new CInterfaceObj(this, library, ifaceId, vendor);
        interfaces.push_back(target);
    }
    target->setHandle(handle);
    *iface = target;
    call.trace(TraceMaskInformation, "interface %s opened", ifaceId.GetString());
    return GC_ERR_SUCCESS;
}

// The closed callback, when given, runs after the interface is unlisted and before it is deleted,
// so the object still exists during the callback. After success the caller's pointer is dangling.
GenTLError CProducerObj::CloseInterface(CInterfaceObj* iface, const std::function<void()>& closed)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ModuleCall call = moduleCall("CloseInterface");
        // Only the pointer value is compared, so an object that is no longer listed is refused
        // without being dereferenced.
        auto found = std::find(interfaces.begin(), interfaces.end(), iface);
        if (iface == nullptr || found == interfaces.end())
        {
            return call.fail(GC_ERR_INVALID_PARAMETER, "Interface object is not in list");
        }
        // A refused close keeps the interface listed and open.
        GenTLError result = iface->close();
        if (result != GC_ERR_SUCCESS)
        {
            return result;
        }
        // Unlisting under the lock makes a second close of the same object fail the search above
        // instead of deleting it twice.
        interfaces.erase(found);
        call.trace(TraceMaskInformation, "Interface %s closed",
                   iface->getGenTLPortName().GetString());
    }
    // Unlisted, outside the lock: the settling and the deletion join handler threads, which
    // may call into this system.
    if (closed)
    {
        closed();
    }
    delete iface;
    return GC_ERR_SUCCESS;
}

// Counts all listed objects, including those closed with the system, unlike the count of open ones
// in UpdateInterfaceList.
size_t CProducerObj::getNumInterfaceObjects()
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return interfaces.size();
}

// The handle is held in three places, and all must change together: library for the calls in this
// class, producer in the base class and the port's own copy. With a null handle the port refuses
// its operations with GC_ERR_ERROR.
void CProducerObj::setLibraryHandle(ProducerHandle handle)
{
    library = handle;
    producer = handle;
    port.setProducerHandle(handle);
}

// Without a library there is nothing to register with, and the callback is dropped rather than
// kept for later.
void CProducerObj::setTraceCallback(KXTL_TRACE_CALLBACK callback)
{
    if (library != nullptr)
    {
        registerProducerTraceCallback(library, callback);
    }
}

// Affects interface objects created afterwards; those already in the list received the earlier
// text in their constructor.
void CProducerObj::setVendor(std::string vendorText)
{
    vendor = vendorText;
}
