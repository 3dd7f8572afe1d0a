// Fixture of the stress tests: the simulated world through the public classes, a watchdog over
// every thread of the test (the test's own thread included) and named threads that repeat a
// step until the test stops them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "tlconsumer/include/KXAPI2C.h"
#include "tlconsumer/include/KXAPI2DataStream.h"
#include "PublicWorld.h"
#include "Watchdog.h"

namespace stress
{

// The camera's data stream as its refreshed list names it (the camera open).
inline KXAPI2::DataStream* listedStream(KXAPI2::Device* camera)
{
    KXAPI2::DataStreamList* streams = camera->GetDataStreams();
    streams->Refresh();
    return (*streams)["Stream0"];
}

// A new-buffer handler's step that erases the stream from its list (user is the
// DataStreamList): 1 when the erase worked, 2 when it threw.
inline int eraseStreamFromHandler(void* user)
{
    try
    {
        static_cast<KXAPI2::DataStreamList*>(user)->erase("Stream0");
        return 1;
    }
    catch (KXAPI2::Exceptions::IException&)
    {
        return 2;
    }
}

// Hands the stream's filled buffers to handler (with user) on its handler thread and starts a
// continuous acquisition.
inline void acquireWithHandler(KXAPI2::DataStream* stream, void* user,
                               KXAPI2::Events::DataStreamEventControl::NewBufferHandler handler)
{
    stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
    stream->RegisterNewBufferEventHandler(user, handler);
    stream->StartAcquisitionContinuous();
}

// One camera's objects and how often each kind of its handlers has delivered.
struct Deliveries
{
    KXAPI2::System* system = nullptr;
    KXAPI2::Interface* iface = nullptr;
    KXAPI2::Device* camera = nullptr;
    KXAPI2::DataStream* stream = nullptr;
    std::atomic<int> pnp{0};
    std::atomic<int> deviceEvents{0};
    std::atomic<int> buffers{0};
};

// A handler and a closer meet: the handler has its delivery and waits until the closer is
// about to close, then waits delayMs more, so that the close is under way or not yet.
struct Meeting
{
    std::atomic<bool> inHandler{false};
    std::atomic<bool> closing{false};
    std::atomic<int> delayMs{0};

    void reset(int delay)
    {
        inHandler = false;
        closing = false;
        delayMs = delay;
    }

    // The handler's side; false at once for every delivery after the first since reset.
    bool handlerArrives()
    {
        if (inHandler.exchange(true))
            return false;
        while (!closing)
            std::this_thread::yield();
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        return true;
    }

    void closerArrives()
    {
        while (!inHandler)
            std::this_thread::yield();
        closing = true;
    }
};

// One of two handlers that end each other's objects: its first delivery waits (2 s at most) until
// the other one is in its own, then runs end; later deliveries are only counted.
struct Crossing
{
    explicit Crossing(std::atomic<int>& arrived) : arrived(arrived) {}

    std::function<void()> end;
    std::atomic<int> calls{0};
    // 0 until end returned (1) or threw (2).
    std::atomic<int> outcome{0};

    void deliver()
    {
        if (calls++ != 0)
            return;
        ++arrived;
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (arrived < 2 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        outcome = caught(end).type == "none" ? 1 : 2;
    }

private:
    std::atomic<int>& arrived;
};

// The number of threads of the process.
inline size_t threadCount()
{
    size_t count = 0;
    for (const auto& thread : std::filesystem::directory_iterator("/proc/self/task"))
    {
        (void)thread;
        ++count;
    }
    return count;
}

// A test parameter that is a text, as the name of the parameterised test.
inline std::string paramText(const ::testing::TestParamInfo<const char*>& info)
{
    return info.param;
}

// The name field of a test parameter, as the name of the parameterised test.
template <class Param> std::string paramName(const ::testing::TestParamInfo<Param>& info)
{
    return info.param.name;
}

struct BufferSet;

class StressTest : public PublicWorldTest
{
public:
    // The watched worker of the calling thread of repeat, else null.
    static Watchdog::Worker*& currentWorker()
    {
        thread_local Watchdog::Worker* worker = nullptr;
        return worker;
    }

protected:
    void SetUp() override
    {
        PublicWorldTest::SetUp();
        self = &dog.worker("test thread");
    }

    void TearDown() override
    {
        stopAll();
        self->beat();
        PublicWorldTest::TearDown();
        self->done();
        std::error_code ignored;
        for (const std::string& folder : folders)
            std::filesystem::remove_all(folder, ignored);
    }

