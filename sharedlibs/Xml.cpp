/*
 * Walks a pugixml tree with a three-level cursor: a parent node, the current element in it and the
 * current child in that. The parsing constructors end in noteResult, which keeps the verdict and
 * puts the cursor before the first element. The Find methods search forward, IntoElem and
 * OutOfElem shift the cursor by one level, and the readers look at the current element or child
 * without moving it. Results of type const char* point into the parsed tree and share its
 * lifetime.
 */
#include "sharedlibs/Xml.h"

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <pugixml.hpp>
#include <string>

namespace DIVazadeviv
{
namespace System
{

// A null pugixml handle stands for "none" at a level; nextElement then starts at the first node of
// that level.
struct CXML::Position
{
    pugi::xml_node parent;
    pugi::xml_node current;
    pugi::xml_node child;
};

namespace
{

// The type test skips comments and text, so the cursor stops on elements only; a null tag accepts
// every element.
bool tagMatches(const pugi::xml_node& node, const char* tag)
{
    return node.type() == pugi::node_element && (!tag || strcmp(node.name(), tag) == 0);
}

// With children a, b, a, a search for "a" after the first one passes b and returns the third. A
// null result means no match, and the callers then leave their position alone.
pugi::xml_node nextElement(const pugi::xml_node& parent, const pugi::xml_node& after,
                           const char* tag)
{
    pugi::xml_node n = after ? after.next_sibling() : parent.first_child();
    for (; n; n = n.next_sibling())
    {
        if (tagMatches(n, tag))
            return n;
    }
    return pugi::xml_node();
}

// Numbers in descriptions use "." whatever the process locale says.
locale_t cLocale()
{
    // Created on first use, once even when threads race to it, and kept until the process ends.
    static locale_t loc = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
    return loc;
}

// Text that is an element's first child is kept in the element itself, not in a node of its
// own: the readers only ever ask an element for its text.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_embed_pcdata;

} // namespace

CXML::CXML() : document(new pugi::xml_document), pos(new Position), wellFormed(false) {}

CXML::CXML(const CKxString& text) : CXML()
{
    // pugixml copies the bytes here, so text may go once the constructor returns.
    const char* data = text.GetString();
    size_t length = size_t(text.GetLength());
    pugi::xml_parse_result result =
        document->load_buffer(data ? data : "", length, kParseOptions, pugi::encoding_auto);
    noteResult(result);
}

CXML::CXML(std::string&& text) : CXML()
{
    // Parsing in place leaves names and values pointing into the buffer, so the text moves to its
    // final home first. ownedText is declared before document and therefore outlives it.
    ownedText = std::move(text);
    pugi::xml_parse_result result = document->load_buffer_inplace(
        &ownedText[0], ownedText.size(), kParseOptions, pugi::encoding_auto);
    noteResult(result);
}

CXML::CXML(std::string& text, InPlace) : CXML()
{
    pugi::xml_parse_result result =
        document->load_buffer_inplace(&text[0], text.size(), kParseOptions, pugi::encoding_auto);
    noteResult(result);
}

void CXML::noteResult(const pugi::xml_parse_result& result)
{
    wellFormed = bool(result);
    if (!wellFormed)
        error.Format("%s at offset %lld", result.description(), (long long)result.offset);
    ResetPos();
}

// Defined here because the header knows pugi::xml_document and Position only as incomplete types,
// which unique_ptr cannot delete.
CXML::~CXML() = default;

CKxString CXML::GetError() const
{
    return error;
}

// The old child belonged to the element being left, so it is dropped on success.
bool CXML::FindElem(const char* tag)
{
    pugi::xml_node n = nextElement(pos->parent, pos->current, tag);
    if (!n)
        return false;
    pos->current = n;
    pos->child = pugi::xml_node();
    return true;
}

bool CXML::FindChildElem(const char* tag)
{
    // With no current element, the next one of the level is taken whatever its tag, and stays
    // current even if the child search then fails.
    if (!pos->current && !FindElem())
        return false;
    pugi::xml_node n = nextElement(pos->current, pos->child, tag);
    if (!n)
        return false;
    pos->child = n;
    return true;
}

void CXML::ResetPos()
{
    pos->parent = *document;
    pos->current = pugi::xml_node();
    pos->child = pugi::xml_node();
}

void CXML::ResetMainPos()
{
    pos->current = pugi::xml_node();
    pos->child = pugi::xml_node();
}

void CXML::ResetChildPos()
{
    pos->child = pugi::xml_node();
}

// A missing child is allowed: from (document, root, none) the cursor becomes (root, none, none),
// and FindElem starts at root's first child.
bool CXML::IntoElem()
{
    if (!pos->current)
        return false;
    pos->parent = pos->current;
    pos->current = pos->child;
    pos->child = pugi::xml_node();
    return true;
}

bool CXML::OutOfElem()
{
    // The document node is not an element, so the top level cannot be left.
    if (!pos->parent || pos->parent.type() != pugi::node_element)
        return false;
    pos->child = pos->current;
    pos->current = pos->parent;
    pos->parent = pos->parent.parent();
    return true;
}

CKxString CXML::GetTagName() const
{
    return pos->current ? CKxString(pos->current.name()) : CKxString();
}

CKxString CXML::GetChildTagName() const
{
    return pos->child ? CKxString(pos->child.name()) : CKxString();
}

const char* CXML::ChildTagNameText() const
{
    return pos->child ? pos->child.name() : "";
}

const char* CXML::TagNameText() const
{
    return pos->current ? pos->current.name() : "";
}

const char* CXML::AttribText(const char* name) const
{
    // pugixml gives "" for a missing attribute, so absent and empty look the same.
    return pos->current && name ? pos->current.attribute(name).value() : "";
}

const char* CXML::ChildAttribText(const char* name) const
{
    return pos->child && name ? pos->child.attribute(name).value() : "";
}

CKxString CXML::GetAttrib(const char* name) const
{
    if (!pos->current || !name)
        return CKxString();
    return CKxString(pos->current.attribute(name).value());
}

CKxString CXML::GetChildAttrib(const char* name) const
{
    if (!pos->child || !name)
        return CKxString();
    return CKxString(pos->child.attribute(name).value());
}

CKxString CXML::GetElemData() const
{
    return pos->current ? CKxString(pos->current.text().get()) : CKxString();
}

int CXML::GetChildAttribCount() const
{
    int n = 0;
    for (pugi::xml_attribute a = pos->child.first_attribute(); a; a = a.next_attribute())
        ++n;
    return n;
}

namespace
{

pugi::xml_attribute attributeAt(const pugi::xml_node& node, int index)
{
    pugi::xml_attribute a = node.first_attribute();
    for (int i = 0; a && i < index; ++i)
        a = a.next_attribute();
    // A negative index skips the loop and would yield the first attribute; one past the end has
    // already become null.
    return index < 0 ? pugi::xml_attribute() : a;
}

} // namespace

CKxString CXML::GetChildAttribName(int index) const
{
    pugi::xml_attribute a = attributeAt(pos->child, index);
    return a ? CKxString(a.name()) : CKxString();
}

CKxString CXML::GetChildAttribValue(int index) const
{
    pugi::xml_attribute a = attributeAt(pos->child, index);
    return a ? CKxString(a.value()) : CKxString();
}

CKxString CXML::GetAttribute(const char* name) const
{
    return GetChildAttrib(name);
}

bool CXML::TextToInt64(const char* text, int64_t& value)
{
    if (!text)
        return true;
    // The prefix counts anywhere in the text, not just at its start.
    if (strstr(text, "0x") || strstr(text, "0X"))
    {
        uint64_t v = 0;
        if (!CKxString::ScanHex(text, v))
            return false;
        // Values from 2^63 up turn negative: 0xFFFFFFFFFFFFFFFF gives -1.
        value = int64_t(v);
        return true;
    }
    char* end = nullptr;
    // Trailing text is ignored ("12ms" gives 12) and an overflow is clamped to the nearest limit.
    long long v = strtoll(text, &end, 10);
    if (end != text)
        value = int64_t(v);
    return true;
}

bool CXML::GetAttributeInt64(const char* name, int64_t& value) const
{
    return TextToInt64(ChildAttribText(name), value);
}

CKxString CXML::GetData() const
{
    return pos->child ? CKxString(pos->child.text().get()) : CKxString();
}

const char* CXML::DataText() const
{
    return pos->child ? pos->child.text().get() : "";
}

bool CXML::GetDataInt(int& value) const
{
    // The low 32 bits of the number; 0 when nothing converts.
    int64_t v = 0;
    TextToInt64(DataText(), v);
    // 4294967297 gives 1 and 0xFFFFFFFF gives -1.
    value = int(uint32_t(v));
    return true;
}

bool CXML::GetDataFloat(float& value) const
{
    CKxString data = GetData();
    const char* text = data.GetString();
    char* end = nullptr;
    float v = strtof_l(text ? text : "", &end, cLocale());
    // Text without a number keeps the caller's value, whereas GetDataDouble stores 0 then.
    if (end != text)
        value = v;
    return true;
}

bool CXML::GetDataDouble(double& value) const
{
    value = strtod_l(DataText(), nullptr, cLocale());
    return true;
}

bool CXML::GetDataInt64(int64_t& value) const
{
    return TextToInt64(DataText(), value);
}

} // namespace System
} // namespace DIVazadeviv
