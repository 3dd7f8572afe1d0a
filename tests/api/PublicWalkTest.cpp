// A caller's walk over everything the simulated producer offers, as a scan of the cameras does
// it: systems, their interfaces, the devices of each and the nodes of each module.
#include <map>
#include <string>

#include "PublicWorld.h"

namespace
{

// Goes down from the system list through interfaces to devices, opening each level before
// refreshing the list below it, and writes one line of text per camera. The texts are gathered by
// serial number and compared as a whole with the expected map, so a lost, additional or changed
// camera fails the test.
class PublicWalkTest : public PublicWorldTest
{
};

// The value of an integer feature of a map, -1 when it has none.
int64_t feature(KXAPI2::NodeMap* map, const char* name)
{
    // Looks the name up first, so a missing feature gives -1 instead of an exception.
    KXAPI2::NodeMap::iterator it = map->find(name);
    return it == map->end() ? -1 : it->second->GetInt();
}

TEST_F(PublicWalkTest, SystemsInterfacesDevicesAndTheirNodes)
{
    std::map<std::string, std::string> cameras; // serial -> what the walk learned
    KXAPI2::SystemList* systems = systemList();
    for (KXAPI2::SystemList::iterator s = systems->begin(); s != systems->end(); s++)
    {
        KXAPI2::System* system = s->second;
        system->Open();
        ASSERT_STREQ("GEV", system->GetTLType().get());
        EXPECT_NE(nullptr, system->GetNodeList());
        KXAPI2::InterfaceList* interfaces = system->GetInterfaces();
        interfaces->Refresh(100);
        for (KXAPI2::InterfaceList::iterator i = interfaces->begin(); i != interfaces->end(); i++)
        {
            KXAPI2::Interface* iface = i->second;
            iface->Open();
            const int64_t ifaceAddress =
                feature(iface->GetNodeList(), "GevInterfaceSubnetIPAddress");
            KXAPI2::DeviceList* devices = iface->GetDevices();
            devices->Refresh(100);
            for (KXAPI2::DeviceList::iterator d = devices->begin(); d != devices->end(); d++)
            {
                KXAPI2::Device* device = d->second;
                std::string state = std::string(device->GetModel().get()) + " on " + i->first.get();
                const int64_t address = feature(device->GetNodeList(), "GevDeviceIPAddress");
                // The mask clears the lowest 8 bits, so two values match when the rest agrees:
                // 0x1234 and 0x1277 both become 0x1200.
                state += (address & 0xFFFFFF00) == (ifaceAddress & 0xFFFFFF00) ? " same subnet"
                                                                               : " other subnet";
                try
                {
                    // A device that cannot be opened must not end the walk. Nothing has been added
                    // to state when Open() throws, so the text gets either the open part or the
                    // closed one.
                    device->Open();
                    state += " open, width " +
                             std::to_string(feature(device->GetRemoteNodeList(), "Width"));
                }
                catch (KXAPI2::Exceptions::IException&)
                {
                    state += std::string(" closed (") + device->GetAccessStatus().get() + ")";
                }
                cameras[device->GetSerialNumber().get()] = state;
            }
        }
    }
    // KX0002 and KX0003 refuse to open and show their access status, NA and RO; the other three
    // give their width.
    const std::map<std::string, std::string> expected = {
        {"KX0001", "KXG-100 on SimIf0 same subnet open, width 640"},
        {"KX0002", "KXG-100 on SimIf0 other subnet closed (NA)"},
        {"KX0003", "KXG-100 on SimIf0 same subnet closed (RO)"},
        {"KX0004", "KXG-100 on SimIf1 same subnet open, width 640"},
        {"KX0005", "KXC-200 on SimIf1 same subnet open, width 320"},
    };
    EXPECT_EQ(expected, cameras);
}

} // namespace