    // Runs step on a new thread named name until stopAll; a library exception ends only one
    // round (concurrent closes make calls fail with codes).
    void repeat(const std::string& name, std::function<void()> step)
    {
        Watchdog::Worker& worker = dog.worker(name);
        threads.emplace_back(
            [this, &worker, step]
            {
                currentWorker() = &worker;
                while (!stopping)
                {
                    try
                    {
                        step();
                    }
                    catch (KXAPI2::Exceptions::IException&)
                    {
                    }
                    worker.beat();
                }
                worker.done();
            });
    }

    // Lets the threads run for ms milliseconds.
    void runFor(int ms)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        self->beat();
    }

    // The world's producer through the C interface, found by the scan so that it can be unloaded.
    void loadScannedCProducer(KXAPI2_System** system)
    {
        uint32_t producers = 0;
        ASSERT_EQ(0, kxapi2_SetEnv(world.producerFolder().c_str()));
        ASSERT_EQ(0, kxapi2_UpdateTLProducerList());
        ASSERT_EQ(0, kxapi2_GetNumTLProducer(&producers));
        ASSERT_EQ(1u, producers);
        ASSERT_EQ(0, kxapi2_LoadTLProducerByIndex(0, system));
    }

    // Through the C interface: the interface SimIf0 and the camera KX0001 of an open system,
    // their lists updated first.
    static void openCCamera(KXAPI2_System* system, KXAPI2_Interface** iface, KXAPI2_Device** camera)
    {
        uint8_t changed = 0;
        ASSERT_EQ(0, KXAPI2_System_UpdateInterfaceList(system, &changed, 1000));
        ASSERT_EQ(0, KXAPI2_System_OpenInterface(system, "SimIf0", iface));
        ASSERT_EQ(0, KXAPI2_Interface_UpdateDeviceList(*iface, &changed, 1000));
        ASSERT_EQ(0, KXAPI2_Interface_OpenDevice(*iface, "SimGev-KX0001", camera));
    }

    // Through the C interface: the world's producer loaded (loadScannedCProducer), its system
    // opened, and the interface SimIf0 and the camera KX0001 opened (openCCamera).
    void openCWorld(KXAPI2_System** system, KXAPI2_Interface** iface, KXAPI2_Device** camera)
    {
        ASSERT_NO_FATAL_FAILURE(loadScannedCProducer(system));
        ASSERT_EQ(0, KXAPI2_System_Open(*system));
        ASSERT_NO_FATAL_FAILURE(openCCamera(*system, iface, camera));
    }

    // New buffers announced to stream through the C interface, and queued when queue is set.
    template <size_t Count>
    static void announceCBuffers(KXAPI2_DataStream* stream, KXAPI2_Buffer* (&buffers)[Count],
                                 bool queue)
    {
        for (KXAPI2_Buffer*& buffer : buffers)
        {
            ASSERT_EQ(0, KXAPI2_CreateBuffer(&buffer));
            ASSERT_EQ(0, KXAPI2_DataStream_AnnounceBuffer(stream, buffer));
            if (queue)
            {
                ASSERT_EQ(0, KXAPI2_DataStream_QueueBuffer(stream, buffer));
            }
        }
    }

    // Runs both calls at the same moment, each on a watched thread of its own named by the
    // names, and gives what each threw.
    std::pair<Caught, Caught> race(const std::string& firstName, const std::function<void()>& first,
                                   const std::string& secondName,
                                   const std::function<void()>& second)
    {
        std::atomic<int> ready{0};
        std::atomic<bool> go{false};
        Caught results[2];
        auto run = [&](Watchdog::Worker& worker, const std::function<void()>& call, Caught& result)
        {
            ++ready;
            while (!go)
                std::this_thread::yield();
            worker.beat();
            result = caught(call);
            worker.done();
        };
        std::thread one(run, std::ref(dog.worker(firstName)), std::cref(first),
                        std::ref(results[0]));
        std::thread two(run, std::ref(dog.worker(secondName)), std::cref(second),
                        std::ref(results[1]));
        while (ready < 2)
            std::this_thread::yield();
        go = true;
        one.join();
        two.join();
        self->beat();
        return {results[0], results[1]};
    }

    // A reader thread repeats inner, then outer (a call that follows a link to inner's node),
    // while endMap frees their node map; gives how often outer did not fail as invalid although
    // inner just had. The threads are stopped on return.
    int callsPastAnEndedLink(const std::function<void()>& inner, const std::function<void()>& outer,
                             const std::function<void()>& endMap)
    {
        std::atomic<int> past{0};
        auto invalid = [](const std::function<void()>& call)
        { return caught(call).type == "ObjectInvalidException"; };
        readWhileEnding(
            [&]
            {
                const bool innerGone = invalid(inner);
                if (!invalid(outer) && innerGone)
                    ++past;
            },
            endMap);
        return past;
    }

