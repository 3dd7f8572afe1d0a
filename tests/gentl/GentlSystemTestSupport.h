// Fixture for the system and interface object tests: the simulated producer loaded by path into
// a registry of the test's own, its control entry, and the thread's last error.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "sharedlibs/Platform.h"
#include "tests/support/LastError.h"
#include "tests/support/SimControl.h"
#include "tests/support/TempDir.h"
#include "tlconsumer/core/LastError.h"
#include "tlconsumer/gentl/ConsumerBase.h"
#include "tlconsumer/gentl/InterfaceObj.h"
#include "tlconsumer/gentl/ProducerObj.h"

namespace gentlsystemtest
{

class SimSystemTest : public ::testing::Test
{
protected:
    static constexpr const char* kSimPath = KX_BIN_DIR "/simgev.cti";

    void SetUp() override
    {
        if (access(kSimPath, R_OK) != 0)
        {
            GTEST_SKIP() << "simgev.cti is not built";
        }
        unsetenv(SIMGEV_CONFIG_VARIABLE);
        ASSERT_EQ(registry.LoadStandAloneTLProducer(kSimPath, &producer), GC_ERR_SUCCESS)
            << lastErrorText();
        control = reinterpret_cast<PSimGevControl>(
            KxPlatform::FindSymbol(producer->getLibraryHandle(), SIMGEV_CONTROL_NAME));
        ASSERT_NE(control, nullptr);
        sim("clear-faults");
        sim("reload");
        getLastError();
    }

    void TearDown() override
    {
        if (producer != nullptr)
        {
            if (control != nullptr)
            {
                sim("clear-faults");
            }
            EXPECT_EQ(registry.UnloadStandAloneTLProducer(producer), GC_ERR_SUCCESS)
                << lastErrorText();
        }
        getLastError();
    }

    // Runs a control command of the simulator and returns its reply.
    std::string sim(const std::string& command) { return simControlReply(control, command); }

    // The lines of a simulator log ("writelog": register writes, "calls": GenTL calls) since
    // the last read.
    std::vector<std::string> simLog(const char* command = "writelog")
    {
        std::vector<std::string> lines;
        std::istringstream in(sim(command));
        for (std::string line; std::getline(in, line);)
        {
            lines.push_back(line);
        }
        return lines;
    }
    std::vector<std::string> writeLog() { return simLog(); }

    // Index of the first log line from `from` on that starts with prefix, or -1.
    static int findLine(const std::vector<std::string>& log, const std::string& prefix,
                        int from = 0)
    {
        for (int i = from; i < static_cast<int>(log.size()); ++i)
        {
            if (log[i].compare(0, prefix.size(), prefix) == 0)
                return i;
        }
        return -1;
    }

    // Loads another simulated world (before the system is opened).
    void useConfig(const std::string& json)
    {
        const std::string path = temp / "world.json";
        ASSERT_TRUE(TempDir::WriteFile(path, json));
        ASSERT_EQ(sim("reload " + path), "reloaded");
    }

    // Next count calls of function fail with code and the producer text "boom".
    void injectFault(const std::string& function, int code, int count = 1)
    {
        ASSERT_EQ(sim("fail " + function + " " + std::to_string(count) + " " +
                      std::to_string(code) + " boom"),
                  "armed");
    }

    void openSystem()
    {
        ASSERT_EQ(producer->open(), GC_ERR_SUCCESS) << lastErrorText();
        bool8_t changed = false;
        ASSERT_EQ(producer->UpdateInterfaceList(&changed, 1000), GC_ERR_SUCCESS);
    }

    CInterfaceObj* openInterface(const char* id = "SimIf0")
    {
        CInterfaceObj* iface = nullptr;
        EXPECT_EQ(producer->OpenInterface(id, &iface), GC_ERR_SUCCESS) << lastErrorText();
        return iface;
    }

    // Opens the system and the interface and updates its device list; null on failure.
    CInterfaceObj* openInterfaceWithDevices(const char* id = "SimIf0")
    {
        openSystem();
        CInterfaceObj* iface = openInterface(id);
        bool8_t changed = false;
        if (iface == nullptr || iface->UpdateDeviceList(&changed, 1000) != GC_ERR_SUCCESS)
        {
            ADD_FAILURE() << "interface " << id << " not ready: " << lastErrorText();
            return nullptr;
        }
        return iface;
    }

    CConsumerBase registry;
    CProducerObj* producer = nullptr;
    PSimGevControl control = nullptr;
    TempDir temp;
};

} // namespace gentlsystemtest
