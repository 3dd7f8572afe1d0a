// GenICam descriptions of the simulated modules and the URLs under which they are served.
#include "sim/SimGevInternal.h"

#include <minizip/zip.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace simgev
{

namespace
{

// ---------------------------------------------------------------- XML building blocks

std::string el(const std::string& tag, const std::string& text)
{
    // Text goes in as it is, without XML escaping, so callers must pass markup-ready text. That is
    // why the formulas further down are written with &gt; and &lt; entities.
    return "<" + tag + ">" + text + "</" + tag + ">";
}

// GenApi reads a number without the 0x prefix as decimal, so the prefix is part of the address
// value. The Local URLs built in makeDescriptions call hexString directly because their numbers
// are hexadecimal without a prefix.
std::string hex(uint64_t v)
{
    return "0x" + hexString(v, 4);
}

// Optional elements that many feature types accept. An empty member leaves its element out
// altogether, so a default-constructed Common adds nothing to a node.
struct Common
{
    std::string tip;
    std::string display;
    // With no Visibility element GenApi applies its own default, which is why the empty string can
    // stand for Beginner.
    std::string visibility; // empty: Beginner
    std::string extra;      // elements after the common part (pIsAvailable ...)
};

// Shorthand for the frequent case where a feature needs nothing but a visibility. The other
// members stay empty and produce no elements.
Common vis(const std::string& visibility)
{
    Common c;
    c.visibility = visibility;
    return c;
}

Common tip(const std::string& text)
{
    Common c;
    c.tip = text;
    return c;
}

// The order of the pieces matters: the GenApi schema declares these children as a sequence, with
// ToolTip before DisplayName before Visibility. Whatever is put in extra must belong after them in
// that sequence.
std::string common(const Common& c)
{
    std::string s;
    if (!c.tip.empty())
        s += el("ToolTip", c.tip);
    if (!c.display.empty())
        s += el("DisplayName", c.display);
    if (!c.visibility.empty())
        s += el("Visibility", c.visibility);
    return s + c.extra;
}

// Helper nodes leave the name space out and so get the schema's default, Custom, while public
// features pass "Standard". The name is what other nodes refer to in pValue, pFeature or
// pInvalidator, so it has to be unique within one description.
std::string node(const std::string& type, const std::string& name, const std::string& body,
                 const std::string& ns = "")
{
    std::string attrs = "Name=\"" + name + "\"";
    if (!ns.empty())
        attrs += " NameSpace=\"" + ns + "\"";
    return "  <" + type + " " + attrs + ">" + body + "</" + type + ">\n";
}

// Register part: address elements, length, access, port, cache mode, invalidators.
std::string regPart(const std::string& address, const std::string& length, const char* access,
                    const std::string& port, const char* cache,
                    const std::vector<std::string>& invalidators = {})
{
    // Address and length arrive as finished elements instead of numbers. This lets a caller add a
    // pIndex to the address, as EventNotificationReg does, or give a pLength that points to
    // another node, as ChunkImage and BufferData do.
    std::string s =
        address + length + el("AccessMode", access) + el("pPort", port) + el("Cachable", cache);
    for (const auto& i : invalidators)
        s += el("pInvalidator", i);
    return s;
}

std::string addr(uint64_t a)
{
    return el("Address", hex(a));
}
// The length is in bytes and is written in decimal, unlike the address.
std::string len(uint64_t n)
{
    return el("Length", std::to_string(n));
}

// Builds one description by appending text to s_. The constructor writes the opening element,
// port() must come before the first register helper because those helpers read port_ and big_, and
// finish() closes the document. Nodes may refer to names that are defined later, so categories can
// be written first. Nothing checks that a referenced name exists.
class Xml
{
public:
    // The guid must have the usual 36-character form, because one digit is replaced by position.
    // The tip is inserted unescaped into an attribute, so it must not contain quotes or markup
    // characters.
    Xml(const std::string& model, const std::string& vendor, const std::string& tip,
        const std::string& guid, const char* ns)
        : port_()
    {
        // The VersionGuid is the ProductGuid with the character at index 14 replaced by 5. For
        // example 4B580001-0000-4000-8000-000000000001 becomes
        // 4B580001-0000-5000-8000-000000000001, so the two differ while one constant per module is
        // enough.
        s_ = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
             "<RegisterDescription ModelName=\"" +
             cName(model) + "\" VendorName=\"" + cName(vendor) + "\" ToolTip=\"" + tip +
             "\" StandardNameSpace=\"" + ns +
             "\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\" SchemaSubMinorVersion=\"0\""
             " MajorVersion=\"1\" MinorVersion=\"0\" SubMinorVersion=\"0\""
             " ProductGuid=\"" +
             guid + "\" VersionGuid=\"" + guid.substr(0, 14) + "5" + guid.substr(15) +
             "\" xmlns=\"http://www.genicam.org/GenApi/Version_1_1\""
             " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\""
             " xsi:schemaLocation=\"http://www.genicam.org/GenApi/Version_1_1"
             " http://www.genicam.org/GenApi/GenApiSchema_Version_1_1.xsd\">\n";
    }
    // Applies to registers added afterwards and leaves earlier text untouched. The byte order
    // affects intReg and the helpers built on it; nodes added through raw() state their own port
    // and byte order.
    void port(const std::string& name, bool big)
    {
        port_ = name;
        big_ = big;
    }
    void raw(const std::string& text) { s_ += text; }
    // The features are listed in the given order, which is the order a client shows them in. Each
    // name must match a node added somewhere in the same description.
    void category(const std::string& name, const std::vector<std::string>& features,
                  const std::string& ns = "Standard")
    {
        std::string body;
        for (const auto& f : features)
            body += el("pFeature", f);
        s_ += node("Category", name, body, ns);
    }
    // StringReg feature.
    void stringReg(const std::string& name, uint64_t a, uint64_t length, const char* access,
                   const char* cache = "NoCache", const Common& c = {})
    {
        // The length is the size of the whole string field in bytes. A string has no byte order,
        // so big_ plays no part here.
        s_ += node("StringReg", name,
                   common(c) + regPart(addr(a), len(length), access, port_, cache), "Standard");
    }
    // IntReg helper node (not a feature of its own).
    void intReg(const std::string& name, const std::string& address, uint64_t length,
                const char* access, const char* cache = "NoCache",
                const std::vector<std::string>& invalidators = {}, const std::string& tail = "")
    {
        // Hidden by its Invisible visibility, so users see the feature that points to it instead.
        // The tail is raw markup that goes after the last standard element, for children that the
        // parameters do not cover.
        s_ += node("IntReg", name,
                   el("Visibility", "Invisible") +
                       regPart(address, len(length), access, port_, cache, invalidators) +
                       el("Sign", "Unsigned") +
                       el("Endianess", big_ ? "BigEndian" : "LittleEndian") + tail);
    }
    // Integer feature over a value node.
    void integer(const std::string& name, const std::string& pValue, const std::string& limits,
                 const std::string& representation = "", const Common& c = {},
                 const std::vector<std::string>& selected = {}, const std::string& unit = "")
    {
        // The limits argument is markup made by limits(), and an empty string leaves the range to
        // the underlying register. Names in selected become pSelected elements, which make this
        // feature a selector whose value decides what those features refer to.
        std::string body = common(c) + el("pValue", pValue) + limits;
        if (!unit.empty())
            body += el("Unit", unit);
        if (!representation.empty())
            body += el("Representation", representation);
        for (const auto& s : selected)
            body += el("pSelected", s);
        s_ += node("Integer", name, body, "Standard");
    }
    // Integer feature directly over its own IntReg (name + "Reg").
    void intFeature(const std::string& name, uint64_t a, uint64_t length, const char* access,
                    const std::string& representation = "", const char* cache = "NoCache",
                    const Common& c = {}, const std::string& limits = "",
                    const std::vector<std::string>& selected = {})
    {
        // The register is named after the feature plus "Reg". Other nodes rely on that convention,
        // for instance the invalidator list of PayloadSizeReg, so renaming a feature also means
        // changing such references.
        intReg(name + "Reg", addr(a), length, access, cache);
        integer(name, name + "Reg", limits, representation, c, selected);
    }
    void enumeration(const std::string& name, const std::string& pValue,
                     const std::vector<std::pair<std::string, int64_t>>& entries,
                     const Common& c = {}, const std::vector<std::string>& selected = {})
    {
        // An entry pairs the symbolic name with the number stored in the register. A register
        // value without a matching entry cannot be shown as an enumeration value by the client.
        std::string body = common(c);
        for (const auto& e : entries)
            body += "<EnumEntry Name=\"" + e.first + "\" NameSpace=\"Standard\">" +
                    el("Value", std::to_string(e.second)) + "</EnumEntry>";
        body += el("pValue", pValue);
        for (const auto& s : selected)
            body += el("pSelected", s);
        s_ += node("Enumeration", name, body, "Standard");
    }
    void enumFeature(const std::string& name, uint64_t a, const char* access,
                     const std::vector<std::pair<std::string, int64_t>>& entries,
                     const char* cache = "NoCache", const Common& c = {},
                     const std::vector<std::string>& selected = {})
    {
        // The length is fixed at 4 bytes, so every enumeration made this way occupies one 32-bit
        // register.
        intReg(name + "Reg", addr(a), 4, access, cache);
        enumeration(name, name + "Reg", entries, c, selected);
    }
    void command(const std::string& name, uint64_t a, const Common& c = {})
    {
        // Executing the command writes 1 to the register. Since it is write-only, the client has
        // no value to read back to learn whether the command has finished.
        intReg(name + "Reg", addr(a), 4, "WO", "NoCache");
        s_ += node("Command", name,
                   common(c) + el("pValue", name + "Reg") + el("CommandValue", "1"), "Standard");
    }
    void boolean(const std::string& name, const std::string& pValue, const Common& c = {})
    {
        // The value node has to deliver exactly 1 or 0. For a flag inside a wider register this is
        // achieved with a MaskedIntReg that picks out the single bit.
        s_ += node("Boolean", name,
                   common(c) + el("pValue", pValue) + el("OnValue", "1") + el("OffValue", "0"),
                   "Standard");
    }
    void swissKnife(const std::string& name,
                    const std::vector<std::pair<std::string, std::string>>& vars,
                    const std::string& formula)
    {
        // Each pair in vars maps a variable name used in the formula to the node that supplies its
        // value. The result is integer arithmetic and the node is read-only, so it suits computed
        // limits and values joined from two registers.
        std::string body = el("Visibility", "Invisible");
        for (const auto& v : vars)
            body += "<pVariable Name=\"" + v.first + "\">" + v.second + "</pVariable>";
        body += el("Formula", formula);
        s_ += node("IntSwissKnife", name, body);
    }
    std::string finish()
    {
        // Appends the closing tag to the stored text, so it is to be called once, as the last
        // step. A second call would add a second closing tag.
        s_ += "</RegisterDescription>\n";
        return s_;
    }

private:
    std::string s_;
    std::string port_;
    bool big_ = false;
};

// Turns limit values into Min, Max and Inc elements. A value may be a literal or the name of a
// node that supplies the limit at run time, and an empty one is left out.
std::string limits(const std::string& min, const std::string& max, const std::string& inc = "")
{
    auto part = [](const char* tag, const std::string& v)
    {
        if (v.empty())
            return std::string();
        // The first character decides: a digit or a minus sign means a literal, anything else a
        // node name. So limits("0", "WidthMax") gives <Min>0</Min><pMax>WidthMax</pMax>, while
        // "0xFFFFFFFF" begins with a digit and stays a literal.
        bool pointer = !(v[0] == '-' || (v[0] >= '0' && v[0] <= '9'));
        return el(pointer ? std::string("p") + tag : std::string(tag), v);
    };
    return part("Min", min) + part("Max", max) + part("Inc", inc);
}

// The numbers are those of GenTL's DEVICE_ACCESS_STATUS values, so a register can hold the GenTL
// status unchanged. The interface and device descriptions share the table to keep their entries
// the same.
const std::vector<std::pair<std::string, int64_t>> kAccessStatus = {
    {"Unknown", 0}, {"ReadWrite", 1},     {"ReadOnly", 2},    {"NoAccess", 3},
    {"Busy", 4},    {"OpenReadWrite", 5}, {"OpenReadOnly", 6}};

// ---------------------------------------------------------------- modules

std::string systemXml(const World& w)
{
    // The vendor is the one part of the text taken from the configuration, which is why
    // makeDescriptions puts it in the cache key. The GUID differs from those of the other modules
    // in its last digit.
    Xml x("SimGevSystem", w.vendor, "System module of the simulated GigE Vision producer",
          "4B580001-0000-4000-8000-000000000001", "None");
    // The producer's own modules declare little-endian registers. The addresses below must agree
    // with the register map that answers on this port, since the description is all a client knows
    // about the layout.
    x.port("TLPort", false);
    x.category("Root", {"SystemInformation", "InterfaceEnumeration"});
    x.category("SystemInformation",
               {"TLID", "TLVendorName", "TLModelName", "TLVersion", "TLFileName", "TLDisplayName",
                "TLPath", "TLType", "GenTLVersionMajor", "GenTLVersionMinor"});
    x.category("InterfaceEnumeration",
               {"InterfaceUpdateList", "InterfaceUpdateTimeout", "InterfaceSelector", "InterfaceID",
                "InterfaceDisplayName", "GevInterfaceMACAddress", "GevInterfaceDefaultIPAddress",
                "GevInterfaceDefaultSubnetMask", "GevInterfaceDefaultGateway"});
    x.raw(node("Port", "TLPort", "", "Standard"));
    x.stringReg("TLID", 0x0000, 64, "RO", "NoCache");
    x.stringReg("TLVendorName", 0x0040, 64, "RO");
    x.stringReg("TLModelName", 0x0080, 64, "RO");
    x.stringReg("TLVersion", 0x00C0, 64, "RO");
    x.stringReg("TLFileName", 0x0100, 64, "RO");
    x.stringReg("TLDisplayName", 0x0140, 64, "RO");
    x.stringReg("TLPath", 0x0200, 512, "RO");
    x.enumFeature("TLType", 0x0400, "RO",
                  {{"GigEVision", 0}, {"Mixed", 1}, {"Custom", 2}, {"GEV", 3}});
    x.intFeature("GenTLVersionMajor", 0x0404, 4, "RO");
    x.intFeature("GenTLVersionMinor", 0x0408, 4, "RO");
    x.command("InterfaceUpdateList", 0x0410);
    x.intFeature("InterfaceUpdateTimeout", 0x0414, 4, "RW", "", "NoCache", {},
                 limits("0", "60000"));
    // Kept Invisible and out of the categories, because it exists to feed the upper limit of
    // InterfaceSelector.
    x.intFeature("InterfaceCount", 0x0418, 4, "RO", "", "NoCache", vis("Invisible"));
    // The highest index is one less than the count, so three interfaces give 2. With none the
    // result is 0 instead of -1, which keeps the selector's range from 0 to 0 valid.
    x.swissKnife("InterfaceSelectorMax", {{"N", "InterfaceCount"}}, "N &gt; 0 ? N - 1 : 0");
    // The features named here show the interface that the selector picks. Their registers are
    // NoCache because the same address returns different contents after the selector is written,
    // and a cached value would belong to the previous interface.
    x.intFeature("InterfaceSelector", 0x041C, 4, "RW", "", "NoCache", {},
                 limits("0", "InterfaceSelectorMax"),
                 {"InterfaceID", "InterfaceDisplayName", "GevInterfaceMACAddress",
                  "GevInterfaceDefaultIPAddress", "GevInterfaceDefaultSubnetMask",
                  "GevInterfaceDefaultGateway"});
    x.stringReg("InterfaceID", 0x0500, 64, "RO");
    x.stringReg("InterfaceDisplayName", 0x0540, 64, "RO");
    // A MAC address has 48 bits and therefore takes an 8-byte register. The next register starts
    // at 0x0588 for that reason.
    x.intFeature("GevInterfaceMACAddress", 0x0580, 8, "RO", "MACAddress");
    x.intFeature("GevInterfaceDefaultIPAddress", 0x0588, 4, "RO", "IPV4Address");
    x.intFeature("GevInterfaceDefaultSubnetMask", 0x058C, 4, "RO", "IPV4Address");
    x.intFeature("GevInterfaceDefaultGateway", 0x0590, 4, "RO", "IPV4Address");
    return x.finish();
}

std::string interfaceXml(const World& w)
{
    // The layout follows the system module one level down: details of the interface itself first,
    // then an update command, a count, a selector and the registers of the selected device.
    Xml x("SimGevInterface", w.vendor, "Interface module of the simulated GigE Vision producer",
          "4B580001-0000-4000-8000-000000000002", "None");
    x.port("InterfacePort", false);
    x.category("Root", {"InterfaceInformation", "DeviceEnumeration"});
    x.category("InterfaceInformation",
               {"InterfaceID", "InterfaceDisplayName", "InterfaceType", "GevInterfaceMACAddress",
                "GevInterfaceSubnetSelector", "GevInterfaceSubnetIPAddress",
                "GevInterfaceSubnetMask", "GevInterfaceGatewaySelector", "GevInterfaceGateway"});
    x.category("DeviceEnumeration",
               {"DeviceUpdateList", "DeviceUpdateTimeout", "DeviceSelector", "DeviceID",
                "DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "DeviceUserID",
                "DeviceAccessStatus", "GevDeviceIPAddress", "GevDeviceSubnetMask",
                "GevDeviceMACAddress"});
    x.raw(node("Port", "InterfacePort", "", "Standard"));
    x.stringReg("InterfaceID", 0x0000, 64, "RO");
    x.stringReg("InterfaceDisplayName", 0x0040, 64, "RO");
    x.enumFeature("InterfaceType", 0x0080, "RO", {{"GigEVision", 0}, {"Custom", 1}});
    x.intFeature("GevInterfaceMACAddress", 0x0088, 8, "RO", "MACAddress");
    // The range from 0 to 0 means that an interface has one subnet. The selector is still offered
    // so that clients written for the standard feature set find it, and the gateway selector below
    // works alike.
    x.intFeature("GevInterfaceSubnetSelector", 0x0090, 4, "RW", "", "NoCache", {}, limits("0", "0"),
                 {"GevInterfaceSubnetIPAddress", "GevInterfaceSubnetMask"});
    x.intFeature("GevInterfaceSubnetIPAddress", 0x0094, 4, "RO", "IPV4Address");
    x.intFeature("GevInterfaceSubnetMask", 0x0098, 4, "RO", "IPV4Address");
    x.intFeature("GevInterfaceGatewaySelector", 0x009C, 4, "RW", "", "NoCache", {},
                 limits("0", "0"), {"GevInterfaceGateway"});
    x.intFeature("GevInterfaceGateway", 0x00A0, 4, "RO", "IPV4Address");
    x.command("DeviceUpdateList", 0x0100);
    x.intFeature("DeviceUpdateTimeout", 0x0104, 4, "RW", "", "NoCache", {}, limits("0", "60000"));
    x.intFeature("DeviceCount", 0x0108, 4, "RO", "", "NoCache", vis("Invisible"));
    // Same guard as for the interfaces: no devices give 0, four devices give 3.
    x.swissKnife("DeviceSelectorMax", {{"N", "DeviceCount"}}, "N &gt; 0 ? N - 1 : 0");
    // Every feature listed reads through to the currently selected device, so a client has to
    // write the selector before it reads them. A new per-device register must be added here as
    // well, or clients will not know that it depends on the selector.
    x.intFeature(
        "DeviceSelector", 0x010C, 4, "RW", "", "NoCache", {}, limits("0", "DeviceSelectorMax"),
        {"DeviceID", "DeviceVendorName", "DeviceModelName", "DeviceSerialNumber", "DeviceUserID",
         "DeviceAccessStatus", "GevDeviceIPAddress", "GevDeviceSubnetMask", "GevDeviceMACAddress"});
    x.stringReg("DeviceID", 0x0200, 64, "RO");
    x.stringReg("DeviceVendorName", 0x0240, 64, "RO");
    x.stringReg("DeviceModelName", 0x0280, 64, "RO");
    x.stringReg("DeviceSerialNumber", 0x02C0, 64, "RO");
    x.stringReg("DeviceUserID", 0x0300, 64, "RO");
    // Not cached, because the status changes when a device is opened or closed, without any write
    // on this port.
    x.enumFeature("DeviceAccessStatus", 0x0340, "RO", kAccessStatus);
    x.intFeature("GevDeviceIPAddress", 0x0344, 4, "RO", "IPV4Address");
    x.intFeature("GevDeviceSubnetMask", 0x0348, 4, "RO", "IPV4Address");
    x.intFeature("GevDeviceMACAddress", 0x0350, 8, "RO", "MACAddress");
    return x.finish();
}

std::string deviceXml(const World& w)
{
    Xml x("SimGevDevice", w.vendor, "Device module of the simulated GigE Vision producer",
          "4B580001-0000-4000-8000-000000000003", "None");
    x.port("DevicePort", false);
    x.category("Root", {"DeviceInformation", "DeviceControl", "StreamEnumeration"});
    x.category("DeviceInformation",
               {"DeviceID", "DeviceVendorName", "DeviceModelName", "DeviceSerialNumber",
                "DeviceUserID", "DeviceVersion", "DeviceType", "DeviceAccessStatus",
                "DeviceTimestampFrequency", "GevDeviceIPAddress", "GevDeviceSubnetMask",
                "GevDeviceGateway", "GevDeviceMACAddress"});
    x.category("DeviceControl", {"MACAddressNeededToForce", "ForcedIPAddress", "ForcedSubnetMask",
                                 "ForcedDefaultGateway", "ForceIP"});
    x.category("StreamEnumeration", {"StreamSelector", "StreamID"});
    x.raw(node("Port", "DevicePort", "", "Standard"));
    x.stringReg("DeviceID", 0x0000, 64, "RO");
    x.stringReg("DeviceVendorName", 0x0040, 64, "RO");
    x.stringReg("DeviceModelName", 0x0080, 64, "RO");
    x.stringReg("DeviceSerialNumber", 0x00C0, 64, "RO");
    x.stringReg("DeviceUserID", 0x0100, 64, "RO");
    x.stringReg("DeviceVersion", 0x0140, 64, "RO");
    x.enumFeature("DeviceType", 0x0200, "RO", {{"GigEVision", 0}, {"Custom", 1}});
    x.enumFeature("DeviceAccessStatus", 0x0204, "RO", kAccessStatus);
    // The one cached register of this module. The tick frequency is treated as constant, so a
    // client may keep the first value it reads.
    x.intFeature("DeviceTimestampFrequency", 0x0208, 8, "RO", "", "WriteThrough");
    x.intFeature("GevDeviceIPAddress", 0x0210, 4, "RO", "IPV4Address");
    x.intFeature("GevDeviceSubnetMask", 0x0214, 4, "RO", "IPV4Address");
    x.intFeature("GevDeviceGateway", 0x0218, 4, "RO", "IPV4Address");
    x.intFeature("GevDeviceMACAddress", 0x0220, 8, "RO", "MACAddress");
    // The maximum is 48 one-bits, the largest MAC address, although the register is 8 bytes wide.
    x.intFeature("MACAddressNeededToForce", 0x0300, 8, "RW", "MACAddress", "NoCache", {},
                 limits("0", "0xFFFFFFFFFFFF"));
    x.intFeature("ForcedIPAddress", 0x0308, 4, "RW", "IPV4Address", "NoCache", {},
                 limits("0", "0xFFFFFFFF"));
    x.intFeature("ForcedSubnetMask", 0x030C, 4, "RW", "IPV4Address", "NoCache", {},
                 limits("0", "0xFFFFFFFF"));
    x.intFeature("ForcedDefaultGateway", 0x0310, 4, "RW", "IPV4Address", "NoCache", {},
                 limits("0", "0xFFFFFFFF"));
    // The command register carries no parameters. The MAC address and the three forced values are
    // separate registers, so a client must write them before it executes this command.
    x.command("ForceIP", 0x0314,
              tip("Sends FORCEIP to the camera whose MAC is MACAddressNeededToForce"));
    // One stream per device, hence the single permitted index 0.
    x.intFeature("StreamSelector", 0x0400, 4, "RW", "", "NoCache", {}, limits("0", "0"),
                 {"StreamID"});
    x.stringReg("StreamID", 0x0440, 64, "RO");
    return x.finish();
}

std::string cameraXml(const World& w)
{
    Xml x("SimGevCamera", w.vendor, "Simulated GigE Vision camera",
          "4B580001-0000-4000-8000-000000000004", "GEV");
    // GigE Vision registers are big-endian, in contrast to the producer's modules. The nodes added
    // through raw() below repeat the port name and byte order because they bypass these settings.
    x.port("Device", true);
    x.category("Root", {"DeviceControl", "ImageFormatControl", "AcquisitionControl",
                        "ChunkDataControl", "EventControl", "TransportLayerControl"});
    x.category("DeviceControl", {"DeviceVendorName", "DeviceModelName", "DeviceVersion",
                                 "DeviceManufacturerInfo", "DeviceSerialNumber", "DeviceUserID"});
    x.category("ImageFormatControl", {"Width", "Height", "WidthMax", "HeightMax", "OffsetX",
                                      "OffsetY", "PixelFormat", "PayloadSize"});
    x.category("AcquisitionControl", {"AcquisitionStart", "AcquisitionStop", "ExposureTime",
                                      "AcquisitionFrameRate", "Gain"});
    x.category("ChunkDataControl",
               {"ChunkModeActive", "ChunkSelector", "ChunkEnable", "ChunkWidth", "ChunkHeight",
                "ChunkOffsetX", "ChunkOffsetY", "ChunkPixelFormat", "ChunkImage"});
    x.category("EventControl", {"EventSelector", "EventNotification", "EventExposureEndTimestamp",
                                "EventExposureEndFrameID", "EventFrameEndTimestamp"});
    x.category("TransportLayerControl", {"GevVersionMajor",
                                         "GevVersionMinor",
                                         "GevInterfaceSelector",
                                         "GevMACAddress",
                                         "GevSupportedIPConfigurationLLA",
                                         "GevSupportedIPConfigurationDHCP",
                                         "GevSupportedIPConfigurationPersistentIP",
                                         "GevCurrentIPConfigurationLLA",
                                         "GevCurrentIPConfigurationDHCP",
                                         "GevCurrentIPConfigurationPersistentIP",
                                         "GevCurrentIPAddress",
                                         "GevCurrentSubnetMask",
                                         "GevCurrentDefaultGateway",
                                         "GevPersistentIPAddress",
                                         "GevPersistentSubnetMask",
                                         "GevPersistentDefaultGateway",
                                         "GevFirstURL",
                                         "GevSecondURL",
                                         "GevNumberOfInterfaces",
                                         "GevHeartbeatTimeout",
                                         "GevTimestampTickFrequency",
                                         "GevCCP",
                                         "GevSCPSPacketSize"});
    x.raw(node("Port", "Device", "", "Standard"));

    // Bootstrap strings.
    x.stringReg("DeviceVendorName", 0x0048, 32, "RO", "WriteThrough");
    x.stringReg("DeviceModelName", 0x0068, 32, "RO", "WriteThrough");
    x.stringReg("DeviceVersion", 0x0088, 32, "RO", "WriteThrough");
    x.stringReg("DeviceManufacturerInfo", 0x00A8, 48, "RO", "WriteThrough");
    x.stringReg("DeviceSerialNumber", 0x00D8, 16, "RO", "WriteThrough");
    // Writable and therefore read afresh each time, whereas the other identification strings are
    // fixed and can be cached.
    x.stringReg("DeviceUserID", 0x00E8, 16, "RW", "NoCache");
    x.stringReg("GevFirstURL", 0x0200, 512, "RO", "WriteThrough", vis("Invisible"));
    x.stringReg("GevSecondURL", 0x0400, 512, "RO", "WriteThrough", vis("Invisible"));

    // Version: two MaskedIntRegs over one bootstrap register.
    x.raw(node("MaskedIntReg", "GevVersionMajorReg",
               el("Visibility", "Invisible") +
                   regPart(addr(0x0000), len(4), "RO", "Device", "WriteThrough") + el("LSB", "15") +
                   el("MSB", "0") + el("Sign", "Unsigned") + el("Endianess", "BigEndian")));
    // For big-endian registers bit 0 is the most significant bit, so bits 0 to 15 are the upper
    // half and 16 to 31 the lower half. A register value of 0x00010002 gives major version 1 and
    // minor version 2.
    x.raw(node("MaskedIntReg", "GevVersionMinorReg",
               el("Visibility", "Invisible") +
                   regPart(addr(0x0000), len(4), "RO", "Device", "WriteThrough") + el("LSB", "31") +
                   el("MSB", "16") + el("Sign", "Unsigned") + el("Endianess", "BigEndian")));
    x.integer("GevVersionMajor", "GevVersionMajorReg", "");
    x.integer("GevVersionMinor", "GevVersionMinorReg", "");

    // The camera has one network interface, so 0 is the only index. That is also why the dependent
    // features can use fixed addresses without an index.
    x.intFeature("GevInterfaceSelector", 0xA0F0, 4, "RW", "", "WriteThrough", {}, limits("0", "0"),
                 {"GevMACAddress", "GevCurrentIPAddress", "GevCurrentSubnetMask",
                  "GevCurrentDefaultGateway", "GevCurrentIPConfigurationLLA",
                  "GevCurrentIPConfigurationDHCP", "GevCurrentIPConfigurationPersistentIP",
                  "GevPersistentIPAddress", "GevPersistentSubnetMask",
                  "GevPersistentDefaultGateway"});

    // MAC address: high 16 bits in 0x0008, low 32 bits at 0x000C.
    x.raw(node("MaskedIntReg", "GevMACAddressHigh",
               el("Visibility", "Invisible") +
                   regPart(addr(0x0008), len(4), "RO", "Device", "WriteThrough") + el("LSB", "31") +
                   el("MSB", "16") + el("Sign", "Unsigned") + el("Endianess", "BigEndian")));
    x.intReg("GevMACAddressLow", addr(0x000C), 4, "RO", "WriteThrough");
    // Joins the two registers into one 48-bit number. With HIGH = 0x0011 and LOW = 0x22334455 the
    // result is 0x001122334455. The shift operators are written as entities because a bare < would
    // break the XML.
    x.swissKnife("GevMACAddressValue", {{"HIGH", "GevMACAddressHigh"}, {"LOW", "GevMACAddressLow"}},
                 "(HIGH &lt;&lt; 32) | LOW");
    x.integer("GevMACAddress", "GevMACAddressValue", "", "MACAddress");

    // IP configuration bits (GigE Vision numbers bit 0 as the MSB).
    auto ipBit =
        [&](const std::string& name, uint64_t a, int bit, const char* access, const char* cache)
    {
        // One MaskedIntReg per flag lets several features share a register: writing a flag changes
        // its own bit and keeps the others. Counted from the most significant bit, bit 31 has the
        // value 1, bit 30 the value 2 and bit 29 the value 4.
        x.raw(node("MaskedIntReg", name + "Reg",
                   el("Visibility", "Invisible") +
                       regPart(addr(a), len(4), access, "Device", cache) +
                       el("Bit", std::to_string(bit)) + el("Sign", "Unsigned") +
                       el("Endianess", "BigEndian")));
        x.boolean(name, name + "Reg");
    };
    ipBit("GevSupportedIPConfigurationLLA", 0x0010, 29, "RO", "WriteThrough");
    ipBit("GevSupportedIPConfigurationDHCP", 0x0010, 30, "RO", "WriteThrough");
    ipBit("GevSupportedIPConfigurationPersistentIP", 0x0010, 31, "RO", "WriteThrough");
    // Read-only because GigE Vision requires link-local addressing to stay enabled, whereas DHCP
    // and persistent IP can be switched. These three nodes overlay one register and are not
    // cached, so none of them works from an old copy after another was written.
    ipBit("GevCurrentIPConfigurationLLA", 0x0014, 29, "RO", "NoCache");
    ipBit("GevCurrentIPConfigurationDHCP", 0x0014, 30, "RW", "NoCache");
    ipBit("GevCurrentIPConfigurationPersistentIP", 0x0014, 31, "RW", "NoCache");

    // The current settings can change without a write to these registers, for example through
    // FORCEIP, so they are read from the camera each time. The persistent ones further down are
    // the values a client may edit.
    x.intFeature("GevCurrentIPAddress", 0x0024, 4, "RO", "IPV4Address");
    x.intFeature("GevCurrentSubnetMask", 0x0034, 4, "RO", "IPV4Address");
    x.intFeature("GevCurrentDefaultGateway", 0x0044, 4, "RO", "IPV4Address");
    x.intFeature("GevNumberOfInterfaces", 0x0600, 4, "RO", "", "WriteThrough");
    x.intFeature("GevPersistentIPAddress", 0x064C, 4, "RW", "IPV4Address", "NoCache", {},
                 limits("0", "0xFFFFFFFF"));
    x.intFeature("GevPersistentSubnetMask", 0x065C, 4, "RW", "IPV4Address", "NoCache", {},
                 limits("0", "0xFFFFFFFF"));
    x.intFeature("GevPersistentDefaultGateway", 0x066C, 4, "RW", "IPV4Address", "NoCache", {},
                 limits("0", "0xFFFFFFFF"));
    // The value is in milliseconds, so the range runs from half a second to ten minutes.
    x.intFeature("GevHeartbeatTimeout", 0x0938, 4, "RW", "", "WriteThrough", vis("Guru"),
                 limits("500", "600000"));
    x.intReg("GevTimestampTickFrequencyHigh", addr(0x093C), 4, "RO", "WriteThrough");
    x.intReg("GevTimestampTickFrequencyLow", addr(0x0940), 4, "RO", "WriteThrough");
    // The frequency is 64 bits wide but spread over two 32-bit registers. HIGH = 0 and LOW =
    // 1000000000 give 1 GHz; HIGH = 1 and LOW = 0 would give 4294967296.
    x.swissKnife(
        "GevTimestampTickFrequencyValue",
        {{"HIGH", "GevTimestampTickFrequencyHigh"}, {"LOW", "GevTimestampTickFrequencyLow"}},
        "(HIGH &lt;&lt; 32) | LOW");
    x.integer("GevTimestampTickFrequency", "GevTimestampTickFrequencyValue", "", "", vis("Expert"));
    // The values are the bit patterns of the control channel privilege register: 6 is control
    // access (2) together with the switchover bit (4). The register is not cached because the
    // camera itself can take the privilege back, for instance after a heartbeat timeout.
    x.enumFeature("GevCCP", 0x0A00, "RW",
                  {{"OpenAccess", 0},
                   {"ExclusiveAccess", 1},
                   {"ControlAccess", 2},
                   {"ControlAccessSwitchoverActive", 6}},
                  "NoCache", vis("Guru"));
    // The packet size takes the lower 16 bits of the register. The mask keeps the flag bits in the
    // upper half out of the value and preserves them when the size is written.
    x.raw(node("MaskedIntReg", "GevSCPSPacketSizeReg",
               el("Visibility", "Invisible") +
                   regPart(addr(0x0D04), len(4), "RW", "Device", "WriteThrough") + el("LSB", "31") +
                   el("MSB", "16") + el("Sign", "Unsigned") + el("Endianess", "BigEndian")));
    // Sizes count from the minimum in steps of 4: 576, 580 and so on. 9000 is reachable because it
    // lies 2106 steps above 576.
    x.integer("GevSCPSPacketSize", "GevSCPSPacketSizeReg", limits("576", "9000", "4"), "",
              vis("Expert"));

    // Image format.
    x.intFeature("WidthMax", 0xA024, 4, "RO", "", "WriteThrough");
    x.intFeature("HeightMax", 0xA028, 4, "RO", "", "WriteThrough");
    // Register and feature are written separately here, yet the register keeps the name that
    // intFeature would give it, so PayloadSizeReg can list it as an invalidator.
    x.intReg("WidthReg", addr(0xA000), 4, "RW", "WriteThrough");
    x.integer("Width", "WidthReg", limits("1", "WidthMax", "1"), "", {}, {}, "");
    x.intReg("HeightReg", addr(0xA004), 4, "RW", "WriteThrough");
    x.integer("Height", "HeightReg", limits("1", "HeightMax", "1"));
    x.intFeature("OffsetX", 0xA008, 4, "RW", "", "WriteThrough", {}, limits("0", "WidthMax"));
    x.intFeature("OffsetY", 0xA00C, 4, "RW", "", "WriteThrough", {}, limits("0", "HeightMax"));
    // The numbers are the standard GenICam pixel format codes. Their second byte is the number of
    // bits per pixel: 0x08 for Mono8 and BayerRG8, 0x10 for Mono16 and 0x18 for RGB8.
    x.enumFeature("PixelFormat", 0xA010, "RW",
                  {{"Mono8", 0x01080001},
                   {"Mono16", 0x01100007},
                   {"RGB8", 0x02180014},
                   {"BayerRG8", 0x01080009}},
                  "WriteThrough");
    // The camera computes this value, and a client may cache it. The invalidators drop the cached
    // copy whenever one of the inputs is written; without them, a client that changed Width would
    // allocate buffers by the old payload size. A new setting that affects the payload has to be
    // added to this list.
    x.intReg("PayloadSizeReg", addr(0xA014), 4, "RO", "WriteThrough",
             {"WidthReg", "HeightReg", "PixelFormatReg", "ChunkModeActiveReg", "ChunkEnableReg"});
    x.integer("PayloadSize", "PayloadSizeReg", "");

    // Acquisition.
    x.command("AcquisitionStart", 0xA018);
    x.command("AcquisitionStop", 0xA01C);
    // Holds the exposure in tenths of a microsecond, as the converter below shows, which gives a
    // fractional feature over an integer register.
    x.intReg("ExposureTimeRaw", addr(0xA020), 4, "RW", "WriteThrough", {}, "");
    // FormulaTo runs when the feature is written and FormulaFrom when it is read. An exposure of
    // 25.5 us is stored as 255, and 255 reads back as 25.5. The largest permitted exposure becomes
    // 100000000, which still fits into 32 bits.
    x.raw(node("Converter", "ExposureTimeConverter",
               el("Visibility", "Invisible") + el("FormulaTo", "FROM * 10") +
                   el("FormulaFrom", "TO / 10") + el("pValue", "ExposureTimeRaw") +
                   el("Slope", "Increasing")));
    x.raw(node("Float", "ExposureTime",
               el("pValue", "ExposureTimeConverter") + el("Min", "1.0") + el("Max", "10000000.0") +
                   el("Unit", "us") + el("Representation", "Linear"),
               "Standard"));
    // With a length of 4 bytes a FloatReg is a single-precision number. GainReg below has 8 bytes
    // and is double precision, so the register map must store the two differently.
    x.raw(node("FloatReg", "AcquisitionFrameRateReg",
               el("Visibility", "Invisible") +
                   regPart(addr(0xA030), len(4), "RW", "Device", "WriteThrough") +
                   el("Endianess", "BigEndian")));
    x.raw(node("Float", "AcquisitionFrameRate",
               el("pValue", "AcquisitionFrameRateReg") + el("Min", "0.0") + el("Max", "10000.0") +
                   el("Unit", "Hz"),
               "Standard"));
    x.raw(node("FloatReg", "GainReg",
               el("Visibility", "Invisible") +
                   regPart(addr(0xA038), len(8), "RW", "Device", "WriteThrough") +
                   el("Endianess", "BigEndian")));
    x.raw(node("Float", "Gain",
               el("pValue", "GainReg") + el("Min", "0.0") + el("Max", "48.0") + el("Unit", "dB"),
               "Standard"));

    // Chunks.
    x.raw(node("MaskedIntReg", "ChunkModeActiveReg",
               el("Visibility", "Invisible") +
                   regPart(addr(0xA040), len(4), "RW", "Device", "WriteThrough") + el("Bit", "31") +
                   el("Sign", "Unsigned") + el("Endianess", "BigEndian")));
    x.boolean("ChunkModeActive", "ChunkModeActiveReg");
    // Choosing a chunk redirects ChunkEnable to that chunk. The entry values are selector indices,
    // not the chunk IDs that mark the data in a buffer.
    x.enumFeature("ChunkSelector", 0xA044, "RW", {{"Image", 0}, {"Geometry", 1}}, "WriteThrough",
                  {}, {"ChunkEnable"});
    // One address serves all chunks, and its contents depend on ChunkSelector. Caching it would
    // show the state of the chunk that was selected before.
    x.intReg("ChunkEnableReg", addr(0xA048), 4, "RW", "NoCache");
    x.boolean("ChunkEnable", "ChunkEnableReg");
    // A port with a ChunkID is not connected to the camera. The client attaches it to the part of
    // a received buffer that carries this ID, so nodes on the port have values only while a buffer
    // with that chunk is attached. The ID is hexadecimal without a prefix.
    x.raw(node("Port", "ChunkPortImage", el("ChunkID", "A0000001")));
    x.raw(node("Port", "ChunkPortGeometry", el("ChunkID", "4B580001")));
    auto chunkInt = [&](const std::string& name, uint64_t offset, const std::string& representation)
    {
        // Addresses on a chunk port are offsets from the start of the chunk's data. The geometry
        // chunk holds six consecutive 32-bit big-endian numbers at offsets 0 to 20, so whatever
        // fills the chunk must write 24 bytes in this order.
        x.raw(node("IntReg", name + "Reg",
                   el("Visibility", "Invisible") +
                       regPart(addr(offset), len(4), "RO", "ChunkPortGeometry", "NoCache") +
                       el("Sign", "Unsigned") + el("Endianess", "BigEndian")));
        x.integer(name, name + "Reg", "", representation);
    };
    chunkInt("ChunkWidth", 0, "");
    chunkInt("ChunkHeight", 4, "");
    chunkInt("ChunkOffsetX", 8, "");
    chunkInt("ChunkOffsetY", 12, "");
    x.raw(node("IntReg", "ChunkPixelFormatReg",
               el("Visibility", "Invisible") +
                   regPart(addr(16), len(4), "RO", "ChunkPortGeometry", "NoCache") +
                   el("Sign", "Unsigned") + el("Endianess", "BigEndian")));
    x.enumeration("ChunkPixelFormat", "ChunkPixelFormatReg",
                  {{"Mono8", 0x01080001},
                   {"Mono16", 0x01100007},
                   {"RGB8", 0x02180014},
                   {"BayerRG8", 0x01080009}});
    // Stays out of the categories because it serves as the length of ChunkImage.
    chunkInt("ChunkImageSize", 20, "");
    // The image length is taken from the geometry chunk, so ChunkImage can be read only when both
    // chunks are present in the buffer.
    x.raw(node("Register", "ChunkImage",
               regPart(addr(0), el("pLength", "ChunkImageSize"), "RO", "ChunkPortImage", "NoCache"),
               "Standard"));

    // Events.
    x.enumFeature("EventSelector", 0xA100, "RW", {{"ExposureEnd", 0x9001}, {"FrameEnd", 0x9002}},
                  "WriteThrough", {}, {"EventNotification"});
    // 36865 is 0x9001, the first event ID, so ExposureEnd gives index 0 and FrameEnd index 1. The
    // event IDs must stay consecutive for this subtraction to produce usable indices.
    x.swissKnife("EventSelectorIndex", {{"SEL", "EventSelector"}}, "SEL - 36865");
    // The index is multiplied by 4 and added to the base, so ExposureEnd uses 0xA200 and FrameEnd
    // 0xA204. Each event has a register of its own, unlike ChunkEnable, whose single address
    // changes meaning with the selector.
    x.intReg("EventNotificationReg",
             addr(0xA200) + "<pIndex Offset=\"4\">EventSelectorIndex</pIndex>", 4, "RW",
             "WriteThrough");
    x.enumeration("EventNotification", "EventNotificationReg", {{"Off", 0}, {"On", 1}});
    // The event counterpart of the chunk ports: the client attaches the data of a received event
    // to the port with the matching EventID. The IDs are the EventSelector values 0x9001 and
    // 0x9002 in hexadecimal without a prefix.
    x.raw(node("Port", "EventPortExposureEnd", el("EventID", "9001")));
    x.raw(node("Port", "EventPortFrameEnd", el("EventID", "9002")));
    auto eventInt = [&](const std::string& name, const std::string& id, const std::string& port,
                        uint64_t offset, uint64_t length)
    {
        // The EventID is repeated on register and feature so that an arriving event can be matched
        // to the nodes it updates. Both have to carry the ID of the port they read from.
        x.raw(node("IntReg", name + "Reg",
                   el("Visibility", "Invisible") + el("EventID", id) +
                       regPart(addr(offset), len(length), "RO", port, "NoCache") +
                       el("Sign", "Unsigned") + el("Endianess", "BigEndian")));
        x.raw(node("Integer", name, el("EventID", id) + el("pValue", name + "Reg"), "Standard"));
    };
    // The offsets count from the start of the event record of the GigE Vision message channel,
    // where the 16-bit block ID is at byte 6 and the 64-bit timestamp at byte 8.
    eventInt("EventExposureEndTimestamp", "9001", "EventPortExposureEnd", 8, 8);
    eventInt("EventExposureEndFrameID", "9001", "EventPortExposureEnd", 6, 2);
    eventInt("EventFrameEndTimestamp", "9002", "EventPortFrameEnd", 8, 8);
    return x.finish();
}

std::string streamXml(const World& w)
{
    // The figures in this module change while images arrive, without any write on the port, so its
    // registers are left uncached.
    Xml x("SimGevStream", w.vendor, "Data stream module of the simulated GigE Vision producer",
          "4B580001-0000-4000-8000-000000000005", "None");
    x.port("StreamPort", false);
    x.category("Root", {"StreamInformation", "BufferHandlingControl"});
    x.category("StreamInformation",
               {"StreamID", "StreamType", "StreamIsGrabbing", "StreamDeliveredFrameCount",
                "StreamLostFrameCount", "StreamStartedFrameCount", "StreamPayloadSize"});
    x.category("BufferHandlingControl",
               {"StreamAnnouncedBufferCount", "StreamAnnounceBufferMinimum",
                "StreamInputBufferCount", "StreamOutputBufferCount", "StreamBufferHandlingMode",
                "DeviceStreamChannelPacketSize"});
    x.raw(node("Port", "StreamPort", "", "Standard"));
    x.stringReg("StreamID", 0x0000, 64, "RO");
    x.enumFeature("StreamType", 0x0040, "RO", {{"GigEVision", 0}, {"Custom", 1}});
    x.intReg("StreamIsGrabbingReg", addr(0x0044), 4, "RO", "NoCache");
    x.boolean("StreamIsGrabbing", "StreamIsGrabbingReg");
    x.intFeature("StreamAnnouncedBufferCount", 0x0048, 4, "RO");
    x.intFeature("StreamAnnounceBufferMinimum", 0x004C, 4, "RO");
    x.intFeature("StreamInputBufferCount", 0x0050, 4, "RO");
    x.intFeature("StreamOutputBufferCount", 0x0054, 4, "RO");
    x.enumFeature("StreamBufferHandlingMode", 0x0058, "RW", {{"Default", 0}});
    // The frame counters are 64 bits wide and therefore 8 bytes apart, whereas the buffer counts
    // above are 32-bit registers in steps of 4.
    x.intFeature("StreamDeliveredFrameCount", 0x0060, 8, "RO");
    x.intFeature("StreamLostFrameCount", 0x0068, 8, "RO");
    x.intFeature("StreamStartedFrameCount", 0x0070, 8, "RO");
    x.intFeature("StreamPayloadSize", 0x0078, 8, "RO");
    // Has the same range and step as the camera's GevSCPSPacketSize, so a size accepted here is
    // also valid there. Change the two limits together.
    x.intFeature("DeviceStreamChannelPacketSize", 0x0080, 4, "RW", "", "NoCache", {},
                 limits("576", "9000", "4"));
    return x.finish();
}

std::string bufferXml(const World& w)
{
    // Each value describes one buffer, so a client needs a separate port connection for every
    // buffer it inspects this way.
    Xml x("SimGevBuffer", w.vendor, "Buffer module of the simulated GigE Vision producer",
          "4B580001-0000-4000-8000-000000000006", "None");
    x.port("BufferPort", false);
    x.category("Root", {"BufferInformation"});
    x.category("BufferInformation",
               {"BufferSize", "BufferFrameID", "BufferTimestamp", "BufferPayloadType",
                "BufferSizeFilled", "BufferIncomplete", "BufferUserData", "BufferData"});
    x.raw(node("Port", "BufferPort", "", "Standard"));
    x.intFeature("BufferSize", 0x0000, 8, "RO");
    x.intFeature("BufferFrameID", 0x0008, 8, "RO");
    x.intFeature("BufferTimestamp", 0x0010, 8, "RO");
    x.intFeature("BufferPayloadType", 0x0018, 4, "RO");
    x.intFeature("BufferSizeFilled", 0x0020, 8, "RO");
    x.intReg("BufferIncompleteReg", addr(0x0028), 4, "RO", "NoCache");
    x.boolean("BufferIncomplete", "BufferIncompleteReg");
    x.intFeature("BufferUserData", 0x0030, 8, "RO", "HexNumber");
    // Maps the buffer's memory behind the information registers. The start at 0x10000 keeps it
    // apart from them, and the length follows BufferSize, so buffers of different size share one
    // description.
    x.raw(node("Register", "BufferData",
               regPart(addr(0x10000), el("pLength", "BufferSize"), "RW", "BufferPort", "NoCache"),
               "Standard"));
    return x.finish();
}

// ---------------------------------------------------------------- archive and files

// SHA-1 of a description file (for URL_INFO_FILE_SHA1_HASH).
std::array<uint8_t, 20> sha1(const Bytes& data)
{
    // The standard SHA-1 starting state. Everything below is the published algorithm, so any
    // change would give digests that clients computing their own could not match.
    uint32_t h[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};
    Bytes msg(data);
    // The length is taken before padding, since SHA-1 stores the number of message bits and not of
    // padded bits.
    uint64_t bits = uint64_t(data.size()) * 8;
    // Padding adds one 0x80 byte, then zeros up to 56 bytes modulo 64, then the 8-byte length,
    // which completes a block. Three bytes of data become one block of 64; sixty bytes leave no
    // room for the length and become two blocks of 64. Empty data also yields one full block.
    msg.push_back(0x80);
    while (msg.size() % 64 != 56)
        msg.push_back(0);
    // The length is stored with its most significant byte first, as SHA-1 requires.
    for (int i = 7; i >= 0; --i)
        msg.push_back(uint8_t(bits >> (8 * i)));
    // The shift count must lie between 1 and 31, because shifting a 32-bit value by 32 is
    // undefined in C++. The rotations used here are 1, 5 and 30.
    auto rotl = [](uint32_t v, int n) { return (v << n) | (v >> (32 - n)); };
    for (size_t chunk = 0; chunk < msg.size(); chunk += 64)
    {
        uint32_t w[80];
        for (int i = 0; i < 16; ++i)
            w[i] = getBe32(&msg[chunk + size_t(i) * 4]);
        // Extends the 16 words of the block to 80, so every input bit influences many rounds.
        for (int i = 16; i < 80; ++i)
            w[i] = rotl(w[i - 3] ^ w[i - 8] ^ w[i - 14] ^ w[i - 16], 1);
        uint32_t a = h[0], b = h[1], c = h[2], d = h[3], e = h[4];
        for (int i = 0; i < 80; ++i)
        {
            uint32_t f, k;
            if (i < 20)
            {
                f = (b & c) | (~b & d);
                k = 0x5A827999u;
            }
            else if (i < 40)
            {
                f = b ^ c ^ d;
                k = 0x6ED9EBA1u;
            }
            else if (i < 60)
            {
                f = (b & c) | (b & d) | (c & d);
                k = 0x8F1BBCDCu;
            }
            else
            {
                f = b ^ c ^ d;
                k = 0xCA62C1D6u;
            }
            // Unsigned arithmetic wraps at 32 bits, which is exactly the modular addition SHA-1
            // specifies. The value must be computed before the variables shift, since it uses the
            // old a, b, c, d and e.
            uint32_t t = rotl(a, 5) + f + e + k + w[i];
            e = d;
            d = c;
            c = rotl(b, 30);
            b = a;
            a = t;
        }
        // The block's result is added to the state instead of replacing it, so the digest depends
        // on all blocks and their order.
        h[0] += a;
        h[1] += b;
        h[2] += c;
        h[3] += d;
        h[4] += e;
    }
    std::array<uint8_t, 20> out;
    // Five words of 4 bytes fill the 20-byte array completely, which is why it needs no initial
    // value.
    for (int i = 0; i < 5; ++i)
        putBe32(&out[size_t(i) * 4], h[i]);
    return out;
}

std::string writeFile(const std::string& name, const Bytes& data)
{
    // An existing file of the same name is overwritten. The returned path is what the file URL is
    // made from.
    std::string path = tempDirectory() + "/" + name;
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
    if (!f)
        fail(GC_ERR_IO, "cannot write " + path);
    return path;
}

// Zips one entry with minizip (through a file in the producer's temporary folder).
Bytes zipEntry(const std::string& entryName, const Bytes& data)
{
    // The entry name becomes part of the file name, so it must be a bare name without folders.
    // Callers pass the result of baseName or a built-in name.
    std::string path = tempDirectory() + "/pack-" + entryName + ".zip";
    zipFile zf = zipOpen64(path.c_str(), APPEND_STATUS_CREATE);
    if (zf == nullptr)
        fail(GC_ERR_IO, "cannot create " + path);
    // Zeroed, so the entry carries no time of day and packing the same description again does not
    // vary with the clock.
    zip_fileinfo info{};
    int rc = zipOpenNewFileInZip64(zf, entryName.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0);
    // Each step runs only if the one before succeeded, so rc keeps the first error.
    if (rc == ZIP_OK)
        rc = zipWriteInFileInZip(zf, data.data(), static_cast<unsigned>(data.size()));
    if (rc == ZIP_OK)
        rc = zipCloseFileInZip(zf);
    // Runs even after an error, because it releases the handle. Its result is kept separately so
    // that it does not hide an earlier failure.
    int rc2 = zipClose(zf, nullptr);
    if (rc != ZIP_OK || rc2 != ZIP_OK)
        fail(GC_ERR_IO, "cannot zip " + entryName);
    // Must come after zipClose, which writes the archive's central directory; before that the file
    // is not a complete zip.
    Bytes zipped = readFile(path);
    std::remove(path.c_str());
    return zipped;
}

// Without a slash the whole string is the name. "/data/cam.xml" gives "cam.xml", and a path ending
// in a slash gives an empty name.
std::string baseName(const std::string& path)
{
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool endsWithZip(const std::string& name)
{
    if (name.size() < 4)
        return false;
    std::string tail = name.substr(name.size() - 4);
    // The comparison ignores case, so CAM.ZIP counts as well. The cast is needed because tolower
    // is undefined for negative char values.
    for (auto& c : tail)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".zip";
}

// The key serves three purposes in makeDescriptions: it is part of the cache key, selects the URL
// forms in the configuration and prefixes the temporary files. The remote device goes by "camera".
const char* moduleKey(Kind kind)
{
    switch (kind)
    {
    case Kind::System:
        return "system";
    case Kind::Interface:
        return "interface";
    case Kind::Device:
        return "device";
    case Kind::Remote:
        return "camera";
    case Kind::Stream:
        return "stream";
    case Kind::Buffer:
        return "buffer";
    }
    return "system";
}

// Descriptions are made once per module kind and configuration and shared afterwards.
struct CacheEntry
{
    // A null plain marks an entry that has not been filled yet; the others are made on first
    // demand. For an outside file that is itself a zip, plain and zipped point to the same bytes.
    // The padded copies are kept apart because sizes and digests refer to the unpadded data.
    std::shared_ptr<const Bytes> plain, zipped, plainPadded, zippedPadded;
    // Digests of plain and zipped, made once.
    std::shared_ptr<const std::array<uint8_t, 20>> plainSha1, zippedSha1;
    // Empty until the file has been written, except that an outside description starts with its
    // own path in plainPath.
    std::string plainPath, zippedPath;
    std::string name; // without extension
};
std::map<std::string, CacheEntry>& cache()
{
    // Allocated once and not freed, so no destructor runs at unload while other static objects may
    // still use the map. A std::map keeps references to its elements valid when others are
    // inserted, which makeDescriptions relies on.
    static auto* c = new std::map<std::string, CacheEntry>;
    return *c;
}

} // namespace

void forgetOutsideDescriptions()
{
    // Drops entries read from files, so the next request reads the file again and picks up changed
    // contents. Built-in entries stay, since they depend only on module kind and vendor.
    // Descriptions already handed out share ownership of their data and are not affected.
    auto& c = cache();
    for (auto it = c.begin(); it != c.end();)
    {
        if (it->first.compare(0, 5, "file:") == 0)
            it = c.erase(it);
        else
            ++it;
    }
}

std::string builtInXml(Kind kind, const World& w)
{
    switch (kind)
    {
    case Kind::System:
        return systemXml(w);
    case Kind::Interface:
        return interfaceXml(w);
    case Kind::Device:
        return deviceXml(w);
    case Kind::Remote:
        return cameraXml(w);
    case Kind::Stream:
        return streamXml(w);
    case Kind::Buffer:
        return bufferXml(w);
    }
    // Reached for a value outside the enumeration; the empty text then stands for no description.
    return {};
}

std::vector<Description> makeDescriptions(Kind kind, const World& w, const Camera* camera)
{
    const std::string key = moduleKey(kind);
    // A camera may bring its own description file, which replaces the built-in one. The other
    // kinds ignore the camera here, and a null camera is accepted.
    bool outside = kind == Kind::Remote && camera != nullptr && !camera->descriptionPath.empty();
    // Cameras that name the same file share an entry. Built-in texts differ by vendor, so the
    // vendor is in the key; any further World setting used in the XML would have to be added too.
    std::string cacheKey = outside ? "file:" + camera->descriptionPath : key + ":" + w.vendor;
    // Creates an empty entry if there is none. Because plain is what marks it as filled, an entry
    // whose loading did not get that far is loaded again on the next call.
    CacheEntry& entry = cache()[cacheKey];
    if (!entry.plain)
    {
        if (outside)
        {
            entry.name = baseName(camera->descriptionPath);
            auto data = std::make_shared<Bytes>(readFile(camera->descriptionPath));
            // A file that is already zipped also serves as the zipped form, so it is not packed a
            // second time.
            if (endsWithZip(entry.name))
                entry.zipped = data;
            entry.plain = data;
            entry.plainPath = camera->descriptionPath;
        }
        else
        {
            // Indexed by the numeric value of Kind, so the order must match the enumeration.
            static const char* const kNames[] = {"SimGevSystem", "SimGevInterface", "SimGevDevice",
                                                 "SimGevCamera", "SimGevStream",    "SimGevBuffer"};
            entry.name = kNames[static_cast<int>(kind)];
            std::string xml = builtInXml(kind, w);
            entry.plain = std::make_shared<Bytes>(xml.begin(), xml.end());
        }
    }
    bool alreadyZip = outside && endsWithZip(entry.name);
    std::string plainName = outside ? entry.name : entry.name + ".xml";
    // An outside name still has its extension, so it is cut at the last dot: "cam.v2.xml" gives
    // "cam.v2". Without a dot, find_last_of returns npos and the whole name is kept.
    std::string stem = outside ? entry.name.substr(0, entry.name.find_last_of('.')) : entry.name;
    std::string zipName = alreadyZip ? entry.name : stem + ".zip";
    // Packs on first use, so configurations that offer no zipped form do not touch the temporary
    // folder for it. The entry inside the archive gets the name of the unpacked description.
    auto zipped = [&]()
    {
        if (!entry.zipped)
            entry.zipped = std::make_shared<Bytes>(zipEntry(plainName, *entry.plain));
        return entry.zipped;
    };
    // Hashes the bytes before padding, so the digest matches the file a client obtains with the
    // size given in the URL.
    auto digest = [&](bool zip)
    {
        auto& made = zip ? entry.zippedSha1 : entry.plainSha1;
        if (!made)
            made = std::make_shared<const std::array<uint8_t, 20>>(
                sha1(zip ? *zipped() : *entry.plain));
        return made;
    };

    std::vector<Description> out;
    // Produces one description per configured form and keeps the order of the configuration, so a
    // list such as "local", "file" yields two URLs for the same content.
    for (const auto& form : w.urlForms(key, camera))
    {
        Description d;
        if (form == "local" || form == "zip" || form == "local-bad")
        {
            // An outside zip stays a zip even when the form asks for plain, because there is no
            // unpacked version to serve.
            bool zip = form == "zip" || alreadyZip;
            // The conditional yields a temporary shared pointer, and binding it to a const
            // reference keeps it alive to the end of this block.
            const auto& source = zip ? zipped() : entry.plain;
            // Served padded to whole 32-bit words, as a camera's register memory would be.
            auto& served = zip ? entry.zippedPadded : entry.plainPadded;
            if (!served)
            {
                auto padded = std::make_shared<Bytes>(*source);
                // Rounds up to a multiple of 4 with zero bytes: 1001 bytes become 1004, and 1000
                // stay 1000.
                padded->resize((padded->size() + 3) / 4 * 4, 0);
                served = padded;
            }
            d.data = served;
            // A description whose data is withheld gets no digest.
            if (form != "local-bad")
                d.sha1 = digest(zip);
            d.fileName = zip ? zipName : plainName;
            d.scheme = URL_SCHEME_LOCAL;
            // The position in the list selects the address slot, and file forms use up a slot too.
            // A padded description must fit into one stride, or its range would overlap the next.
            d.address = kDescriptionAddress + out.size() * kDescriptionStride;
            // The size before padding, so a client that reads this many bytes gets the file
            // without the added zeros.
            d.size = source->size();
            // A Local URL has the form name;address;size, with both numbers in hexadecimal without
            // 0x. The schema version agrees with the one declared in the Xml constructor.
            d.url = "Local:" + d.fileName + ";" + hexString(d.address, 1) + ";" +
                    hexString(d.size, 1) + "?SchemaVersion=1.1.0";
            // Releases the pointer of this description alone. The URL, address and size are still
            // announced, while the cached copy remains for the other forms.
            if (form == "local-bad")
                d.data.reset();
        }
        else
        {
            // Any form not handled above ends up here, and one that is neither "file-zip" nor
            // "file-missing" is treated as a plain file.
            bool zip = form == "file-zip" || alreadyZip;
            std::string path;
            if (form == "file-missing")
            {
                // The "missing-" prefix differs from the names given to writeFile, so this code
                // does not create a file at that path.
                path = tempDirectory() + "/missing-" + (zip ? zipName : plainName);
            }
            else if (outside && (!zip || alreadyZip))
            {
                // An outside file is referred to where it lies, without a copy, unless it has to
                // be zipped first.
                path = entry.plainPath;
            }
            else if (zip)
            {
                // Written on first use and reused by later calls through the stored path. The
                // module key in front keeps the files of different modules apart in the shared
                // folder.
                if (entry.zippedPath.empty())
                    entry.zippedPath = writeFile(key + "-" + zipName, *zipped());
                path = entry.zippedPath;
            }
            else
            {
                if (entry.plainPath.empty())
                    entry.plainPath = writeFile(key + "-" + plainName, *entry.plain);
                path = entry.plainPath;
            }
            d.scheme = URL_SCHEME_FILE;
            d.fileName = baseName(path);
            // The reference outlives the temporary pointer returned by zipped() because
            // entry.zipped still owns the bytes. The size is given even for a missing file,
            // whereas the digest is not.
            const Bytes& content = zip ? *zipped() : *entry.plain;
            d.size = content.size();
            if (form != "file-missing")
                d.sha1 = digest(zip);
            d.url = "file://" + path;
        }
        out.push_back(std::move(d));
    }
    return out;
}

} // namespace simgev
