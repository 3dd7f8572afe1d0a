/*
 * Drives the simulated producer through text commands to its control entry. All worlds of a
 * process share one temporary folder with a link to simgev.cti, while each world opens the module
 * itself and starts by clearing faults and reloading. useCameras turns its cameras into JSON and
 * passes it to useConfig, which writes it to a file and has the producer reload from there.
 * Commands end up in reply, which runs them once and then fetches the text; control adds the
 * expectation that the result code is 0.
 */
#include "SimWorld.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "sim/SimGevControl.h"

namespace
{

std::string cameraJson(const SimCamera& camera, int number)
{
    const bool onIf1 = camera.iface == "SimIf1";
    const std::string subnet = onIf1 ? "10.20.0." : "192.168.10.";
    const std::string ip = camera.reachable ? subnet + std::to_string(10 + number)
                                            : "169.254.7." + std::to_string(number);
    const std::string mask = camera.reachable && onIf1 ? "255.255.0.0"
                             : camera.reachable        ? "255.255.255.0"
                                                       : "255.255.0.0";
    std::string json = "{\"serial\":\"" + camera.serial + "\",\"interface\":\"" + camera.iface +
                       "\",\"ip\":\"" + ip + "\",\"mask\":\"" + mask + "\",\"model\":\"" +
                       camera.model + "\",\"held\":" + (camera.held ? "true" : "false");
    // The extra text goes in unescaped, so it must already be valid JSON members without a leading
    // comma.
    if (!camera.extra.empty())
        json += "," + camera.extra;
    return json + "}";
}

// One producer folder for the whole process: the library's producer registry remembers the files
// it found, so every world offers the same one.
const std::string& processFolder()
{
    // Kept to the very end of the process, for the removal at exit.
    static const std::string* const folder = []
    {
        char pattern[] = "/tmp/kx-simworld-XXXXXX";
        // mkdtemp fills in the X characters in place, so on success pattern holds the real path. A
        // failure leaves the string empty, which the constructor reports.
        auto* made = new std::string(mkdtemp(pattern) != nullptr ? pattern : "");
        std::error_code error;
        std::filesystem::create_symlink(KX_BIN_DIR "/simgev.cti", *made + "/simgev.cti", error);
        // The handler runs after the static is set, so its call of processFolder only reads the
        // finished path. remove_all deletes the link itself and not the library it points to.
        std::atexit(
            []
            {
                std::error_code ignored;
                std::filesystem::remove_all(processFolder(), ignored);
            });
        return made;
    }();
    return *folder;
}

} // namespace

SimWorld::SimWorld() : folder(processFolder())
{
    EXPECT_FALSE(folder.empty());
    // The producer keeps its world across unloads; this handle reaches its control entry.
    module = dlopen(KX_BIN_DIR "/simgev.cti", RTLD_NOW | RTLD_LOCAL);
    EXPECT_NE(nullptr, module) << dlerror();
    controlEntry = module != nullptr ? dlsym(module, SIMGEV_CONTROL_NAME) : nullptr;
    EXPECT_NE(nullptr, controlEntry);
    // Must come before the reload, so that no configuration file named by an earlier test or the
    // environment is in force.
    unsetenv(SIMGEV_CONFIG_VARIABLE);
    control("clear-faults");
    control("reload");
}

SimWorld::~SimWorld()
{
    // Uses reply and not control, so a failing command adds no test failure during destruction.
    // Both handles may be null here because the constructor's expectations do not stop it.
    if (controlEntry != nullptr)
        reply("clear-faults", nullptr);
    if (module != nullptr)
        dlclose(module);
    unsetenv(SIMGEV_CONFIG_VARIABLE);
    std::error_code error;
    if (!configPath.empty())
        std::filesystem::remove(configPath, error);
}

