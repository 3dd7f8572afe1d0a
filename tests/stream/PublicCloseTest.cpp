// Closes the producer refuses: reported with the producer's text, the module kept open and closed
// by the next Close. Closes of a parent while handlers run and a stream acquires: every handler
// of the parent's subtree ends before the producer closes it, and so does the stream unless the
// producer closes it with its system; read from the simulator's call log.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tlconsumer/include/KXAPI2Trace.h"
#include "CaughtException.h"
#include "Eventually.h"
#include "PublicStreamSupport.h"
#include "StderrCapture.h"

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

// A close of a parent of the acquiring stream: the call that closes it, the calls the producer
// may see after that one, and whether the stream is closed before it (a system's close leaves
// its streams to the producer's TLClose, so that a refused close leaves them as they were).
struct ParentClose
{
    const char* name;
    std::function<void(KXAPI2::System*)> close;
    const char* closing;
    std::vector<std::string> after;
    bool streamClosedFirst;
};

void PrintTo(const ParentClose& close, std::ostream* out)
{
    *out << close.name;
}

// Camera KX0001 alone on its interface, with the handlers of the subtree at hand.
class SubtreeTest : public PublicStreamTest
{
protected:
    void SetUp() override
    {
        // KX0001 alone on its interface: no other device's calls in the log.
        world.useCameras({SimCamera("KX0001")});
        PublicStreamTest::SetUp();
    }

    void TearDown() override
    {
        KXAPI2::Trace::Enable(false);
        PublicStreamTest::TearDown();
    }

