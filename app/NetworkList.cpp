// Prints the network that the GigE Vision producers in a folder report: one line per interface
// ("interface ID ADDRESS MASK") and per camera ("camera ID INTERFACE-ID ADDRESS MASK").
// Usage: netsora_network [FOLDER] (default: the working directory). Exit status 1 on failure.
#include "app/AddressHelpers.h"
#include "app/NetsoraLibrary.h"

#include "tlconsumer/include/KXAPI2Device.h"
#include "tlconsumer/include/KXAPI2Exceptions.h"
#include "tlconsumer/include/KXAPI2Interface.h"
#include "tlconsumer/include/KXAPI2System.h"

#include <unistd.h>

#include <iostream>
#include <string>

namespace
{

// Reads an integer feature by name and narrows it to the 32 bits of an IPv4 address. Nothing is
// caught here, so a library exception travels up to main and ends the listing.
uint32_t feature(KXAPI2::INode* owner, const char* name)
{
    return static_cast<uint32_t>(owner->GetNode(name)->GetInt());
}

std::string text(uint32_t address)
{
    return qStringToStdString(ipToString(address));
}

void listSystem(KXAPI2::System* system)
{
    // A system that is already open is left as it is; the type and the interfaces are read only
    // after this step.
    if (!system->IsOpen())
    {
        system->Open();
    }
    // The features read below are specific to GigE Vision, so a system of another type prints
    // nothing.
    if (!(system->GetTLType() == "GEV"))
    {
        return;
    }
    KXAPI2::InterfaceList* interfaces = system->GetInterfaces();
    // Refresh fills the list, so it has to come before the loop; the device list below follows the
    // same order.
    interfaces->Refresh(100);
    for (auto it = interfaces->begin(); it != interfaces->end(); ++it)
    {
        KXAPI2::Interface* itf = it->second;
        if (!itf->IsOpen())
        {
            itf->Open();
        }
        // Kept for the camera lines too, where it ties each camera to its interface.
        const std::string id = itf->GetID().get();
        std::cout << "interface " << id << " " << text(feature(itf, "GevInterfaceSubnetIPAddress"))
                  << " " << text(feature(itf, "GevInterfaceSubnetMask")) << "\n";
        KXAPI2::DeviceList* devices = itf->GetDevices();
        devices->Refresh(100);
        for (auto d = devices->begin(); d != devices->end(); ++d)
        {
            KXAPI2::Device* device = d->second;
            std::cout << "camera " << device->GetID().get() << " " << id << " "
                      << text(feature(device, "GevDeviceIPAddress")) << " "
                      << text(feature(device, "GevDeviceSubnetMask")) << "\n";
        }
    }
}

} // namespace

int main(int argc, char** argv)
{
    // An empty argument counts as no argument and also selects the working directory.
    std::string folder = argc > 1 ? argv[1] : "";
    if (folder.empty())
    {
        char directory[4096];
        // getcwd returns null when it fails, for instance because the path does not fit the
        // buffer; "." then stands for the same directory.
        folder = getcwd(directory, sizeof(directory)) ? directory : ".";
    }
    int status = 0;
    try
    {
        KXAPI2::SystemList* list = KXAPI2::SystemList::CreateInstanceFromPath(folder.c_str());
        list->Refresh();
        for (auto it = list->begin(); it != list->end(); ++it)
        {
            listSystem(it->second);
        }
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        // The first exception ends the loop over the systems; lines written before it stay in the
        // output.
        std::cerr << "netsora_network: " << e.GetErrorDescription().get() << "\n";
        status = 1;
    }
    // Released in a block of its own so that it also runs after a failed listing. An exception
    // here leaves the exit status as it was.
    try
    {
        KXAPI2::SystemList::ReleaseInstance();
    }
    catch (KXAPI2::Exceptions::IException&)
    {
    }
    return status;
}
