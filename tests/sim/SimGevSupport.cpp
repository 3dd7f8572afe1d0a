/*
 * Loads the producer module at run time and gives the tests a fixture and helpers to call it
 * through function pointers. SetUp loads the module, resets the simulator through its control
 * function and initializes the library; TearDown undoes this in reverse order. The open helpers go
 * from system to interface to device, refreshing the lists of children on the way. Most helpers
 * record a test failure themselves and still return a value, so a test can use the result
 * directly. Byte order, size queries and URL parsing are handled here.
 */
#include "tests/sim/SimGevSupport.h"

#include <dlfcn.h>
#include <unistd.h>

#include <minizip/unzip.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

bool GenTLApi::load(std::string* error, const std::string& path)
{
    // RTLD_NOW makes unresolved symbols fail here instead of in the middle of a test, and
    // RTLD_LOCAL keeps the module's symbols out of the lookup for other libraries.
    module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        *error = dlerror();
        return false;
    }
// The included list expands this macro once per function: it looks up the export and stores it in
// the member of the same name, cast to the type with a P in front. Loading stops at the first name
// that is missing and reports it.
#define KX_SIM_FN(name)                                                                            \
    name = reinterpret_cast<P##name>(dlsym(module, #name));                                        \
    if (name == nullptr)                                                                           \
    {                                                                                              \
        *error = "missing export " #name;                                                          \
        return false;                                                                              \
    }
#include "tests/sim/SimGevFunctions.inc"
#undef KX_SIM_FN
    KXTLTraceRegisterCallback =
        reinterpret_cast<PKXTLTraceRegisterCallback>(dlsym(module, "KXTLTraceRegisterCallback"));
    Control = reinterpret_cast<PSimGevControl>(dlsym(module, SIMGEV_CONTROL_NAME));
    if (KXTLTraceRegisterCallback == nullptr || Control == nullptr)
    {
        *error = "missing extra export";
        return false;
    }
    return true;
}

// The function pointers keep their old values, so nothing may be called through them until load
// has run again. Clearing module makes a second call harmless.
void GenTLApi::unload()
{
    if (module != nullptr)
        dlclose(module);
    module = nullptr;
}

// Asks for the size first and then for the text, checking that both calls agree. The size includes
// the terminating NUL: "abc" has size 4 and length 3.
std::string infoString(const InfoCall& call)
{
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = 0;
    GC_ERROR rc = call(&type, nullptr, &size);
    EXPECT_EQ(GC_ERR_SUCCESS, rc);
    if (rc != GC_ERR_SUCCESS || size == 0)
        return "<error>";
    // The 'x' filling ensures that the NUL checked at the end was written by the call.
    std::vector<char> buf(size + 4, 'x');
    size_t given = size;
    EXPECT_EQ(GC_ERR_SUCCESS, call(&type, buf.data(), &given));
    EXPECT_EQ(INFO_DATATYPE_STRING, type);
    EXPECT_EQ(size, given);
    EXPECT_EQ('\0', buf[size - 1]) << "the size counts the terminating NUL";
    EXPECT_EQ(size - 1, std::strlen(buf.data()));
    return std::string(buf.data());
}

// Splits a list of NUL-terminated strings that ends with an empty one. For the bytes a, NUL, b,
// NUL, NUL the position goes 0, 2, 4 and stops there, giving "a" and "b".
std::vector<std::string> splitUrls(const char* data, size_t size)
{
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < size && data[pos] != '\0')
    {
        std::string s(data + pos);
        out.push_back(s);
        pos += s.size() + 1;
    }
    return out;
}

// The archive is written to a temporary file because it is opened by path. Only the first entry is
// read, and an archive without a readable entry gives an empty string.
std::string unzipFirst(const std::string& zip)
{
    std::string path = writeTempFile("unzip-" + std::to_string(rand()) + ".zip", zip);
    unzFile uf = unzOpen64(path.c_str());
    if (uf == nullptr)
        return "<not a zip>";
    std::string out;
    if (unzGoToFirstFile(uf) == UNZ_OK && unzOpenCurrentFile(uf) == UNZ_OK)
    {
        char buf[4096];
        int n;
        // The read returns 0 at the end of the entry and a negative number on an error; both end
        // the loop.
        while ((n = unzReadCurrentFile(uf, buf, sizeof(buf))) > 0)
            out.append(buf, size_t(n));
        unzCloseCurrentFile(uf);
    }
    unzClose(uf);
    std::remove(path.c_str());
    return out;
}

uint32_t ipv4(const char* text)
{
    unsigned a, b, c, d;
    if (std::sscanf(text, "%u.%u.%u.%u", &a, &b, &c, &d) != 4)
        return 0;
    return (a << 24) | (b << 16) | (c << 8) | d;
}

// ---------------------------------------------------------------- fixture

