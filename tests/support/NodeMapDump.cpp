/*
 * Loads a description from a plain file or a zip archive, connects a parsed node map to a port,
 * and prints the map as text. loadDescriptionFile picks the reader by the file's first bytes, and
 * both readers enforce the parser's size limit before they allocate. For a dump with values,
 * bindDataPorts has to run before dumpNodeMap, which reads each node through featureValueText. A
 * node that cannot be read does not stop the dump; its error text stands in place of the value.
 */
#include "tests/support/NodeMapDump.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unzip.h>

namespace
{

const size_t kMaxSize = CGenICamParser::kMaxDescriptionSize;
// Longer registers are reported as an error instead of being read, which bounds the buffer and the
// output line.
const int64_t kMaxRegisterDump = 1024 * 1024;

bool readPlainFile(const std::string& path, std::string* text, std::string* error)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
    {
        *error = "cannot open " + path;
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || st.st_size < 0 ||
        static_cast<uint64_t>(st.st_size) > kMaxSize)
    {
        fclose(f);
        *error = "file too large or unreadable: " + path;
        return false;
    }
    text->resize(static_cast<size_t>(st.st_size));
    // An empty file skips fread and succeeds with empty text.
    const size_t got = text->empty() ? 0 : fread(&(*text)[0], 1, text->size(), f);
    fclose(f);
    if (got != text->size())
    {
        *error = "read error: " + path;
        return false;
    }
    return true;
}

// Reads the first entry alone; further entries in the archive are ignored.
bool readFirstZipEntry(const std::string& path, std::string* text, std::string* error)
{
    unzFile zip = unzOpen64(path.c_str());
    if (!zip)
    {
        *error = "cannot open archive " + path;
        return false;
    }
    bool ok = false;
    unz_file_info64 info;
    if (unzGoToFirstFile(zip) != UNZ_OK ||
        unzGetCurrentFileInfo64(zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK)
    {
        *error = "archive has no entry: " + path;
    }
    else if (info.uncompressed_size > kMaxSize)
    {
        *error = "archive entry too large: " + path;
    }
    else if (unzOpenCurrentFile(zip) != UNZ_OK)
    {
        *error = "cannot open archive entry: " + path;
    }
    else
    {
        // The text gets its full size from the entry header first, then the loop fills it, since
        // one call may return fewer bytes than asked. A result of 0 or below ends the loop early
        // and leaves done short of the size.
        text->assign(static_cast<size_t>(info.uncompressed_size), '\0');
        size_t done = 0;
        int n = 0;
        char extra;
        while (done < text->size() &&
               (n = unzReadCurrentFile(zip, &(*text)[done],
                                       static_cast<unsigned>(text->size() - done))) > 0)
            done += static_cast<size_t>(n);
        // The entry must end where its header says.
        const bool sizeOk =
            n >= 0 && done == text->size() && unzReadCurrentFile(zip, &extra, 1) == 0;
        // minizip reports a CRC mismatch when the entry is closed after being read to its end, so
        // the result of the close is part of the check.
        const bool crcOk = unzCloseCurrentFile(zip) == UNZ_OK;
        ok = sizeOk && crcOk;
        if (!ok)
            *error = "archive entry damaged: " + path;
    }
    unzClose(zip);
    return ok;
}

std::string escapeText(const std::string& s)
{
    std::string out;
    out.reserve(s.size());
    // The bytes are taken as unsigned; as signed chars, UTF-8 bytes from 0x80 up would be negative
    // and fall under the 0x20 test.
    for (unsigned char c : s)
    {
        if (c < 0x20 || c == 0x7f || c == '\\')
        {
            // A newline becomes \x0a, and the backslash is escaped as well so that the output
            // stays unambiguous.
            char b[8];
            snprintf(b, sizeof(b), "\\x%02x", c);
            out += b;
        }
        else
        {
            out += static_cast<char>(c);
        }
    }
    return out;
}

// The checks every typed read makes: a readable access mode, then implemented and available.
const char* registerReadable(CGenicamNode* node)
{
    std::string mode;
    if (const char* error = node->getImposedAccessMode(&mode))
        return error;
    if (mode != "RO" && mode != "RW")
        return NodeError::kWrongAccess;
    bool available = false;
    if (const char* error = node->getAvailable(&available))
        return error;
    return available ? nullptr : NodeError::kNotAvailable;
}

} // namespace

bool loadDescriptionFile(const std::string& path, std::string* text, std::string* error)
{
    FILE* f = fopen(path.c_str(), "rb");
    if (!f)
    {
        *error = "cannot open " + path;
        return false;
    }
    char magic[4] = {0, 0, 0, 0};
    const size_t n = fread(magic, 1, sizeof(magic), f);
    fclose(f);
    // These four bytes are the signature of a zip local file header. A file shorter than that is
    // read as plain text.
    if (n == sizeof(magic) && memcmp(magic, "PK\x03\x04", 4) == 0)
        return readFirstZipEntry(path, text, error);
    return readPlainFile(path, text, error);
}

