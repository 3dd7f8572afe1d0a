// KXAPI2::String: the text type of the library's public interface. Its text is always made,
// copied and freed by the library.
#pragma once

#include "KxExport.h"

#include <string>

namespace KXAPI2
{

class KXAPI2_API String
{
public:
    String();
    // One byte c (also when c is NUL: length 1).
    explicit String(const char& c);
    // n copies of c; a negative n throws std::length_error.
    String(const char& c, int n);
    // Copy of a NUL-terminated text; null gives the empty text.
    String(const char* s);
    // The first n bytes at s, NUL bytes included; a negative n throws std::length_error.
    String(const char* s, int n);
    String(const String& other);
    ~String();

    String& operator=(char& c);
    String& operator=(const String& other);
    String& operator=(const char* s);
    void set(const char* s);

    const char* get() const;
    operator const char*() const;
    // Writable in place (bytes up to the length; the length does not change).
    operator char*();
    int size() const;

    bool operator==(const String& other) const;
    bool operator!=(const String& other) const;
    // C-string comparison up to the first NUL; null compares as the empty text.
    bool operator==(const char* s) const;
    bool operator!=(const char* s) const;
    // Byte-wise order, bytes unsigned; a prefix sorts first.
    bool operator<(const String& other) const;

private:
    std::string* text;
};

// Order of list keys.
struct KXAPI2_API StringLess
{
    bool operator()(const String& a, const String& b) const { return a < b; }
};

} // namespace KXAPI2
