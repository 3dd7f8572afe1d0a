/*
 * Turns a description URL into a NUL-terminated buffer held by the loader. The URL is split into
 * scheme and location, the bytes are fetched through the module's port or from a file, and a zip
 * archive is then replaced by its inflated first entry. Every stage hands its result to setText,
 * so the object owns one buffer at a time and the archive stays in that buffer while minizip reads
 * it through the memory callbacks. Those callbacks share one MemoryArchive, passed both as the
 * opaque pointer and as the stream.
 */
#include "tlconsumer/gentl/XmlLoader.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <string>
#include <strings.h>

#include <unzip.h>

#include "sharedlibs/KxString.h"
#include "sharedlibs/Platform.h"
#include "tlconsumer/core/KxUtil.h"
#include "tlconsumer/gentl/PortIface.h"

namespace
{

// A zip archive held in memory, read through minizip's file functions.
struct MemoryArchive
{
    // Borrowed from the loader's text buffer, which must outlive the archive reader.
    const uint8_t* data;
    uint64_t size;
    // Stays at or below size: reads clip to what is left and seeks refuse to pass the end, so size
    // - position cannot wrap.
    uint64_t position;
};

voidpf ZCALLBACK archiveOpen(voidpf opaque, const void*, int mode)
{
    if ((mode & ZLIB_FILEFUNC_MODE_WRITE) != 0)
        return nullptr;
    static_cast<MemoryArchive*>(opaque)->position = 0;
    return opaque;
}

uLong ZCALLBACK archiveRead(voidpf, voidpf stream, void* buffer, uLong size)
{
    MemoryArchive* archive = static_cast<MemoryArchive*>(stream);
    uint64_t available = archive->size - archive->position;
    // A read near the end is shortened: with size 10, position 8 and a request of 5, two bytes are
    // copied.
    uint64_t count = size < available ? size : available;
    memcpy(buffer, archive->data + archive->position, static_cast<size_t>(count));
    archive->position += count;
    return static_cast<uLong>(count);
}

uLong ZCALLBACK archiveWrite(voidpf, voidpf, const void*, uLong)
{
    // Zero bytes written is how minizip learns that a write failed.
    return 0;
}

ZPOS64_T ZCALLBACK archiveTell(voidpf, voidpf stream)
{
    return static_cast<MemoryArchive*>(stream)->position;
}

long ZCALLBACK archiveSeek(voidpf, voidpf stream, ZPOS64_T offset, int origin)
{
    MemoryArchive* archive = static_cast<MemoryArchive*>(stream);
    uint64_t base = 0;
    switch (origin)
    {
    case ZLIB_FILEFUNC_SEEK_SET:
        base = 0;
        break;
    case ZLIB_FILEFUNC_SEEK_CUR:
        base = archive->position;
        break;
    case ZLIB_FILEFUNC_SEEK_END:
        base = archive->size;
        break;
    default:
        return -1;
    }
    // Written as a subtraction so that base + offset cannot overflow. With size 100 and base 60,
    // an offset of 50 is refused because 60 > 50. A negative offset arrives as a huge unsigned
    // value and fails the first test.
    if (offset > archive->size || base > archive->size - offset)
        return -1;
    archive->position = base + offset;
    return 0;
}

int ZCALLBACK archiveClose(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK archiveError(voidpf, voidpf)
{
    return 0;
}

bool containsText(const CKxString& haystack, const char* needle)
{
    return haystack.Find(needle) >= 0;
}

// The file a "FILE" location names (RFC 8089): the query ("?...") cut off, an authority ("//")
// of this machine (empty or "localhost") dropped, %-escapes decoded. False for another machine,
// a broken escape, an escaped NUL or nothing left.
bool filePathOf(const CKxString& location, std::string* path)
{
    std::string text = textOf(location);
    // Without a query find returns npos, and substr then keeps the whole text.
    text = text.substr(0, text.find('?'));
    if (text.compare(0, 2, "//") == 0)
    {
        const size_t slash = text.find('/', 2);
        // For "//localhost/a.xml" the slash is at 11, so the host is the 9 characters from index
        // 2. Without a slash, npos takes the rest as host and no path remains.
        const std::string host = text.substr(2, slash == std::string::npos ? slash : slash - 2);
        if (!host.empty() && strcasecmp(host.c_str(), "localhost") != 0)
            return false;
        text = slash == std::string::npos ? std::string() : text.substr(slash);
    }
    path->clear();
    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text[i] != '%')
        {
            path->push_back(text[i]);
            continue;
        }
        // Both digits must exist: "%2" at the end of the text gives -1 and the location is
        // refused. "%2E" gives 2 * 16 + 14 = 46, a dot.
        const int high = i + 2 < text.size() ? CKxString::HexDigit(text[i + 1]) : -1;
        const int low = high >= 0 ? CKxString::HexDigit(text[i + 2]) : -1;
        if (low < 0 || (high == 0 && low == 0))
            return false;
        path->push_back(static_cast<char>(high * 16 + low));
        i += 2;
    }
    return !path->empty();
}

} // namespace

