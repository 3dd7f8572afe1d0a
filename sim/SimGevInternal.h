// Internal declarations of the simulated GigE Vision producer.
#pragma once

#define KXGENTL_EXPORTS
#define KXGENTL_DECLARE_FUNCTIONS
#include "tlconsumer/gentldecl/KxGenTL.h"
#include "sim/SimGevControl.h"

#include <atomic>
#include <array>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

namespace simgev
{

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// Thrown inside the producer; every entry point turns it into its result and last error.
struct Failure
{
    GC_ERROR code;
    std::string text;
};
[[noreturn]] void fail(GC_ERROR code, const std::string& text);

void setLastError(GC_ERROR code, const std::string& text);
// The cameras' time-stamp clock: nanoseconds of the monotonic clock (1 GHz tick frequency).
uint64_t cameraClockNs();
GC_ERROR lastErrorCode();
std::string lastErrorText();
void traceLine(const std::string& text);

// ---------------------------------------------------------------- text helpers
std::string ipToString(uint32_t ip);
std::string macToString(uint64_t mac);
std::string hexString(uint64_t value, int digits);
std::string bytesToHex(const uint8_t* data, size_t size);
bool parseIp(const std::string& text, uint32_t* ip);
bool parseMac(const std::string& text, uint64_t* mac);
bool parseUint(const std::string& text, uint64_t* value);
std::string cName(const std::string& text);

// ---------------------------------------------------------------- files
// Largest file the producer reads (configurations and camera descriptions).
constexpr uint64_t kMaxFileSize = uint64_t(64) << 20;
// The whole content of a regular file of at most kMaxFileSize bytes; fails with GC_ERR_IO
// naming what for anything else (never blocks on a FIFO or device).
Bytes readFile(const std::string& path, const std::string& what = "");
// True when path names a regular file of at most kMaxFileSize bytes that can be opened.
bool isReadableFile(const std::string& path);

// ---------------------------------------------------------------- configuration
// URL forms of one module's description, in the order GCGetPortURL lists them:
// "local", "zip", "file", "file-zip", "local-bad", "file-missing".
using UrlForms = std::vector<std::string>;

struct InterfaceConfig
{
    std::string id;
    std::string displayName;
    uint32_t ip = 0;
    uint32_t mask = 0;
    uint32_t gateway = 0;
    uint64_t mac = 0;
};

struct Camera
{
    std::string id;
    std::string serial;
    std::string vendor;
    std::string model;
    std::string version;
    std::string manufacturerInfo;
    std::string userName;
    std::string interfaceId;
    uint64_t mac = 0;
    uint32_t ip = 0, mask = 0, gateway = 0;
    bool dhcp = false;
    bool persistentIp = false;
    uint32_t persistentAddress = 0, persistentMask = 0, persistentGateway = 0;
    bool held = false;
    bool present = true;

    uint32_t width = 640, height = 480, widthMax = 4096, heightMax = 4096;
    uint32_t offsetX = 0, offsetY = 0;
    uint32_t pixelFormat = 0x01080001; // Mono8
    double frameRate = 50.0;
    double gain = 1.0;
    uint32_t exposureRaw = 100000; // 100 ns ticks
    bool sending = true;
    bool chunkMode = false;
    bool chunkGeometry = true;
    // False: buffers answer chunk layout ID 0, as a producer without layout IDs does.
    bool chunkLayoutIds = true;
    uint32_t chunkSelector = 0;
    uint32_t chunkPayloadType = PAYLOAD_TYPE_CHUNK_DATA;
    bool definesPayloadSize = false;

    uint32_t ccp = 0;
    uint32_t heartbeat = 3000;
    uint32_t mcPort = 0, mcIp = 0;
    uint32_t scPort = 0, scPacketSize = 1500, scDelay = 0, scIp = 0;
    uint32_t eventSelector = 0x9001;
    uint32_t eventNotification[2] = {0, 0};
    uint32_t timestampControl = 0;
    uint64_t latchedTimestamp = 0;

    std::map<std::string, UrlForms> urls; // "device", "camera", "stream", "buffer"

