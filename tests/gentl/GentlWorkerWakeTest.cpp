// Workers that wait in the producer are woken at their stop: the stop kills the wait
// (EventKill) before it joins the worker and unregisters the event, and the killed wait is no
// failure. Read from the simulator's call log; each stop runs under a watchdog.
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tests/gentl/GentlEventTestSupport.h"
#include "tests/gentl/GentlSystemTestSupport.h"
#include "tests/support/TraceCapture.h"
#include "tests/support/Watchdog.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/gentl/EventDeviceEventObj.h"
#include "tlconsumer/gentl/EventPnPObj.h"
#include "tlconsumer/gentl/InterfaceObj.h"

using namespace gentltest;

namespace
{

class WorkerWakeTest : public gentlsystemtest::SimSystemTest
{
public:
    // One kind of worker: start leaves it waiting in the producer (with `waiters` threads
    // waiting there in all), stop ends it and unregisters its event.
    struct Kind
    {
        const char* name;
        int waiters;
        std::function<void(WorkerWakeTest&)> start;
        std::function<void(WorkerWakeTest&)> stop;
    };

    void openInterface()
    {
        if (iface == nullptr)
            iface = openInterfaceWithDevices("SimIf0");
    }

    void openDevice()
    {
        openInterface();
        ASSERT_NE(iface, nullptr);
        ASSERT_EQ(iface->OpenDevice("SimGev-KX0001", DEVICE_ACCESS_CONTROL, &device),
                  GC_ERR_SUCCESS)
            << lastErrorText();
    }

    // The calls of one stop of a waiting worker. A stop that found the worker between two
    // waits kills nothing; it is tried again a few times.
    std::vector<std::string> stopWhileWaiting(const Kind& kind, bool needKill)
    {
        std::vector<std::string> log;
        for (int attempt = 0; attempt < 5; ++attempt)
        {
            kind.start(*this);
            EXPECT_TRUE(eventually([&] { return std::stoi(sim("waiting")) >= kind.waiters; }))
                << kind.name;
            self->beat();
            sim("calls on"); // clears the log
            kind.stop(*this);
            self->beat();
            log = simLog("calls");
            if (!needKill || findLine(log, "EventKill ") >= 0)
                return log;
        }
        ADD_FAILURE() << kind.name << ": no stop found the worker waiting";
        return log;
    }

    static std::string joined(const std::vector<std::string>& log)
    {
        std::string text;
        for (const std::string& line : log)
            text += line + "\n";
        return text;
    }

    Watchdog dog;
    Watchdog::Worker* self = &dog.worker("test thread");
    CInterfaceObj* iface = nullptr;
    CDeviceObj* device = nullptr;
    CEventDeviceEventObj deviceEvent;
    CEventPnPObj pnpEvent;
    PnPSeen seen;
};

void ignoreEvent(void*, void*) {}

const WorkerWakeTest::Kind kFeatureInvalidation{
    "feature invalidation", 1, [](WorkerWakeTest& t) { t.openDevice(); },
    [](WorkerWakeTest& t)
    {
        ASSERT_EQ(t.iface->CloseDevice(t.device), GC_ERR_SUCCESS);
        t.device = nullptr;
    }};

const WorkerWakeTest::Kind kKinds[] = {
    kFeatureInvalidation,
    {"device event handler", 2,
     [](WorkerWakeTest& t)
     {
         if (t.device == nullptr)
             t.openDevice();
         EventHandle handle = nullptr;
         ASSERT_EQ(t.device->RegisterDeviceEvent(EVENT_REMOTE_DEVICE, &handle, 1), GC_ERR_SUCCESS);
         ASSERT_EQ(t.deviceEvent.RegisterEventHandler(nullptr, ignoreEvent, nullptr, t.device,
                                                      &t.deviceEvent),
                   GC_ERR_SUCCESS);
     },
     [](WorkerWakeTest& t)
     {
         EXPECT_EQ(t.deviceEvent.UnregisterEventHandler(), GC_ERR_SUCCESS);
         EXPECT_EQ(t.device->unregisterEvent(EVENT_REMOTE_DEVICE), GC_ERR_SUCCESS);
     }},
    // The device the case above opened stays open: its feature-invalidation worker waits too.
    {"PnP handler", 2,
     [](WorkerWakeTest& t)
     {
         t.openInterface();
         EventHandle handle = nullptr;
         ASSERT_EQ(t.iface->RegisterModuleEvent(KX_EVENT_PNP, &handle, 1), GC_ERR_SUCCESS);
         ASSERT_EQ(t.pnpEvent.RegisterEventHandler(&t.seen, nullptr, &PnPSeen::handler, t.iface,
                                                   &t.pnpEvent),
                   GC_ERR_SUCCESS);
     },
     [](WorkerWakeTest& t)
     {
         EXPECT_EQ(t.pnpEvent.UnregisterEventHandler(), GC_ERR_SUCCESS);
         EXPECT_EQ(t.iface->unregisterEvent(KX_EVENT_PNP), GC_ERR_SUCCESS);
     }},
};

} // namespace

TEST_F(WorkerWakeTest, StopKillsTheWaitBeforeTheEventIsUnregistered)
{
    for (const Kind& kind : kKinds)
    {
        TraceCapture trace;
        const std::vector<std::string> log = stopWhileWaiting(kind, true);
        const std::string text = joined(log);
        const int kill = findLine(log, "EventKill 0");
        ASSERT_GE(kill, 0) << kind.name << "\n" << text;
        // The log lists calls as they return: the killed wait may return before the kill does.
        const int killed = findLine(log, "EventGetData -1012");
        EXPECT_GE(killed, 0) << kind.name << ": the wait ends by the kill\n" << text;
        const int unregistered = findLine(log, "GCUnregisterEvent 0");
        EXPECT_GT(unregistered, std::max(kill, killed)) << kind.name << "\n" << text;
        EXPECT_EQ(findLine(log, "EventKill", unregistered + 1), -1)
            << kind.name << ": nothing is killed after the unregistration\n"
            << text;
        EXPECT_FALSE(trace.contains("EventGetData failed")) << kind.name << "\n" << trace.text();
        EXPECT_FALSE(trace.contains("failed, thread will closed")) << kind.name;
    }
    self->done();
}

TEST_F(WorkerWakeTest, RefusedKillLeavesTheStopToTheWaitsTimeOut)
{
    TraceCapture trace;
    injectFault("EventKill", GC_ERR_NOT_IMPLEMENTED, 100);
    const std::vector<std::string> log = stopWhileWaiting(kFeatureInvalidation, true);
    const std::string text = joined(log);
    const int refused = findLine(log, "EventKill -1003");
    ASSERT_GE(refused, 0) << text;
    const int timedOut = findLine(log, "EventGetData -1011", refused);
    EXPECT_GT(timedOut, refused) << text;
    EXPECT_GT(findLine(log, "GCUnregisterEvent 0"), timedOut) << text;
    EXPECT_FALSE(trace.contains("EventGetData failed")) << trace.text();
    self->done();
}
