// Control commands of the simulated producer, for the tests and the benchmarks.
#pragma once

#include <string>

#include <dlfcn.h>

#include "sim/SimGevControl.h"

// Runs command through the simulator's control entry and returns its reply.
inline std::string simControlReply(PSimGevControl control, const std::string& command)
{
    size_t size = 0;
    control(command.c_str(), nullptr, &size);
    std::string reply(size, '\0');
    if (size != 0)
        control("reply", &reply[0], &size);
    return std::string(reply.c_str());
}

// Runs command through the control entry of the simulator the library has already loaded from
// path.
inline std::string loadedSimControl(const char* path, const std::string& command)
{
    void* module = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    auto control = reinterpret_cast<PSimGevControl>(dlsym(module, "SimGev_Control"));
    const std::string reply = simControlReply(control, command);
    dlclose(module);
    return reply;
}
