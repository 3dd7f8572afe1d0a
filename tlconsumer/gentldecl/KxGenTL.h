/*
 * KxGenTL.h - GenICam GenTL C declarations (types, constants, structures and
 * function-pointer types) shared by the consumer library and the simulated producer.
 *
 * Plain C, usable from C and C++. Structures use their packed 64-bit layout.
 * Define KXGENTL_DECLARE_FUNCTIONS before including to get prototypes of the
 * GenTL functions too (a producer defines KXGENTL_EXPORTS to export them).
 */
#ifndef KX_GENTL_H
#define KX_GENTL_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* C linkage keeps the exported names unmangled, so that a producer written in C++ can be searched
   for a symbol by its plain name. */
extern "C"
{
#endif

    /* ------------------------------------------------------------------ */
    /* Calling convention and export decoration                            */
    /* ------------------------------------------------------------------ */

#if defined(__i386__) && defined(__GNUC__)
#define GC_CALLTYPE __attribute__((stdcall))
#else
#define GC_CALLTYPE
#endif

#if defined(KXGENTL_EXPORTS) && defined(__GNUC__)
/* Keeps the entry points visible even when a producer is built with hidden visibility by default.
   A consumer leaves KXGENTL_EXPORTS undefined and gets an empty macro. */
#define GC_API_EXPORT __attribute__((visibility("default")))
#else
#define GC_API_EXPORT
#endif

/* Packs a version into one integer that sorts in release order, provided minor stays below 256 and
   subminor below 65536; a larger value would carry into the field above it. */
#define GC_GENTL_HEADER_VERSION_CODE(major, minor, subminor)                                       \
    (((major) << 24) + ((minor) << 16) + (subminor))
#define GC_GENTL_HEADER_VERSION_MAJOR 1
#define GC_GENTL_HEADER_VERSION_MINOR 5
#define GC_GENTL_HEADER_VERSION_SUBMINOR 0
/* Expands to plain integer arithmetic without casts, so it also works in #if. For 1.5.0 the value
   is 0x01050000, or 16777216 + 327680 = 17104896. */
#define GC_GENTL_HEADER_VERSION                                                                    \
    GC_GENTL_HEADER_VERSION_CODE(GC_GENTL_HEADER_VERSION_MAJOR, GC_GENTL_HEADER_VERSION_MINOR,     \
                                 GC_GENTL_HEADER_VERSION_SUBMINOR)

#if defined(__cplusplus)
#define KXGENTL_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* C spells the check _Static_assert from C11 on, so a C file that includes this header needs a
   compiler that knows that keyword. */
#define KXGENTL_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

    /* ------------------------------------------------------------------ */
    /* Basic types                                                         */
    /* ------------------------------------------------------------------ */

    typedef int32_t GC_ERROR;

#ifdef __cplusplus
    /* Both spellings must occupy one byte, because calls such as TLUpdateInterfaceList pass a
       pointer to it between producer and consumer. A producer in C should store just 0 or 1: a C++
       bool holding another value is undefined behaviour. */
    typedef bool bool8_t;
#else
typedef uint8_t bool8_t;
#endif

    /* The handle types are all void*, so the compiler does not notice when one kind is passed for
       another. The distinct names are documentation, and keeping them right is up to the caller. */
    typedef void* TL_HANDLE;
    typedef void* IF_HANDLE;
    typedef void* DEV_HANDLE;
    typedef void* DS_HANDLE;
    /* Being void* as well, it accepts a module's own handle without a cast. The remote device is
       the special case: its port comes from DevGetPort. */
    typedef void* PORT_HANDLE;
    typedef void* BUFFER_HANDLE;
    /* The module whose events are wanted. It differs from EVENT_HANDLE, and both have to be kept:
       waiting takes the event handle, while unregistering takes the source and the event type. */
    typedef void* EVENTSRC_HANDLE;
    typedef void* EVENT_HANDLE;

/* Null stands for "no handle", so a handle variable should start as null and go back to it after
   closing. */
#define GENTL_INVALID_HANDLE NULL
/* This is also the largest uint64_t, so a deadline computed as now + timeout would wrap around.
   Code that does such arithmetic has to treat this value separately first. */
#define GENTL_INFINITE 0xFFFFFFFFFFFFFFFFULL

/* Module names answered by PORT_INFO_MODULE */
#define TLSystemModuleName "TLSystem"
/* These are strings, not codes, so an answer is compared by content and not by pointer. */
#define TLInterfaceModuleName "TLInterface"
#define TLDeviceModuleName "TLDevice"
#define TLDataStreamModuleName "TLDataStream"
#define TLBufferModuleName "TLBuffer"
/* The only module name here without the TL prefix. It tells the camera itself from the local
   device module "TLDevice", and a substring search for "Device" would match both. */
#define TLRemoteDeviceModuleName "Device"

/* Transport-layer type strings */
#define TLTypeGEVName "GEV"
/* Compare the whole string: "CL" is also the beginning of "CLHS", so a prefix test would mistake
   one for the other. */
#define TLTypeCLName "CL"
#define TLTypeIIDCName "IIDC"
#define TLTypeUVCName "UVC"
#define TLTypeCXPName "CXP"
#define TLTypeCLHSName "CLHS"
#define TLTypeU3VName "U3V"
/* Written in mixed case, unlike the abbreviations above, which matters to a case-sensitive
   comparison. */
#define TLTypeETHERNETName "Ethernet"
#define TLTypePCIName "PCI"
/* Suits a system whose interfaces use different technologies; the type of a single interface is
   then asked with INTERFACE_INFO_TLTYPE. */
#define TLTypeMixedName "Mixed"
#define TLTypeCustomName "Custom"

    /* ------------------------------------------------------------------ */
    /* Error codes                                                         */
    /* ------------------------------------------------------------------ */

    enum GC_ERROR_LIST
    {
        /* The single value that is not negative. The numbers are part of the binary interface with
           producers built elsewhere, so they must not be renumbered. */
        GC_ERR_SUCCESS = 0,
        GC_ERR_ERROR = -1001,
        GC_ERR_NOT_INITIALIZED = -1002,
        GC_ERR_NOT_IMPLEMENTED = -1003,
        GC_ERR_RESOURCE_IN_USE = -1004,
        GC_ERR_ACCESS_DENIED = -1005,
        GC_ERR_INVALID_HANDLE = -1006,
        GC_ERR_INVALID_ID = -1007,
        GC_ERR_NO_DATA = -1008,
        GC_ERR_INVALID_PARAMETER = -1009,
        GC_ERR_IO = -1010,
        /* For a wait this means that no event came in time, which a polling worker treats as
           normal. CWakeableWait::wait also returns it when the worker's stop was requested, so the
           worker has one path back to its stop check. */
        GC_ERR_TIMEOUT = -1011,
        /* What a wait returns after EventKill. CWakeableWait turns it into GC_ERR_TIMEOUT when the
           kill was its own, and waits anew when it was left over from an earlier wait. */
        GC_ERR_ABORT = -1012,
        GC_ERR_INVALID_BUFFER = -1013,
        GC_ERR_NOT_AVAILABLE = -1014,
        GC_ERR_INVALID_ADDRESS = -1015,
        /* The buffer given was shorter than the answer. Asking for the size first with a null
           buffer avoids it, unless the value grows between the two calls. */
        GC_ERR_BUFFER_TOO_SMALL = -1016,
        GC_ERR_INVALID_INDEX = -1017,
        GC_ERR_PARSING_CHUNK_DATA = -1018,
        GC_ERR_INVALID_VALUE = -1019,
        GC_ERR_RESOURCE_EXHAUSTED = -1020,
        GC_ERR_OUT_OF_MEMORY = -1021,
        GC_ERR_BUSY = -1022,
        GC_ERR_AMBIGUOUS = -1023,
        /* Custom codes run downwards from here, so the test is code <= GC_ERR_CUSTOM_ID. In the
           other lists of this header custom values start at 1000 and run upwards. */
        GC_ERR_CUSTOM_ID = -10000
    };

    /* ------------------------------------------------------------------ */
    /* Info data types                                                     */
    /* ------------------------------------------------------------------ */

    enum INFO_DATATYPE_LIST
    {
        INFO_DATATYPE_UNKNOWN = 0,
        /* The reported size includes the terminating NUL, so "GEV" takes 4 bytes. */
        INFO_DATATYPE_STRING = 1,
        /* Strings stored back to back, each with its own NUL, and one more NUL to end the list:
           "GEV" and "U3V" take 4 + 4 + 1 = 9 bytes. Reading the answer as a plain string shows
           just the first one. */
        INFO_DATATYPE_STRINGLIST = 2,
        INFO_DATATYPE_INT16 = 3,
        INFO_DATATYPE_UINT16 = 4,
        INFO_DATATYPE_INT32 = 5,
        INFO_DATATYPE_UINT32 = 6,
        INFO_DATATYPE_INT64 = 7,
        INFO_DATATYPE_UINT64 = 8,
        INFO_DATATYPE_FLOAT64 = 9,
        /* As wide as a pointer of the process. This type, SIZET and PTRDIFF vary with the
           platform, while the numbered integer types have fixed widths. */
        INFO_DATATYPE_PTR = 10,
        INFO_DATATYPE_BOOL8 = 11,
        INFO_DATATYPE_SIZET = 12,
        /* Raw bytes without a terminator; the returned size is the only thing that tells where
           they end. */
        INFO_DATATYPE_BUFFER = 13,
        INFO_DATATYPE_PTRDIFF = 14,
        INFO_DATATYPE_CUSTOM_ID = 1000
    };
    /* An int32_t instead of the enum itself, so the width is four bytes in calls and packed
       structures whatever size a compiler gives the enum. Custom values outside the list also fit. */
    typedef int32_t INFO_DATATYPE;

    /* ------------------------------------------------------------------ */
    /* System module                                                       */
    /* ------------------------------------------------------------------ */

    enum TL_CHAR_ENCODING_LIST
    {
        TL_CHAR_ENCODING_ASCII = 0,
        /* Plain ASCII is valid UTF-8 too, so a reader that decodes UTF-8 can handle either answer. */
        TL_CHAR_ENCODING_UTF8 = 1
    };
    typedef int32_t TL_CHAR_ENCODING;

    enum TL_INFO_CMD_LIST
    {
        TL_INFO_ID = 0,
        TL_INFO_VENDOR = 1,
        TL_INFO_MODEL = 2,
        /* The producer's own version. The GenTL version it implements is asked separately as two
           numbers, major and minor. */
        TL_INFO_VERSION = 3,
        TL_INFO_TLTYPE = 4,
        /* The file name alone; the next command gives it with its directory. Two producers in
           different directories can share a name, so the path is the one that tells them apart. */
        TL_INFO_NAME = 5,
        TL_INFO_PATHNAME = 6,
        TL_INFO_DISPLAYNAME = 7,
        TL_INFO_CHAR_ENCODING = 8,
        TL_INFO_GENTL_VER_MAJOR = 9,
        TL_INFO_GENTL_VER_MINOR = 10,
        TL_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t TL_INFO_CMD;

    /* ------------------------------------------------------------------ */
    /* Interface module                                                    */
    /* ------------------------------------------------------------------ */

    enum INTERFACE_INFO_CMD_LIST
    {
        /* The text that TLOpenInterface and TLGetInterfaceInfo take to pick an interface. The
           display name is for people and is not accepted in its place. */
        INTERFACE_INFO_ID = 0,
        INTERFACE_INFO_DISPLAYNAME = 1,
        /* The same question has another number in each command list: 4 for the system, 2 here, 3
           for a device, 10 for a stream and 8 for a buffer. The command types are all int32_t, so
           the compiler does not object to one from the wrong list. */
        INTERFACE_INFO_TLTYPE = 2,
        INTERFACE_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t INTERFACE_INFO_CMD;

    /* ------------------------------------------------------------------ */
    /* Device module                                                       */
    /* ------------------------------------------------------------------ */

    enum DEVICE_ACCESS_FLAGS_LIST
    {
        DEVICE_ACCESS_UNKNOWN = 0,
        DEVICE_ACCESS_NONE = 1,
        /* These are the rights requested on opening, not the state reported by
           DEVICE_INFO_ACCESS_STATUS. The numbers do not line up: 3 requests control here but means
           "no access" as a status. */
        DEVICE_ACCESS_READONLY = 2,
        DEVICE_ACCESS_CONTROL = 3,
        DEVICE_ACCESS_EXCLUSIVE = 4,
        DEVICE_ACCESS_CUSTOM_ID = 1000
    };
    typedef int32_t DEVICE_ACCESS_FLAGS;

    enum DEVICE_ACCESS_STATUS_LIST
    {
        DEVICE_ACCESS_STATUS_UNKNOWN = 0,
        /* The values are not ranked, so they cannot be compared with < or >. Reading is possible
           with 1, 2, 5 and 6, and writing with 1 and 5. */
        DEVICE_ACCESS_STATUS_READWRITE = 1,
        DEVICE_ACCESS_STATUS_READONLY = 2,
        DEVICE_ACCESS_STATUS_NOACCESS = 3,
        DEVICE_ACCESS_STATUS_BUSY = 4,
        DEVICE_ACCESS_STATUS_OPEN_READWRITE = 5,
        DEVICE_ACCESS_STATUS_OPEN_READONLY = 6,
        DEVICE_ACCESS_STATUS_CUSTOM_ID = 1000
    };
    typedef int32_t DEVICE_ACCESS_STATUS;

    enum DEVICE_INFO_CMD_LIST
    {
        /* Both IFGetDeviceInfo and DevGetInfo take this list: the first finds the device by its ID
           before it is opened, the second needs an open device's handle. */
        DEVICE_INFO_ID = 0,
        DEVICE_INFO_VENDOR = 1,
        DEVICE_INFO_MODEL = 2,
        DEVICE_INFO_TLTYPE = 3,
        DEVICE_INFO_DISPLAYNAME = 4,
        DEVICE_INFO_ACCESS_STATUS = 5,
        DEVICE_INFO_USER_DEFINED_NAME = 6,
        DEVICE_INFO_SERIAL_NUMBER = 7,
        DEVICE_INFO_VERSION = 8,
        /* Ticks per second of the device clock, needed to convert BUFFER_INFO_TIMESTAMP. At
           125000000 one tick is 8 ns. Multiplying ticks by 1000000000 before dividing overflows 64
           bits after about 147 seconds at that rate, so split off whole seconds first, and check
           for zero before dividing. */
        DEVICE_INFO_TIMESTAMP_FREQUENCY = 9,
        DEVICE_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t DEVICE_INFO_CMD;

    /* ------------------------------------------------------------------ */
    /* Data stream module                                                  */
    /* ------------------------------------------------------------------ */

    enum STREAM_INFO_CMD_LIST
    {
        STREAM_INFO_ID = 0,
        STREAM_INFO_NUM_DELIVERED = 1,
        /* Counts frames lost because no buffer was queued to take them. A rising value suggests
           queueing more buffers or returning them sooner. */
        STREAM_INFO_NUM_UNDERRUN = 2,
        STREAM_INFO_NUM_ANNOUNCED = 3,
        /* Buffers waiting to be filled. Those already filled and not yet fetched are counted by
           the next command, so neither number alone tells how many buffers the producer holds. */
        STREAM_INFO_NUM_QUEUED = 4,
        STREAM_INFO_NUM_AWAIT_DELIVERY = 5,
        STREAM_INFO_NUM_STARTED = 6,
        /* Meaningful for sizing buffers when STREAM_INFO_DEFINES_PAYLOADSIZE answers true;
           otherwise the size is read from the remote device's own features. */
        STREAM_INFO_PAYLOAD_SIZE = 7,
        STREAM_INFO_IS_GRABBING = 8,
        STREAM_INFO_DEFINES_PAYLOADSIZE = 9,
        STREAM_INFO_TLTYPE = 10,
        STREAM_INFO_NUM_CHUNKS_MAX = 11,
        /* The fewest buffers that must be announced before acquisition can start. Announcing more
           leaves slack while the application works on a delivered one. */
        STREAM_INFO_BUF_ANNOUNCE_MIN = 12,
        /* Applies to memory the caller supplies through DSAnnounceBuffer. With an alignment of 64,
           the start address must be divisible by 64. */
        STREAM_INFO_BUF_ALIGNMENT = 13,
        STREAM_INFO_FLOW_TABLE = 14,
        STREAM_INFO_GENDC_PREFETCH_DESCRIPTOR = 15,
        STREAM_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t STREAM_INFO_CMD;

    enum ACQ_START_FLAGS_LIST
    {
        ACQ_START_FLAGS_DEFAULT = 0,
        ACQ_START_FLAGS_CUSTOM_ID = 1000
    };
    typedef int32_t ACQ_START_FLAGS;

    enum ACQ_STOP_FLAGS_LIST
    {
        ACQ_STOP_FLAGS_DEFAULT = 0,
        /* Ends acquisition at once, even in the middle of a buffer, whereas the default lets the
           buffer being filled finish first. */
        ACQ_STOP_FLAGS_KILL = 1,
        ACQ_STOP_FLAGS_CUSTOM_ID = 1000
    };
    typedef int32_t ACQ_STOP_FLAGS;

    enum ACQ_QUEUE_TYPE_LIST
    {
        /* Pushes buffers that were not filled through to the output side, so the application gets
           them back by the normal route. It must then check BUFFER_INFO_NEW_DATA before using
           their content. */
        ACQ_QUEUE_INPUT_TO_OUTPUT = 0,
        /* Drops filled buffers that nobody has fetched yet; their images are lost, but the buffers
           stay announced. */
        ACQ_QUEUE_OUTPUT_DISCARD = 1,
        /* Takes in every announced buffer, including one the application is still reading, whose
           content may then be overwritten. */
        ACQ_QUEUE_ALL_TO_INPUT = 2,
        /* Queues just the buffers that are in neither queue, which suits the first start after
           announcing. */
        ACQ_QUEUE_UNQUEUED_TO_INPUT = 3,
        /* Empties both queues without revoking anything. It is the usual step between stopping and
           DSRevokeBuffer, since a queued buffer still belongs to the producer. */
        ACQ_QUEUE_ALL_DISCARD = 4,
        ACQ_QUEUE_CUSTOM_ID = 1000
    };
    typedef int32_t ACQ_QUEUE_TYPE;

    /* ------------------------------------------------------------------ */
    /* Buffers                                                             */
    /* ------------------------------------------------------------------ */

    enum BUFFER_INFO_CMD_LIST
    {
        BUFFER_INFO_BASE = 0,
        /* The capacity that was announced, not the amount of image data in the buffer. */
        BUFFER_INFO_SIZE = 1,
        /* The pPrivate value given when the buffer was announced. It lets the application get from
           a buffer handle to its own object without a lookup table. */
        BUFFER_INFO_USER_PTR = 2,
        /* In device ticks, to be converted with DEVICE_INFO_TIMESTAMP_FREQUENCY;
           BUFFER_INFO_TIMESTAMP_NS gives nanoseconds directly. */
        BUFFER_INFO_TIMESTAMP = 3,
        BUFFER_INFO_NEW_DATA = 4,
        BUFFER_INFO_IS_QUEUED = 5,
        BUFFER_INFO_IS_ACQUIRING = 6,
        /* Part of the data is missing although the buffer was delivered, so a successful event
           does not by itself mean a whole image. */
        BUFFER_INFO_IS_INCOMPLETE = 7,
        BUFFER_INFO_TLTYPE = 8,
        /* Bytes actually written. A buffer of 1000 bytes meant to receive 900 and holding 600
           answers 1000 for SIZE, 900 for DATA_SIZE and 600 here. */
        BUFFER_INFO_SIZE_FILLED = 9,
        BUFFER_INFO_WIDTH = 10,
        BUFFER_INFO_HEIGHT = 11,
        BUFFER_INFO_XOFFSET = 12,
        BUFFER_INFO_YOFFSET = 13,
        /* Extra bytes at the end of each line, which belong to the line pitch: 641 pixels of one
           byte with a padding of 3 give rows 644 bytes apart. Ignoring it skews the image. */
        BUFFER_INFO_XPADDING = 14,
        BUFFER_INFO_YPADDING = 15,
        /* A gap between consecutive IDs points to lost frames. The counter's start and wrap-around
           depend on the transport, so a smaller ID is not necessarily an older frame. */
        BUFFER_INFO_FRAMEID = 16,
        BUFFER_INFO_IMAGEPRESENT = 17,
        /* Bytes from the buffer's base to the first pixel; the image need not start at the base
           address. */
        BUFFER_INFO_IMAGEOFFSET = 18,
        BUFFER_INFO_PAYLOADTYPE = 19,
        /* Just a number until BUFFER_INFO_PIXELFORMAT_NAMESPACE tells which table it belongs to,
           so read both together. */
        BUFFER_INFO_PIXELFORMAT = 20,
        BUFFER_INFO_PIXELFORMAT_NAMESPACE = 21,
        /* Lines really received, which can be fewer than the height when the frame length varies.
           With a height of 1024 and 600 delivered, the rows from 600 on hold no new data. */
        BUFFER_INFO_DELIVERED_IMAGEHEIGHT = 22,
        BUFFER_INFO_DELIVERED_CHUNKPAYLOADSIZE = 23,
        BUFFER_INFO_CHUNKLAYOUTID = 24,
        BUFFER_INFO_FILENAME = 25,
        BUFFER_INFO_PIXEL_ENDIANNESS = 26,
        BUFFER_INFO_DATA_SIZE = 27,
        BUFFER_INFO_TIMESTAMP_NS = 28,
        /* The device sent more than the buffer could hold and the rest was cut off. The cure is a
           larger buffer, not a repeated transfer. */
        BUFFER_INFO_DATA_LARGER_THAN_BUFFER = 29,
        BUFFER_INFO_CONTAINS_CHUNKDATA = 30,
        /* The buffer consists of several separate memory segments, so one base address and size do
           not describe it; use the segment functions. */
        BUFFER_INFO_IS_COMPOSITE = 31,
        BUFFER_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t BUFFER_INFO_CMD;

    enum BUFFER_PART_INFO_CMD_LIST
    {
        /* Part commands have numbers of their own: width is 5 here but 10 for a whole buffer, and
           x padding is 9 instead of 14. A command from the other list would quietly ask for
           something else. */
        BUFFER_PART_INFO_BASE = 0,
        BUFFER_PART_INFO_DATA_SIZE = 1,
        BUFFER_PART_INFO_DATA_TYPE = 2,
        BUFFER_PART_INFO_DATA_FORMAT = 3,
        BUFFER_PART_INFO_DATA_FORMAT_NAMESPACE = 4,
        BUFFER_PART_INFO_WIDTH = 5,
        BUFFER_PART_INFO_HEIGHT = 6,
        BUFFER_PART_INFO_XOFFSET = 7,
        BUFFER_PART_INFO_YOFFSET = 8,
        BUFFER_PART_INFO_XPADDING = 9,
        /* Tells which source a part came from, so that parts of one scene can be grouped when
           several sensors share a buffer. */
        BUFFER_PART_INFO_SOURCE_ID = 10,
        BUFFER_PART_INFO_DELIVERED_IMAGEHEIGHT = 11,
        BUFFER_PART_INFO_REGION_ID = 12,
        BUFFER_PART_INFO_DATA_PURPOSE_ID = 13,
        BUFFER_PART_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t BUFFER_PART_INFO_CMD;

    enum PAYLOADTYPE_INFO_IDS
    {
        PAYLOAD_TYPE_UNKNOWN = 0,
        PAYLOAD_TYPE_IMAGE = 1,
        PAYLOAD_TYPE_RAW_DATA = 2,
        PAYLOAD_TYPE_FILE = 3,
        PAYLOAD_TYPE_CHUNK_DATA = 4,
        PAYLOAD_TYPE_JPEG = 5,
        PAYLOAD_TYPE_JPEG2000 = 6,
        PAYLOAD_TYPE_H264 = 7,
        /* No image outside the chunks: the content has to be located through the chunk list first. */
        PAYLOAD_TYPE_CHUNK_ONLY = 8,
        PAYLOAD_TYPE_DEVICE_SPECIFIC = 9,
        /* The buffer holds several parts with formats of their own, so walk them with
           DSGetNumBufferParts and DSGetBufferPartInfo instead of reading one width, height and
           format. */
        PAYLOAD_TYPE_MULTI_PART = 10,
        PAYLOAD_TYPE_GENDC = 11,
        PAYLOAD_TYPE_CUSTOM_ID = 1000
    };
    typedef int32_t PAYLOADTYPE_INFO_ID;

    enum PIXELFORMAT_NAMESPACE_IDS
    {
        PIXELFORMAT_NAMESPACE_UNKNOWN = 0,
        PIXELFORMAT_NAMESPACE_GEV = 1,
        PIXELFORMAT_NAMESPACE_IIDC = 2,
        PIXELFORMAT_NAMESPACE_PFNC_16BIT = 3,
        /* In these 32-bit codes bits 16 to 23 give the bits per pixel. Mono12p is 0x010C0047,
           where 0x0C means 12 bits, so a line of 640 pixels takes 640 * 12 / 8 = 960 bytes. */
        PIXELFORMAT_NAMESPACE_PFNC_32BIT = 4,
        PIXELFORMAT_NAMESPACE_CUSTOM_ID = 1000
    };
    typedef int32_t PIXELFORMAT_NAMESPACE_ID;

    enum PIXELENDIANNESS_IDS
    {
        PIXELENDIANNESS_UNKNOWN = 0,
        /* Matters for pixels wider than one byte: the bytes 34 12 read as 0x1234 in little-endian
           order and as 0x3412 in big-endian order. */
        PIXELENDIANNESS_LITTLE = 1,
        PIXELENDIANNESS_BIG = 2
    };
    typedef int32_t PIXELENDIANNESS_ID;

    enum PARTDATATYPE_IDS
    {
        PART_DATATYPE_UNKNOWN = 0,
        PART_DATATYPE_2D_IMAGE = 1,
        /* One part of this type is a single plane out of two, so the image is complete only
           together with its sibling part. The three- and four-plane types work the same way. */
        PART_DATATYPE_2D_PLANE_BIPLANAR = 2,
        PART_DATATYPE_2D_PLANE_TRIPLANAR = 3,
        PART_DATATYPE_2D_PLANE_QUADPLANAR = 4,
        PART_DATATYPE_3D_IMAGE = 5,
        PART_DATATYPE_3D_PLANE_BIPLANAR = 6,
        PART_DATATYPE_3D_PLANE_TRIPLANAR = 7,
        PART_DATATYPE_3D_PLANE_QUADPLANAR = 8,
        PART_DATATYPE_CONFIDENCE_MAP = 9,
        PART_DATATYPE_JPEG = 10,
        PART_DATATYPE_JPEG2000 = 11,
        PART_DATATYPE_CUSTOM_ID = 1000
    };
    typedef int32_t PARTDATATYPE_ID;

    enum FLOW_INFO_CMD_LIST
    {
        /* The size to provide for one flow, for sizing the segments handed to
           DSAnnounceCompositeBuffer. */
        FLOW_INFO_SIZE = 0,
        FLOW_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t FLOW_INFO_CMD;

    enum SEGMENT_INFO_CMD_LIST
    {
        SEGMENT_INFO_BASE = 0,
        SEGMENT_INFO_SIZE = 1,
        /* Asked per segment, with numbers unlike those for buffers: "incomplete" is 2 here and 7
           there. */
        SEGMENT_INFO_IS_INCOMPLETE = 2,
        SEGMENT_INFO_SIZE_FILLED = 3,
        SEGMENT_INFO_DATA_SIZE = 4,
        SEGMENT_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t SEGMENT_INFO_CMD;

    /* ------------------------------------------------------------------ */
    /* Ports and description URLs                                          */
    /* ------------------------------------------------------------------ */

    enum PORT_INFO_CMD_LIST
    {
        PORT_INFO_ID = 0,
        PORT_INFO_VENDOR = 1,
        PORT_INFO_MODEL = 2,
        PORT_INFO_TLTYPE = 3,
        PORT_INFO_MODULE = 4,
        /* Byte order is answered by two separate yes/no commands, not by one value, so a caller
           has to ask the one whose "yes" it relies on. */
        PORT_INFO_LITTLE_ENDIAN = 5,
        PORT_INFO_BIG_ENDIAN = 6,
        PORT_INFO_ACCESS_READ = 7,
        PORT_INFO_ACCESS_WRITE = 8,
        PORT_INFO_ACCESS_NA = 9,
        PORT_INFO_ACCESS_NI = 10,
        PORT_INFO_VERSION = 11,
        /* The name by which the XML description refers to this port; a node map is connected to
           the port under that name. */
        PORT_INFO_PORTNAME = 12,
        PORT_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t PORT_INFO_CMD;

    enum URL_SCHEME_IDS
    {
        URL_SCHEME_LOCAL = 0,
        /* CXmlLoader::loadFromUrl fetches Local and File locations and returns false for this
           scheme. */
        URL_SCHEME_HTTP = 1,
        URL_SCHEME_FILE = 2,
        URL_SCHEME_CUSTOM_ID = 1000
    };
    typedef int32_t URL_SCHEME_ID;

    enum URL_INFO_CMD_LIST
    {
        URL_INFO_URL = 0,
        /* The version of the XML schema the description is written in. The version of the
           description itself is the FILE_VER group that follows. */
        URL_INFO_SCHEMA_VER_MAJOR = 1,
        URL_INFO_SCHEMA_VER_MINOR = 2,
        URL_INFO_FILE_VER_MAJOR = 3,
        URL_INFO_FILE_VER_MINOR = 4,
        URL_INFO_FILE_VER_SUBMINOR = 5,
        /* Twenty raw bytes, not the 40 hexadecimal characters in which a hash is usually printed. */
        URL_INFO_FILE_SHA1_HASH = 6,
        /* Together with the file size, this gives as numbers what CXmlLoader::loadLocal parses
           from the text of a Local URL. */
        URL_INFO_FILE_REGISTER_ADDRESS = 7,
        URL_INFO_FILE_SIZE = 8,
        URL_INFO_SCHEME = 9,
        URL_INFO_FILENAME = 10,
        URL_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t URL_INFO_CMD;

    /* ------------------------------------------------------------------ */
    /* Events                                                              */
    /* ------------------------------------------------------------------ */

    enum EVENT_TYPE_LIST
    {
        EVENT_ERROR = 0,
        EVENT_NEW_BUFFER = 1,
        EVENT_FEATURE_INVALIDATE = 2,
        EVENT_FEATURE_CHANGE = 3,
        EVENT_REMOTE_DEVICE = 4,
        /* A second name for the value 4. A switch with a case for both names does not compile. */
        EVENT_FEATURE_DEVEVENT = EVENT_REMOTE_DEVICE,
        EVENT_MODULE = 5,
        /* KX_EVENT_PNP below uses exactly this value, so a further custom event needs a higher
           one. */
        EVENT_CUSTOM_ID = 1000
    };
    typedef int32_t EVENT_TYPE;

    enum EVENT_INFO_CMD_LIST
    {
        EVENT_EVENT_TYPE = 0,
        EVENT_NUM_IN_QUEUE = 1,
        EVENT_NUM_FIRED = 2,
        /* A buffer of this size holds the data of whichever event comes next, so it can be
           allocated once before the wait loop. */
        EVENT_SIZE_MAX = 3,
        EVENT_INFO_DATA_SIZE_MAX = 4,
        EVENT_INFO_CUSTOM_ID = 1000
    };
    typedef int32_t EVENT_INFO_CMD;

    enum EVENT_DATA_INFO_CMD_LIST
    {
        EVENT_DATA_ID = 0,
        /* The raw payload, whose layout depends on the event type; for KX_EVENT_PNP the
           KX_PNP_PAYLOAD constants below describe it. */
        EVENT_DATA_VALUE = 1,
        EVENT_DATA_NUMID = 2,
        EVENT_DATA_CUSTOM_ID = 1000
    };
    typedef int32_t EVENT_DATA_INFO_CMD;

/* ------------------------------------------------------------------ */
/* Project-specific custom codes                                       */
/* ------------------------------------------------------------------ */

/* Custom event type: a camera was plugged in or removed (raised on interfaces). */
#define KX_EVENT_PNP ((EVENT_TYPE)1000)
/* Custom device-information command: a pre-open device handle (sizeof(void*) bytes,
 * INFO_DATATYPE_PTR) usable as the device module's port before IFOpenDevice. */
#define KX_DEVICE_INFO_PREOPEN_HANDLE ((DEVICE_INFO_CMD)1001)

/* Layout of the value (EVENT_DATA_VALUE) of a KX_EVENT_PNP event, little-endian. */
#define KX_PNP_PAYLOAD_TYPE_OFFSET 16
/* The type field starts at 16 and this one at 20, which leaves four bytes for the type. */
#define KX_PNP_PAYLOAD_DEVICE_ID_OFFSET 20
#define KX_PNP_PAYLOAD_DEVICE_ID_SIZE 256
/* Follows directly after the device ID: 20 + 256 = 276. Changing the ID's size means moving this
   offset too. */
#define KX_PNP_PAYLOAD_SERIAL_OFFSET 276
#define KX_PNP_PAYLOAD_SERIAL_SIZE 64
/* 276 + 64 = 340 bytes. Check the received size against this before reading the fields, since a
   shorter payload does not contain them all. */
#define KX_PNP_PAYLOAD_SIZE (KX_PNP_PAYLOAD_SERIAL_OFFSET + KX_PNP_PAYLOAD_SERIAL_SIZE)
#define KX_PNP_TYPE_ADDED 1u
/* Removal is zero, so a buffer that was cleared and never filled looks like a removal. */
#define KX_PNP_TYPE_REMOVED 0u

    /* Producer trace callback handed over through the optional export
     * KXTLTraceRegisterCallback. Severity bits: 1 error, 2 warning, 4 information
     * (0 = every severity); format and the following arguments are printf-style. */
    typedef void (*KXTL_TRACE_CALLBACK)(const char* moduleName, int32_t moduleIndex,
                                        uint32_t severity, int32_t level, const char* format, ...);
/* Single bits that can be combined: errors and warnings together are 1 | 2 = 3. */
#define KX_TRACE_SEVERITY_ERROR 1u
#define KX_TRACE_SEVERITY_WARNING 2u
#define KX_TRACE_SEVERITY_INFORMATION 4u

    /* ------------------------------------------------------------------ */
    /* Structures (1-byte packing, 64-bit layout)                          */
    /* ------------------------------------------------------------------ */

#pragma pack(push, 1)

    typedef struct S_EVENT_NEW_BUFFER
    {
        /* What EventGetData writes for EVENT_NEW_BUFFER. The buffer belongs to the application
           from then on, until DSQueueBuffer hands it back. */
        BUFFER_HANDLE BufferHandle;
        void* pUserPointer;
    } EVENT_NEW_BUFFER_DATA;

    /* One register access of a stacked call. The caller owns the memory behind pBuffer, and an
       array of these replaces as many single port calls. */
    typedef struct S_PORT_REGISTER_STACK_ENTRY
    {
        uint64_t Address;
        void* pBuffer;
        size_t Size;
    } PORT_REGISTER_STACK_ENTRY;

    typedef struct S_SINGLE_CHUNK_DATA
    {
        uint64_t ChunkID;
        /* Counted in bytes from the start of the buffer, so the chunk's data begins at base +
           ChunkOffset and runs for ChunkLength bytes. */
        ptrdiff_t ChunkOffset;
        size_t ChunkLength;
    } SINGLE_CHUNK_DATA;

    typedef struct S_DS_BUFFER_INFO_STACKED
    {
        /* On 64-bit platforms the members take 4 + 4 + 8 + 8 + 4 = 28 bytes, so in an array the
           second entry starts at 28 and its pBuffer at 36, which is not a multiple of 8. Access
           members through the structure; a plain pointer to one of them may be misaligned. */
        BUFFER_INFO_CMD iInfoCmd;
        INFO_DATATYPE iType;
        void* pBuffer;
        size_t iSize;
        /* Belongs to this query alone, so check it for each entry before using what pBuffer points
           to. */
        GC_ERROR iResult;
    } DS_BUFFER_INFO_STACKED;

    typedef struct S_DS_BUFFER_PART_INFO_STACKED
    {
        /* Not the buffer structure with an index in front: iResult comes before iType here and
           last there, so code for one cannot be reused for the other by a cast. */
        uint32_t iPartIndex;
        BUFFER_PART_INFO_CMD iInfoCmd;
        GC_ERROR iResult;
        INFO_DATATYPE iType;
        void* pBuffer;
        size_t iSize;
    } DS_BUFFER_PART_INFO_STACKED;

#pragma pack(pop)

#if defined(__x86_64__) || defined(_M_X64) || defined(__aarch64__)
    /* Limited to 64-bit targets because the sizes count pointers and size_t as 8 bytes. On a
       32-bit target this structure would be 4 + 4 = 8 bytes. */
    KXGENTL_STATIC_ASSERT(sizeof(EVENT_NEW_BUFFER_DATA) == 16, "EVENT_NEW_BUFFER_DATA is 16 bytes");
    KXGENTL_STATIC_ASSERT(sizeof(PORT_REGISTER_STACK_ENTRY) == 24,
                          "PORT_REGISTER_STACK_ENTRY is 24 bytes");
    KXGENTL_STATIC_ASSERT(sizeof(SINGLE_CHUNK_DATA) == 24, "SINGLE_CHUNK_DATA is 24 bytes");
    /* The one size here that proves the packing: with natural alignment the compiler would add 4
       bytes at the end and make it 32. The other structures come out the same either way. */
    KXGENTL_STATIC_ASSERT(sizeof(DS_BUFFER_INFO_STACKED) == 28,
                          "DS_BUFFER_INFO_STACKED is 28 bytes");
    KXGENTL_STATIC_ASSERT(sizeof(DS_BUFFER_PART_INFO_STACKED) == 32,
                          "DS_BUFFER_PART_INFO_STACKED is 32 bytes");
#endif
    /* Outside the platform condition, because these two widths must hold everywhere. */
    KXGENTL_STATIC_ASSERT(sizeof(bool8_t) == 1, "bool8_t is one byte");
    KXGENTL_STATIC_ASSERT(sizeof(GC_ERROR) == 4, "GC_ERROR is 32 bits");

    /* ------------------------------------------------------------------ */
    /* Function-pointer types (one per GenTL function)                     */
    /* ------------------------------------------------------------------ */

    /* 1.0 */
    typedef GC_ERROR(GC_CALLTYPE* PGCGetInfo)(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                              void* pBuffer, size_t* piSize);
    /* piSize goes in as the capacity and comes out as the size needed. A null text pointer asks
       for the size alone, so the usual pattern is two calls; "busy" would need 5 bytes with its
       NUL. Ask right after the failing call, before another one replaces the error. */
    typedef GC_ERROR(GC_CALLTYPE* PGCGetLastError)(GC_ERROR* piErrorCode, char* sErrText,
                                                   size_t* piSize);
    /* Has to succeed before TLOpen, and is balanced by GCCloseLib after the system is closed. */
    typedef GC_ERROR(GC_CALLTYPE* PGCInitLib)(void);
    typedef GC_ERROR(GC_CALLTYPE* PGCCloseLib)(void);
    /* piSize holds the bytes wanted on entry and the bytes read on return, so it must be set again
       before a retry, as CXmlLoader::loadLocal does. */
    typedef GC_ERROR(GC_CALLTYPE* PGCReadPort)(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer,
                                               size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PGCWritePort)(PORT_HANDLE hPort, uint64_t iAddress,
                                                const void* pBuffer, size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PGCGetPortURL)(PORT_HANDLE hPort, char* sURL, size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PGCGetPortInfo)(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd,
                                                  INFO_DATATYPE* piType, void* pBuffer,
                                                  size_t* piSize);
    /* The event is identified by source and type together, which is why unregistering takes that
       pair and not the handle returned here. */
    typedef GC_ERROR(GC_CALLTYPE* PGCRegisterEvent)(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID,
                                                    EVENT_HANDLE* phEvent);
    /* The event handle is dead afterwards. A thread still waiting on it has to be released first,
       which is why CWakeableWait::wake needs the event to be registered still. */
    typedef GC_ERROR(GC_CALLTYPE* PGCUnregisterEvent)(EVENTSRC_HANDLE hEventSrc,
                                                      EVENT_TYPE iEventID);
    /* Blocks until data comes, the time in milliseconds runs out or EventKill ends it. piSize is
       overwritten on return, so CWakeableWait saves the capacity before it waits a second time. */
    typedef GC_ERROR(GC_CALLTYPE* PEventGetData)(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize,
                                                 uint64_t iTimeout);
    /* Does not wait: it interprets bytes already fetched by EventGetData, and iInSize must be the
       size that call returned, not the buffer's capacity. */
    typedef GC_ERROR(GC_CALLTYPE* PEventGetDataInfo)(EVENT_HANDLE hEvent, const void* pInBuffer,
                                                     size_t iInSize, EVENT_DATA_INFO_CMD iInfoCmd,
                                                     INFO_DATATYPE* piType, void* pOutBuffer,
                                                     size_t* piOutSize);
    typedef GC_ERROR(GC_CALLTYPE* PEventGetInfo)(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd,
                                                 INFO_DATATYPE* piType, void* pBuffer,
                                                 size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PEventFlush)(EVENT_HANDLE hEvent);
    /* Ends one wait. When none is in progress the kill stays with the event and aborts the next
       one, which is the case CWakeableWait tracks as a leftover. */
    typedef GC_ERROR(GC_CALLTYPE* PEventKill)(EVENT_HANDLE hEvent);
    typedef GC_ERROR(GC_CALLTYPE* PTLOpen)(TL_HANDLE* phTL);
    typedef GC_ERROR(GC_CALLTYPE* PTLClose)(TL_HANDLE hTL);
    typedef GC_ERROR(GC_CALLTYPE* PTLGetInfo)(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd,
                                              INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    /* Valid indexes for TLGetInterfaceID run from 0 to this count minus one, and both refer to the
       list as of the last TLUpdateInterfaceList. */
    typedef GC_ERROR(GC_CALLTYPE* PTLGetNumInterfaces)(TL_HANDLE hTL, uint32_t* piNumIfaces);
    typedef GC_ERROR(GC_CALLTYPE* PTLGetInterfaceID)(TL_HANDLE hTL, uint32_t iIndex, char* sID,
                                                     size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PTLGetInterfaceInfo)(TL_HANDLE hTL, const char* sIfaceID,
                                                       INTERFACE_INFO_CMD iInfoCmd,
                                                       INFO_DATATYPE* piType, void* pBuffer,
                                                       size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PTLOpenInterface)(TL_HANDLE hTL, const char* sIfaceID,
                                                    IF_HANDLE* phIface);
    /* Refreshes the snapshot that the count and ID calls read. Without it a newly attached
       interface does not show up, and after it old indexes may name other interfaces. */
    typedef GC_ERROR(GC_CALLTYPE* PTLUpdateInterfaceList)(TL_HANDLE hTL, bool8_t* pbChanged,
                                                          uint64_t iTimeout);
    typedef GC_ERROR(GC_CALLTYPE* PIFClose)(IF_HANDLE hIface);
    typedef GC_ERROR(GC_CALLTYPE* PIFGetInfo)(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd,
                                              INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PIFGetNumDevices)(IF_HANDLE hIface, uint32_t* piNumDevices);
    typedef GC_ERROR(GC_CALLTYPE* PIFGetDeviceID)(IF_HANDLE hIface, uint32_t iIndex,
                                                  char* sIDeviceID, size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PIFUpdateDeviceList)(IF_HANDLE hIface, bool8_t* pbChanged,
                                                       uint64_t iTimeout);
    /* Works from the ID alone, so a device can be described without opening it and without taking
       access away from anyone. */
    typedef GC_ERROR(GC_CALLTYPE* PIFGetDeviceInfo)(IF_HANDLE hIface, const char* sDeviceID,
                                                    DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                    void* pBuffer, size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PIFOpenDevice)(IF_HANDLE hIface, const char* sDeviceID,
                                                 DEVICE_ACCESS_FLAGS iOpenFlag,
                                                 DEV_HANDLE* phDevice);
    /* Yields the port of the camera itself; the device handle is the port of the local device
       module. There is no call to close this port: it ends with DevClose. */
    typedef GC_ERROR(GC_CALLTYPE* PDevGetPort)(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice);
    typedef GC_ERROR(GC_CALLTYPE* PDevGetNumDataStreams)(DEV_HANDLE hDevice,
                                                         uint32_t* piNumDataStreams);
    typedef GC_ERROR(GC_CALLTYPE* PDevGetDataStreamID)(DEV_HANDLE hDevice, uint32_t iIndex,
                                                       char* sDataStreamID, size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PDevOpenDataStream)(DEV_HANDLE hDevice, const char* sDataStreamID,
                                                      DS_HANDLE* phDataStream);
    typedef GC_ERROR(GC_CALLTYPE* PDevGetInfo)(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd,
                                               INFO_DATATYPE* piType, void* pBuffer,
                                               size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PDevClose)(DEV_HANDLE hDevice);
    /* The caller keeps ownership of pBuffer and must not free it before DSRevokeBuffer. Announcing
       does not queue the buffer; that takes DSQueueBuffer. */
    typedef GC_ERROR(GC_CALLTYPE* PDSAnnounceBuffer)(DS_HANDLE hDataStream, void* pBuffer,
                                                     size_t iSize, void* pPrivate,
                                                     BUFFER_HANDLE* phBuffer);
    /* Here the producer owns the memory, and revoking the buffer releases it, so pointers into it
       must not be used after that. */
    typedef GC_ERROR(GC_CALLTYPE* PDSAllocAndAnnounceBuffer)(DS_HANDLE hDataStream, size_t iSize,
                                                             void* pPrivate,
                                                             BUFFER_HANDLE* phBuffer);
    typedef GC_ERROR(GC_CALLTYPE* PDSFlushQueue)(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation);
    /* iNumToAcquire is the number of frames after which acquisition ends by itself; GENTL_INFINITE
       keeps it running until DSStopAcquisition. */
    typedef GC_ERROR(GC_CALLTYPE* PDSStartAcquisition)(DS_HANDLE hDataStream,
                                                       ACQ_START_FLAGS iStartFlags,
                                                       uint64_t iNumToAcquire);
    typedef GC_ERROR(GC_CALLTYPE* PDSStopAcquisition)(DS_HANDLE hDataStream,
                                                      ACQ_STOP_FLAGS iStopFlags);
    typedef GC_ERROR(GC_CALLTYPE* PDSGetInfo)(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd,
                                              INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferID)(DS_HANDLE hDataStream, uint32_t iIndex,
                                                  BUFFER_HANDLE* phBuffer);
    typedef GC_ERROR(GC_CALLTYPE* PDSClose)(DS_HANDLE hDataStream);
    /* Hands back the memory and private pointers given on announcing, so the caller can free them
       without having kept a list. The handle is invalid afterwards. */
    typedef GC_ERROR(GC_CALLTYPE* PDSRevokeBuffer)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                   void** pBuffer, void** pPrivate);
    /* From this call on the producer may write to the buffer, so the application must have
       finished with its content. */
    typedef GC_ERROR(GC_CALLTYPE* PDSQueueBuffer)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer);
    typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferInfo)(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                                                    BUFFER_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                    void* pBuffer, size_t* piSize);
    /* 1.1 */
    typedef GC_ERROR(GC_CALLTYPE* PGCGetNumPortURLs)(PORT_HANDLE hPort, uint32_t* piNumURLs);
    /* URL indexes run from 0 to the count of GCGetNumPortURLs minus one. A module can offer
       several descriptions, where GCGetPortURL gives one. */
    typedef GC_ERROR(GC_CALLTYPE* PGCGetPortURLInfo)(PORT_HANDLE hPort, uint32_t iURLIndex,
                                                     URL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                     void* pBuffer, size_t* piSize);
    /* piNumEntries counts array entries, not bytes, and comes back as the number that succeeded,
       which tells where a failing sequence stopped. */
    typedef GC_ERROR(GC_CALLTYPE* PGCReadPortStacked)(PORT_HANDLE hPort,
                                                      PORT_REGISTER_STACK_ENTRY* pEntries,
                                                      size_t* piNumEntries);
    typedef GC_ERROR(GC_CALLTYPE* PGCWritePortStacked)(PORT_HANDLE hPort,
                                                       PORT_REGISTER_STACK_ENTRY* pEntries,
                                                       size_t* piNumEntries);
    /* 1.3 */
    typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferChunkData)(DS_HANDLE hDataStream,
                                                         BUFFER_HANDLE hBuffer,
                                                         SINGLE_CHUNK_DATA* pChunkData,
                                                         size_t* piNumChunks);
    /* 1.4 */
    typedef GC_ERROR(GC_CALLTYPE* PIFGetParentTL)(IF_HANDLE hIface, TL_HANDLE* phSystem);
    /* Gives the handle of a parent that is already open, not a new opening of it: closing that
       handle closes the parent itself. */
    typedef GC_ERROR(GC_CALLTYPE* PDevGetParentIF)(DEV_HANDLE hDevice, IF_HANDLE* phIface);
    typedef GC_ERROR(GC_CALLTYPE* PDSGetParentDev)(DS_HANDLE hDataStream, DEV_HANDLE* phDevice);
    /* 1.5 */
    typedef GC_ERROR(GC_CALLTYPE* PDSGetNumBufferParts)(DS_HANDLE hDataStream,
                                                        BUFFER_HANDLE hBuffer,
                                                        uint32_t* piNumParts);
    /* iPartIndex must lie below the count from DSGetNumBufferParts, which is zero for a buffer
       without a multi-part layout. */
    typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferPartInfo)(DS_HANDLE hDataStream,
                                                        BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                                                        BUFFER_PART_INFO_CMD iInfoCmd,
                                                        INFO_DATATYPE* piType, void* pBuffer,
                                                        size_t* piSize);
    /* 1.6 */
    typedef GC_ERROR(GC_CALLTYPE* PDSAnnounceCompositeBuffer)(DS_HANDLE hDataStream,
                                                              size_t iNumSegments,
                                                              void** ppSegments, size_t* piSizes,
                                                              void* pPrivate,
                                                              BUFFER_HANDLE* phBuffer);
    /* The number of entries is passed by value here, unlike in the stacked port calls, so no count
       comes back; the iResult members tell which queries worked. */
    typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferInfoStacked)(DS_HANDLE hDataStream,
                                                           BUFFER_HANDLE hBuffer,
                                                           DS_BUFFER_INFO_STACKED* pInfoStacked,
                                                           size_t iNumInfos);
    typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferPartInfoStacked)(
        DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, DS_BUFFER_PART_INFO_STACKED* pInfoStacked,
        size_t iNumInfos);
    typedef GC_ERROR(GC_CALLTYPE* PDSGetNumFlows)(DS_HANDLE hDataStream, uint32_t* piNumFlows);
    typedef GC_ERROR(GC_CALLTYPE* PDSGetFlowInfo)(DS_HANDLE hDataStream, uint32_t iFlowIndex,
                                                  FLOW_INFO_CMD iInfoCmd, INFO_DATATYPE* piType,
                                                  void* pBuffer, size_t* piSize);
    typedef GC_ERROR(GC_CALLTYPE* PDSGetNumBufferSegments)(DS_HANDLE hDataStream,
                                                           BUFFER_HANDLE hBuffer,
                                                           uint32_t* piNumSegments);
    /* Segment indexes run up to the count from DSGetNumBufferSegments minus one, and the commands
       come from SEGMENT_INFO_CMD_LIST. */
    typedef GC_ERROR(GC_CALLTYPE* PDSGetBufferSegmentInfo)(
        DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iSegmentIndex,
        SEGMENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);

    /* Optional producer export (not GenTL): hands the producer a trace callback. */
    typedef GC_ERROR(GC_CALLTYPE* PKXTLTraceRegisterCallback)(KXTL_TRACE_CALLBACK callback);

    /* ------------------------------------------------------------------ */
    /* Prototypes (for producers, and consumers that link a producer)      */
    /* ------------------------------------------------------------------ */

#ifdef KXGENTL_DECLARE_FUNCTIONS
#define KXGENTL_PROTO(ret) GC_API_EXPORT ret GC_CALLTYPE
    /* Each prototype has to agree with the pointer type of the same name above. A consumer casts
       the symbol it looked up, so neither the compiler nor the linker notices a difference. */
    KXGENTL_PROTO(GC_ERROR)
    GCGetInfo(TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR) GCGetLastError(GC_ERROR* piErrorCode, char* sErrText, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR) GCInitLib(void);
    KXGENTL_PROTO(GC_ERROR) GCCloseLib(void);
    KXGENTL_PROTO(GC_ERROR)
    GCReadPort(PORT_HANDLE hPort, uint64_t iAddress, void* pBuffer, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    GCWritePort(PORT_HANDLE hPort, uint64_t iAddress, const void* pBuffer, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR) GCGetPortURL(PORT_HANDLE hPort, char* sURL, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    GCGetPortInfo(PORT_HANDLE hPort, PORT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                  size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    GCRegisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID, EVENT_HANDLE* phEvent);
    KXGENTL_PROTO(GC_ERROR) GCUnregisterEvent(EVENTSRC_HANDLE hEventSrc, EVENT_TYPE iEventID);
    /* A producer has to let EventKill be called from another thread while this call blocks, since
       that is how a waiting worker is released. */
    KXGENTL_PROTO(GC_ERROR)
    EventGetData(EVENT_HANDLE hEvent, void* pBuffer, size_t* piSize, uint64_t iTimeout);
    KXGENTL_PROTO(GC_ERROR)
    EventGetDataInfo(EVENT_HANDLE hEvent, const void* pInBuffer, size_t iInSize,
                     EVENT_DATA_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pOutBuffer,
                     size_t* piOutSize);
    KXGENTL_PROTO(GC_ERROR)
    EventGetInfo(EVENT_HANDLE hEvent, EVENT_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                 size_t* piSize);
    KXGENTL_PROTO(GC_ERROR) EventFlush(EVENT_HANDLE hEvent);
    KXGENTL_PROTO(GC_ERROR) EventKill(EVENT_HANDLE hEvent);
    KXGENTL_PROTO(GC_ERROR) TLOpen(TL_HANDLE* phTL);
    KXGENTL_PROTO(GC_ERROR) TLClose(TL_HANDLE hTL);
    KXGENTL_PROTO(GC_ERROR)
    TLGetInfo(TL_HANDLE hTL, TL_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
              size_t* piSize);
    KXGENTL_PROTO(GC_ERROR) TLGetNumInterfaces(TL_HANDLE hTL, uint32_t* piNumIfaces);
    KXGENTL_PROTO(GC_ERROR)
    TLGetInterfaceID(TL_HANDLE hTL, uint32_t iIndex, char* sID, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    TLGetInterfaceInfo(TL_HANDLE hTL, const char* sIfaceID, INTERFACE_INFO_CMD iInfoCmd,
                       INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    TLOpenInterface(TL_HANDLE hTL, const char* sIfaceID, IF_HANDLE* phIface);
    KXGENTL_PROTO(GC_ERROR)
    TLUpdateInterfaceList(TL_HANDLE hTL, bool8_t* pbChanged, uint64_t iTimeout);
    KXGENTL_PROTO(GC_ERROR) IFClose(IF_HANDLE hIface);
    KXGENTL_PROTO(GC_ERROR)
    IFGetInfo(IF_HANDLE hIface, INTERFACE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
              size_t* piSize);
    KXGENTL_PROTO(GC_ERROR) IFGetNumDevices(IF_HANDLE hIface, uint32_t* piNumDevices);
    KXGENTL_PROTO(GC_ERROR)
    IFGetDeviceID(IF_HANDLE hIface, uint32_t iIndex, char* sIDeviceID, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    IFUpdateDeviceList(IF_HANDLE hIface, bool8_t* pbChanged, uint64_t iTimeout);
    KXGENTL_PROTO(GC_ERROR)
    IFGetDeviceInfo(IF_HANDLE hIface, const char* sDeviceID, DEVICE_INFO_CMD iInfoCmd,
                    INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    IFOpenDevice(IF_HANDLE hIface, const char* sDeviceID, DEVICE_ACCESS_FLAGS iOpenFlag,
                 DEV_HANDLE* phDevice);
    KXGENTL_PROTO(GC_ERROR) DevGetPort(DEV_HANDLE hDevice, PORT_HANDLE* phRemoteDevice);
    KXGENTL_PROTO(GC_ERROR) DevGetNumDataStreams(DEV_HANDLE hDevice, uint32_t* piNumDataStreams);
    KXGENTL_PROTO(GC_ERROR)
    DevGetDataStreamID(DEV_HANDLE hDevice, uint32_t iIndex, char* sDataStreamID, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    DevOpenDataStream(DEV_HANDLE hDevice, const char* sDataStreamID, DS_HANDLE* phDataStream);
    KXGENTL_PROTO(GC_ERROR)
    DevGetInfo(DEV_HANDLE hDevice, DEVICE_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
               size_t* piSize);
    KXGENTL_PROTO(GC_ERROR) DevClose(DEV_HANDLE hDevice);
    KXGENTL_PROTO(GC_ERROR)
    DSAnnounceBuffer(DS_HANDLE hDataStream, void* pBuffer, size_t iSize, void* pPrivate,
                     BUFFER_HANDLE* phBuffer);
    KXGENTL_PROTO(GC_ERROR)
    DSAllocAndAnnounceBuffer(DS_HANDLE hDataStream, size_t iSize, void* pPrivate,
                             BUFFER_HANDLE* phBuffer);
    KXGENTL_PROTO(GC_ERROR) DSFlushQueue(DS_HANDLE hDataStream, ACQ_QUEUE_TYPE iOperation);
    KXGENTL_PROTO(GC_ERROR)
    DSStartAcquisition(DS_HANDLE hDataStream, ACQ_START_FLAGS iStartFlags, uint64_t iNumToAcquire);
    KXGENTL_PROTO(GC_ERROR) DSStopAcquisition(DS_HANDLE hDataStream, ACQ_STOP_FLAGS iStopFlags);
    KXGENTL_PROTO(GC_ERROR)
    DSGetInfo(DS_HANDLE hDataStream, STREAM_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
              size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    DSGetBufferID(DS_HANDLE hDataStream, uint32_t iIndex, BUFFER_HANDLE* phBuffer);
    KXGENTL_PROTO(GC_ERROR) DSClose(DS_HANDLE hDataStream);
    /* The last two parameters are outputs, hence pointers to pointers, although one is named like
       the input of DSAnnounceBuffer. */
    KXGENTL_PROTO(GC_ERROR)
    DSRevokeBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, void** pBuffer, void** pPrivate);
    KXGENTL_PROTO(GC_ERROR) DSQueueBuffer(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer);
    KXGENTL_PROTO(GC_ERROR)
    DSGetBufferInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, BUFFER_INFO_CMD iInfoCmd,
                    INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR) GCGetNumPortURLs(PORT_HANDLE hPort, uint32_t* piNumURLs);
    KXGENTL_PROTO(GC_ERROR)
    GCGetPortURLInfo(PORT_HANDLE hPort, uint32_t iURLIndex, URL_INFO_CMD iInfoCmd,
                     INFO_DATATYPE* piType, void* pBuffer, size_t* piSize);
    KXGENTL_PROTO(GC_ERROR)
    GCReadPortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries, size_t* piNumEntries);
    KXGENTL_PROTO(GC_ERROR)
    GCWritePortStacked(PORT_HANDLE hPort, PORT_REGISTER_STACK_ENTRY* pEntries,
                       size_t* piNumEntries);
    KXGENTL_PROTO(GC_ERROR)
    DSGetBufferChunkData(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer,
                         SINGLE_CHUNK_DATA* pChunkData, size_t* piNumChunks);
    KXGENTL_PROTO(GC_ERROR) IFGetParentTL(IF_HANDLE hIface, TL_HANDLE* phSystem);
    KXGENTL_PROTO(GC_ERROR) DevGetParentIF(DEV_HANDLE hDevice, IF_HANDLE* phIface);
    KXGENTL_PROTO(GC_ERROR) DSGetParentDev(DS_HANDLE hDataStream, DEV_HANDLE* phDevice);
    KXGENTL_PROTO(GC_ERROR)
    DSGetNumBufferParts(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t* piNumParts);
    /* The last GenTL prototype: the functions grouped under 1.6 have pointer types above but none
       here, so a producer that offers them declares them itself. */
    KXGENTL_PROTO(GC_ERROR)
    DSGetBufferPartInfo(DS_HANDLE hDataStream, BUFFER_HANDLE hBuffer, uint32_t iPartIndex,
                        BUFFER_PART_INFO_CMD iInfoCmd, INFO_DATATYPE* piType, void* pBuffer,
                        size_t* piSize);
    /* Found by exactly this name through a symbol lookup, so renaming it silently turns tracing
       off. registerProducerTraceCallback does not look at the returned code. */
    KXGENTL_PROTO(GC_ERROR) KXTLTraceRegisterCallback(KXTL_TRACE_CALLBACK callback);
#undef KXGENTL_PROTO
#endif /* KXGENTL_DECLARE_FUNCTIONS */

#ifdef __cplusplus
}
#endif

#endif /* KX_GENTL_H */
