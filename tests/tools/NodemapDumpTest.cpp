// The nodemap-dump tool, run as a program: output format, fills, --set, zipped input, failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "tests/support/TempDir.h"

namespace
{

// Runs the built nodemap-dump program through the shell and compares its exit status, standard
// output and standard error with expected text. A test puts its input files into the fixture's
// temporary directory with write or writeZip, then calls run, which redirects both streams into
// files of that directory and reads them back into a Result. Under zero fill the expected dump is
// a fixed text; under hash fill hashByte recomputes the image bytes that the registers must show.
// The description below maps its features to registers at distinct addresses, except that WidthReg
// and AliasReg share 0x100.
const char kDescription[] =
    "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
    "<RegisterDescription ModelName=\"Dump\" VendorName=\"Kalvor\">\n"
    "<Category Name=\"Root\"><pFeature>Width</pFeature><pFeature>WidthAlias</pFeature>"
    "<pFeature>Gain</pFeature><pFeature>Ratio</pFeature><pFeature>Flag</pFeature>"
    "<pFeature>Mode</pFeature><pFeature>Label</pFeature><pFeature>Go</pFeature>"
    "<pFeature>Blob</pFeature><pFeature>Hidden</pFeature><pFeature>a</pFeature>"
    "<pFeature>_x</pFeature><pFeature>B</pFeature><pFeature>Regs</pFeature></Category>\n"
    "<Category Name=\"Regs\"><pFeature>WidthReg</pFeature></Category>"
    "<Port Name=\"Device\"/>\n"
    "<Integer Name=\"Width\"><pValue>WidthReg</pValue><Min>0</Min><Max>100000</Max></Integer>"
    "<IntReg Name=\"WidthReg\"><Address>0x100</Address><Length>4</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>"
    "<Integer Name=\"WidthAlias\"><pValue>AliasReg</pValue></Integer>"
    "<IntReg Name=\"AliasReg\"><Address>0x100</Address><Length>4</Length>"
    "<AccessMode>RO</AccessMode><pPort>Device</pPort><Endianess>BigEndian</Endianess></IntReg>\n"
    "<Float Name=\"Gain\"><pValue>GainReg</pValue></Float>"
    "<FloatReg Name=\"GainReg\"><Address>0x200</Address><Length>8</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort></FloatReg>"
    "<Float Name=\"Ratio\"><Value>1.25</Value></Float>\n"
    "<Boolean Name=\"Flag\"><pValue>FlagReg</pValue></Boolean>"
    "<IntReg Name=\"FlagReg\"><Address>0x300</Address><Length>4</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>\n"
    "<Enumeration Name=\"Mode\"><EnumEntry Name=\"Off\"><Value>0</Value></EnumEntry>"
    "<EnumEntry Name=\"On\"><Value>1</Value></EnumEntry><pValue>ModeReg</pValue></Enumeration>"
    "<IntReg Name=\"ModeReg\"><Address>0x400</Address><Length>4</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>\n"
    "<StringReg Name=\"Label\"><Address>0x500</Address><Length>8</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort></StringReg>\n"
    "<Command Name=\"Go\"><pValue>GoReg</pValue><CommandValue>1</CommandValue></Command>"
    "<IntReg Name=\"GoReg\"><Address>0x600</Address><Length>4</Length>"
    "<AccessMode>RW</AccessMode><pPort>Device</pPort></IntReg>\n"
    "<Register Name=\"Blob\"><Address>0x1000</Address><Length>4</Length>"
    "<AccessMode>RO</AccessMode><pPort>Device</pPort></Register>\n"
    "<Integer Name=\"Hidden\"><pIsAvailable>Zero</pIsAvailable><Value>1</Value></Integer>"
    "<Integer Name=\"Zero\"><Value>0</Value></Integer>\n"
    "<Integer Name=\"a\"><Value>3</Value></Integer><Integer Name=\"_x\"><Value>2</Value></Integer>"
    "<Integer Name=\"B\"><Value>-1</Value></Integer>\n"
    "</RegisterDescription>\n";

// status stays -1 when the shell did not exit normally, so a test that expects 0 cannot pass on a
// run that never finished.
struct Result
{
    int status = -1;
    std::string out;
    std::string err;
};

class NodemapDump : public testing::Test
{
protected:
    // Returns the full path, because run leaves the working directory as it is and the program
    // needs a name it can open from there.
    std::string write(const std::string& name, const std::string& content)
    {
        const std::string path = temp / name;
        TempDir::WriteFile(path, content);
        return path;
    }

