/*
 * Implements a byte string whose copies share one reference-counted body until one of them is
 * changed. SetText, InsertBytes, Delete and MakeUpper ask GetBuffer for writable memory, and
 * GetBuffer first gives the string a body of its own if others share it. Assignment from text,
 * Format and Replace end in SetText, while the Append, Insert and Prepend family ends in
 * InsertBytes. Length excludes the terminating zero and capacity includes it. A null body (failed
 * allocation or Release) and a body without a buffer both count as empty, so methods test for them
 * before touching bytes.
 */
#include "sharedlibs/KxString.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <string_view>

namespace
{

// Tells whether p points into the body's own memory. The whole capacity counts, not just the
// length, since a reallocation would invalidate any pointer into it.
bool inside(const char* p, const CKxStringData* body)
{
    return body && body->buffer && p >= body->buffer && p < body->buffer + body->capacity;
}

// A negative count means up to the terminating zero; otherwise count is an upper bound, so ("abc",
// 10) gives 3 and ("abcdef", 3) gives 3. Oversized lengths saturate instead of wrapping, so that
// the callers' range checks still refuse them.
uint32_t boundedLength(const char* text, int count)
{
    if (!text)
        return 0;
    size_t n = count < 0 ? strlen(text) : strnlen(text, static_cast<size_t>(count));
    return n > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(n);
}

} // namespace

// Returns a body with one reference, owned by the caller, or null when memory runs out. Capacity 0
// makes a body without a buffer, for which GetString returns null; capacity 1 holds an empty,
// terminated text.
CKxStringData* CKxString::NewBody(uint32_t capacity)
{
    CKxStringData* b = new (std::nothrow) CKxStringData;
    if (!b)
        return nullptr;
    b->refCount.store(1);
    b->length = 0;
    b->capacity = 0;
    b->buffer = nullptr;
    if (capacity > 0)
    {
        // Comes from malloc because GetBuffer grows it with realloc and FreeBody returns it with
        // free.
        b->buffer = static_cast<char*>(malloc(capacity));
        if (!b->buffer)
        {
            delete b;
            return nullptr;
        }
        b->buffer[0] = 0;
        b->capacity = capacity;
    }
    return b;
}

// Gives up one reference; whoever drops the last one frees the memory. The acquire-release order
// makes the other owners' earlier accesses complete before the body is deleted.
void CKxString::FreeBody(CKxStringData* b)
{
    if (b && b->refCount.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        free(b->buffer);
        delete b;
    }
}

CKxString::CKxString() : body(NewBody(1)) {}

CKxString::CKxString(const char* text) : CKxString(text, -1) {}

// Copies at most count bytes and stops early at a terminating zero. Null text gives an empty
// string. If the allocation fails, body stays null.
CKxString::CKxString(const char* text, int count) : body(nullptr)
{
    uint32_t n = boundedLength(text, count);
    if (n >= uint32_t(INT32_MAX))
        n = 0; // beyond the string's length range: refused
    body = NewBody(n + 1);
    if (body && n > 0)
    {
        memcpy(body->buffer, text, n);
        body->buffer[n] = 0;
        body->length = n;
    }
}

// Reserves capacity bytes, terminator included, and starts empty: a capacity of 10 has room for 9
// characters.
CKxString::CKxString(int capacity) : body(NewBody(capacity > 0 ? uint32_t(capacity) : 1u)) {}

// Shares the other string's body instead of copying text. Relaxed order is enough for the
// increment, as the source's own reference keeps the body alive meanwhile.
CKxString::CKxString(const CKxString& other) : body(other.body)
{
    if (body)
        body->refCount.fetch_add(1, std::memory_order_relaxed);
    else
        body = NewBody(0);
}

CKxString::~CKxString()
{
    Release();
}

void CKxString::Release()
{
    FreeBody(body);
    body = nullptr;
}

int CKxString::GetLength() const
{
    return body ? static_cast<int>(body->length) : 0;
}

bool CKxString::IsEmpty() const
{
    return !body || body->length == 0;
}

const char* CKxString::GetString() const
{
    return body ? body->buffer : nullptr;
}

char CKxString::GetAt(int index) const
{
    if (!body || !body->buffer || index < 0 || uint32_t(index) >= body->length)
        return 0;
    return body->buffer[index];
}

