// The private record of KXAPI2::INode: where the deriving public object keeps its internal
// module object.
#pragma once

#include <atomic>
#include <cstdint>

#include "tlconsumer/include/KXAPI2INode.h"
#include "tlconsumer/core/ApiCallGuard.h"
#include "tlconsumer/critsect/ObjectValidMap.h"
#include "tlconsumer/genicam/NodeIface.h"

// The address of a deriving object's pointer to its module object, read as the module's
// Target part at each use. Set by the deriving constructor: ModuleSlot(&record->internal).
template <class Target> class ModuleSlotOf
{
public:
    ModuleSlotOf() = default;
    template <class Module>
    explicit ModuleSlotOf(Module* const* slot)
        : slot(slot),
          read([](const void* at) -> Target* { return *static_cast<Module* const*>(at); })
    {
    }
    // A slot that another thread may change while this one reads it.
    template <class Module>
    explicit ModuleSlotOf(const std::atomic<Module*>* slot)
        : slot(slot), read([](const void* at) -> Target*
                           { return static_cast<const std::atomic<Module*>*>(at)->load(); })
    {
    }

    bool isSet() const { return slot != nullptr; }
    // The slot itself: the key of its users (SlotUse).
    const void* address() const { return slot; }
    // The module object found there now; null while the deriving object has none.
    Target* module() const { return read(slot); }

private:
    const void* slot = nullptr;
    Target* (*read)(const void* slot) = nullptr;
};

using ModuleSlot = ModuleSlotOf<INodeIfacePoly>;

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
