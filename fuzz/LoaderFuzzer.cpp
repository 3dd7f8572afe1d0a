// Description loader: the first line of the input is a description URL, the rest the bytes it
// names: served by a port at every address for "Local:" URLs, and stored as the files d.xml
// and d.zip of the working folder for "File:" URLs (plain and zipped forms alike).
#include "fuzz/FuzzSupport.h"
#include "tlconsumer/gentl/PortIface.h"
#include "tlconsumer/gentl/XmlLoader.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// A port whose register space repeats the given bytes from address 0.
class BytesPort : public IPortIface
{
public:
    explicit BytesPort(const std::string& bytes) : IPortIface("Device", nullptr), bytes(bytes) {}

    GenTLError ReadPort(uint64_t address, void* buffer, uint64_t* size) override
    {
        if (buffer == nullptr || size == nullptr || *size > (uint64_t(64) << 20))
            return GC_ERR_INVALID_PARAMETER;
        auto* out = static_cast<uint8_t*>(buffer);
        if (bytes.empty())
        {
            memset(out, 0, size_t(*size));
            return GC_ERR_SUCCESS;
        }
        for (uint64_t done = 0; done < *size;)
        {
            const size_t offset = size_t((address + done) % bytes.size());
            const size_t n = size_t(std::min<uint64_t>(*size - done, bytes.size() - offset));
            memcpy(out + done, bytes.data() + offset, n);
            done += n;
        }
        return GC_ERR_SUCCESS;
    }

private:
    std::string bytes;
};

void store(const char* name, const std::string& bytes)
{
    if (FILE* f = fopen(name, "wb"))
    {
        fwrite(bytes.data(), 1, bytes.size(), f);
        fclose(f);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kxfuzz::prepareProcess();
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t newline = input.find('\n');
    const std::string url = input.substr(0, newline);
    const std::string bytes =
        newline == std::string::npos ? std::string() : input.substr(newline + 1);
    if (url.find('\0') != std::string::npos)
        return 0;
    store("d.xml", bytes);
    store("d.zip", bytes);
    BytesPort port(bytes);
    CXmlLoader loader;
    if (loader.loadFromUrl(url.c_str(), &port) && loader.getXml() != nullptr)
    {
        // The text must be terminated within its length.
        volatile size_t n = strlen(loader.getXml());
        (void)n;
    }
    return 0;
}
