// KXAPI2::SystemList and KXAPI2::System: the GenTL producers of the process, the entry point of
// the object interface.
#pragma once

#include "KXAPI2Events.h"
#include "KXAPI2INode.h"
#include "KXAPI2Interface.h"
#include "KXAPI2String.h"
#include "KxExport.h"

#include <cstdint>

// Private records.
struct SystemData;
struct SystemListData;

// The library's access to the private parts of the public classes.
template <class Tag> struct ApiAccess;

namespace KXAPI2
{

class System;

// Element of the system list: the producer's TL ID and its system.
class KXAPI2_API _pairs
{
public:
    _pairs();
    _pairs(const _pairs& other);
    _pairs& operator=(const _pairs& other);
    ~_pairs();

    String first;
    System* second;
};

// The one list of systems of the process, one per producer, by TL ID. The instance members
// throw a KXAPI2::Exceptions::IException: ObjectInvalidException after ReleaseInstance,
// otherwise the class of the failure. Threads and iteration as in DeviceList.
class KXAPI2_API SystemList
{
public:
    // Remembers the ID it stands on and steps through the current list; the end position has
    // an empty ID and no system. Iterators compare by ID only.
    class KXAPI2_API iterator : public _pairs
    {
    public:
        iterator(const iterator& other);
        ~iterator();
        iterator& operator=(const iterator& other);
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const;
        _pairs* operator->();
        _pairs* operator*();
        // The next entry, or the end position when there is none or the ID is gone.
        iterator& operator++();
        // Steps and returns the position after the step.
        iterator operator++(int);

    private:
        friend class SystemList;
        template <class Tag> friend struct ::ApiAccess;
        iterator();
    };

    // The list, made when there is none (the producer search path is left as it is). Throws
    // ResourceInUseException in a handler that ReleaseInstance stops.
    static SystemList* GetInstance();
    // Makes the list with path as the producer search path (the variable's value is kept for
    // ReleaseInstance). Throws ResourceInUseException while a list exists or in a handler that
    // ReleaseInstance stops, ErrorException when the variable cannot be set.
    static SystemList* CreateInstanceFromPath(String path);
    // Deletes the list and its systems (not those made with System(path)), switches the trace
    // off and gives the search path variable back its value from the list's creation. Throws
    // ErrorException when the variable cannot be set back.
    static void ReleaseInstance();

    // Scans the search path and loads every producer: a System for each new TL ID, systems
    // whose ID is gone are deleted (a producer unloads with its last system). Throws the
    // failure of a load or of the scan.
    void Refresh();
    // Enters a system under its TL ID; throws InvalidParameterException for an invalid system.
    void Add(System* system);
    // Throws InvalidParameterException for an ID that is not listed.
    System* operator[](const String& id);
    iterator find(const String& id);
    iterator begin();
    iterator end();
    // Removes the entry (deleting its system unless made with System(path)); returns the next.
    iterator erase(iterator& pos);
    uint64_t erase(const String& id);
    void clear();
    uint64_t size();

private:
    template <class Tag> friend struct ::ApiAccess;
    SystemList();
    ~SystemList();
    SystemList(const SystemList&) = delete;
    SystemList& operator=(const SystemList&) = delete;

    static SystemList* m_pInstance;
    SystemListData* record;
};

// One GenTL producer. Every method throws a KXAPI2::Exceptions::IException:
// ObjectInvalidException for a destroyed system, otherwise the class of the failure.
class KXAPI2_API System : public INode, public Events::EventControl
{
public:
    // Loads the producer file at path for this system, which the caller deletes (unloading it and
    // taking it out of the system list).
    // Throws ResourceInUseException when the file is loaded already, InvalidParameterException
    // when it does not exist, the load's failure otherwise.
    explicit System(String path);
    virtual ~System();

    // Waits for a Close under way.
    // Throws ResourceInUseException when open, the producer's failure otherwise.
    void Open();
    // Closes everything below it, a data stream whose handler calls this included; closing a
    // closed system succeeds, a refusal throws the producer's failure.
    void Close();
    bool IsOpen();
    // Throws NotInitializedException while the system is not open.
    InterfaceList* GetInterfaces();
    // The private record (for the library's own use).
    void* GetReserved();

    // Texts of the producer, open or not. Throw the producer's failure.
    String GetID();
    String GetVendor();
    String GetModel();
    String GetVersion();
    String GetTLType();
    String GetFileName();
    String GetPathName();
    String GetDisplayName();

private:
    friend class SystemList;
    template <class Tag> friend struct ::ApiAccess;
    System();

    SystemData* record;
    InterfaceList interfaces;
};

} // namespace KXAPI2
