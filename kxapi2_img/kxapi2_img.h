/* libkxapi2_img: image objects over caller memory, pixel format conversion, histograms and a
 * small GenICam description per object. Plain C functions, looked up by name with dlsym.
 *
 * Results: 0 is success, every other value a failure (KXIMG_ERR_...).
 *
 * Life cycle: InitLib and DeinitLib are reference-counted. Every function except InitLib,
 * DeinitLib and GetImgProcVersion answers KXIMG_ERR_NOT_INITIALIZED while the count is 0. When
 * DeinitLib brings the count to 0, every image still alive is released (caller memory is never
 * touched).
 *
 * Threads: every function may be called from any thread. Calls on different images run in
 * parallel; calls on one image are serialised where they touch its settings. An image stays
 * usable by calls already running when another thread releases it.
 *
 * Pixel formats (GenICam PFNC names, compared case-sensitively; any other name is refused):
 *   sources: Mono8, Mono10, Mono12, Mono16, BayerRG8, BayerGR8, BayerGB8, BayerBG8, RGB8,
 *            BGR8, RGBa8, BGRa8
 *   targets: Mono8, Mono16, RGB8, BGR8, BGRa8
 * Mono10/Mono12/Mono16 hold one 16-bit little-endian value per pixel; bits above the format's
 * depth are padding and ignored. Rows are packed (no row padding).
 *
 * Conversion rules (R, G, B, A are 8-bit; g is a Mono value of depth d):
 *   Mono -> Mono8:          g >> (d - 8)
 *   Mono -> Mono16:         g << (16 - d)
 *   Mono -> RGB8/BGR8/BGRa8: R = G = B = g >> (d - 8), A = 255
 *   colour -> Mono8:        (77 R + 150 G + 29 B + 128) >> 8   (luma, rounded half up)
 *   colour -> Mono16:       77 R + 150 G + 29 B                (the same luma, 16-bit scale)
 *   colour -> BGRa8:        A from RGBa8/BGRa8 sources, 255 otherwise
 * Bayer images are demosaiced bilinearly: a missing colour is the average of the samples of
 * that colour among the 8 neighbours (2 or 4 of them), rounded half up: (a + b + 1) >> 1,
 * (a + b + c + d + 2) >> 2. Borders: the image is mirrored about its first and last rows and
 * columns (row -1 reads row 1, column W reads column W - 2). Bayer images need 2x2 pixels.
 */
#ifndef KXAPI2_IMG_H
#define KXAPI2_IMG_H

#include <stdint.h>

/* Exported with C linkage. */
#ifdef __cplusplus
#define KXIMG_API extern "C" __attribute__((visibility("default")))
#else
#define KXIMG_API __attribute__((visibility("default")))
#endif

/* Opaque handle of a processor or an image. */
typedef void* KXIMG_HANDLE;

#define KXIMG_SUCCESS 0
/* Null pointer, unknown or unsuitable pixel format, zero or overflowing sizes, image memory
 * smaller than the image, invalid histogram record or region, refused port write. */
#define KXIMG_ERR_INVALID_PARAMETER 1001
#define KXIMG_ERR_NOT_INITIALIZED 1002
/* Not a live image (or, for the port functions, not the processor either). */
#define KXIMG_ERR_INVALID_HANDLE 1003
/* Text buffer or destination too small; nothing is written to it. */
#define KXIMG_ERR_BUFFER_TOO_SMALL 1004
/* Port read outside the object's register map. */
#define KXIMG_ERR_INVALID_ADDRESS 1005
#define KXIMG_ERR_NO_MEMORY 1006
/* Any other unexpected failure inside the library. */
#define KXIMG_ERR_INTERNAL 1007

/* Histogram record, 60 bytes, passed by value. The counts go to caller arrays:
 *   bins[0..3]: red, green, blue and intensity counts, binCount entries each, or null when the
 *               channel is not wanted (at least one must be given).
 *   Mono images: every channel counts the grey value. Colour images: R, G, B and the luma
 *   (77 R + 150 G + 29 B + 128) >> 8. Bayer images: red, green and blue count the samples of
 *   their colour sites, intensity counts every sample.
 *   A value v of depth d falls into bin (v * binCount) >> d.
 * The arrays are cleared first unless flags has KXIMG_HIST_ACCUMULATE. */
#define KXIMG_HIST_RECORD_SIZE 60u
#define KXIMG_HIST_MAX_BINS 65536u
#define KXIMG_HIST_ACCUMULATE 1u

#pragma pack(push, 4)
typedef struct kx_tHistRecords
{
    uint32_t recordSize;  /* KXIMG_HIST_RECORD_SIZE */
    uint32_t binCount;    /* 1 .. KXIMG_HIST_MAX_BINS */
    uint32_t* bins[4];    /* red, green, blue, intensity */
    uint32_t flags;       /* KXIMG_HIST_ACCUMULATE or 0 */
    uint32_t reserved[4]; /* 0 */
} kx_tHistRecords;
#pragma pack(pop)

