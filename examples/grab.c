/* A first program with the flat C API of libkxapi2_genicam: takes the first camera of the GenTL
 * producers found through GENICAM_GENTL64_PATH, sets its Width, grabs ten images in a wait loop
 * and writes the first one, converted to RGB8, as a PPM file.
 *
 *     grab_c [OUTPUT.ppm]        (default grab.ppm)
 *
 * Every function returns 0 or an error code: on failure the program prints the code with the
 * library's text (kxapi2_GetLastError), still tears down what it opened, and exits 1. */
#include <kxapi2/KXAPI2C.h>

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Grabs a fixed number of images from one camera and keeps a converted copy of the first. Two
   zeroed structs in main carry the state: Camera records each thing as soon as it is opened, and
   Image holds the copied pixels. grab fills both and gives up at the first failing call, tearDown
   then reads Camera to release what was reached, and save works from Image alone, after the camera
   is closed. Helpers built on TRY return 0 or -1, while succeeded, tearDown, writePpm and save
   return 1 for success. */
enum
{
    kWidth = 320,
    kImages = 10,
    kBuffers = 4,
    kWaitMs = 5000
};

/* What main opened. */
struct Camera
{
    /* A null pointer means not opened, or already closed again; tearDown relies on this for each
       handle. */
    KXAPI2_System* system;
    KXAPI2_Interface* iface;
    KXAPI2_Device* device;
    KXAPI2_DataStream* stream;
    KXAPI2_Buffer* buffers[kBuffers];
    /* Kept apart from buffers because a buffer can be created and then fail to be announced. Such
       a buffer must be deleted but not revoked. */
    int announced[kBuffers];
    int acquiring;
};

/* The first image, copied out of its buffer. */
struct Image
{
    uint32_t width;
    uint32_t height;
    char pixelFormat[64];
    uint8_t* pixels;
    uint64_t size;
};

/* Prints the failure of a call with the library's text; 1 when the call succeeded. */
static int succeeded(const char* call, int32_t code)
{
    char text[4096] = "";
    /* Passes the capacity of text in; the call gets its address and may change it. */
    uint64_t size = sizeof text;
    int32_t lastCode = 0;
    if (code == 0)
        return 1;
    /* When even the text can't be fetched, it is emptied, and the message still shows the call and
       its code. */
    if (kxapi2_GetLastError(&lastCode, text, &size) != 0)
        text[0] = '\0';
    fprintf(stderr, "grab_c: %s failed (%d): %s\n", call, (int)code, text);
    return 0;
}

