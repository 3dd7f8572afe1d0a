// Ports and the GenICam descriptions served through them.
#include "tests/sim/SimGevSupport.h"

#include <pugixml.hpp>

#include <cstdio>
#include <filesystem>
#include <map>
#include <set>

namespace
{

// What one port is expected to say about itself, next to its handle. portName is also the name of
// the Port node in that module's description, which ties the register checks to the right port.
struct Module
{
    const char* portName;
    const char* moduleName;
    PORT_HANDLE port;
};

class SimGevDescriptionTest : public SimGevTest
{
protected:
    // Opens one module of every kind on camera KX0001.
    std::vector<Module> openAll()
    {
        // Each handle is opened from the one before it: interface, device, stream, then buffer.
        IF_HANDLE iface = openInterface("SimIf0");
        DEV_HANDLE dev = openDevice(iface, "SimGev-KX0001", DEVICE_ACCESS_CONTROL);
        DS_HANDLE ds = nullptr;
        // This method returns a value, so the checks are EXPECT; ASSERT can only be used in
        // functions that return void.
        EXPECT_EQ(GC_ERR_SUCCESS, api.DevOpenDataStream(dev, "Stream0", &ds));
        BUFFER_HANDLE buf = nullptr;
        EXPECT_EQ(GC_ERR_SUCCESS, api.DSAllocAndAnnounceBuffer(ds, 4096, nullptr, &buf));
        // The order is fixed: other tests pick modules by index, with 0 for the system, 3 for the
        // camera itself and 5 for the buffer. The device appears twice, once as the local module
        // and once as the remote port reached through it.
        return {{"TLPort", "TLSystem", system},     {"InterfacePort", "TLInterface", iface},
                {"DevicePort", "TLDevice", dev},    {"Device", "Device", remotePort(dev)},
                {"StreamPort", "TLDataStream", ds}, {"BufferPort", "TLBuffer", buf}};
    }

    std::string portInfo(PORT_HANDLE port, PORT_INFO_CMD cmd)
    {
        // The lambda fixes the port and the command and leaves type, buffer and size to the shared
        // helper.
        return infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                          { return api.GCGetPortInfo(port, cmd, t, b, s); });
    }
    bool portFlag(PORT_HANDLE port, PORT_INFO_CMD cmd)
    {
        // The type is passed as well, because a flag has to be reported as BOOL8 and not merely
        // have the right value.
        return infoValue<bool8_t>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                  { return api.GCGetPortInfo(port, cmd, t, b, s); },
                                  INFO_DATATYPE_BOOL8);
    }
};

TEST_F(SimGevDescriptionTest, PortsAnswerTheirNamesAndModules)
{
    for (const auto& m : openAll())
    {
        SCOPED_TRACE(m.portName);
        EXPECT_EQ(m.portName, portInfo(m.port, PORT_INFO_PORTNAME));
        EXPECT_EQ(m.moduleName, portInfo(m.port, PORT_INFO_MODULE));
        EXPECT_EQ("GEV", portInfo(m.port, PORT_INFO_TLTYPE));
        // Only the camera's own port is big-endian; the five local modules are little-endian. Both
        // flags are checked, as they are separate queries that could disagree.
        bool remote = std::string(m.portName) == "Device";
        EXPECT_EQ(remote, portFlag(m.port, PORT_INFO_BIG_ENDIAN));
        EXPECT_EQ(!remote, portFlag(m.port, PORT_INFO_LITTLE_ENDIAN));
        EXPECT_TRUE(portFlag(m.port, PORT_INFO_ACCESS_READ));
        EXPECT_FALSE(portFlag(m.port, PORT_INFO_ACCESS_NA));
        uint32_t urls = 0;
        EXPECT_EQ(GC_ERR_SUCCESS, api.GCGetNumPortURLs(m.port, &urls));
        EXPECT_EQ(1u, urls);
    }
}

