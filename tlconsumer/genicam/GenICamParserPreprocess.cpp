// Text rewriting done before a description is parsed: Group wrappers and comments vanish,
// every StructReg becomes one MaskedIntReg per StructEntry.
#include "tlconsumer/genicam/GenICamParser.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

namespace
{

// Position of needle in text at or after from and wholly before limit, or npos. Markup is
// full of '<' but holds few capitals and '!': the search runs memchr on the needle's first
// such character and compares the whole needle where it stands (memmem when it has none).
size_t findText(const std::string& text, const char* needle, size_t from,
                size_t limit = std::string::npos)
{
    const size_t n = strlen(needle);
    const size_t end = std::min(limit, text.size());
    if (from > end || n > end - from)
        return std::string::npos;
    const char* base = text.data();
    size_t anchor = 0;
    while (anchor < n && needle[anchor] != '!' && !(needle[anchor] >= 'A' && needle[anchor] <= 'Z'))
        ++anchor;
    if (anchor == n)
    {
        const void* hit = memmem(base + from, end - from, needle, n);
        return hit ? static_cast<size_t>(static_cast<const char*>(hit) - base) : std::string::npos;
    }
    // The anchor character of a match lies in [first, last].
    const char* p = base + from + anchor;
    const char* last = base + end - n + anchor;
    while (p <= last)
    {
        p = static_cast<const char*>(memchr(p, needle[anchor], static_cast<size_t>(last - p) + 1));
        if (!p)
            break;
        if (memcmp(p - anchor, needle, n) == 0)
            return static_cast<size_t>(p - anchor - base);
        ++p;
    }
    return std::string::npos;
}

// Walks the spans of text that run from an occurrence of `open` through the `spanClose`
// characters that start at the first `close` at or after it, in one linear pass: keep(from,
// to) for each stretch outside the spans and span(start, closeAt) for each span, in text
// order. Searching again from the end of a span finds only what follows it. An `open` without
// `close` ends the pass; the rest is kept. False (and no call) when `open` never occurs.
// keep may rewrite text before `from` (the walk reads only from `to` on).
template <class Keep, class Span>
bool walkSpans(const std::string& text, const char* open, const char* close, size_t spanClose,
               Keep keep, Span span)
{
    size_t start = findText(text, open, 0);
    if (start == std::string::npos)
        return false;
    size_t copied = 0;
    while (start != std::string::npos)
    {
        const size_t end = findText(text, close, start);
        if (end == std::string::npos)
            break;
        keep(copied, start);
        span(start, end);
        copied = std::min(end + spanClose, text.size());
        start = findText(text, open, copied);
    }
    keep(copied, text.size());
    return true;
}

// Replaces every span (see walkSpans) by replace(text, start, closeAt); the replacement
// itself is not searched. extraRoom: how much the text may grow, reserved up front.
template <class Replace>
void rewriteSpans(std::string& text, const char* open, const char* close, size_t spanClose,
                  size_t extraRoom, Replace replace)
{
    std::string out;
    const bool found = walkSpans(
        text, open, close, spanClose,
        [&](size_t from, size_t to)
        {
            if (out.empty())
                out.reserve(text.size() + extraRoom);
            out.append(text, from, to - from);
        },
        [&](size_t start, size_t closeAt) { out += replace(text, start, closeAt); });
    if (found)
        text.swap(out);
}

// Erases every span of text from an occurrence of `open` through the end of the first
// `close` at or after it, in place.
void eraseSpans(std::string& text, const char* open, const char* close)
{
    char* data = &text[0];
    size_t kept = 0;
    const bool found = walkSpans(
        text, open, close, strlen(close),
        [&](size_t from, size_t to)
        {
            if (kept != from)
                memmove(data + kept, data + from, to - from);
            kept += to - from;
        },
        [](size_t, size_t) {});
    if (found)
        text.resize(kept);
}

bool isNameChar(char c)
{
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.' ||
           c == ':';
}

// Position just past the element that starts at open (a start tag, its text and its end
// tag), or npos when it does not end before limit.
size_t elementEnd(const std::string& text, size_t open, size_t nameEnd, size_t limit)
{
    const size_t tagEnd = text.find('>', nameEnd);
    if (tagEnd == std::string::npos || tagEnd >= limit)
        return std::string::npos;
    if (text[tagEnd - 1] == '/')
        return tagEnd + 1;
    const std::string close = "</" + text.substr(open + 1, nameEnd - open - 1);
    const size_t closeAt = findText(text, close.c_str(), tagEnd, limit);
    if (closeAt == std::string::npos)
        return std::string::npos;
    const size_t closeEnd = text.find('>', closeAt);
    return closeEnd == std::string::npos || closeEnd >= limit ? std::string::npos : closeEnd + 1;
}

// Where the children in text[from, to) stop being common properties: the start of the first
// child that is not one, or to.
size_t leadingCommonEnd(const std::string& text, size_t from, size_t to)
{
    size_t pos = from;
    while (true)
    {
        const size_t open = text.find('<', pos);
        if (open == std::string::npos || open >= to)
            return to;
        size_t nameEnd = open + 1;
        while (nameEnd < to && isNameChar(text[nameEnd]))
            ++nameEnd;
        if (!genicamCommonProperty(std::string_view(text).substr(open + 1, nameEnd - open - 1)))
            return open;
        pos = elementEnd(text, open, nameEnd, to);
        if (pos == std::string::npos)
            return open;
    }
}

// Rewrites the StructReg starting at `reg`, whose closing tag starts at `close`, into the
// MaskedIntReg elements of its entries. Each takes the entry's attributes, then the register's
// leading common properties and the entry's, then the register's other elements and the
// entry's: an entry's elements come after the register's, so they override them.
std::string expandStructReg(const std::string& text, size_t reg, size_t close)
{
    static const char kEntry[] = "<StructEntry";
    static const size_t kEntryLength = sizeof(kEntry) - 1;

    // Searches stay within the StructReg, an entry's within the entry: a register without
    // entries becomes nothing.
    std::string out;
    const size_t tagEnd = text.find('>', reg);
    if (tagEnd == std::string::npos || tagEnd >= close)
        return out;
    const size_t firstEntry = findText(text, kEntry, tagEnd, close);
    if (firstEntry == std::string::npos)
        return out;
    const size_t common = tagEnd + 1;
    const size_t commonLead = leadingCommonEnd(text, common, firstEntry);

    for (size_t entry = firstEntry; entry != std::string::npos;)
    {
        const size_t attrStart = entry + kEntryLength;
        size_t attrEnd = text.find('>', attrStart);
        if (attrEnd == std::string::npos || attrEnd > close)
            attrEnd = close;
        const size_t next = findText(text, kEntry, attrStart, close);
        const size_t entryEnd = next != std::string::npos ? next : close;
        // A self-closing entry has no elements of its own.
        const bool empty = attrEnd > attrStart && attrEnd < close && text[attrEnd - 1] == '/';
        const size_t bodyStart = std::min(attrEnd + 1, entryEnd);
        size_t bodyEnd = empty ? bodyStart : findText(text, "</StructEntry", bodyStart, entryEnd);
        if (bodyEnd == std::string::npos)
            bodyEnd = entryEnd;
        const size_t bodyLead = leadingCommonEnd(text, bodyStart, bodyEnd);

        out += "<MaskedIntReg ";
        out.append(text, attrStart, attrEnd - attrStart - (empty ? 1 : 0));
        out += '>';
        out.append(text, common, commonLead - common);
        out.append(text, bodyStart, bodyLead - bodyStart);
        out.append(text, commonLead, firstEntry - commonLead);
        out.append(text, bodyLead, bodyEnd - bodyLead);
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

void CGenICamParser::preprocessXml(std::string& text)
{
    eraseSpans(text, "<Group", ">");
    eraseSpans(text, "</Group", ">");
    eraseSpans(text, "<!--", "-->");
    expandStructRegs(text);
    // The document holds the text while the nodes are read: no room to spare.
    text.shrink_to_fit();
}