// Makes this string the sole owner of a buffer of at least minSize bytes, terminator included, and
// keeps the current text. Returns null on failed allocation, with the old text intact. Code that
// writes through the pointer itself must call ReleaseBuffer afterwards, since length isn't updated
// here.
char* CKxString::GetBuffer(int minSize)
{
    uint32_t want = minSize > 0 ? uint32_t(minSize) : 1u;
    if (!body)
    {
        body = NewBody(want);
        return body ? body->buffer : nullptr;
    }
    // A shared body is copied rather than edited, or the change would show in the other strings.
    // The copy takes the larger of the two sizes, so the old text and its terminator still fit.
    if (body->refCount.load(std::memory_order_acquire) > 1)
    {
        CKxStringData* copy = NewBody(std::max(body->capacity, want));
        if (!copy)
            return nullptr;
        if (body->buffer)
        {
            memcpy(copy->buffer, body->buffer, body->length);
            copy->length = body->length;
        }
        copy->buffer[copy->length] = 0;
        FreeBody(body);
        body = copy;
        return body->buffer;
    }
    if (!body->buffer)
    {
        body->buffer = static_cast<char*>(malloc(want));
        if (!body->buffer)
            return nullptr;
        body->buffer[0] = 0;
        body->capacity = want;
        body->length = 0;
    }
    else if (body->capacity < want)
    {
        // The result goes to a separate pointer because a failed realloc leaves the old block
        // valid and still owned by body.
        char* grown = static_cast<char*>(realloc(body->buffer, want));
        if (!grown)
            return nullptr;
        body->buffer = grown;
        body->capacity = want;
    }
    return body->buffer;
}

// Ends direct writing into the buffer: terminates the text at position and measures the length
// again. A negative or too large position puts the zero in the last byte, so an earlier zero
// decides: "abc" in 8 bytes keeps length 3 with -1 and becomes "ab" with 2. It writes without
// checking for sharing, so GetBuffer must come first.
void CKxString::ReleaseBuffer(int position)
{
    if (!body || !body->buffer || body->capacity == 0)
        return;
    uint32_t pos = (position < 0 || uint32_t(position) >= body->capacity) ? body->capacity - 1
                                                                          : uint32_t(position);
    body->buffer[pos] = 0;
    body->length = static_cast<uint32_t>(strlen(body->buffer));
}

// Replaces the whole text with length bytes. On failure it returns false and the old text stays.
bool CKxString::SetText(const char* text, uint32_t length)
{
    // Text from this string's own buffer is copied first, as GetBuffer may move or free that
    // memory. The second call gets a pointer outside the buffer, so the recursion ends there.
    if (inside(text, body))
    {
        std::string copy(text, length);
        return SetText(copy.data(), length);
    }
    if (length >= uint32_t(INT32_MAX))
        return false;
    char* buf = GetBuffer(int(length + 1));
    if (!buf)
        return false;
    memcpy(buf, text, length);
    buf[length] = 0;
    body->length = length;
    return true;
}

// Opens a gap of count bytes at position and fills it. Callers must pass a position no greater
// than the current length.
bool CKxString::InsertBytes(const char* text, uint32_t count, uint32_t position)
{
    if (inside(text, body))
    {
        std::string copy(text, count);
        return InsertBytes(copy.data(), count, position);
    }
    uint32_t oldLength = body ? body->length : 0;
    // Added in 64 bits so the sum can't wrap. The limit keeps length plus terminator within the
    // int that GetBuffer takes.
    if (uint64_t(oldLength) + count >= uint64_t(INT32_MAX))
        return false;
    char* buf = GetBuffer(int(oldLength + count + 1));
    if (!buf)
        return false;
    // The extra byte moves the terminator along with the tail. Inserting 2 bytes at position 1 of
    // "abc" moves 3 bytes: "b", "c" and the zero.
    memmove(buf + position + count, buf + position, oldLength - position + 1);
    memcpy(buf + position, text, count);
    body->length = oldLength + count;
    return true;
}

// Takes a reference to the new body before giving up the old one. Strings that already share a
// body are left alone.
CKxString& CKxString::operator=(const CKxString& other)
{
    if (this == &other || body == other.body)
        return *this;
    CKxStringData* b = other.body;
    if (b)
        b->refCount.fetch_add(1, std::memory_order_relaxed);
    else
        b = NewBody(0);
    Release();
    body = b;
    return *this;
}

// Null leaves the string unchanged; it doesn't empty it.
CKxString& CKxString::operator=(const char* text)
{
    if (text)
        SetText(text, static_cast<uint32_t>(strlen(text)));
    return *this;
}

