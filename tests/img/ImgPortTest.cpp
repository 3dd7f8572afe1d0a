// Ports of the image and the processor: URL, raw register reads and writes, the description as
// XML, and the description built into a node map by the library's GenICam engine, read and
// written through the port as kxapi2_genicam's binding does.
#include "tests/img/ImgReference.h"
#include "tests/img/ImgSupport.h"

#include <pugixml.hpp>

#include <cstring>
#include <map>
#include <memory>
#include <regex>
#include <set>

#include "tests/support/MemoryPort.h"
#include "tlconsumer/genicam/GenICamParser.h"

namespace
{

// The engine's port, forwarding to the library's ReadPort and WritePort of one object.
class LibraryPort : public CGenicamPort
{
public:
    // Keeps a reference to the function table and a plain copy of the handle, and releases
    // neither. Both must stay valid for as long as the engine may use this port.
    LibraryPort(const ImgApi& api, KXIMG_HANDLE object, std::string name)
        : CGenicamPort(std::move(name)), api(api), object(object)
    {
    }

    // A null result means success and a text means failure. The library takes its size through a
    // 32-bit pointer, so the engine's 64-bit length is narrowed into a local variable first.
    const char* Read(void* buffer, int64_t address, int64_t length) override
    {
        uint32_t size = static_cast<uint32_t>(length);
        return api.ReadPort(object, static_cast<uint64_t>(address), buffer, &size) == 0
                   ? nullptr
                   : "read refused";
    }

    // Follows the same convention as Read, so a value the library refuses reaches the engine as an
    // error text.
    const char* Write(const void* buffer, int64_t address, int64_t length) override
    {
        uint32_t size = static_cast<uint32_t>(length);
        return api.WritePort(object, static_cast<uint64_t>(address), buffer, &size) == 0
                   ? nullptr
                   : "write refused";
    }

private:
    const ImgApi& api;
    KXIMG_HANDLE object;
};

class ImgPortTest : public ImgTest
{
protected:
    // The base fixture is set up first, before api and create are used. The image needs 6 * 4 * 2
    // = 48 bytes; the 10 bytes more make the buffer size (58) differ from the payload size (48),
    // so a test can tell the two apart.
    void SetUp() override
    {
        ImgTest::SetUp();
        memory = imgtest::patternBytes(6 * 4 * 2 + 10, 1);
        image = create(6, 4, "Mono12", memory);
        ASSERT_EQ(KXIMG_SUCCESS, api.GetImgProcessorHandle(&processor));
    }

    // Asks for the size with a null buffer, then fetches the text into a buffer of that size. The
    // final resize cuts at the first zero byte, because a terminator left inside the string would
    // spoil the regular expression match in description.
    std::string url(KXIMG_HANDLE object)
    {
        uint32_t size = 0;
        EXPECT_EQ(KXIMG_SUCCESS, api.GetPortURL(object, nullptr, &size));
        std::string text(size, '\0');
        EXPECT_EQ(KXIMG_SUCCESS, api.GetPortURL(object, &text[0], &size));
        EXPECT_EQ(text.size(), size);
        text.resize(std::strlen(text.c_str()));
        return text;
    }

    // The description named by the object's URL, read in one port call of the length rounded
    // up to 4 bytes (as the binding's loader reads it).
    std::string description(KXIMG_HANDLE object, const char* file)
    {
        // The file argument is pasted into a regular expression, so callers escape its dot.
        // Address and length are uppercase hexadecimal without a prefix: a URL ending in
        // ;10000;1A2B?SchemaVersion=1.1.0 gives address 65536 and length 6699.
        const std::string u = url(object);
        std::smatch m;
        const std::regex form(std::string("Local:") + file +
                              ";([0-9A-F]+);([0-9A-F]+)\\?SchemaVersion=1\\.1\\.0");
        EXPECT_TRUE(std::regex_match(u, m, form)) << u;
        // Without a match there are no groups to convert, and std::stoull would throw on an empty
        // text. The failure is already recorded, so the caller just gets an empty description.
        if (m.empty())
            return std::string();
        const uint64_t address = std::stoull(m[1].str(), nullptr, 16);
        const uint32_t length = static_cast<uint32_t>(std::stoul(m[2].str(), nullptr, 16));
        // Rounding up adds 0 to 3 bytes: a length of 6699 reads 6700. The 0x7F fill proves that
        // the port writes the padding itself, since the check below expects zeros there.
        std::string text((length + 3u) & ~3u, '\x7F');
        uint32_t size = static_cast<uint32_t>(text.size());
        EXPECT_EQ(KXIMG_SUCCESS, api.ReadPort(object, address, &text[0], &size));
        EXPECT_EQ(std::string(text.size() - length, '\0'), text.substr(length));
        text.resize(length);
        return text;
    }

