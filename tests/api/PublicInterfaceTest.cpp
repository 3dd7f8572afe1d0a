// Interface lists and interfaces through the public headers over the simulated producer.
#include <string>
#include <vector>

#include "PublicWorld.h"

namespace
{

using KXAPI2::Interface;
using KXAPI2::InterfaceList;
using KXAPI2::String;

// Covers interface lists and interfaces, from refreshing and opening to erasing. Lists are
// obtained from an open system and filled by Refresh, and interfaces must be opened before they
// give out devices. The tests compare pointers and sizes to show which objects survive a refresh,
// a close or an erase.
class PublicInterfaceTest : public PublicWorldTest
{
protected:
    // The interfaces come back listed but closed; tests that need devices open one themselves.
    InterfaceList* refreshedInterfaces()
    {
        KXAPI2::System* system = openSystem();
        InterfaceList* interfaces = system->GetInterfaces();
        interfaces->Refresh(100);
        return interfaces;
    }

    // Steps with it++ where the device tests use ++it, so the postfix form of the list iterators
    // is exercised as well.
    static std::vector<std::string> ids(InterfaceList* list)
    {
        std::vector<std::string> listed;
        for (InterfaceList::iterator it = list->begin(); it != list->end(); it++)
            listed.push_back(it->first.get());
        return listed;
    }
};

TEST_F(PublicInterfaceTest, RefreshListsTheInterfacesInIdOrderAndKeepsThemNext)
{
    InterfaceList* interfaces = refreshedInterfaces();
    EXPECT_EQ((std::vector<std::string>{"SimIf0", "SimIf1"}), ids(interfaces));
    Interface* first = (*interfaces)["SimIf0"];
    EXPECT_FALSE(first->IsOpen()) << "a new interface is closed";

    interfaces->Refresh(100);
    // The second refresh keeps the object, so pointers to a listed interface stay usable.
    EXPECT_EQ(first, (*interfaces)["SimIf0"]);
    EXPECT_EQ(2u, interfaces->size());
}

TEST_F(PublicInterfaceTest, ClosedInterfaceAnswersFromItsRecordAndTheProducer)
{
    KXAPI2::System* system = openSystem();
    InterfaceList* interfaces = system->GetInterfaces();
    interfaces->Refresh(100);
    Interface* iface = (*interfaces)["SimIf0"];
    EXPECT_STREQ("SimIf0", iface->GetID().get());
    EXPECT_EQ(system, iface->GetParent());
    EXPECT_STREQ("GEV", iface->GetTLType().get());
    // Kept to compare with the name after opening, which must be the same.
    const std::string closedName = iface->GetDisplayName().get();
    EXPECT_FALSE(closedName.empty());

    Caught e = caught([&] { iface->GetDevices(); });
    EXPECT_EQ("NotInitializedException", e.type);
    EXPECT_EQ("Interface not opened.", e.description);
    EXPECT_EQ("KXAPI2::Interface::GetDevices", e.function);

    // Closing an interface that is not open throws, while Device::Close accepts it. Callers have
    // to check IsOpen first.
    e = caught([&] { iface->Close(); });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("Interface object is not in list", e.description);
    EXPECT_EQ("KXAPI2::Interface::Close", e.function);
    EXPECT_FALSE(iface->IsOpen());

    iface->Open();
    EXPECT_EQ(closedName, iface->GetDisplayName().get());
    EXPECT_STREQ("GEV", iface->GetTLType().get());
}

TEST_F(PublicInterfaceTest, OpenTwiceAndReopen)
{
    Interface* iface = openInterface("SimIf0");
    // The interface hands out one list object. The pointer stays the same through the close and
    // reopen below; only its contents change.
    KXAPI2::DeviceList* devices = iface->GetDevices();
    EXPECT_EQ(devices, iface->GetDevices());
    devices->Refresh(100);
    EXPECT_EQ(3u, devices->size());

    Caught e = caught([&] { iface->Open(); });
    EXPECT_EQ("ResourceInUseException", e.type);
    EXPECT_EQ("Interface SimIf0 is already opened.", e.description);
    EXPECT_EQ("KXAPI2::Interface::Open", e.function);
    EXPECT_TRUE(iface->IsOpen());
    EXPECT_EQ(3u, devices->size()) << "the devices stay";

    // Device pointers taken from the list must not be used after this, since closing deletes the
    // devices.
    iface->Close();
    EXPECT_FALSE(iface->IsOpen());
    EXPECT_EQ(0u, devices->size()) << "closing deletes the devices";
    iface->Open();
    EXPECT_EQ(devices, iface->GetDevices());
    EXPECT_EQ(0u, devices->size()) << "empty until refreshed";
    devices->Refresh(100);
    EXPECT_EQ(3u, devices->size());
}

TEST_F(PublicInterfaceTest, OpenNeedsTheSystemOpen)
{
    KXAPI2::System* system = openSystem();
    InterfaceList* interfaces = system->GetInterfaces();
    interfaces->Refresh(100);
    // The interface object is still listed after its system closes, but it can no longer be
    // opened.
    system->Close();
    Caught e = caught([&] { (*interfaces)["SimIf1"]->Open(); });
    // Only the throwing function is fixed here, not the type of the exception.
    EXPECT_NE("none", e.type);
    EXPECT_EQ("KXAPI2::Interface::Open", e.function);
}

TEST_F(PublicInterfaceTest, ListOperations)
{
    InterfaceList* interfaces = refreshedInterfaces();
    EXPECT_EQ(interfaces->end(), interfaces->find("simif0")) << "IDs match exactly";
    InterfaceList::iterator found = interfaces->find("SimIf0");
    ASSERT_NE(interfaces->end(), found);
    // SimIf1 follows in the list, yet stepping an iterator from find gives end() at once.
    EXPECT_EQ(interfaces->end(), ++found) << "an iterator from find is not bound to the list";

    found = interfaces->find("SimIf0");
    // begin() yields an iterator that walks the list, but assigning it copies only the position.
    // The target came from find and still stops after one element.
    found = interfaces->begin();
    EXPECT_EQ(interfaces->end(), ++found) << "assignment keeps the target unbound";

    // Erasing end() is allowed: it returns end() and removes nothing.
    InterfaceList::iterator end = interfaces->end();
    EXPECT_EQ(interfaces->end(), interfaces->erase(end));
    EXPECT_EQ(2u, interfaces->size());

    // The lookup throws and adds no entry for the unknown ID.
    Caught e = caught([&] { (*interfaces)["SimIf9"]; });
    EXPECT_EQ("InvalidParameterException", e.type);
    EXPECT_EQ("The ID SimIf9 is not in list.", e.description);
    EXPECT_EQ("KXAPI2::InterfaceList::operator []", e.function);

    (*interfaces)["SimIf0"]->Open();
    // The first element is SimIf0, which was just opened, so the erase has to close it as well.
    InterfaceList::iterator first = interfaces->begin();
    InterfaceList::iterator next = interfaces->erase(first);
    EXPECT_STREQ("SimIf1", next->first.get());
    EXPECT_EQ(1u, interfaces->erase(String("SimIf1")));
    EXPECT_EQ(0u, interfaces->erase(String("SimIf1")));
    // Both entries are gone, one by iterator and one by ID, so the list is empty.
    EXPECT_EQ(interfaces->begin(), interfaces->end());

    // The erased open interface was closed: the producer opens it again.
    interfaces->Refresh(100);
    EXPECT_EQ(2u, interfaces->size());
    (*interfaces)["SimIf0"]->Open();
    // Clearing also covers an open interface, as SimIf0 was opened again just before.
    interfaces->clear();
    EXPECT_EQ(0u, interfaces->size());
}

} // namespace