    // Outside description served instead of the built-in one.
    std::string descriptionPath;
    bool hashFill = false;
    uint64_t fillSeed = 0;
    std::map<uint64_t, std::array<uint8_t, 256>> memory; // pages of stored writes

    void* openedBy = nullptr; // DeviceObj that holds it open in this process

    uint32_t bytesPerPixel() const;
    uint64_t imageSize() const;
    uint64_t payloadSize() const;
    uint8_t fillByte(uint64_t address) const;
};

struct World
{
    std::string sourcePath; // configuration file, empty for the demo topology
    std::string vendor = "Kalvor";
    std::string model = "SimGev";
    std::string version = "1.0.0";
    std::string tlType = "GEV";
    std::string id = "SimGevTL";
    std::string displayName = "SimGev GigE Vision Producer";
    std::map<std::string, UrlForms> urls; // "system", "interface", "device", "camera", ...
    std::vector<std::shared_ptr<InterfaceConfig>> interfaces;
    std::vector<std::shared_ptr<Camera>> cameras;
    uint32_t nextSerial = 1;

    std::shared_ptr<InterfaceConfig> findInterface(const std::string& id) const;
    std::shared_ptr<Camera> findCamera(const std::string& key) const;
    UrlForms urlForms(const std::string& module, const Camera* camera) const;
    bool ownVendor() const { return vendor == "Kalvor"; }
};

// Parses a configuration text; throws Failure with GC_ERR_INVALID_PARAMETER on bad input.
std::shared_ptr<World> parseWorld(const std::string& text, const std::string& sourcePath);
std::shared_ptr<World> demoWorld();
std::shared_ptr<Camera> parseCamera(const std::string& text, World& world);
void applyCameraSetting(Camera& camera, const std::string& key, const std::string& value);
std::string cameraStateJson(const Camera& camera, const World& world);
bool isReachable(const Camera& camera, const InterfaceConfig& iface);
struct DeviceObj;
DEVICE_ACCESS_STATUS accessStatus(const Camera& camera, const InterfaceConfig& iface,
                                  const DeviceObj* dev);
void rebootCamera(Camera& camera, const InterfaceConfig* iface);

// ---------------------------------------------------------------- descriptions
struct Description
{
    std::string url;
    std::string fileName;
    URL_SCHEME_ID scheme = URL_SCHEME_LOCAL;
    uint64_t address = 0;
    uint64_t size = 0;
    std::shared_ptr<const Bytes> data;                   // served for local URLs
    std::shared_ptr<const std::array<uint8_t, 20>> sha1; // null when the file cannot be had
};
// The six kinds of module; Remote is the camera behind a device.
enum class Kind
{
    System,
    Interface,
    Device,
    Remote,
    Stream,
    Buffer
};
std::string builtInXml(Kind kind, const World& world);
std::vector<Description> makeDescriptions(Kind kind, const World& world, const Camera* camera);
// Outside description files are read again after a configuration load.
void forgetOutsideDescriptions();
constexpr uint64_t kDescriptionAddress = 0x100000000ULL; // above every register
constexpr uint64_t kDescriptionStride = 0x10000000ULL;   // between two descriptions

// ---------------------------------------------------------------- register spaces
struct Register
{
    uint64_t address = 0;
    uint64_t length = 0;
    std::function<void(uint8_t* out)> read;       // null: not readable
    std::function<void(const uint8_t* in)> write; // null: read-only; may throw Failure
    const uint8_t* direct = nullptr;              // read-only bytes served as they are
};

class RegisterSpace
{
public:
    bool bigEndian = false;
    void add(Register reg);
    void number(uint64_t address, int length, std::function<uint64_t()> get,
                std::function<void(uint64_t)> set);
    void u32(uint64_t address, std::function<uint32_t()> get,
             std::function<void(uint32_t)> set = nullptr);
    void u64(uint64_t address, std::function<uint64_t()> get,
             std::function<void(uint64_t)> set = nullptr);
    void f32(uint64_t address, std::function<double()> get, std::function<void(double)> set);
    void f64(uint64_t address, std::function<double()> get, std::function<void(double)> set);
    void str(uint64_t address, uint64_t length, std::function<std::string()> get,
             std::function<void(const std::string&)> set = nullptr);
    void command(uint64_t address, std::function<void(uint32_t)> run);
    void bytes(uint64_t address, std::shared_ptr<const Bytes> data);
    void memory(uint64_t address, uint8_t* data, uint64_t size); // read/write raw memory
    void clear() { regs_.clear(); }

