// The simulated world: interfaces and cameras, from a JSON configuration or the demo topology.
#include "sim/SimGevInternal.h"

#include <nlohmann/json.hpp>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace simgev
{

namespace
{

// Builds the simulated network from JSON text and answers questions about it. loadWorld picks a
// configuration file or the built-in demo, parseWorld turns the text into a World, and the
// finished World replaces the one in the shared State before the network file is written.
// Interfaces are read before cameras, because a camera must name, or is given, an interface that
// exists. Camera settings pass as key and text through applyCameraSetting; finishCamera then fills
// gaps and checks fields against each other. Rejected input leaves through bad, so a half-read
// World does not reach the State.
const char* const kUrlForms[] = {"local", "zip", "file", "file-zip", "local-bad", "file-missing"};
const char* const kModules[] = {"system", "interface", "device", "camera", "stream", "buffer"};

struct PixelFormatName
{
    const char* name;
    uint32_t value;
    uint32_t bytes;
};
// The pixelFormat setting matches a row by name or number, and bytesPerPixel takes the size from
// the same row, so a new row serves both.
const PixelFormatName kPixelFormats[] = {
    {"Mono8", 0x01080001, 1},
    {"Mono16", 0x01100007, 2},
    {"RGB8", 0x02180014, 3},
    {"BayerRG8", 0x01080009, 1},
};

// [[noreturn]] lets helpers such as toIp and jsonText end with a call to bad instead of a return
// value; it holds only as long as fail does not return.
[[noreturn]] void bad(const std::string& text)
{
    fail(GC_ERR_INVALID_PARAMETER, text);
}

// Takes an address as parseIp reads it or, failing that, a plain number of at most 32 bits. The
// first octet is the highest byte, so 3232238081 stands for 192.168.10.1.
uint32_t toIp(const std::string& key, const std::string& value)
{
    uint32_t ip;
    uint64_t n;
    if (parseIp(value, &ip))
        return ip;
    if (parseUint(value, &n) && n <= 0xFFFFFFFFu)
        return uint32_t(n);
    bad("invalid address for '" + key + "': " + value);
}

// The limit is inclusive: with a max of 65535, 65535 passes and 65536 is refused. Callers that
// narrow the result to uint32_t depend on it.
uint64_t toUint(const std::string& key, const std::string& value, uint64_t max)
{
    uint64_t n;
    if (!parseUint(value, &n) || n > max)
        bad("invalid number for '" + key + "': " + value);
    return n;
}

bool toBool(const std::string& key, const std::string& value)
{
    if (value == "true" || value == "1")
        return true;
    if (value == "false" || value == "0")
        return false;
    bad("invalid flag for '" + key + "': " + value);
}

// Turns a scalar into the text form applyCameraSetting expects, so 640 and "640" in the JSON mean
// the same. Null, arrays and objects are refused.
std::string jsonText(const nlohmann::json& v)
{
    if (v.is_string())
        return v.get<std::string>();
    if (v.is_boolean())
        return v.get<bool>() ? "true" : "false";
    if (v.is_number_unsigned() || v.is_number_integer())
        return v.dump();
    if (v.is_number_float())
    {
        // The stream's default precision keeps six significant digits: 12.345678 becomes
        // "12.3457", and 30.0 becomes "30", which the integer settings can read too.
        std::ostringstream s;
        s << v.get<double>();
        return s.str();
    }
    bad("unexpected value " + v.dump());
}

// Accepts one form or a non-empty array of forms; order and repeats are kept. The names are
// checked after either branch has filled the list, so both spellings meet the same test.
UrlForms parseUrlForms(const nlohmann::json& v)
{
    UrlForms forms;
    if (v.is_string())
    {
        forms.push_back(v.get<std::string>());
    }
    else if (v.is_array() && !v.empty())
    {
        for (const auto& f : v)
        {
            if (!f.is_string())
                bad("URL forms are texts");
            forms.push_back(f.get<std::string>());
        }
    }
    else
    {
        bad("invalid URL form " + v.dump());
    }
    for (const auto& f : forms)
    {
        bool known = false;
        for (const char* k : kUrlForms)
            known = known || f == k;
        if (!known)
            bad("unknown URL form '" + f + "'");
    }
    return forms;
}

// A module given here replaces the whole list stored for it in out. 'system' and 'interface' can
// be set only for the world, so they are refused at camera level.
void parseUrls(const nlohmann::json& v, std::map<std::string, UrlForms>& out, bool cameraLevel)
{
    if (!v.is_object())
        bad("'urls' must be an object");
    for (auto it = v.begin(); it != v.end(); ++it)
    {
        bool known = false;
        for (const char* m : kModules)
            known = known || it.key() == m;
        if (!known || (cameraLevel && (it.key() == "system" || it.key() == "interface")))
            bad("unknown module '" + it.key() + "' in 'urls'");
        out[it.key()] = parseUrlForms(it.value());
    }
}

// Completes a camera once its settings are in, then checks it against w. The vendor is inherited
// from the world, while model and version have fixed defaults. Adding the camera to w.cameras is
// left to the caller, and the duplicate test at the end relies on it not being in the list yet.
void finishCamera(Camera& cam, World& w)
{
    if (cam.serial.empty())
        bad("a camera needs a 'serial'");
    if (cam.id.empty())
        cam.id = "SimGev-" + cam.serial;
    if (cam.vendor.empty())
        cam.vendor = w.vendor;
    if (cam.model.empty())
        cam.model = "KXG-100";
    if (cam.version.empty())
        cam.version = "1.0.0";
    if (cam.interfaceId.empty())
    {
        // A camera without an 'interface' setting joins the first configured one; front() on an
        // empty list would be undefined, hence the test.
        if (w.interfaces.empty())
            bad("camera '" + cam.serial + "' has no interface");
        cam.interfaceId = w.interfaces.front()->id;
    }
    if (!w.findInterface(cam.interfaceId))
        bad("camera '" + cam.serial + "': unknown interface '" + cam.interfaceId + "'");
    // Zero means that no MAC was given. With nextSerial at 5 the camera gets 02:4b:58:10:00:05.
    if (cam.mac == 0)
        cam.mac = 0x024B58100000ULL + w.nextSerial;
    // Advances for cameras with an explicit MAC too, so a generated address depends on how many
    // cameras came this far before, not on how many lacked one.
    ++w.nextSerial;
    // The size is compared with its limits here and not per setting, because width may be applied
    // before widthMax.
    if (cam.width == 0 || cam.height == 0 || cam.width > cam.widthMax || cam.height > cam.heightMax)
        bad("camera '" + cam.serial + "': invalid image size");
    for (const auto& c : w.cameras)
        if (c->id == cam.id || c->serial == cam.serial)
            bad("camera '" + cam.serial + "' is configured twice");
}

std::shared_ptr<Camera> cameraFromJson(const nlohmann::json& j, World& w)
{
    if (!j.is_object())
        bad("a camera must be an object");
    auto cam = std::make_shared<Camera>();
    // nlohmann::json walks the keys in sorted order, not in file order, so no setting may rely on
    // an earlier one.
    for (auto it = j.begin(); it != j.end(); ++it)
    {
        if (it.key() == "urls")
            parseUrls(it.value(), cam->urls, true);
        else
            applyCameraSetting(*cam, it.key(), jsonText(it.value()));
    }
    finishCamera(*cam, w);
    return cam;
}

} // namespace

// ---------------------------------------------------------------- camera

uint32_t Camera::bytesPerPixel() const
{
    for (const auto& p : kPixelFormats)
        if (p.value == pixelFormat)
            return p.bytes;
    // A format outside the table counts as one byte per pixel.
    return 1;
}

uint64_t Camera::imageSize() const
{
    // Widening the first factor makes the whole product 64-bit: 65535 x 65535 x 3 is 12884508675,
    // which 32 bits cannot hold.
    return uint64_t(width) * height * bytesPerPixel();
}

uint64_t Camera::payloadSize() const
{
    uint64_t size = imageSize();
    // Chunk geometry counts only while chunk mode is on. A 320 x 240 RGB8 image has 230400 bytes,
    // 230408 in chunk mode and 230440 with geometry as well.
    if (chunkMode)
        size += 8 + (chunkGeometry ? 24 + 8 : 0);
    return size;
}

uint8_t Camera::fillByte(uint64_t a) const
{
    if (!hashFill)
        return 0;
    // The multiplication carries low input bits upwards and the shift keeps the top byte, so the
    // same a and seed give the same value every time. When a ^ fillSeed is 1 the result is 0x9E;
    // when a equals fillSeed it is 0.
    return uint8_t(((a ^ fillSeed) * 0x9E3779B97F4A7C15ULL) >> 56);
}

// Applies one setting from its text form; an unknown key or a bad value ends in bad. The value is
// checked before it is stored, so a refused setting leaves the camera as it was.
void applyCameraSetting(Camera& cam, const std::string& key, const std::string& value)
{
    // Longer text is refused here, whereas model, vendor, version and manufacturerInfo below are
    // cut without an error. size() counts bytes, so a name with UTF-8 accents reaches 16 sooner.
    auto text16 = [&](std::string& field)
    {
        if (value.size() > 16)
            bad("'" + key + "' holds at most 16 characters");
        field = value;
    };
    if (key == "serial")
        text16(cam.serial);
    else if (key == "id")
        cam.id = value;
    else if (key == "model")
        cam.model = value.substr(0, 31);
    else if (key == "vendor")
        cam.vendor = value.substr(0, 31);
    else if (key == "version")
        cam.version = value.substr(0, 31);
    else if (key == "manufacturerInfo")
        cam.manufacturerInfo = value.substr(0, 47);
    else if (key == "userName")
        text16(cam.userName);
    else if (key == "interface")
        cam.interfaceId = value;
    else if (key == "mac")
    {
        uint64_t mac;
        // The plain number is tried only when parseMac refuses the text, and it must fit the 48
        // bits of a MAC.
        if (!parseMac(value, &mac) && !(parseUint(value, &mac) && mac <= 0xFFFFFFFFFFFFULL))
            bad("invalid MAC address: " + value);
        cam.mac = mac;
    }
    else if (key == "ip")
        cam.ip = toIp(key, value);
    else if (key == "mask")
        cam.mask = toIp(key, value);
    else if (key == "gateway")
        cam.gateway = toIp(key, value);
    else if (key == "persistentAddress")
        cam.persistentAddress = toIp(key, value);
    else if (key == "persistentMask")
        cam.persistentMask = toIp(key, value);
    else if (key == "persistentGateway")
        cam.persistentGateway = toIp(key, value);
    else if (key == "dhcp")
        cam.dhcp = toBool(key, value);
    else if (key == "persistentIp")
        cam.persistentIp = toBool(key, value);
    else if (key == "held")
        cam.held = toBool(key, value);
    else if (key == "chunkMode")
        cam.chunkMode = toBool(key, value);
    else if (key == "chunkGeometry")
        cam.chunkGeometry = toBool(key, value);
    else if (key == "chunkLayoutIds")
        cam.chunkLayoutIds = toBool(key, value);
    else if (key == "definesPayloadSize")
        cam.definesPayloadSize = toBool(key, value);
    else if (key == "sending")
        cam.sending = toBool(key, value);
    else if (key == "width")
        cam.width = uint32_t(toUint(key, value, 65535));
    else if (key == "height")
        cam.height = uint32_t(toUint(key, value, 65535));
    else if (key == "widthMax")
        cam.widthMax = uint32_t(toUint(key, value, 65535));
    else if (key == "heightMax")
        cam.heightMax = uint32_t(toUint(key, value, 65535));
    else if (key == "offsetX")
        cam.offsetX = uint32_t(toUint(key, value, 65535));
    else if (key == "offsetY")
        cam.offsetY = uint32_t(toUint(key, value, 65535));
    else if (key == "exposureRaw")
        cam.exposureRaw = uint32_t(toUint(key, value, 100000000));
    else if (key == "frameRate")
    {
        char* end = nullptr;
        double rate = std::strtod(value.c_str(), &end);
        // strtod stops at the first character it cannot use, so *end must be the terminator:
        // "30fps" is refused. Empty text needs its own test, as end then points at the terminator
        // as well. The negated range also refuses NaN, whose comparisons are false.
        if (value.empty() || end == nullptr || *end != 0 || !(rate >= 0.0 && rate <= 10000.0))
            bad("invalid frame rate: " + value);
        cam.frameRate = rate;
    }
    else if (key == "chunkPayloadType")
    {
        uint64_t t = toUint(key, value, 1000);
        if (t != PAYLOAD_TYPE_CHUNK_DATA && t != PAYLOAD_TYPE_JPEG)
            bad("chunkPayloadType is 4 or 5");
        cam.chunkPayloadType = uint32_t(t);
    }
    else if (key == "pixelFormat")
    {
        uint64_t n = 0;
        bool numeric = parseUint(value, &n);
        bool found = false;
        // Names must match exactly, case included. The numeric match means that the pixelFormat
        // number printed by cameraStateJson can be fed back as a setting.
        for (const auto& p : kPixelFormats)
            if (value == p.name || (numeric && n == p.value))
            {
                cam.pixelFormat = p.value;
                found = true;
            }
        if (!found)
            bad("unsupported pixel format: " + value);
    }
    else if (key == "description")
    {
        // Checked here so that "set" cannot leave a camera without a readable description.
        std::error_code ec;
        // Stored as an absolute path, so a later change of the working directory does not point it
        // elsewhere. If that conversion fails, the text is tested and kept as given.
        auto absolute = std::filesystem::absolute(value, ec);
        std::string path = ec ? value : absolute.string();
        if (value.empty() || !isReadableFile(path))
            bad("description not readable: " + value);
        cam.descriptionPath = path;
    }
    else if (key == "registerFill")
    {
        if (value == "zero")
        {
            cam.hashFill = false;
        }
        else if (value.compare(0, 5, "hash:") == 0)
        {
            // The five characters of "hash:" are skipped, so "hash:42" gives seed 42. Choosing
            // 'zero' keeps the old seed stored, but fillByte then ignores it.
            uint64_t seed;
            if (!parseUint(value.substr(5), &seed))
                bad("invalid registerFill seed: " + value);
            cam.hashFill = true;
            cam.fillSeed = seed;
        }
        else
        {
            bad("registerFill is 'zero' or 'hash:SEED'");
        }
    }
    else
    {
        bad("unknown camera setting '" + key + "'");
    }
}

bool isReachable(const Camera& cam, const InterfaceConfig& iface)
{
    if (!cam.present || cam.ip == 0)
        return false;
    return (cam.ip & iface.mask) == (iface.ip & iface.mask);
}

void rebootCamera(Camera& cam, const InterfaceConfig* iface)
{
    if (cam.persistentIp)
    {
        cam.ip = cam.persistentAddress;
        cam.mask = cam.persistentMask;
        cam.gateway = cam.persistentGateway;
    }
    else if (cam.dhcp && iface != nullptr)
    {
        // The simulated DHCP server leases the host number 100 + the low 7 bits of the MAC.
        cam.ip = (iface->ip & iface->mask) | ((100 + (cam.mac & 0x7F)) & ~iface->mask);
        cam.mask = iface->mask;
        cam.gateway = iface->gateway;
    }
    else
    {
        // Takes the low 16 bits of the MAC but forces the lowest bit of the third octet to 1, so
        // that octet is never 0. A MAC ending in 00:02 gives 169.254.1.2.
        cam.ip = 0xA9FE0000u | uint32_t((cam.mac & 0xFEFF) | 0x0100); // 169.254.x.y
        cam.mask = 0xFFFF0000u;
        cam.gateway = 0;
    }
    // Holds for all three address choices, even if a setting had turned sending off.
    cam.sending = true;
}

// ---------------------------------------------------------------- world

std::shared_ptr<InterfaceConfig> World::findInterface(const std::string& key) const
{
    for (const auto& i : interfaces)
        if (i->id == key)
            return i;
    return nullptr;
}

// The key may be an id or a serial; the first camera in the list that matches either wins, and
// null means that none does.
std::shared_ptr<Camera> World::findCamera(const std::string& key) const
{
    for (const auto& c : cameras)
        if (c->id == key || c->serial == key)
            return c;
    return nullptr;
}

// A camera's entry replaces the world's list for that module; the two are not merged. Without an
// entry in either, the module is served as "local". Lists read by parseUrls have at least one
// form, because parseUrlForms refuses an empty array.
UrlForms World::urlForms(const std::string& module, const Camera* camera) const
{
    if (camera != nullptr)
    {
        auto it = camera->urls.find(module);
        if (it != camera->urls.end())
            return it->second;
    }
    auto it = urls.find(module);
    if (it != urls.end())
        return it->second;
    return {"local"};
}

namespace
{

// Parses a JSON text nested at most kMaxJsonDepth levels; what names it in the error.
nlohmann::json parseJson(const std::string& text, const char* what)
{
    // Deeper values would make the recursive printing and copying of error texts overflow
    // the stack; a configuration needs five levels.
    constexpr int kMaxJsonDepth = 32;
    bool tooDeep = false;
    nlohmann::json j;
    try
    {
        j = nlohmann::json::parse(
            text,
            [&tooDeep](int depth, nlohmann::json::parse_event_t, nlohmann::json&)
            {
                if (depth > kMaxJsonDepth)
                    tooDeep = true;
                // Returning false makes the parser drop the value and read on, so nothing deeper
                // is built and the error can be raised after parsing.
                return !tooDeep;
            });
    }
    catch (const nlohmann::json::exception& e)
    {
        bad(std::string("malformed ") + what + ": " + e.what());
    }
    if (tooDeep)
        bad(std::string("malformed ") + what + ": nested more than " +
            std::to_string(kMaxJsonDepth) + " levels deep");
    return j;
}

} // namespace

// Reads in three passes, whatever the order of the keys: world settings, interfaces, cameras.
// Cameras come last because finishCamera takes the vendor and the interface from the World.
std::shared_ptr<World> parseWorld(const std::string& text, const std::string& sourcePath)
{
    nlohmann::json j = parseJson(text, "configuration");
    if (!j.is_object())
        bad("the configuration must be a JSON object");
    auto w = std::make_shared<World>();
    w->sourcePath = sourcePath;
    try
    {
        for (auto it = j.begin(); it != j.end(); ++it)
        {
            const std::string& k = it.key();
            const auto& v = it.value();
            // Unlike camera and interface values, these must be JSON strings: get<std::string>
            // throws on a number, and the handler below reports that as an invalid configuration.
            if (k == "vendor")
                w->vendor = v.get<std::string>();
            else if (k == "model")
                w->model = v.get<std::string>();
            else if (k == "version")
                w->version = v.get<std::string>();
            else if (k == "tlType")
                w->tlType = v.get<std::string>();
            else if (k == "id")
                w->id = v.get<std::string>();
            else if (k == "displayName")
                w->displayName = v.get<std::string>();
            else if (k == "urls")
                parseUrls(v, w->urls, false);
            else if (k != "interfaces" && k != "cameras")
                bad("unknown setting '" + k + "'");
        }
        if (j.contains("interfaces"))
        {
            if (!j["interfaces"].is_array())
                bad("'interfaces' must be an array");
            for (const auto& ij : j["interfaces"])
            {
                if (!ij.is_object())
                    bad("an interface must be an object");
                auto ifc = std::make_shared<InterfaceConfig>();
                for (auto it = ij.begin(); it != ij.end(); ++it)
                {
                    const std::string& k = it.key();
                    std::string v = jsonText(it.value());
                    if (k == "id")
                        ifc->id = v;
                    else if (k == "displayName")
                        ifc->displayName = v;
                    else if (k == "ip")
                        ifc->ip = toIp(k, v);
                    else if (k == "mask")
                        ifc->mask = toIp(k, v);
                    else if (k == "gateway")
                        ifc->gateway = toIp(k, v);
                    else if (k == "mac")
                    {
                        // Only parseMac is tried here, without the fallback to a plain number that
                        // cameras have.
                        if (!parseMac(v, &ifc->mac))
                            bad("invalid MAC address: " + v);
                    }
                    else
                        bad("unknown interface setting '" + k + "'");
                }
                if (ifc->id.empty())
                    bad("an interface needs an 'id'");
                // Cameras refer to interfaces by id and findInterface returns the first match, so
                // a second one with the same id could not be found.
                if (w->findInterface(ifc->id))
                    bad("interface '" + ifc->id + "' is configured twice");
                if (ifc->displayName.empty())
                    ifc->displayName = ifc->id + " (" + ipToString(ifc->ip) + ")";
                // Computed before the push, so without a given MAC the first interface gets
                // 02:4b:58:00:00:01 and the second 02:4b:58:00:00:02.
                if (ifc->mac == 0)
                    ifc->mac = 0x024B58000000ULL + w->interfaces.size() + 1;
                w->interfaces.push_back(ifc);
            }
        }
        if (j.contains("cameras"))
        {
            if (!j["cameras"].is_array())
                bad("'cameras' must be an array");
            // Each camera is added before the next is read, so the duplicate test in finishCamera
            // sees all earlier ones.
            for (const auto& cj : j["cameras"])
                w->cameras.push_back(cameraFromJson(cj, *w));
        }
    }
    catch (const nlohmann::json::exception& e)
    {
        bad(std::string("invalid configuration: ") + e.what());
    }
    return w;
}

// Checks the camera against w and advances w.nextSerial, but does not add it; a caller that wants
// it in the world must push it to w.cameras.
std::shared_ptr<Camera> parseCamera(const std::string& text, World& w)
{
    return cameraFromJson(parseJson(text, "camera"), w);
}

// Goes through parseWorld like a file, so the demo obeys the same rules and defaults; the first
// camera's id, for example, becomes SimGev-KX0001.
std::shared_ptr<World> demoWorld()
{
    const char* demo = R"({
      "interfaces": [
        {"id": "SimIf0", "ip": "192.168.10.1", "mask": "255.255.255.0", "mac": "02:4b:58:00:00:01"},
        {"id": "SimIf1", "ip": "10.20.0.1", "mask": "255.255.0.0", "mac": "02:4b:58:00:00:02"}
      ],
      "cameras": [
        {"serial": "KX0001", "interface": "SimIf0", "mac": "02:4b:58:10:00:01",
         "ip": "192.168.10.11", "mask": "255.255.255.0", "persistentIp": true,
         "persistentAddress": "192.168.10.11", "persistentMask": "255.255.255.0",
         "userName": "LineCam"},
        {"serial": "KX0002", "interface": "SimIf0", "mac": "02:4b:58:10:00:02",
         "ip": "169.254.7.2", "mask": "255.255.0.0"},
        {"serial": "KX0003", "interface": "SimIf0", "mac": "02:4b:58:10:00:03",
         "ip": "192.168.10.13", "mask": "255.255.255.0", "held": true},
        {"serial": "KX0004", "interface": "SimIf1", "mac": "02:4b:58:10:00:04",
         "ip": "10.20.0.104", "mask": "255.255.0.0", "gateway": "10.20.0.1", "dhcp": true},
        {"serial": "KX0005", "interface": "SimIf1", "mac": "02:4b:58:10:00:05",
         "model": "KXC-200", "ip": "10.20.0.15", "mask": "255.255.0.0", "persistentIp": true,
         "persistentAddress": "10.20.0.15", "persistentMask": "255.255.0.0",
         "persistentGateway": "10.20.0.1", "pixelFormat": "RGB8", "width": 320, "height": 240}
      ]
    })";
    // The empty source path equals the empty path in loadWorld, so a second load without force
    // keeps the demo world and the changes made to it.
    return parseWorld(demo, "");
}