#ifdef __cplusplus
static_assert(sizeof(kx_tHistRecords) == KXIMG_HIST_RECORD_SIZE, "record size");
#else
_Static_assert(sizeof(kx_tHistRecords) == KXIMG_HIST_RECORD_SIZE, "record size");
#endif

/* Every function but InitLib, DeinitLib and GetImgProcVersion also fails with
 * KXIMG_ERR_NOT_INITIALIZED without users, and every one with KXIMG_ERR_NO_MEMORY or
 * KXIMG_ERR_INTERNAL on an internal failure.
 *
 * Ports: the processor and every image serve a GenICam description (schema 1.1, port node
 * "ImageProcessorPort" or "ImagePort", root category "Root") from their register map. An
 * image's features: Width, Height, PixelFormat, PixelDynamicRangeMax, PayloadSize, BufferSize
 * (read only); DestinationPixelFormat (writable, the target of ImageTransformToBuffer),
 * DestinationPayloadSize; HistogramOffsetX/Y, HistogramWidth/Height (writable, the region of
 * ImageGetHistogram with four zeros). The processor's: LibraryVersion, ImageCount,
 * SourcePixelFormats, DestinationPixelFormats (read only). Registers are 32-bit little-endian;
 * pixel format values are the PFNC codes.
 *
 * Text answers (GetImgProcVersion, GetPortURL): a null buffer sets *size to the bytes needed,
 * NUL included. A buffer with *size below that is refused with KXIMG_ERR_BUFFER_TOO_SMALL, left
 * untouched, and *size is set to the bytes needed. On success *size is the bytes written. */

/* Adds a user. Fails only with KXIMG_ERR_NO_MEMORY. */
KXIMG_API int32_t InitLib(void);
/* Removes a user; the last one releases the images. Fails without users (NOT_INITIALIZED). */
KXIMG_API int32_t DeinitLib(void);
/* The processor handle. Fails: null argument, not initialised. */
KXIMG_API int32_t GetImgProcessorHandle(KXIMG_HANDLE* processor);
/* The library version ("major.minor.patch"). Fails: null size, buffer too small. */
KXIMG_API int32_t GetImgProcVersion(char* buffer, uint32_t* size);
/* "Local:<name>.xml;<hex address>;<hex length>?SchemaVersion=1.1.0" of the object's
 * description. Fails: null size, unknown handle, buffer too small. */
KXIMG_API int32_t GetPortURL(KXIMG_HANDLE object, char* buffer, uint32_t* size);
/* Reads *size bytes of the object's register map. Fails: null or zero arguments, unknown
 * handle, range outside the map (nothing is read). */
KXIMG_API int32_t ReadPort(KXIMG_HANDLE object, uint64_t address, void* buffer, uint32_t* size);
/* Writes one 4-byte writable register. Fails: KXIMG_ERR_INVALID_PARAMETER for anything
 * refused (read-only or unknown register, other length, invalid value), unknown handle. */
KXIMG_API int32_t WritePort(KXIMG_HANDLE object, uint64_t address, const void* buffer,
                            uint32_t* size);
/* Wraps width x height pixels at memory (memorySize bytes, read only, never freed). The
 * destination format starts as RGB8. Fails (INVALID_PARAMETER): null pointers, zero sizes,
 * unknown format, image above 4 GiB - 1 bytes or memorySize, Bayer below 2x2. */
KXIMG_API int32_t CreateImage(uint32_t width, uint32_t height, const char* pixelFormat,
                              const void* memory, uint32_t memorySize, KXIMG_HANDLE* image);
/* Ends an image. Fails: unknown handle. */
KXIMG_API int32_t ReleaseImage(KXIMG_HANDLE image);
/* Sets the target format of later conversions. Fails: null, not a target format, converted
 * size above 4 GiB - 1, unknown handle. */
KXIMG_API int32_t ImageSetDestinationPixelformat(KXIMG_HANDLE image, const char* pixelFormat);
/* Bytes of the image in its target format. Fails: null size, size above 4 GiB - 1, unknown
 * handle. */
KXIMG_API int32_t ImageGetTransformedBufferSize(KXIMG_HANDLE image, uint32_t* size);
/* Converts the image into destination (size bytes). Fails: null destination, destination
 * smaller than the result (KXIMG_ERR_BUFFER_TOO_SMALL) or overlapping the image, unknown
 * handle. Nothing is written on failure. */
KXIMG_API int32_t ImageTransformToBuffer(KXIMG_HANDLE image, void* destination, uint32_t size);
/* Histogram of a region: offsetX, offsetY, width, height. Width 0 reaches the right edge,
 * height 0 the bottom edge; all four 0 take the image's histogram region (its description's
 * HistogramOffsetX/Y, HistogramWidth/Height; the whole image unless changed). Fails: invalid
 * record, region outside the image, unknown handle; the arrays are then untouched. */
KXIMG_API int32_t ImageGetHistogram(KXIMG_HANDLE image, kx_tHistRecords record, uint32_t offsetX,
                                    uint32_t offsetY, uint32_t width, uint32_t height);

#endif
