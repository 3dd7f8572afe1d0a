// KXAPI2::Node and KXAPI2::NodeMap: the features of a module's GenICam node map. The library
// owns every node and node map it hands out; they stay valid until their module is closed.
#pragma once

#include "KXAPI2String.h"
#include "KxExport.h"

#include <cstdint>

namespace KXAPI2
{

class NodeMap;

// One feature. Every method throws a KXAPI2::Exceptions::IException: ObjectInvalidException
// when the node no longer exists or its map has ended (a device event's feature that refers to
// its camera's features, once the camera is closed), otherwise the class of the node's failure.
class KXAPI2_API Node
{
public:
    // ---- Values, ranges, commands and raw registers
    void Execute();
    bool GetBool();
    // An integer feature answers its integer value.
    double GetDouble();
    double GetDoubleInc();
    double GetDoubleMax();
    double GetDoubleMin();
    uint64_t GetDoublePrecision();
    int64_t GetInt();
    int64_t GetIntInc();
    int64_t GetIntMax();
    int64_t GetIntMin();
    int64_t GetMaxStringLength();
    String GetString();
    String GetValue();
    bool IsDone();
    void SetBool(bool value);
    // An integer feature takes the value truncated toward zero and fails as SetInt does; NaN
    // and values beyond the int64 range are out of range, also where a Float's value or a
    // converter's result goes to an integer register.
    void SetDouble(double value);
    void SetInt(int64_t value);
    void SetString(String value);
    void SetValue(String value);
    // Reads length bytes of the register into buffer (which must hold them).
    void get(void* buffer, uint64_t length);
    uint64_t getAddress();
    uint64_t getLength();
    // Writes length bytes from buffer to the register; a big-endian register's bytes are
    // reversed in buffer first.
    void set(void* buffer, uint64_t length);

    // ---- Description, state and navigation
    String GetName();
    String GetDescription();
    String GetToolTip();
    String GetDisplayName();
    String GetVisibility();
    String GetRepresentation();
    String GetUnit();
    // False when the node has no unit; throws only for an invalid node.
    bool HasUnit();
    String GetExtension();
    String GetAlias();
    String GetInterface();
    bool GetAvailable();
    bool GetImplemented();
    bool GetLocked();
    String GetCurrentAccessMode();
    String GetImposedAccessMode();
    bool IsSelector();
    NodeMap* GetSelectedNodeList();
    NodeMap* GetEnumNodeList();
    int64_t GetEventID();
    NodeMap* GetNodeList();
    NodeMap* GetNodeTree();

    // No data: changes nothing.
    Node& operator=(const Node&) { return *this; }

protected:
    Node() = default;
    Node(const Node&) = default;
    ~Node() = default;
};

// Element of a node map: the node's name, its number in the map and the node.
class KXAPI2_API _pairnm
{
public:
    _pairnm();
    _pairnm(const _pairnm& other);
    _pairnm& operator=(const _pairnm& other);
    ~_pairnm();

    String first;
    int64_t index;
    Node* second;
};

// Nodes by name, in bytewise name order. Lookups by name and index throw
// InvalidParameterException when nothing matches; the other members never fail.
class KXAPI2_API NodeMap
{
public:
    // Remembers the name of its entry, so it stays usable while other entries change.
    class KXAPI2_API iterator : public _pairnm
    {
    public:
        iterator(const iterator& other);
        iterator& operator=(const iterator& other);
        ~iterator();
        // Equal when both walk the same map and stand on the same name.
        bool operator==(const iterator& other) const;
        bool operator!=(const iterator& other) const;
        _pairnm* operator->();
        _pairnm operator*();
        iterator& operator++();
        // Steps and returns the position before the step.
        iterator operator++(int);

    private:
        friend class NodeMap;
        iterator();
        explicit iterator(NodeMap* map);

        NodeMap* nodeMap;
    };

    // In a map of enumeration entries the name is the entry's symbolic name.
    Node* GetNode(String name);
    Node* operator[](const String& name);
    bool GetNodePresent(String name);
    // The first node, in name order, whose number is index.
    Node* GetNodeByIndex(uint64_t index);
    uint64_t GetNodeCount();
    uint64_t size();
    iterator begin();
    iterator end();
    // The entry of exactly this name (also in a map of enumeration entries), else end().
    iterator find(const String& name);

    // No data: changes nothing.
    NodeMap& operator=(const NodeMap&) { return *this; }

protected:
    NodeMap() = default;
    NodeMap(const NodeMap&) = default;
    ~NodeMap() = default;
};

} // namespace KXAPI2