    // A reader thread repeats read; once it has read 20 times, end runs, the reader goes on for
    // a few milliseconds more and is stopped.
    void readWhileEnding(const std::function<void()>& read, const std::function<void()>& end)
    {
        std::atomic<int> calls{0};
        repeat("node reader",
               [&]
               {
                   read();
                   ++calls;
               });
        while (calls < 20)
            runFor(1);
        end();
        runFor(5);
        stopAll();
    }

    // Registers a handler of kind on the open camera that runs *step (it outlives the handler) at
    // each delivery, and makes it deliver: "pnp" on the camera's interface, "device_event" on the
    // camera, "new_buffer" on its data stream, opened with buffers queued and acquiring.
    void deliverTo(const std::string& kind, KXAPI2::Device* camera, std::function<void()>* step,
                   std::unique_ptr<BufferSet>& buffers);

    // Stops and joins the threads of repeat.
    void stopAll()
    {
        stopping = true;
        for (std::thread& thread : threads)
            thread.join();
        threads.clear();
        stopping = false;
        self->beat();
    }

    // A new empty folder, removed with the test.
    std::string tempFolder()
    {
        char pattern[] = "/tmp/kx-stress-XXXXXX";
        const char* made = mkdtemp(pattern);
        EXPECT_NE(made, nullptr);
        folders.push_back(made != nullptr ? made : "");
        return folders.back();
    }

    // A copy of the simulated producer in a folder of its own, for a stand-alone System.
    std::string producerCopy()
    {
        const std::string path = tempFolder() + "/simgev.cti";
        std::filesystem::copy_file(world.producerFolder() + "/simgev.cti", path);
        return path;
    }

    // How a program run by runHelper ended.
    struct Ending
    {
        // The exit code, 128 + the signal that ended it, or -1 when it had to be killed.
        int status = 0;
        // Its standard output and error.
        std::string output;
    };

    // Runs the test helper program with args and the environment variables in settings (the
    // producer search path set to the world's folder, the local application data folder to an
    // empty folder unless settings name one); kills it when it has not ended after limitMs.
    Ending runHelper(const std::vector<std::string>& args,
                     const std::vector<std::pair<std::string, std::string>>& settings = {},
                     int limitMs = 20000)
    {
        const std::string folder = tempFolder();
        const std::string log = folder + "/output";
        std::map<std::string, std::string> variables{
            {"GENICAM_GENTL64_PATH", world.producerFolder()}, {"LOCALAPPDATA", folder}};
        for (const auto& setting : settings)
            variables[setting.first] = setting.second;
        std::vector<std::string> environment;
        for (char** entry = environ; *entry != nullptr; ++entry)
        {
            const std::string text = *entry;
            const std::string name = text.substr(0, text.find('='));
            if (variables.count(name) == 0 && name != "SIMGEV_CONFIG")
                environment.push_back(text);
        }
        for (const auto& variable : variables)
            environment.push_back(variable.first + "=" + variable.second);
        std::vector<char*> envp;
        for (std::string& entry : environment)
            envp.push_back(&entry[0]);
        envp.push_back(nullptr);
        std::vector<std::string> words{KX_STRESS_HELPER};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(&word[0]);
        argv.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
        {
            ADD_FAILURE() << "posix_spawn " << argv[0] << ": " << spawned;
            return {-1, ""};
        }
        Ending ending;
        int status = 0;
        bool killed = false;
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
        while (waitpid(pid, &status, WNOHANG) == 0)
        {
            self->beat();
            if (std::chrono::steady_clock::now() > end)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                killed = true;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ending.status = killed                ? -1
                        : WIFEXITED(status)   ? WEXITSTATUS(status)
                        : WIFSIGNALED(status) ? 128 + WTERMSIG(status)
                                              : status;
        std::ifstream in(log);
        std::ostringstream text;
        text << in.rdbuf();
        ending.output = text.str();
        return ending;
    }

    // A new thread, watched under name, that waits once for a filled buffer of stream (5 s at
    // most) as a polling caller.
    std::thread pollOnce(KXAPI2::DataStream* stream, const char* name = "polling caller")
    {
        Watchdog::Worker& worker = dog.worker(name);
        return std::thread(
            [stream, &worker]
            {
                (void)caught([&] { stream->GetFilledBuffer(5000); });
                worker.done();
            });
    }

    // The cameras KX0001 on SimIf0 and KX0005 on SimIf1, opened; frames come only when sent.
    std::pair<KXAPI2::Device*, KXAPI2::Device*> twoOpenCameras()
    {
        KXAPI2::Device* first = device("SimGev-KX0001", "SimIf0");
        KXAPI2::Device* second = listedDevice("SimGev-KX0005", "SimIf1");
        first->Open();
        second->Open();
        world.control("set KX0001 frameRate=0");
        world.control("set KX0005 frameRate=0");
        return {first, second};
    }

    // The (closed) device of an ID on the system list's system.
    KXAPI2::Device* listedDevice(const char* deviceId, const char* ifaceId)
    {
        KXAPI2::System* system = KXAPI2::SystemList::GetInstance()->begin()->second;
        if (!system->IsOpen())
            system->Open();
        if (system->GetInterfaces()->find(ifaceId) == system->GetInterfaces()->end())
            system->GetInterfaces()->Refresh(100);
        KXAPI2::Interface* iface = (*system->GetInterfaces())[ifaceId];
        if (!iface->IsOpen())
            iface->Open();
        iface->GetDevices()->Refresh(100);
        return (*iface->GetDevices())[deviceId];
    }

    // KX0001 of SimIf0 open, its system and itself opened again after a close (a reopened
    // system's producer lists its interfaces anew).
    KXAPI2::Device* reopenedCamera(KXAPI2::System* system)
    {
        if (!system->IsOpen())
        {
            system->Open();
            system->GetInterfaces()->Refresh(100);
        }
        KXAPI2::Device* camera = listedDevice("SimGev-KX0001", "SimIf0");
        if (!camera->IsOpen())
            camera->Open();
        return camera;
    }

    // KX0001 opened and its data stream (closed).
    KXAPI2::DataStream* cameraStream()
    {
        camera = device("SimGev-KX0001");
        camera->Open();
        streams = camera->GetDataStreams();
        return listedStream(camera);
    }

    KXAPI2::Device* camera = nullptr;
    KXAPI2::DataStreamList* streams = nullptr;
    Watchdog dog;
    Watchdog::Worker* self = nullptr;
    std::atomic<bool> stopping{false};

private:
    std::vector<std::thread> threads;
    std::vector<std::string> folders;
};

// Buffers of one image each over memory of their own.
struct BufferSet
{
    explicit BufferSet(size_t count, size_t size = 640 * 480)
    {
        for (size_t i = 0; i < count; ++i)
        {
            memory.emplace_back(new uint8_t[size]());
            buffers.emplace_back(new KXAPI2::Buffer(memory.back().get(), size, nullptr));
        }
    }

