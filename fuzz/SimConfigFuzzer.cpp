// Configuration reader of the simulated producer: the input is written as a configuration
// file and loaded with the producer's "reload" command; a camera from it is then added.
#include "fuzz/FuzzSupport.h"
#include "sim/SimGevControl.h"
#include "tlconsumer/gentldecl/KxGenTL.h"

#include <dlfcn.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace
{

PSimGevControl control = nullptr;

void loadProducer()
{
    // simgev.cti lies beside this program.
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        abort();
    self[n] = 0;
    std::string path(self);
    path = path.substr(0, path.rfind('/')) + "/simgev.cti";
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr)
    {
        fprintf(stderr, "cannot load %s: %s\n", path.c_str(), dlerror());
        abort();
    }
    auto init = reinterpret_cast<PGCInitLib>(dlsym(module, "GCInitLib"));
    control = reinterpret_cast<PSimGevControl>(dlsym(module, SIMGEV_CONTROL_NAME));
    if (init == nullptr || control == nullptr || init() != GC_ERR_SUCCESS)
        abort();
}

void run(const std::string& command)
{
    size_t size = 0;
    control(command.c_str(), nullptr, &size);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& folder = kxfuzz::prepareProcess();
    if (control == nullptr)
    {
        unsetenv(SIMGEV_CONFIG_VARIABLE);
        loadProducer();
    }
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string path = folder + "/config.json";
    if (FILE* f = fopen(path.c_str(), "wb"))
    {
        fwrite(text.data(), 1, text.size(), f);
        fclose(f);
    }
    run("reload " + path);
    if (text.find('\0') == std::string::npos)
        run("add-camera " + text);
    run("list");
    return 0;
}
