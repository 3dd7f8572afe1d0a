/*
 * Links each listed module class to two accessors that cast a dispatcher object to CGenTLModule
 * and return its node or port interface, so that calls through INodeIfacePoly and IPortIfacePoly
 * find their target.
 */
#include "tlconsumer/gentl/ModuleClasses.h"

#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/GenTLModule.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"

namespace
{

// The unchecked cast holds only because the classes registered with it derive from CGenTLModule.
INodeIface* moduleNodeIface(INodeIfacePoly* object)
{
    return static_cast<CGenTLModule*>(object)->getNodeIface();
}

IPortIface* modulePortIface(IPortIfacePoly* object)
{
    return static_cast<CGenTLModule*>(object)->getPortIface();
}

} // namespace

void registerModuleClass(const std::type_info& moduleClass)
{
    registerNodeIfaceClass(moduleClass, &moduleNodeIface);
    registerPortIfaceClass(moduleClass, &modulePortIface);
}

void registerModuleClasses()
{
    // A static's initialiser runs once, even when several threads create their first module object
    // together.
    static const bool registered = []
    {
        registerModuleClass<CProducerObj>();
        registerModuleClass<CInterfaceObj>();
        registerModuleClass<CDeviceObj>();
        registerModuleClass<CRemoteDeviceObj>();
        registerModuleClass<CEventDeviceEventObj>();
        return true;
    }();
    (void)registered;
}
