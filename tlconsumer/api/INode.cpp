// KXAPI2::INode: a module's nodes and node maps through the public class that stands for it.
#include "tlconsumer/include/KXAPI2INode.h"

#include <memory>
#include <utility>

#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sharedlibs/InitOrder.h"
#include "sharedlibs/Lifetime.h"
#include "tlconsumer/api/NodeControlData.h"
#include "tlconsumer/api/ApiCallFrame.h"

ObjectValidMap g_iNodeRecordRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
ObjectValidMap g_iNodeObjectRegistry KX_INIT_ORDER(KX_INIT_API_REGISTRIES);
UsageGate g_iNodeUsageGate KX_INIT_ORDER(KX_INIT_API_REGISTRIES);

namespace
{

const ApiClass kINodeClass{g_iNodeUsageGate, "NodeControlData",
                           "Access to an invalid NodeControlData object."};

// The reports of a method that finds no module object; filled with the node name (or "").
struct MissingModuleTexts
{
    const char* noSlot;    // the deriving constructor set no slot: -1001
    const char* notOpened; // the deriving object has no module object yet: -1002
};

const MissingModuleTexts kGetNodeTexts{
    "Node '%s': ctor inizialisation error of KXAPI2 base object.",
    "Node '%s' is not available, because the node interface is not inizialized. Possibly the "
    "object is not opened."};
const MissingModuleTexts kGetNodeListTexts{
    "ctor inizialisation error of KXAPI2 base object.",
    "Nodelist is not available, because the node interface is not inizialized. Possibly the "
    "object is not opened"};
const MissingModuleTexts kGetNodeTreeTexts{
    "ctor inizialisation error of KXAPI2 base object.",
    "Nodetree is not available, because the node interface is not inizialized. Possibly the "
    "object is not opened"};

// The record of a registered INode; the record field is read only once the object is known
// to be live.
NodeControlData& checkedRecord(const ApiCheck& check, const KXAPI2::INode* self,
                               NodeControlData* const* record)
{
    check.available(self, g_iNodeObjectRegistry);
    return *check.valid(*record, g_iNodeRecordRegistry,
                        [](const NodeControlData& live) { return live.creationStamp; });
}

// A module object kept alive while this lives.
struct UsedModule
{
    SlotUse use;
    INodeIfacePoly* module;
    INodeIfacePoly* operator->() const { return module; }
};

// The module object the record leads to, or the report and exception of why there is none (a
// module being closed counts as none).
UsedModule moduleOf(const ApiCall& call, const NodeControlData& record,
                    const MissingModuleTexts& texts, const char* nodeName)
{
    const ModuleSlot& holder =
        record.fixedModuleSlot.isSet() ? record.fixedModuleSlot : record.moduleSlot;
    if (!holder.isSet())
    {
        reportError(GC_ERR_ERROR, "INode", call.method(), texts.noSlot, nodeName);
        call.failWithLastError(GC_ERR_ERROR);
    }
    SlotUse use(holder.address());
    INodeIfacePoly* module = use ? holder.module() : nullptr;
    if (module == nullptr)
    {
        reportError(GC_ERR_NOT_INITIALIZED, "INode", call.method(), texts.notOpened, nodeName);
        call.failWithLastError(GC_ERR_NOT_INITIALIZED);
    }
    return {std::move(use), module};
}

} // namespace

namespace KXAPI2
{

INode::INode() : nodeControl(nullptr)
{
    std::lock_guard<KxCriticalSection> gate(g_iNodeUsageGate.gateLock);
    std::unique_ptr<NodeControlData> record(new NodeControlData);
    record->creationStamp = objectStampNow();
    try
    {
        objectRegister(this, &g_iNodeObjectRegistry);
        objectRegisterStamp(record.get(), record->creationStamp, &g_iNodeRecordRegistry);
    }
    catch (...)
    {
        objectUnregister(this, &g_iNodeObjectRegistry);
        objectUnregisterStamp(record.get(), record->creationStamp, &g_iNodeRecordRegistry);
        throw;
    }
    nodeControl = record.release();
}

INode::~INode()
{
    try
    {
        std::lock_guard<KxCriticalSection> gate(g_iNodeUsageGate.gateLock);
        checkedRecord(ApiCheck(kINodeClass, "KXAPI2::INode::~INode"), this, &nodeControl);
    }
    catch (...)
    {
        // Reported by the check; a copy or a destroyed object frees nothing.
        return;
    }
    {
        const UnusedGuard unused =
            waitUntilUnused(g_iNodeUsageGate,
                            [&]
                            {
                                objectUnregister(this, &g_iNodeObjectRegistry);
                                objectUnregisterStamp(nodeControl, nodeControl->creationStamp,
                                                      &g_iNodeRecordRegistry);
                            });
    }
    delete nodeControl;
}

Node* INode::GetNode(String name)
{
    return apiCall(kINodeClass, "KXAPI2::INode::GetNode",
                   [&](const ApiCall& call) -> Node*
                   {
                       const NodeControlData& record = checkedRecord(call, this, &nodeControl);
                       return moduleOf(call, record, kGetNodeTexts, name.get())->GetNode(name);
                   });
}

NodeMap* INode::GetNodeList()
{
    return apiCall(kINodeClass, "KXAPI2::INode::GetNodeList",
                   [&](const ApiCall& call) -> NodeMap*
                   {
                       const NodeControlData& record = checkedRecord(call, this, &nodeControl);
                       return moduleOf(call, record, kGetNodeListTexts, "")->GetNodeMapFlat();
                   });
}

NodeMap* INode::GetNodeTree()
{
    return apiCall(kINodeClass, "KXAPI2::INode::GetNodeTree",
                   [&](const ApiCall& call) -> NodeMap*
                   {
                       const NodeControlData& record = checkedRecord(call, this, &nodeControl);
                       return moduleOf(call, record, kGetNodeTreeTexts, "")->GetNodeMap();
                   });
}

} // namespace KXAPI2