void SimGevTest::SetUp()
{
    std::string error;
    ASSERT_TRUE(api.load(&error)) << error;
    // The variable is cleared before "reload", so a configuration chosen by an earlier test is not
    // picked up again.
    unsetenv(SIMGEV_CONFIG_VARIABLE);
    control("clear-faults");
    control("reload");
    control("writelog");
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCInitLib());
    // Reached only if GCInitLib succeeded, so TearDown closes the library only when there is
    // something to close.
    initialized = true;
}

void SimGevTest::TearDown()
{
    // GoogleTest runs TearDown even after a fatal failure in SetUp, so the module may not have
    // been loaded.
    if (api.module == nullptr)
        return;
    if (initialized)
    {
        EXPECT_EQ(GC_ERR_SUCCESS, api.GCCloseLib());
    }
    // The callback is removed before the module is unloaded and before the next test begins.
    api.KXTLTraceRegisterCallback(nullptr);
    unsetenv(SIMGEV_CONFIG_VARIABLE);
    api.unload();
}

// Sends a command that must succeed and returns its reply, up to 64 KiB. A failure is recorded and
// gives an empty string; commands that are meant to fail go through controlCode.
std::string SimGevTest::control(const std::string& command)
{
    size_t size = 1 << 16;
    std::vector<char> reply(size);
    int32_t rc = api.Control(command.c_str(), reply.data(), &size);
    EXPECT_EQ(GC_ERR_SUCCESS, rc) << command << ": " << lastError();
    return rc == GC_ERR_SUCCESS ? std::string(reply.data()) : std::string();
}

int32_t SimGevTest::controlCode(const std::string& command)
{
    size_t size = 1 << 16;
    std::vector<char> reply(size);
    return api.Control(command.c_str(), reply.data(), &size);
}

// The variable is set before "reload", which is the moment the simulator is told to take up its
// configuration again.
void SimGevTest::useConfig(const std::string& json)
{
    std::string path = writeTempFile("config-" + std::to_string(rand()) + ".json", json);
    setenv(SIMGEV_CONFIG_VARIABLE, path.c_str(), 1);
    control("reload");
}

// Fetches the length first and then the text. The code is handed over only if the caller passed a
// pointer for it.
std::string SimGevTest::lastError(GC_ERROR* code)
{
    GC_ERROR c = 0;
    size_t size = 0;
    if (api.GCGetLastError(&c, nullptr, &size) != GC_ERR_SUCCESS)
        return "<none>";
    std::vector<char> buf(size);
    api.GCGetLastError(&c, buf.data(), &size);
    if (code != nullptr)
        *code = c;
    return std::string(buf.data());
}

TL_HANDLE SimGevTest::openSystem()
{
    // The system is opened once per test and then reused. Its interface list is updated right
    // away, because interfaces are opened by ID from it.
    if (system == nullptr)
    {
        EXPECT_EQ(GC_ERR_SUCCESS, api.TLOpen(&system));
        EXPECT_EQ(GC_ERR_SUCCESS, api.TLUpdateInterfaceList(system, nullptr, 100));
    }
    return system;
}

IF_HANDLE SimGevTest::openInterface(const std::string& id)
{
    IF_HANDLE iface = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.TLOpenInterface(openSystem(), id.c_str(), &iface)) << lastError();
    if (iface != nullptr)
    {
        // The device list is filled here, so that openDevice can find its device by ID.
        EXPECT_EQ(GC_ERR_SUCCESS, api.IFUpdateDeviceList(iface, nullptr, 100));
    }
    return iface;
}

DEV_HANDLE SimGevTest::openDevice(IF_HANDLE iface, const std::string& id, DEVICE_ACCESS_FLAGS flags)
{
    DEV_HANDLE dev = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.IFOpenDevice(iface, id.c_str(), flags, &dev)) << lastError();
    return dev;
}

PORT_HANDLE SimGevTest::remotePort(DEV_HANDLE dev)
{
    PORT_HANDLE port = nullptr;
    EXPECT_EQ(GC_ERR_SUCCESS, api.DevGetPort(dev, &port));
    return port;
}

// Gets a handle through a device information query instead of IFOpenDevice, so the device need not
// be opened first.
DEV_HANDLE SimGevTest::preOpenHandle(IF_HANDLE iface, const std::string& id)
{
    void* handle = nullptr;
    INFO_DATATYPE type = INFO_DATATYPE_UNKNOWN;
    size_t size = sizeof(handle);
    EXPECT_EQ(GC_ERR_SUCCESS, api.IFGetDeviceInfo(iface, id.c_str(), KX_DEVICE_INFO_PREOPEN_HANDLE,
                                                  &type, &handle, &size));
    EXPECT_EQ(INFO_DATATYPE_PTR, type);
    EXPECT_EQ(sizeof(void*), size);
    return handle;
}

std::string SimGevTest::readString(PORT_HANDLE port, uint64_t address, size_t length)
{
    // The extra zero byte terminates the text even if the register is filled to its full length; a
    // NUL inside it ends the result early.
    std::vector<char> buf(length + 1, 0);
    size_t size = length;
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCReadPort(port, address, buf.data(), &size)) << lastError();
    return std::string(buf.data());
}

