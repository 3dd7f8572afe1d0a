// KXAPI2::INode: node access of the public classes that stand for a module (systems,
// interfaces, devices, ...).
#pragma once

#include "KXAPI2Node.h"
#include "KXAPI2String.h"
#include "KxExport.h"

// The private record of an INode.
struct NodeControlData;

namespace KXAPI2
{

class KXAPI2_API INode
{
public:
    // The node of that name in the module's flat feature list. Throws ObjectInvalidException
    // for a destroyed object, NotInitializedException while the module is not opened,
    // InvalidParameterException for a name the module lacks.
    Node* GetNode(String name);
    // The module's flat feature list; throws as GetNode.
    NodeMap* GetNodeList();
    // The module's feature tree; throws as GetNode.
    NodeMap* GetNodeTree();

protected:
    INode();
    virtual ~INode();

    NodeControlData* nodeControl;
};

} // namespace KXAPI2
