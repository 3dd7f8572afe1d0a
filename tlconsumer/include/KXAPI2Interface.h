// KXAPI2::Interface and KXAPI2::InterfaceList: the interfaces of a system. The library makes and
// deletes every Interface; a pointer stays valid until a refresh of its list no longer finds its
// ID, the list is cleared or its system goes.
#pragma once

#include "KXAPI2Device.h"
#include "KXAPI2Events.h"
#include "KXAPI2INode.h"
#include "KXAPI2String.h"
#include "KxExport.h"

#include <cstdint>

// Private records.
struct InterfaceData;
struct InterfaceListData;

// The library's access to the private parts of the public classes.
template <class Tag> struct ApiAccess;

namespace KXAPI2
{

class Interface;
class System;

// Element of an interface list: the interface ID and the interface.
class KXAPI2_API _pairi
{
public:
    _pairi();
    _pairi(const _pairi& other);
    _pairi& operator=(const _pairi& other);
    ~_pairi();

    String first;
    Interface* second;
};

// The interfaces of one system by ID, in byte order of the IDs; members and iterators behave as
// those of DeviceList.
class KXAPI2_API InterfaceList
{
public:
    class KXAPI2_API iterator : public _pairi
    {
    public:
        iterator(const iterator& other);
        ~iterator();
        iterator& operator=(const iterator& other);
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const;
        _pairi* operator->();
        _pairi* operator*();
        iterator& operator++();
        iterator operator++(int);

    private:
        friend class InterfaceList;
        template <class Tag> friend struct ::ApiAccess;
        iterator();
        explicit iterator(void* list);

        void* list;
    };

    ~InterfaceList();

    // When the producer reports a change (or lists another number of interfaces than are open)
    // brings the list in line: new IDs get a closed Interface, interfaces whose ID is gone are
    // deleted, open or not. Throws the producer's failure.
    void Refresh(uint64_t timeoutMs);
    iterator begin();
    iterator end();
    iterator find(const String& id);
    iterator erase(iterator& pos);
    uint64_t erase(const String& id);
    void clear();
    uint64_t size();
    Interface* operator[](const String& id);

private:
    friend class System;
    template <class Tag> friend struct ::ApiAccess;
    InterfaceList();
    InterfaceList(const InterfaceList& other);

    InterfaceListData* record;
};

// One interface of a system. Every method throws a KXAPI2::Exceptions::IException:
// ObjectInvalidException for a destroyed interface, otherwise the class of the failure.
class KXAPI2_API Interface : public INode, public Events::InterfaceEventControl
{
public:
    // Waits for a Close under way.
    // Throws ResourceInUseException when already open, the producer's failure otherwise.
    void Open();
    // Deletes the interface's devices and closes it; throws InvalidParameterException when it
    // is not open, ObjectInvalidException when a handler it stops destroys the interface.
    void Close();
    bool IsOpen();
    String GetID();
    System* GetParent();
    // Throws NotInitializedException while the interface is not open.
    DeviceList* GetDevices();
    // Texts of the interface, from the interface while open, else from the producer.
    String GetDisplayName();
    String GetTLType();

private:
    friend class InterfaceList;
    template <class Tag> friend struct ::ApiAccess;
    Interface(String id, void* parent);
    virtual ~Interface();

    DeviceList devices;
    InterfaceData* record;
};

} // namespace KXAPI2
