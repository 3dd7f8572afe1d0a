// Reading the elements of a description into nodes.
#include "tlconsumer/genicam/GenICamParser.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "sharedlibs/KxString.h"
#include "sharedlibs/Xml.h"
#include "tlconsumer/genicam/TextTable.h"

using DIVazadeviv::System::CXML;

namespace
{

// Child element tags the readers know.
enum class Tag : uint8_t
{
    // Sits outside the common range and has value 0, so pendingTag needs -1, not 0, to mean that
    // no child is waiting.
    Unknown,
    // common
    Extension,
    // isCommon() tests the range from Extension through ImposedAccessMode, so the order here
    // carries meaning. A new common tag goes between those two and also needs a row in tagOf() and
    // a case in readCommonProperty(). A tag of one kind placed inside the range would be taken by
    // the common reader before its own reader sees it.
    ToolTip,
    Description,
    DisplayName,
    Visibility,
    EventID,
    pIsImplemented,
    pIsAvailable,
    pIsLocked,
    pAlias,
    ImposedAccessMode,
    // register
    Address,
    IntSwissKnife,
    pAddress,
    Length,
    pLength,
    pPort,
    AccessMode,
    Cachable,
    pInvalidator,
    Sign,
    Endianess,
    Representation,
    pSelected,
    // kinds
    Unit,
    Bit,
    LSB,
    MSB,
    pFeature,
    Value,
    Min,
    Max,
    Inc,
    ValueDefault,
    pValue,
    pMin,
    pMax,
    pInc,
    pIndex,
    pValueDefault,
    pValueCopy,
    ValueIndexed,
    pValueIndexed,
    DisplayPrecision,
    OnValue,
    OffValue,
    CommandValue,
    pCommandValue,
    EnumEntry,
    pEnumEntry,
    Symbolic,
    pVariable,
    Formula,
    FormulaTo,
    FormulaFrom,
    Constant,
    Expression,
    ChunkID,
};

// Looks a child's tag up by its exact text. An enumerator without a row in this table is never
// returned, so its cases in the readers would not run; text that is not listed gives Tag::Unknown,
// which the readers pass over.
Tag tagOf(std::string_view text)
{
    // Never destroyed, as the readers' table: handlers may parse while the process exits.
    static const TextTable<Tag>* const table = new TextTable<Tag>{
        {"Extension", Tag::Extension},
        {"ToolTip", Tag::ToolTip},
        {"Description", Tag::Description},
        {"DisplayName", Tag::DisplayName},
        {"Visibility", Tag::Visibility},
        {"EventID", Tag::EventID},
        {"pIsImplemented", Tag::pIsImplemented},
        {"pIsAvailable", Tag::pIsAvailable},
        {"pIsLocked", Tag::pIsLocked},
        {"pAlias", Tag::pAlias},
        {"ImposedAccessMode", Tag::ImposedAccessMode},
        {"Address", Tag::Address},
        {"IntSwissKnife", Tag::IntSwissKnife},
        {"pAddress", Tag::pAddress},
        {"Length", Tag::Length},
        {"pLength", Tag::pLength},
        {"pPort", Tag::pPort},
        {"AccessMode", Tag::AccessMode},
        {"Cachable", Tag::Cachable},
        {"pInvalidator", Tag::pInvalidator},
        {"Sign", Tag::Sign},
        {"Endianess", Tag::Endianess},
        {"Representation", Tag::Representation},
        {"pSelected", Tag::pSelected},
        {"Unit", Tag::Unit},
        {"Bit", Tag::Bit},
        {"LSB", Tag::LSB},
        {"MSB", Tag::MSB},
        {"pFeature", Tag::pFeature},
        {"Value", Tag::Value},
        {"Min", Tag::Min},
        {"Max", Tag::Max},
        {"Inc", Tag::Inc},
        {"ValueDefault", Tag::ValueDefault},
        {"pValue", Tag::pValue},
        {"pMin", Tag::pMin},
        {"pMax", Tag::pMax},
        {"pInc", Tag::pInc},
        {"pIndex", Tag::pIndex},
        {"pValueDefault", Tag::pValueDefault},
        {"pValueCopy", Tag::pValueCopy},
        {"ValueIndexed", Tag::ValueIndexed},
        {"pValueIndexed", Tag::pValueIndexed},
        {"DisplayPrecision", Tag::DisplayPrecision},
        {"OnValue", Tag::OnValue},
        {"OffValue", Tag::OffValue},
        {"CommandValue", Tag::CommandValue},
        {"pCommandValue", Tag::pCommandValue},
        {"EnumEntry", Tag::EnumEntry},
        {"pEnumEntry", Tag::pEnumEntry},
        {"Symbolic", Tag::Symbolic},
        {"pVariable", Tag::pVariable},
        {"Formula", Tag::Formula},
        {"FormulaTo", Tag::FormulaTo},
        {"FormulaFrom", Tag::FormulaFrom},
        {"Constant", Tag::Constant},
        {"Expression", Tag::Expression},
        {"ChunkID", Tag::ChunkID},
    };
    const Tag* tag = table->find(text);
    return tag ? *tag : Tag::Unknown;
}

// Takes a C string that may be null; constructing a string_view from a null pointer is undefined,
// so null is turned into Unknown first.
Tag tagOf(const char* text)
{
    return text ? tagOf(std::string_view(text)) : Tag::Unknown;
}

// Readers of an element, in the order they run.
enum class Reader : uint8_t
{
    // Comes first wherever an element has two readers, because the kind reader after it depends on
    // registerKindTagSeen and on the child position that readRegister() resets.
    Register,
    IntReg,
    MaskedIntReg,
    FloatReg,
    Category,
    Integer,
    Float,
    Boolean,
    Command,
    Enumeration,
    EnumEntry,
    String,
    IntSwissKnife,
    SwissKnife,
    IntConverter,
    Converter,
    Port,
};

// The recipe readElement() follows for one element tag: the common properties first, then the
// read-only default, then the listed readers in array order.
struct ElementReaders
{
    bool readOnly; // access mode "RO" after the common reader
    // Slots without an initialiser are zero, which is Reader::Register, so this array must not be
    // read beyond count.
    Reader readers[2];
    int count;
};

// Readers per element tag; a tag outside the table gets its node and nothing else.
const ElementReaders* readersOf(std::string_view tag)
{
    // A row with count 0, as for "Node", still gets its common properties read, while a tag
    // without a row does not even get those. The two knife kinds are marked read-only here because
    // their reader handles no AccessMode child.
    static const TextTable<ElementReaders>* const table = new TextTable<ElementReaders>{
        {"Node", {false, {}, 0}},
        {"Category", {false, {Reader::Category}, 1}},
        {"Register", {false, {Reader::Register}, 1}},
        {"IntReg", {false, {Reader::Register, Reader::IntReg}, 2}},
        {"MaskedIntReg", {false, {Reader::Register, Reader::MaskedIntReg}, 2}},
        {"FloatReg", {false, {Reader::Register, Reader::FloatReg}, 2}},
        {"StringReg", {false, {Reader::Register}, 1}},
        {"Integer", {false, {Reader::Integer}, 1}},
        {"Float", {false, {Reader::Float}, 1}},
        {"Boolean", {false, {Reader::Boolean}, 1}},
        {"Command", {false, {Reader::Command}, 1}},
        {"Enumeration", {false, {Reader::Enumeration}, 1}},
        {"EnumEntry", {false, {Reader::EnumEntry}, 1}},
        {"String", {false, {Reader::String}, 1}},
        {"IntSwissKnife", {true, {Reader::IntSwissKnife}, 1}},
        {"SwissKnife", {true, {Reader::SwissKnife}, 1}},
        {"IntConverter", {false, {Reader::IntConverter}, 1}},
        {"Converter", {false, {Reader::Converter}, 1}},
        {"Port", {false, {Reader::Port}, 1}},
    };
    return table->find(tag);
}

// Content conversions of the current child.
struct ChildReader
{
    // Not owned. The conversions act on whichever child the document stands on at the time of the
    // call, so they must run before the walk moves on or enters that child.
    CXML* doc;