// ordered_json keeps the keys in the order of assignment; nlohmann::json would sort them.
std::string cameraStateJson(const Camera& cam, const World& w)
{
    nlohmann::ordered_json j;
    j["id"] = cam.id;
    j["serial"] = cam.serial;
    j["vendor"] = cam.vendor;
    j["model"] = cam.model;
    j["interface"] = cam.interfaceId;
    j["present"] = cam.present;
    j["mac"] = macToString(cam.mac);
    j["ip"] = ipToString(cam.ip);
    j["mask"] = ipToString(cam.mask);
    j["gateway"] = ipToString(cam.gateway);
    j["dhcp"] = cam.dhcp;
    j["persistentIp"] = cam.persistentIp;
    j["persistentAddress"] = ipToString(cam.persistentAddress);
    j["persistentMask"] = ipToString(cam.persistentMask);
    j["persistentGateway"] = ipToString(cam.persistentGateway);
    j["userName"] = cam.userName;
    j["held"] = cam.held;
    auto iface = w.findInterface(cam.interfaceId);
    // applyCameraSetting stores an interface id without looking it up, so the lookup can give
    // null; the camera then counts as unreachable.
    j["reachable"] = iface ? isReachable(cam, *iface) : false;
    j["open"] = cam.openedBy != nullptr;
    j["width"] = cam.width;
    j["height"] = cam.height;
    j["pixelFormat"] = cam.pixelFormat;
    j["payloadSize"] = cam.payloadSize();
    j["frameRate"] = cam.frameRate;
    j["chunkMode"] = cam.chunkMode;
    j["chunkPayloadType"] = cam.chunkPayloadType;
    j["ccp"] = cam.ccp;
    return j.dump();
}

