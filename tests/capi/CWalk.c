/* A C11 caller of the flat C interface, linked only with libkxapi2_genicam.so: walks the
 * simulated producer from the producer list to a camera's features and checks the text and
 * error rules on the way. Exit status 0 when every check held. */
#include "tlconsumer/include/KXAPI2C.h"

#include <dlfcn.h>
#include <stdatomic.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* A plain int is enough because the checks run on the main thread. onBuffer, called on the
   stream's thread, uses no check macro and reports through the atomic counter instead. */
static int failures = 0;

/* A failed check is printed and counted, and the walk goes on. The do-while wrapper makes the
   macro a single statement, so it can stand as the body of an unbraced for or if. */
#define CHECK(condition)                                                                           \
    do                                                                                             \
    {                                                                                              \
        if (!(condition))                                                                          \
        {                                                                                          \
            fprintf(stderr, "%s:%d: check failed: %s\n", __FILE__, __LINE__, #condition);          \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* The call is evaluated once and its result kept, so calls with side effects can be passed. The
   expected value is evaluated again for the message and should be a plain expression. */
#define CHECK_CODE(expected, call)                                                                 \
    do                                                                                             \
    {                                                                                              \
        const int32_t code_ = (call);                                                              \
        if (code_ != (expected))                                                                   \
        {                                                                                          \
            fprintf(stderr, "%s:%d: %s gave %d, expected %d\n", __FILE__, __LINE__, #call,         \
                    (int)code_, (int)(expected));                                                  \
            ++failures;                                                                            \
        }                                                                                          \
    } while (0)

/* A text getter (handle, buffer, size): the size query gives the needed size, the copy the text. */
#define CHECK_TEXT(expected, getter, handle)                                                       \
    do                                                                                             \
    {                                                                                              \
        char text_[1024];                                                                          \
        uint64_t size_ = 0;                                                                        \
        CHECK_CODE(0, getter(handle, NULL, &size_));                                               \
        CHECK(size_ == strlen(expected) + 1);                                                      \
        size_ = sizeof text_;                                                                      \
        CHECK_CODE(0, getter(handle, text_, &size_));                                              \
        CHECK(strcmp(text_, expected) == 0);                                                       \
    } while (0)

/* The thread's last error (code and text), handed out and so cleared. */
static int32_t lastError(char* text, uint64_t capacity)
{
    int32_t code = 0;
    uint64_t size = capacity;
    /* The size goes in as the capacity and comes back as the text's size. Code 0 is expected, so
       the caller's buffer must hold the whole text. */
    CHECK_CODE(0, kxapi2_GetLastError(&code, text, &size));
    return code;
}

/* A command to the simulated producer's control entry (the module the library loaded). */
static void simulator(const char* command)
{
    typedef int32_t (*Control)(const char*, char*, size_t*);
    /* Opening a module that is already loaded raises its reference count instead of loading a
       second copy, so the command reaches the state the library works with. The dlclose at the end
       gives back just this reference. */
    void* module = dlopen(KX_BIN_DIR "/simgev.cti", RTLD_NOW);
    Control control = NULL;
    size_t replySize = 0;
    void* entry = module != NULL ? dlsym(module, "SimGev_Control") : NULL;
    CHECK(entry != NULL);
    if (entry == NULL)
        return;
    /* ISO C defines no conversion from an object pointer to a function pointer, so the address
       dlsym returned is copied bytewise. */
    memcpy(&control, &entry, sizeof control);
    CHECK_CODE(0, control(command, NULL, &replySize));
    dlclose(module);
}

static void sleepMs(long ms)
{
    /* nanosleep wants fewer than 1000000000 nanoseconds, so whole seconds are split off: 1500 ms
       becomes 1 s and 500000000 ns. */
    struct timespec pause = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&pause, NULL);
}

/* A folder holding only the simulated producer, as the producer search path. */
static void producerFolder(char* folder, size_t capacity)
{
    char target[4200];
    snprintf(folder, capacity, "%s/kxcwalk-XXXXXX", getenv("TMPDIR") ? getenv("TMPDIR") : "/tmp");
    /* mkdtemp replaces the six X characters in place, so from here on the caller's array holds the
       real path that main hands to the library and later to removeFolder. */
    CHECK(mkdtemp(folder) != NULL);
    snprintf(target, sizeof target, "%s/simgev.cti", folder);
    /* A link in a fresh folder keeps other modules beside the simulator out of the search, which
       is why main can expect exactly one producer. */
    CHECK(symlink(KX_BIN_DIR "/simgev.cti", target) == 0);
}

static void removeFolder(const char* folder)
{
    char link[4200];
    snprintf(link, sizeof link, "%s/simgev.cti", folder);
    /* The link has to go first, because rmdir removes only an empty folder. */
    unlink(link);
    rmdir(folder);
}

/* Size query, too small a buffer and copy of one text getter of a system. */
static void systemTexts(KXAPI2_System* system)
{
    char text[256];
    uint64_t size = 99; /* a null buffer with a size is a size query too */
    CHECK_CODE(0, KXAPI2_System_GetVendor(system, NULL, &size));
    CHECK(size == strlen("Kalvor") + 1);
    CHECK_TEXT("Kalvor", KXAPI2_System_GetVendor, system);
    CHECK_TEXT("GEV", KXAPI2_System_GetTLType, system);
    /* The size pointer is required even when a buffer is given; a null one is an argument error. */
    CHECK_CODE(-1009, KXAPI2_System_GetVersion(system, text, NULL));
}

static KXAPI2_Interface* firstInterface(KXAPI2_System* system)
{
    uint32_t count = 0;
    char id[64];
    uint64_t size = 0;
    KXAPI2_Interface* iface = NULL;
    uint8_t changed = 0;
    /* The list is updated before it is counted, and the ids and indexes below refer to that
       updated list. */
    CHECK_CODE(0, KXAPI2_System_UpdateInterfaceList(system, &changed, 1000));
    CHECK_CODE(0, KXAPI2_System_GetNumInterfaces(system, &count));
    CHECK(count == 2);
    CHECK_CODE(-1009, KXAPI2_System_GetNumInterfaces(system, NULL));

    /* Library text: the needed size, then -1013 with it for a buffer one byte short. */
    CHECK_CODE(0, KXAPI2_System_GetInterfaceID(system, 0, NULL, &size));
    CHECK(size == strlen("SimIf0") + 1);
    /* The filler shows that the refused copy leaves the buffer untouched, without even a shortened
       text. */
    memset(id, 'x', sizeof id);
    /* Six bytes hold the characters of SimIf0 but not its terminator; the call needs seven. */
    size = strlen("SimIf0");
    CHECK_CODE(-1013, KXAPI2_System_GetInterfaceID(system, 0, id, &size));
    CHECK(size == strlen("SimIf0") + 1);
    CHECK(id[0] == 'x');
    /* The refused call has already raised size to 7, so it is passed on as it stands and now fits. */
    CHECK_CODE(0, KXAPI2_System_GetInterfaceID(system, 0, id, &size));
    CHECK(strcmp(id, "SimIf0") == 0);

    CHECK_CODE(0, KXAPI2_System_OpenInterface(system, id, &iface));
    CHECK(iface != NULL);
    return iface;
}

static void accessStatus(KXAPI2_Interface* iface, const char* deviceId, const char* expected)
{
    /* The first call passes a real buffer but a size of 0. That counts as a size query, not as a
       buffer too small: it returns 0, gives the needed size (3 for RW) and leaves the text empty. */
    char text[16] = "";
    uint64_t size = 0;
    CHECK_CODE(0, KXAPI2_Interface_GetDeviceAccessStatus(iface, deviceId, text, &size));
    CHECK(size == strlen(expected) + 1);
    CHECK(text[0] == '\0');
    size = sizeof text;
    CHECK_CODE(0, KXAPI2_Interface_GetDeviceAccessStatus(iface, deviceId, text, &size));
    CHECK(strcmp(text, expected) == 0);
}

static KXAPI2_Device* openCamera(KXAPI2_Interface* iface)
{
    uint8_t changed = 0;
    uint32_t count = 0;
    KXAPI2_Device* device = NULL;
    KXAPI2_Device* again = NULL;
    char text[64];
    uint64_t size = sizeof text;
    CHECK_CODE(0, KXAPI2_Interface_UpdateDeviceList(iface, &changed, 1000));
    CHECK_CODE(0, KXAPI2_Interface_GetNumDevices(iface, &count));
    CHECK(count == 3);
    /* The three simulated cameras cover three different access states. The one reporting RW is the
       one opened below. */
    accessStatus(iface, "SimGev-KX0001", "RW");
    accessStatus(iface, "SimGev-KX0002", "NA");
    accessStatus(iface, "SimGev-KX0003", "RO");

    CHECK_CODE(0, KXAPI2_Interface_OpenDevice(iface, "SimGev-KX0001", &device));
    /* A second open of the same camera is refused and hands out no device, while the first handle
       stays usable. */
    CHECK_CODE(-1004, KXAPI2_Interface_OpenDevice(iface, "SimGev-KX0001", &again));
    CHECK(again == NULL);
    CHECK_TEXT("KXG-100", KXAPI2_Device_GetModel, device);
    CHECK_TEXT("SimGev-KX0001", KXAPI2_Device_GetID, device);
    /* size still holds the capacity set at its declaration, because CHECK_TEXT works on a variable
       of its own. */
    CHECK_CODE(0, KXAPI2_Device_GetAccessStatus(device, text, &size));
    CHECK(strcmp(text, "RW") == 0);
    return device;
}

static void cameraFeatures(KXAPI2_Device* device)
{
    KXAPI2_Node* width = NULL;
    KXAPI2_Node* pixelFormat = NULL;
    KXAPI2_Node* entry = NULL;
    KXAPI2_NodeMap* entries = NULL;
    KXAPI2_NodeMap* flat = NULL;
    int64_t value = 0;
    uint8_t present = 1;
    char text[1024];
    uint64_t size = 0;
    int32_t code = 0;

    CHECK_CODE(0, KXAPI2_Device_GetRemoteNode(device, "Width", &width));
    CHECK_CODE(0, KXAPI2_Node_getInt(width, &value));
    CHECK(value == 640);
    /* The width stays at 320 after this function returns. acquire relies on it: it expects a
       payload of 320 * 480 = 153600 bytes, and deliveredBuffer expects images 320 wide. */
    CHECK_CODE(0, KXAPI2_Node_setInt(width, 320));
    CHECK_CODE(0, KXAPI2_Node_getInt(width, &value));
    CHECK(value == 320);
    CHECK_CODE(0, KXAPI2_Node_getName(width, NULL, &size));
    CHECK(size == strlen("Width") + 1);

    /* A refused write: -1001, the value and the node's reason as the last error. */
    CHECK_CODE(-1001, KXAPI2_Node_setInt(width, 100000));
    /* Four bytes cannot hold the message. The call still delivers the code and the needed size,
       and it keeps the text, so the reads that follow find it complete. */
    size = 4;
    CHECK_CODE(-1013, kxapi2_GetLastError(&code, text, &size));
    CHECK(code == -1001);
    CHECK(size > 4);
    size = 0;
    CHECK_CODE(0, kxapi2_GetLastError(&code, NULL, &size)); /* a size query keeps the text */
    CHECK(lastError(text, sizeof text) == -1001);
    /* 15 is the length of the compared prefix including its final space. The rest, the node's own
       reason, is left open. */
    CHECK(strncmp(text, "100000 failed: ", 15) == 0);
    /* Reading clears the text but not the code, so the second read gives -1001 again with an empty
       string. */
    CHECK(lastError(text, sizeof text) == -1001); /* handed out once */
    CHECK(text[0] == '\0');

    /* An enumeration's entries are found by their symbolic value, the enumeration's value. */
    CHECK_CODE(0, KXAPI2_Device_GetRemoteNode(device, "PixelFormat", &pixelFormat));
    CHECK_CODE(0, KXAPI2_Node_getEnumNodeMap(pixelFormat, &entries));
    size = sizeof text;
    CHECK_CODE(0, KXAPI2_Node_getValue(pixelFormat, text, &size));
    CHECK_CODE(0, KXAPI2_NodeMap_getNode(entries, text, &entry));
    /* Writing back the value just read checks the setter without changing the format for the
       acquisition that follows. */
    CHECK_CODE(0, KXAPI2_Node_setValue(pixelFormat, text));

    CHECK_CODE(0, KXAPI2_Device_GetRemoteNodeMapFlat(device, &flat));
    /* present starts at 1, so a 0 proves that the call wrote its answer. Asking for a missing node
       is a success with the answer 0, whereas fetching it fails with -1009. */
    CHECK_CODE(0, KXAPI2_NodeMap_getNodePresent(flat, "NoSuchFeature", &present));
    CHECK(present == 0);
    CHECK_CODE(-1009, KXAPI2_NodeMap_getNode(flat, "NoSuchFeature", &entry));
    CHECK(lastError(text, sizeof text) == -1009);
    CHECK(strcmp(text, "'NoSuchFeature' does not exist.") == 0);

    size = 0;
    CHECK_CODE(0, KXAPI2_Device_GetRemoteConfigurationFile(device, NULL, &size));
    CHECK(size > 100);
}

enum
{
    /* An enumerator is a constant expression in C, which a const int is not, so the buffer array
       in acquire has a fixed size. */
    kBuffers = 3
};

/* Reads a delivered buffer's information and converts its image to RGB8. */
static void deliveredBuffer(KXAPI2_Buffer* buffer, const char* pixelFormat)
{
    uint64_t width = 0;
    uint64_t height = 0;
    uint64_t filled = 0;
    uint8_t queued[2] = {7, 7};
    void* memory = NULL;
    KXAPI2_ImageProcessor* processor = NULL;
    KXAPI2_ImageProcessor* again = NULL;
    KXAPI2_Image* image = NULL;
    KXAPI2_Image* rgb = NULL;
    uint32_t length = 0;

    CHECK_CODE(0, KXAPI2_Buffer_GetWidth(buffer, &width));
    CHECK_CODE(0, KXAPI2_Buffer_GetHeight(buffer, &height));
    CHECK(width == 320 && height == 480);
    CHECK_CODE(0, KXAPI2_Buffer_GetSizeFilled(buffer, &filled));
    /* One byte per pixel: 320 * 480 = 153600. The conversion to RGB8 below needs three, so 460800. */
    CHECK(filled == width * height);
    CHECK_CODE(0, KXAPI2_Buffer_GetIsQueued(buffer, queued));
    CHECK(queued[0] == 0 && queued[1] == 7); /* one byte written */
    CHECK_CODE(0, KXAPI2_Buffer_GetMemPtr(buffer, &memory));
    CHECK(memory != NULL);
    CHECK_TEXT("Image", KXAPI2_Buffer_GetPayloadType, buffer);
    CHECK_TEXT(pixelFormat, KXAPI2_Buffer_GetPixelFormat, buffer);

    CHECK_CODE(-1009, kxapi2_LoadImgProcessor(NULL));
    CHECK_CODE(0, kxapi2_LoadImgProcessor(&processor));
    /* Loading again hands out the same processor instead of a second one. */
    CHECK_CODE(0, kxapi2_LoadImgProcessor(&again));
    CHECK(processor != NULL && again == processor);
    /* The image is built from the delivered buffer's memory and released before this function
       returns. acquire queues the buffer again only afterwards, so no new frame can overwrite the
       pixels during the conversion. */
    CHECK_CODE(0, KXAPI2_ImageProcessor_CreateImage(processor, (uint32_t)width, (uint32_t)height,
                                                    "Mono8", memory, filled, &image));
    CHECK_CODE(0, KXAPI2_Image_GetTransformBufferLength(image, "RGB8", &length));
    CHECK(length == 3 * filled);
    CHECK_CODE(0, KXAPI2_Image_TransformImage(image, "RGB8", &rgb));
    CHECK_TEXT("RGB8", KXAPI2_Image_GetPixelformat, rgb);
    CHECK_CODE(0, KXAPI2_Image_Release(rgb));
    /* rgb still holds the pointer of the image just released, so the null checked next shows that
       a failed conversion resets its output. */
    CHECK_CODE(-1001, KXAPI2_Image_TransformImage(image, "NoSuchFormat", &rgb));
    CHECK(rgb == NULL);
    CHECK_CODE(0, KXAPI2_Image_Release(image));
    CHECK_CODE(0, kxapi2_UnloadImgProcessor(0));
}

/* Raised by onBuffer on the stream's thread and polled by acquire on the main thread, hence
   atomic. */
static atomic_int handled;

static void onBuffer(void* control, KXAPI2_Buffer* buffer)
{
    KXAPI2_DataStream* stream = (KXAPI2_DataStream*)control;
    /* Queuing the buffer again keeps the few announced buffers circulating; without it the
       acquisition would run out of them. Only a successful requeue is counted, so the total also
       vouches for this call. */
    if (KXAPI2_DataStream_QueueBuffer(stream, buffer) == 0)
        atomic_fetch_add(&handled, 1);
}

static void acquire(KXAPI2_Device* device, const char* pixelFormat)
{
    KXAPI2_DataStream* stream = NULL;
    KXAPI2_Buffer* buffers[kBuffers];
    KXAPI2_Buffer* filled = NULL;
    KXAPI2_Buffer* outside = NULL;
    uint8_t external[320 * 480];
    char id[64];
    uint64_t size = 0;
    uint64_t value = 0;
    uint32_t count = 0;
    int i;
    int waited;

    CHECK_CODE(0, KXAPI2_Device_GetNumDataStreams(device, &count));
    CHECK(count == 1);
    size = sizeof id;
    CHECK_CODE(0, KXAPI2_Device_GetDataStreamID(device, 0, id, &size));
    CHECK_CODE(0, KXAPI2_Device_OpenDataStream(device, id, &stream));
    size = 0;
    CHECK_CODE(0, KXAPI2_DataStream_GetID(stream, NULL, &size));
    CHECK(size == strlen(id) + 1);
    CHECK_CODE(0, KXAPI2_DataStream_GetPayloadSize(stream, &value));
    /* The payload follows the width that cameraFeatures set before. */
    CHECK(value == 320 * 480);

    CHECK_CODE(0, KXAPI2_CreateBuffer(&buffers[0]));
    CHECK_CODE(0, KXAPI2_CreateBufferWithUserPtr(&buffers[1], &buffers[1]));
    CHECK_CODE(0, KXAPI2_CreateBuffer(&buffers[2]));
    /* Memory of the caller: announced on its own (the simulator takes no mix of both kinds). */
    CHECK_CODE(0, KXAPI2_CreateBufferWithExternalMemory(&outside, external, sizeof external, NULL));
    CHECK_CODE(-1014, KXAPI2_Buffer_GetWidth(outside, &value)); /* in no stream yet */
    /* The buffer object is deleted while the array it points to is still in scope. */
    CHECK_CODE(0, KXAPI2_DeleteBuffer(outside, 0));
    for (i = 0; i < kBuffers; ++i)
    {
        /* A buffer must be announced to the stream before it can be queued there, and all three
           are queued before the acquisition starts. */
        CHECK_CODE(0, KXAPI2_DataStream_AnnounceBuffer(stream, buffers[i]));
        CHECK_CODE(0, KXAPI2_DataStream_QueueBuffer(stream, buffers[i]));
    }
    CHECK_CODE(0, KXAPI2_DataStream_GetNumAnnounced(stream, &value));
    CHECK(value == kBuffers);

    /* Polling. */
    CHECK_CODE(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
    CHECK_CODE(0, KXAPI2_DataStream_GetFilledBuffer(stream, &filled, 5000));
    CHECK(filled != NULL);
    if (filled != NULL)
    {
        deliveredBuffer(filled, pixelFormat);
        /* The buffer belongs to the caller between its delivery and this call, so its data must
           not be read after it. */
        CHECK_CODE(0, KXAPI2_DataStream_QueueBuffer(stream, filled));
    }
    CHECK_CODE(0, KXAPI2_DataStream_StopAcquisition(stream));
    /* Nothing is queued by hand before the second start below. This flush returns the buffers of
       the first run to the input queue, so that the handler has buffers to receive. */
    CHECK_CODE(0, KXAPI2_DataStream_FlushAllToInputQueue(stream));

    /* A handler on the stream's thread. */
    atomic_store(&handled, 0);
    CHECK_CODE(-1009, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(stream, stream, NULL));
    /* The stream is passed twice, as the object to watch and as the control pointer that onBuffer
       casts back to queue its buffers. The null handler tried before is refused. */
    CHECK_CODE(0, KXAPI2_DataStream_RegisterNewCBufferObjEventHandler(stream, stream, onBuffer));
    CHECK_CODE(0, KXAPI2_DataStream_StartAcquisitionContinuous(stream));
    /* Polls in steps of 10 ms and stops at the third handled buffer, or after 500 rounds, about 5
       seconds. */
    for (waited = 0; waited < 5000 && atomic_load(&handled) < 3; waited += 10)
        sleepMs(10);
    CHECK(atomic_load(&handled) >= 3);
    CHECK_CODE(0, KXAPI2_DataStream_StopAcquisition(stream));

    /* The stream is closed before its buffers are deleted, so none is freed while the stream still
       has it announced. */
    CHECK_CODE(0, KXAPI2_Device_CloseDataStream(device, stream));
    for (i = 0; i < kBuffers; ++i)
        CHECK_CODE(0, KXAPI2_DeleteBuffer(buffers[i], 0));
    CHECK_CODE(0, KXAPI2_DeleteBuffer(NULL, 0));
}

/* PnP events of an interface and device events of a camera, by polling. */
static void events(KXAPI2_Interface* iface, KXAPI2_Device* device)
{
    KXAPI2_Event* pnp = NULL;
    KXAPI2_Event* deviceEvent = NULL;
    /* Its own address serves as a marker that is certainly not null. It tells an output left alone
       (the refused type 2) from one set to null (type 1, which succeeds without an object). */
    KXAPI2_Event* none = (KXAPI2_Event*)&none;
    void* gentlEvent = NULL;
    char text[1024];
    uint64_t size = sizeof text;
    int64_t type = 0;
    uint64_t stamp = 0;

    CHECK_CODE(-1009, KXAPI2_CreateEvent(2, &none));
    CHECK(none == (KXAPI2_Event*)&none);
    CHECK_CODE(0, KXAPI2_CreateEvent(1, &none));
    CHECK(none == NULL);

    CHECK_CODE(0, KXAPI2_CreateEvent(1000, &pnp));
    /* A new event object is empty; its getters have nothing to give until KXAPI2_GetCurrentEvent
       has filled it. */
    CHECK_CODE(-1014, KXAPI2_PnPEvent_GetId(pnp, text, &size));
    CHECK(lastError(text, sizeof text) == -1014);
    CHECK(strcmp(text, "id not available") == 0);
    /* Registration comes before the simulator's command, so the event it raises has somewhere to
       be queued. */
    CHECK_CODE(0, KXAPI2_RegisterEvent(iface, 1000, &gentlEvent, 1));
    simulator("pnp SimIf0 0 KX0001");
    CHECK_CODE(0, KXAPI2_GetCurrentEvent(iface, pnp, 2000));
    CHECK_CODE(0, KXAPI2_PnPEvent_GetPnPType(pnp, &type));
    CHECK(type == 0);
    CHECK_TEXT("KX0001", KXAPI2_PnPEvent_GetSerialNumber, pnp);
    CHECK_TEXT("SimGev-KX0001", KXAPI2_PnPEvent_GetId, pnp);
    /* The single event was taken by the first call, so this short wait runs out with -1011. */
    CHECK_CODE(-1011, KXAPI2_GetCurrentEvent(iface, pnp, 30));
    CHECK_CODE(0, KXAPI2_UnregisterEvent(iface, 1000));
    CHECK_CODE(0, KXAPI2_ReleaseEvent(1000, &pnp));

    CHECK_CODE(0, KXAPI2_CreateEvent(4, &deviceEvent));
    /* The type passed must match the one used at creation. The refused release leaves the object
       intact, and it receives the device event below. */
    CHECK_CODE(-1009, KXAPI2_ReleaseEvent(1000, &deviceEvent)); /* not a PnP event object */
    CHECK_CODE(0, KXAPI2_RegisterEvent(device, 4, &gentlEvent, 1));
    simulator("device-event KX0001 9001");
    CHECK_CODE(0, KXAPI2_GetCurrentEvent(device, deviceEvent, 2000));
    /* The command carries just the number 9001; the name is found by the library for that id. */
    CHECK_TEXT("ExposureEnd", KXAPI2_DeviceEvent_GetName, deviceEvent);
    CHECK_TEXT("9001", KXAPI2_DeviceEvent_GetId, deviceEvent);
    CHECK_CODE(0, KXAPI2_DeviceEvent_GetTimeStamp(deviceEvent, &stamp));
    CHECK_CODE(0, KXAPI2_UnregisterEvent(device, 4));
    CHECK_CODE(0, KXAPI2_ReleaseEvent(4, &deviceEvent));
}

int main(void)
{
    char folder[4096];
    /* Starts at a value no correct answer gives, so the 0 checked first must have been written by
       the call. */
    uint32_t count = 99;
    KXAPI2_System* system = NULL;
    KXAPI2_System* again = NULL;
    KXAPI2_Interface* iface = NULL;
    KXAPI2_Device* device = NULL;
    uint8_t open = 1;

    CHECK_CODE(0, kxapi2_GetNumTLProducer(&count));
    CHECK(count == 0);
    producerFolder(folder, sizeof folder);
    /* The folder is set before the list is updated, because the update is what searches it. */
    CHECK_CODE(0, kxapi2_SetEnv(folder));
    CHECK_CODE(0, kxapi2_UpdateTLProducerList());
    CHECK_CODE(0, kxapi2_GetNumTLProducer(&count));
    CHECK(count == 1);
    /* With one producer the count is 1, which is the first index past the end. */
    CHECK_CODE(-1009, kxapi2_LoadTLProducerByIndex(count, &system));
    CHECK_CODE(0, kxapi2_LoadTLProducerByIndex(0, &system));
    /* Loading the same producer twice reports -1004 but still hands out the system already loaded. */
    CHECK_CODE(-1004, kxapi2_LoadTLProducerByIndex(0, &again));
    CHECK(again == system);
    CHECK_CODE(0, KXAPI2_System_Open(system));
    systemTexts(system);

    iface = firstInterface(system);
    device = openCamera(iface);
    cameraFeatures(device);
    {
        KXAPI2_Node* pixelFormat = NULL;
        char format[64];
        uint64_t size = sizeof format;
        CHECK_CODE(0, KXAPI2_Device_GetRemoteNode(device, "PixelFormat", &pixelFormat));
        /* The format is read from the camera instead of being written here, and acquire compares
           it with what a delivered buffer reports. */
        CHECK_CODE(0, KXAPI2_Node_getValue(pixelFormat, format, &size));
        acquire(device, format);
    }
    events(iface, device);

    /* Closing runs from the inside out: device, interface, system, and then the producer is
       unloaded. */
    CHECK_CODE(0, KXAPI2_Interface_CloseDevice(iface, device));
    /* The handle still answers this query after closing, while an operation that needs an open
       device fails with -1002. */
    CHECK_CODE(0, KXAPI2_Device_IsOpen(device, &open));
    CHECK(open == 0);
    CHECK_CODE(-1002, KXAPI2_Device_StartStacking(device));
    CHECK_CODE(-1003, KXAPI2_Interface_CancelGetPnPEvent(iface));
    CHECK_CODE(0, KXAPI2_System_CloseInterface(system, iface));
    CHECK_CODE(0, KXAPI2_System_Close(system));
    CHECK_CODE(0, kxapi2_UnloadTLProducer(system));
    CHECK_CODE(-1006, KXAPI2_System_Open(NULL));
    /* The folder has to last while the producer is in use, so it is removed after the unload. */
    removeFolder(folder);

    if (failures != 0)
        fprintf(stderr, "%d checks failed\n", failures);
    /* The count is reduced to 0 or 1 because an exit status keeps just its low 8 bits: 256
       failures would otherwise read as success. */
    return failures == 0 ? 0 : 1;
}
