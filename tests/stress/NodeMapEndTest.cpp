// Node calls while their node map is freed, by the camera's close or by the next event in the
// event object: a call never runs on a node of the map once any node of it is gone.
#include <fstream>
#include <functional>
#include <string>

#include "tlconsumer/include/KXAPI2Events.h"
#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

std::string intReg(const std::string& name, const std::string& port)
{
    return "<IntReg Name=\"" + name +
           "\"><Address>0</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>" + port +
           "</pPort><Cachable>NoCache</Cachable><Sign>Unsigned</Sign></IntReg>";
}

std::string integer(const std::string& name, const std::string& pValue)
{
    return "<Integer Name=\"" + name + "\"><pValue>" + pValue + "</pValue></Integer>";
}

// Value reads Inner, which reads a register of the camera, and EventValue reads EventInner,
// which reads a register of event 9001; many registers of that event lie between each pair in
// the description and by name: a map freed one node after the other (from the last one read,
// or in name order) keeps the value node long after its inner one.
std::string valueOverInnerDescription()
{
    std::string fillers;
    for (int i = 0; i < 3000; ++i)
        fillers += intReg("EventJ" + std::to_string(i), "EventPort");
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">"
           "<Category Name=\"Root\"><pFeature>Value</pFeature><pFeature>Inner</pFeature>"
           "<pFeature>EventValue</pFeature><pFeature>EventInner</pFeature></Category>"
           "<Port Name=\"Device\"/><Port Name=\"EventPort\"><EventID>9001</EventID></Port>" +
           integer("Value", "Inner") + integer("EventValue", "EventInner") + fillers +
           integer("Inner", "InnerReg") + integer("EventInner", "EventInnerReg") +
           intReg("InnerReg", "Device") + intReg("EventInnerReg", "EventPort") +
           "</RegisterDescription>";
}

TEST_F(StressTest, NodeCallsWhileTheirNodeMapIsFreed)
{
    const std::string path = tempFolder() + "/value-over-inner.xml";
    std::ofstream(path) << valueOverInnerDescription();
    world.control("set KX0001 description=" + path);
    KXAPI2::Device* camera = device("SimGev-KX0001");
    KXAPI2::Events::DeviceEvent event;
    auto nextEvent = [&]
    {
        world.control("device-event KX0001 9001 01000000");
        ASSERT_TRUE(camera->GetDeviceEvent(&event, 5000));
    };
    const struct
    {
        const char* name;
        std::string prefix;
        std::function<KXAPI2::Node*(const char*)> node;
        std::function<void()> freeMap;
    } cases[] = {
        {"close", "", [&](const char* name) { return camera->GetRemoteNode(name); },
         [&] { camera->Close(); }},
        {"next event", "Event", [&](const char* name) { return event.GetNode(name); }, nextEvent},
    };
    for (int round = 0; round < 10; ++round)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(round));
            if (!camera->IsOpen())
            {
                camera->Open();
                camera->RegisterDeviceEvent(KXAPI2::Events::Polling);
                nextEvent();
            }
            KXAPI2::Node* value = c.node((c.prefix + "Value").c_str());
            KXAPI2::Node* inner = c.node((c.prefix + "Inner").c_str());
            // The maxima follow the links down to the registers and read no value (the next
            // event's data replaces the value meanwhile).
            EXPECT_EQ(0, callsPastAnEndedLink([&] { inner->GetIntMax(); },
                                              [&] { value->GetIntMax(); }, c.freeMap));
            EXPECT_EQ("ObjectInvalidException", caught([&] { value->GetIntMax(); }).type);
        }
    }
}

} // namespace
} // namespace stress