    // Texts are views into the document, valid while it lives.
    std::string_view data() const { return doc->DataText(); }
    int64_t int32() const
    {
        // Starts at 0, so the result is 0 if the call leaves it unwritten; the other numeric
        // conversions here work the same way.
        int v = 0;
        doc->GetDataInt(v);
        return v;
    }
    int64_t int64() const
    {
        int64_t v = 0;
        doc->GetDataInt64(v);
        return v;
    }
    double dbl() const
    {
        double v = 0.0;
        doc->GetDataDouble(v);
        return v;
    }
    int64_t index() const
    {
        int64_t v = 0;
        doc->GetAttributeInt64("Index", v);
        return v;
    }
    std::string_view attribute(const char* name) const { return doc->ChildAttribText(name); }
    std::string_view nameAttribute() const { return attribute("Name"); }
    // A register's "pIndex" with its "Offset" or "pOffset" attribute.
    RegisterIndex registerIndex() const
    {
        // Both attributes are recorded independently. offsetGiven follows the presence of text in
        // "Offset", not its value, so Offset="0" counts as given and can be told apart from an
        // absent attribute.
        RegisterIndex term;
        term.index.name.assign(data());
        term.offsetNode.name.assign(attribute("pOffset"));
        term.offsetGiven = !attribute("Offset").empty();
        if (term.offsetGiven)
            doc->GetAttributeInt64("Offset", term.offset);
        return term;
    }