    // A PnP handler on the interface, a device-event handler on the camera and the stream
    // acquiring into a handler; returns once each of their threads waits in the producer.
    void startEverything()
    {
        KXAPI2::Interface* iface = camera->GetParent();
        iface->RegisterPnPEvent(KXAPI2::Events::Handler);
        iface->RegisterPnPEventHandler(nullptr, [](void*, KXAPI2::Events::PnPEvent*) {});
        camera->RegisterDeviceEvent(KXAPI2::Events::Handler);
        camera->RegisterDeviceEventHandler(nullptr, [](void*, KXAPI2::Events::DeviceEvent*) {});
        openWithBuffers(4);
        stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
        stream->RegisterNewBufferEventHandler(&delivered, [](void* count, KXAPI2::Buffer*)
                                              { ++*static_cast<std::atomic<int>*>(count); });
        stream->StartAcquisitionContinuous();
        frames(2);
        // PnP, device events, feature invalidation and new buffers; a worker between two of
        // its waits counts again at its next one.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        int waiting = 0;
        while ((delivered < 2 || (waiting = std::stoi(world.control("waiting"))) < 4) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        ASSERT_EQ(delivered, 2);
        ASSERT_EQ(waiting, 4);
    }

    // The stream acquiring into a handler that counts each buffer and queues it again.
    void acquireIntoRequeuingHandler()
    {
        openWithBuffers(4);
        stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
        stream->RegisterNewBufferEventHandler(&delivered,
                                              [](void* count, KXAPI2::Buffer* buffer)
                                              {
                                                  ++*static_cast<std::atomic<int>*>(count);
                                                  buffer->QueueBuffer();
                                              });
        stream->StartAcquisitionContinuous();
    }

    // The simulator's call log, one "FUNCTION RESULT" per line.
    std::vector<std::string> calls()
    {
        std::vector<std::string> lines;
        std::istringstream log(world.control("calls"));
        for (std::string line; std::getline(log, line);)
            lines.push_back(line);
        return lines;
    }

    std::atomic<int> delivered{0};
};

class ParentCloseTest : public SubtreeTest, public ::testing::WithParamInterface<ParentClose>
{
};

size_t countOf(const std::vector<std::string>& log, const std::string& line)
{
    return size_t(std::count(log.begin(), log.end(), line));
}

// The position of the first line, or the log's length.
size_t indexOf(const std::vector<std::string>& log, const std::string& line)
{
    return size_t(std::find(log.begin(), log.end(), line) - log.begin());
}

TEST_P(ParentCloseTest, NothingReachesAHandleAfterItsClose)
{
    const ParentClose& c = GetParam();
    KXAPI2::System* system = camera->GetParent()->GetParent();
    startEverything();
    KXAPI2::Trace::ActivateMaskError(true);
    KXAPI2::Trace::ActivateMaskWarning(true);
    KXAPI2::Trace::ActivateOutputToDebugger(true);
    StderrCapture trace;
    KXAPI2::Trace::Enable(true);
    world.control("calls on");
    EXPECT_EQ("none", caught([&] { c.close(system); }).type);
    std::vector<std::string> log = calls();
    const std::vector<std::string> traced = trace.lines();

    std::string text;
    for (const std::string& line : log)
        text += line + "\n";
    // Waits of workers outside the closed subtree time out meanwhile.
    log.erase(std::remove(log.begin(), log.end(), "EventGetData -1011"), log.end());
    const size_t closing = indexOf(log, std::string(c.closing) + " 0");
    ASSERT_LT(closing, log.size()) << text;
    EXPECT_EQ(std::vector<std::string>(log.begin() + closing + 1, log.end()), c.after) << text;
    // The simulator answers a call on a closed handle with -1006, and a wait on an event its
    // module's close destroyed with -1012: every ended wait was killed by its worker's stop.
    EXPECT_LE(countOf(log, "EventGetData -1012"), countOf(log, "EventKill 0")) << text;
    if (c.streamClosedFirst)
        EXPECT_LT(indexOf(log, "DSClose 0"), closing) << text;
    else
        EXPECT_EQ(0u, countOf(log, "DSClose 0")) << text;
    for (const std::string& line : log)
    {
        const std::string result = line.substr(line.find(' ') + 1);
        EXPECT_TRUE(result == "0" || line == "EventGetData -1012") << line << "\n" << text;
    }
    for (const std::string& line : traced)
    {
        EXPECT_EQ(line.find("EventGetData failed"), std::string::npos) << line;
        EXPECT_EQ(line.find("GCUnregisterEvent failed"), std::string::npos) << line;
    }
}

// A system close the producer refuses leaves the subtree as it was: the handlers of PnP, device
// events and new buffers deliver again, their registrations and the stream stay.
TEST_F(ParentCloseTest, ARefusedSystemCloseLeavesItsHandlersRunning)
{
    KXAPI2::Interface* iface = camera->GetParent();
    KXAPI2::System* system = iface->GetParent();
    std::atomic<int> notices{0};
    std::atomic<int> events{0};
    iface->RegisterPnPEvent(KXAPI2::Events::Handler);
    iface->RegisterPnPEventHandler(&notices, [](void* count, KXAPI2::Events::PnPEvent*)
                                   { ++*static_cast<std::atomic<int>*>(count); });
    camera->RegisterDeviceEvent(KXAPI2::Events::Handler);
    camera->RegisterDeviceEventHandler(&events, [](void* count, KXAPI2::Events::DeviceEvent*)
                                       { ++*static_cast<std::atomic<int>*>(count); });
    acquireIntoRequeuingHandler();

    world.injectFault("TLClose", -1010);
    EXPECT_EQ("LowLevelException", caught([&] { system->Close(); }).type);
    EXPECT_TRUE(system->IsOpen());
    EXPECT_TRUE(iface->IsOpen());
    EXPECT_TRUE(camera->IsOpen());
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_EQ(KXAPI2::Events::Handler, iface->GetEventMode());
    EXPECT_EQ(KXAPI2::Events::Handler, camera->GetEventMode());

    world.control("pnp SimIf0 1 KX0009");
    world.control("device-event KX0001 9001");
    frames(2);
    eventually([&] { return notices >= 1 && events >= 1 && delivered >= 2; },
               std::chrono::seconds(10));
    EXPECT_EQ(1, notices) << "the PnP handler runs after the refused close";
    EXPECT_EQ(1, events) << "the device-event handler runs after the refused close";
    EXPECT_EQ(2, delivered) << "the new-buffer handler runs after the refused close";

    EXPECT_EQ("none", caught([&] { system->Close(); }).type) << "the next close closes";
    EXPECT_FALSE(system->IsOpen());
    EXPECT_EQ(KXAPI2::Events::Unregistered, iface->GetEventMode());
    EXPECT_FALSE(stream->IsOpen());
}

// A stream close the producer refuses leaves the stream as it was: its handler delivers again.
TEST_F(ParentCloseTest, ARefusedStreamCloseLeavesItsHandlerRunning)
{
    acquireIntoRequeuingHandler();

    world.injectFault("DSClose", -1010);
    EXPECT_EQ("LowLevelException", caught([&] { stream->Close(); }).type);
    EXPECT_TRUE(stream->IsOpen());
    EXPECT_EQ(KXAPI2::Events::Handler, stream->GetEventMode());

    frames(2);
    eventually([&] { return delivered >= 2; }, std::chrono::seconds(10));
    EXPECT_EQ(2, delivered) << "the new-buffer handler runs after the refused close";

    EXPECT_EQ("none", caught([&] { stream->Close(); }).type) << "the next close closes";
    EXPECT_FALSE(stream->IsOpen());
}

// The handlers of the subtree, each counting its calls; the one named by closer closes the
// system from its own thread at its next call.
struct ClosingHandlers
{
    enum Kind
    {
        PnP,
        DeviceEvent,
        NewBuffer,
        kKinds
    };