/* Returns -1 from the function when the call fails (printed). */
#define TRY(call)                                                                                  \
    do                                                                                             \
    {                                                                                              \
        if (!succeeded(#call, (call)))                                                             \
            return -1;                                                                             \
    } while (0)

/* Opens the first camera of the first producer and interface that have one. */
static int openFirstCamera(struct Camera* camera)
{
    uint32_t producers = 0;
    uint32_t p;
    TRY(kxapi2_UpdateTLProducerList());
    TRY(kxapi2_GetNumTLProducer(&producers));
    /* Both loops also test device, so the search ends with the system and interface of the found
       camera still open and stored in camera. */
    for (p = 0; p < producers && camera->device == NULL; ++p)
    {
        uint32_t interfaces = 0;
        uint32_t i;
        uint8_t changed = 0;
        /* The handle goes straight into camera, so if a later TRY returns from here, tearDown
           still finds it. */
        TRY(kxapi2_LoadTLProducerByIndex(p, &camera->system));
        TRY(KXAPI2_System_Open(camera->system));
        TRY(KXAPI2_System_UpdateInterfaceList(camera->system, &changed, 1000));
        TRY(KXAPI2_System_GetNumInterfaces(camera->system, &interfaces));
        for (i = 0; i < interfaces && camera->device == NULL; ++i)
        {
            char id[1024];
            uint64_t size = sizeof id;
            uint32_t devices = 0;
            TRY(KXAPI2_System_GetInterfaceID(camera->system, i, id, &size));
            TRY(KXAPI2_System_OpenInterface(camera->system, id, &camera->iface));
            TRY(KXAPI2_Interface_UpdateDeviceList(camera->iface, &changed, 1000));
            TRY(KXAPI2_Interface_GetNumDevices(camera->iface, &devices));
            if (devices == 0)
            {
                TRY(KXAPI2_System_CloseInterface(camera->system, camera->iface));
                /* Cleared so that tearDown does not close the same interface a second time. */
                camera->iface = NULL;
                continue;
            }
            /* size was handed to GetInterfaceID by address, so the full capacity of id is restored
               before the buffer is used again. */
            size = sizeof id;
            TRY(KXAPI2_Interface_GetDeviceID(camera->iface, 0, id, &size));
            TRY(KXAPI2_Interface_OpenDevice(camera->iface, id, &camera->device));
        }
        if (camera->device == NULL)
        {
            /* A system without a camera is closed before its producer is unloaded, and the pointer
               is then cleared for the next round and for tearDown. */
            TRY(KXAPI2_System_Close(camera->system));
            TRY(kxapi2_UnloadTLProducer(camera->system));
            camera->system = NULL;
        }
    }
    if (camera->device == NULL)
    {
        fprintf(stderr, "grab_c: no camera found (GENICAM_GENTL64_PATH names the folders of the "
                        "GenTL producers)\n");
        return -1;
    }
    return 0;
}

/* Takes a private copy, because the caller requeues the buffer right afterwards and the stream may
   then overwrite it. The new pixels belong to image, and main frees them. */
static int copyImage(KXAPI2_Buffer* buffer, struct Image* image)
{
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t offset = 0;
    uint64_t size = sizeof image->pixelFormat;
    void* memory = NULL;
    TRY(KXAPI2_Buffer_GetWidth(buffer, &width));
    TRY(KXAPI2_Buffer_GetHeight(buffer, &height));
    TRY(KXAPI2_Buffer_GetPixelFormat(buffer, image->pixelFormat, &size));
    TRY(KXAPI2_Buffer_GetMemPtr(buffer, &memory));
    TRY(KXAPI2_Buffer_GetImageOffset(buffer, &offset));
    TRY(KXAPI2_Buffer_GetSizeFilled(buffer, &image->size));
    image->width = (uint32_t)width;
    image->height = (uint32_t)height;
    image->pixels = malloc(image->size);
    if (image->pixels == NULL)
    {
        fprintf(stderr, "grab_c: out of memory\n");
        return -1;
    }
    /* The image may start some way into the buffer's memory, so the offset is added to the start
       address. */
    memcpy(image->pixels, (const uint8_t*)memory + offset, image->size);
    return 0;
}

/* Returns at the first failure without cleaning up; main calls tearDown in either case. */
static int grab(struct Camera* camera, struct Image* image)
{
    KXAPI2_Node* width = NULL;
    char id[1024];
    uint64_t size = sizeof id;
    uint32_t streams = 0;
    int i;
    if (openFirstCamera(camera) != 0)
        return -1;
    TRY(KXAPI2_Device_GetRemoteNode(camera->device, "Width", &width));
    /* The width is changed before buffers are announced and acquisition starts, so both work with
       the final image size. */
    TRY(KXAPI2_Node_setInt(width, kWidth));

    TRY(KXAPI2_Device_GetNumDataStreams(camera->device, &streams));
    if (streams == 0)
    {
        fprintf(stderr, "grab_c: the camera has no data stream\n");
        return -1;
    }
    TRY(KXAPI2_Device_GetDataStreamID(camera->device, 0, id, &size));
    TRY(KXAPI2_Device_OpenDataStream(camera->device, id, &camera->stream));
    for (i = 0; i < kBuffers; ++i)
    {
        TRY(KXAPI2_CreateBuffer(&camera->buffers[i])); /* memory from the producer */
        TRY(KXAPI2_DataStream_AnnounceBuffer(camera->stream, camera->buffers[i]));
        /* Set between announcing and queueing: if QueueBuffer fails, tearDown still knows that
           this buffer has to be revoked. */
        camera->announced[i] = 1;
        TRY(KXAPI2_DataStream_QueueBuffer(camera->stream, camera->buffers[i]));
    }

    TRY(KXAPI2_DataStream_StartAcquisitionContinuous(camera->stream));
    /* Set only once the start has succeeded, so tearDown does not stop an acquisition that never
       ran. */
    camera->acquiring = 1;
    for (i = 0; i < kImages; ++i)
    {
        KXAPI2_Buffer* buffer = NULL;
        /* The timeout applies to each image: ten waits of up to 5000 ms can add up to about 50 s
           in the slowest successful run. */
        TRY(KXAPI2_DataStream_GetFilledBuffer(camera->stream, &buffer, kWaitMs));
        if (i == 0 && copyImage(buffer, image) != 0)
            return -1;
        /* Ten images pass through four buffers, so each one has to go back to the queue. Without
           this the stream would run out of buffers after the fourth image. */
        TRY(KXAPI2_DataStream_QueueBuffer(camera->stream, buffer));
    }
    printf("grabbed %d images of %u x %u %s\n", (int)kImages, (unsigned)image->width,
           (unsigned)image->height, image->pixelFormat);
    return 0;
}

/* Stops and takes back in this order: acquisition, the queued buffers (DiscardAllBuffers, so
 * that none stays queued), their announcements, the buffers, then the stream, device, interface
 * and system, and the producer. 1 when every step succeeded. */
static int tearDown(struct Camera* camera)
{
    /* Each step is combined with &=, which does not short-circuit: a failed step makes ok 0 for
       good, yet the later steps still run. */
    int ok = 1;
    int i;
    if (camera->stream != NULL)
    {
        if (camera->acquiring)
            ok &= succeeded("StopAcquisition", KXAPI2_DataStream_StopAcquisition(camera->stream));
        ok &= succeeded("DiscardAllBuffers", KXAPI2_DataStream_DiscardAllBuffers(camera->stream));
        for (i = 0; i < kBuffers; ++i)
            if (camera->announced[i])
                ok &= succeeded("RevokeBuffer", KXAPI2_DataStream_RevokeBuffer(
                                                    camera->stream, camera->buffers[i], NULL));
    }
    /* Covers buffers that were created but never announced as well. The null test skips slots that
       grab did not reach. */
    for (i = 0; i < kBuffers; ++i)
        if (camera->buffers[i] != NULL)
            ok &= succeeded("DeleteBuffer", KXAPI2_DeleteBuffer(camera->buffers[i], 0));
    if (camera->stream != NULL)
        ok &= succeeded("CloseDataStream",
                        KXAPI2_Device_CloseDataStream(camera->device, camera->stream));
    if (camera->device != NULL)
        ok &= succeeded("CloseDevice", KXAPI2_Interface_CloseDevice(camera->iface, camera->device));
    /* Interface and system are tested on their own, since the search can fail after opening them
       and before any device is open. */
    if (camera->iface != NULL)
        ok &= succeeded("CloseInterface",
                        KXAPI2_System_CloseInterface(camera->system, camera->iface));
    if (camera->system != NULL)
    {
        ok &= succeeded("System_Close", KXAPI2_System_Close(camera->system));
        ok &= succeeded("UnloadTLProducer", kxapi2_UnloadTLProducer(camera->system));
    }
    return ok;
}

/* The image converted to RGB8 in *rgb (the caller frees it). */
static int transform(KXAPI2_ImageProcessor* processor, const struct Image* raw,
                     KXAPI2_Image** image, uint8_t** rgb, uint32_t* length)
{
    /* The image and the RGB memory are handed out through the parameters even when a later call
       fails, so save can release them in one place. */
    TRY(KXAPI2_ImageProcessor_CreateImage(processor, raw->width, raw->height, raw->pixelFormat,
                                          raw->pixels, raw->size, image));
    /* The library is asked for the length before allocating. RGB8 takes three bytes a pixel, so
       320 x 240 would need 230400. */
    TRY(KXAPI2_Image_GetTransformBufferLength(*image, "RGB8", length));
    *rgb = malloc(*length);
    if (*rgb == NULL)
    {
        fprintf(stderr, "grab_c: out of memory\n");
        return -1;
    }
    TRY(KXAPI2_Image_TransformImageToBuffer(*image, "RGB8", *rgb, *length));
    return 0;
}

static int writePpm(const char* path, const struct Image* raw, const uint8_t* rgb, uint32_t length)
{
    /* Binary mode matters on platforms where text mode would alter newline bytes within the
       pixels. */
    FILE* file = fopen(path, "wb");
    int written;
    if (file == NULL)
    {
        fprintf(stderr, "grab_c: %s: %s\n", path, strerror(errno));
        return 0;
    }
    /* The P6 header holds width, height and the largest sample value, 255, followed by raw RGB
       bytes. If the header fails, the && skips the pixels. */
    written = fprintf(file, "P6\n%u %u\n255\n", (unsigned)raw->width, (unsigned)raw->height) > 0 &&
              fwrite(rgb, 1, length, file) == length;
    /* fclose stands first so that the file is closed even after a failed write. Its result counts
       too, because buffered data may reach the disk only at this point. */
    if (fclose(file) != 0 || !written)
    {
        fprintf(stderr, "grab_c: %s: not written\n", path);
        return 0;
    }
    printf("wrote %s\n", path);
    return 1;
}

/* The first image converted to RGB8 by the image library, written to path. */
static int save(const struct Image* raw, const char* path)
{
    KXAPI2_ImageProcessor* processor = NULL;
    KXAPI2_Image* image = NULL;
    uint8_t* rgb = NULL;
    uint32_t length = 0;
    int ok;
    if (!succeeded("kxapi2_LoadImgProcessor", kxapi2_LoadImgProcessor(&processor)))
        return 0;
    ok = transform(processor, raw, &image, &rgb, &length) == 0;
    /* The image is released before the processor it came from is unloaded. rgb is plain malloc
       memory, so it can still be written afterwards. */
    KXAPI2_Image_Release(image);
    kxapi2_UnloadImgProcessor(0);
    ok = ok && writePpm(path, raw, rgb, length);
    /* rgb is still null if transform failed before allocating, and free accepts null. */
    free(rgb);
    return ok;
}

int main(int argc, char** argv)
{
    const char* output = argc > 1 ? argv[1] : "grab.ppm";
    struct Camera camera;
    struct Image image;
    int ok;
    /* Zeroing makes every handle null and every flag 0, the state tearDown expects for anything
       grab did not reach. */
    memset(&camera, 0, sizeof camera);
    memset(&image, 0, sizeof image);
    ok = grab(&camera, &image) == 0;
    /* tearDown stands left of && so that it runs even when grab failed. On the next line ok comes
       first, so nothing is saved after a failure. */
    ok = tearDown(&camera) && ok;
    ok = ok && save(&image, output);
    /* Also reached on failure, where pixels is either null or the copy already taken. */
    free(image.pixels);
    return ok ? 0 : 1;
}