// A negative count appends the whole text. Null text or a count of 0 returns false, while an empty
// text is a success that changes nothing.
bool CKxString::Append(const char* text, int count)
{
    if (!text || count == 0)
        return false;
    uint32_t n = boundedLength(text, count);
    if (n == 0)
        return true;
    return InsertBytes(text, n, body ? body->length : 0);
}

bool CKxString::Append(const char* text)
{
    return Append(text, -1);
}

bool CKxString::Append(char c)
{
    if (c == 0)
        return false;
    return Append(&c, 1);
}

// Position may equal the length, which appends; anything beyond it is refused.
bool CKxString::Insert(const char* text, int position, int count)
{
    if (!text || count == 0 || position < 0 || position > GetLength())
        return false;
    uint32_t n = boundedLength(text, count);
    if (n == 0)
        return true;
    return InsertBytes(text, n, uint32_t(position));
}

bool CKxString::Insert(const char* text, int position)
{
    return Insert(text, position, -1);
}

bool CKxString::Prepend(const char* text)
{
    return Insert(text, 0, -1);
}

bool CKxString::Prepend(const char* text, int count)
{
    return Insert(text, 0, count);
}

bool CKxString::Prepend(char c)
{
    if (c == 0)
        return false;
    return Insert(&c, 0, 1);
}

// An empty string takes over the other's body without copying bytes. Appending a string to itself
// works because InsertBytes copies text that lies in its own buffer.
CKxString& CKxString::operator+=(const CKxString& other)
{
    if (IsEmpty())
        return *this = other;
    if (other.body && other.body->buffer)
        InsertBytes(other.body->buffer, other.body->length, body->length);
    return *this;
}

CKxString& CKxString::operator+=(const char* text)
{
    if (IsEmpty())
        return *this = text;
    Append(text);
    return *this;
}

CKxString CKxString::operator+(const CKxString& other) const
{
    CKxString result(GetString(), GetLength());
    if (other.body && other.body->buffer)
        result.Append(other.body->buffer, int(other.body->length));
    return result;
}

CKxString CKxString::operator+(const char* text) const
{
    CKxString result(GetString(), GetLength());
    result.Append(text);
    return result;
}

// Returns the resulting length, which is the old one if nothing was removed. The count is cut to
// what follows index: Delete(4, 10) on "abcdef" removes 2 bytes, moves just the terminator and
// returns 4.
int CKxString::Delete(int index, int count)
{
    int length = GetLength();
    if (index < 0 || index >= length || count <= 0)
        return length;
    int n = std::min(count, length - index);
    char* buf = GetBuffer(0);
    if (!buf)
        return length;
    memmove(buf + index, buf + index + n, size_t(length - index - n + 1));
    body->length = uint32_t(length - n);
    return int(body->length);
}

void CKxString::Empty()
{
    if (!body)
        return;
    // A sole owner keeps its buffer for reuse. A shared body must stay as it is for the others, so
    // this string leaves it and gets a new one without a buffer.
    if (body->refCount.load(std::memory_order_acquire) == 1)
    {
        if (body->buffer)
            body->buffer[0] = 0;
        body->length = 0;
        return;
    }
    Release();
    body = NewBody(0);
}

// Changes ASCII a to z and leaves other bytes alone, whatever the locale. Returns false for an
// empty string.
bool CKxString::MakeUpper()
{
    if (IsEmpty())
        return false;
    char* buf = GetBuffer(0);
    if (!buf)
        return false;
    for (uint32_t i = 0; i < body->length; ++i)
    {
        if (buf[i] >= 'a' && buf[i] <= 'z')
            buf[i] = char(buf[i] - 'a' + 'A');
    }
    return true;
}

// Returns the number of replacements, or 0 with the text unchanged if an argument is null or
// empty, nothing matches or the result can't be stored.
int CKxString::Replace(const char* oldText, const char* newText)
{
    if (IsEmpty() || !oldText || !newText || !*oldText || !*newText)
        return 0;
    // The text is rewritten in a separate copy, so that hits made of replaced text and the
    // original tail can never outgrow a reservation.
    const size_t o = strlen(oldText);
    const size_t m = strlen(newText);
    std::string text(body->buffer, body->length);
    std::string oldCopy(oldText, o);
    std::string newCopy(newText, m);
    int hits = 0;
    size_t pos = 0;
    for (;;)
    {
        size_t p = text.find(oldCopy, pos);
        if (p == std::string::npos)
            break;
        text.replace(p, o, newCopy);
        ++hits;
        // The search resumes one byte after the hit, plus the growth if the new text is longer.
        // With equal lengths it can therefore match replaced text: "aa" to "ba" turns "aaa" into
        // "baa", then "bba", for 2 hits. With "a" to "aa" the growth skips the inserted text, so
        // the loop ends.
        pos = (m <= o) ? p + 1 : p + (m - o) + 1;
    }
    if (hits == 0)
        return 0;
    if (!SetText(text.data(), static_cast<uint32_t>(text.size())))
        return 0;
    return hits;
}