    // The object's node map built by the engine; features are read by name.
    struct NodeMapOf
    {
        // The port name serves twice: it names the port handed to the parser and selects the node
        // map to fetch from it.
        NodeMapOf(const ImgApi& api, KXIMG_HANDLE object, const std::string& xml,
                  const char* portName)
            : port(api, object, portName), parser(new CGenICamParser(xml, &port, &config)),
              flat(parser->getNodeMapFlat(portName))
        {
        }

        // Failures come back as text, a marker for an unknown name or an exclamation mark with the
        // engine's error, so that a failed comparison prints the cause.
        std::string get(const std::string& name)
        {
            CGenicamNode* node = flat->nodeOf(name);
            if (node == nullptr)
                return "<missing>";
            std::string value;
            const char* error = node->getValue(&value);
            return error == nullptr ? value : std::string("!") + error;
        }

        // False stands for an unknown name as well as a refused value. A test that expects a
        // refusal should therefore use a feature that it also reads or sets successfully, as the
        // tests below do.
        bool set(const std::string& name, const std::string& value)
        {
            CGenicamNode* node = flat->nodeOf(name);
            return node != nullptr && node->setValue(value) == nullptr;
        }

        // The order of these members matters. The parser receives the addresses of port and
        // config, so both are declared before it: they are constructed earlier and destroyed
        // later. The flat map is a plain pointer obtained from the parser and is not deleted here.
        LibraryPort port;
        CTestConfig config;
        std::unique_ptr<CGenICamParser> parser;
        NodeMap* flat;
    };

    std::vector<uint8_t> memory;
    KXIMG_HANDLE image = nullptr;
    KXIMG_HANDLE processor = nullptr;
};

// A buffer one byte short must be refused without touching it, while the size is set to what is
// needed. That lets a caller allocate and try again.
TEST_F(ImgPortTest, UrlTextRules)
{
    uint32_t size = 0;
    ASSERT_EQ(KXIMG_SUCCESS, api.GetPortURL(image, nullptr, &size));
    std::string text(size, 'x');
    uint32_t small = size - 1;
    EXPECT_EQ(KXIMG_ERR_BUFFER_TOO_SMALL, api.GetPortURL(image, &text[0], &small));
    EXPECT_EQ(size, small);
    EXPECT_EQ(std::string(size, 'x'), text);
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.GetPortURL(image, &text[0], nullptr));
    EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE, api.GetPortURL(nullptr, nullptr, &size));
    EXPECT_NE(url(image), url(processor));
}