    void read(uint64_t address, uint8_t* out, size_t size) const;
    void write(uint64_t address, const uint8_t* in, size_t size) const;

private:
    const Register* find(uint64_t address) const;
    template <class Check, class Visit>
    void walk(uint64_t address, size_t size, Check check, Visit visit) const;
    std::vector<Register> regs_; // sorted by address, not overlapping
    std::vector<std::shared_ptr<const Bytes>> keep_;
};

// An access of size bytes at address that runs past 2^64 fails with GC_ERR_INVALID_ADDRESS.
bool rangeWraps(uint64_t address, size_t size);
void checkRange(uint64_t address, size_t size);

uint32_t getBe32(const uint8_t* p);
void putBe32(uint8_t* p, uint32_t v);
uint64_t getLe(const uint8_t* p, int n);
void putLe(uint8_t* p, uint64_t v, int n);

// ---------------------------------------------------------------- GenTL objects

struct SystemObj;
struct InterfaceObj;
struct DeviceObj;
struct StreamObj;
struct BufferObj;

struct PortObj
{
    explicit PortObj(Kind k) : kind(k) {}
    virtual ~PortObj() = default;
    Kind kind;
    RegisterSpace regs;
    std::vector<Description> urls;
    std::string portName;
    std::string moduleName;
    virtual std::string portId() const = 0;
    virtual std::string portVendor() const;
    virtual std::string portModel() const;
    virtual bool canWrite() const { return true; }
    virtual void checkAlive() const {}
    virtual void readBytes(uint64_t address, uint8_t* out, size_t size)
    {
        regs.read(address, out, size);
    }
    virtual void writeBytes(uint64_t address, const uint8_t* in, size_t size)
    {
        regs.write(address, in, size);
    }
    void attachDescriptions(Kind kind, const Camera* camera);
};

struct SystemObj : PortObj
{
    SystemObj();
    std::vector<std::shared_ptr<InterfaceConfig>> list;
    bool listUpdated = false;
    std::map<std::string, InterfaceObj*> open;
    uint32_t selector = 0;
    uint32_t updateTimeout = 1000;
    std::string portId() const override;
};

struct InterfaceObj : PortObj
{
    InterfaceObj(SystemObj* parent, std::shared_ptr<InterfaceConfig> cfg);
    SystemObj* parent;
    std::shared_ptr<InterfaceConfig> cfg;
    std::vector<std::shared_ptr<Camera>> list;
    bool listUpdated = false;
    std::map<std::string, DeviceObj*> devices; // by device ID, created on demand
    uint32_t deviceSelector = 0;
    uint32_t subnetSelector = 0;
    uint32_t gatewaySelector = 0;
    uint32_t updateTimeout = 1000;
    std::string portId() const override { return cfg->id; }
    std::shared_ptr<Camera> findListed(const std::string& key) const;
    DeviceObj* deviceFor(const std::shared_ptr<Camera>& camera);
    std::shared_ptr<Camera> selectedCamera() const;
};

struct RemoteObj : PortObj
{
    explicit RemoteObj(DeviceObj* dev);
    DeviceObj* dev;
    std::string portId() const override;
    std::string portVendor() const override;
    std::string portModel() const override;
    bool canWrite() const override;
    void checkAlive() const override;
    void readBytes(uint64_t address, uint8_t* out, size_t size) override;
    void writeBytes(uint64_t address, const uint8_t* in, size_t size) override;
};

struct DeviceObj : PortObj
{
    DeviceObj(InterfaceObj* parent, std::shared_ptr<Camera> camera);
    InterfaceObj* parent;
    std::shared_ptr<Camera> cam;
    bool isOpen = false;
    DEVICE_ACCESS_FLAGS access = DEVICE_ACCESS_UNKNOWN;
    std::unique_ptr<RemoteObj> remote;
    StreamObj* stream = nullptr;
    uint64_t forceMac = 0;
    uint32_t forceIp = 0, forceMask = 0, forceGateway = 0;
    uint32_t streamSelector = 0;
    std::string portId() const override { return cam->id; }
    std::string portVendor() const override;
    std::string portModel() const override;
    DEVICE_ACCESS_STATUS status() const;
};

struct BufferObj : PortObj
{
    BufferObj(StreamObj* ds, uint8_t* mem, size_t size, void* priv, bool owned);
    ~BufferObj() override;
    StreamObj* ds;
    uint8_t* mem;
    size_t size;
    void* priv;
    bool owned;
    enum class State
    {
        Unqueued,
        Input,
        Output
    } state = State::Unqueued;
    // Information of the last fill.
    bool filled = false;
    bool newData = false;
    bool incomplete = false;
    bool largerThanBuffer = false;
    uint64_t frameId = 0;
    uint64_t timestampNs = 0;
    uint32_t width = 0, height = 0, offsetX = 0, offsetY = 0, pixelFormat = 0;
    uint32_t payloadType = 0;
    size_t sizeFilled = 0;
    size_t dataSize = 0;
    size_t imageSize = 0;
    size_t deliveredHeight = 0;
    size_t chunkPayloadSize = 0;
    uint64_t chunkLayoutId = 0;
    std::vector<SINGLE_CHUNK_DATA> chunks;
    std::string portId() const override;
};

struct EventObj;

struct StreamObj : PortObj
{
    StreamObj(DeviceObj* dev, std::string id);
    DeviceObj* dev;
    std::string id;
    bool allocMode = false; // buffers allocated by the producer
    bool announceModeSet = false;
    std::vector<BufferObj*> buffers; // announcement order
    std::deque<BufferObj*> input;
    std::deque<BufferObj*> output;
    bool started = false;   // between start and stop
    bool acquiring = false; // frames are produced
    uint64_t numToAcquire = 0;
    uint64_t acquired = 0;
    uint64_t delivered = 0, underrun = 0, startedFrames = 0;
    uint64_t frameCounter = 0;
    Clock::time_point nextFrame;
    std::string portId() const override { return id; }
    std::shared_ptr<EventObj> newBufferEvent() const;
    void produceFrame();
    void fill(BufferObj& buf);
    void toOutput(BufferObj* buf);
    void removeFromQueues(BufferObj* buf);
};

// ---------------------------------------------------------------- events
struct EventObj
{
    void* source = nullptr;
    EVENT_TYPE type = 0;
    StreamObj* stream = nullptr; // new-buffer events read the stream's output queue
    std::deque<Bytes> queue;
    uint64_t fired = 0;
    int kills = 0;
    bool dead = false;
    std::condition_variable_any cv;
    size_t pending() const;
};

// ---------------------------------------------------------------- producer state
struct Fault
{
    int remaining = 0;
    GC_ERROR code = GC_ERR_ERROR;
    std::string text;
};

struct WriteLogEntry
{
    std::string module;
    std::string port;
    std::string id;
    uint64_t address;
    Bytes data;
    GC_ERROR result;
};

// One GenTL call that returned: the function and its result.
struct CallLogEntry
{
    const char* function;
    GC_ERROR result;
};
// Calls kept in the call log; older ones are dropped.
constexpr size_t kCallLogSize = 100000;

struct State
{
    bool initialized = false;
    std::shared_ptr<World> world;
    std::string tempDir;
    std::set<SystemObj*> systems;
    std::unordered_map<void*, PortObj*> handles; // every live module handle
    std::unordered_map<void*, std::shared_ptr<EventObj>> events;
    std::map<std::pair<void*, EVENT_TYPE>, std::shared_ptr<EventObj>> registrations;
    std::set<StreamObj*> streams;
    std::map<std::string, Fault> faults;
    std::vector<WriteLogEntry> writeLog;
    std::deque<CallLogEntry> callLog;
    std::atomic<bool> callLogOn{false}; // "calls on": GenTL calls are logged
    // Armed empty answers: information answers of the function that report size 0.
    std::map<std::string, int> emptyAnswers;
    int waiting = 0; // threads blocked in EventGetData
    KXTL_TRACE_CALLBACK trace = nullptr;
    std::thread generator;
    // Stop flag of the running generator; each generator has its own, so one that is being
    // joined cannot be revived by a new GCInitLib.
    std::shared_ptr<bool> generatorStop;
    std::condition_variable_any generatorCv;
};

std::recursive_mutex& mutex();
State& state();
World& world();

// Loads the world from SIMGEV_CONFIG (or the given path) or the demo topology.
void loadWorld(const std::string& path, bool force);
// Writes the world's network to the file SIMGEV_NETWORK_FILE names, when it names one; called
// wherever an address, an interface or a camera may have changed.
void publishNetwork();
std::string tempDirectory();

// Handles.
void addHandle(PortObj* obj);
void removeHandle(PortObj* obj);
PortObj* findPort(void* handle);
template <class T> T* lookup(void* handle, Kind kind)
{
    PortObj* obj = findPort(handle);
    if (obj == nullptr || obj->kind != kind)
        fail(GC_ERR_INVALID_HANDLE, "invalid handle");
    return static_cast<T*>(obj);
}

// Module life cycle (cascading closes).
void closeSystem(SystemObj* sys);
void closeInterface(InterfaceObj* ifc);
void closeDevice(DeviceObj* dev);
void closeStream(StreamObj* ds);
void dropEventsOf(void* source);

// Events.
void pushEvent(void* source, EVENT_TYPE type, Bytes data);
Bytes pnpPayload(uint32_t type, const std::string& deviceId, const std::string& serial);
void raisePnp(const std::string& interfaceId, uint32_t type, const std::string& deviceId,
              const std::string& serial);
DeviceObj* openDeviceOf(const Camera& camera);

// Register maps of the modules.
// Replaces a module's list by a fresh one; true when it changed (or was never updated).
template <class T> bool replaceList(std::vector<T>& list, bool& updated, std::vector<T> fresh)
{
    bool changed = !updated || fresh != list;
    list = std::move(fresh);
    updated = true;
    return changed;
}
std::vector<std::shared_ptr<Camera>> camerasOn(const std::string& interfaceId);

void buildSystemRegisters(SystemObj& sys);
void buildInterfaceRegisters(InterfaceObj& ifc);
void buildDeviceRegisters(DeviceObj& dev);
void buildRemoteRegisters(RemoteObj& remote);
void buildStreamRegisters(StreamObj& ds);
void buildBufferRegisters(BufferObj& buf);
void forceIp(DeviceObj& dev);

// Frame generator.
void startGenerator();
void stopGenerator(std::unique_lock<std::recursive_mutex>& lock);
void wakeGenerator();

// Info answers.
void answer(INFO_DATATYPE type, const void* data, size_t size, INFO_DATATYPE* piType, void* pBuffer,
            size_t* piSize);
void answerString(const std::string& text, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
template <class T>
void answerValue(INFO_DATATYPE type, T value, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    answer(type, &value, sizeof(value), piType, pBuffer, piSize);
}

inline bool badPointer(const void* p)
{
    return p == nullptr || reinterpret_cast<uintptr_t>(p) == ~uintptr_t(0);
}
void needPointer(const void* p, const char* name);

// Consumes one armed failure of the named function (caller holds the lock).
bool takeFault(const char* name, GC_ERROR* code, std::string* text);
// Consumes one armed empty answer of the entry point running now (caller holds the lock).
bool takeEmptyAnswer();

// Runs one entry point: lock, fault injection, initialisation check, failure mapping.
GC_ERROR runEntry(const char* name, bool needInit,
                  const std::function<void(std::unique_lock<std::recursive_mutex>&)>& body);

std::string producerPath();
// File name of the module, extension included (TL_INFO_NAME).
std::string producerFileName();

// Control commands.
std::string runControl(const std::string& command);

} // namespace simgev