// ---------------------------------------------------------------- loading

void loadWorld(const std::string& path, bool force)
{
    State& st = state();
    std::string p = path;
    if (p.empty())
    {
        const char* env = std::getenv(SIMGEV_CONFIG_VARIABLE);
        if (env != nullptr)
            p = env;
    }
    // Only the path text is compared, so a file edited in place is read again only with force.
    if (!force && st.world && st.world->sourcePath == p)
        return;
    // The new world is built completely before it goes into the State, so an unreadable or invalid
    // file leaves the old one in use.
    std::shared_ptr<World> w;
    if (p.empty())
    {
        w = demoWorld();
    }
    else
    {
        const Bytes text = readFile(p, "the configuration");
        w = parseWorld(std::string(text.begin(), text.end()), p);
    }
    st.world = w;
    forgetOutsideDescriptions();
    traceLine("configuration loaded from " + (p.empty() ? std::string("the demo topology") : p));
    // Takes the world from the State, so it must follow the assignment above.
    publishNetwork();
}

void publishNetwork()
{
    const char* path = std::getenv(SIMGEV_NETWORK_FILE_VARIABLE);
    if (path == nullptr || *path == 0 || !state().world)
        return;
    const World& w = *state().world;
    std::string text;
    for (const auto& i : w.interfaces)
        text += "interface " + i->id + " " + ipToString(i->ip) + " " + ipToString(i->mask) + "\n";
    for (const auto& c : w.cameras)
        if (c->present)
            text += "camera " + c->id + " " + c->interfaceId + " " + ipToString(c->ip) + " " +
                    ipToString(c->mask) + "\n";
    // Written beside it and renamed: a reader sees the whole old network or the whole new one.
    const std::string written = std::string(path) + ".new";
    std::ofstream out(written, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing flushes the buffered text, so the test of out below also sees a late write error;
    // otherwise a cut file could be renamed into place.
    out.close();
    if (!out || std::rename(written.c_str(), path) != 0)
        traceLine("the network cannot be written to " + std::string(path));
}

namespace
{
// Null until tempDirectory first succeeds. The string is on the heap and is not deleted, so the
// exit handler can still read it.
std::string* g_tempDir = nullptr;
void removeTempDir()
{
    if (g_tempDir != nullptr)
    {
        std::error_code ec;
        // A failed removal goes into ec and is ignored; an exception leaving an exit handler would
        // end the process through std::terminate.
        std::filesystem::remove_all(*g_tempDir, ec);
    }
}
} // namespace

// Creates the folder on the first call, under TMPDIR or else /tmp, and returns the same path
// afterwards. After a failure g_tempDir is still null, so the next call tries again.
std::string tempDirectory()
{
    if (g_tempDir == nullptr)
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern =
            std::string(base != nullptr && *base != 0 ? base : "/tmp") + "/simgev-XXXXXX";
        // mkdtemp overwrites the X characters in place, so it needs a writable, zero-terminated
        // buffer, from which the final name is read back.
        std::vector<char> buf(pattern.begin(), pattern.end());
        buf.push_back(0);
        if (mkdtemp(buf.data()) == nullptr)
            fail(GC_ERR_IO, "cannot create a temporary folder");
        g_tempDir = new std::string(buf.data());
        // Registered only once, as later calls skip this block.
        std::atexit(removeTempDir);
    }
    return *g_tempDir;
}

} // namespace simgev