TEST_F(ImgPortTest, DescriptionsAreGenICamXml)
{
    const struct
    {
        KXIMG_HANDLE object;
        const char* file;
        const char* port;
        // The complete set of features: one that is missing from the description and one that is
        // not listed here both fail the comparison.
        std::set<std::string> features;
    } objects[] = {
        {image,
         "kxapi2_img_Image\\.xml",
         "ImagePort",
         {"Width", "Height", "PixelFormat", "PixelDynamicRangeMax", "PayloadSize", "BufferSize",
          "DestinationPixelFormat", "DestinationPayloadSize", "HistogramOffsetX",
          "HistogramOffsetY", "HistogramWidth", "HistogramHeight"}},
        {processor,
         "kxapi2_img_ImageProcessor\\.xml",
         "ImageProcessorPort",
         {"LibraryVersion", "ImageCount", "SourcePixelFormats", "DestinationPixelFormats"}},
    };
    for (const auto& o : objects)
    {
        pugi::xml_document doc;
        const std::string xml = description(o.object, o.file);
        ASSERT_TRUE(doc.load_string(xml.c_str())) << xml;
        const pugi::xml_node root = doc.child("RegisterDescription");
        ASSERT_TRUE(root) << o.port;
        EXPECT_STREQ("http://www.genicam.org/GenApi/Version_1_1", root.attribute("xmlns").value());
        EXPECT_STREQ("1", root.attribute("SchemaMinorVersion").value());
        // Indexes the top-level nodes by name. The entries are light handles into doc, so they are
        // usable only while doc lives. Looking up an absent name yields an empty node, whose
        // element name is an empty string, so the checks fail without a crash.
        std::map<std::string, pugi::xml_node> nodes;
        for (pugi::xml_node n : root.children())
            nodes[n.attribute("Name").value()] = n;
        EXPECT_STREQ("Port", nodes[o.port].name()) << o.port;
        // Every feature is reachable from Root through categories.
        std::set<std::string> reached;
        // A stack of categories still to visit. A reference to another category is pushed; any
        // other target counts as a feature, including a name without a node, which then shows up
        // as a difference in the final comparison.
        std::vector<std::string> open = {"Root"};
        while (!open.empty())
        {
            const pugi::xml_node n = nodes[open.back()];
            open.pop_back();
            for (pugi::xml_node f : n.children("pFeature"))
            {
                if (std::string(nodes[f.text().get()].name()) == "Category")
                    open.push_back(f.text().get());
                else
                    reached.insert(f.text().get());
            }
        }
        EXPECT_EQ(o.features, reached);
    }
}

TEST_F(ImgPortTest, PixelFormatEntriesCarryTheirPfncValues)
{
    pugi::xml_document doc;
    ASSERT_TRUE(doc.load_string(description(image, "kxapi2_img_Image\\.xml").c_str()));
    const pugi::xml_node format =
        doc.child("RegisterDescription")
            .find_child_by_attribute("Enumeration", "Name", "PixelFormat");
    // The values are compared as text, so the case of the hexadecimal digits and the absence of
    // leading zeros are part of the expectation.
    std::map<std::string, std::string> entries;
    for (pugi::xml_node e : format.children("EnumEntry"))
        entries[e.attribute("Name").value()] = e.child_value("Value");
    const std::map<std::string, std::string> expected = {
        {"Mono8", "0x1080001"},    {"Mono10", "0x1100003"},   {"Mono12", "0x1100005"},
        {"Mono16", "0x1100007"},   {"BayerRG8", "0x1080009"}, {"BayerGR8", "0x1080008"},
        {"BayerGB8", "0x108000A"}, {"BayerBG8", "0x108000B"}, {"RGB8", "0x2180014"},
        {"BGR8", "0x2180015"},     {"RGBa8", "0x2200016"},    {"BGRa8", "0x2200017"}};
    EXPECT_EQ(expected, entries);
}