TEST_F(SimGevDescriptionTest, PortIdsNameTheirModules)
{
    auto modules = openAll();
    EXPECT_EQ("SimGevTL", portInfo(modules[0].port, PORT_INFO_ID));
    EXPECT_EQ("SimIf0", portInfo(modules[1].port, PORT_INFO_ID));
    EXPECT_EQ("SimGev-KX0001", portInfo(modules[2].port, PORT_INFO_ID));
    EXPECT_EQ("SimGev-KX0001", portInfo(modules[3].port, PORT_INFO_ID))
        << "the remote port answers the device ID";
    EXPECT_EQ("Stream0", portInfo(modules[4].port, PORT_INFO_ID));
    // A buffer has no configured name, so its ID is its base address in upper-case hexadecimal
    // without a prefix: a buffer at 0x7F12AB00 would answer "7F12AB00".
    void* base = nullptr;
    size_t size = sizeof(base);
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSGetBufferInfo(modules[4].port, modules[5].port,
                                                  BUFFER_INFO_BASE, nullptr, &base, &size));
    char hex[32];
    // The pointer goes through uintptr_t to unsigned long long, the type that the %llX format
    // requires.
    std::snprintf(hex, sizeof(hex), "%llX",
                  static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(base)));
    EXPECT_EQ(hex, portInfo(modules[5].port, PORT_INFO_ID));
}

// Every pointer element names a node; every plain register on the module's port is readable.
void checkDescription(SimGevTest* test, GenTLApi& api, PORT_HANDLE port,
                      const std::string& portName, const std::string& xml)
{
    (void)test;
    pugi::xml_document doc;
    auto parsed = doc.load_string(xml.c_str());
    // A failed ASSERT leaves only this helper, so the caller's loop still goes on to the next
    // module.
    ASSERT_TRUE(parsed) << parsed.description();
    pugi::xml_node root = doc.child("RegisterDescription");
    ASSERT_TRUE(root);
    EXPECT_STREQ("http://www.genicam.org/GenApi/Version_1_1", root.attribute("xmlns").value());
    EXPECT_STREQ("1", root.attribute("SchemaMajorVersion").value());
    EXPECT_STREQ("1", root.attribute("SchemaMinorVersion").value());
    for (const char* a :
         {"ModelName", "VendorName", "StandardNameSpace", "SchemaSubMinorVersion", "MajorVersion",
          "MinorVersion", "SubMinorVersion", "ProductGuid", "VersionGuid"})
        EXPECT_TRUE(root.attribute(a)) << a;
    // Nodes are kept by name so that references can be looked up wherever they stand in the
    // document. emplace reports false for a name already present, which is how duplicates are
    // caught.
    std::map<std::string, pugi::xml_node> nodes;
    for (auto n : root.children())
    {
        std::string name = n.attribute("Name").value();
        EXPECT_FALSE(name.empty()) << n.name();
        EXPECT_TRUE(nodes.emplace(name, n).second) << "duplicate node " << name;
    }
    // These checks come before the use of operator[] below, which would add an empty node for a
    // missing name.
    ASSERT_TRUE(nodes.count("Root"));
    ASSERT_TRUE(nodes.count(portName));
    EXPECT_STREQ("Port", nodes[portName].name());
    // References.
    std::function<void(pugi::xml_node)> walk = [&](pugi::xml_node n)
    {
        for (auto c : n.children())
        {
            std::string tag = c.name();
            // Pointer elements are recognised by spelling, a small p followed by a capital:
            // pFeature and pPort match, while a tag such as "port" does not. The cast is needed
            // because isupper is undefined for negative char values.
            if (tag.size() > 1 && tag[0] == 'p' && std::isupper(static_cast<unsigned char>(tag[1])))
            {
                EXPECT_TRUE(nodes.count(c.text().get())) << tag << " -> " << c.text().get();
            }
            // Pointers can stand at any depth, so the walk calls itself; that is why it is a
            // std::function with a name and not a plain auto lambda.
            walk(c);
        }
    };
    walk(root);
    // Registers of the main port.
    int checked = 0;
    for (auto& entry : nodes)
    {
        pugi::xml_node n = entry.second;
        std::string kind = n.name();
        if (kind != "IntReg" && kind != "MaskedIntReg" && kind != "StringReg" && kind != "FloatReg")
            continue;
        // Skipped are registers behind another port, those whose address also depends on an index,
        // and those without a fixed length, because the address and size of such a register cannot
        // be taken from its own text alone.
        if (std::string(n.child_value("pPort")) != portName || n.child("pIndex") ||
            !n.child("Length"))
            continue;
        // Base 0 lets stoull take decimal and prefixed hexadecimal alike: "0x1A" gives 26 and "26"
        // does too.
        uint64_t address = std::stoull(n.child_value("Address"), nullptr, 0);
        size_t length = std::stoull(n.child_value("Length"), nullptr, 0);
        std::vector<uint8_t> buf(length);
        size_t size = length;
        std::string access = n.child_value("AccessMode");
        // A write-only register would rightly refuse the read below, so it is left out and not
        // counted.
        if (access == "WO")
            continue;
        EXPECT_EQ(GC_ERR_SUCCESS, api.GCReadPort(port, address, buf.data(), &size)) << entry.first;
        ++checked;
    }
    // Without this the test would pass even if the filters above had skipped all the registers.
    EXPECT_GT(checked, 3);
}