    // Adds every buffer to the stream's list and queues it.
    void queueOn(KXAPI2::DataStream* stream)
    {
        for (auto& buffer : buffers)
        {
            stream->GetBufferList()->Add(buffer.get());
            buffer->QueueBuffer();
        }
    }

    std::vector<std::unique_ptr<uint8_t[]>> memory;
    std::vector<std::unique_ptr<KXAPI2::Buffer>> buffers;
};

// The camera's listed data stream, opened with buffers queued on it.
inline KXAPI2::DataStream* openedStream(KXAPI2::Device* camera, BufferSet& buffers)
{
    KXAPI2::DataStream* stream = listedStream(camera);
    stream->Open();
    buffers.queueOn(stream);
    return stream;
}

inline void StressTest::deliverTo(const std::string& kind, KXAPI2::Device* camera,
                                  std::function<void()>* step, std::unique_ptr<BufferSet>& buffers)
{
    if (kind == "pnp")
    {
        KXAPI2::Interface* iface = camera->GetParent();
        iface->RegisterPnPEvent(KXAPI2::Events::Handler);
        iface->RegisterPnPEventHandler(step, [](void* user, KXAPI2::Events::PnPEvent*)
                                       { (*static_cast<std::function<void()>*>(user))(); });
        world.control("pnp SimIf0 1 KX0001");
    }
    else if (kind == "device_event")
    {
        camera->RegisterDeviceEvent(KXAPI2::Events::Handler);
        camera->RegisterDeviceEventHandler(step, [](void* user, KXAPI2::Events::DeviceEvent*)
                                           { (*static_cast<std::function<void()>*>(user))(); });
        world.control("device-event KX0001 9001");
    }
    else
    {
        buffers.reset(new BufferSet(2));
        KXAPI2::DataStream* stream = openedStream(camera, *buffers);
        acquireWithHandler(stream, step,
                           [](void* user, KXAPI2::Buffer*)
                           { (*static_cast<std::function<void()>*>(user))(); });
        world.control("frame KX0001 1");
    }
}

} // namespace stress
