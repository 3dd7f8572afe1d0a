/*
 * Serves reads and writes of the register maps of images and the processor, and builds the GenICam
 * XML that describes them. A read fills a temporary register block from its arguments and copies
 * out of that block or out of the XML, depending on the address. A write checks one value and
 * changes the settings passed in. Each XML text is built at first use, kept under its own lock and
 * handed out by reference until releaseDescriptions. Register addresses, the value table of
 * readImagePort and the features in the XML depend on each other and must change together.
 */
#include "kxapi2_img/ImgPort.h"

#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <mutex>

#include "kxapi2_img/kxapi2_img.h"

namespace kximg
{

namespace
{

// Image registers, 32-bit little-endian each.
enum ImageRegister : uint32_t
{
    // An address divided by 4 is the index into the value table of readImagePort:
    // kHistogramOffsetX, 0x20, is entry 8.
    kWidth = 0x00,
    kHeight = 0x04,
    kPixelFormat = 0x08,
    kDynamicRangeMax = 0x0C,
    kPayloadSize = 0x10,
    kBufferSize = 0x14,
    kDestinationFormat = 0x18,
    kDestinationPayloadSize = 0x1C,
    kHistogramOffsetX = 0x20,
    kHistogramOffsetY = 0x24,
    kHistogramWidth = 0x28,
    kHistogramHeight = 0x2C,
    // The four limits are computed at each read from the image's size and the current region.
    kHistogramOffsetXMax = 0x30,
    kHistogramOffsetYMax = 0x34,
    kHistogramWidthMax = 0x38,
    kHistogramHeightMax = 0x3C,
    // One past the last register; 0x40 / 4 gives the table its 16 entries.
    kImageMapSize = 0x40
};

// Processor registers: a 32-bit count and NUL-padded texts.
enum ProcessorRegister : uint32_t
{
    kImageCount = 0x00,
    // The text fields follow each other without gaps: 0x20 + 0x20 = 0x40, 0x40 + 0x80 = 0xC0, 0xC0
    // + 0x40 = 0x100. Lengthening one means moving those behind it and the map's size.
    kLibraryVersion = 0x20,
    kLibraryVersionLength = 0x20,
    kSourceFormats = 0x40,
    kSourceFormatsLength = 0x80,
    kDestinationFormats = 0xC0,
    kDestinationFormatsLength = 0x40,
    kProcessorMapSize = 0x100
};

// Links the registers in the XML to the Port node that finish writes under the same name.
const char* const kImagePort = "ImagePort";
const char* const kProcessorPort = "ImageProcessorPort";

// Writes the low byte first whatever the host's byte order: 640, or 0x280, becomes 80 02 00 00.
void putU32(uint8_t* at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// Copies size bytes at address out of the registers or the description, which is padded with
// zeros to a multiple of 4 bytes.
int32_t readSpace(const uint8_t* registers, uint32_t registersSize, const std::string& text,
                  uint64_t address, void* buffer, uint32_t size)
{
    // The subtraction is reached only for an address inside the map and so cannot wrap. In a map
    // of 0x40 bytes, 4 bytes at 0x3C are served, but 8 are not: a read is not split between
    // registers and description.
    if (address < registersSize && size <= registersSize - address)
    {
        std::memcpy(buffer, registers + address, size);
        return KXIMG_SUCCESS;
    }
    // Rounds up to a multiple of 4, so a client reading in 4-byte units can fetch the end of the
    // text: 1001 bytes give a window of 1004.
    const uint64_t window = (uint64_t{text.size()} + 3u) & ~uint64_t{3};
    // Ordered so that each subtraction runs only after the test that keeps it from wrapping.
    if (address < kDescriptionAddress || address - kDescriptionAddress >= window ||
        size > window - (address - kDescriptionAddress))
        return KXIMG_ERR_INVALID_ADDRESS;
    const uint64_t offset = address - kDescriptionAddress;
    // The offset may lie in the padding, where no text is left. For 1001 bytes of text, 4 bytes at
    // offset 1000 give 1 byte of text and 3 zeros.
    const uint64_t available = offset < text.size() ? text.size() - offset : 0;
    const size_t copied = static_cast<size_t>(size < available ? size : available);
    std::memcpy(buffer, text.data() + offset, copied);
    std::memset(static_cast<uint8_t*>(buffer) + copied, 0, size - copied);
    return KXIMG_SUCCESS;
}

// Joins the names in the order of the format table, without a trailing comma.
std::string formatList(bool targetsOnly)
{
    std::string list;
    for (const PixelFormat* f = formatsBegin(); f != formatsEnd(); ++f)
    {
        if (targetsOnly && !f->target)
            continue;
        if (!list.empty())
            list += ',';
        list += f->name;
    }
    return list;
}

std::string hex(uint64_t value)
{
    // Room for the prefix, the 16 digits of the largest value and the NUL, 19 characters.
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
    return text;
}

// One feature backed by a 32-bit register.
struct Feature
{
    const char* name;
    // Null leaves the ToolTip element out.
    const char* toolTip;
    uint32_t address;
    // Sets the access mode in the XML; what a write really accepts is decided by writeImagePort.
    bool writable;
    bool changing; // the library changes it: never cached
    // Adds the Standard name space to the node.
    bool standard; // a standard feature name
};

// Writes a GenICam description (schema 1.1) whose registers all lie on one port.
class DescriptionWriter
{
public:
    // Starts the document and leaves its root element open until finish. Strings are added to the
    // XML unescaped, here and in the other methods, so they must not contain markup characters.
    DescriptionWriter(const char* model, const char* toolTip, const char* port) : port(port)
    {
        text = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
               "<RegisterDescription ModelName=\"";
        text += model;
        text += "\" VendorName=\"Kalvor\" ToolTip=\"";
        text += toolTip;
        text += "\" StandardNameSpace=\"None\" SchemaMajorVersion=\"1\" SchemaMinorVersion=\"1\""
                " SchemaSubMinorVersion=\"0\" MajorVersion=\"" KXIMG_VERSION_MAJOR
                "\" MinorVersion=\"" KXIMG_VERSION_MINOR "\" SubMinorVersion=\"" KXIMG_VERSION_PATCH
                "\" ProductGuid=\"6b2f3c1e-58a4-4d0b-9e71-2c5a8f0d4e13\""
                " VersionGuid=\"0f9d7a42-3b6e-4c85-a1d2-7e4b9c3f6a58\""
                " xmlns=\"http://www.genicam.org/GenApi/Version_1_1\">\n";
    }

    // Refers to the features by name, so a category may be written before its members, but each
    // name must match a node written by another call.
    void category(const char* name, const char* toolTip,
                  std::initializer_list<const char*> features)
    {
        open("Category", name, false, toolTip);
        for (const char* f : features)
            element("pFeature", f);
        text += "  </Category>\n";
    }

    // An Integer over its register; limits are further child elements (Min, pMax).
    void integer(const Feature& f, const std::string& limits = std::string())
    {
        // The visible node holds no address itself: Width points to WidthReg, which intReg writes
        // as a sibling once this element is closed.
        open("Integer", f.name, f.standard, f.toolTip);
        element("pValue", std::string(f.name) + "Reg");
        text += limits;
        text += "  </Integer>\n";
        intReg(f);
    }

    // An Enumeration of the formats (targets only when targetsOnly) over its register.
    void formatEnumeration(const Feature& f, bool targetsOnly)
    {
        open("Enumeration", f.name, f.standard, f.toolTip);
        for (const PixelFormat* p = formatsBegin(); p != formatsEnd(); ++p)
        {
            // Leaves out formats that acceptsDestination would refuse on a write.
            if (targetsOnly && !p->target)
                continue;
            text += "    <EnumEntry Name=\"";
            text += p->name;
            text += "\">\n  ";
            // The value is the format's code, the same number that the register holds and
            // writeImagePort looks up.
            element("Value", hex(p->code));
            text += "    </EnumEntry>\n";
        }
        element("pValue", std::string(f.name) + "Reg");
        text += "  </Enumeration>\n";
        intReg(f);
    }

    // A read-only text of length bytes.
    void stringReg(const char* name, const char* toolTip, uint32_t address, uint32_t length)
    {
        open("StringReg", name, false, toolTip);
        registerPart(address, length, false, false);
        text += "  </StringReg>\n";
    }

    // A hidden read-only register used as a limit of another feature.
    void limitRegister(const char* name, uint32_t address)
    {
        // Passes its name explicitly, so the node gets no Reg suffix and a pMax element can refer
        // to it directly. It is marked as changing because the limits move with the region.
        intReg(Feature{name, nullptr, address, false, true, false}, name);
    }

    std::string finish()
    {
        text += "  <Port Name=\"";
        text += port;
        text += "\"/>\n</RegisterDescription>\n";
        // A member is not moved by a plain return, hence the explicit move. It leaves the text
        // unspecified, so this must be the writer's last call.
        return std::move(text);
    }

private:
    // Writes the start tag and the optional tool tip; the caller writes the matching end tag.
    void open(const char* kind, const char* name, bool standard, const char* toolTip)
    {
        text += "  <";
        text += kind;
        text += " Name=\"";
        text += name;
        text += standard ? "\" NameSpace=\"Standard\">\n" : "\">\n";
        if (toolTip != nullptr)
            element("ToolTip", toolTip);
    }

    void element(const char* tag, const std::string& value)
    {
        text += "    <";
        text += tag;
        text += '>';
        text += value;
        text += "</";
        text += tag;
        text += ">\n";
    }

    // The children shared by integer and string registers, for use between open and the end tag.
    void registerPart(uint32_t address, uint32_t length, bool writable, bool changing)
    {
        element("Address", hex(address));
        element("Length", std::to_string(length));
        element("AccessMode", writable ? "RW" : "RO");
        element("pPort", port);
        // Without this a client could go on showing a cached value after an image function or
        // another register write has changed it.
        if (changing)
            element("Cachable", "NoCache");
    }

    void intReg(const Feature& f, const std::string& name = std::string())
    {
        // The temporary string lives until the end of the full expression, so its c_str() stays
        // valid during the call.
        open("IntReg", name.empty() ? (std::string(f.name) + "Reg").c_str() : name.c_str(), false,
             nullptr);
        if (!name.empty())
            element("Visibility", "Invisible");
        registerPart(f.address, 4, f.writable, f.changing);
        element("Sign", "Unsigned");
        element("Endianess", "LittleEndian");
        text += "  </IntReg>\n";
    }

    std::string port;
    // The document so far; each method appends to it, so the order of calls is the order of the
    // nodes.
    std::string text;
};

// Each name in a category below needs its node further down, and each node's address its entry in
// readImagePort.
std::string buildImageDescription()
{
    DescriptionWriter w("kxapi2_img_Image", "Image of the kxapi2_img library", kImagePort);
    w.category("Root", nullptr,
               {"ImageFormatControl", "ImageConversionControl", "HistogramControl"});
    w.category(
        "ImageFormatControl", "Geometry and pixel format of the image.",
        {"Width", "Height", "PixelFormat", "PixelDynamicRangeMax", "PayloadSize", "BufferSize"});
    w.category("ImageConversionControl", "Target of the image's conversions.",
               {"DestinationPixelFormat", "DestinationPayloadSize"});
    w.category("HistogramControl", "Region of the image's histogram.",
               {"HistogramOffsetX", "HistogramOffsetY", "HistogramWidth", "HistogramHeight"});
    w.integer({"Width", "Width of the image in pixels.", kWidth, false, false, true});
    w.integer({"Height", "Height of the image in pixels.", kHeight, false, false, true});
    // Lists all formats, since a source format need not be a conversion target.
    w.formatEnumeration(
        {"PixelFormat", "Pixel format of the image.", kPixelFormat, false, false, true}, false);
    w.integer({"PixelDynamicRangeMax", "Largest value of a pixel component.", kDynamicRangeMax,
               false, false, true});
    w.integer({"PayloadSize", "Bytes of the image.", kPayloadSize, false, false, true});
    w.integer({"BufferSize", "Bytes of the memory the image was created on.", kBufferSize, false,
               false, false});
    w.formatEnumeration({"DestinationPixelFormat", "Pixel format the image is converted to.",
                         kDestinationFormat, true, true, false},
                        true);
    // Read-only yet changing, because it follows the destination format.
    w.integer({"DestinationPayloadSize", "Bytes of the image in its destination pixel format.",
               kDestinationPayloadSize, false, true, false});
    // Joins a fixed minimum with the name of a limit register, as the maximum depends on the
    // current region.
    const auto limits = [](const char* min, const char* maxRegister)
    { return std::string("    <Min>") + min + "</Min>\n    <pMax>" + maxRegister + "</pMax>\n"; };
    // For an image 640 wide with a region of 200 columns at x = 100, the offset may go up to 440
    // and the width up to 540.
    w.integer({"HistogramOffsetX", "Left column of the histogram region.", kHistogramOffsetX, true,
               true, false},
              limits("0", "HistogramOffsetXMax"));
    w.integer({"HistogramOffsetY", "Top row of the histogram region.", kHistogramOffsetY, true,
               true, false},
              limits("0", "HistogramOffsetYMax"));
    w.integer(
        {"HistogramWidth", "Columns of the histogram region.", kHistogramWidth, true, true, false},
        limits("1", "HistogramWidthMax"));
    w.integer(
        {"HistogramHeight", "Rows of the histogram region.", kHistogramHeight, true, true, false},
        limits("1", "HistogramHeightMax"));
    // These names must match those passed to limits above.
    w.limitRegister("HistogramOffsetXMax", kHistogramOffsetXMax);
    w.limitRegister("HistogramOffsetYMax", kHistogramOffsetYMax);
    w.limitRegister("HistogramWidthMax", kHistogramWidthMax);
    w.limitRegister("HistogramHeightMax", kHistogramHeightMax);
    return w.finish();
}

std::string buildProcessorDescription()
{
    DescriptionWriter w("kxapi2_img_ImageProcessor", "Image processor of the kxapi2_img library",
                        kProcessorPort);
    w.category("Root", nullptr, {"LibraryInformation"});
    w.category("LibraryInformation", "The image library and its images.",
               {"LibraryVersion", "ImageCount", "SourcePixelFormats", "DestinationPixelFormats"});
    w.stringReg("LibraryVersion", "Version of the kxapi2_img library.", kLibraryVersion,
                kLibraryVersionLength);
    // The one processor value marked as changing; the texts are fixed for the loaded library.
    w.integer({"ImageCount", "Images alive in the library.", kImageCount, false, true, false});
    w.stringReg("SourcePixelFormats", "Pixel formats an image can have, comma-separated.",
                kSourceFormats, kSourceFormatsLength);
    w.stringReg("DestinationPixelFormats",
                "Pixel formats an image can be converted to, comma-separated.", kDestinationFormats,
                kDestinationFormatsLength);
    return w.finish();
}

// Relies on zeroed registers for the padding and keeps a NUL at the end: in a field of 32 bytes,
// 31 characters fit whole, and a longer text is cut to 31.
void putText(uint8_t* registers, uint32_t address, uint32_t length, const std::string& value)
{
    std::memcpy(registers + address, value.data(),
                value.size() < length ? value.size() : length - 1);
}

} // namespace

namespace
{

// The descriptions of the image and of the processor, built at their first use. Not destroyed
// at the process's exit: a consumer's handlers may read them meanwhile.
std::mutex g_descriptionsLock;
// Entry 0 is the image's, entry 1 the processor's. Plain pointers have no destructor that would
// free the texts at exit.
const std::string* g_descriptions[2] = {nullptr, nullptr};

} // namespace

// The reference is used after the lock is dropped. That works because a built text is not modified
// and stays until releaseDescriptions, which therefore must not run while a reader is active.
const std::string& description(ObjectKind kind)
{
    const bool image = kind == ObjectKind::Image;
    std::lock_guard<std::mutex> guard(g_descriptionsLock);
    const std::string*& built = g_descriptions[image ? 0 : 1];
    // Built under the lock, so two first callers share one text. If building throws, the slot
    // stays null and the next call tries again.
    if (built == nullptr)
        built = new std::string(image ? buildImageDescription() : buildProcessorDescription());
    return *built;
}

void releaseDescriptions()
{
    std::lock_guard<std::mutex> guard(g_descriptionsLock);
    for (const std::string*& built : g_descriptions)
    {
        delete built;
        // Lets a later call build the text anew instead of returning a dangling reference.
        built = nullptr;
    }
}

std::string portUrl(ObjectKind kind)
{
    char text[160];
    // Address and length are hexadecimal without a prefix: a text of 5000 bytes appears as 1388.
    // The length is that of the text itself, without the padding readSpace adds.
    std::snprintf(text, sizeof text, "Local:%s;%llX;%zX?SchemaVersion=1.1.0",
                  kind == ObjectKind::Image ? "kxapi2_img_Image.xml"
                                            : "kxapi2_img_ImageProcessor.xml",
                  static_cast<unsigned long long>(kDescriptionAddress), description(kind).size());
    return text;
}

int32_t readImagePort(const ImageInfo& info, const ImageSettings& settings, uint64_t address,
                      void* buffer, uint32_t size)
{
    uint32_t destinationBytes = 0;
    // A size that does not fit 32 bits is reported as 0 instead of failing the whole read.
    if (!imageBytes(info.width, info.height, *settings.destination, &destinationBytes))
        destinationBytes = 0;
    const Region& h = settings.histogram;
    // Entries must stay in the order of ImageRegister. The range entry is the largest value of the
    // format's bits, 1023 for 10 bits. The last four cannot wrap below zero, because stored
    // regions lie inside the image.
    const uint32_t values[kImageMapSize / 4] = {
        info.width,
        info.height,
        info.format->code,
        (1u << info.format->bits) - 1u,
        info.bytes,
        info.memorySize,
        settings.destination->code,
        destinationBytes,
        h.x,
        h.y,
        h.width,
        h.height,
        info.width - h.width,
        info.height - h.height,
        info.width - h.x,
        info.height - h.y,
    };
    uint8_t registers[kImageMapSize];
    for (uint32_t i = 0; i < kImageMapSize / 4; ++i)
        putU32(registers + 4 * i, values[i]);
    return readSpace(registers, kImageMapSize, description(ObjectKind::Image), address, buffer,
                     size);
}

int32_t readProcessorPort(uint32_t imageCount, uint64_t address, void* buffer, uint32_t size)
{
    // Zeroed, so the gap after the count and the ends of the texts read as zeros.
    uint8_t registers[kProcessorMapSize] = {};
    putU32(registers + kImageCount, imageCount);
    putText(registers, kLibraryVersion, kLibraryVersionLength, KXIMG_VERSION);
    putText(registers, kSourceFormats, kSourceFormatsLength, formatList(false));
    putText(registers, kDestinationFormats, kDestinationFormatsLength, formatList(true));
    return readSpace(registers, kProcessorMapSize, description(ObjectKind::Processor), address,
                     buffer, size);
}

// The caller holds the image's lock, as settings are read, checked and stored here. Since each
// write is checked on its own, order matters to a client: with a full region of 640 columns, x =
// 100 is refused until the width has been lowered to 540 or less.
int32_t writeImagePort(const ImageInfo& info, ImageSettings& settings, uint64_t address,
                       uint32_t value)
{
    // Changed as a copy, so a refused value leaves the stored region as it was.
    Region h = settings.histogram;
    switch (address)
    {
    case kDestinationFormat:
    {
        const PixelFormat* to = findFormatByCode(value);
        // The same test as in ImageSetDestinationPixelformat, so both ways admit the same formats.
        if (to == nullptr || !acceptsDestination(info, *to))
            return KXIMG_ERR_INVALID_PARAMETER;
        settings.destination = to;
        return KXIMG_SUCCESS;
    }
    case kHistogramOffsetX:
        h.x = value;
        break;
    case kHistogramOffsetY:
        h.y = value;
        break;
    case kHistogramWidth:
        h.width = value;
        break;
    case kHistogramHeight:
        h.height = value;
        break;
    // Read-only registers, addresses inside a register and unknown addresses all end here.
    default:
        return KXIMG_ERR_INVALID_PARAMETER;
    }
    // The region stays non-empty and inside the image.
    if (h.width == 0 || h.height == 0 || h.width > info.width || h.height > info.height ||
        h.x > info.width - h.width || h.y > info.height - h.height)
        return KXIMG_ERR_INVALID_PARAMETER;
    // The width and height tests come before the subtractions above, which therefore cannot wrap.
    settings.histogram = h;
    return KXIMG_SUCCESS;
}

} // namespace kximg