TEST_F(ImgPortTest, ImageNodeMapReadsAndWritesTheImage)
{
    // The expected values follow from the fixture's 6x4 Mono12 image: a payload of 6 * 4 * 2 = 48
    // bytes, a largest sample of 2^12 - 1 = 4095, and 6 * 4 * 3 = 72 bytes for the RGB8
    // destination it starts with.
    NodeMapOf map(api, image, description(image, "kxapi2_img_Image\\.xml"), "ImagePort");
    const std::map<std::string, std::string> values = {
        {"Width", "6"},
        {"Height", "4"},
        {"PixelFormat", "Mono12"},
        {"PixelDynamicRangeMax", "4095"},
        {"PayloadSize", "48"},
        {"BufferSize", "58"},
        {"DestinationPixelFormat", "RGB8"},
        {"DestinationPayloadSize", "72"},
        {"HistogramOffsetX", "0"},
        {"HistogramWidth", "6"},
        {"HistogramHeight", "4"},
    };
    for (const auto& v : values)
        EXPECT_EQ(v.second, map.get(v.first)) << v.first;

    // The destination follows both the node map and the C function.
    EXPECT_TRUE(map.set("DestinationPixelFormat", "BGRa8"));
    uint32_t size = 0;
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageGetTransformedBufferSize(image, &size));
    // BGRa8 takes 4 bytes for each of the 24 pixels.
    EXPECT_EQ(96u, size);
    EXPECT_EQ("96", map.get("DestinationPayloadSize"));
    // The opposite direction: the format changes behind the node map's back, so the read that
    // follows fails if the engine returns the BGRa8 it wrote before.
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageSetDestinationPixelformat(image, "Mono16"));
    EXPECT_EQ("Mono16", map.get("DestinationPixelFormat"));
    // Mono12 is a valid source format but not a destination, so it must be refused here.
    EXPECT_FALSE(map.set("DestinationPixelFormat", "Mono12"));
    EXPECT_FALSE(map.set("Width", "5"));
    EXPECT_EQ("6", map.get("Width"));

    // The histogram region stays inside the image; the limits follow the other values.
    EXPECT_FALSE(map.set("HistogramWidth", "7"));
    // With the width still 6, offset 1 would end at column 7. Shrinking the width to 2 first makes
    // offset 4 valid (4 + 2 = 6), and after that width 3 no longer fits. The height is likewise
    // reduced to 1 before the vertical offset can become 3.
    EXPECT_FALSE(map.set("HistogramOffsetX", "1"));
    EXPECT_TRUE(map.set("HistogramWidth", "2"));
    EXPECT_TRUE(map.set("HistogramOffsetX", "4"));
    EXPECT_FALSE(map.set("HistogramWidth", "3"));
    EXPECT_TRUE(map.set("HistogramHeight", "1"));
    EXPECT_TRUE(map.set("HistogramOffsetY", "3"));
    EXPECT_FALSE(map.set("HistogramHeight", "0"));

    // The stored region is the one a histogram call with four zeros measures.
    uint32_t counts[4096] = {};
    // One counter for each 12-bit value, so no sample shares a counter with another value.
    ASSERT_EQ(KXIMG_SUCCESS,
              api.ImageGetHistogram(image, histRecord(4096, nullptr, nullptr, nullptr, counts), 0,
                                    0, 0, 0));
    uint32_t total = 0;
    for (uint32_t c : counts)
        total += c;
    // The stored region is 2 wide and 1 high, where the whole image would count 24 pixels.
    EXPECT_EQ(2u, total);
    // The region's first pixel is at column 4 of row 3, index 22, so its bytes are 44 and 45, low
    // byte first, and only the lower 12 bits count. Its neighbour may have the same value, hence
    // at least one and not exactly one.
    const uint32_t v = (memory[2 * (3 * 6 + 4)] | (memory[2 * (3 * 6 + 4) + 1] << 8)) & 0xFFF;
    EXPECT_LE(1u, counts[v]);
}

TEST_F(ImgPortTest, ProcessorNodeMapDescribesTheLibrary)
{
    NodeMapOf map(api, processor, description(processor, "kxapi2_img_ImageProcessor\\.xml"),
                  "ImageProcessorPort");
    EXPECT_EQ(KXIMG_TEST_VERSION, map.get("LibraryVersion"));
    // The fixture's own image is the one counted here. The count must then follow a creation and a
    // release, so the engine has to read it anew each time.
    EXPECT_EQ("1", map.get("ImageCount"));
    KXIMG_HANDLE second = create(2, 2, "RGB8", memory);
    EXPECT_EQ("2", map.get("ImageCount"));
    api.ReleaseImage(second);
    EXPECT_EQ("1", map.get("ImageCount"));
    EXPECT_EQ("Mono8,Mono10,Mono12,Mono16,BayerRG8,BayerGR8,BayerGB8,BayerBG8,RGB8,BGR8,RGBa8,"
              "BGRa8",
              map.get("SourcePixelFormats"));
    // The comparison covers the order and the comma separators too. Both lists have the order of
    // sourceFormats and targetFormats in ImgReference.cpp.
    EXPECT_EQ("Mono8,Mono16,RGB8,BGR8,BGRa8", map.get("DestinationPixelFormats"));
}