bool CKxString::Format(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    bool result = FormatV(format, args);
    va_end(args);
    return result;
}

// Replaces the text with the formatted result. An error or an empty result empties the string and
// returns false.
bool CKxString::FormatV(const char* format, va_list args)
{
    if (!format)
        return false;
    char small[256];
    va_list copy;
    // The first vsnprintf uses up its argument list, so it works on a copy and args stays fresh
    // for the second pass.
    va_copy(copy, args);
    int n = vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n <= 0)
    {
        SetText("", 0);
        return false;
    }
    // Formatted into a separate buffer first: an argument may point into this string.
    if (size_t(n) < sizeof small)
        return SetText(small, uint32_t(n));
    // Reached from 256 characters on, when the terminator no longer fits in small; the extra byte
    // is for that terminator.
    std::string big(size_t(n) + 1, '\0');
    vsnprintf(&big[0], big.size(), format, args);
    return SetText(big.data(), uint32_t(n));
}

// Returns the index from the start of the string, not from start, or -1. A negative start searches
// from 0.
int CKxString::Find(const char* sub, int start) const
{
    if (IsEmpty() || !body->buffer || !sub || !*sub)
        return -1;
    if (start < 0)
        start = 0;
    if (uint32_t(start) >= body->length)
        return -1;
    const char* hit = strstr(body->buffer + start, sub);
    return hit ? int(hit - body->buffer) : -1;
}

int CKxString::ReverseFind(char c) const
{
    if (IsEmpty() || !body->buffer || c == 0)
        return -1;
    for (int i = int(body->length) - 1; i >= 0; --i)
    {
        if (body->buffer[i] == c)
            return i;
    }
    return -1;
}

// Counts overlapping hits, as the search moves on by one byte: "aa" occurs 3 times in "aaaa".
int CKxString::Count(const char* sub) const
{
    if (IsEmpty() || !body->buffer || !sub || !*sub)
        return 0;
    int n = 0;
    for (const char* p = strstr(body->buffer, sub); p; p = strstr(p + 1, sub))
        ++n;
    return n;
}

// A count of -1 takes the rest. A count beyond the end isn't shortened but gives an empty string:
// on "abcdef", Mid(4, -1) is "ef" and Mid(4, 3) is empty.
CKxString CKxString::Mid(int start, int count) const
{
    int length = GetLength();
    if (IsEmpty() || !body->buffer || start < 0 || start >= length || count == 0 || count < -1)
        return CKxString();
    if (count == -1)
        count = length - start;
    if (count > length - start)
        return CKxString();
    return CKxString(body->buffer + start, count);
}

CKxString CKxString::Right(int count) const
{
    int length = GetLength();
    if (count >= length)
        return *this;
    if (count <= 0 || !body->buffer)
        return CKxString();
    return CKxString(body->buffer + (length - count), count);
}

// Returns the next token and moves position past the delimiter after it; start with 0 and stop
// once position is -1. Runs of delimiters yield no empty tokens: "a,,b" split at "," gives "a"
// with position 2, "b" with position 5, then an empty string with -1.
CKxString CKxString::Tokenize(const CKxString& delimiters, int& position) const
{
    if (position < 0 || delimiters.IsEmpty() || !delimiters.GetString())
    {
        position = -1;
        return CKxString();
    }
    const char* delims = delimiters.GetString();
    int length = GetLength();
    const char* buf = GetString();
    int pos = position;
    while (pos < length && strchr(delims, buf[pos]))
        ++pos;
    if (pos >= length)
    {
        position = -1;
        return CKxString();
    }
    int start = pos;
    while (pos < length && !strchr(delims, buf[pos]))
        ++pos;
    position = pos + 1;
    return CKxString(buf + start, pos - start);
}

bool CKxString::operator==(const CKxString& other) const
{
    if (this == &other || body == other.body)
        return true;
    // Compared by length, so a missing body, a missing buffer and an empty text are equal. Past
    // these checks both lengths are above 0 and both buffers exist.
    if (IsEmpty())
        return other.GetLength() == 0;
    if (other.IsEmpty() || body->length != other.body->length)
        return false;
    return memcmp(body->buffer, other.body->buffer, body->length) == 0;
}