    // A zip archive whose entries are (name, content) in order.
    std::string writeZip(const std::string& name,
                         const std::vector<std::pair<std::string, std::string>>& entries)
    {
        const std::string archive = zipArchive(entries);
        // A non-fatal check, since the fatal ASSERT forms need a function that returns void; after
        // a failure the file is still written and the test goes on.
        EXPECT_FALSE(archive.empty());
        return write(name, archive);
    }

    Result run(const std::vector<std::string>& args)
    {
        std::string command = std::string("'") + KX_BIN_DIR + "/nodemap-dump'";
        // Single quotes keep the shell from splitting or expanding an argument, so NAME=VALUE
        // texts and paths arrive unchanged. An argument must not contain a single quote itself, as
        // that would end the quoting.
        for (const std::string& a : args)
            command += " '" + a + "'";
        // The redirection truncates both files, so a run that prints nothing yields empty strings
        // and not the text of an earlier run.
        command += " >'" + dir + "/out' 2>'" + dir + "/err'";
        Result r;
        const int raw = system(command.c_str());
        // system returns a wait status, not an exit code; WEXITSTATUS has a meaning only when
        // WIFEXITED holds.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = TempDir::ReadFile(dir + "/out");
        r.err = TempDir::ReadFile(dir + "/err");
        return r;
    }