    // "EventID" among the common properties: hexadecimal, clamped to the 32-bit range.
    int64_t commonEventId() const
    {
        // Base 16 accepts an optional 0x prefix, stops at the first character that is not a digit
        // and gives 0 when there is none. "9001" becomes 36865, while "80000000" is 2147483648
        // before the clamp and 2147483647 after it.
        long long v = strtoll(doc->DataText(), nullptr, 16);
        if (v > INT32_MAX)
            v = INT32_MAX;
        if (v < INT32_MIN)
            v = INT32_MIN;
        return v;
    }
    // "ChunkID"/"EventID" of a Port: upper-cased, at most eight hexadecimal characters.
    int64_t portId() const
    {
        // A copy, since the view points into the document's text and the letters are changed in
        // place; sscanf also needs the terminator that c_str() supplies.
        std::string s(data());
        for (char& c : s)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        unsigned long long v = 0;
        // The width of 8 counts a 0X prefix too: "0x12345678" is upper-cased and then read as
        // 0X123456, which is 1193046. Plain "80000000" stays 2147483648, as nothing is clamped
        // here. Text without a hexadecimal number gives 0.
        if (sscanf(s.c_str(), "%8llX", &v) != 1)
            v = 0;
        return static_cast<int64_t>(v);
    }
};

bool isCommon(Tag t)
{
    return t >= Tag::Extension && t <= Tag::ImposedAccessMode;
}

} // namespace

// Lets the text preprocessing use the same tag list as readCommon(). leadingCommonEnd() calls it
// to find where a register's and an entry's common properties end, and expandStructReg() then
// places both groups at the front of the new element, where readCommon() looks for them. If the
// two stages used different lists, some of these properties would land behind the point where
// readCommon() stops.
bool genicamCommonProperty(std::string_view tag)
{
    return isCommon(tagOf(tag));
}

namespace
{

// Applies one common child to the node. Links are handed over as a name with nullptr and nothing
// is looked up here, so the named element may come later in the document.
void readCommonProperty(CGenicamNode* node, Tag tag, const ChildReader& r)
{
    switch (tag)
    {
    case Tag::Extension:
        node->setExtension(r.data());
        break;
    case Tag::ToolTip:
        node->setToolTip(r.data());
        break;
    case Tag::Description:
        node->setDescription(r.data());
        break;
    case Tag::DisplayName:
        node->setDisplayName(r.data());
        break;
    case Tag::Visibility:
        node->setVisibility(r.data());
        break;
    case Tag::EventID:
        node->setEventID(r.commonEventId());
        break;
    case Tag::pIsImplemented:
        node->setLink(NodeLinkId::pIsImplemented, r.data(), nullptr);
        break;
    case Tag::pIsAvailable:
        node->setLink(NodeLinkId::pIsAvailable, r.data(), nullptr);
        break;
    case Tag::pIsLocked:
        node->setLink(NodeLinkId::pIsLocked, r.data(), nullptr);
        break;
    case Tag::pAlias:
        node->setLink(NodeLinkId::pAlias, r.data(), nullptr);
        break;
    case Tag::ImposedAccessMode:
        node->setImposedAccessMode(r.data());
        break;
    default:
        break;
    }
}

// Properties shared by several kind readers. Returns false when tag is none of them.
bool readSharedProperty(CGenicamNode* node, Tag tag, const ChildReader& r)
{
    // Kinds that accept just some of these properties filter the tag in their own switch before
    // calling; readIntReg() and the default branch of readMaskedIntReg() pass on whatever they get
    // and rely on false meaning that nothing was done.
    switch (tag)
    {
    case Tag::Sign:
        node->setSign(r.data());
        return true;
    case Tag::Endianess:
        node->setEndianess(r.data());
        return true;
    case Tag::Representation:
        node->setRepresentation(r.data());
        return true;
    case Tag::Unit:
        node->setUnit(r.data());
        return true;
    case Tag::pSelected:
        node->addSelected(r.data(), nullptr);
        return true;
    default:
        return false;
    }
}

// Where an Integer or Float takes its value from: its links and "pValueIndexed".
void readValueSourceProperty(CGenicamNode* node, Tag tag, const ChildReader& r)
{
    // Left unset on purpose: each case that reaches setLink() below assigns it, and the other two
    // return first. A new case must do one or the other.
    NodeLinkId id;
    switch (tag)
    {
    case Tag::pValue:
        id = NodeLinkId::pValue;
        break;
    case Tag::pMin:
        id = NodeLinkId::pMin;
        break;
    case Tag::pMax:
        id = NodeLinkId::pMax;
        break;
    case Tag::pInc:
        id = NodeLinkId::pInc;
        break;
    case Tag::pIndex:
        id = NodeLinkId::pIndex;
        break;
    case Tag::pValueDefault:
        id = NodeLinkId::pValueDefault;
        break;
    case Tag::pValueIndexed:
        // Unlike the links, this one carries an "Index" attribute and may occur once per index, so
        // it goes to its own setter and returns before the common call below.
        node->setValueIndexed(r.index(), r.data(), nullptr);
        return;
    default:
        return;
    }
    node->setLink(id, r.data(), nullptr);
}

// Formula elements of the SwissKnife and converter kinds.
bool readFormulaProperty(CGenicamNode* node, Tag tag, const ChildReader& r)
{
    // The "Name" attribute is the name used for the variable, constant or expression, while the
    // element's text is what it stands for: a node's name for pVariable, a number or a formula
    // text for the others.
    switch (tag)
    {
    case Tag::pVariable:
        node->addVariable(r.nameAttribute(), r.data(), nullptr);
        return true;
    case Tag::Constant:
        node->addConstant(r.nameAttribute(), r.data());
        return true;
    case Tag::Expression:
        node->addExpression(r.nameAttribute(), r.data());
        return true;
    case Tag::Unit:
        node->setUnit(r.data());
        return true;
    case Tag::Representation:
        node->setRepresentation(r.data());
        return true;
    default:
        return false;
    }
}

} // namespace

