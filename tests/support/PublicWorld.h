// Fixture for tests through the library's public classes over a simulated world: the system list
// made on the world's producer folder and the simulated system, its interfaces and devices.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "CaughtException.h"
#include "tlconsumer/include/KXAPI2Device.h"
#include "tlconsumer/include/KXAPI2Interface.h"
#include "tlconsumer/include/KXAPI2System.h"
#include "SimWorld.h"

class PublicWorldTest : public ::testing::Test
{
protected:
    static constexpr const char* kPathVariable = "GENICAM_GENTL64_PATH";

    void SetUp() override
    {
        const char* value = std::getenv(kPathVariable);
        hadPath = value != nullptr;
        savedPath = hadPath ? value : "";
    }

    void TearDown() override
    {
        try
        {
            KXAPI2::SystemList::ReleaseInstance();
        }
        catch (KXAPI2::Exceptions::IException& e)
        {
            ADD_FAILURE() << e.GetErrorDescription().get();
        }
        if (hadPath)
            setenv(kPathVariable, savedPath.c_str(), 1);
        else
            unsetenv(kPathVariable);
    }

    // The system list on the world's producer folder, refreshed.
    KXAPI2::SystemList* systemList()
    {
        KXAPI2::SystemList* list =
            KXAPI2::SystemList::CreateInstanceFromPath(world.producerFolder().c_str());
        list->Refresh();
        return list;
    }

    // The simulated system (the list's only one), opened.
    KXAPI2::System* openSystem()
    {
        KXAPI2::SystemList* list = systemList();
        EXPECT_EQ(1u, list->size());
        KXAPI2::System* system = list->begin()->second;
        system->Open();
        return system;
    }

    // An interface of the opened system, opened.
    KXAPI2::Interface* openInterface(const char* id = "SimIf0")
    {
        KXAPI2::InterfaceList* interfaces = openSystem()->GetInterfaces();
        interfaces->Refresh(100);
        KXAPI2::Interface* iface = (*interfaces)[id];
        iface->Open();
        return iface;
    }

    // The (closed) device of an ID on an opened interface with a refreshed device list.
    KXAPI2::Device* device(const char* deviceId, const char* ifaceId = "SimIf0")
    {
        KXAPI2::DeviceList* devices = openInterface(ifaceId)->GetDevices();
        devices->Refresh(100);
        return (*devices)[deviceId];
    }

    SimWorld world;

private:
    bool hadPath = false;
    std::string savedPath;
};