CXmlLoader::CXmlLoader() : text(nullptr), length(0) {}

CXmlLoader::~CXmlLoader()
{
    delete[] text;
}

void CXmlLoader::setText(char* newText, uint32_t newLength)
{
    // Takes ownership of newText, which must come from new char[] because it is released with
    // delete[].
    delete[] text;
    text = newText;
    length = newLength;
}

FILE* CXmlLoader::openFileInDirectory(CKxString directory, CKxString fileName)
{
    if (fileName.IsEmpty())
        return nullptr;
    std::string path = textOf(fileName);
    // An absolute name ignores the directory, so "/a.xml" is opened as given.
    if (path[0] != '/' && !directory.IsEmpty())
        path = KxPlatform::JoinPath(textOf(directory), path);
    if (KxPlatform::PathTooLong(path))
        return nullptr;
    FILE* file = openFileRead(path.c_str());
    // A directory of that name opens here but is no description file: the search goes on.
    struct stat info;
    if (file != nullptr && (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)))
    {
        fclose(file);
        return nullptr;
    }
    return file;
}

bool CXmlLoader::loadFromUrl(CKxString url, IPortIface* port)
{
    if (port == nullptr || url.GetLength() < 5)
        return false;
    int position = 0;
    CKxString scheme = url.Tokenize(":", position);
    CKxString location = url.Tokenize(";", position);
    if (position == -1)
        return false;

    // Only this copy is upper-cased for the extension test; location keeps its case because file
    // names may depend on it.
    CKxString upperLocation(textOf(location));
    if (!upperLocation.MakeUpper())
        return false;
    // Zip is tested first, so "cam.xml.zip", which contains both extensions, is treated as an
    // archive.
    const bool zipped = containsText(upperLocation, ".ZIP");
    if (!zipped && !containsText(upperLocation, ".XML"))
        return false;
    if (!scheme.MakeUpper())
        return false;

    bool loaded = false;
    if (scheme == "LOCAL")
        loaded = loadLocal(url, position, port);
    else if (scheme == "FILE")
    {
        std::string path;
        loaded = filePathOf(location, &path) && loadFile(CKxString(path.c_str()));
    }
    if (!loaded)
        return false;
    return zipped ? inflateFirstEntry() : true;
}

bool CXmlLoader::loadLocal(CKxString& url, int& position, IPortIface* port)
{
    CKxString addressField = url.Tokenize(";", position);
    if (position == -1)
        return false;
    CKxString lengthField = url.Tokenize("?", position);
    if (position == -1)
        return false;

    // The URL carries bare hexadecimal digits; the prefix makes the conversion read them as such.
    // A length field of 1F4 means 500 bytes.
    CKxString addressText = CKxString("0x") + addressField;
    CKxString lengthText = CKxString("0x") + lengthField;
    bool failed = false;
    const uint64_t address = static_cast<uint64_t>(addressText.ToInt64(failed));
    if (failed)
        return false;
    const uint32_t urlLength = static_cast<uint32_t>(lengthText.ToInt(failed));
    // The length comes from the device, so it is bounded before it sizes an allocation.
    if (failed || urlLength == 0 || urlLength > kMaxProducerDataSize)
        return false;

    // Rounds up to a multiple of four: 501 becomes 504, while 500 stays.
    const uint64_t rounded = (static_cast<uint64_t>(urlLength) + 3u) & ~static_cast<uint64_t>(3u);
    // Zero-filled with one extra byte, so the text is terminated even when the read returns the
    // full rounded size.
    std::unique_ptr<char[]> buffer(new char[rounded + 1]());
    uint64_t size = rounded;
    GenTLError r = port->ReadPort(address, buffer.get(), &size);
    if (r != GC_ERR_SUCCESS)
    {
        // When nothing was rounded, a second read would repeat the same request. Otherwise the
        // exact length is tried, for a port that refuses the bytes past the end.
        if (rounded == urlLength)
            return false;
        // ReadPort takes the size by pointer and may have changed it, so it is set again.
        size = urlLength;
        r = port->ReadPort(address, buffer.get(), &size);
        if (r != GC_ERR_SUCCESS)
            return false;
    }
    // The text ends at the URL's length: a rounded read brings up to three bytes that follow
    // the file in the device's memory, and the producer's size never reaches beyond them.
    if (size > urlLength)
        size = urlLength;
    buffer[size] = '\0';
    setText(buffer.release(), urlLength);
    return true;
}

