// Description parser and linker: a description is parsed, linked and every feature of the
// device port is read over a register image filled with hashed bytes.
#include "fuzz/FuzzSupport.h"
#include "tests/support/MemoryPort.h"
#include "tests/support/NodeMapDump.h"
#include "tlconsumer/genicam/GenICamParser.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    kxfuzz::prepareProcess();
    const std::string text(reinterpret_cast<const char*>(data), size);
    CMemoryPort port("Device", CMemoryPort::Fill::Hash, 7);
    CTestConfig config;
    config.record = false;
    CGenICamParser parser(text, &port, &config);
    if (!parser.hasDescription())
        return 0;
    bindDataPorts(parser, &port);
    if (NodeMap* features = parser.getNodeMapFlat("Device"))
        dumpNodeMap(*features);
    return 0;
}
