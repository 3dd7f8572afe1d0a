// A camera description whose device-event and chunk features refer to a feature of the camera's
// own node map, for tests of those features around the camera's close. Needs nothing of the
// library.
#pragma once

#include <unistd.h>

#include <fstream>
#include <string>

namespace linkedfeatures
{

inline std::string intReg(const std::string& name, const std::string& port, int address)
{
    return "<IntReg Name=\"" + name + "\"><Address>" + std::to_string(address) +
           "</Address><Length>4</Length><AccessMode>RO</AccessMode><pPort>" + port +
           "</pPort><Sign>Unsigned</Sign></IntReg>";
}

// name's value: its own register plus the camera's CameraOffset.
inline std::string plusCameraOffset(const std::string& name, const std::string& own)
{
    return "<Integer Name=\"" + name + "\"><pValue>" + name + "Sum</pValue></Integer>" +
           "<IntSwissKnife Name=\"" + name + "Sum\"><pVariable Name=\"OWN\">" + own +
           "</pVariable><pVariable Name=\"CAMERA\">CameraOffset</pVariable>"
           "<Formula>OWN+CAMERA</Formula></IntSwissKnife>";
}

// EventLinked (event 9001) and ChunkLinked (the image chunk) add the camera's CameraOffset, 0,
// to the first word of their data; EventOwn (event 9002) is the first word of its data alone. An
// event's data follows the 16 bytes of its block's head.
inline std::string description()
{
    return "<?xml version=\"1.0\" encoding=\"utf-8\"?>"
           "<RegisterDescription SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\">"
           "<Category Name=\"Root\"><pFeature>CameraOffset</pFeature>"
           "<pFeature>EventLinked</pFeature><pFeature>EventOwn</pFeature>"
           "<pFeature>ChunkLinked</pFeature></Category>"
           "<Port Name=\"Device\"/>"
           "<Port Name=\"EventPortLinked\"><EventID>9001</EventID></Port>"
           "<Port Name=\"EventPortOwn\"><EventID>9002</EventID></Port>"
           "<Port Name=\"ChunkPortImage\"><ChunkID>A0000001</ChunkID></Port>"
           "<Integer Name=\"CameraOffset\"><pValue>CameraOffsetReg</pValue></Integer>" +
           intReg("CameraOffsetReg", "Device", 0x100) +
           plusCameraOffset("EventLinked", "EventLinkedReg") +
           intReg("EventLinkedReg", "EventPortLinked", 16) +
           "<Integer Name=\"EventOwn\"><pValue>EventOwnReg</pValue></Integer>" +
           intReg("EventOwnReg", "EventPortOwn", 16) +
           plusCameraOffset("ChunkLinked", "ChunkLinkedReg") +
           intReg("ChunkLinkedReg", "ChunkPortImage", 0) + "</RegisterDescription>";
}

// The description in a file of its own, removed when the object goes.
class DescriptionFile
{
public:
    DescriptionFile()
    {
        char pattern[] = "/tmp/kx-linked-features-XXXXXX.xml";
        const int fd = mkstemps(pattern, 4);
        if (fd >= 0)
        {
            ::close(fd);
            path = pattern;
            std::ofstream(path) << description();
        }
    }
    ~DescriptionFile()
    {
        if (!path.empty())
            unlink(path.c_str());
    }
    DescriptionFile(const DescriptionFile&) = delete;
    DescriptionFile& operator=(const DescriptionFile&) = delete;

    // The simulator's settings of a camera that serves the description and sends the image
    // chunk (and the geometry chunk) with every frame it is told to send.
    std::string settings() const
    {
        return "description=" + path + " frameRate=0 chunkMode=true chunkPayloadType=5";
    }

private:
    std::string path;
};

// Bytes of a buffer for one chunk frame of a 640 x 480 Mono8 camera.
constexpr size_t kChunkBufferSize = 640 * 480 + 64;

} // namespace linkedfeatures