bool CXmlLoader::loadFile(const CKxString& location)
{
    FILE* file = openFileInDirectory(getCurrentDir(), location);
    if (file == nullptr)
    {
        CKxString searchPath = getEnv("PATH");
        const char separator[2] = {KxPlatform::kPathListSeparator, '\0'};
        int position = 0;
        while (file == nullptr)
        {
            CKxString directory = searchPath.Tokenize(separator, position);
            // The search ends with the list; until then the first directory that yields a regular
            // file wins.
            if (position == -1)
                break;
            file = openFileInDirectory(directory, location);
        }
    }
    if (file == nullptr)
        return false;

    bool ok = false;
    if (fseek(file, 0, SEEK_END) == 0)
    {
        long end = ftell(file);
        // ftell reports failure as -1, so the sign is checked before the cast to unsigned.
        if (end >= 0 && static_cast<uint64_t>(end) <= kMaxProducerDataSize &&
            fseek(file, 0, SEEK_SET) == 0)
        {
            const size_t fileSize = static_cast<size_t>(end);
            std::unique_ptr<char[]> buffer(new char[fileSize + 1]());
            size_t read = fread(buffer.get(), 1, fileSize, file);
            buffer[read] = '\0';
            setText(buffer.release(), static_cast<uint32_t>(fileSize));
            ok = true;
        }
    }
    fclose(file);
    return ok;
}

bool CXmlLoader::inflateFirstEntry()
{
    if (text == nullptr)
        return false;
    MemoryArchive archive{reinterpret_cast<const uint8_t*>(text), length, 0};
    zlib_filefunc64_def functions{};
    functions.zopen64_file = archiveOpen;
    functions.zread_file = archiveRead;
    functions.zwrite_file = archiveWrite;
    functions.ztell64_file = archiveTell;
    functions.zseek64_file = archiveSeek;
    functions.zclose_file = archiveClose;
    functions.zerror_file = archiveError;
    functions.opaque = &archive;

    // The name is a placeholder: archiveOpen ignores it and uses the opaque pointer.
    unzFile zip = unzOpen2_64("memory", &functions);
    if (zip == nullptr)
        return false;
    bool ok = false;
    std::unique_ptr<char[]> inflated;
    uint64_t entrySize = 0;
    unz_file_info64 info{};
    // The order matters: the entry's declared size is checked against the limit before anything is
    // allocated from it.
    if (unzGoToFirstFile(zip) == UNZ_OK &&
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
        info.uncompressed_size <= kMaxProducerDataSize && unzOpenCurrentFile(zip) == UNZ_OK)
    {
        entrySize = info.uncompressed_size;
        inflated.reset(new char[entrySize + 1]());
        uint64_t total = 0;
        int chunk = 0;
        do
        {
            uint64_t remaining = entrySize - total;
            // Reads at most 1 MiB at a time, so a 2.5 MiB entry takes three reads: 1, 1 and 0.5
            // MiB.
            unsigned request =
                remaining > (1u << 20) ? (1u << 20) : static_cast<unsigned>(remaining);
            // An empty entry asks for nothing and leaves chunk and total at zero, which counts as
            // success.
            chunk = request == 0 ? 0 : unzReadCurrentFile(zip, inflated.get() + total, request);
            if (chunk > 0)
                total += static_cast<uint64_t>(chunk);
        } while (chunk > 0 && total < entrySize);
        // The whole entry must inflate with a matching checksum.
        int closed = unzCloseCurrentFile(zip);
        ok = chunk >= 0 && total == entrySize && closed == UNZ_OK;
    }
    unzClose(zip);
    if (!ok)
        return false;
    // Must follow unzClose, because setText frees the archive bytes that the callbacks read.
    setText(inflated.release(), static_cast<uint32_t>(entrySize));
    return true;
}
