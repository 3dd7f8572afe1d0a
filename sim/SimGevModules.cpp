// Module objects of the simulated producer: their register maps, life cycle and Force IP.
#include "sim/SimGevInternal.h"

#include <algorithm>
#include <cstring>

namespace simgev
{

namespace
{

// Entries past the end give an empty string, so a camera with only one description still has a
// readable second URL register.
std::string readUrl(const std::vector<Description>& urls, size_t index)
{
    return index < urls.size() ? urls[index].url : std::string();
}

// Register setters call this before they store anything. Since fail does not return, a rejected
// write leaves the old value in place.
[[noreturn]] void badValue(const std::string& what)
{
    fail(GC_ERR_INVALID_VALUE, what);
}

} // namespace

// ---------------------------------------------------------------- common port data

std::string PortObj::portVendor() const
{
    return world().vendor;
}
std::string PortObj::portModel() const
{
    return world().model;
}

// Fills urls and also maps each description that carries data into the register space at its own
// address, so the same port that names the description can deliver its bytes. Entries without data
// contribute only their URL. System and interface modules have no camera and pass null.
void PortObj::attachDescriptions(Kind kind, const Camera* camera)
{
    urls = makeDescriptions(kind, world(), camera);
    for (const auto& d : urls)
        if (d.data)
            regs.bytes(d.address, d.data);
}

// The order of the tests decides the answer. A device opened through dev reports its open state
// first, even if its camera has since gone away. After that come reachability, then a camera
// opened elsewhere, then a held camera, which can still be read. A null dev means that no device
// module exists yet, and the camera alone decides.
DEVICE_ACCESS_STATUS accessStatus(const Camera& cam, const InterfaceConfig& iface,
                                  const DeviceObj* dev)
{
    if (dev != nullptr && dev->isOpen)
        return dev->access == DEVICE_ACCESS_READONLY ? DEVICE_ACCESS_STATUS_OPEN_READONLY
                                                     : DEVICE_ACCESS_STATUS_OPEN_READWRITE;
    if (!cam.present || !isReachable(cam, iface))
        return DEVICE_ACCESS_STATUS_NOACCESS;
    // Reached only when dev itself is not open, so a non-null openedBy here means that another
    // device module has the camera.
    if (cam.openedBy != nullptr)
        return DEVICE_ACCESS_STATUS_BUSY;
    if (cam.held)
        return DEVICE_ACCESS_STATUS_READONLY;
    return DEVICE_ACCESS_STATUS_READWRITE;
}

// ---------------------------------------------------------------- system

SystemObj::SystemObj() : PortObj(Kind::System)
{
    portName = "TLPort";
    moduleName = TLSystemModuleName;
    // The getters registered here read the object later, at access time, so the map can be built
    // while the module is still being constructed.
    buildSystemRegisters(*this);
    attachDescriptions(Kind::System, nullptr);
}

std::string SystemObj::portId() const
{
    return world().id;
}

// Builds the register map of the system module. Nearly all entries are lambdas evaluated on each
// access, so a read reflects the current world and selector. The lambdas capture the address of
// sys, which must therefore outlive its register space.
void buildSystemRegisters(SystemObj& sys)
{
    RegisterSpace& r = sys.regs;
    SystemObj* s = &sys;
    // The bound is checked on every read because the list can be replaced after the selector was
    // written. The shared pointer returned keeps the interface configuration alive while a getter
    // uses it, and null makes the getters below return empty text or 0.
    auto selected = [s]() -> std::shared_ptr<InterfaceConfig>
    { return s->selector < s->list.size() ? s->list[s->selector] : nullptr; };
    r.str(0x0000, 64, [] { return world().id; });
    r.str(0x0040, 64, [] { return world().vendor; });
    r.str(0x0080, 64, [] { return world().model; });
    r.str(0x00C0, 64, [] { return world().version; });
    r.str(0x0100, 64, [] { return producerFileName(); });
    r.str(0x0140, 64, [] { return world().displayName; });
    r.str(0x0200, 512, [] { return producerPath(); });
    r.u32(0x0400,
          []
          {
              const std::string& t = world().tlType;
              // The type text maps to an enumeration: "GEV" reads as 0, "Mixed" as 1, and any
              // other text as 2.
              return t == "GEV" ? 0u : t == "Mixed" ? 1u : 2u;
          });
    r.u32(0x0404, [] { return 1u; });
    r.u32(0x0408, [] { return 5u; });
    // The list the selector indexes is refreshed by this command. Until then a caller keeps seeing
    // the earlier snapshot, even if the world's interfaces have changed.
    r.command(0x0410, [s](uint32_t) { replaceList(s->list, s->listUpdated, world().interfaces); });
    r.u32(
        0x0414, [s] { return s->updateTimeout; }, [s](uint32_t v) { s->updateTimeout = v; });
    r.u32(0x0418, [s] { return uint32_t(s->list.size()); });
    r.u32(
        0x041C, [s] { return s->selector; },
        [s](uint32_t v)
        {
            // The limit is at least 1, so index 0 can be written even while the list is empty.
            // With three interfaces the values 0 to 2 pass and 3 is refused.
            if (v >= std::max<size_t>(s->list.size(), 1))
                badValue("InterfaceSelector out of range");
            s->selector = v;
        });
    r.str(0x0500, 64,
          [selected]
          {
              auto i = selected();
              return i ? i->id : std::string();
          });
    r.str(0x0540, 64,
          [selected]
          {
              auto i = selected();
              return i ? i->displayName : std::string();
          });
    r.u64(0x0580,
          [selected]
          {
              auto i = selected();
              return i ? i->mac : 0;
          });
    r.u32(0x0588,
          [selected]
          {
              auto i = selected();
              return i ? i->ip : 0;
          });
    r.u32(0x058C,
          [selected]
          {
              auto i = selected();
              return i ? i->mask : 0;
          });
    r.u32(0x0590,
          [selected]
          {
              auto i = selected();
              return i ? i->gateway : 0;
          });
}

// ---------------------------------------------------------------- interface

InterfaceObj::InterfaceObj(SystemObj* p, std::shared_ptr<InterfaceConfig> c)
    : PortObj(Kind::Interface), parent(p), cfg(std::move(c))
{
    portName = "InterfacePort";
    moduleName = TLInterfaceModuleName;
    // Parent and configuration are already set by the initialiser list, which the register getters
    // and descriptions depend on.
    buildInterfaceRegisters(*this);
    attachDescriptions(Kind::Interface, nullptr);
}

// Searches only the last device list, not the live world. An exact ID match on any camera wins
// over the other names, which is why the list is walked twice: a serial number equal to another
// camera's ID cannot hide that camera.
std::shared_ptr<Camera> InterfaceObj::findListed(const std::string& key) const
{
    for (const auto& c : list)
        if (c->id == key)
            return c;
    // Other names a caller may use: serial number or current address.
    uint32_t ip = 0;
    // The address is compared only if the key parses as one. Otherwise ip would stay 0 and could
    // match a camera that has no address.
    bool isIp = parseIp(key, &ip);
    for (const auto& c : list)
        if (c->serial == key || (isIp && c->ip == ip))
            return c;
    // Null means the key names nothing in the current list, and callers have to handle it.
    return nullptr;
}

// Returns the one device module for a camera, creating it on first use. The devices map owns the
// modules, keyed by camera ID, and closeInterface deletes them. The camera pointer must not be
// null.
DeviceObj* InterfaceObj::deviceFor(const std::shared_ptr<Camera>& camera)
{
    auto it = devices.find(camera->id);
    if (it != devices.end() && it->second->cam == camera)
        return it->second;
    if (it != devices.end())
    {
        // The world was reloaded: a new camera under an old ID.
        if (it->second->isOpen)
            return it->second;
        // The handle is withdrawn before the delete, so no lookup can find a pointer to a freed
        // module.
        removeHandle(it->second);
        delete it->second;
        devices.erase(it);
    }
    auto* dev = new DeviceObj(this, camera);
    devices[camera->id] = dev;
    addHandle(dev);
    return dev;
}

// Takes a snapshot of the cameras that are present on one interface, in world order. Reachability
// is not considered here: an unreachable camera is still listed, and accessStatus reports it as
// not accessible.
std::vector<std::shared_ptr<Camera>> camerasOn(const std::string& interfaceId)
{
    std::vector<std::shared_ptr<Camera>> list;
    for (const auto& c : world().cameras)
        if (c->present && c->interfaceId == interfaceId)
            list.push_back(c);
    return list;
}

// Null when the list is empty or has shrunk below the stored selector. Each device getter of the
// interface map has to test for it.
std::shared_ptr<Camera> InterfaceObj::selectedCamera() const
{
    return deviceSelector < list.size() ? list[deviceSelector] : nullptr;
}

// Builds the interface module's map. The first block describes the interface itself; the registers
// from 0x0200 on describe the camera picked by DeviceSelector, and so change with the selector and
// with each list update.
void buildInterfaceRegisters(InterfaceObj& ifc)
{
    RegisterSpace& r = ifc.regs;
    InterfaceObj* i = &ifc;
    r.str(0x0000, 64, [i] { return i->cfg->id; });
    r.str(0x0040, 64, [i] { return i->cfg->displayName; });
    r.u32(0x0080, [] { return 0u; });
    r.u64(0x0088, [i] { return i->cfg->mac; });
    r.u32(
        0x0090, [i] { return i->subnetSelector; },
        [i](uint32_t v)
        {
            // There is one subnet per interface, so 0 is the only index that can be selected.
            if (v != 0)
                badValue("GevInterfaceSubnetSelector out of range");
            i->subnetSelector = v;
        });
    r.u32(0x0094, [i] { return i->cfg->ip; });
    r.u32(0x0098, [i] { return i->cfg->mask; });
    r.u32(
        0x009C, [i] { return i->gatewaySelector; },
        [i](uint32_t v)
        {
            if (v != 0)
                badValue("GevInterfaceGatewaySelector out of range");
            i->gatewaySelector = v;
        });
    r.u32(0x00A0, [i] { return i->cfg->gateway; });
    // Replaces the device list with the cameras present now. DeviceSelector, findListed and the
    // device registers all work on this list, so a newly attached camera stays unseen until the
    // command is written.
    r.command(0x0100,
              [i](uint32_t) { replaceList(i->list, i->listUpdated, camerasOn(i->cfg->id)); });
    r.u32(
        0x0104, [i] { return i->updateTimeout; }, [i](uint32_t v) { i->updateTimeout = v; });
    r.u32(0x0108, [i] { return uint32_t(i->list.size()); });
    r.u32(
        0x010C, [i] { return i->deviceSelector; },
        [i](uint32_t v)
        {
            // Same rule as for InterfaceSelector: 0 is accepted on an empty list, otherwise the
            // index must be below the list size.
            if (v >= std::max<size_t>(i->list.size(), 1))
                badValue("DeviceSelector out of range");
            i->deviceSelector = v;
        });
    // Makes a getter from a plain function that picks one text field. The camera is looked up at
    // each read, not when the map is built, and no selection gives an empty string. The lambdas
    // passed in capture nothing, which lets them convert to a function pointer.
    auto text = [i](std::string (*get)(const Camera&))
    {
        return [i, get]
        {
            auto c = i->selectedCamera();
            return c ? get(*c) : std::string();
        };
    };
    r.str(0x0200, 64, text([](const Camera& c) { return c.id; }));
    r.str(0x0240, 64, text([](const Camera& c) { return c.vendor; }));
    r.str(0x0280, 64, text([](const Camera& c) { return c.model; }));
    r.str(0x02C0, 64, text([](const Camera& c) { return c.serial; }));
    r.str(0x0300, 64, text([](const Camera& c) { return c.userName; }));
    r.u32(0x0340,
          [i]
          {
              auto c = i->selectedCamera();
              if (!c)
                  return uint32_t(DEVICE_ACCESS_STATUS_UNKNOWN);
              // Uses find rather than deviceFor, so that reading the status does not create a
              // device module as a side effect. Without a module the status comes from the camera
              // alone.
              auto it = i->devices.find(c->id);
              return uint32_t(
                  accessStatus(*c, *i->cfg, it == i->devices.end() ? nullptr : it->second));
          });
    r.u32(0x0344,
          [i]
          {
              auto c = i->selectedCamera();
              return c ? c->ip : 0;
          });
    r.u32(0x0348,
          [i]
          {
              auto c = i->selectedCamera();
              return c ? c->mask : 0;
          });
    r.u64(0x0350,
          [i]
          {
              auto c = i->selectedCamera();
              return c ? c->mac : 0;
          });
}

// ---------------------------------------------------------------- device module

DeviceObj::DeviceObj(InterfaceObj* p, std::shared_ptr<Camera> camera)
    : PortObj(Kind::Device), parent(p), cam(std::move(camera))
{
    portName = "DevicePort";
    moduleName = TLDeviceModuleName;
    buildDeviceRegisters(*this);
    attachDescriptions(Kind::Device, cam.get());
}

std::string DeviceObj::portVendor() const
{
    return cam->vendor;
}
std::string DeviceObj::portModel() const
{
    return cam->model;
}
// Passes itself as dev, so the answer distinguishes a camera opened through this module from one
// opened by another.
DEVICE_ACCESS_STATUS DeviceObj::status() const
{
    return accessStatus(*cam, *parent->cfg, this);
}

// Builds the local device module's map, which is separate from the camera's own registers in
// buildRemoteRegisters. The Force IP values are only stored in the module until the command at
// 0x0314 applies them.
void buildDeviceRegisters(DeviceObj& dev)
{
    RegisterSpace& r = dev.regs;
    DeviceObj* d = &dev;
    // A raw pointer is enough for the getters because dev holds the camera through a shared
    // pointer. It would go stale if dev.cam were ever pointed at another camera without rebuilding
    // the map.
    Camera* c = dev.cam.get();
    r.str(0x0000, 64, [c] { return c->id; });
    r.str(0x0040, 64, [c] { return c->vendor; });
    r.str(0x0080, 64, [c] { return c->model; });
    r.str(0x00C0, 64, [c] { return c->serial; });
    r.str(0x0100, 64, [c] { return c->userName; });
    r.str(0x0140, 64, [c] { return c->version; });
    r.u32(0x0200, [] { return 0u; });
    r.u32(0x0204, [d] { return uint32_t(d->status()); });
    r.u64(0x0208, [] { return uint64_t(1000000000); });
    r.u32(0x0210, [c] { return c->ip; });
    r.u32(0x0214, [c] { return c->mask; });
    r.u32(0x0218, [c] { return c->gateway; });
    r.u64(0x0220, [c] { return c->mac; });
    r.u64(
        0x0300, [d] { return d->forceMac; },
        [d](uint64_t v)
        {
            // A MAC address has 6 bytes, so the largest accepted value has 12 hex digits, all F.
            if (v > 0xFFFFFFFFFFFFULL)
                badValue("MAC address wider than 48 bits");
            d->forceMac = v;
        });
    r.u32(
        0x0308, [d] { return d->forceIp; }, [d](uint32_t v) { d->forceIp = v; });
    r.u32(
        0x030C, [d] { return d->forceMask; }, [d](uint32_t v) { d->forceMask = v; });
    r.u32(
        0x0310, [d] { return d->forceGateway; }, [d](uint32_t v) { d->forceGateway = v; });
    r.command(0x0314,
              [d](uint32_t v)
              {
                  // MAC, address, mask and gateway have to be written before this command, as
                  // forceIp takes all four from the module. Writing 0 does nothing.
                  if (v != 0)
                      forceIp(*d);
              });
    r.u32(
        0x0400, [d] { return d->streamSelector; },
        [d](uint32_t v)
        {
            if (v != 0)
                badValue("StreamSelector out of range");
            d->streamSelector = v;
        });
    r.str(0x0440, 64, [] { return std::string("Stream0"); });
}

// Applies the stored Force IP values to a camera found by MAC address, which need not be the
// camera of this device module. It must be present on the same interface. Only the current address
// is changed; the persistent settings stay as they were.
void forceIp(DeviceObj& dev)
{
    std::shared_ptr<Camera> target;
    for (const auto& c : world().cameras)
        if (c->present && c->interfaceId == dev.parent->cfg->id && c->mac == dev.forceMac)
            target = c;
    // A real broadcast to an unknown MAC simply gets no reply, so a missing camera is reported as
    // a timeout, not as a bad value.
    if (!target)
        fail(GC_ERR_TIMEOUT,
             "FORCEIP: no camera with MAC " + macToString(dev.forceMac) + " answered");
    target->ip = dev.forceIp;
    target->mask = dev.forceMask;
    target->gateway = dev.forceGateway;
    traceLine("ForceIP; " + target->id + " now at " + ipToString(target->ip) + "/" +
              ipToString(target->mask));
    // Comes after all three fields are set, so that what is published is the complete new address
    // and not a mix of old and new.
    publishNetwork();
}

// ---------------------------------------------------------------- remote device (camera)

RemoteObj::RemoteObj(DeviceObj* d) : PortObj(Kind::Remote), dev(d)
{
    portName = "Device";
    moduleName = TLRemoteDeviceModuleName;
    // The camera's registers are big-endian, as on the GigE Vision wire, and the flag is set
    // before any register is added.
    regs.bigEndian = true;
    attachDescriptions(Kind::Remote, dev->cam.get());
    // A camera with an outside description gets no register map, because its layout is defined by
    // that description. readBytes and writeBytes test the same path and use plain memory instead.
    if (dev->cam->descriptionPath.empty())
        buildRemoteRegisters(*this);
}

std::string RemoteObj::portId() const
{
    return dev->cam->id;
}
std::string RemoteObj::portVendor() const
{
    return dev->cam->vendor;
}
std::string RemoteObj::portModel() const
{
    return dev->cam->model;
}
// Only control and exclusive access allow writes. Read-only access and a closed device, whose
// access is reset to unknown, do not.
bool RemoteObj::canWrite() const
{
    return dev->access == DEVICE_ACCESS_CONTROL || dev->access == DEVICE_ACCESS_EXCLUSIVE;
}
// Raises an I/O error if the camera has been unplugged while its device is still open.
void RemoteObj::checkAlive() const
{
    if (!dev->cam->present)
        fail(GC_ERR_IO, "the camera " + dev->cam->id + " is not connected");
}

// Reads from the register map, or for a camera with an outside description from sparse memory.
// There, description bytes take precedence, then stored pages, then the fill pattern. Reading
// never creates a page.
void RemoteObj::readBytes(uint64_t address, uint8_t* out, size_t size)
{
    const Camera& cam = *dev->cam;
    if (cam.descriptionPath.empty())
    {
        regs.read(address, out, size);
        return;
    }
    // A camera with an outside description is plain memory: the fill pattern, stored writes
    // and the description bytes above every register.
    checkRange(address, size);
    for (const auto& d : urls)
        if (d.data && address >= d.address && address - d.address < d.data->size())
        {
            // A read that starts inside a description must also end inside it. With 1000 bytes of
            // description, 8 bytes at offset 996 are refused because only 4 are left.
            if (size > d.data->size() - (address - d.address))
                fail(GC_ERR_INVALID_ADDRESS, "read past the description");
            std::memcpy(out, d.data->data() + (address - d.address), size);
            return;
        }
    // Goes byte by byte because a read may cross from a stored page into an untouched one. Pages
    // hold 256 bytes: address 0x1234 is byte 0x34 of the page at 0x1200.
    for (size_t i = 0; i < size; ++i)
    {
        uint64_t a = address + i;
        auto page = cam.memory.find(a & ~uint64_t(0xFF));
        out[i] = page != cam.memory.end() ? page->second[a & 0xFF] : cam.fillByte(a);
    }
}

// Writes through the register map, or into sparse memory for a camera with an outside description.
// In the memory case the checks cover the whole range before the first byte is stored, so a
// refused write changes nothing.
void RemoteObj::writeBytes(uint64_t address, const uint8_t* in, size_t size)
{
    Camera& cam = *dev->cam;
    if (cam.descriptionPath.empty())
    {
        regs.write(address, in, size);
        return;
    }
    checkRange(address, size);
    for (const auto& d : urls)
        if (d.data && address < d.address + d.data->size() && address + size > d.address)
            fail(GC_ERR_ACCESS_DENIED, "the description is read-only");
    for (size_t i = 0; i < size; ++i)
    {
        uint64_t a = address + i;
        uint64_t base = a & ~uint64_t(0xFF);
        auto page = cam.memory.find(base);
        if (page == cam.memory.end())
        {
            std::array<uint8_t, 256> fresh;
            // A new page starts with the fill pattern, not zeros. Otherwise a 4-byte write would
            // change what the other 252 bytes of the page read as.
            for (int k = 0; k < 256; ++k)
                fresh[k] = cam.fillByte(base + uint64_t(k));
            page = cam.memory.emplace(base, fresh).first;
        }
        // The pages belong to the camera, not to this port, so written values survive closing and
        // reopening the device.
        page->second[a & 0xFF] = in[i];
    }
}

// Builds the map of a camera without an outside description. The state lives in the Camera object,
// so settings outlast the port and are seen at once by the stream code, which reads the same
// fields. Setters check the range first and store afterwards.
void buildRemoteRegisters(RemoteObj& remote)
{
    RegisterSpace& r = remote.regs;
    RemoteObj* rm = &remote;
    Camera* c = remote.dev->cam.get();
    r.u32(0x0000, [] { return 0x00010002u; });
    r.u32(0x0004, [] { return 0x80000001u; });
    // The 48-bit MAC is split over two registers: 0x001122334455 reads as 0x0011 here and as
    // 0x22334455 in the next one.
    r.u32(0x0008, [c] { return uint32_t(c->mac >> 32) & 0xFFFF; });
    r.u32(0x000C, [c] { return uint32_t(c->mac); });
    r.u32(0x0010, [] { return 0x7u; });
    // Bit 0x4 is set on every read and cannot be switched off; a write changes only the two lower
    // bits. With DHCP on and persistent IP off the register reads 0x6.
    r.u32(
        0x0014, [c] { return 0x4u | (c->dhcp ? 0x2u : 0u) | (c->persistentIp ? 0x1u : 0u); },
        [c](uint32_t v)
        {
            c->dhcp = (v & 0x2) != 0;
            c->persistentIp = (v & 0x1) != 0;
        });
    r.u32(0x0024, [c] { return c->ip; });
    r.u32(0x0034, [c] { return c->mask; });
    r.u32(0x0044, [c] { return c->gateway; });
    r.str(0x0048, 32, [c] { return c->vendor; });
    r.str(0x0068, 32, [c] { return c->model; });
    r.str(0x0088, 32, [c] { return c->version; });
    r.str(0x00A8, 48, [c] { return c->manufacturerInfo; });
    r.str(0x00D8, 16, [c] { return c->serial; });
    r.str(
        0x00E8, 16, [c] { return c->userName; }, [c](const std::string& v) { c->userName = v; });
    // The two URL registers mirror the first two entries of urls, which the constructor filled
    // before building this map.
    r.str(0x0200, 512, [rm] { return readUrl(rm->urls, 0); });
    r.str(0x0400, 512, [rm] { return readUrl(rm->urls, 1); });
    r.u32(0x0600, [] { return 1u; });
    r.u32(
        0x064C, [c] { return c->persistentAddress; },
        [c](uint32_t v) { c->persistentAddress = v; });
    r.u32(
        0x065C, [c] { return c->persistentMask; }, [c](uint32_t v) { c->persistentMask = v; });
    r.u32(
        0x066C, [c] { return c->persistentGateway; },
        [c](uint32_t v) { c->persistentGateway = v; });
    r.u32(0x0670, [] { return 1000u; });
    r.u32(0x0900, [] { return 1u; });
    r.u32(0x0904, [] { return 1u; });
    r.u32(0x0934, [] { return 0xC0000000u; });
    r.u32(
        0x0938, [c] { return c->heartbeat; }, [c](uint32_t v) { c->heartbeat = v; });
    r.u32(0x093C, [] { return 0u; });
    r.u32(0x0940, [] { return 1000000000u; });
    r.command(0x0944,
              [c](uint32_t v)
              {
                  // Latching copies the clock once, so the two 32-bit halves read below belong to
                  // the same moment. Reading a running clock in two steps could pair a new high
                  // half with an old low half.
                  if (v & 0x2)
                      c->latchedTimestamp = cameraClockNs();
              });
    r.u32(0x0948, [c] { return uint32_t(c->latchedTimestamp >> 32); });
    r.u32(0x094C, [c] { return uint32_t(c->latchedTimestamp); });
    r.u32(
        0x0A00, [c] { return c->ccp; }, [c](uint32_t v) { c->ccp = v; });
    r.u32(
        0x0B00, [c] { return c->mcPort; }, [c](uint32_t v) { c->mcPort = v; });
    r.u32(
        0x0B10, [c] { return c->mcIp; }, [c](uint32_t v) { c->mcIp = v; });
    r.u32(
        0x0D00, [c] { return c->scPort; }, [c](uint32_t v) { c->scPort = v; });
    r.u32(
        0x0D04, [c] { return c->scPacketSize; },
        [c](uint32_t v)
        {
            // Only the low 16 bits hold the size; the upper bits are stored along with it. Writing
            // 0x400005DC passes, as the size part is 1500.
            uint32_t size = v & 0xFFFF;
            if (size < 576 || size > 9000)
                badValue("packet size out of range");
            c->scPacketSize = v;
        });
    r.u32(
        0x0D08, [c] { return c->scDelay; }, [c](uint32_t v) { c->scDelay = v; });
    r.u32(
        0x0D18, [c] { return c->scIp; }, [c](uint32_t v) { c->scIp = v; });

    r.u32(
        0xA000, [c] { return c->width; },
        [c](uint32_t v)
        {
            if (v == 0 || v > c->widthMax)
                badValue("Width out of range");
            c->width = v;
        });
    r.u32(
        0xA004, [c] { return c->height; },
        [c](uint32_t v)
        {
            if (v == 0 || v > c->heightMax)
                badValue("Height out of range");
            c->height = v;
        });
    r.u32(
        0xA008, [c] { return c->offsetX; },
        [c](uint32_t v)
        {
            if (v > c->widthMax)
                badValue("OffsetX out of range");
            c->offsetX = v;
        });
    r.u32(
        0xA00C, [c] { return c->offsetY; },
        [c](uint32_t v)
        {
            if (v > c->heightMax)
                badValue("OffsetY out of range");
            c->offsetY = v;
        });
    r.u32(
        0xA010, [c] { return c->pixelFormat; },
        [c](uint32_t v)
        {
            if (v != 0x01080001 && v != 0x01100007 && v != 0x02180014 && v != 0x01080009)
                badValue("unsupported pixel format");
            c->pixelFormat = v;
        });
    // Computed at each read, so it follows changes of size, pixel format and chunk settings.
    // Clients have to read it again after changing any of them.
    r.u32(0xA014, [c] { return uint32_t(c->payloadSize()); });
    r.command(0xA018,
              [c](uint32_t v)
              {
                  if (v != 0)
                      c->sending = true;
                  // The generator may be asleep for up to 200 ms; waking it lets the first frame
                  // go out without that delay. Stopping needs no wake-up, since the loop tests
                  // sending before each frame.
                  wakeGenerator();
              });
    r.command(0xA01C,
              [c](uint32_t v)
              {
                  if (v != 0)
                      c->sending = false;
              });
    r.u32(
        0xA020, [c] { return c->exposureRaw; },
        [c](uint32_t v)
        {
            if (v < 10 || v > 100000000)
                badValue("exposure out of range");
            c->exposureRaw = v;
        });
    r.u32(0xA024, [c] { return c->widthMax; });
    r.u32(0xA028, [c] { return c->heightMax; });
    r.f32(
        0xA030, [c] { return c->frameRate; },
        [c](double v)
        {
            // Written as a negated range test so that NaN is refused too, because every comparison
            // with NaN is false. A rate of 0 is allowed and makes the generator skip the stream.
            if (!(v >= 0.0 && v <= 10000.0))
                badValue("frame rate out of range");
            c->frameRate = v;
            // Lets the generator take the new rate into account now and not at the end of its
            // current wait.
            wakeGenerator();
        });
    r.f64(
        0xA038, [c] { return c->gain; },
        [c](double v)
        {
            if (!(v >= 0.0 && v <= 48.0))
                badValue("gain out of range");
            c->gain = v;
        });
    r.u32(
        0xA040, [c] { return c->chunkMode ? 1u : 0u; },
        [c](uint32_t v) { c->chunkMode = (v & 1) != 0; });
    r.u32(
        0xA044, [c] { return c->chunkSelector; },
        [c](uint32_t v)
        {
            if (v > 1)
                badValue("ChunkSelector out of range");
            c->chunkSelector = v;
        });
    // What this register means depends on ChunkSelector: 0 is the image chunk, which always reads
    // as enabled, and 1 is the geometry chunk.
    r.u32(
        0xA048, [c] { return c->chunkSelector == 0 ? 1u : (c->chunkGeometry ? 1u : 0u); },
        [c](uint32_t v)
        {
            // With selector 0 the write is accepted but has no effect, as the image chunk cannot
            // be switched off by itself.
            if (c->chunkSelector == 1)
                c->chunkGeometry = v != 0;
        });
    r.u32(
        0xA0F0, [] { return 0u; },
        [](uint32_t v)
        {
            if (v != 0)
                badValue("GevInterfaceSelector out of range");
        });
    r.u32(
        0xA100, [c] { return c->eventSelector; },
        [c](uint32_t v)
        {
            if (v != 0x9001 && v != 0x9002)
                badValue("unknown event");
            c->eventSelector = v;
        });
    r.u32(
        0xA200, [c] { return c->eventNotification[0]; },
        [c](uint32_t v) { c->eventNotification[0] = v ? 1 : 0; });
    r.u32(
        0xA204, [c] { return c->eventNotification[1]; },
        [c](uint32_t v) { c->eventNotification[1] = v ? 1 : 0; });
}

// ---------------------------------------------------------------- data stream and buffer ports

void buildStreamRegisters(StreamObj& ds)
{
    RegisterSpace& r = ds.regs;
    StreamObj* s = &ds;
    r.str(0x0000, 64, [s] { return s->id; });
    r.u32(0x0040, [] { return 0u; });
    r.u32(0x0044, [s] { return s->acquiring ? 1u : 0u; });
    r.u32(0x0048, [s] { return uint32_t(s->buffers.size()); });
    r.u32(0x004C, [] { return 1u; });
    r.u32(0x0050, [s] { return uint32_t(s->input.size()); });
    r.u32(0x0054, [s] { return uint32_t(s->output.size()); });
    r.u32(
        0x0058, [] { return 0u; },
        [](uint32_t v)
        {
            if (v != 0)
                badValue("unknown buffer handling mode");
        });
    r.u64(0x0060, [s] { return s->delivered; });
    r.u64(0x0068, [s] { return s->underrun; });
    r.u64(0x0070, [s] { return s->startedFrames; });
    r.u64(0x0078, [s] { return s->dev->cam->payloadSize(); });
    // This is the low half of the camera's own packet size register, not a separate setting, so a
    // change made through either port shows in both.
    r.u32(
        0x0080, [s] { return s->dev->cam->scPacketSize & 0xFFFF; },
        [s](uint32_t v)
        {
            if (v < 576 || v > 9000)
                badValue("packet size out of range");
            // Keeps the upper 16 bits of the camera register. With 0x40000240 stored, writing 1500
            // gives 0x400005DC.
            s->dev->cam->scPacketSize = (s->dev->cam->scPacketSize & 0xFFFF0000u) | v;
        });
}

// Builds the buffer module's map. The getters return what fill last stored in the buffer, so they
// describe the most recent frame.
void buildBufferRegisters(BufferObj& buf)
{
    RegisterSpace& r = buf.regs;
    BufferObj* b = &buf;
    r.u64(0x0000, [b] { return uint64_t(b->size); });
    r.u64(0x0008, [b] { return b->frameId; });
    r.u64(0x0010, [b] { return b->timestampNs; });
    r.u32(0x0018, [b] { return b->payloadType; });
    r.u64(0x0020, [b] { return uint64_t(b->sizeFilled); });
    r.u32(0x0028, [b] { return b->incomplete ? 1u : 0u; });
    r.u64(0x0030, [b] { return uint64_t(reinterpret_cast<uintptr_t>(b->priv)); });
    // The frame bytes appear in the port from 0x10000 up. Memory and size are handed over here, so
    // both must already be set when the map is built.
    r.memory(0x10000, buf.mem, buf.size);
}

// ---------------------------------------------------------------- life cycle

void dropEventsOf(void* source)
{
    State& st = state();
    for (auto it = st.registrations.begin(); it != st.registrations.end();)
    {
        if (it->first.first == source)
        {
            auto ev = it->second;
            // Set before the notification, so that a thread woken from its wait finds the event
            // marked dead.
            ev->dead = true;
            ev->cv.notify_all();
            st.events.erase(ev.get());
            // Erasing returns the next iterator; advancing the erased one would be invalid.
            it = st.registrations.erase(it);
        }
        else
        {
            ++it;
        }
    }
}

// Closes a stream from the inside out: its events, its buffers with their events and handles, then
// the stream itself. Afterwards ds and all of its buffers are gone.
void closeStream(StreamObj* ds)
{
    State& st = state();
    dropEventsOf(ds);
    for (BufferObj* b : ds->buffers)
    {
        dropEventsOf(b);
        removeHandle(b);
        delete b;
    }
    ds->buffers.clear();
    ds->input.clear();
    ds->output.clear();
    // Takes the stream off the list that generatorLoop walks, before the object is freed.
    st.streams.erase(ds);
    // Without this, closeDevice would try to close the same stream again.
    ds->dev->stream = nullptr;
    removeHandle(ds);
    traceLine("DSClose; data stream " + ds->id + " of " + ds->dev->cam->id + " closed");
    delete ds;
}

// Closes the device but keeps the module, so that it can be opened again; closeInterface frees it.
// Calling it on a closed device does nothing.
void closeDevice(DeviceObj* dev)
{
    if (!dev->isOpen)
        return;
    // The stream goes first, because closing it still uses the device and its camera.
    if (dev->stream != nullptr)
        closeStream(dev->stream);
    dropEventsOf(dev);
    if (dev->remote)
    {
        removeHandle(dev->remote.get());
        dev->remote.reset();
    }
    // Releases the camera only if this module is the one that holds it.
    if (dev->cam->openedBy == dev)
        dev->cam->openedBy = nullptr;
    // Must come before access is reset below, since it decides whether this device held the
    // control privilege. A read-only user leaves the register alone.
    if (dev->access == DEVICE_ACCESS_CONTROL || dev->access == DEVICE_ACCESS_EXCLUSIVE)
        dev->cam->ccp = 0;
    dev->isOpen = false;
    dev->access = DEVICE_ACCESS_UNKNOWN;
    traceLine("DevClose; device " + dev->cam->id + " closed");
}

// Closes and frees every device module, including those that were never opened, then the
// interface. The pointer is invalid afterwards.
void closeInterface(InterfaceObj* ifc)
{
    for (auto& entry : ifc->devices)
    {
        closeDevice(entry.second);
        // closeDevice returns early for a device that is not open, so events registered on such a
        // module are dropped here.
        dropEventsOf(entry.second);
        removeHandle(entry.second);
        delete entry.second;
    }
    ifc->devices.clear();
    dropEventsOf(ifc);
    // Removes the entry from the system's map, which is also what lets the loop in closeSystem
    // end.
    ifc->parent->open.erase(ifc->cfg->id);
    removeHandle(ifc);
    traceLine("IFClose; interface " + ifc->cfg->id + " closed");
    delete ifc;
}

void closeSystem(SystemObj* sys)
{
    // Starts from begin() each time because closeInterface erases the entry, which would
    // invalidate an iterator held across the call.
    while (!sys->open.empty())
        closeInterface(sys->open.begin()->second);
    dropEventsOf(sys);
    state().systems.erase(sys);
    removeHandle(sys);
    traceLine("TLClose; system closed");
    delete sys;
}

// Null when nobody has the camera open.
DeviceObj* openDeviceOf(const Camera& camera)
{
    return static_cast<DeviceObj*>(camera.openedBy);
}

// ---------------------------------------------------------------- events

size_t EventObj::pending() const
{
    return stream != nullptr ? stream->output.size() : queue.size();
}

// Delivers data to the event registered for this source and type. Without a registration the data
// is dropped, not kept for a later one.
void pushEvent(void* source, EVENT_TYPE type, Bytes data)
{
    auto it = state().registrations.find({source, type});
    if (it == state().registrations.end())
        return;
    it->second->queue.push_back(std::move(data));
    ++it->second->fired;
    it->second->cv.notify_all();
}

// Builds a fixed-size record with a marker, the type in little-endian order, the device ID and the
// serial number. The buffer starts zeroed and each text is cut to its field size minus 1, so both
// stay zero-terminated. In a 32-byte field, for example, a 40-character text would keep 31
// characters.
Bytes pnpPayload(uint32_t type, const std::string& deviceId, const std::string& serial)
{
    Bytes p(KX_PNP_PAYLOAD_SIZE, 0);
    static const char kMagic[] = "SIMGEV-PNP";
    // Subtracting 1 leaves out the terminator, so exactly 10 characters are written.
    std::memcpy(p.data(), kMagic, sizeof(kMagic) - 1);
    putLe(p.data() + KX_PNP_PAYLOAD_TYPE_OFFSET, type, 4);
    std::memcpy(p.data() + KX_PNP_PAYLOAD_DEVICE_ID_OFFSET, deviceId.data(),
                std::min<size_t>(deviceId.size(), KX_PNP_PAYLOAD_DEVICE_ID_SIZE - 1));
    std::memcpy(p.data() + KX_PNP_PAYLOAD_SERIAL_OFFSET, serial.data(),
                std::min<size_t>(serial.size(), KX_PNP_PAYLOAD_SERIAL_SIZE - 1));
    return p;
}

// Sends the event to this interface in each system that has it open. Systems without it are
// skipped, so a client has to open the interface and register before it can hear of a camera.
void raisePnp(const std::string& interfaceId, uint32_t type, const std::string& deviceId,
              const std::string& serial)
{
    for (SystemObj* sys : state().systems)
    {
        auto it = sys->open.find(interfaceId);
        if (it != sys->open.end())
            pushEvent(it->second, KX_EVENT_PNP, pnpPayload(type, deviceId, serial));
    }
}

} // namespace simgev