uint32_t ReadIndex::hash(std::string_view name)
{
    // 32 bits, so that the hash fits the upper half of a slot. The multiplication wraps, as
    // unsigned arithmetic is defined to do, and the cast below keeps bytes above 0x7F from being
    // sign-extended where char is signed.
    uint32_t h = 2166136261u; // FNV-1a
    for (char c : name)
        h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Open addressing with linear probing. A slot holds the hash in its upper 32 bits and the position
// in nodes plus one in its lower 32; zero marks a free slot and ends the search. The vector passed
// must be the one given to insert(), in unchanged order, since slots refer to nodes by position.
CGenicamNode* ReadIndex::find(std::string_view name, const std::vector<CGenicamNode*>& nodes) const
{
    // No slots exist before the first insert() or after clear(), and the mask below would wrap
    // around for a size of 0.
    if (m_slots.empty())
        return nullptr;
    const uint64_t h = hash(name);
    // Works as a modulo because the table size is a power of two: it starts at 16 and doubles. The
    // probe ends because insert() keeps at least half of the slots free.
    const size_t mask = m_slots.size() - 1;
    for (size_t i = h & mask; m_slots[i] != 0; i = (i + 1) & mask)
    {
        // Comparing the stored hash first avoids following the node pointer for a neighbour that
        // merely shares the probe run.
        if ((m_slots[i] >> 32) != h)
            continue;
        CGenicamNode* node = nodes[(m_slots[i] & 0xFFFFFFFFu) - 1];
        // Different names can share a 32-bit hash, so the name itself decides; on a mismatch the
        // probe goes on.
        if (node->name() == name)
            return node;
    }
    return nullptr;
}

// Adds nodes[position] under its name. The node must already be in the vector, and the caller must
// have found the name absent, as duplicates are not checked for here.
void ReadIndex::insert(const std::vector<CGenicamNode*>& nodes, size_t position)
{
    // Keeps the load at one half or less, counting the new entry. The first insert sees 2 > 0 and
    // creates 16 slots; the ninth sees 18 > 16 and grows the table to 32.
    if ((m_count + 1) * 2 > m_slots.size())
    {
        std::vector<uint64_t> old(std::max<size_t>(16, m_slots.size() * 2));
        // After the swap m_slots is the larger, zeroed table and old holds the entries to move.
        old.swap(m_slots);
        const size_t mask = m_slots.size() - 1;
        for (uint64_t slot : old)
        {
            if (slot == 0)
                continue;
            // The home slot comes from the stored hash, so growing the table reads no node and
            // hashes no name again.
            size_t i = (slot >> 32) & mask;
            while (m_slots[i] != 0)
                i = (i + 1) & mask;
            m_slots[i] = slot;
        }
    }
    const uint64_t h = hash(nodes[position]->name());
    const size_t mask = m_slots.size() - 1;
    size_t i = h & mask;
    while (m_slots[i] != 0)
        i = (i + 1) & mask;
    // The added one keeps a used slot from being zero: hash 0 at position 0 is stored as 1, and
    // hash 5 at position 0 as 0x500000001. Positions must stay below 0xFFFFFFFF, or the sum would
    // spill into the hash.
    m_slots[i] = (h << 32) | (position + 1);
    ++m_count;
}

void ReadIndex::clear()
{
    // Swapping with an empty vector releases the memory, which vector::clear() would keep.
    std::vector<uint64_t>().swap(m_slots);
    m_count = 0;
}

// Gives one node per name. The tag is used just when the node is created: a later element with the
// same name is read into the existing node, on top of what it already holds.
CGenicamNode* CGenICamParser::nodeFor(std::string_view name, std::string_view tag)
{
    if (CGenicamNode* known = readIndex.find(name, readOrder))
        return known;
    // The node is built in the arena, and readOrder holds a plain pointer to it, so the arena must
    // outlive the list.
    CGenicamNode* node = arena.make<CGenicamNode>(name, tag, arena, nodeBatch);
    readOrder.push_back(node);
    // Follows push_back() because insert() takes the name from readOrder at that position.
    readIndex.insert(readOrder, readOrder.size() - 1);
    return node;
}

// Reads the elements the document walks over, in document order. nodeFor() is called even for a
// tag without readers, so such an element is still known by name. enterReadNodes() has to follow
// once the reading is done, as it sorts the nodes collected here.
void CGenICamParser::readNodes()
{
    while (document->FindElem())
    {
        const std::string_view tag = document->TagNameText();
        readElement(tag, nodeFor(document->AttribText("Name"), tag));
    }
}

namespace
{
// A node's name with its first 16 bytes as two big-endian numbers (zero beyond its end): they
// order most names without reading the names themselves.
struct NameKey
{
    // The first byte goes into the most significant place, so comparing the numbers orders names
    // as comparing their bytes would. "Gain" gives 0x4761696E00000000 and "GainRaw"
    // 0x4761696E52617700, which puts the shorter name first.
    uint64_t high;
    uint64_t low;
    // Points at the text passed to the constructor and owns nothing; that text must stay in place
    // while the key is used.
    const char* data;
    uint32_t size;
    // The node's index in readOrder as it stood during reading, which leads from a sorted key back
    // to its node.
    uint32_t position;

    NameKey(std::string_view text, uint32_t at)
        : high(bytesAt(text, 0)), low(bytesAt(text, 8)), data(text.data()),
          size(static_cast<uint32_t>(text.size())), position(at)
    {
    }
    static uint64_t bytesAt(std::string_view text, size_t from)
    {
        uint64_t v = 0;
        // Bytes past the end count as zero, so a name shorter than from gives 0 without being read
        // out of bounds.
        for (size_t i = from; i < from + 8; ++i)
            v = (v << 8) | (i < text.size() ? static_cast<unsigned char>(text[i]) : 0u);
        return v;
    }
    std::string_view name() const { return std::string_view(data, size); }
    // A strict order that agrees with comparing the full names. string_view compares char as
    // unsigned bytes, the same way bytesAt() packs them, so the quick path and the fallback cannot
    // contradict each other.
    bool operator<(const NameKey& other) const
    {
        if (high != other.high)
            return high < other.high;
        if (low != other.low)
            return low < other.low;
        // Reached when the first 16 bytes are equal. "AcquisitionFrameCount" and
        // "AcquisitionFrameRate" share exactly "AcquisitionFrame", so the full comparison decides
        // by C against R.
        return name() < other.name();
    }
};
} // namespace

// Turns the nodes collected in reading order into name order: sorts one key per node, fills
// allNodes and readNames from the keys and finally reorders readOrder to match. It must run after
// the last nodeFor() call, which would no longer find nodes already read and would create second
// ones.
void CGenICamParser::enterReadNodes()
{
    // The slots hold positions in readOrder, which stop being right once that vector is reordered
    // below; clearing first also frees the table before byName is allocated.
    readIndex.clear();
    std::vector<NameKey> byName;
    byName.reserve(readOrder.size());
    // The nodes and their texts lie apart: each node's texts are fetched a few nodes ahead.
    constexpr size_t kFetchTexts = 8;
    forEachAhead(
        readOrder.size(), kFetchTexts, [&](size_t i) { readOrder[i]->prefetchTexts(); },
        [&](size_t i) { byName.emplace_back(readOrder[i]->name(), static_cast<uint32_t>(i)); });
    // Names are unique here because nodeFor() makes one node per name, so it does not matter that
    // std::sort may reorder equal elements.
    std::sort(byName.begin(), byName.end());
    readNames.reserve(byName.size());
    // The names lie in reading order, met here in name order: each is fetched a few ahead.
    constexpr size_t kFetchName = 8;
    forEachAhead(
        byName.size(), kFetchName,
        [&](size_t i)
        {
            fetchLine(byName[i].data);
            // The pointer's slot in readOrder is fetched as well, as the sorted positions jump
            // about in that vector.
            fetchLine(&readOrder[byName[i].position]);
        },
        [&](size_t i)
        {
            const NameKey& key = byName[i];
            // Keys arrive in ascending order, so each new one belongs at the end, which is what
            // the hint says. The entry keeps the reading position, which would otherwise be lost
            // with the reordering below.
            auto it = allNodes.emplace_hint(allNodes.end(), key.name(),
                                            NodeMapEntry{key.position, readOrder[key.position]});
            // A pointer to the key held in allNodes, not a copy of the name, so the entry must
            // stay in place for as long as readNames is used.
            readNames.push_back(&it->first);
        });
    // From here on the nodes are walked in name order.
    std::vector<CGenicamNode*> ordered;
    // Built as a second vector because key.position refers to the old order; moving pointers
    // within readOrder would make the positions still to be read point at the wrong nodes.
    ordered.reserve(byName.size());
    for (const NameKey& key : byName)
        ordered.push_back(readOrder[key.position]);
    readOrder.swap(ordered);
}

// Reads the document's current element into node. For an inline element the caller must enter it
// with IntoElem() first, as the readers walk the children of whatever element is current.
// readRegister() and readEnumeration() call back into this method that way.
void CGenICamParser::readElement(std::string_view tag, CGenicamNode* node)
{
    const ElementReaders* readers = readersOf(tag);
    if (!readers)
        return;
    // Has to run before the kind readers: it rewinds the child position and leaves in pendingTag
    // the child at which the first of them starts.
    readCommon(node);
    if (readers->readOnly)
        node->setAccessMode("RO");
    // Bounded by count, since an unused slot of the array would read as Reader::Register.
    for (int i = 0; i < readers->count; ++i)
    {
        switch (readers->readers[i])
        {
        case Reader::Register:
            readRegister(node);
            break;
        case Reader::IntReg:
            readIntReg(node);
            break;
        case Reader::MaskedIntReg:
            readMaskedIntReg(node);
            break;
        case Reader::FloatReg:
            readFloatReg(node);
            break;
        case Reader::Category:
            readCategory(node);
            break;
        case Reader::Integer:
            readInteger(node);
            break;
        case Reader::Float:
            readFloat(node);
            break;
        case Reader::Boolean:
            readBoolean(node);
            break;
        case Reader::Command:
            readCommand(node);
            break;
        case Reader::Enumeration:
            readEnumeration(node);
            break;
        case Reader::EnumEntry:
            readEnumEntry(node);
            break;
        case Reader::String:
            readString(node);
            break;
        case Reader::IntSwissKnife:
            readIntSwissKnife(node);
            break;
        case Reader::SwissKnife:
            readSwissKnife(node);
            break;
        case Reader::IntConverter:
            readIntConverter(node);
            break;
        case Reader::Converter:
            readConverter(node);
            break;
        case Reader::Port:
            readPort(node);
            break;
        }
    }
}

// Walks the children of the current element: first the child the common reader stopped at
// (pendingTag, consumed here; a reader that runs after the register reader finds none, as the
// register reader resets the child position), then every following child.
template <class F> static void forEachChild(CXML* doc, int& pendingTag, F&& handle)
{
    const ChildReader r{doc};
    // Unknown is 0 and passes this test: an unrecognised child that stopped the common reader is
    // still handed over here, where the handler ignores it.
    if (pendingTag >= 0)
    {
        const Tag first = static_cast<Tag>(pendingTag);
        // Cleared so that the child is handled once. A second reader for the same element starts
        // from a reset position and must not be given a tag that no longer matches the current
        // child.
        pendingTag = -1;
        handle(first, r);
    }
    // Continues from the document's current child. A handler that enters a child must leave it
    // again before returning, or this loop would go on in the wrong element.
    while (doc->FindChildElem())
        handle(tagOf(doc->ChildTagNameText()), r);
}

// Applies the leading run of common properties and stops at the first child of another sort. A
// common property after that point is not applied here: a ToolTip behind an Integer's Value
// reaches readInteger(), which has no case for it.
void CGenICamParser::readCommon(CGenicamNode* node)
{
    const ChildReader r{document.get()};
    document->ResetChildPos();
    pendingTag = -1;
    while (document->FindChildElem())
    {
        const Tag tag = tagOf(document->ChildTagNameText());
        if (!isCommon(tag))
        {
            // FindChildElem() has already moved to this child, and another call would skip it. Its
            // tag is therefore kept for forEachChild(), while the document stays on the child so
            // that its content can still be read.
            pendingTag = static_cast<int>(tag);
            break;
        }
        readCommonProperty(node, tag, r);
    }
}

// Reads the properties that the register kinds share, then rewinds the children so that a kind
// reader can make its own pass. Nested IntSwissKnife elements become nodes of their own, which the
// register refers to by name.
void CGenICamParser::readRegister(CGenicamNode* node)
{
    // Belongs to one register; a value left from the previous one would send the next kind reader
    // through the children for nothing.
    registerKindTagSeen = false;
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     switch (tag)
                     {
                     case Tag::Address:
                         node->addAddress(r.int64());
                         break;
                     case Tag::IntSwissKnife:
                     {
                         // The register's name is the prefix: "Addr" inside "GainReg" becomes
                         // "GainReg_Addr". This also keeps the copies apart that expandStructReg()
                         // makes when it repeats a register's elements for each entry. The name is
                         // built before IntoElem(), while the attribute still belongs to the
                         // current child.
                         const std::string inlineName =
                             std::string(node->name()).append("_").append(r.nameAttribute());
                         document->IntoElem();
                         // The nested call overwrites pendingTag, but its reader consumes the
                         // value again, and the outer walk has already taken its own.
                         // registerKindTagSeen is untouched, as no register reader runs for this
                         // tag.
                         readElement("IntSwissKnife", nodeFor(inlineName, "IntSwissKnife"));
                         node->addAddressNode(inlineName, nullptr);
                         // Pairs with IntoElem() and brings the walk back to the register's
                         // children.
                         document->OutOfElem();
                         break;
                     }
                     case Tag::pAddress:
                         node->addAddressNode(r.data(), nullptr);
                         break;
                     case Tag::pIndex:
                         node->addRegisterIndex(r.registerIndex());
                         break;
                     case Tag::Length:
                         node->setLength(r.int32());
                         break;
                     case Tag::pLength:
                         node->setLink(NodeLinkId::pLength, r.data(), nullptr);
                         break;
                     case Tag::pPort:
                         node->setLink(NodeLinkId::pPort, r.data(), nullptr);
                         break;
                     case Tag::AccessMode:
                         node->setAccessMode(r.data());
                         break;
                     case Tag::Cachable:
                         node->setCachingMode(r.data());
                         break;
                     case Tag::pInvalidator:
                         // Collected for the whole parser as a pair of the register and the name
                         // it gave. The name goes through arena.keep() because the view from
                         // data() lasts no longer than the document.
                         invalidators.emplace_back(node, arena.keep(r.data()));
                         break;
                     case Tag::Sign:
                     case Tag::Endianess:
                     case Tag::Representation:
                     case Tag::pSelected:
                         readSharedProperty(node, tag, r);
                         break;
                     case Tag::Unit:
                     case Tag::Bit:
                     case Tag::LSB:
                     case Tag::MSB:
                         // These tags are noted but not applied. The flag tells the kind reader
                         // that a second pass is worthwhile; a register without them is finished
                         // after this one, which spares walking its children again.
                         registerKindTagSeen = true;
                         break;
                     default:
                         break;
                     }
                 });
    // Without the rewind a kind reader would start behind the last child and find nothing.
    document->ResetChildPos();
}

