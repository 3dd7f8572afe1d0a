// Closes the producer refuses: reported with the producer's text, the module kept open and closed
// by the next Close.
#include <functional>
#include <string>

#include "CaughtException.h"
#include "PublicStreamSupport.h"

using namespace streamtest;

namespace
{

// A class's close: the GenTL function refused, the public calls and the method named.
struct RefusedClose
{
    const char* function;
    std::function<void()> open;
    std::function<void()> close;
    std::function<bool()> isOpen;
    const char* method;
};

TEST_F(PublicStreamTest, ARefusedCloseIsReportedAndTheNextCloseCloses)
{
    KXAPI2::Interface* iface = camera->GetParent();
    const RefusedClose cases[] = {
        {"DSClose", [&] { stream->Open(); }, [&] { stream->Close(); },
         [&] { return stream->IsOpen(); }, "KXAPI2::DataStream::Close"},
        {"DevClose", [&] { camera->Open(); }, [&] { camera->Close(); },
         [&] { return camera->IsOpen(); }, "KXAPI2::Device::Close"},
        {"IFClose", [&] { iface->Open(); }, [&] { iface->Close(); },
         [&] { return iface->IsOpen(); }, "KXAPI2::Interface::Close"},
    };
    for (const RefusedClose& c : cases)
    {
        SCOPED_TRACE(c.function);
        if (!c.isOpen())
            c.open();
        world.injectFault(c.function, -1010);
        Caught e = caught(c.close);
        EXPECT_EQ("LowLevelException", e.type);
        EXPECT_EQ(c.method, e.function);
        EXPECT_NE(std::string::npos, e.description.find(std::string(c.function) + " failed"))
            << e.description;
        EXPECT_NE(std::string::npos, e.description.find("boom")) << e.description;
        EXPECT_TRUE(c.isOpen()) << "the producer still holds it";

        EXPECT_EQ("none", caught(c.close).type) << "the second close closes";
        EXPECT_FALSE(c.isOpen());
        EXPECT_EQ("none", caught(c.open).type) << "and it opens again";
        EXPECT_TRUE(c.isOpen());
        EXPECT_EQ("none", caught(c.close).type);
    }
}

} // namespace
