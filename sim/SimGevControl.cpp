// The control entry SimGev_Control: commands that tests and demos use to steer the world.
#include "sim/SimGevInternal.h"

#include <cstring>
#include <sstream>

namespace simgev
{

namespace
{

// Runs a one-line text command against the simulated world and returns its result as text.
// runControl splits the line into words, loads a default world if none exists yet, finds the
// handler in kCommands, then publishes the network state and keeps the result here, per thread, so
// that "reply" can return it again. Handlers validate their arguments before they change the
// world, raise events or arm faults, and report bad input through fail(). The world, fault tables
// and logs are shared through world() and state(), so a command's effects outlast it.
thread_local std::string t_lastReply;

// The names that "fail" and "empty" accept. They match exactly, including case, and the same
// spelling becomes the key in the fault and empty-answer tables, so a mistyped name is rejected
// instead of arming an entry under the wrong key.
const char* const kFunctionNames[] = {"GCGetInfo",
                                      "GCGetLastError",
                                      "GCInitLib",
                                      "GCCloseLib",
                                      "GCReadPort",
                                      "GCWritePort",
                                      "GCGetPortURL",
                                      "GCGetPortInfo",
                                      "GCRegisterEvent",
                                      "GCUnregisterEvent",
                                      "EventGetData",
                                      "EventGetDataInfo",
                                      "EventGetInfo",
                                      "EventFlush",
                                      "EventKill",
                                      "TLOpen",
                                      "TLClose",
                                      "TLGetInfo",
                                      "TLGetNumInterfaces",
                                      "TLGetInterfaceID",
                                      "TLGetInterfaceInfo",
                                      "TLOpenInterface",
                                      "TLUpdateInterfaceList",
                                      "IFClose",
                                      "IFGetInfo",
                                      "IFGetNumDevices",
                                      "IFGetDeviceID",
                                      "IFUpdateDeviceList",
                                      "IFGetDeviceInfo",
                                      "IFOpenDevice",
                                      "DevGetPort",
                                      "DevGetNumDataStreams",
                                      "DevGetDataStreamID",
                                      "DevOpenDataStream",
                                      "DevGetInfo",
                                      "DevClose",
                                      "DSAnnounceBuffer",
                                      "DSAllocAndAnnounceBuffer",
                                      "DSFlushQueue",
                                      "DSStartAcquisition",
                                      "DSStopAcquisition",
                                      "DSGetInfo",
                                      "DSGetBufferID",
                                      "DSClose",
                                      "DSRevokeBuffer",
                                      "DSQueueBuffer",
                                      "DSGetBufferInfo",
                                      "GCGetNumPortURLs",
                                      "GCGetPortURLInfo",
                                      "GCReadPortStacked",
                                      "GCWritePortStacked",
                                      "DSGetBufferChunkData",
                                      "IFGetParentTL",
                                      "DevGetParentIF",
                                      "DSGetParentDev",
                                      "DSGetNumBufferParts",
                                      "DSGetBufferPartInfo"};

// Must not return: knownFunction and run end with a call to it and have no return statement after
// it.
[[noreturn]] void bad(const std::string& text)
{
    fail(GC_ERR_INVALID_PARAMETER, text);
}

// A command line cut at white space, with the original text kept so that a handler can take either
// single words or the untouched remainder.
struct Args
{
    std::vector<std::string> words;
    std::vector<size_t> starts; // offset of each word in the command
    // The whole command as given; the offsets in starts index into this copy.
    std::string line;
    // Fetches a required argument; what names it in the error when the line is too short. The
    // reference points into words, so it is valid only while this Args lives.
    const std::string& at(size_t i, const char* what) const
    {
        if (i >= words.size())
            bad(std::string("missing ") + what);
        return words[i];
    }
    // Returns the original text from word i to the end of the line, with inner and trailing spaces
    // intact, for JSON, paths and messages. Gives an empty string when there is no such word.
    std::string rest(size_t i) const
    {
        return i < starts.size() ? line.substr(starts[i]) : std::string();
    }
};

// Fills words and starts in step, one entry each per word. For example "set cam1 A=1" gives the
// words set, cam1 and A=1 with starts 0, 4 and 9. Quotes have no special meaning, and an empty or
// blank line gives no words.
Args split(const std::string& line)
{
    Args a;
    a.line = line;
    size_t pos = 0;
    while (pos < line.size())
    {
        // The cast matters: isspace is undefined for negative values, which a plain char can hold
        // for non-ASCII bytes.
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
            ++pos;
        // Trailing spaces end here; without this check they would add an empty last word.
        if (pos >= line.size())
            break;
        size_t end = pos;
        while (end < line.size() && !std::isspace(static_cast<unsigned char>(line[end])))
            ++end;
        a.starts.push_back(pos);
        a.words.push_back(line.substr(pos, end - pos));
        pos = end;
    }
    return a;
}

// Turns a failed lookup into an error, so handlers can use the result without a null check.
std::shared_ptr<Camera> camera(const std::string& key)
{
    auto cam = world().findCamera(key);
    if (!cam)
        fail(GC_ERR_INVALID_ID, "unknown camera " + key);
    return cam;
}

// For commands that act on an open device: a camera that exists but is not open fails with a
// different code from an unknown one.
DeviceObj* openedDevice(const Camera& cam)
{
    DeviceObj* dev = openDeviceOf(cam);
    if (dev == nullptr)
        fail(GC_ERR_NOT_AVAILABLE, "camera " + cam.id + " is not open");
    return dev;
}

// Parses the digits without the sign, then negates. Limiting the magnitude to INT64_MAX keeps the
// negation from overflowing, which also means that INT64_MIN itself is rejected.
int64_t toInt(const std::string& text, const char* what)
{
    bool negative = !text.empty() && text[0] == '-';
    uint64_t v = 0;
    if (!parseUint(negative ? text.substr(1) : text, &v) || v > uint64_t(INT64_MAX))
        bad(std::string("invalid ") + what + ": " + text);
    return negative ? -int64_t(v) : int64_t(v);
}

// Tells the caller whether an event of this type has a registration on source. Handlers call it
// just before pushEvent; it only reports and does not stop the push.
std::string queued(void* source, EVENT_TYPE type)
{
    return state().registrations.count({source, type}) != 0 ? "queued" : "dropped: no registration";
}

// ---- Commands: one function each, listed in kCommands ----------------------------------

std::string help(const Args&);

std::string reload(const Args& a)
{
    // The path is the rest of the line, so it may contain spaces. Without one, an empty path is
    // passed on.
    loadWorld(a.words.size() > 1 ? a.rest(1) : std::string(), true);
    return "reloaded";
}

std::string addCamera(const Args& a)
{
    World& w = world();
    // Taken from the raw line, not from words, because JSON may contain spaces.
    std::string json = a.rest(1);
    if (json.empty())
        bad("missing camera JSON");
    auto cam = parseCamera(json, w);
    // Added before the event is raised, so the camera is already in the list when its arrival is
    // announced.
    w.cameras.push_back(cam);
    raisePnp(cam->interfaceId, KX_PNP_TYPE_ADDED, cam->id, cam->serial);
    return cam->id;
}

std::string removeCamera(const Args& a)
{
    World& w = world();
    auto cam = camera(a.at(1, "camera"));
    // Other holders of the shared pointer may keep this object after it leaves the list; the flag
    // tells them that the camera is gone.
    cam->present = false;
    // The local cam still owns the object, so its ID and serial can be read below after the erase.
    w.cameras.erase(std::find(w.cameras.begin(), w.cameras.end(), cam));
    raisePnp(cam->interfaceId, KX_PNP_TYPE_REMOVED, cam->id, cam->serial);
    return cam->id;
}

// Applies the settings in order to a copy and replaces the live camera only when all of them pass.
// In "set cam1 A=1 B" the missing "=" in B raises an error, and A is not applied either.
std::string setCamera(const Args& a)
{
    World& w = world();
    auto cam = camera(a.at(1, "camera"));
    if (a.words.size() < 3)
        bad("missing KEY=VALUE");
    Camera copy = *cam;
    for (size_t i = 2; i < a.words.size(); ++i)
    {
        // Splits at the first "=", so a value may itself contain "=" or be empty, but not contain
        // spaces.
        size_t eq = a.words[i].find('=');
        if (eq == std::string::npos)
            bad("expected KEY=VALUE, got " + a.words[i]);
        applyCameraSetting(copy, a.words[i].substr(0, eq), a.words[i].substr(eq + 1));
    }
    // Checked after the whole list, so a size and its maximum can change in one command in either
    // order.
    if (copy.width == 0 || copy.height == 0 || copy.width > copy.widthMax ||
        copy.height > copy.heightMax)
        bad("invalid image size");
    if (!w.findInterface(copy.interfaceId))
        bad("unknown interface " + copy.interfaceId);
    *cam = copy;
    // Comes after the assignment, so that the generator wakes to the new settings.
    wakeGenerator();
    return cameraStateJson(*cam, w);
}

std::string reboot(const Args& a)
{
    World& w = world();
    auto cam = camera(a.at(1, "camera"));
    rebootCamera(*cam, w.findInterface(cam->interfaceId).get());
    return cameraStateJson(*cam, w);
}

// Raises a plug-and-play event without changing the camera list, so tests can announce devices
// that do not exist. Only the interface must be known.
std::string pnp(const Args& a)
{
    World& w = world();
    const std::string& iface = a.at(1, "interface");
    int64_t type = toInt(a.at(2, "type"), "type");
    if (type < 0 || type > int64_t(UINT32_MAX))
        bad("type out of range");
    const std::string& serial = a.at(3, "serial");
    // An explicit device ID wins. Otherwise the ID of the camera found by the serial is used, and
    // if there is none, the serial itself.
    std::string id = a.words.size() > 4 ? a.words[4] : serial;
    if (a.words.size() <= 4)
    {
        auto cam = w.findCamera(serial);
        if (cam)
            id = cam->id;
    }
    if (!w.findInterface(iface))
        fail(GC_ERR_INVALID_ID, "unknown interface " + iface);
    raisePnp(iface, uint32_t(type), id, serial);
    return "raised";
}

std::string invalidate(const Args& a)
{
    auto cam = camera(a.at(1, "camera"));
    const std::string& feature = a.at(2, "feature");
    // Leaves room for the terminating zero: the event data is at most 1000 bytes.
    if (feature.size() >= 1000)
        bad("feature name too long");
    DeviceObj* dev = openedDevice(*cam);
    Bytes data(feature.begin(), feature.end());
    data.push_back(0);
    std::string result = queued(dev, EVENT_FEATURE_INVALIDATE);
    pushEvent(dev, EVENT_FEATURE_INVALIDATE, data);
    return result;
}

// Event data given as hexadecimal digits, at most 512 bytes.
Bytes eventData(const std::string& hex)
{
    // Two digits make one byte, so an odd count cannot be split. An empty string passes and gives
    // an empty payload.
    if (hex.size() % 2 != 0 || hex.size() > 2 * 512)
        bad("invalid event data " + hex);
    Bytes payload;
    for (size_t i = 0; i < hex.size(); i += 2)
    {
        uint64_t byte = 0;
        if (!parseUint("0x" + hex.substr(i, 2), &byte))
            bad("invalid event data " + hex);
        payload.push_back(uint8_t(byte));
    }
    return payload;
}

// A GVCP EVENTDATA command (big-endian): the 8-byte header, then one event block (16 bytes
// and the event's data).
Bytes gvcpEventPacket(uint16_t eventId, uint16_t blockId, uint64_t timestamp, const Bytes& data)
{
    constexpr size_t kHeader = 8, kBlock = 16;
    Bytes packet(kHeader + kBlock + data.size(), 0);
    uint8_t* p = packet.data();
    p[0] = 0x42; // key
    p[3] = 0xC2; // EVENTDATA_CMD
    // The length field leaves out the header. With 512 data bytes it is 16 + 512 = 528, or 0x0210,
    // stored as 0x02 then 0x10.
    const size_t length = packet.size() - kHeader;
    p[4] = uint8_t(length >> 8);
    p[5] = uint8_t(length);
    p[7] = 1; // request id
    uint8_t* e = p + kHeader;
    e[2] = uint8_t(eventId >> 8);
    e[3] = uint8_t(eventId);
    e[4] = 0xFF; // stream channel: none
    e[5] = 0xFF;
    e[6] = uint8_t(blockId >> 8);
    e[7] = uint8_t(blockId);
    // The 64-bit timestamp goes out as two 32-bit halves, high half first.
    putBe32(e + 8, uint32_t(timestamp >> 32));
    putBe32(e + 12, uint32_t(timestamp));
    if (!data.empty())
        std::memcpy(e + kBlock, data.data(), data.size());
    return packet;
}

std::string deviceEvent(const Args& a)
{
    auto cam = camera(a.at(1, "camera"));
    uint64_t id = 0;
    // The event ID is read as hexadecimal without a prefix: "9001" means 0x9001. It must fit the
    // 16-bit field of the packet.
    if (!parseUint("0x" + a.at(2, "event ID"), &id) || id > 0xFFFF)
        bad("invalid event ID " + a.words[2]);
    Bytes payload = eventData(a.words.size() > 3 ? a.words[3] : std::string());
    DeviceObj* dev = openedDevice(*cam);
    // The stream's frame counter serves as block ID, or 0 when no stream is open. The packet keeps
    // only its low 16 bits, so 65537 becomes 1.
    uint64_t frame = dev->stream != nullptr ? dev->stream->frameCounter : 0;
    Bytes packet = gvcpEventPacket(uint16_t(id), uint16_t(frame), cameraClockNs(), payload);
    std::string result = queued(dev, EVENT_REMOTE_DEVICE);
    pushEvent(dev, EVENT_REMOTE_DEVICE, packet);
    return result;
}

// name when it is one of the GenTL functions, else the failure.
const std::string& knownFunction(const std::string& name)
{
    for (const char* n : kFunctionNames)
        if (name == n)
            return name;
    bad("unknown GenTL function " + name);
}

// Arms a fault for a function, replacing an earlier one for the same name; a count of 0 removes
// it. The code is required and checked even then.
std::string failNext(const Args& a)
{
    const std::string& fn = knownFunction(a.at(1, "function"));
    int64_t count = toInt(a.at(2, "count"), "count");
    int64_t code = toInt(a.at(3, "code"), "code");
    // The upper limit also keeps the later cast to int from losing bits.
    if (count < 0 || count > 1000000)
        bad("count out of range");
    // Restricts the code to negative 32-bit values, so zero, which means success, cannot be
    // injected.
    if (code < INT32_MIN || code >= 0)
        bad("code must be a negative GenTL error code");
    if (count == 0)
    {
        state().faults.erase(fn);
    }
    else
    {
        std::string text = a.rest(4);
        if (text.empty())
            text = "injected failure";
        state().faults[fn] = Fault{int(count), GC_ERROR(code), text};
    }
    return "armed";
}

// Drops what both "fail" and "empty" have armed.
std::string clearFaults(const Args&)
{
    state().faults.clear();
    state().emptyAnswers.clear();
    return "cleared";
}

std::string emptyNext(const Args& a)
{
    const std::string& fn = knownFunction(a.at(1, "function"));
    int64_t count = toInt(a.at(2, "count"), "count");
    if (count < 0 || count > 1000000)
        bad("count out of range");
    if (count == 0)
        state().emptyAnswers.erase(fn);
    else
        state().emptyAnswers[fn] = int(count);
    return "armed";
}

// With on or off, switches the call log and empties it, so recording starts fresh. Without an
// argument, returns one "function result" line per call and empties the log, so the next read
// shows only newer calls.
std::string calls(const Args& a)
{
    if (a.words.size() > 1)
    {
        const std::string& mode = a.words[1];
        if (mode != "on" && mode != "off")
            bad("calls takes on or off");
        state().callLogOn = mode == "on";
        state().callLog.clear();
        return mode;
    }
    std::string out;
    for (const auto& c : state().callLog)
        out += std::string(c.function) + " " + std::to_string(c.result) + "\n";
    state().callLog.clear();
    return out;
}

// Produces frames at once, in the calling thread, and needs a stream that is acquiring.
std::string frame(const Args& a)
{
    auto cam = camera(a.at(1, "camera"));
    int64_t n = a.words.size() > 2 ? toInt(a.words[2], "count") : 1;
    if (n < 1 || n > 100000)
        bad("count out of range");
    DeviceObj* dev = openedDevice(*cam);
    StreamObj* ds = dev->stream;
    if (ds == nullptr || !ds->acquiring)
        fail(GC_ERR_NOT_AVAILABLE, "camera " + cam->id + " is not acquiring");
    uint64_t before = ds->delivered;
    for (int64_t i = 0; i < n; ++i)
        ds->produceFrame();
    // Reports how far the delivered counter moved, not the count asked for, so a caller can see
    // when the two differ.
    return std::to_string(ds->delivered - before);
}

// Returns the recorded port writes, one per line, and empties the log, so each write is reported
// once.
std::string writeLog(const Args&)
{
    std::string out;
    for (const auto& e : state().writeLog)
        out += e.module + " " + e.port + " " + e.id + " 0x" + hexString(e.address, 8) + " " +
               bytesToHex(e.data.data(), e.data.size()) + " " + std::to_string(e.result) + "\n";
    state().writeLog.clear();
    return out;
}

std::string cameraState(const Args& a)
{
    return cameraStateJson(*camera(a.at(1, "camera")), world());
}

std::string listCameras(const Args&)
{
    World& w = world();
    std::string out;
    for (const auto& c : w.cameras)
    {
        auto iface = w.findInterface(c->interfaceId);
        // The last column is the access status, or 0 when the camera's interface is not in the
        // world.
        out += c->id + " " + c->serial + " " + c->interfaceId + " " + ipToString(c->ip) + " " +
               std::to_string(iface ? accessStatus(*c, *iface, openDeviceOf(*c)) : 0) + "\n";
    }
    return out;
}

std::string waiting(const Args&)
{
    return std::to_string(state().waiting);
}

std::string reply(const Args&)
{
    return t_lastReply;
}

struct Command
{
    // Matched exactly against the first word of the line.
    const char* name;
    const char* usage; // arguments, as "help" lists them
    std::string (*handler)(const Args&);
};

// Adding a command takes a handler and a row here; run and help both walk this table. The usage
// text is only for display, so each handler checks its own arguments.
const Command kCommands[] = {
    {"reload", "[PATH]", reload},
    {"add-camera", "JSON", addCamera},
    {"remove-camera", "CAMERA", removeCamera},
    {"set", "CAMERA KEY=VALUE...", setCamera},
    {"reboot", "CAMERA", reboot},
    {"pnp", "INTERFACE TYPE SERIAL [DEVICEID]", pnp},
    {"invalidate", "CAMERA FEATURE", invalidate},
    {"device-event", "CAMERA EVENTID [HEXDATA]", deviceEvent},
    {"fail", "FUNCTION COUNT CODE [TEXT]", failNext},
    {"clear-faults", "", clearFaults},
    {"empty", "FUNCTION COUNT", emptyNext},
    {"calls", "[on|off]", calls},
    {"frame", "CAMERA [COUNT]", frame},
    {"writelog", "", writeLog},
    {"state", "CAMERA", cameraState},
    {"list", "", listCameras},
    {"waiting", "", waiting},
    {"reply", "", reply}, // answered before the world is loaded (runControl)
    {"help", "", help},
};

std::string help(const Args&)
{
    std::string out;
    // The separating space is added only when there is usage text, so "list" has no trailing
    // blank.
    for (const Command& c : kCommands)
        out += std::string(c.name) + (*c.usage ? " " : "") + c.usage + "\n";
    return out;
}

std::string run(const Args& a)
{
    const std::string& cmd = a.at(0, "command");
    for (const Command& c : kCommands)
        if (cmd == c.name)
            return c.handler(a);
    bad("unknown command '" + cmd + "'");
}

} // namespace

// If a command throws, the network is not published and the previous reply stays in place.
std::string runControl(const std::string& line)
{
    Args a = split(line);
    // Returns before anything is loaded, published or stored, so asking again gives the same text.
    if (!a.words.empty() && a.words[0] == "reply")
        return t_lastReply;
    // "reload" brings its own world; every other command needs one.
    if (!state().world && !(!a.words.empty() && a.words[0] == "reload"))
        loadWorld("", false);
    std::string out = run(a);
    publishNetwork();
    t_lastReply = out;
    return out;
}

} // namespace simgev