uint32_t SimGevTest::readBe32(PORT_HANDLE port, uint64_t address)
{
    uint8_t b[4] = {};
    size_t size = 4;
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCReadPort(port, address, b, &size)) << lastError();
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

// Returns the error code without checking it, so tests can also use it for writes that must be
// refused.
GC_ERROR SimGevTest::writeBe32(PORT_HANDLE port, uint64_t address, uint32_t value)
{
    uint8_t b[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8),
                    uint8_t(value)};
    size_t size = 4;
    return api.GCWritePort(port, address, b, &size);
}

uint64_t SimGevTest::readLe(PORT_HANDLE port, uint64_t address, size_t length)
{
    uint8_t b[8] = {};
    size_t size = length;
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCReadPort(port, address, b, &size)) << lastError();
    uint64_t v = 0;
    // Runs from the highest byte down, for a length of at most 8. The bytes 0x80, 0x02 give 0x02
    // first and then 0x0280, which is 640.
    for (size_t i = length; i-- > 0;)
        v = (v << 8) | b[i];
    return v;
}

GC_ERROR SimGevTest::writeLe(PORT_HANDLE port, uint64_t address, uint64_t value, size_t length)
{
    uint8_t b[8];
    for (size_t i = 0; i < length; ++i)
        b[i] = uint8_t(value >> (8 * i));
    size_t size = length;
    return api.GCWritePort(port, address, b, &size);
}

std::string SimGevTest::deviceInfoString(IF_HANDLE iface, const std::string& id,
                                         DEVICE_INFO_CMD cmd)
{
    return infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                      { return api.IFGetDeviceInfo(iface, id.c_str(), cmd, t, b, s); });
}

int32_t SimGevTest::accessStatus(IF_HANDLE iface, const std::string& id)
{
    return infoValue<int32_t>(
        [&](INFO_DATATYPE* t, void* b, size_t* s)
        { return api.IFGetDeviceInfo(iface, id.c_str(), DEVICE_INFO_ACCESS_STATUS, t, b, s); },
        INFO_DATATYPE_INT32);
}

// The list ends with two NULs, one for the last URL and one for the list, so the size is at least
// 2.
std::vector<std::string> SimGevTest::portUrls(PORT_HANDLE port)
{
    size_t size = 0;
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCGetPortURL(port, nullptr, &size));
    std::vector<char> buf(size);
    EXPECT_EQ(GC_ERR_SUCCESS, api.GCGetPortURL(port, buf.data(), &size));
    EXPECT_GE(size, 2u);
    EXPECT_EQ('\0', buf[size - 1]);
    EXPECT_EQ('\0', buf[size - 2]) << "the URL list ends with an extra NUL";
    return splitUrls(buf.data(), size);
}

// Follows one URL of the port and returns the description text, unpacked if needed. Failures come
// back as text in angle brackets, so they show up in the caller's comparison.
std::string SimGevTest::fetchDescription(PORT_HANDLE port, size_t urlIndex)
{
    auto urls = portUrls(port);
    if (urlIndex >= urls.size())
        return "<no url>";
    const std::string url = urls[urlIndex];
    // The lower-case copy is used only to recognise the scheme and ".zip"; paths are taken from
    // the original, as file names can be case-sensitive.
    std::string lower = url;
    for (auto& c : lower)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    bool zipped = lower.find(".zip") != std::string::npos;
    std::string data;
    if (lower.compare(0, 6, "local:") == 0)
    {
        // The address and length follow the first and second semicolon, both in hexadecimal:
        // "local:a.xml;10000;200" means 512 bytes at 65536. Without a '?' the length runs to the
        // end of the URL.
        size_t semi1 = url.find(';');
        size_t semi2 = url.find(';', semi1 + 1);
        size_t query = url.find('?', semi2 + 1);
        uint64_t address = std::stoull(url.substr(semi1 + 1, semi2 - semi1 - 1), nullptr, 16);
        size_t length = std::stoull(url.substr(semi2 + 1, query - semi2 - 1), nullptr, 16);
        data.resize(length);
        size_t size = length;
        GC_ERROR rc = api.GCReadPort(port, address, &data[0], &size);
        if (rc != GC_ERR_SUCCESS)
            return "<read failed " + std::to_string(rc) + ">";
        EXPECT_EQ(length, size);
    }
    else if (lower.compare(0, 5, "file:") == 0)
    {
        std::string path = url.substr(5);
        while (path.size() > 1 && path[0] == '/' && path[1] == '/')
            path.erase(0, 1);
        std::ifstream f(path, std::ios::binary);
        if (!f)
            return "<no file " + path + ">";
        std::ostringstream s;
        s << f.rdbuf();
        data = s.str();
    }
    else
    {
        return "<unknown scheme>";
    }
    return zipped ? unzipFirst(data) : data;
}
