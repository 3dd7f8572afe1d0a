#pragma once

// The module classes whose objects reach their port and node interface through the run-time
// dispatchers (IPortIfacePoly, INodeIfacePoly): each is registered by its exact class.

#include <typeinfo>

// Registers moduleClass, a class derived from CGenTLModule, for both dispatchers.
void registerModuleClass(const std::type_info& moduleClass);

template <typename Module> void registerModuleClass()
{
    registerModuleClass(typeid(Module));
}

// Registers the module classes of the producer access, once; every module object's constructor
// makes sure of it. The data stream and buffer classes register themselves where they are defined.
void registerModuleClasses();