void CGenICamParser::readIntReg(CGenicamNode* node)
{
    // The register reader has read every property of this reader except those it saw.
    if (!registerKindTagSeen)
        return;
    // Of the shared properties, Unit is the one readRegister() leaves unapplied, so it is what
    // this pass adds. Bit, LSB and MSB also set the flag, but readSharedProperty() does nothing
    // with them.
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r) { readSharedProperty(node, tag, r); });
}

void CGenICamParser::readMaskedIntReg(CGenicamNode* node)
{
    // The register reader has read every property of this reader except those it saw.
    if (!registerKindTagSeen)
        return;
    // This pass starts again at the first child, so common properties come by a second time; they
    // fall into the default branch, where readSharedProperty() ignores them.
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     switch (tag)
                     {
                     case Tag::Bit:
                         node->setBit(r.int32());
                         break;
                     case Tag::LSB:
                         node->setLSB(r.int32());
                         break;
                     case Tag::MSB:
                         node->setMSB(r.int32());
                         break;
                     default:
                         readSharedProperty(node, tag, r);
                         break;
                     }
                 });
}

void CGenICamParser::readFloatReg(CGenicamNode* node)
{
    // The register reader has read every property of this reader except those it saw.
    if (!registerKindTagSeen)
        return;
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     // Narrower than the integer registers: Sign and pSelected are not passed on
                     // here, as readRegister() has dealt with them already. A float register
                     // holding LSB, say, is walked again but takes nothing from that child.
                     switch (tag)
                     {
                     case Tag::Endianess:
                     case Tag::Unit:
                     case Tag::Representation:
                         readSharedProperty(node, tag, r);
                         break;
                     default:
                         break;
                     }
                 });
}

