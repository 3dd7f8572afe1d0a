/*
 * Backs KXAPI2::String with a std::string on the heap. Each constructor allocates one, the
 * destructor deletes it and copying duplicates the characters, so two strings share no storage. A
 * null C string counts as empty text in construction, assignment and comparison.
 */
#include "tlconsumer/include/KXAPI2String.h"

#include <cstring>
#include <stdexcept>

namespace KXAPI2
{

namespace
{

size_t checkedCount(int n)
{
    if (n < 0)
        throw std::length_error("KXAPI2::String: negative length");
    return size_t(n);
}

} // namespace

String::String() : text(new std::string) {}

String::String(const char& c) : text(new std::string(1, c)) {}

String::String(const char& c, int n) : text(new std::string(checkedCount(n), c)) {}

String::String(const char* s) : text(new std::string(s ? s : "")) {}

// A negative n throws even when s is null, because the count is checked first. Otherwise exactly n
// characters are copied, zero bytes included, so s must hold at least that many.
String::String(const char* s, int n)
    : text(checkedCount(n) == 0 || !s ? new std::string : new std::string(s, size_t(n)))
{
}

String::String(const String& other) : text(new std::string(*other.text)) {}

String::~String()
{
    delete text;
}

String& String::operator=(char& c)
{
    text->assign(1, c);
    return *this;
}

String& String::operator=(const String& other)
{
    if (this != &other)
        *text = *other.text;
    return *this;
}

String& String::operator=(const char* s)
{
    set(s);
    return *this;
}

void String::set(const char* s)
{
    if (!s)
        text->clear();
    else
        text->assign(s); // s may point into this text: assign copes with that
}

const char* String::get() const
{
    return text->c_str();
}

String::operator const char*() const
{
    return text->c_str();
}

// Gives write access to the owned characters; the pointer lasts only until the text is changed or
// destroyed.
String::operator char*()
{
    return &(*text)[0];
}

int String::size() const
{
    return int(text->size());
}

bool String::operator==(const String& other) const
{
    return *text == *other.text;
}

bool String::operator!=(const String& other) const
{
    return !(*this == other);
}

bool String::operator==(const char* s) const
{
    // strcmp stops at the first zero byte, so a text of a, zero, b equals "a" here, though the two
    // differ when compared as String objects.
    return strcmp(text->c_str(), s ? s : "") == 0;
}

bool String::operator!=(const char* s) const
{
    return !(*this == s);
}

bool String::operator<(const String& other) const
{
    // std::string compares through char_traits<char>, which compares bytes as unsigned.
    return text->compare(*other.text) < 0;
}

} // namespace KXAPI2