TEST_F(SimGevDescriptionTest, BuiltInDescriptionsAreConsistentWithTheirRegisters)
{
    for (const auto& m : openAll())
    {
        SCOPED_TRACE(m.portName);
        std::string xml = fetchDescription(m.port);
        checkDescription(this, api, m.port, m.portName, xml);
        // Consumers read local descriptions in whole 32-bit words.
        uint64_t address = infoValue<uint64_t>(
            [&](INFO_DATATYPE* t, void* b, size_t* s)
            { return api.GCGetPortURLInfo(m.port, 0, URL_INFO_FILE_REGISTER_ADDRESS, t, b, s); },
            INFO_DATATYPE_UINT64);
        // Rounds up to a multiple of 4: 10 bytes become (10 + 3) / 4 * 4 = 12, and 12 stay 12. The
        // read may thus go up to three bytes past the text and must still succeed.
        size_t words = (xml.size() + 3) / 4 * 4;
        std::vector<char> buf(words);
        size_t size = words;
        EXPECT_EQ(GC_ERR_SUCCESS, api.GCReadPort(m.port, address, buf.data(), &size));
        // Only the text itself is compared; the filling bytes after it are left open.
        EXPECT_EQ(xml, std::string(buf.data(), xml.size()));
    }
}

// Runs the engine's nodemap-dump on a description through its port portName, with the given
// extra arguments, and returns its output, or nothing when the tool fails.
bool dumpWithEngine(const std::string& xml, const std::string& portName, std::string* out,
                    const std::string& extra = "")
{
    // The port name is part of the file name, so the descriptions of different modules do not
    // overwrite each other.
    std::string path = writeTempFile("engine-" + portName + ".xml", xml);
    // The path and port are quoted for the shell, but extra is not, so that it can hold several
    // arguments. Error output is joined to the normal output, so a failing run leaves its messages
    // in out.
    std::string command =
        "'" KX_BIN_DIR "/nodemap-dump' --port '" + portName + "' " + extra + " '" + path + "' 2>&1";
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return false;
    char chunk[4096];
    // The output is read to its end before pclose; a tool that still had text to write could
    // otherwise be stopped by a full or closed pipe.
    for (size_t n; (n = fread(chunk, 1, sizeof(chunk), pipe)) > 0;)
        out->append(chunk, n);
    // pclose gives the exit status, and 0 means that the tool ran and succeeded.
    return pclose(pipe) == 0;
}

TEST_F(SimGevDescriptionTest, EngineReadsEveryBuiltInDescription)
{
    // The tool is a separate program, so a build without it skips the test.
    if (!std::filesystem::exists(KX_BIN_DIR "/nodemap-dump"))
        GTEST_SKIP() << "nodemap-dump is not built";
    // One line start for each module, in the order of openAll, since the loop uses the same index
    // for both. A tab separates the feature's name from its kind, so the name and kind are matched
    // together.
    const char* const features[] = {
        "TLVendorName\tString", "GevInterfaceSubnetIPAddress\tInteger", "ForceIP\tCommand",
        "ExposureTime\tFloat",  "StreamAnnouncedBufferCount\tInteger",  "BufferData\tRegister"};
    auto modules = openAll();
    for (size_t i = 0; i < modules.size(); ++i)
    {
        SCOPED_TRACE(modules[i].portName);
        std::string out;
        EXPECT_TRUE(dumpWithEngine(fetchDescription(modules[i].port), modules[i].portName, &out))
            << out;
        EXPECT_NE(std::string::npos, out.find(features[i])) << out;
    }
}