void CGenICamParser::readCategory(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     // Features are added in document order, by name, so a category may list nodes
                     // that are read later.
                     if (tag == Tag::pFeature)
                         node->addFeature(r.data(), nullptr);
                 });
}

void CGenICamParser::readInteger(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     switch (tag)
                     {
                     case Tag::Value:
                     // Both tags go to the same setter, so when an element has both, the one
                     // further down the document is applied last.
                     case Tag::ValueDefault:
                         node->setIntValue(r.int64());
                         break;
                     case Tag::Min:
                         node->setIntMin(r.int64());
                         break;
                     case Tag::Max:
                         node->setIntMax(r.int64());
                         break;
                     case Tag::Inc:
                         node->setIntInc(r.int64());
                         break;
                     case Tag::pValueCopy:
                         node->addValueCopy(r.data(), nullptr);
                         break;
                     case Tag::Representation:
                     case Tag::Unit:
                     case Tag::pSelected:
                         readSharedProperty(node, tag, r);
                         break;
                     case Tag::ValueIndexed:
                         // The "Index" attribute selects the entry and the element's text is its
                         // value; pValueIndexed is the counterpart that names a node instead and
                         // goes through the default branch.
                         node->addValueIndexedInt(r.index(), r.int64());
                         break;
                     default:
                         // The remaining tags are either links that say where the value, its
                         // limits or its index come from, or ones this kind ignores.
                         readValueSourceProperty(node, tag, r);
                         break;
                     }
                 });
}

