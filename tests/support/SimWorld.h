// A simulated camera world for tests of the library's public classes: simgev.cti alone in a
// producer folder of the test's own, the simulator's control entry, and worlds of a few cameras.
// Uses nothing of the library, so tests that see only the public headers can use it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// One simulated camera; the defaults give a reachable, free camera of the maker on SimIf0.
struct SimCamera
{
    SimCamera(std::string serial, std::string iface = "SimIf0", bool held = false,
              bool reachable = true)
        : serial(std::move(serial)), iface(std::move(iface)), held(held), reachable(reachable)
    {
    }

    std::string serial;
    std::string iface = "SimIf0";
    // Held by another application: opens only read-only.
    bool held = false;
    // Outside its interface's subnet: refuses every open.
    bool reachable = true;
    std::string model = "KXG-100";
    // Further configuration keys, as JSON members without braces ("\"dhcp\":true").
    std::string extra;
};

class SimWorld
{
public:
    // The folder with simgev.cti and the demo world (two interfaces, five cameras, vendor
    // "Kalvor"); no injected failure armed.
    SimWorld();
    ~SimWorld();
    SimWorld(const SimWorld&) = delete;
    SimWorld& operator=(const SimWorld&) = delete;

    // The folder to hand to SystemList::CreateInstanceFromPath.
    const std::string& producerFolder() const { return folder; }

    // A world of these cameras: SimIf0 (192.168.10.1/24) and SimIf1 (10.20.0.1/16); vendor of
    // the producer and the cameras.
    void useCameras(const std::vector<SimCamera>& cameras, const std::string& vendor = "Kalvor");
    // A world from a whole configuration text.
    void useConfig(const std::string& json);

    // Runs a control command that must succeed (a test failure otherwise) and returns its reply.
    std::string control(const std::string& command);
    // Runs a control command and returns its result code.
    int32_t controlCode(const std::string& command);
    // The next count calls of a GenTL function fail with code and the producer text "boom".
    void injectFault(const std::string& function, int32_t code, int count = 1);
    // Copies the simulated producer to path: a producer of its own (its own world and faults),
    // whose every call of function fails with code and the producer text "boom". The copy
    // stays loaded for the rest of the process.
    void failingCopy(const std::string& path, const std::string& function, int32_t code);
    // The register writes since the last call, one line each
    // ("MODULE PORTNAME PORTID 0xADDRESS HEXBYTES RESULT").
    std::vector<std::string> writeLog();

private:
    std::string reply(const std::string& command, int32_t* code);

    std::string folder;
    std::string configPath;
    void* module = nullptr;
    void* controlEntry = nullptr;
};
