// KXAPI2::Device and KXAPI2::DeviceList: the cameras of an interface. The library makes and
// deletes every Device; a pointer stays valid until a refresh of its list no longer finds a
// closed device, the list is cleared (Interface::Close does that) or the interface goes.
#pragma once

#include "KXAPI2Events.h"
#include "KXAPI2INode.h"
#include "KXAPI2Node.h"
#include "KXAPI2String.h"
#include "KxExport.h"

#include <cstdint>

// Private records.
struct DeviceData;
struct DeviceListData;

// The library's access to the private parts of the public classes.
template <class Tag> struct ApiAccess;

namespace KXAPI2
{

class DataStreamList;
class Device;
class Interface;

// Element of a device list: the device ID and the device.
class KXAPI2_API _paird
{
public:
    _paird();
    _paird(const _paird& other);
    _paird& operator=(const _paird& other);
    ~_paird();

    String first;
    Device* second;
};

// The devices of one interface by ID, in byte order of the IDs. Every member throws a
// KXAPI2::Exceptions::IException: ObjectInvalidException for a destroyed list, otherwise the
// class of the failure. Several threads may call the members of one list at once; iterating it
// or using an element taken from it while another thread refreshes, erases from or clears the
// same list is not safe (the element may be deleted meanwhile). Before a member deletes an
// element, the element's handler threads stop while it is still listed; a member whose list is
// destroyed meanwhile (by such a handler) throws ObjectInvalidException.
class KXAPI2_API DeviceList
{
public:
    // Remembers the ID it stands on, so it stays usable while entries come and go; the end
    // position has an empty ID and no device. Iterators compare by ID only.
    class KXAPI2_API iterator : public _paird
    {
    public:
        iterator(const iterator& other);
        ~iterator();
        // Takes the other's position; an iterator from find stays unbound.
        iterator& operator=(const iterator& other);
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const;
        _paird* operator->();
        _paird* operator*();
        // The next entry of its list, or the end position (always for an iterator from find).
        iterator& operator++();
        // Steps and returns the position after the step.
        iterator operator++(int);

    private:
        friend class DeviceList;
        template <class Tag> friend struct ::ApiAccess;
        iterator();
        explicit iterator(void* list);

        void* list;
    };

    ~DeviceList();

    // Brings the list in line with the producer's devices (timeoutMs for its list update): new
    // IDs get a closed Device, closed devices whose ID is gone are deleted, open ones stay.
    // Throws the producer's failure.
    void Refresh(uint64_t timeoutMs);
    iterator begin();
    iterator end();
    // The entry of the ID, or end(); the iterator is not bound to the list.
    iterator find(const String& id);
    // Deletes the entry's device; returns the next entry (end() when pos is not listed).
    iterator erase(iterator& pos);
    // Deletes the device of the ID; the number of entries removed (0 or 1).
    uint64_t erase(const String& id);
    // Deletes every device.
    void clear();
    uint64_t size();
    // Throws InvalidParameterException for an ID that is not listed.
    Device* operator[](const String& id);

private:
    friend class Interface;
    template <class Tag> friend struct ::ApiAccess;
    DeviceList();
    DeviceList(const DeviceList& other);

    DeviceListData* record;
};

// One camera. Every method throws a KXAPI2::Exceptions::IException: ObjectInvalidException for
// a destroyed device, otherwise the class of the failure.
class KXAPI2_API Device : public INode, public Events::DeviceEventControl
{
public:
    // Waits for a Close under way.
    // Opens with control access; throws ResourceInUseException when already open (with any
    // access), the producer's failure otherwise.
    void Open();
    // As Open, read-only.
    void OpenReadOnly();
    // As Open, exclusive.
    void OpenExclusive();
    // Closes (ending a device-event registration and the data streams, also one whose handler
    // calls this); closing a closed device succeeds, a refusal throws the producer's failure.
    void Close();
    bool IsOpen();
    // "RW" or "RO" of an open device; of a closed one the producer's "Unknown", "RW", "RO" or
    // "NA". Throws NotAvailableException for any other status.
    String GetAccessStatus();
    Interface* GetParent();

    // Texts of the device, from the device while it is open, else from its interface. Throw
    // the producer's failure.
    String GetID();
    String GetVendor();
    String GetModel();
    // Empty when an open device has none.
    String GetSerialNumber();
    String GetTLType();
    String GetDisplayName();
    // The camera's "PayloadSize"; throws NotAvailableException when it has none.
    uint64_t GetPayloadSize();
    // The private record (for the library's flat entries).
    void* GetReserved();
    // The device's data streams (empty until their Refresh); throws NotInitializedException
    // while the device is not open.
    // Defined with the acquisition classes in tlconsumer/stream/PublicDataStream.cpp.
    DataStreamList* GetDataStreams();

    // The camera's own features; each throws NotInitializedException while the device is not
    // open. A node or map stays valid until the device is closed.
    // Throws InvalidParameterException for a name the camera lacks.
    Node* GetRemoteNode(String name);
    // Every feature reachable from the camera's root category.
    NodeMap* GetRemoteNodeList();
    // The features directly under the camera's root category.
    NodeMap* GetRemoteNodeTree();
    // The camera's GenICam description.
    String GetRemoteConfigurationFile();
    // Collects the camera's register writes (from the calling thread) until WriteStack; a read
    // meanwhile answers from the latest collected write of its register. Throws
    // NotInitializedException when the device is not open.
    void StartStacking();
    // Sends the collected writes in one stacked write, ends stacking and makes the next feature
    // reads ask the camera; throws NoDataException when nothing was collected, the producer's
    // failure otherwise.
    void WriteStack();

private:
    friend class DeviceList;
    template <class Tag> friend struct ::ApiAccess;
    Device(String id, void* parent);
    virtual ~Device();

    DeviceData* record;
};

} // namespace KXAPI2