// Enumeration entries are written as real cameras write them: the engine shows and takes the
// symbols users know ("Mono8", "ExposureEnd").
TEST_F(SimGevDescriptionTest, EngineShowsEnumerationEntriesByTheirSymbols)
{
    if (!std::filesystem::exists(KX_BIN_DIR "/nodemap-dump"))
        GTEST_SKIP() << "nodemap-dump is not built";
    auto modules = openAll();
    std::string out;
    // Both values are given as symbols, so the run also shows that the engine accepts the names
    // and not just the numbers behind them.
    EXPECT_TRUE(dumpWithEngine(fetchDescription(modules[3].port), "Device", &out,
                               "--set PixelFormat=Mono16 --set EventSelector=ExposureEnd"))
        << out;
    // The line breaks at both ends pin the whole line, so a longer symbol that merely starts with
    // Mono16 would not match.
    EXPECT_NE(std::string::npos, out.find("\nPixelFormat\tEnumeration\tMono16\n")) << out;
    EXPECT_NE(std::string::npos, out.find("\nEventSelector\tEnumeration\tExposureEnd\n")) << out;
    EXPECT_EQ(std::string::npos, out.find("EnumEntry")) << out;
}

TEST_F(SimGevDescriptionTest, CameraDescriptionHasTheFeaturesTheLibraryUses)
{
    auto modules = openAll();
    pugi::xml_document doc;
    std::string xml = fetchDescription(modules[3].port);
    ASSERT_TRUE(doc.load_string(xml.c_str()));
    // Two views of the same nodes: the kind of each named feature, and the set of kinds that occur
    // at all.
    std::map<std::string, std::string> kinds;
    std::set<std::string> types;
    for (auto n : doc.child("RegisterDescription").children())
    {
        kinds[n.attribute("Name").value()] = n.name();
        types.insert(n.name());
    }
    for (const char* t :
         {"Integer", "IntReg", "MaskedIntReg", "Boolean", "Command", "Enumeration", "StringReg",
          "Float", "Converter", "FloatReg", "IntSwissKnife", "Register", "Port", "Category"})
        EXPECT_TRUE(types.count(t)) << t;
    const std::pair<const char*, const char*> features[] = {
        {"DeviceVendorName", "StringReg"},
        {"DeviceModelName", "StringReg"},
        {"DeviceSerialNumber", "StringReg"},
        {"DeviceUserID", "StringReg"},
        {"GevCurrentIPConfigurationLLA", "Boolean"},
        {"GevCurrentIPConfigurationDHCP", "Boolean"},
        {"GevCurrentIPConfigurationPersistentIP", "Boolean"},
        {"GevCurrentIPAddress", "Integer"},
        {"GevCurrentSubnetMask", "Integer"},
        {"GevPersistentIPAddress", "Integer"},
        {"GevPersistentSubnetMask", "Integer"},
        {"GevPersistentDefaultGateway", "Integer"},
        {"GevMACAddress", "Integer"},
        {"GevCCP", "Enumeration"},
        {"Width", "Integer"},
        {"Height", "Integer"},
        {"PixelFormat", "Enumeration"},
        {"PayloadSize", "Integer"},
        {"AcquisitionStart", "Command"},
        {"AcquisitionStop", "Command"},
        {"ExposureTime", "Float"},
        {"ChunkModeActive", "Boolean"},
        {"ChunkWidth", "Integer"},
        {"ChunkHeight", "Integer"},
        {"ChunkOffsetX", "Integer"},
        {"ChunkOffsetY", "Integer"},
        {"ChunkPixelFormat", "Enumeration"},
        {"ChunkImage", "Register"},
        {"EventSelector", "Enumeration"},
        {"EventExposureEndTimestamp", "Integer"}};
    // A missing feature gets an empty kind from operator[], so it fails the comparison and its
    // name is printed.
    for (const auto& f : features)
        EXPECT_EQ(f.second, kinds[f.first]) << f.first;
    // The event selector entry for 0x9001 and the event port with that ID.
    pugi::xml_node root = doc.child("RegisterDescription");
    auto selector = root.find_child_by_attribute("Enumeration", "Name", "EventSelector");
    // The entry holds its value in decimal: 0x9001 is 9 * 4096 + 1 = 36865. The port's EventID
    // below is hexadecimal without a prefix, so the same number is written "9001" there.
    bool found = false;
    for (auto e : selector.children("EnumEntry"))
        found = found || std::string(e.child_value("Value")) == "36865";
    EXPECT_TRUE(found);
    EXPECT_STREQ("9001", root.find_child_by_attribute("Port", "Name", "EventPortExposureEnd")
                             .child_value("EventID"));
    // substr(2) drops the "0x" in front of the address. The register must stay at 00E8, as the
    // control tests write the user name there directly.
    EXPECT_STREQ("00E8",
                 std::string(root.find_child_by_attribute("StringReg", "Name", "DeviceUserID")
                                 .child_value("Address"))
                     .substr(2)
                     .c_str());
}

