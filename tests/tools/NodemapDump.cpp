// nodemap-dump [--fill zero|hash[:SEED]] [--port NAME] [--set NAME=VALUE]... FILE | --help
// Builds the node map of a description for its register port ("Device", else the first port
// that is neither a chunk nor an event port, or the port --port names) over an in-memory
// register image and prints every feature of its flat map as NAME<TAB>KIND<TAB>VALUE.
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/MemoryPort.h"
#include "tests/support/NodeMapDump.h"
#include "tlconsumer/genicam/GenICamParser.h"

namespace
{

const char kUsage[] =
    "usage: nodemap-dump [--fill zero|hash[:SEED]] [--port NAME] [--set NAME=VALUE]... FILE\n";

// Returns the exit status so that main can write "return usage(...)". Status 2 marks a wrong
// command line, while 1 stands for failures with the description or the output.
int usage(const char* message)
{
    fprintf(stderr, "nodemap-dump: %s\n%s", message, kUsage);
    return 2;
}

int help()
{
    printf("%s"
           "Prints every feature of the GenICam description FILE (XML, or zipped: its first\n"
           "entry) as NAME<TAB>KIND<TAB>VALUE, read over an in-memory register image.\n"
           "  --fill zero|hash[:SEED]  contents of the register image (default zero)\n"
           "  --port NAME              register port to read through (default \"Device\", else\n"
           "                           the first port that is neither a chunk nor an event port)\n"
           "  --set NAME=VALUE         writes VALUE to feature NAME first (repeatable, in order)\n"
           "  -h, --help               prints this help\n",
           kUsage);
    return 0;
}

// SEED: decimal, or hexadecimal after "0x" (a leading 0 does not make it octal).
bool parseSeed(const char* text, uint64_t* seed)
{
    // The base is chosen here and not left to strtoull, whose automatic mode would read "010" as
    // octal 8; here it gives 10, and "0x1F" gives 31.
    const bool hex = text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* digits = hex ? text + 2 : text;
    // strtoull would skip leading blanks and accept a sign, turning "-1" into a huge number, so
    // the first character must be a digit. This also refuses an empty seed and a bare "0x". A
    // letter in a decimal seed passes here but is caught by the end check.
    if (!isxdigit(static_cast<unsigned char>(digits[0])))
        return false;
    char* end = nullptr;
    // strtoull sets errno on overflow but does not clear it on success, so an old value would look
    // like an error.
    errno = 0;
    const unsigned long long v = strtoull(digits, &end, hex ? 16 : 10);
    if (errno != 0 || *end != '\0')
        return false;
    *seed = v;
    return true;
}

} // namespace

// Reads the options, loads the description, settles on a port, applies the assignments and prints
// the map. Each stage returns early on failure, so nothing reaches standard output unless a map
// was built for the chosen port.
int main(int argc, char** argv)
{
    CMemoryPort::Fill fill = CMemoryPort::Fill::Zero;
    uint64_t seed = 0;
    // A list and not a map, so that repeated assignments to one feature are all carried out in the
    // order given.
    std::vector<std::pair<std::string, std::string>> sets;
    std::string portName;
    std::string file;

    for (int i = 1; i < argc; ++i)
    {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h")
        {
            return help();
        }
        else if (arg == "--fill")
        {
            if (++i >= argc)
                return usage("--fill needs a value");
            const std::string mode = argv[i];
            if (mode == "zero")
            {
                fill = CMemoryPort::Fill::Zero;
            }
            else if (mode == "hash")
            {
                // Leaves the seed as it is: 0 by default, or the one from an earlier "hash:SEED".
                fill = CMemoryPort::Fill::Hash;
            }
            else if (mode.compare(0, 5, "hash:") == 0)
            {
                fill = CMemoryPort::Fill::Hash;
                if (!parseSeed(mode.c_str() + 5, &seed))
                    return usage("invalid hash seed");
            }
            else
            {
                return usage("--fill takes zero or hash[:SEED]");
            }
        }
        else if (arg == "--port")
        {
            if (++i >= argc || argv[i][0] == '\0')
                return usage("--port needs a NAME");
            portName = argv[i];
        }
        else if (arg == "--set")
        {
            if (++i >= argc)
                return usage("--set needs NAME=VALUE");
            const std::string assignment = argv[i];
            // Splits at the first "=", so "A=b=c" sets A to "b=c" and "A=" sets it to an empty
            // text. A missing name is refused.
            const size_t eq = assignment.find('=');
            if (eq == std::string::npos || eq == 0)
                return usage("--set needs NAME=VALUE");
            sets.emplace_back(assignment.substr(0, eq), assignment.substr(eq + 1));
        }
        else if (arg.size() > 1 && arg[0] == '-')
        {
            // A lone "-" does not get here, as its size is 1; it is taken as a file name.
            return usage(("unknown option " + arg).c_str());
        }
        else if (file.empty())
        {
            file = arg;
        }
        else
        {
            return usage("only one FILE");
        }
    }
    if (file.empty())
        return usage("no FILE");

    std::string text;
    std::string error;
    if (!loadDescriptionFile(file, &text, &error))
    {
        fprintf(stderr, "nodemap-dump: %s\n", error.c_str());
        return 1;
    }

    // Without --port, a first build with "Device" tells the description's own port.
    CMemoryPort port(portName.empty() ? "Device" : portName, fill, seed);
    CTestConfig config;
    config.record = false;
    // Declared after port and config, whose addresses it receives, so it is destroyed before them.
    std::unique_ptr<CGenICamParser> parser(new CGenICamParser(text, &port, &config));
    if (!parser->hasDescription())
    {
        fprintf(stderr, "nodemap-dump: %s is not a GenICam description\n", file.c_str());
        return 1;
    }
    if (portName.empty())
    {
        portName = remotePortName(*parser);
        if (portName.empty())
        {
            fprintf(stderr, "nodemap-dump: %s has no register port\n", file.c_str());
            return 1;
        }
        if (portName != port.getPortName())
        {
            // The first parser was built for the port under its old name, so it is dropped before
            // the renaming and a new one is built for the new name.
            parser.reset();
            port.setPortName(portName);
            parser.reset(new CGenICamParser(text, &port, &config));
        }
    }
    // Catches a name given with --port that the parser could not bind.
    if (parser->ownerPortName != portName)
    {
        fprintf(stderr, "nodemap-dump: %s has no port %s\n", file.c_str(), portName.c_str());
        return 1;
    }
    // Lets the description's other register ports read from the same image as the chosen one.
    bindDataPorts(*parser, &port);

    NodeMap* features = parser->getNodeMapFlat(portName);
    for (const auto& set : sets)
    {
        CGenicamNode* node = features->nodeOf(set.first);
        if (!node)
        {
            // An unknown name or a refused value is only reported: the remaining assignments and
            // the dump still go ahead, and the exit status does not change.
            fprintf(stderr, "nodemap-dump: --set %s: no such feature\n", set.first.c_str());
            continue;
        }
        // setValue returns null on success and the error text otherwise.
        if (const char* failure = node->setValue(set.second))
            fprintf(stderr, "nodemap-dump: --set %s: %s\n", set.first.c_str(), failure);
    }

    const std::string out = dumpNodeMap(*features);
    // The flush is part of the check because fwrite may only have filled the buffer; a full disk
    // can show up as late as here.
    if (fwrite(out.data(), 1, out.size(), stdout) != out.size() || fflush(stdout) != 0)
    {
        fprintf(stderr, "nodemap-dump: write error\n");
        return 1;
    }
    return 0;
}