    // Nothing of this is touched once the test can see the close's outcome.
    void called(Kind kind)
    {
        ++calls[kind];
        int armed = kind;
        if (!closer.compare_exchange_strong(armed, -1))
            return;
        outcome = caught([&] { system->Close(); }).type;
        ++closes;
    }

    KXAPI2::System* system = nullptr;
    std::atomic<int> calls[kKinds] = {};
    std::atomic<int> closer{-1};
    // The exception type of the last close ("none"), set before closes counts it.
    std::string outcome;
    std::atomic<int> closes{0};
};

// A handler of the subtree: its name and the simulator command that raises one call of it.
struct HandlerKind
{
    const char* name;
    ClosingHandlers::Kind kind;
    const char* raise;
};

const HandlerKind kHandlerKinds[] = {
    {"PnP", ClosingHandlers::PnP, "pnp SimIf0 1 KX0009"},
    {"DeviceEvent", ClosingHandlers::DeviceEvent, "device-event KX0001 9001"},
    {"NewBuffer", ClosingHandlers::NewBuffer, "frame KX0001 1"},
};

void PrintTo(const HandlerKind& kind, std::ostream* out)
{
    *out << kind.name;
}

class HandlerCloseTest : public SubtreeTest, public ::testing::WithParamInterface<HandlerKind>
{
protected:
    // Every handler of the subtree registered into handlers; the stream acquires.
    void registerHandlers()
    {
        KXAPI2::Interface* iface = camera->GetParent();
        handlers.system = iface->GetParent();
        iface->RegisterPnPEvent(KXAPI2::Events::Handler);
        iface->RegisterPnPEventHandler(
            &handlers, [](void* owner, KXAPI2::Events::PnPEvent*)
            { static_cast<ClosingHandlers*>(owner)->called(ClosingHandlers::PnP); });
        camera->RegisterDeviceEvent(KXAPI2::Events::Handler);
        camera->RegisterDeviceEventHandler(
            &handlers, [](void* owner, KXAPI2::Events::DeviceEvent*)
            { static_cast<ClosingHandlers*>(owner)->called(ClosingHandlers::DeviceEvent); });
        openWithBuffers(4);
        stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
        stream->RegisterNewBufferEventHandler(&handlers,
                                              [](void* owner, KXAPI2::Buffer* buffer)
                                              {
                                                  buffer->QueueBuffer();
                                                  static_cast<ClosingHandlers*>(owner)->called(
                                                      ClosingHandlers::NewBuffer);
                                              });
        stream->StartAcquisitionContinuous();
    }

    // The outcome of a system close made by the handler of the test's kind.
    std::string closeFromTheHandler()
    {
        const int before = handlers.closes;
        handlers.closer = GetParam().kind;
        world.control(GetParam().raise);
        EXPECT_TRUE(eventually([&] { return handlers.closes > before; }, std::chrono::seconds(10)));
        return handlers.closes > before ? handlers.outcome : "no close";
    }