// Every URL form on some module; the system lists a local URL whose read fails, then a
// zipped one.
const char* const kUrlFormsConfig = R"({
      "urls": {"system": ["local-bad", "zip"], "interface": "file", "device": "file-zip",
               "camera": ["file-missing", "local"], "stream": "zip"},
      "interfaces": [{"id": "If", "ip": "192.168.1.1", "mask": "255.255.255.0"}],
      "cameras": [{"serial": "S1", "ip": "192.168.1.2", "mask": "255.255.255.0", "urls": {"buffer": "file"}}]
    })";

TEST_F(SimGevDescriptionTest, UrlFormsAreConfigurablePerModule)
{
    useConfig(kUrlFormsConfig);
    TL_HANDLE tl = openSystem();
    IF_HANDLE iface = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLOpenInterface(tl, "If", &iface));
    // The interface is opened here without the fixture's helper, so its device list is filled by
    // hand before a device is looked up in it.
    ASSERT_EQ(GC_ERR_SUCCESS, api.IFUpdateDeviceList(iface, nullptr, 0));
    DEV_HANDLE dev = openDevice(iface, "SimGev-S1", DEVICE_ACCESS_CONTROL);
    DS_HANDLE ds = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DevOpenDataStream(dev, "Stream0", &ds));
    BUFFER_HANDLE buf = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.DSAllocAndAnnounceBuffer(ds, 64, nullptr, &buf));
    PORT_HANDLE remote = remotePort(dev);

    // How a text is compared. File URLs contain a path that varies between runs, so only their
    // start or a part of them can be fixed.
    enum Match
    {
        Is,
        StartsWith,
        Contains
    };
    auto matches = [](const std::string& text, Match how, const std::string& part)
    {
        return how == Is           ? text == part
               : how == StartsWith ? text.find(part) == 0
                                   : text.find(part) != std::string::npos;
    };
    // One URL of one port: how many URLs the port must list, which of them is checked, and what
    // the URL and the description fetched through it must look like.
    struct Case
    {
        const char* module;
        PORT_HANDLE port;
        size_t urls;  // URLs the port lists
        size_t index; // the URL checked
        int32_t scheme;
        Match urlMatch;
        const char* url;
        Match descriptionMatch;
        const char* description; // what a fetch through the URL gives
        uint64_t urlRegister;    // the camera's register that holds the URL (0: none)
    };
    // A URL that cannot be fetched yields a text in angle brackets instead of a description, so
    // such failures are compared like other results. The camera lists a missing file first and a
    // local URL second, and the buffer row checks a form set on the camera and not at the top
    // level.
    const Case cases[] = {
        {"system", tl, 2, 0, URL_SCHEME_LOCAL, StartsWith, "Local:SimGevSystem.xml;", Is,
         "<read failed -1015>", 0},
        {"system", tl, 2, 1, URL_SCHEME_LOCAL, StartsWith, "Local:SimGevSystem.zip;", Contains,
         "<Port Name=\"TLPort\"", 0},
        {"interface", iface, 1, 0, URL_SCHEME_FILE, StartsWith, "file:///", Contains,
         "<Port Name=\"InterfacePort\"", 0},
        {"device", dev, 1, 0, URL_SCHEME_FILE, Contains, ".zip", Contains,
         "<Port Name=\"DevicePort\"", 0},
        {"camera", remote, 2, 0, URL_SCHEME_FILE, StartsWith, "file:///", StartsWith, "<no file",
         0x0200},
        {"camera", remote, 2, 1, URL_SCHEME_LOCAL, StartsWith, "Local:", Contains,
         "<Port Name=\"Device\"", 0x0400},
        {"stream", ds, 1, 0, URL_SCHEME_LOCAL, StartsWith, "Local:", Contains,
         "<Port Name=\"StreamPort\"", 0},
        {"buffer", buf, 1, 0, URL_SCHEME_FILE, StartsWith, "file://", Contains,
         "<Port Name=\"BufferPort\"", 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(std::string(c.module) + " URL " + std::to_string(c.index));
        auto urls = portUrls(c.port);
        // This must stop the test on a mismatch, because the next line indexes the list.
        ASSERT_EQ(c.urls, urls.size());
        const std::string& url = urls[c.index];
        EXPECT_TRUE(matches(url, c.urlMatch, c.url)) << url;
        EXPECT_EQ(c.scheme, infoValue<int32_t>(
                                [&](INFO_DATATYPE* t, void* b, size_t* s) {
                                    return api.GCGetPortURLInfo(c.port, uint32_t(c.index),
                                                                URL_INFO_SCHEME, t, b, s);
                                },
                                INFO_DATATYPE_INT32));
        const std::string description = fetchDescription(c.port, c.index);
        EXPECT_TRUE(matches(description, c.descriptionMatch, c.description))
            << description.substr(0, 200);
        // The camera also holds its URLs in two registers. They lie 0x0400 - 0x0200 = 512 bytes
        // apart, which is the length read here, so the first read ends where the second URL
        // begins.
        if (c.urlRegister != 0)
        {
            EXPECT_EQ(url, readString(c.port, c.urlRegister, 512));
        }
    }
}

