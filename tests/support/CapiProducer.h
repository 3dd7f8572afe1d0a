// The simulated producer loaded through the C interface, shared by every test of a process.
#pragma once

#include <cstdlib>

#include "tlconsumer/include/KXAPI2C.h"

// simgev.cti loaded by path on the default world, once per process (a producer loaded by path
// stays loaded, and a second load is refused); null when it would not load.
inline KXAPI2_System* loadedCapiSimulator()
{
    static KXAPI2_System* const system = []
    {
        setenv("SIMGEV_CONFIG", "", 1);
        KXAPI2_System* loaded = nullptr;
        return kxapi2_LoadTLProducer(KX_BIN_DIR "/simgev.cti", &loaded) == 0 ? loaded : nullptr;
    }();
    return system;
}
