// CKxString: the library's internal 8-bit copy-on-write string.
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <string>

// Shared body of CKxString values.
struct CKxStringData
{
    char* buffer;                  // character array, or null
    std::atomic<int32_t> refCount; // strings sharing this body
    uint32_t capacity;             // size of buffer in bytes, terminator included
    uint32_t length;               // characters before the terminator
};

class CKxString
{
public:
    CKxString();
    CKxString(const char* text);
    CKxString(const char* text, int count); // at most count characters; count < 0 takes all
    explicit CKxString(int capacity);
    CKxString(const CKxString& other);
    virtual ~CKxString();

    // Drops the reference to the body; the string has no body afterwards.
    void Release();

    int GetLength() const;
    bool IsEmpty() const;
    const char* GetString() const;
    operator const char*() const { return GetString(); }
    char GetAt(int index) const;

    // A writable buffer of at least minSize bytes owned by this string alone; null when
    // memory runs out (the string is then unchanged).
    char* GetBuffer(int minSize);
    // Terminates the buffer at position (its last byte when position lies outside) and sets
    // the length to the characters before the first zero byte.
    void ReleaseBuffer(int position = -1);

    CKxString& operator=(const CKxString& other);
    CKxString& operator=(const char* text);

    bool Append(const char* text, int count);
    bool Append(const char* text);
    bool Append(char c);
    bool Insert(const char* text, int position, int count);
    bool Insert(const char* text, int position);
    bool Prepend(const char* text);
    bool Prepend(const char* text, int count);
    bool Prepend(char c);

    CKxString& operator+=(const CKxString& other);
    CKxString& operator+=(const char* text);
    CKxString operator+(const CKxString& other) const;
    CKxString operator+(const char* text) const;

    // Removes up to count characters from index; returns the new length.
    int Delete(int index, int count = 1);
    void Empty();
    bool MakeUpper();
    int Replace(const char* oldText, const char* newText);
    bool Format(const char* format, ...) __attribute__((format(printf, 2, 3)));
    bool FormatV(const char* format, va_list args);

    int Find(const char* sub, int start = 0) const;
    int ReverseFind(char c) const;
    int Count(const char* sub) const;
    CKxString Mid(int start, int count = -1) const;
    CKxString Right(int count) const;
    CKxString Tokenize(const CKxString& delimiters, int& position) const;

    bool operator==(const CKxString& other) const;
    bool operator!=(const CKxString& other) const { return !(*this == other); }
    bool operator==(const char* text) const;
    bool operator!=(const char* text) const { return !(*this == text); }
    // Byte-wise order (unsigned bytes), for use as a map key; a string without text sorts as "".
    bool operator<(const CKxString& other) const;

    int ToInt(bool& failed);
    int ToInt();
    int64_t ToInt64(bool& failed);

    // Scans a hexadecimal number as "%llX" does: blanks, an optional sign, an optional "0x"/"0X"
    // that must be followed by a digit, then hex digits (saturating). False when none convert.
    static bool ScanHex(const char* text, uint64_t& value);
    // Value of a hexadecimal digit (either case), -1 for any other character.
    static int HexDigit(char c)
    {
        return c >= '0' && c <= '9'   ? c - '0'
               : c >= 'a' && c <= 'f' ? c - 'a' + 10
               : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                      : -1;
    }

private:
    static CKxStringData* NewBody(uint32_t capacity);
    static void FreeBody(CKxStringData* body);
    bool SetText(const char* text, uint32_t length);
    bool InsertBytes(const char* text, uint32_t count, uint32_t position);

    CKxStringData* body;
};

bool operator==(const char* text, const CKxString& s);
bool operator!=(const char* text, const CKxString& s);
CKxString operator+(const char* text, const CKxString& s);

// printf into a string of any length; empty for a format that fails.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));

namespace std
{
template <> struct hash<CKxString>
{
    size_t operator()(const CKxString& s) const noexcept;
};
} // namespace std