TEST_F(SimGevDescriptionTest, UrlInfoAndSha1OfAZippedLocalUrl)
{
    useConfig(kUrlFormsConfig);
    TL_HANDLE tl = openSystem();
    // Index 1 is the zipped URL, after the one whose read fails; at() throws if the list is
    // shorter.
    const std::string url = portUrls(tl).at(1);
    // One item of the zipped URL's information, of the type of typed.
    auto urlInfo = [&](URL_INFO_CMD cmd, auto typed, INFO_DATATYPE type)
    {
        // The argument typed is used only for its type, which becomes the result type; its value
        // is ignored.
        return infoValue<decltype(typed)>([&](INFO_DATATYPE* t, void* b, size_t* s)
                                          { return api.GCGetPortURLInfo(tl, 1, cmd, t, b, s); },
                                          type);
    };
    auto u64 = [&](URL_INFO_CMD cmd) { return urlInfo(cmd, uint64_t{}, INFO_DATATYPE_UINT64); };
    auto i32 = [&](URL_INFO_CMD cmd) { return urlInfo(cmd, int32_t{}, INFO_DATATYPE_INT32); };
    EXPECT_EQ(URL_SCHEME_LOCAL, i32(URL_INFO_SCHEME));
    EXPECT_EQ(1, i32(URL_INFO_SCHEMA_VER_MAJOR));
    EXPECT_EQ(1, i32(URL_INFO_SCHEMA_VER_MINOR));
    uint64_t address = u64(URL_INFO_FILE_REGISTER_ADDRESS);
    uint64_t size = u64(URL_INFO_FILE_SIZE);
    char expected[128];
    // The URL is rebuilt from the separate answers, so text and numbers must agree. With address
    // 0x1000 and size 0x2A0 it would end in "zip;1000;2A0?SchemaVersion=1.1.0".
    std::snprintf(expected, sizeof(expected),
                  "Local:SimGevSystem.zip;%llX;%llX?SchemaVersion=1.1.0",
                  static_cast<unsigned long long>(address), static_cast<unsigned long long>(size));
    EXPECT_EQ(expected, url);
    EXPECT_EQ("SimGevSystem.zip",
              infoString([&](INFO_DATATYPE* t, void* b, size_t* s)
                         { return api.GCGetPortURLInfo(tl, 1, URL_INFO_FILENAME, t, b, s); }));
    size_t n = 0;
    // The port lists two URLs, so 2 is the first index out of range.
    EXPECT_EQ(GC_ERR_INVALID_INDEX,
              api.GCGetPortURLInfo(tl, 2, URL_INFO_URL, nullptr, nullptr, &n));
    // The local URL whose read fails has no hash.
    EXPECT_EQ(GC_ERR_NOT_AVAILABLE,
              api.GCGetPortURLInfo(tl, 0, URL_INFO_FILE_SHA1_HASH, nullptr, nullptr, &n));
    // The SHA-1 of the zip archive as served, compared with sha1sum.
    std::string archive(size, '\0');
    // got is a separate variable because the call may change it, while size keeps the length that
    // was reported.
    size_t got = size;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCReadPort(tl, address, &archive[0], &got));
    std::string path = writeTempFile("served.zip", archive);
    std::string command = "sha1sum '" + path + "'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(nullptr, pipe);
    // sha1sum prints 40 hexadecimal digits, then the file name. The array may cut a long path, but
    // the digits come first and only they are compared.
    char line[128] = {};
    ASSERT_NE(nullptr, fgets(line, sizeof(line), pipe));
    pclose(pipe);
    uint8_t hash[20] = {};
    INFO_DATATYPE type = 0;
    n = sizeof(hash);
    ASSERT_EQ(GC_ERR_SUCCESS,
              api.GCGetPortURLInfo(tl, 1, URL_INFO_FILE_SHA1_HASH, &type, hash, &n));
    EXPECT_EQ(INFO_DATATYPE_BUFFER, type);
    EXPECT_EQ(20u, n);
    // Two digits for each of 20 bytes and one terminating zero. Each snprintf call writes two
    // digits and a zero, and the next call overwrites that zero.
    char hex[41];
    for (int i = 0; i < 20; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", hash[i]);
    EXPECT_EQ(std::string(line, 40), std::string(hex, 40));
}