TEST_F(ImgPortTest, RawRegisterAccessRefusals)
{
    uint8_t bytes[8] = {};
    uint32_t size = 4;
    // Reads: registers and description only, never across their ends.
    const struct
    {
        // The rows try addresses just past the registers (0x40 for the image, 0x100 for the
        // processor), reads that begin inside and run over that end, and one that begins 4 bytes
        // before the description. The largest address plus 4 wraps round to 3, so a bounds check
        // that simply adds the two would let it through.
        KXIMG_HANDLE object;
        uint64_t address;
        uint32_t size;
    } outsideReads[] = {
        {image, 0x40, 4},        {image, 0x3C, 8},
        {image, 0x1000, 4},      {image, 0xFFFFFFFFFFFFFFFFull, 4},
        {processor, 0x100, 4},   {processor, 0xFC, 8},
        {image, 0x10000 - 4, 8},
    };
    for (const auto& r : outsideReads)
    {
        // Set again for each row because the size is passed by pointer and a call may change it.
        size = r.size;
        EXPECT_EQ(KXIMG_ERR_INVALID_ADDRESS, api.ReadPort(r.object, r.address, bytes, &size))
            << std::hex << r.address;
    }
    size = 0;
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ReadPort(image, 0, bytes, &size));
    size = 4;
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ReadPort(image, 0, nullptr, &size));
    EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.ReadPort(image, 0, bytes, nullptr));
    EXPECT_EQ(KXIMG_ERR_INVALID_HANDLE, api.ReadPort(nullptr, 0, bytes, &size));
    // Width and height in one read.
    size = 8;
    // Two neighbouring 32-bit registers, low byte first: 6 is the width and 4 the height.
    ASSERT_EQ(KXIMG_SUCCESS, api.ReadPort(image, 0, bytes, &size));
    EXPECT_EQ((std::vector<uint8_t>{6, 0, 0, 0, 4, 0, 0, 0}),
              std::vector<uint8_t>(bytes, bytes + 8));

    // Writes: one writable 4-byte register with a value the image accepts.
    const uint8_t mono8[4] = {0x01, 0x00, 0x08, 0x01};
    // The bytes are the register value with the low byte first: 03 00 10 01 is 0x1100003, the
    // value of the Mono10 entry in the description. In the same way mono8 is 0x1080001.
    const uint8_t mono10[4] = {0x03, 0x00, 0x10, 0x01};
    const uint8_t two[4] = {2, 0, 0, 0};
    const struct
    {
        const char* what;
        KXIMG_HANDLE object;
        uint64_t address;
        const uint8_t* value;
        uint32_t size;
    } refusedWrites[] = {
        {"read-only width", image, 0x00, two, 4}, {"unaligned", image, 0x19, mono8, 4},
        {"two bytes", image, 0x18, mono8, 2},     {"not a target format", image, 0x18, mono10, 4},
        {"outside", image, 0x40, two, 4},         {"description", image, 0x10000, two, 4},
        {"processor", processor, 0x00, two, 4},   {"null value", image, 0x18, nullptr, 4},
    };
    // Most rows change one thing about a valid write of mono8 to 0x18, so the refusal has a single
    // cause. Writes outside the registers report an invalid parameter, whereas reads there report
    // an invalid address.
    for (const auto& w : refusedWrites)
    {
        size = w.size;
        EXPECT_EQ(KXIMG_ERR_INVALID_PARAMETER, api.WritePort(w.object, w.address, w.value, &size))
            << w.what;
    }
    size = 4;
    EXPECT_EQ(KXIMG_SUCCESS, api.WritePort(image, 0x18, mono8, &size));
    EXPECT_EQ(4u, size);
    uint32_t converted = 0;
    EXPECT_EQ(KXIMG_SUCCESS, api.ImageGetTransformedBufferSize(image, &converted));
    // Mono8 needs 1 byte for each of the 24 pixels, which shows that the raw write took effect.
    EXPECT_EQ(24u, converted);
}

} // namespace