// Mirrors readInteger() with floating-point values. pValueCopy and pSelected have no case here;
// they reach readValueSourceProperty(), which ignores them.
void CGenICamParser::readFloat(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     switch (tag)
                     {
                     case Tag::Value:
                     case Tag::ValueDefault:
                         node->setFloatValue(r.dbl());
                         break;
                     case Tag::Min:
                         node->setFloatMin(r.dbl());
                         break;
                     case Tag::Max:
                         node->setFloatMax(r.dbl());
                         break;
                     case Tag::Inc:
                         node->setFloatInc(r.dbl());
                         break;
                     case Tag::DisplayPrecision:
                         node->setDisplayPrecision(r.int64());
                         break;
                     case Tag::Unit:
                     case Tag::Representation:
                         readSharedProperty(node, tag, r);
                         break;
                     case Tag::ValueIndexed:
                         node->addValueIndexedFloat(r.index(), r.dbl());
                         break;
                     default:
                         readValueSourceProperty(node, tag, r);
                         break;
                     }
                 });
}

// Takes its numbers through the 32-bit conversion, unlike Integer. The value is either given
// directly or linked through pValue, and OnValue and OffValue are the numbers recorded for the two
// states.
void CGenICamParser::readBoolean(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     switch (tag)
                     {
                     case Tag::Value:
                         node->setIntValue(r.int32());
                         break;
                     case Tag::OnValue:
                         node->setOnValue(r.int32());
                         break;
                     case Tag::OffValue:
                         node->setOffValue(r.int32());
                         break;
                     case Tag::pValue:
                         node->setLink(NodeLinkId::pValue, r.data(), nullptr);
                         break;
                     case Tag::pSelected:
                         readSharedProperty(node, tag, r);
                         break;
                     default:
                         break;
                     }
                 });
}

