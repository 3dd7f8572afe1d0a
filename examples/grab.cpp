// A first program with the C++ object API of libkxapi2_genicam: takes the first camera of the
// GenTL producers found through GENICAM_GENTL64_PATH, sets its Width, grabs ten images with a
// new-buffer handler and writes the first one, converted to RGB8, as a PPM file.
//
//     grab [OUTPUT.ppm]        (default grab.ppm)
//
// The library's calls throw a KXAPI2::Exceptions::IException on failure: the program prints its
// text, still tears down what it opened, and exits 1.
#include <kxapi2/KXAPI2DataStream.h>
#include <kxapi2/KXAPI2Exceptions.h>
#include <kxapi2/KXAPI2Image.h>
#include <kxapi2/KXAPI2System.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{

constexpr int64_t kWidth = 320;
constexpr uint64_t kImages = 10;
constexpr int kBuffers = 4;

// What the new-buffer handler, on the stream's own thread, collects for main.
struct Grabbed
{
    std::mutex lock;
    std::condition_variable done;
    uint64_t count = 0;
    std::string error;
    // The first image, copied out of its buffer.
    unsigned width = 0;
    unsigned height = 0;
    std::string pixelFormat;
    std::vector<uint8_t> pixels;
};

// What main opened, in the order it opened it.
struct Camera
{
    KXAPI2::System* system = nullptr;
    KXAPI2::Interface* iface = nullptr;
    KXAPI2::Device* device = nullptr;
    KXAPI2::DataStream* stream = nullptr;
    std::vector<std::unique_ptr<KXAPI2::Buffer>> buffers;
    bool handler = false;
};

std::string describe(KXAPI2::Exceptions::IException& e)
{
    return std::string(e.GetType().get()) + " in " + e.GetFunctionName().get() + ": " +
           e.GetErrorDescription().get();
}

// Runs one step; a failure is printed and reported as false.
template <class Step> bool attempt(const char* what, Step step)
{
    try
    {
        step();
        return true;
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        fprintf(stderr, "grab: %s: %s\n", what, describe(e).c_str());
    }
    catch (std::exception& e)
    {
        fprintf(stderr, "grab: %s: %s\n", what, e.what());
    }
    return false;
}

void onNewBuffer(void* user, KXAPI2::Buffer* buffer)
{
    auto* grabbed = static_cast<Grabbed*>(user);
    std::lock_guard<std::mutex> hold(grabbed->lock);
    if (buffer == nullptr || grabbed->count == kImages)
        return;
    try
    {
        if (grabbed->count == 0)
        {
            grabbed->width = unsigned(buffer->GetWidth());
            grabbed->height = unsigned(buffer->GetHeight());
            grabbed->pixelFormat = buffer->GetPixelFormat().get();
            const auto* image =
                static_cast<const uint8_t*>(buffer->GetMemPtr()) + buffer->GetImageOffset();
            grabbed->pixels.assign(image, image + buffer->GetSizeFilled());
        }
        ++grabbed->count;
        buffer->QueueBuffer();
    }
    catch (KXAPI2::Exceptions::IException& e)
    {
        grabbed->error = describe(e);
        grabbed->count = kImages;
    }
    if (grabbed->count == kImages)
        grabbed->done.notify_one();
}

// Opens the first camera of the first system and interface that have one.
void openFirstCamera(Camera& camera)
{
    KXAPI2::SystemList* systems = KXAPI2::SystemList::GetInstance();
    systems->Refresh();
    for (auto s = systems->begin(); s != systems->end() && !camera.device; ++s)
    {
        camera.system = s->second;
        camera.system->Open();
        KXAPI2::InterfaceList* interfaces = camera.system->GetInterfaces();
        interfaces->Refresh(1000);
        for (auto i = interfaces->begin(); i != interfaces->end() && !camera.device; ++i)
        {
            camera.iface = i->second;
            camera.iface->Open();
            KXAPI2::DeviceList* devices = camera.iface->GetDevices();
            devices->Refresh(1000);
            if (devices->size() == 0)
            {
                camera.iface->Close();
                camera.iface = nullptr;
                continue;
            }
            camera.device = devices->begin()->second;
            camera.device->Open();
        }
        if (!camera.device)
        {
            camera.system->Close();
            camera.system = nullptr;
        }
    }
    if (!camera.device)
        throw std::runtime_error("no camera found (GENICAM_GENTL64_PATH names the folders of the "
                                 "GenTL producers)");
}

