// Node calls on a system and an interface while one of them closes: the close frees the node
// maps of the closed module and, for a system, of its interfaces.
#include <mutex>
#include <set>
#include <string>

#include "tlconsumer/include/KXAPI2Node.h"
#include "StressSupport.h"

namespace stress
{
namespace
{

// The exception types of node calls that failed.
class FailureTypes
{
public:
    template <class Call> void record(Call&& call)
    {
        const Caught result = caught(call);
        if (result.type == "none")
            return;
        std::lock_guard<std::mutex> guard(lock);
        types.insert(result.type);
    }

    std::set<std::string> seen()
    {
        std::lock_guard<std::mutex> guard(lock);
        return types;
    }

private:
    std::mutex lock;
    std::set<std::string> types;
};

// Each call works or fails as a call on a closed module does; once the close has returned,
// every call on a closed module fails so.
TEST_F(StressTest, NodeCallsWhileTheirOwnerCloses)
{
    KXAPI2::System* system = openSystem();
    FailureTypes failures;
    for (const char* closed : {"system", "interface", "system", "interface"})
    {
        SCOPED_TRACE(closed);
        const bool systemCloses = std::string(closed) == "system";
        if (!system->IsOpen())
            system->Open();
        KXAPI2::InterfaceList* interfaces = system->GetInterfaces();
        interfaces->Refresh(100);
        KXAPI2::Interface* iface = (*interfaces)["SimIf0"];
        iface->Open();
        repeat("interface nodes",
               [&]
               {
                   failures.record([&] { iface->GetNode("InterfaceID"); });
                   failures.record([&] { iface->GetNodeList(); });
                   failures.record([&] { iface->GetNodeTree(); });
               });
        repeat("system nodes",
               [&]
               {
                   failures.record([&] { system->GetNode("TLVendorName"); });
                   failures.record([&] { system->GetNodeList(); });
               });
        runFor(100);
        if (systemCloses)
            system->Close();
        else
            iface->Close();
        const Caught node = caught([&] { iface->GetNode("InterfaceID"); });
        EXPECT_EQ("NotInitializedException", node.type);
        EXPECT_EQ("NotInitializedException", caught([&] { iface->GetNodeList(); }).type);
        if (systemCloses)
        {
            // The interface module stays, without its node map.
            EXPECT_NE(std::string::npos, node.description.find("Parser not available/initialized"))
                << node.description;
            EXPECT_EQ("NotInitializedException",
                      caught([&] { system->GetNode("TLVendorName"); }).type);
        }
        runFor(20);
        stopAll();
        // The interfaces of a closed system go with its list.
        if (systemCloses)
        {
            system->Open();
            interfaces->clear();
        }
    }
    for (const std::string& type : failures.seen())
        EXPECT_EQ("NotInitializedException", type);
}

} // namespace
} // namespace stress
