// Control commands of the simulated producer, for the tests and the benchmarks.
#pragma once

#include <string>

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