    ClosingHandlers handlers;
};

// A system close the producer refuses, made from inside a handler, leaves every handler of the
// subtree running, that one included; the next close from there closes the system, its stream
// included, and ends them.
TEST_P(HandlerCloseTest, ARefusedSystemCloseFromAHandlerLeavesItRunning)
{
    registerHandlers();
    world.injectFault("TLClose", -1010);
    EXPECT_EQ("LowLevelException", closeFromTheHandler());
    EXPECT_TRUE(handlers.system->IsOpen());

    for (const HandlerKind& kind : kHandlerKinds)
    {
        const int before = handlers.calls[kind.kind];
        world.control(kind.raise);
        EXPECT_TRUE(eventually([&] { return handlers.calls[kind.kind] > before; },
                               std::chrono::seconds(10)))
            << "the " << kind.name << " handler stopped after the refused close";
    }
    ASSERT_FALSE(HasFailure());

    EXPECT_EQ("none", closeFromTheHandler()) << "the next close closes";
    EXPECT_FALSE(handlers.system->IsOpen());
    EXPECT_FALSE(stream->IsOpen()) << "the stream closes with its system";
    EXPECT_EQ(KXAPI2::Events::Unregistered, camera->GetParent()->GetEventMode());
    EXPECT_EQ(KXAPI2::Events::Unregistered, camera->GetEventMode());
}

INSTANTIATE_TEST_SUITE_P(Handlers, HandlerCloseTest, ::testing::ValuesIn(kHandlerKinds),
                         [](const ::testing::TestParamInfo<HandlerKind>& info)
                         { return std::string(info.param.name); });

// Closes after which the public objects stay.
class ReopenTest : public ParentCloseTest
{
};

// The objects of the closed subtree stay and report it closed; they open again.
TEST_P(ReopenTest, TheClosedSubtreeReportsItClosedAndOpensAgain)
{
    const ParentClose& c = GetParam();
    KXAPI2::Interface* iface = camera->GetParent();
    KXAPI2::System* system = iface->GetParent();
    startEverything();
    c.close(system);
    EXPECT_EQ(iface->IsOpen(), system->IsOpen());
    EXPECT_FALSE(camera->IsOpen());
    EXPECT_FALSE(stream->IsOpen());
    EXPECT_EQ(KXAPI2::Events::Unregistered, camera->GetEventMode());
    const Caught closed = caught([&] { stream->StopAcquisition(); });
    EXPECT_EQ("ObjectInvalidException", closed.type);
    EXPECT_EQ("Access to an invalid DataStream InternalPP object.", closed.description);
    EXPECT_EQ("NotInitializedException", caught([&] { camera->GetDataStreams(); }).type);

    // The producer lists its modules anew once they were closed; the objects stay the same.
    if (!system->IsOpen())
    {
        system->Open();
        system->GetInterfaces()->Refresh(100);
        EXPECT_EQ(iface, (*system->GetInterfaces())["SimIf0"]);
        iface->Open();
        iface->GetDevices()->Refresh(100);
    }
    camera->Open();
    stream->Open();
    EXPECT_FALSE(stream->GetIsGrabbing());
}

const ParentClose kSystemClose{
    "SystemClose", [](KXAPI2::System* system) { system->Close(); }, "TLClose", {}, false};
const ParentClose kDeviceClose{
    "DeviceClose",
    [](KXAPI2::System* system)
    { (*(*system->GetInterfaces())["SimIf0"]->GetDevices())["SimGev-KX0001"]->Close(); },
    "DevClose",
    {},
    true};

const ParentClose kParentCloses[] = {
    kSystemClose,
    {"ReleaseInstance",
     [](KXAPI2::System*) { KXAPI2::SystemList::ReleaseInstance(); },
     "TLClose",
     {"GCCloseLib 0"},
     true},
    {"SystemCloseThenReleaseInstance",
     [](KXAPI2::System* system)
     {
         system->Close();
         KXAPI2::SystemList::ReleaseInstance();
     },
     "TLClose",
     {"GCCloseLib 0"},
     false},
    kDeviceClose,
};

std::string caseName(const ::testing::TestParamInfo<ParentClose>& info)
{
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Closes, ParentCloseTest, ::testing::ValuesIn(kParentCloses), caseName);
INSTANTIATE_TEST_SUITE_P(Closes, ReopenTest, ::testing::Values(kSystemClose, kDeviceClose),
                         caseName);

} // namespace
