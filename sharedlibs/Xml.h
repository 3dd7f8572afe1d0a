// CXML: an XML document parsed from memory, walked element by element.
#pragma once

#include "sharedlibs/KxString.h"

#include <cstdint>
#include <memory>
#include <string>

namespace pugi
{
class xml_document;
class xml_node;
struct xml_node_struct;
struct xml_parse_result;
} // namespace pugi

namespace DIVazadeviv
{
namespace System
{

// Position model: a parent element, within it the current element (the main position), and
// within that the current child element. Before the first FindElem the parent is the document
// itself and there is no current element.
class CXML
{
public:
    CXML();
    explicit CXML(const CKxString& text);
    // Parses text in place: the document keeps the text and points into it, so the text is
    // held once.
    explicit CXML(std::string&& text);
    // Parses the caller's text in place: the caller keeps it, unmoved, as long as the
    // document and every text read from it (data, names, attributes) are used.
    struct InPlace
    {
    };
    CXML(std::string& text, InPlace);
    virtual ~CXML();
    CXML(const CXML&) = delete;
    CXML& operator=(const CXML&) = delete;

    // The parser's verdict on the text given to the constructor.
    bool IsWellFormed() const { return wellFormed; }
    // Parser message when the text is not well-formed (with its byte offset), else empty.
    CKxString GetError() const;

    // --- navigation ---
    // Next element at the current level (optionally with the given tag); false when none.
    bool FindElem(const char* tag = nullptr);
    // Next child of the current element (optionally with the given tag); when there is no
    // current element, the first element of the level becomes current first.
    bool FindChildElem(const char* tag = nullptr);
    // Back to before the first element of the document.
    void ResetPos();
    // Back to before the first element of the current level.
    void ResetMainPos();
    // The current element has no current child any more.
    void ResetChildPos();
    // The current child becomes the current element; false without a current element.
    bool IntoElem();
    // Back up to the parent, whose child position is the element just left.
    bool OutOfElem();

    CKxString GetTagName() const;
    CKxString GetChildTagName() const;
    // Attribute of the current element; empty when absent.
    CKxString GetAttrib(const char* name) const;
    // Attribute of the current child; empty when absent.
    CKxString GetChildAttrib(const char* name) const;
    // Text of the current element.
    CKxString GetElemData() const;
    // Number of attributes of the current child and the name/value of one of them.
    int GetChildAttribCount() const;
    CKxString GetChildAttribName(int index) const;
    CKxString GetChildAttribValue(int index) const;

    // --- readers of the current child ---
    CKxString GetAttribute(const char* name) const;
    // Hexadecimal when the text holds "0x"/"0X" (true when a number converts); else decimal
    // (always true; value unchanged when nothing converts).
    bool GetAttributeInt64(const char* name, int64_t& value) const;
    CKxString GetData() const;
    bool GetDataInt(int& value) const;
    bool GetDataFloat(float& value) const;
    bool GetDataDouble(double& value) const;
    bool GetDataInt64(int64_t& value) const;
    // The texts of GetChildTagName and GetData without a copy ("" without a current child);
    // valid while the document lives.
    const char* ChildTagNameText() const;
    const char* DataText() const;
    // The same for GetTagName, GetAttrib and GetAttribute.
    const char* TagNameText() const;
    const char* AttribText(const char* name) const;
    const char* ChildAttribText(const char* name) const;

    // Reads a 64-bit number from text by the rules of GetAttributeInt64.
    static bool TextToInt64(const char* text, int64_t& value);

private:
    struct Position;
    void noteResult(const pugi::xml_parse_result& result);

    std::string ownedText;
    std::unique_ptr<pugi::xml_document> document;
    std::unique_ptr<Position> pos;
    bool wellFormed;
    CKxString error;
};

} // namespace System
} // namespace DIVazadeviv