void SimWorld::useCameras(const std::vector<SimCamera>& cameras, const std::string& vendor)
{
    std::string json = "{\"vendor\":\"" + vendor +
                       "\",\"interfaces\":[{\"id\":\"SimIf0\",\"ip\":\"192.168.10.1\","
                       "\"mask\":\"255.255.255.0\"},{\"id\":\"SimIf1\",\"ip\":\"10.20.0.1\","
                       "\"mask\":\"255.255.0.0\"}],\"cameras\":[";
    for (size_t i = 0; i < cameras.size(); ++i)
    {
        // Works on a copy because the vendor is put in front of the extra members: "dhcp":true
        // becomes "vendor":"Kalvor","dhcp":true.
        SimCamera camera = cameras[i];
        camera.extra =
            "\"vendor\":\"" + vendor + "\"" + (camera.extra.empty() ? "" : "," + camera.extra);
        json += (i > 0 ? "," : "") + cameraJson(camera, static_cast<int>(i) + 1);
    }
    useConfig(json + "]}");
}

void SimWorld::useConfig(const std::string& json)
{
    if (configPath.empty())
    {
        char pattern[] = "/tmp/kx-simworld-XXXXXX.json";
        // The 5 is the length of ".json", which mkstemps leaves alone behind the X characters.
        // Only the name is needed, so the descriptor is closed, and later calls write to the same
        // file.
        const int fd = mkstemps(pattern, 5);
        EXPECT_GE(fd, 0);
        if (fd >= 0)
            close(fd);
        configPath = pattern;
    }
    // The unnamed stream closes at the end of this statement, so the whole text is in the file
    // before the reload below.
    std::ofstream(configPath) << json;
    // The producer keeps a world built from the file its variable names across its restarts.
    setenv(SIMGEV_CONFIG_VARIABLE, configPath.c_str(), 1);
    EXPECT_EQ("reloaded", control("reload " + configPath));
}

std::string SimWorld::reply(const std::string& command, int32_t* code)
{
    auto entry = reinterpret_cast<PSimGevControl>(controlEntry);
    if (entry == nullptr)
        return "";
    // The first call runs the command and gives only the size of its answer; the second fetches
    // that answer with "reply", so the command itself is not run twice.
    size_t size = 0;
    const int32_t result = entry(command.c_str(), nullptr, &size);
    if (code != nullptr)
        *code = result;
    std::string text(size, '\0');
    if (size != 0)
        entry("reply", &text[0], &size);
    // Going through a C string cuts the text at its first NUL, so a terminator counted in size
    // does not end up in the result.
    return text.c_str();
}

std::string SimWorld::control(const std::string& command)
{
    int32_t code = 0;
    std::string text = reply(command, &code);
    EXPECT_EQ(0, code) << command;
    return text;
}

int32_t SimWorld::controlCode(const std::string& command)
{
    int32_t code = 0;
    reply(command, &code);
    return code;
}

void SimWorld::injectFault(const std::string& function, int32_t code, int count)
{
    // The command's order is function, count, code, text: injectFault("F", -5, 2) sends "fail F 2
    // -5 boom".
    EXPECT_EQ("armed", control("fail " + function + " " + std::to_string(count) + " " +
                               std::to_string(code) + " boom"));
}

void SimWorld::failingCopy(const std::string& path, const std::string& function, int32_t code)
{
    // Needs a real copy: the loader recognises a link to the same file and would hand back the
    // module already loaded, with its shared state. copy_file throws when path already exists.
    std::filesystem::copy_file(KX_BIN_DIR "/simgev.cti", path);
    void* copy = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, copy) << dlerror();
    auto entry = reinterpret_cast<PSimGevControl>(dlsym(copy, SIMGEV_CONTROL_NAME));
    ASSERT_NE(nullptr, entry);
    const std::string command = "fail " + function + " 1000000 " + std::to_string(code) + " boom";
    size_t size = 0;
    EXPECT_EQ(0, entry(command.c_str(), nullptr, &size)) << command;
    dlclose(copy);
}

std::vector<std::string> SimWorld::writeLog()
{
    std::vector<std::string> lines;
    std::istringstream in(control("writelog"));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}
