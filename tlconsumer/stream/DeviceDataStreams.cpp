// The data streams a device opens: made and deleted here, beside the stream objects.
#include <algorithm>
#include <cstring>

#include "sharedlibs/DebugTrace.h"
#include "tlconsumer/gentl/DeviceObj.h"
#include "tlconsumer/stream/DataStreamObj.h"

using DIVazadeviv::Debug::TraceMaskInformation;

GenTLError CDeviceObj::OpenDataStream(CKxString id, CDataStreamObj** stream)
{
    CDataStreamObj* opened = nullptr;
    DataStreamHandle handle = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ModuleCall call = moduleCall("OpenDataStream");
        GenTLError r = call.check(deviceHandle, "Device not initialized", stream,
                                  "Invalid parameter, phDataStream is NULL");
        if (r != GC_ERR_SUCCESS)
            return r;
        // A stream object whose handle went back to the producer (its parent closed) is not
        // open; one another open is still binding is, and so is one a close is still ending.
        auto sameId = [&](CDataStreamObj* open)
        { return strcmp(textOf(open->getStreamId()), textOf(id)) == 0; };
        const bool inUse = std::any_of(dataStreams.begin(), dataStreams.end(),
                                       [&](CDataStreamObj* open)
                                       { return open->holdsHandle() && sameId(open); }) ||
                           std::any_of(closingStreams.begin(), closingStreams.end(), sameId);
        if (inUse)
            return call.fail(GC_ERR_RESOURCE_IN_USE, "DataStream %s is already opened.",
                             textOf(id));
        r = call.producerResult(
            GenTL_DevOpenDataStream(producer, deviceHandle, textOf(id), &handle),
            "DevOpenDataStream failed: %s - %s");
        if (r != GC_ERR_SUCCESS)
            return r;
        opened = new CDataStreamObj(this, id, producer, getVendor());
        dataStreams.push_back(opened);
    }
    // Outside the device lock: a stream takes its own lock before the device's.
    opened->setHandle(handle);
    *stream = opened;
    moduleCall("OpenDataStream").trace(TraceMaskInformation, "data stream %s opened", textOf(id));
    return GC_ERR_SUCCESS;
}

GenTLError CDeviceObj::CloseDataStream(CDataStreamObj* stream, bool keepRefused)
{
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        ModuleCall call = moduleCall("CloseDataStream");
        auto found = std::find(dataStreams.begin(), dataStreams.end(), stream);
        if (stream == nullptr || found == dataStreams.end())
            return call.fail(GC_ERR_INVALID_PARAMETER, "Data stream object is not in list");
        dataStreams.erase(found);
        closingStreams.push_back(stream);
    }
    // Outside the device lock: the stream's handler thread may need it until it has ended.
    const GenTLError r = stream->close();
    {
        std::lock_guard<std::recursive_mutex> guard(lock);
        closingStreams.erase(std::find(closingStreams.begin(), closingStreams.end(), stream));
        if (r != GC_ERR_SUCCESS && keepRefused)
        {
            dataStreams.push_back(stream);
            return r;
        }
    }
    moduleCall("CloseDataStream")
        .trace(TraceMaskInformation, "Data stream %s closed", stream->getPortName().c_str());
    delete stream;
    return r;
}

bool CDeviceObj::holdsDataStream(const CDataStreamObj* stream)
{
    std::lock_guard<std::recursive_mutex> guard(lock);
    return std::find(dataStreams.begin(), dataStreams.end(), stream) != dataStreams.end();
}

namespace
{

// The stream objects left when their device is deleted: closed (once more, when their handle
// is still bound) and deleted.
void deleteLeftStreams(std::vector<CDataStreamObj*>& streams)
{
    std::vector<CDataStreamObj*> left;
    left.swap(streams);
    for (CDataStreamObj* stream : left)
        delete stream;
}

const bool g_streamsDeleted = []
{
    CDeviceObj::deleteDataStreams = &deleteLeftStreams;
    return true;
}();

} // namespace