// The number to write may be given directly or through a linked node, and pValue names the node it
// concerns. Both forms are recorded if both occur; no choice between them is made while reading.
void CGenICamParser::readCommand(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     switch (tag)
                     {
                     case Tag::CommandValue:
                         node->setCommandValue(r.int32());
                         break;
                     case Tag::pValue:
                         node->setLink(NodeLinkId::pValue, r.data(), nullptr);
                         break;
                     case Tag::pCommandValue:
                         node->setLink(NodeLinkId::pCommandValue, r.data(), nullptr);
                         break;
                     default:
                         break;
                     }
                 });
}

// Entries may be nested or referred to by name. Either way the enumeration ends up with names of
// entry nodes, in document order, so both sorts can be mixed.
void CGenICamParser::readEnumeration(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     switch (tag)
                     {
                     case Tag::EnumEntry:
                     {
                         const std::string_view symbol = r.nameAttribute();
                         // Prefixed like a register's inline element, so that entries of different
                         // enumerations may share a symbol: "Mono8" inside "PixelFormat" becomes
                         // "PixelFormat_Mono8".
                         const std::string inlineName =
                             std::string(node->name()).append("_").append(symbol);
                         document->IntoElem();
                         CGenicamNode* entry = nodeFor(inlineName, "EnumEntry");
                         readElement("EnumEntry", entry);
                         // Runs after readElement() so that the "Name" attribute prevails over a
                         // Symbolic child, which readEnumEntry() would have stored in the same
                         // place. The symbol is a view into the document and stays valid while the
                         // walk is inside the entry.
                         entry->setStringValue(symbol);
                         node->addEnumEntry(inlineName, nullptr);
                         document->OutOfElem();
                         break;
                     }
                     case Tag::pEnumEntry:
                         node->addEnumEntry(r.data(), nullptr);
                         break;
                     case Tag::Value:
                         node->setIntValue(r.int32());
                         break;
                     case Tag::pValue:
                         node->setLink(NodeLinkId::pValue, r.data(), nullptr);
                         break;
                     case Tag::pSelected:
                         readSharedProperty(node, tag, r);
                         break;
                     default:
                         break;
                     }
                 });
}

// Serves nested entries as well as entries that stand alone. For the latter, Symbolic is what
// supplies the string value, since no enclosing enumeration sets it afterwards.
void CGenICamParser::readEnumEntry(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     if (tag == Tag::Value)
                         node->setIntValue(r.int64());
                     else if (tag == Tag::Symbolic)
                         node->setStringValue(r.data());
                 });
}

void CGenICamParser::readString(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     if (tag == Tag::Value)
                         node->setStringValue(r.data());
                     else if (tag == Tag::pValue)
                         node->setLink(NodeLinkId::pValue, r.data(), nullptr);
                 });
}

// Formula is handled here rather than in readFormulaProperty() because the converters, which share
// that helper, have two formulas under other tags. Anything else goes to the helper, which leaves
// unknown tags alone.
void CGenICamParser::readIntSwissKnife(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     if (tag == Tag::Formula)
                         node->setFormula(r.data());
                     else
                         readFormulaProperty(node, tag, r);
                 });
}

// Takes the same children as the integer kind; at this stage the two differ in the tag their node
// was created with, not in what is read.
void CGenICamParser::readSwissKnife(CGenicamNode* node)
{
    readIntSwissKnife(node);
}

void CGenICamParser::readIntConverter(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     switch (tag)
                     {
                     case Tag::FormulaTo:
                         node->setFormulaTo(r.data());
                         break;
                     case Tag::FormulaFrom:
                         // Stored where a SwissKnife keeps its Formula, while FormulaTo has a
                         // setter of its own. Swapping the two would exchange the directions of
                         // the conversion.
                         node->setFormula(r.data());
                         break;
                     case Tag::pValue:
                         node->setLink(NodeLinkId::pValue, r.data(), nullptr);
                         break;
                     default:
                         readFormulaProperty(node, tag, r);
                         break;
                     }
                 });
}

void CGenICamParser::readConverter(CGenicamNode* node)
{
    readIntConverter(node);
}

// Identifiers go through portId(), which does not clamp. An EventID that comes before the first
// non-common child has already been taken by readCommon() with commonEventId(); this handler
// receives one that follows, for example, ChunkID.
void CGenICamParser::readPort(CGenicamNode* node)
{
    forEachChild(document.get(), pendingTag,
                 [&](Tag tag, const ChildReader& r)
                 {
                     if (tag == Tag::ChunkID)
                         node->setChunkID(r.portId());
                     else if (tag == Tag::EventID)
                         node->setEventID(r.portId());
                 });
}
