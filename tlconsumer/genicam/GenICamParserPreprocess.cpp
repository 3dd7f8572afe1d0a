// Text rewriting done before a description is parsed: Group wrappers and comments vanish,
// every StructReg becomes one MaskedIntReg per StructEntry.
#include "tlconsumer/genicam/GenICamParser.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace
{

// Position of needle in text at or after from and wholly before limit, or npos. memmem is
// much faster than std::string::find on markup, where the needle's first character ('<') is
// everywhere.
size_t findText(const std::string& text, const char* needle, size_t from,
                size_t limit = std::string::npos)
{
    const size_t n = strlen(needle);
    const size_t end = std::min(limit, text.size());
    if (from > end || n > end - from)
        return std::string::npos;
    const void* hit = memmem(text.data() + from, end - from, needle, n);
    return hit ? static_cast<size_t>(static_cast<const char*>(hit) - text.data())
               : std::string::npos;
}

// Replaces every span of text from an occurrence of `open` through the `spanClose` characters
// that start at the first `close` at or after it by replace(text, start, closeAt). One linear
// pass: searching again from the replaced position finds only what follows the span (the
// replacement itself is not searched). An `open` without `close` ends the pass and keeps the rest.
// extraRoom: how much the text may grow, reserved up front.
template <class Replace>
void rewriteSpans(std::string& text, const char* open, const char* close, size_t spanClose,
                  size_t extraRoom, Replace replace)
{
    size_t start = findText(text, open, 0);
    if (start == std::string::npos)
        return;

    std::string out;
    out.reserve(text.size() + extraRoom);
    size_t copied = 0;
    while (start != std::string::npos)
    {
        const size_t end = findText(text, close, start);
        if (end == std::string::npos)
            break;
        out.append(text, copied, start - copied);
        out += replace(text, start, end);
        copied = std::min(end + spanClose, text.size());
        start = findText(text, open, copied);
    }
    out.append(text, copied, std::string::npos);
    text.swap(out);
}

// Erases every span of text from an occurrence of `open` through the end of the first
// `close` at or after it.
void eraseSpans(std::string& text, const char* open, const char* close)
{
    rewriteSpans(text, open, close, strlen(close), 0,
                 [](const std::string&, size_t, size_t) { return std::string(); });
}

// Text from the first `open` at or after `from` through the end of the first `close` after
// it, both before `limit`; empty when either is missing there.
std::string elementText(const std::string& text, size_t from, size_t limit, const char* open,
                        const char* close)
{
    const size_t begin = findText(text, open, from, limit);
    if (begin == std::string::npos)
        return std::string();
    const size_t end = findText(text, close, begin, limit);
    if (end == std::string::npos)
        return std::string();
    return text.substr(begin, end + strlen(close) - begin);
}

// Rewrites the StructReg starting at `reg`, whose closing tag starts at `close`, into the
// MaskedIntReg elements of its entries.
std::string expandStructReg(const std::string& text, size_t reg, size_t close)
{
    static const char kEntry[] = "<StructEntry";
    static const size_t kEntryLength = sizeof(kEntry) - 1;

    // Searches stay within the StructReg, the bit searches within their entry: a register
    // without entries becomes nothing.
    std::string out;
    const size_t tagEnd = text.find('>', reg);
    if (tagEnd == std::string::npos || tagEnd >= close)
        return out;
    size_t entry = findText(text, kEntry, tagEnd, close);
    if (entry == std::string::npos)
        return out;
    const std::string common = text.substr(tagEnd, entry - tagEnd);

    while (entry != std::string::npos)
    {
        const size_t attrStart = entry + kEntryLength;
        size_t attrEnd = text.find('>', attrStart);
        if (attrEnd == std::string::npos || attrEnd > close)
            attrEnd = close;
        const size_t next = findText(text, kEntry, attrStart, close);
        const size_t entryEnd = next != std::string::npos ? next : close;

        std::string bits = elementText(text, attrStart, entryEnd, "<Bit>", "</Bit>");
        if (bits.empty())
        {
            bits = elementText(text, attrStart, entryEnd, "<LSB>", "</LSB>");
            bits += elementText(text, attrStart, entryEnd, "<MSB>", "</MSB>");
        }
        out += "<MaskedIntReg ";
        out.append(text, attrStart, attrEnd - attrStart);
        out += common;
        out += bits;
        out += "</MaskedIntReg>";
        entry = next;
    }
    return out;
}

void expandStructRegs(std::string& text)
{
    // The span ends with "</StructReg" and the '>' after it.
    rewriteSpans(text, "<StructReg", "</StructReg", sizeof("</StructReg"), text.size() / 2,
                 expandStructReg);
}

} // namespace

void CGenICamParser::preprocessXml()
{
    eraseSpans(preprocessedXmlText, "<Group", ">");
    eraseSpans(preprocessedXmlText, "</Group", ">");
    eraseSpans(preprocessedXmlText, "<!--", "-->");
    expandStructRegs(preprocessedXmlText);
}