bool CKxString::operator==(const char* text) const
{
    if (!body || !body->buffer)
        return false;
    size_t n = text ? strlen(text) : 0;
    if (n != body->length)
        return false;
    return n == 0 || memcmp(body->buffer, text, n) == 0;
}

// Orders by unsigned byte values; if one text is the start of the other, the shorter comes first,
// so "ab" is less than "abc".
bool CKxString::operator<(const CKxString& other) const
{
    size_t a = size_t(GetLength());
    size_t b = size_t(other.GetLength());
    int c = (a && b) ? memcmp(GetString(), other.GetString(), std::min(a, b)) : 0;
    return c < 0 || (c == 0 && a < b);
}

namespace
{

bool containsText(const char* buf, const char* sub)
{
    return buf && strstr(buf, sub) != nullptr;
}

long long decimalValue(const char* buf)
{
    return buf ? strtoll(buf, nullptr, 10) : 0;
}

} // namespace

// Reads hex digits after optional white space, a sign and an optional 0x, and stops at the first
// other character. Returns false with value 0 if no digit is found.
bool CKxString::ScanHex(const char* text, uint64_t& value)
{
    value = 0;
    if (!text)
        return false;
    const char* p = text;
    while (*p == ' ' || (*p >= '\t' && *p <= '\r'))
        ++p;
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X'))
        p += 2;
    if (HexDigit(*p) < 0)
        return false;
    uint64_t v = 0;
    for (; HexDigit(*p) >= 0; ++p)
    {
        // Once another digit would overflow, the value sticks at the maximum for all further
        // digits.
        if (v > (UINT64_MAX >> 4))
            v = UINT64_MAX;
        else
            v = (v << 4) | uint64_t(HexDigit(*p));
    }
    // Negation wraps in two's complement, so "-0x10" becomes -16 after the callers' casts to
    // signed types.
    value = negative ? uint64_t(0) - v : v;
    return true;
}

int CKxString::ToInt(bool& failed)
{
    failed = false;
    const char* buf = GetString();
    if (containsText(buf, "0x") || containsText(buf, "0X"))
    {
        uint64_t value = 0;
        if (!ScanHex(buf, value))
        {
            failed = true;
            return 0;
        }
        // Keeps the low 32 bits, so "0xFFFFFFFF" gives -1.
        return int(uint32_t(value));
    }
    return int(decimalValue(buf));
}

int CKxString::ToInt()
{
    const char* buf = GetString();
    if (containsText(buf, "0x") || containsText(buf, "0X"))
    {
        // Changes this string's own text to upper case. MakeUpper may replace the buffer, so
        // GetString is called again instead of using buf.
        MakeUpper();
        uint64_t value = 0;
        ScanHex(GetString(), value);
        return int(uint32_t(value));
    }
    return int(decimalValue(buf));
}

int64_t CKxString::ToInt64(bool& failed)
{
    failed = false;
    const char* buf = GetString();
    if (containsText(buf, "0x") || containsText(buf, "0X"))
    {
        MakeUpper();
        uint64_t value = 0;
        if (!ScanHex(GetString(), value))
        {
            failed = true;
            return 0;
        }
        return int64_t(value);
    }
    if (!buf)
    {
        failed = true;
        return 0;
    }
    char* end = nullptr;
    long long value = strtoll(buf, &end, 10);
    // strtoll leaves end at the start when it finds no number, which tells such text from a real
    // 0.
    if (end == buf)
    {
        failed = true;
        return 0;
    }
    return int64_t(value);
}

bool operator==(const char* text, const CKxString& s)
{
    return s == text;
}

bool operator!=(const char* text, const CKxString& s)
{
    return s != text;
}

// Null text counts as empty; the result then shares the body of s.
CKxString operator+(const char* text, const CKxString& s)
{
    CKxString result(text);
    result += s;
    return result;
}

// A string without a buffer hashes like an empty one, as a hash must agree with operator==, which
// treats them as equal.
size_t std::hash<CKxString>::operator()(const CKxString& s) const noexcept
{
    const char* p = s.GetString();
    return std::hash<std::string_view>()(p ? std::string_view(p, size_t(s.GetLength()))
                                           : std::string_view());
}

std::string formatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    // Measures without writing, on a copy of the arguments, so the string is allocated once at its
    // exact size. An error or empty result gives an empty string.
    const int length = vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0)
        vsnprintf(&text[0], text.size() + 1, format, args);
    va_end(args);
    return text;
}
