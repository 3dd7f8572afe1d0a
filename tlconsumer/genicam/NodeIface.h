#pragma once

#include <string>
#include <typeinfo>

#include "tlconsumer/include/KXAPI2String.h"
#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sharedlibs/KxString.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/genicam/GenicamNode.h"

class CGenICamParser;

// Node access of one module over its parser; every request returns a status code.
class INodeIface
{
public:
    explicit INodeIface(std::string portName);
    ~INodeIface();

    INodeIface(const INodeIface&) = delete;
    INodeIface& operator=(const INodeIface&) = delete;

    virtual GenTLError GetNode(KXAPI2::String name, CGenicamNode** node);
    virtual GenTLError GetNodeMap(NodeMap** nodeMap);
    virtual GenTLError GetNodeMapFlat(NodeMap** nodeMap);
    virtual void setNodeMapName(CKxString name);
    virtual GenTLError GetConfigurationFile(CKxString* text);

    int setParser(CGenICamParser* parser);
    void setPortName(std::string portName);
    void setEventId(CKxString eventId);
    void reset();

    CGenICamParser* getParser() const;
    std::string getNodeMapName() const;

private:
    // The tree (flat false) or the flat map (flat true) as the module's kind selects it.
    GenTLError getMap(NodeMap** nodeMap, bool flat);

    // The parser and names are read and changed under the node value lock: a module detaches
    // its parser there before it frees it.
    CGenICamParser* parser;
    std::string eventId;
    std::string portName;
    std::string nodeMapName;
};

class INodeIfacePoly;

// Finds the node interface of a module object whose run-time class is exactly a registered one.
using NodeIfaceAccessor = INodeIface* (*)(INodeIfacePoly* object);

// Registers an exact module class for the node-interface dispatch. The module classes of the
// producer access register themselves; the stream, buffer and image classes add theirs the same
// way.
void registerNodeIfaceClass(const std::type_info& moduleClass, NodeIfaceAccessor accessor);

// Node access through a module object itself: dispatches by the object's exact run-time class to
// its node interface and turns a failure into an exception.
class INodeIfacePoly
{
public:
    virtual CGenicamNode* GetNode(KXAPI2::String name);
    virtual NodeMap* GetNodeMap();
    virtual NodeMap* GetNodeMapFlat();
    virtual void setNodeMapName(CKxString name);
    virtual int32_t GetConfigurationFile(CKxString* text);

protected:
    INodeIfacePoly() = default;
    ~INodeIfacePoly() = default;

private:
    // The node interface of this object, or null when its class is not a registered one.
    INodeIface* targetNodeIface();
};