void grab(Camera& camera, Grabbed& grabbed)
{
    openFirstCamera(camera);
    camera.device->GetRemoteNode("Width")->SetInt(kWidth);

    KXAPI2::DataStreamList* streams = camera.device->GetDataStreams();
    streams->Refresh();
    if (streams->size() == 0)
        throw std::runtime_error("the camera has no data stream");
    camera.stream = streams->begin()->second;
    camera.stream->Open();
    KXAPI2::BufferList* bufferList = camera.stream->GetBufferList();
    for (int i = 0; i < kBuffers; ++i)
    {
        camera.buffers.emplace_back(new KXAPI2::Buffer()); // memory from the producer
        bufferList->Add(camera.buffers.back().get());
        camera.buffers.back()->QueueBuffer();
    }

    camera.handler = true;
    camera.stream->RegisterNewBufferEvent(KXAPI2::Events::Handler);
    camera.stream->RegisterNewBufferEventHandler(&grabbed, &onNewBuffer);
    camera.stream->StartAcquisitionContinuous();

    std::unique_lock<std::mutex> hold(grabbed.lock);
    if (!grabbed.done.wait_for(hold, std::chrono::seconds(10),
                               [&] { return grabbed.count == kImages; }))
        throw std::runtime_error("fewer than ten images within 10 s");
    if (!grabbed.error.empty())
        throw std::runtime_error(grabbed.error);
    printf("grabbed %llu images of %u x %u %s\n", static_cast<unsigned long long>(grabbed.count),
           grabbed.width, grabbed.height, grabbed.pixelFormat.c_str());
}

// Stops and takes back in this order: acquisition, the handler thread, the queued buffers
// (DiscardAllBuffers, so that none stays queued), their announcements (clear revokes each), the
// buffers, then the stream, device, interface and system, and the system list.
bool tearDown(Camera& camera)
{
    bool ok = true;
    if (camera.stream && camera.stream->IsOpen())
    {
        KXAPI2::DataStream* stream = camera.stream;
        ok &= attempt("stop", [&] { stream->StopAcquisition(); });
        if (camera.handler)
            ok &= attempt("unregister", [&] { stream->UnregisterNewBufferEvent(); });
        ok &= attempt("discard", [&] { stream->GetBufferList()->DiscardAllBuffers(); });
        ok &= attempt("revoke", [&] { stream->GetBufferList()->clear(); });
    }
    camera.buffers.clear();
    if (camera.stream)
        ok &= attempt("close stream", [&] { camera.stream->Close(); });
    if (camera.device)
        ok &= attempt("close device", [&] { camera.device->Close(); });
    if (camera.iface)
        ok &= attempt("close interface", [&] { camera.iface->Close(); });
    if (camera.system)
        ok &= attempt("close system", [&] { camera.system->Close(); });
    ok &= attempt("release", [] { KXAPI2::SystemList::ReleaseInstance(); });
    return ok;
}

void writePpm(const char* path, unsigned width, unsigned height, const std::vector<uint8_t>& rgb)
{
    FILE* file = fopen(path, "wb");
    if (!file)
        throw std::runtime_error(std::string(path) + ": " + strerror(errno));
    const bool written = fprintf(file, "P6\n%u %u\n255\n", width, height) > 0 &&
                         fwrite(rgb.data(), 1, rgb.size(), file) == rgb.size();
    if (fclose(file) != 0 || !written)
        throw std::runtime_error(std::string(path) + ": not written");
}

// The first image converted to RGB8 by the image library.
void saveRgb(const Grabbed& grabbed, const char* path)
{
    KXAPI2::ImageProcessor* processor = KXAPI2::ImageProcessor::GetInstance();
    std::vector<uint8_t> rgb;
    KXAPI2::Image* image = nullptr;
    try
    {
        image = processor->CreateImage(grabbed.width, grabbed.height, grabbed.pixelFormat.c_str(),
                                       const_cast<uint8_t*>(grabbed.pixels.data()),
                                       grabbed.pixels.size());
        rgb.resize(image->GetTransformBufferLength("RGB8"));
        image->TransformImageToBuffer("RGB8", rgb.data(), rgb.size());
    }
    catch (...)
    {
        if (image)
            image->Release();
        KXAPI2::ImageProcessor::ReleaseInstance();
        throw;
    }
    image->Release();
    KXAPI2::ImageProcessor::ReleaseInstance();
    writePpm(path, grabbed.width, grabbed.height, rgb);
    printf("wrote %s\n", path);
}

} // namespace

int main(int argc, char** argv)
{
    const char* output = argc > 1 ? argv[1] : "grab.ppm";
    Camera camera;
    Grabbed grabbed;
    bool ok = attempt("grab", [&] { grab(camera, grabbed); });
    ok = tearDown(camera) && ok;
    ok = ok && attempt("save", [&] { saveRgb(grabbed, output); });
    return ok ? 0 : 1;
}