    TempDir temp;
    // Initialised from temp, so it must stay declared after it: members are initialised in
    // declaration order.
    const std::string dir = temp.Path();
};

// The byte that hash fill is expected to place at address: address XOR seed, multiplied modulo
// 2^64, top eight bits kept. With seed 0, address 0 gives 0x00, address 1 gives 0x9e and address 2
// gives 0x3c. The formula must agree with the program's own, or the hash tests fail.
uint8_t hashByte(uint64_t address, uint64_t seed)
{
    return static_cast<uint8_t>(((address ^ seed) * 0x9E3779B97F4A7C15ull) >> 56);
}

// One line per feature: name, type and value, separated by tabs. The order is by character code,
// so upper case comes before the underscore and that before lower case. A feature that cannot be
// read shows "!" and the reason, a command shows "-", and an empty string leaves nothing after the
// second tab. The nested category Regs and the WidthReg it lists have no line.
const char kZeroDump[] = "B\tInteger\t-1\n"
                         "Blob\tRegister\t00000000\n"
                         "Flag\tBoolean\t0\n"
                         "Gain\tFloat\t0\n"
                         "Go\tCommand\t-\n"
                         "Hidden\tInteger\t!Node is currently not available!\n"
                         "Label\tString\t\n"
                         "Mode\tEnumeration\tOff\n"
                         "Ratio\tFloat\t1.25\n"
                         "Width\tInteger\t0\n"
                         "WidthAlias\tInteger\t0\n"
                         "_x\tInteger\t2\n"
                         "a\tInteger\t3\n";

// Running once without --fill and once with "--fill zero" pins zero as the default.
// Register-backed values then read as 0, which makes Mode show its entry Off, while Ratio, B, _x
// and a keep the constants from the description.
TEST_F(NodemapDump, ZeroFillDumpsEveryFeatureSortedByName)
{
    const std::string file = write("camera.xml", kDescription);
    for (const auto& args :
         {std::vector<std::string>{file}, std::vector<std::string>{"--fill", "zero", file}})
    {
        const Result r = run(args);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(kZeroDump, r.out);
    }
}

TEST_F(NodemapDump, HashFill)
{
    const std::string file = write("camera.xml", kDescription);
    for (uint64_t seed : {0ull, 7ull})
    {
        SCOPED_TRACE(seed);
        // Seed 0 is passed as a bare "hash" and seed 7 as "hash:7", so the first round also checks
        // that a missing seed means 0.
        const Result r =
            run({"--fill", seed ? "hash:" + std::to_string(seed) : std::string("hash"), file});
        ASSERT_EQ(0, r.status) << r.err;
        char blob[16];
        snprintf(blob, sizeof(blob), "%02x%02x%02x%02x", hashByte(0x1000, seed),
                 hashByte(0x1001, seed), hashByte(0x1002, seed), hashByte(0x1003, seed));
        // A plain register is printed as lower-case hex digits in address order, with no byte
        // swapping.
        EXPECT_NE(std::string::npos, r.out.find(std::string("Blob\tRegister\t") + blob + "\n"));
        // Width is a big-endian IntReg at 0x100.
        const uint64_t width = (uint64_t(hashByte(0x100, seed)) << 24) |
                               (uint64_t(hashByte(0x101, seed)) << 16) |
                               (uint64_t(hashByte(0x102, seed)) << 8) | hashByte(0x103, seed);
        // WidthAlias is checked because it reads the same register without Width's Min and Max.
        // For seed 0 the bytes 37 d5 73 12 make 936735506, far above Width's Max of 100000. The
        // leading newline ties the match to the start of a line.
        EXPECT_NE(std::string::npos,
                  r.out.find("\nWidthAlias\tInteger\t" + std::to_string(width) + "\n"));
    }
    EXPECT_NE(run({"--fill", "hash", file}).out, run({"--fill", "hash:7", file}).out);
    // SEED is decimal, or hexadecimal after "0x".
    const std::string ten = run({"--fill", "hash:10", file}).out;
    // A leading zero must not switch to octal, where 010 would be 8.
    EXPECT_EQ(ten, run({"--fill", "hash:010", file}).out);
    EXPECT_EQ(ten, run({"--fill", "hash:0xA", file}).out);
    // Shows that seeds 8 and 10 give different dumps; without this, the comparison with "hash:010"
    // could not tell decimal from octal.
    EXPECT_NE(run({"--fill", "hash:8", file}).out, ten);
}

// Label takes its eight characters from hash bytes, which may be control characters. A raw tab or
// newline among them would break the format of one line per feature with two tabs.
TEST_F(NodemapDump, HashFilledTextsStayOnTheirLine)
{
    const std::string file = write("camera.xml", kDescription);
    const Result r = run({"--fill", "hash:3", file});
    ASSERT_EQ(0, r.status);
    std::istringstream lines(r.out);
    std::string line;
    int count = 0;
    while (std::getline(lines, line))
    {
        ++count;
        EXPECT_EQ(2, std::count(line.begin(), line.end(), '\t')) << line;
    }
    // Root lists fourteen names, and all but the category Regs have a line. A newline let through
    // from a text would raise the count.
    EXPECT_EQ(13, count);
}

// Every register port but chunk and event ports reads the image; those have no data.
TEST_F(NodemapDump, OtherPortsReadTheImageChunkPortsHaveNoData)
{
    // Both features depend on On, a one-byte register whose hash byte at 0x10 is 0xe3, so not
    // zero, and they count as available. Chunky's failure therefore comes from reading through
    // ChunkPort and not from its availability. OtherReg and ChunkReg share address and length,
    // which leaves the port as the difference.
    const std::string xml =
        "<RegisterDescription>"
        "<Category Name=\"Root\"><pFeature>Both</pFeature><pFeature>Chunky</pFeature>"
        "</Category><Port Name=\"Device\"/><Port Name=\"Other\"/>"
        "<Port Name=\"ChunkPort\"><ChunkID>00000005</ChunkID></Port>"
        "<Integer Name=\"Both\"><pIsAvailable>On</pIsAvailable><pValue>OtherReg</pValue>"
        "</Integer>"
        "<Integer Name=\"Chunky\"><pIsAvailable>On</pIsAvailable><pValue>ChunkReg</pValue>"
        "</Integer>"
        "<IntReg Name=\"On\"><Address>0x10</Address><Length>1</Length><AccessMode>RO</AccessMode>"
        "<pPort>Device</pPort></IntReg>"
        "<IntReg Name=\"OtherReg\"><Address>0x20</Address><Length>2</Length>"
        "<AccessMode>RO</AccessMode><pPort>Other</pPort></IntReg>"
        "<IntReg Name=\"ChunkReg\"><Address>0x20</Address><Length>2</Length>"
        "<AccessMode>RO</AccessMode><pPort>ChunkPort</pPort></IntReg>"
        "</RegisterDescription>";
    const std::string file = write("ports.xml", xml);
    const Result r = run({"--fill", "hash", file});
    ASSERT_EQ(0, r.status) << r.err;
    // These registers state no Endianess, and the expected value takes the lower address as the
    // low byte: c6 at 0x20 and 65 at 0x21 give 0x65c6, which is 26054.
    const unsigned both = hashByte(0x20, 0) | (hashByte(0x21, 0) << 8);
    EXPECT_NE(std::string::npos, r.out.find("Both\tInteger\t" + std::to_string(both) + "\n"));
    // Only the "!" is compared, so the wording of the error is left open.
    EXPECT_NE(std::string::npos, r.out.find("Chunky\tInteger\t!"));
}

// A description whose register port has another name than "Device" is dumped through that
// port, or through the port --port names; a register feature is read only when its state and
// access mode allow.
TEST_F(NodemapDump, DumpsThroughTheDescriptionsOwnPort)
{
    // ChunkPort stands before TLPort, so taking the first port of the description would pick one
    // without data. The features cover a normal read, a raw read, and the three refusals: not
    // available, not implemented and write-only.
    const std::string xml =
        "<RegisterDescription>"
        "<Category Name=\"Root\"><pFeature>Count</pFeature><pFeature>Raw</pFeature>"
        "<pFeature>Hidden</pFeature><pFeature>Missing</pFeature><pFeature>Sink</pFeature>"
        "</Category>"
        "<Port Name=\"ChunkPort\"><ChunkID>00000005</ChunkID></Port><Port Name=\"TLPort\"/>"
        "<Integer Name=\"Count\"><pValue>CountReg</pValue></Integer>"
        "<IntReg Name=\"CountReg\"><Address>0x20</Address><Length>2</Length>"
        "<AccessMode>RO</AccessMode><pPort>TLPort</pPort></IntReg>"
        "<Integer Name=\"Zero\"><Value>0</Value></Integer>"
        "<Register Name=\"Raw\"><Address>0x40</Address><Length>2</Length>"
        "<AccessMode>RO</AccessMode><pPort>TLPort</pPort></Register>"
        "<Register Name=\"Hidden\"><pIsAvailable>Zero</pIsAvailable><Address>0x40</Address>"
        "<Length>2</Length><AccessMode>RO</AccessMode><pPort>TLPort</pPort></Register>"
        "<Register Name=\"Missing\"><pIsImplemented>Zero</pIsImplemented><Address>0x40</Address>"
        "<Length>2</Length><AccessMode>RO</AccessMode><pPort>TLPort</pPort></Register>"
        "<Register Name=\"Sink\"><Address>0x40</Address><Length>2</Length>"
        "<AccessMode>WO</AccessMode><pPort>TLPort</pPort></Register>"
        "</RegisterDescription>";
    const std::string file = write("module.xml", xml);
    char raw[8];
    // Four hex digits and the terminating null fit the eight bytes; the two hash bytes give
    // "8d2c".
    snprintf(raw, sizeof(raw), "%02x%02x", hashByte(0x40, 0), hashByte(0x41, 0));
    const std::string expected =
        "Count\tInteger\t" + std::to_string(hashByte(0x20, 0) | (hashByte(0x21, 0) << 8)) +
        "\nHidden\tRegister\t!Node is currently not available!\n"
        "Missing\tRegister\t!Node is not implemented!\n"
        "Raw\tRegister\t" +
        std::string(raw) + "\nSink\tRegister\t!Wrong access mode for current node!\n";
    // Naming TLPort must give the same dump as letting the program find it.
    for (const auto& args : {std::vector<std::string>{"--fill", "hash", file},
                             std::vector<std::string>{"--fill", "hash", "--port", "TLPort", file}})
    {
        const Result r = run(args);
        EXPECT_EQ(0, r.status) << r.err;
        EXPECT_EQ(expected, r.out);
    }

    // A port the description does not have, or a description without a register port.
    const std::string chunkOnly =
        write("chunk.xml", "<RegisterDescription><Category Name=\"Root\"><pFeature>A</pFeature>"
                           "</Category><Port Name=\"ChunkPort\"><ChunkID>00000005</ChunkID></Port>"
                           "<Integer Name=\"A\"><Value>1</Value></Integer></RegisterDescription>");
    // The description with only a chunk port is refused although its one feature is a constant
    // that needs no register. The last case gives --port without a name.
    for (const auto& args :
         {std::vector<std::string>{"--port", "Device", file}, std::vector<std::string>{chunkOnly},
          std::vector<std::string>{"--port"}})
    {
        const Result r = run(args);
        EXPECT_NE(0, r.status);
        EXPECT_FALSE(r.err.empty());
        EXPECT_TRUE(r.out.empty()) << r.out;
    }
}

// Width is set twice and the later value must win, so the assignments apply in command-line order.
// WidthAlias must follow to 1234, which shows that the write reached the image at 0x100 and not
// just the Width node. Width=-5 lies below Min 0, is refused and leaves 1234 in place.
TEST_F(NodemapDump, SetWritesFeaturesInOrderIntoTheImage)
{
    const std::string file = write("camera.xml", kDescription);
    const Result r = run({"--set", "Width=1000", "--set", "Width=1234", "--set", "Mode=On", "--set",
                          "Label=hello", "--set", "Gain=2.5", "--set", "Flag=1", "--set", "Go=1",
                          "--set", "Nothing=1", "--set", "Width=-5", file});
    // A failed assignment does not change the exit status, unlike a malformed --set, which
    // FailuresExitNonZeroWithAMessage covers.
    EXPECT_EQ(0, r.status);
    const std::string expected = "B\tInteger\t-1\n"
                                 "Blob\tRegister\t00000000\n"
                                 "Flag\tBoolean\t1\n"
                                 "Gain\tFloat\t2.5\n"
                                 "Go\tCommand\t-\n"
                                 "Hidden\tInteger\t!Node is currently not available!\n"
                                 "Label\tString\thello\n"
                                 "Mode\tEnumeration\tOn\n"
                                 "Ratio\tFloat\t1.25\n"
                                 "Width\tInteger\t1234\n"
                                 "WidthAlias\tInteger\t1234\n"
                                 "_x\tInteger\t2\n"
                                 "a\tInteger\t3\n";
    EXPECT_EQ(expected, r.out);
    // An unknown feature and a refused write are reported, the rest goes on.
    EXPECT_NE(std::string::npos, r.err.find("Nothing"));
    EXPECT_NE(std::string::npos, r.err.find("Value is out of range!"));
}

// The second entry is a description without features, so reading it in place of the first could
// not produce the expected dump.
TEST_F(NodemapDump, ZippedDescriptionIsTheFirstEntry)
{
    const std::string zip = writeZip(
        "camera.zip", {{"camera.xml", kDescription}, {"other.xml", "<RegisterDescription/>"}});
    const Result r = run({zip});
    EXPECT_EQ(0, r.status) << r.err;
    EXPECT_EQ(kZeroDump, r.out);
}

// In the third case -h follows a valid option and precedes a readable file; the usage must still
// replace the dump.
TEST_F(NodemapDump, HelpPrintsTheUsageAndSucceeds)
{
    const std::string good = write("camera.xml", kDescription);
    for (const auto& args : {std::vector<std::string>{"--help"}, std::vector<std::string>{"-h"},
                             std::vector<std::string>{"--fill", "hash", "-h", good}})
    {
        SCOPED_TRACE(args.front());
        const Result r = run(args);
        EXPECT_EQ(0, r.status);
        // Position 0 means the usage opens standard output, with nothing printed before it.
        EXPECT_EQ(0u, r.out.find("usage: nodemap-dump [--fill zero|hash[:SEED]] [--port NAME] "
                                 "[--set NAME=VALUE]... FILE\n"))
            << r.out;
        EXPECT_NE(std::string::npos, r.out.find("--help"));
        EXPECT_TRUE(r.err.empty()) << r.err;
    }
}

TEST_F(NodemapDump, FailuresExitNonZeroWithAMessage)
{
    const std::string text = write("notes.txt", "just some text");
    const std::string empty = write("empty.xml", "");
    // The zip signature of a local file header followed by bytes that form no archive.
    const std::string damaged = write("damaged.zip", std::string("PK\x03\x04", 4) + "garbage");
    const std::string good = write("camera.xml", kDescription);
    // The cases of a bad option or seed name a readable file, so the failure has to come from the
    // arguments. The others have no file, an unusable one, two of them, or an option without its
    // value.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {dir + "/missing.xml"},
        {text},
        {empty},
        {damaged},
        {"--bogus", good},
        {"--fill", "purple", good},
        {"--fill", "hash:x", good},
        {"--fill", "hash:-1", good},
        {"--fill", "hash:", good},
        {"--fill"},
        {"--set", "NoEquals", good},
        {good, good},
    };
    for (const auto& args : cases)
    {
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const Result r = run(args);
        EXPECT_NE(0, r.status);
        EXPECT_FALSE(r.err.empty());
        // Nothing may reach standard output on failure, so a caller never takes a partial dump for
        // a result.
        EXPECT_TRUE(r.out.empty());
    }
}

} // namespace