TEST_F(SimGevDescriptionTest, OutsideDescriptionIsServedOverFilledRegisters)
{
    std::string xml = "<?xml version=\"1.0\"?><RegisterDescription/>";
    std::string path = writeTempFile("outside.xml", xml);
    // Both cameras use the same outside file. H fills its registers from a hash with seed 7 and
    // serves the text plain; Z fills them with zeros and serves the text zipped.
    useConfig(R"({"interfaces": [{"id": "If", "ip": "10.0.0.1", "mask": "255.0.0.0"}],
                  "cameras": [{"serial": "H", "ip": "10.0.0.2", "mask": "255.0.0.0", "description": ")" +
              path +
              R"(", "registerFill": "hash:7"},
                              {"serial": "Z", "ip": "10.0.0.3", "mask": "255.0.0.0", "description": ")" +
              path + R"(", "registerFill": "zero", "urls": {"camera": "zip"}}]})");
    IF_HANDLE iface = openInterface("If");
    PORT_HANDLE hashed = remotePort(openDevice(iface, "SimGev-H", DEVICE_ACCESS_CONTROL));
    EXPECT_EQ(xml, fetchDescription(hashed));
    EXPECT_EQ(0u, portUrls(hashed)[0].find("Local:outside.xml;"));
    uint8_t bytes[16];
    size_t size = sizeof(bytes);
    const uint64_t base = 0xA000;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCReadPort(hashed, base, bytes, &size));
    // A register not written yet is derived from its address alone: the address is combined with
    // the seed by exclusive or, multiplied, and the top byte of the wrapped 64-bit product is
    // kept. For i = 0 the factor is 0xA000 ^ 7 = 0xA007.
    for (uint64_t i = 0; i < sizeof(bytes); ++i)
        EXPECT_EQ(uint8_t((((base + i) ^ 7) * 0x9E3779B97F4A7C15ULL) >> 56), bytes[i]) << i;
    // Three bytes are written from base + 1 and five are read from base, so the written ones show
    // at indexes 1 to 3. Bytes 0 and 4 must still hold the fill, which shows that the write did
    // not spread to its neighbours.
    uint8_t data[3] = {1, 2, 3};
    size = 3;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCWritePort(hashed, base + 1, data, &size));
    size = 5;
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCReadPort(hashed, base, bytes, &size));
    EXPECT_EQ(uint8_t(((base ^ 7) * 0x9E3779B97F4A7C15ULL) >> 56), bytes[0]);
    EXPECT_EQ(1, bytes[1]);
    EXPECT_EQ(3, bytes[3]);
    EXPECT_EQ(uint8_t((((base + 4) ^ 7) * 0x9E3779B97F4A7C15ULL) >> 56), bytes[4]);

    PORT_HANDLE zero = remotePort(openDevice(iface, "SimGev-Z", DEVICE_ACCESS_CONTROL));
    // Zipping changes the ending in the URL from .xml to .zip, but the fetched description is the
    // same text as before.
    EXPECT_EQ(0u, portUrls(zero)[0].find("Local:outside.zip;"));
    EXPECT_EQ(xml, fetchDescription(zero));
    EXPECT_EQ(0u, readBe32(zero, 0x24));

    // A reload reads the file again.
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLClose(system));
    system = nullptr;
    std::string changed = "<?xml version=\"1.0\"?><RegisterDescription ModelName=\"Other\"/>";
    // The file is rewritten under its old path, which the configuration already names, so a reload
    // without an argument is enough to bring in the new text.
    writeTempFile("outside.xml", changed);
    control("reload");
    EXPECT_EQ(changed, fetchDescription(remotePort(
                           openDevice(openInterface("If"), "SimGev-H", DEVICE_ACCESS_CONTROL))));
}