// Text that begins with '<' or a UTF-8 byte order mark is already XML and is returned whole.
// Otherwise the first line is dropped, and text without a newline becomes empty.
std::string stripDeviceIdLine(const std::string& text)
{
    if (text.empty() || text[0] == '<' || text.compare(0, 3, "\xEF\xBB\xBF") == 0)
        return text;
    const size_t eol = text.find('\n');
    return eol == std::string::npos ? std::string() : text.substr(eol + 1);
}

// Both ID getters must return an error, which leaves out ports that carry a chunk ID or an event
// ID.
bool isRegisterPortNode(CGenicamNode* node)
{
    int64_t id = 0;
    return node && node->interfaceKind() == InterfaceKind::IPort && node->getChunkID(&id) &&
           node->getEventID(&id);
}

// "Device" wins when it is the owner's port; otherwise the first register port in map order is
// taken, or an empty name when there is none.
std::string remotePortName(const CGenICamParser& parser)
{
    if (parser.ownerPortName == "Device")
        return parser.ownerPortName;
    for (const auto& entry : parser.allNodes)
    {
        if (isRegisterPortNode(entry.second.node))
            return entry.first;
    }
    return std::string();
}

// The port is stored in the nodes and not owned here, so it must outlive their use. The split maps
// are bound as well as allNodes.
void bindDataPorts(CGenICamParser& parser, CGenicamPort* port)
{
    auto bind = [port](NodeMap& map)
    {
        for (auto& entry : map)
        {
            if (isRegisterPortNode(entry.second.node))
                entry.second.node->setPort(port);
        }
    };
    bind(parser.allNodes);
    for (auto& split : parser.splitNodeMaps)
        bind(split.second);
}

std::string featureKind(CGenicamNode* node)
{
    switch (node->kind())
    {
    case NodeKind::Integer:
        return "Integer";
    case NodeKind::Float:
        return "Float";
    case NodeKind::Boolean:
        return "Boolean";
    case NodeKind::Enumeration:
        return "Enumeration";
    case NodeKind::StringReg:
        return "String";
    case NodeKind::Command:
        return "Command";
    case NodeKind::Register:
        return "Register";
    default:
        return std::string();
    }
}

// Each case leaves either a value or an error. The return is the value, or the error behind a '!',
// and errorOut, when given, receives null on success. A string value may itself start with '!', so
// errorOut is the sure way to tell them apart.
std::string featureValueText(CGenicamNode* node, const char** errorOut)
{
    const char* error = nullptr;
    std::string value;
    char buf[64];
    switch (node->kind())
    {
    case NodeKind::Integer:
    {
        int64_t v = 0;
        if (!(error = node->getValueInt(&v)))
        {
            snprintf(buf, sizeof(buf), "%" PRId64, v);
            value = buf;
        }
        break;
    }
    case NodeKind::Float:
    {
        double v = 0;
        if (!(error = node->getValueDouble(&v)))
        {
            // 17 significant digits are enough to read the same double back.
            snprintf(buf, sizeof(buf), "%.17g", v);
            value = buf;
        }
        break;
    }
    case NodeKind::Boolean:
    {
        bool v = false;
        if (!(error = node->getValueBool(&v)))
            value = v ? "1" : "0";
        break;
    }
    case NodeKind::Enumeration:
    case NodeKind::StringReg:
    {
        std::string v;
        if (!(error = node->getValueString(&v)))
            value = escapeText(v);
        break;
    }
    case NodeKind::Command:
        // A command is shown as a dash without touching its register.
        value = "-";
        break;
    case NodeKind::Register:
    {
        int64_t length = 0;
        // The access check runs before the length is asked for, and the length is checked before
        // it sizes the buffer.
        if (!(error = registerReadable(node)) && !(error = node->getLength(&length)))
        {
            if (length < 0 || length > kMaxRegisterDump)
            {
                error = "Register length out of range";
                break;
            }
            std::vector<uint8_t> bytes(static_cast<size_t>(length));
            if (!(error = node->Read(bytes.data(), length)))
            {
                static const char hex[] = "0123456789abcdef";
                for (uint8_t b : bytes)
                {
                    // High half first: 0xA5 is written as "a5".
                    value += hex[b >> 4];
                    value += hex[b & 15];
                }
            }
        }
        break;
    }
    default:
        error = "not a feature kind";
        break;
    }
    if (errorOut)
        *errorOut = error;
    return error ? std::string("!") + error : value;
}

std::string dumpNodeMap(const NodeMap& map)
{
    std::string out;
    for (const auto& entry : map)
    {
        if (!entry.second.node)
            continue;
        // One line per node, as name, kind and value between tabs, for example Width, Integer,
        // 640. A node of another kind has an empty kind column and "!not a feature kind" as its
        // value.
        out += entry.first;
        out += '\t';
        out += featureKind(entry.second.node);
        out += '\t';
        out += featureValueText(entry.second.node);
        out += '\n';
    }
    return out;
}
