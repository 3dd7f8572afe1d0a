// The private record of KXAPI2::INode: where the deriving public object keeps its internal
// module object.
#pragma once

#include <cstdint>

#include "tlconsumer/include/KXAPI2INode.h"
#include "tlconsumer/core/ApiCallGuard.h"
#include "sharedlibs/critsect/ObjectValidMap.h"
#include "tlconsumer/genicam/NodeIface.h"

// The address of a deriving object's pointer to its module object, read as the module's node
// access. Set by the deriving constructor: ModuleSlot(&record->internal).
class ModuleSlot
{
public:
    ModuleSlot() = default;
    template <class Module>
    explicit ModuleSlot(Module* const* slot)
        : slot(slot),
          read([](const void* at) -> INodeIfacePoly* { return *static_cast<Module* const*>(at); })
    {
    }

    bool isSet() const { return slot != nullptr; }
    // The module object found there now; null while the deriving object has none.
    INodeIfacePoly* module() const { return read(slot); }

private:
    const void* slot = nullptr;
    INodeIfacePoly* (*read)(const void* slot) = nullptr;
};

struct NodeControlData
{
    ModuleSlot moduleSlot;
    // For module objects set once at construction; used in preference to moduleSlot.
    ModuleSlot fixedModuleSlot;
    int64_t creationStamp = 0;
};

// Statics of the INode class.
extern ObjectValidMap g_iNodeRecordRegistry;
extern ObjectValidMap g_iNodeObjectRegistry;
extern UsageGate g_iNodeUsageGate;