TEST_F(SimGevDescriptionTest, ZippedOutsideDescriptionKeepsItsArchive)
{
    // A zip archive given as the description is served as it is.
    TL_HANDLE tl = openSystem();
    // A zip archive is needed as input, and the library makes one itself when the system's
    // description is served zipped.
    useConfig(R"({"urls": {"system": "zip"}})");
    (void)tl;
    TL_HANDLE sys = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLClose(system));
    system = nullptr;
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLOpen(&sys));
    std::string zipUrl = portUrls(sys)[0];
    // The URL has the form name;address;length?version with both numbers in hexadecimal without a
    // prefix. From "Local:a.zip;1000;2A0?S" the parts "1000" and "2A0" are cut out and read in
    // base 16 as 4096 and 672.
    size_t semi1 = zipUrl.find(';'), semi2 = zipUrl.find(';', semi1 + 1), q = zipUrl.find('?');
    uint64_t address = std::stoull(zipUrl.substr(semi1 + 1, semi2 - semi1 - 1), nullptr, 16);
    size_t length = std::stoull(zipUrl.substr(semi2 + 1, q - semi2 - 1), nullptr, 16);
    std::string archive(length, '\0');
    ASSERT_EQ(GC_ERR_SUCCESS, api.GCReadPort(sys, address, &archive[0], &length));
    std::string path = writeTempFile("camera.zip", archive);
    // The archive of the system's description is now given to a camera. The TLPort node it
    // contains does not occur in a camera's own description, so finding it below proves that the
    // given archive was served.
    useConfig(R"({"interfaces": [{"id": "If", "ip": "10.0.0.1", "mask": "255.0.0.0"}],
                  "cameras": [{"serial": "Q", "ip": "10.0.0.2", "mask": "255.0.0.0", "description": ")" +
              path + R"(", "urls": {"camera": ["local", "file"]}}]})");
    // This handle was opened outside the fixture's member, so the test closes it itself before
    // opening the interface.
    ASSERT_EQ(GC_ERR_SUCCESS, api.TLClose(sys));
    IF_HANDLE iface = openInterface("If");
    PORT_HANDLE remote = remotePort(openDevice(iface, "SimGev-Q", DEVICE_ACCESS_CONTROL));
    auto urls = portUrls(remote);
    // The name ends in .zip although the form asked for is "local": an archive stays an archive
    // and is not unpacked for serving.
    EXPECT_EQ(0u, urls[0].find("Local:camera.zip;"));
    // The file URL points to the given path itself, not to a copy written elsewhere.
    EXPECT_EQ("file://" + path, urls[1]);
    EXPECT_NE(std::string::npos, fetchDescription(remote, 0).find("<Port Name=\"TLPort\""));
    EXPECT_NE(std::string::npos, fetchDescription(remote, 1).find("<Port Name=\"TLPort\""));
}

} // namespace
