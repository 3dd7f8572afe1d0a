// Node model: construction, copies, property setters, descriptive getters and the walks used
// while node maps are built.
#include "tlconsumer/genicam/GenicamNode.h"

#include <algorithm>
#include <atomic>
#include <cfloat>
#include <cmath>
#include <sstream>

#include "sharedlibs/InitOrder.h"
#include "sharedlibs/SystemLog.h"
#include "tlconsumer/genicam/GenicamNodeInternal.h"
#include "tlconsumer/genicam/TextTable.h"

// Builds the nodes of a GenICam description, enters them in a process-wide registry under a
// creation stamp, fills in their properties and redirects the pointers between them after copying.
// Constructors set up texts, kinds and access mode and then register, either at once or through a
// batch that commits later. Texts lie in an arena and may be shared between copies, so text
// setters go through ownTexts() first. For ports, collectReferences() has to run before
// collectPorts(), which walks the gathered lists, and releasePortWalks() frees them afterwards.
// rebindReferences() replaces held node pointers by what a look-up yields.
ObjectValidMap g_nodeRegistry KX_INIT_ORDER(KX_INIT_NODE_REGISTRY);
// Its gateLock is held for both ways of entering the registry and for the destructor's check, so
// these do not overlap.
UsageGate g_nodeUsageGate KX_INIT_ORDER(KX_INIT_NODE_REGISTRY);
std::recursive_mutex g_nodeValueLock KX_INIT_ORDER(KX_INIT_NODE_VALUE_LOCK);

using namespace NodeError;

// ---- NodeMap --------------------------------------------------------------------------

void NodeMap::renumber()
{
    // Indexes follow the map's iteration order from 0, so they are out of date after an entry is
    // added or erased until this runs again.
    int64_t i = 0;
    for (auto& e : *this)
        e.second.index = i++;
}

CGenicamNode* NodeMap::nodeOf(std::string_view name) const
{
    // Null stands both for a name the map lacks and for an entry that holds no node; a caller that
    // must tell them apart has to search itself.
    auto it = find(name);
    return it == end() ? nullptr : it->second.node;
}

namespace GenicamNodeDetail
{
thread_local int t_valueDepth = 0;
thread_local int64_t t_valueSteps = 0;
std::atomic<uint64_t> g_ownValueStores{0};

bool truncToInt64Checked(double x, int64_t* out)
{
    // The upper bound is exclusive because 2^63 is a double but INT64_MAX is not: comparing with
    // INT64_MAX would round it up to 2^63 and let an overflowing cast through. The test is written
    // negated so that NaN, which fails both comparisons, is refused too. On refusal *out stays
    // untouched.
    if (!(x >= -9223372036854775808.0 && x < 9223372036854775808.0))
        return false;
    *out = static_cast<int64_t>(x);
    return true;
}

int64_t truncToInt64(double x)
{
    // The 0 is the result for NaN: the checked version leaves v alone and the isnan test returns
    // it. Other values out of range saturate by sign, so 1e19 gives INT64_MAX.
    int64_t v = 0;
    if (truncToInt64Checked(x, &v) || std::isnan(x))
        return v;
    return x > 0 ? INT64_MAX : INT64_MIN;
}

namespace
{
// x moved half a unit away from zero: truncated, it is x rounded half away from zero.
double halfAway(double x)
{
    return x >= 0 ? x + 0.5 : x - 0.5;
}
} // namespace

int64_t roundToInt64(double x)
{
    // 2.5 becomes 3.0 and gives 3, -2.5 becomes -3.0 and gives -3, and 2.4 becomes 2.9 and gives
    // 2. NaN and values out of range end as truncToInt64() decides.
    return truncToInt64(halfAway(x));
}

const char* writeDouble(CGenicamNode* n, double v, bool rounded)
{
    // Only integer nodes need a conversion; the others receive the double as it is.
    if (n->interfaceKind() != InterfaceKind::IInteger)
        return n->setValueDouble(v);
    int64_t i = 0;
    // Unlike truncToInt64(), this refuses a value that does not fit instead of saturating it, so a
    // clamped number is never written to the node. With rounded set 2.7 is written as 3, without
    // it as 2.
    if (!truncToInt64Checked(rounded ? halfAway(v) : v, &i))
        return NodeError::kOutOfRange;
    return n->setValueInt(i);
}

std::string formatDouble(double x)
{
    // A default stream writes six significant digits, so 1234567.0 comes out as 1.23457e+06; the
    // text is not exact enough to read the same value back.
    std::ostringstream s;
    s << x;
    return s.str();
}
} // namespace GenicamNodeDetail

// ---- Kind tables ------------------------------------------------------------------------

NodeKind CGenicamNode::nodeKindFromElement(std::string_view elementName)
{
    static const TextTable<NodeKind>* const kinds = new TextTable<NodeKind>{
        {"Category", NodeKind::Category},
        {"Register", NodeKind::Register},
        {"Integer", NodeKind::Integer},
        {"IntReg", NodeKind::IntReg},
        {"MaskedIntReg", NodeKind::MaskedIntReg},
        {"IntSwissKnife", NodeKind::IntSwissKnife},
        {"IntConverter", NodeKind::IntConverter},
        {"Boolean", NodeKind::Boolean},
        {"Command", NodeKind::Command},
        {"Float", NodeKind::Float},
        {"FloatReg", NodeKind::FloatReg},
        {"SwissKnife", NodeKind::SwissKnife},
        {"Converter", NodeKind::Converter},
        {"Enumeration", NodeKind::Enumeration},
        {"EnumEntry", NodeKind::EnumEntry},
        {"StringReg", NodeKind::StringReg},
        {"Port", NodeKind::Port},
        {"String", NodeKind::String},
    };
    // An element name missing from the table yields NodeKind::None, which interfaceKindOf() turns
    // into plain INode. A new kind needs an entry here and a case there.
    const NodeKind* kind = kinds->find(elementName);
    return kind ? *kind : NodeKind::None;
}

InterfaceKind CGenicamNode::interfaceKindOf(NodeKind kind)
{
    switch (kind)
    {
    case NodeKind::Category:
        return InterfaceKind::ICategory;
    case NodeKind::Register:
        return InterfaceKind::IRegister;
    case NodeKind::Integer:
    case NodeKind::IntReg:
    case NodeKind::MaskedIntReg:
    case NodeKind::IntSwissKnife:
    case NodeKind::IntConverter:
        return InterfaceKind::IInteger;
    case NodeKind::Boolean:
        return InterfaceKind::IBoolean;
    case NodeKind::Command:
        return InterfaceKind::ICommand;
    case NodeKind::Float:
    case NodeKind::FloatReg:
    case NodeKind::SwissKnife:
    case NodeKind::Converter:
        return InterfaceKind::IFloat;
    // An entry shares the interface of its enumeration, so checks on IEnumeration, such as the one
    // in getEnumNodeMap(), let EnumEntry nodes pass as well.
    case NodeKind::Enumeration:
    case NodeKind::EnumEntry:
        return InterfaceKind::IEnumeration;
    case NodeKind::StringReg:
    case NodeKind::String:
        return InterfaceKind::IString;
    case NodeKind::Port:
        return InterfaceKind::IPort;
    default:
        return InterfaceKind::INode;
    }
}

const char* CGenicamNode::interfaceName(InterfaceKind kind)
{
    switch (kind)
    {
    case InterfaceKind::ICategory:
        return "ICategory";
    case InterfaceKind::IRegister:
        return "IRegister";
    case InterfaceKind::IInteger:
        return "IInteger";
    case InterfaceKind::IBoolean:
        return "IBoolean";
    case InterfaceKind::ICommand:
        return "ICommand";
    case InterfaceKind::IFloat:
        return "IFloat";
    case InterfaceKind::IEnumeration:
        return "IEnumeration";
    case InterfaceKind::IString:
        return "IString";
    case InterfaceKind::IPort:
        return "IPort";
    default:
        return "INode";
    }
}

bool CGenicamNode::isRegisterKind(NodeKind kind)
{
    return kind == NodeKind::Register || kind == NodeKind::IntReg ||
           kind == NodeKind::MaskedIntReg || kind == NodeKind::StringReg ||
           kind == NodeKind::FloatReg;
}

// ---- Construction -----------------------------------------------------------------------

CGenicamNode::CGenicamNode(std::string_view name, std::string_view elementName)
{
    start(name, elementName, m_ownArena.get());
    registerNode();
}

CGenicamNode::CGenicamNode(std::string_view name, std::string_view elementName, NodeArena& arena)
{
    // The texts are made in the caller's arena and keep a pointer to it, so the arena has to
    // outlive this node and any node that shares its texts.
    start(name, elementName, arena);
    registerNode();
}

CGenicamNode::CGenicamNode(std::string_view name, std::string_view elementName, NodeArena& arena,
                           NodeRegistrationBatch& batch)
{
    // Registration comes last, once start() has set texts, kinds and access mode. With a batch the
    // node is not in the registry until the batch commits.
    start(name, elementName, arena);
    registerNode(&batch);
}

void CGenicamNode::start(std::string_view name, std::string_view elementName, NodeArena& arena)
{
    m_texts = arena.make<NodeTexts>();
    m_texts->arena = &arena;
    m_texts->name = arena.keep(name);
    m_texts->elementName = arena.keep(elementName);
    // The kind decides the interface kind and the default access below, so it has to be known
    // first.
    m_nodeKind = nodeKindFromElement(m_texts->elementName);
    m_interfaceKind = interfaceKindOf(m_nodeKind);
    // The defaults go through setAccessMode() so that the mode's text and its enum value agree
    // from the start; an access mode given later replaces them.
    if (m_nodeKind == NodeKind::Category)
        setAccessMode("RO");
    else if (m_nodeKind == NodeKind::Command)
        setAccessMode("WO");
    else
        setAccessMode("RW");
    // 2147483647 is the largest signed 32-bit value; it stands until setLength() gives another
    // length.
    if (m_nodeKind == NodeKind::String)
        m_length = 2147483647;
}

// The walk marks start clear; the copy registers with a stamp of its own.
CGenicamNode::CGenicamNode(const CGenicamNode& other) : CGenicamNodeData(other)
{
    // The copy gets texts of its own in its own arena and so does not depend on the arena of the
    // node it was copied from.
    keepTextsIn(m_ownArena.get());
    registerNode();
}

CGenicamNode::CGenicamNode(CGenicamNode& other, SharedTexts) : CGenicamNodeData(other)
{
    // Both nodes are marked because either may be the first to change a text; whichever does takes
    // a private copy in ownTexts(). The other keeps its mark and also copies once before its own
    // first change, since nothing counts the sharers.
    m_textsShared = true;
    other.m_textsShared = true;
    registerNode();
}

CGenicamNode::CGenicamNode(CGenicamNode& other, SharedTexts, NodeRegistrationBatch& batch)
    : CGenicamNodeData(other)
{
    m_textsShared = true;
    other.m_textsShared = true;
    registerNode(&batch);
}

CGenicamNode& CGenicamNode::operator=(const CGenicamNode& other)
{
    if (this != &other)
    {
        // Assignment changes the contents, not the identity: this object was registered when it
        // was constructed, so registerNode() is not called again.
        CGenicamNodeData::operator=(other);
        keepTextsIn(m_ownArena.get());
    }
    return *this;
}

void CGenicamNode::registerNode(NodeRegistrationBatch* batch)
{
    if (batch)
    {
        // The stamp is set now although the registry learns of the node only in commit(). The
        // batch keeps the bare address, so the node must still exist when the batch commits.
        m_creationStamp = batch->stamp();
        batch->add(this);
        return;
    }
    std::lock_guard<KxCriticalSection> gate(g_nodeUsageGate.gateLock);
    objectRegisterGetStamp(this, &g_nodeRegistry, &m_creationStamp);
}

// The stamp is taken once, when the batch begins, and all its nodes are registered under it.
NodeRegistrationBatch::NodeRegistrationBatch() : m_stamp(objectStampNow()) {}

NodeRegistrationBatch::~NodeRegistrationBatch()
{
    try
    {
        // Registers what no explicit commit() has handled; after a successful one the list is
        // empty and this does nothing.
        commit();
    }
    catch (...)
    {
        // The nodes left out report themselves invalid when they end.
    }
}

void NodeRegistrationBatch::commit()
{
    if (m_nodes.empty())
        return;
    {
        // The inner block lets go of the gate before the list is freed. If InsertAll() throws,
        // m_nodes is still filled, so the destructor tries once more.
        std::lock_guard<KxCriticalSection> gate(g_nodeUsageGate.gateLock);
        g_nodeRegistry.InsertAll(m_nodes.data(), m_nodes.size(), m_stamp);
    }
    // Swapping with an empty vector gives the memory back, which clear() would not do.
    std::vector<const void*>().swap(m_nodes);
}

CGenicamNode::~CGenicamNode()
{
    // Its map withdrew it: unregistered and unused already.
    if (m_withdrawn)
        return;
    try
    {
        // The gate is held for the check alone. It is released at the end of the try block, before
        // the wait for users below begins.
        std::lock_guard<KxCriticalSection> gate(g_nodeUsageGate.gateLock);
        // One look-up when the node is registered with its stamp; the checks report otherwise.
        int64_t stamp = 0;
        // The address alone does not prove that the entry is this node, as memory may be used
        // again for a later one; the stamp has to match as well.
        if (!g_nodeRegistry.Find(this, stamp) || stamp != m_creationStamp)
        {
            objectAvailable(this, &g_nodeRegistry, KXAPI_ERR_OBJECT_INVALID, "Node",
                            "CGenicamNode::~CGenicamNode", "Access to an invalid Node object.");
            objectValid(this, &g_nodeRegistry, m_creationStamp, KXAPI_ERR_OBJECT_INVALID, "Node",
                        "CGenicamNode::~CGenicamNode", "Access to an invalid Node object.");
        }
    }
    catch (...)
    {
        // Reported by the check; a destructor lets nothing escape.
    }
    // Unregistering is handed to the wait, and the members are destroyed only after this body
    // ends, so the node has left the registry before its contents go.
    const UnusedGuard unused =
        waitUntilUnused(g_nodeUsageGate, [this] { objectUnregister(this, &g_nodeRegistry); });
}

void CGenicamNode::withdraw(CGenicamNode* node)
{
    // The mark makes the destructor skip both its registry check and its wait for users. The
    // caller therefore has to make sure that nobody uses the node any more before it is destroyed.
    objectUnregister(node, &g_nodeRegistry);
    node->m_withdrawn = true;
}

// Never destroyed, like the other empty values and tables of nodes: handlers may read nodes
// while the process exits.
const NodeLink* const CGenicamNode::kNoLink = new NodeLink();

CGenicamNode::Extras& CGenicamNode::extras()
{
    return m_extras.getOrCreate();
}

// Made on first use under the value lock: two readers never both make it.
NodeMap& CGenicamNode::listStorage(NodeMap Extras::*member)
{
    // The scope ends on return, so it guards the making of the storage and not what the caller
    // later does with the map.
    GenicamNodeDetail::ValueScope scope;
    return extras().*member;
}

const NodeMap& CGenicamNode::list(NodeMap Extras::*member) const
{
    // Reading a list does not create the extras: a node without them shows one shared empty map,
    // which is const because all such nodes share it.
    static const NodeMap* const kNone = new NodeMap();
    return m_extras ? (*m_extras).*member : *kNone;
}

namespace
{
// Copies of the text maps of texts, made in arena.
void copyTextMaps(NodeTexts& texts, NodeArena& arena)
{
    // The texts passed in are a fresh copy whose map pointers still lead to the source's maps.
    // Each one that is set is replaced by a copy, so that adding a constant does not show up in
    // the source node.
    for (TextMap** map : {&texts.constants, &texts.expressions})
        if (*map)
            *map = arena.make<TextMap>(**map);
}
} // namespace

NodeTexts& CGenicamNode::ownTexts()
{
    // Copy on first write. The copy is made in the same arena, so the string views in it stay
    // valid and only the struct and its two maps are duplicated. The reference returned must not
    // be kept, since a later copying of the texts replaces m_texts.
    if (m_textsShared)
    {
        NodeArena& arena = *m_texts->arena;
        m_texts = arena.make<NodeTexts>(*m_texts);
        copyTextMaps(*m_texts, arena);
        m_textsShared = false;
    }
    return *m_texts;
}

void CGenicamNode::keepTextsIn(NodeArena& arena)
{
    // Right after this copy the views still point into the old arena; the loop moves them over one
    // by one.
    NodeTexts* texts = arena.make<NodeTexts>(*m_texts);
    texts->arena = &arena;
    // A string view added to NodeTexts has to be added to this list too. Left out, it would go on
    // pointing into the old arena and dangle once that arena is gone.
    for (std::string_view NodeTexts::*text :
         {&NodeTexts::name, &NodeTexts::elementName, &NodeTexts::extension, &NodeTexts::toolTip,
          &NodeTexts::description, &NodeTexts::displayName, &NodeTexts::visibility,
          &NodeTexts::representation, &NodeTexts::unit, &NodeTexts::formula, &NodeTexts::formulaTo})
        texts->*text = arena.keep(texts->*text);
    copyTextMaps(*texts, arena);
    m_texts = texts;
    m_textsShared = false;
    // The kept table knows the formulas by where their texts lay.
    m_variableTable.reset();
}

namespace
{
const TextMap* const kNoTexts = new TextMap();
} // namespace

std::string_view CGenicamNode::formula() const
{
    return m_texts->formula;
}

std::string_view CGenicamNode::formulaTo() const
{
    return m_texts->formulaTo;
}

const TextMap& CGenicamNode::constants() const
{
    // The shared empty map spares callers a null check; the map itself is only made by
    // addConstant().
    return m_texts->constants ? *m_texts->constants : *kNoTexts;
}

const TextMap& CGenicamNode::expressions() const
{
    return m_texts->expressions ? *m_texts->expressions : *kNoTexts;
}

// ---- Property setters -------------------------------------------------------------------

int CGenicamNode::setExtension(std::string_view text)
{
    // ownTexts() has to come before the write: without it the new text would appear in a node that
    // shares these texts as well.
    NodeTexts& x = ownTexts();
    x.extension = x.arena->keep(text);
    return 0;
}

int CGenicamNode::setToolTip(std::string_view text)
{
    NodeTexts& x = ownTexts();
    x.toolTip = x.arena->keep(text);
    // The flag, not the text, makes getToolTip() stop falling back to the node's name, so a tool
    // tip set to an empty text is returned empty. Description and display name work the same way.
    m_toolTipSet = true;
    return 0;
}

int CGenicamNode::setDescription(std::string_view text)
{
    NodeTexts& x = ownTexts();
    x.description = x.arena->keep(text);
    m_descriptionSet = true;
    return 0;
}

int CGenicamNode::setDisplayName(std::string_view text)
{
    NodeTexts& x = ownTexts();
    x.displayName = x.arena->keep(text);
    m_displayNameSet = true;
    return 0;
}

int CGenicamNode::setVisibility(std::string_view text)
{
    NodeTexts& x = ownTexts();
    x.visibility = x.arena->keep(text);
    return 0;
}

int CGenicamNode::setUnit(std::string_view text)
{
    NodeTexts& x = ownTexts();
    x.unit = x.arena->keep(text);
    return 0;
}

int CGenicamNode::setAccessMode(std::string_view text)
{
    ownValueChanged();
    // The text is kept as given beside the enum. The match is exact: "ro" is stored as it is but
    // counts as Access::Other.
    m_accessMode.assign(text.data(), text.size());
    if (m_accessMode == "RO")
        m_access = Access::RO;
    else if (m_accessMode == "WO")
        m_access = Access::WO;
    else if (m_accessMode == "RW")
        m_access = Access::RW;
    else if (m_accessMode == "NA")
        m_access = Access::NA;
    else
        m_access = Access::Other;
    return 0;
}

int CGenicamNode::setRepresentation(std::string_view text)
{
    NodeTexts& x = ownTexts();
    x.representation = x.arena->keep(text);
    // A representation given here, even an empty one, is no longer a default.
    m_representationDefaulted = false;
    return 0;
}

int CGenicamNode::setCachingMode(std::string_view text)
{
    m_cachingMode.assign(text.data(), text.size());
    if (m_cachingMode == "NoCache")
        m_caching = Caching::NoCache;
    else if (m_cachingMode == "WriteThrough")
        m_caching = Caching::WriteThrough;
    else
        m_caching = Caching::WriteAround;
    return 0;
}

int CGenicamNode::setFormula(std::string_view text)
{
    NodeTexts& x = ownTexts();
    x.formula = keepFormula(text);
    return 0;
}

int CGenicamNode::setFormulaTo(std::string_view text)
{
    NodeTexts& x = ownTexts();
    x.formulaTo = keepFormula(text);
    return 0;
}

int CGenicamNode::setEndianess(std::string_view text)
{
    // Only the exact text "BigEndian" sets this; any other text means little-endian.
    m_bigEndian = text == "BigEndian";
    return 0;
}

int CGenicamNode::setSign(std::string_view text)
{
    // The fallback is the other way round from what the name suggests: a text other than exactly
    // "Unsigned", even an empty one, makes the value signed.
    m_signed = text != "Unsigned";
    return 0;
}

int CGenicamNode::setLink(NodeLinkId id, std::string_view name, CGenicamNode* node)
{
    // An id outside the range is ignored without an error; the check protects the index into
    // m_linkSlot.
    if (id < NodeLinkId::pIsAvailable || id >= NodeLinkId::Count)
        return 0;
    ownValueChanged();
    // m_linkSlot maps a link id to a place in m_linkStore, and a negative slot means the link was
    // never set. Only links in use take up a NodeLink.
    int8_t& slot = m_linkSlot[static_cast<int>(id)];
    if (slot < 0)
    {
        // The size is read before the element is appended and so is the new element's index: the
        // third link set gets slot 2. Setting the same id again reuses its slot and overwrites the
        // link.
        slot = static_cast<int8_t>(m_linkStore.size());
        m_linkStore.emplace_back();
    }
    NodeLink& l = m_linkStore[static_cast<size_t>(slot)];
    l.name.assign(name.data(), name.size());
    l.node = node;
    // A linked maximum counts as given just like one set through setIntMax() or setFloatMax().
    if (id == NodeLinkId::pMax)
        m_maximumGiven = true;
    return 0;
}

int CGenicamNode::setIntValue(int64_t value)
{
    storeOwnValue(value);
    return 0;
}

int CGenicamNode::setFloatValue(double value)
{
    storeOwnValue(value);
    return 0;
}

int CGenicamNode::setStringValue(std::string_view text)
{
    m_stringValue.assign(text.data(), text.size());
    return 0;
}

int CGenicamNode::setIntMin(int64_t value)
{
    m_intMin = value;
    return 0;
}

int CGenicamNode::setIntMax(int64_t value)
{
    m_intMax = value;
    m_maximumGiven = true;
    return 0;
}

int CGenicamNode::setIntInc(int64_t value)
{
    m_intInc = value;
    return 0;
}

int CGenicamNode::setFloatMin(double value)
{
    m_floatMin = value;
    return 0;
}

int CGenicamNode::setFloatMax(double value)
{
    m_floatMax = value;
    m_maximumGiven = true;
    return 0;
}

int CGenicamNode::setFloatInc(double value)
{
    m_floatInc = value;
    return 0;
}

int CGenicamNode::addAddress(int64_t value)
{
    // Addresses add up instead of replacing each other: with 0x1000 stored, adding 0x20 gives
    // 0x1020. Passing the same address twice counts it twice.
    m_address = GenicamNodeDetail::wrapAdd(m_address, value);
    return 0;
}

int CGenicamNode::setLength(int64_t value)
{
    m_length = value;
    return 0;
}

int CGenicamNode::setEventID(int64_t value)
{
    m_eventId = value;
    return 0;
}

int CGenicamNode::setChunkID(int64_t value)
{
    m_chunkId = value;
    return 0;
}

int CGenicamNode::setOnValue(int64_t value)
{
    m_onValue = value;
    return 0;
}

int CGenicamNode::setOffValue(int64_t value)
{
    m_offValue = value;
    return 0;
}

int CGenicamNode::setCommandValue(int64_t value)
{
    // A command's value lives in the same field as a boolean's on-value, so the later call of
    // setOnValue() and setCommandValue() wins.
    m_onValue = value;
    return 0;
}

int CGenicamNode::setDisplayPrecision(int64_t value)
{
    m_displayPrecision = value;
    return 0;
}

int CGenicamNode::setMSB(int64_t bit)
{
    m_msb = bit;
    return 0;
}

int CGenicamNode::setLSB(int64_t bit)
{
    m_lsb = bit;
    return 0;
}

int CGenicamNode::setBit(int64_t bit)
{
    // A single bit is a field whose two ends coincide; both have to be set, or the mask would
    // reach to an end set earlier.
    m_msb = bit;
    m_lsb = bit;
    return 0;
}

int CGenicamNode::addFeature(std::string_view name, CGenicamNode* node)
{
    extras().features.add(name, node);
    return 0;
}

int CGenicamNode::addEnumEntry(std::string_view name, CGenicamNode* node)
{
    extras().enumEntries.add(name, node);
    return 0;
}

int CGenicamNode::addDependent(std::string_view name, CGenicamNode* node)
{
    m_dependents.add(name, node);
    return 0;
}

int CGenicamNode::addSelected(std::string_view name, CGenicamNode* node)
{
    extras().selected.add(name, node);
    // The selecting node also enters itself, under its own name, among its own dependents; the
    // selected node is recorded only in the selected list.
    m_dependents.add(m_texts->name, this);
    return 0;
}

int CGenicamNode::addAddressNode(std::string_view name, CGenicamNode* node)
{
    extras().addressNodes.add(name, node);
    return 0;
}

int CGenicamNode::addRegisterIndex(RegisterIndex index)
{
    extras().registerIndexes.push_back(std::move(index));
    return 0;
}

int CGenicamNode::addValueCopy(std::string_view name, CGenicamNode* node)
{
    // The place of a copy depends on whether pValue has been set yet, so calls have to keep the
    // order of the description. For copy A, then pValue B, then copy C, A goes to copiesBefore and
    // C to copiesAfter.
    if (link(NodeLinkId::pValue).name.empty())
        extras().copiesBefore.add(name, node);
    else
        extras().copiesAfter.add(name, node);
    return 0;
}

int CGenicamNode::addValueIndexedInt(int64_t index, int64_t value)
{
    // Appends without looking for an entry of the same index, so a repeated index gives two
    // entries, unlike in setValueIndexed().
    m_indexedValues.push_back(CMultiplexerValue::constantInt(index, value));
    return 0;
}

int CGenicamNode::addValueIndexedFloat(int64_t index, double value)
{
    m_indexedValues.push_back(CMultiplexerValue::constantFloat(index, value));
    return 0;
}

int CGenicamNode::setValueIndexed(int64_t index, std::string_view nodeName, CGenicamNode* node)
{
    // An existing entry with this index takes the node, and only the first match is changed; if
    // there is none, a new entry is appended.
    for (auto& v : m_indexedValues)
    {
        if (v.getIndex() == index)
        {
            v.setNode(std::string(nodeName), node);
            return 0;
        }
    }
    m_indexedValues.emplace_back(index, std::string(nodeName), node);
    return 0;
}

int CGenicamNode::addVariable(std::string_view variableName, std::string_view nodeName,
                              CGenicamNode* node)
{
    VariableKey key;
    // The name is split at the first dot only: "A.Min" gives the key ("A", "Min") and "A.B.C"
    // gives ("A", "B.C"). Without a dot the second part stays empty, which collectReferences()
    // uses to tell the two forms apart.
    const size_t dot = variableName.find('.');
    if (dot == std::string_view::npos)
    {
        key.first.assign(variableName.data(), variableName.size());
    }
    else
    {
        key.first.assign(variableName.substr(0, dot));
        key.second.assign(variableName.substr(dot + 1));
    }
    // The table kept for evaluation was made from the old set of variables and must not outlive a
    // change to it.
    m_variableTable.reset();
    // Adding the same variable again finds the same key and replaces its node.
    VariableRef& ref = m_variables[key];
    ref.nodeName.assign(nodeName.data(), nodeName.size());
    ref.node = node;
    return 0;
}

int CGenicamNode::addConstant(std::string_view name, std::string_view text)
{
    NodeTexts& x = ownTexts();
    // The map is made with the first constant; a later constant of the same name overwrites the
    // earlier one.
    if (!x.constants)
        x.constants = x.arena->make<TextMap>();
    (*x.constants)[std::string(name)] = std::string(text);
    return 0;
}

int CGenicamNode::addExpression(std::string_view name, std::string_view text)
{
    NodeTexts& x = ownTexts();
    if (!x.expressions)
        x.expressions = x.arena->make<TextMap>();
    (*x.expressions)[std::string(name)] = std::string(text);
    return 0;
}

void CGenicamNode::logMessage(int level, const std::string& text) const
{
    if (m_config)
        m_config->logMessage(level, text);
}

void CGenicamNode::logFailure(const char* operation, const char* tail, int level) const
{
    // A node without a configuration has nowhere to log to. Testing this first also saves building
    // the text.
    if (!m_config)
        return;
    std::string text;
    text.reserve(m_texts->name.size() + 48);
    // The tail brings its own leading space, as in "Node[Gain]::getNodeMap failed. - Unsupported
    // Interface!".
    text.append("Node[").append(m_texts->name).append("]::").append(operation).append(tail);
    m_config->logMessage(level, text);
}

void CGenicamNode::report(const char* operation, const std::string& value, bool ok) const
{
    if (!m_config)
        return;
    std::string text = "Node[";
    text.append(m_texts->name)
        .append("]::")
        .append(operation)
        .append("(")
        .append(value)
        .append(ok ? ") successful." : ") failed.");
    m_config->logMessage(ok ? NodeLogInfo : NodeLogError, text);
}

// ---- Descriptive getters ----------------------------------------------------------------

const char* CGenicamNode::getName(std::string* out) const
{
    *out = m_texts->name;
    // The getters return null on success and an error text otherwise; on an error they leave *out
    // as it was.
    return nullptr;
}

const char* CGenicamNode::getNodeType(std::string* out) const
{
    *out = m_texts->elementName;
    return nullptr;
}

const char* CGenicamNode::getDescription(std::string* out) const
{
    *out = m_descriptionSet ? m_texts->description : m_texts->name;
    return nullptr;
}

const char* CGenicamNode::getDisplayName(std::string* out) const
{
    *out = m_displayNameSet ? m_texts->displayName : m_texts->name;
    return nullptr;
}

const char* CGenicamNode::getToolTip(std::string* out) const
{
    *out = m_toolTipSet ? m_texts->toolTip : m_texts->name;
    return nullptr;
}

const char* CGenicamNode::getVisibility(std::string* out) const
{
    *out = m_texts->visibility;
    return nullptr;
}

const char* CGenicamNode::getInterface(std::string* out) const
{
    *out = interfaceName(m_interfaceKind);
    return nullptr;
}

const char* CGenicamNode::getExtension(std::string* out) const
{
    // There is no flag for the extension, so one set to an empty text reads the same as one never
    // set.
    if (m_texts->extension.empty())
        return kNotSupported;
    *out = m_texts->extension;
    return nullptr;
}

const char* CGenicamNode::getEventID(int64_t* out) const
{
    // 0 stands for "no event", so an event ID set to 0 is reported as not supported; chunk IDs
    // follow the same rule.
    if (m_eventId == 0)
        return kNotSupported;
    *out = m_eventId;
    return nullptr;
}

const char* CGenicamNode::getChunkID(int64_t* out) const
{
    if (m_chunkId == 0)
        return kNotSupported;
    *out = m_chunkId;
    return nullptr;
}

const char* CGenicamNode::getLinkName(NodeLinkId id, std::string* out) const
{
    if (id < NodeLinkId::pIsAvailable || id >= NodeLinkId::Count)
        return kNotSupported;
    const NodeLink& l = link(id);
    if (l.name.empty())
        return kNotSupported;
    *out = l.name;
    return nullptr;
}

const char* CGenicamNode::getNodeMap(NodeMap** out)
{
    // Only a category has features. For one, an empty map is still a success, and its storage is
    // made here if it does not exist yet.
    if (m_interfaceKind != InterfaceKind::ICategory)
    {
        logFailure("getNodeMap", " failed. - Unsupported Interface!", NodeLogError);
        return kNotSupported;
    }
    *out = &listStorage(&Extras::features);
    return nullptr;
}

const char* CGenicamNode::getNodeMapFlat(NodeMap** out)
{
    if (m_interfaceKind != InterfaceKind::ICategory)
    {
        // The error is returned in either case, but it is logged only when the node has a port;
        // getNodeMap() logs it regardless.
        if (m_port)
            logFailure("getNodeMapFlat", " failed. - Unsupported Interface!", NodeLogError);
        return kNotSupported;
    }
    *out = &listStorage(&Extras::flatFeatures);
    return nullptr;
}

const char* CGenicamNode::getEnumNodeMap(NodeMap** out)
{
    if (m_interfaceKind != InterfaceKind::IEnumeration)
    {
        logFailure("getEnumNodeMap", " failed. - Unsupported Interface!", NodeLogError);
        return kNotSupported;
    }
    *out = &listStorage(&Extras::enumEntries);
    return nullptr;
}

namespace
{
const char* nonEmpty(NodeMap& map, NodeMap** out, const char* error)
{
    // An empty list is reported as an error instead of being handed out, so on success the caller
    // gets at least one entry.
    if (map.empty())
        return error;
    *out = &map;
    return nullptr;
}
} // namespace

const char* CGenicamNode::getSelectedFeatures(NodeMap** out)
{
    // A node without extras cannot have selected features; answering from the pointer avoids
    // making the extras just for a question.
    return m_extras ? nonEmpty(m_extras->selected, out, kNotSupported) : kNotSupported;
}

const char* CGenicamNode::getAddressNodes(NodeMap** out)
{
    return m_extras ? nonEmpty(m_extras->addressNodes, out, kNotSupported) : kNotSupported;
}

const char* CGenicamNode::getValueCopiesBefore(NodeMap** out)
{
    return m_extras ? nonEmpty(m_extras->copiesBefore, out, kNotSupported) : kNotSupported;
}

const char* CGenicamNode::getValueCopiesAfter(NodeMap** out)
{
    return m_extras ? nonEmpty(m_extras->copiesAfter, out, kNotSupported) : kNotSupported;
}

const char* CGenicamNode::getDependents(NodeMap** out)
{
    // The dependents lie outside the extras, and an empty list is answered with kNoValue, not
    // kNotSupported as for the lists above.
    return nonEmpty(m_dependents, out, kNoValue);
}

const char* CGenicamNode::getVariables(VariableMap** out)
{
    if (m_variables.empty())
        return kNotSupported;
    // The caller receives the map itself and may change it, so the table made from it is dropped
    // beforehand.
    m_variableTable.reset();
    *out = &m_variables;
    return nullptr;
}

const char* CGenicamNode::IsSelector(bool* out) const
{
    *out = !list(&Extras::selected).empty();
    return nullptr;
}

// ---- Building walks ---------------------------------------------------------------------

void NodeReferences::addMade(std::string name, CGenicamNode* node)
{
    // Entries only view their names, so a name put together on the fly needs an owner. Each string
    // sits in an allocation of its own because a short string kept directly in the vector would
    // move when the vector grows and leave the view dangling.
    m_madeNames.emplace_back(new std::string(std::move(name)));
    add(*m_madeNames.back(), node);
}

void NodeReferences::finish()
{
    // The stable sort keeps equal names in the order they were added, so unique() retains the one
    // added first. The order of the calls in collectReferences() thus decides which node a
    // repeated name stands for.
    std::stable_sort(m_entries.begin(), m_entries.end(),
                     [](const Entry& a, const Entry& b) { return a.first < b.first; });
    m_entries.erase(std::unique(m_entries.begin(), m_entries.end(),
                                [](const Entry& a, const Entry& b) { return a.first == b.first; }),
                    m_entries.end());
}

void NodeReferences::clear()
{
    // The entries go first because some of them view the made names freed next. Both swaps return
    // the memory as well.
    std::vector<Entry>().swap(m_entries);
    std::vector<std::unique_ptr<std::string>>().swap(m_madeNames);
}

size_t NodeReferences::count(std::string_view name) const
{
    // After finish() the result is 0 or 1; before it, a name added several times is counted
    // several times.
    return std::count_if(m_entries.begin(), m_entries.end(),
                         [&](const Entry& e) { return e.first == name; });
}

CGenicamNode* NodeReferences::nodeOf(std::string_view name) const
{
    // Returns the first match, which is also the one finish() would retain, so the answer is the
    // same before and after it.
    for (const Entry& e : m_entries)
        if (e.first == name)
            return e.second;
    return nullptr;
}

void CGenicamNode::collectReferences()
{
    // The references view names held by the node's own lists and links, so these must not change
    // until releasePortWalks() has dropped the views. m_dependents is not gathered here, so ports
    // do not arrive through dependents.
    auto addAll = [this](const NodeMap& map)
    {
        for (const auto& e : map)
            m_references.add(e.first, e.second.node);
    };
    addAll(list(&Extras::features));
    if (m_extras)
        addAll(m_extras->flatFeatures);
    addAll(list(&Extras::enumEntries));
    addAll(list(&Extras::selected));
    for (const auto& v : m_variables)
    {
        // A variable with a second part is listed under its joined name, ("A", "Min") as "A.Min",
        // which exists nowhere as one string and therefore has to be made.
        if (v.first.second.empty())
            m_references.add(v.first.first, v.second.node);
        else
            m_references.addMade(v.first.first + "." + v.first.second, v.second.node);
    }
    addAll(list(&Extras::addressNodes));
    if (const auto* indexes = registerIndexes())
    {
        for (const RegisterIndex& term : *indexes)
        {
            m_references.add(term.index.name, term.index.node);
            // The offset node of an index is optional; an empty name means there is none.
            if (!term.offsetNode.name.empty())
                m_references.add(term.offsetNode.name, term.offsetNode.node);
        }
    }
    // The loop relies on the order of the enum: a link id placed up to pLength is gathered, while
    // one placed after it is not unless it is named below.
    for (int i = 0; i <= static_cast<int>(NodeLinkId::pLength); ++i)
    {
        const NodeLink& l = link(static_cast<NodeLinkId>(i));
        if (!l.name.empty())
            m_references.add(l.name, l.node);
    }
    // The other nodes a value is read from: a node reads through their ports too.
    for (NodeLinkId id : {NodeLinkId::pIndex, NodeLinkId::pValueDefault})
    {
        const NodeLink& l = link(id);
        if (!l.name.empty())
            m_references.add(l.name, l.node);
    }
    for (const CMultiplexerValue& v : m_indexedValues)
        if (v.isNodeReference())
            m_references.add(v.getNodeName(), v.getNode());
    addAll(list(&Extras::copiesBefore));
    addAll(list(&Extras::copiesAfter));
    // Sorting and removing duplicates waits until everything is in, as the walks need to visit a
    // name only once.
    m_references.finish();
}

// A walk of the references, one frame per node on the path (the description sets the
// depth, so the path lives on the heap). A node whose walk has ended holds every port
// reachable from it; walking it again would add nothing, so only the hand-over to the parent
// is repeated. Ports a reference adds to a node restart the node's walk of its references.
void CGenicamNode::collectPorts(std::vector<std::string>* parentPorts)
{
    struct Frame
    {
        // parentPorts is the port list of the node one step up and may be null for the node the
        // walk began with. next points into the node's references, which must not change during
        // the walk, and before is the number of its ports when the current reference was started.
        CGenicamNode* node;
        std::vector<std::string>* parentPorts;
        NodeReferences::iterator next;
        size_t before;
        bool waiting; // a reference's walk ran; its ports are looked at next
    };
    std::vector<Frame> path;
    auto start = [&path](CGenicamNode* node, std::vector<std::string>* parent)
    {
        // Three cases: a finished node only hands over its ports, a node already on the path
        // closes a cycle and is left alone, and any other is put on the path. In the first two
        // nothing is pushed, so the loop comes straight back to the waiting frame.
        if (node->m_portsCollected)
        {
            node->handPortsTo(parent);
        }
        else if (!node->m_onPath)
        {
            node->m_onPath = 1;
            path.push_back(Frame{node, parent, node->m_references.begin(), 0, false});
            // The walk goes on with the nodes referenced, which lie apart.
            for (const auto& e : node->m_references)
                if (e.second)
                    e.second->prefetchPortWalk();
        }
    };
    start(this, parentPorts);
    while (!path.empty())
    {
        // This refers into the vector, which may move when start() pushes a frame, so f must not
        // be used after the call of start() at the end of the loop.
        Frame& f = path.back();
        CGenicamNode* node = f.node;
        if (f.waiting)
        {
            f.waiting = false;
            // A reference visited while this node had no ports received none. With references A
            // (no ports) and B (port "Device"), A first gets nothing and B adds "Device"; starting
            // over, A is given "Device" as well. B's second hand-over adds nothing, so the walk
            // then reaches the end.
            if (node->m_portNames.size() != f.before)
                f.next = node->m_references.begin();
            else
                ++f.next;
            continue;
        }
        while (f.next != node->m_references.end() && !f.next->second)
            ++f.next;
        if (f.next == node->m_references.end())
        {
            // A port node names itself only if its references brought no port; these names are
            // where the lists passed upwards begin.
            if (node->m_interfaceKind == InterfaceKind::IPort && node->m_portNames.empty())
                node->m_portNames.emplace_back(node->m_texts->name);
            // Both marks have to change before the hand-over: copyPortsWalk() does not go through
            // nodes on the path, so a portless node still marked would get the parent's ports
            // without passing them on to its own references.
            node->m_onPath = 0;
            node->m_portsCollected = 1;
            // Taken out before pop_back() destroys the frame that f refers to.
            std::vector<std::string>* parent = f.parentPorts;
            path.pop_back();
            node->handPortsTo(parent);
            continue;
        }
        // Noted before start(), since a finished reference hands its ports over within that very
        // call.
        f.before = node->m_portNames.size();
        f.waiting = true;
        start(f.next->second, &node->m_portNames);
    }
}

// A node without ports takes its parent's; else the parent takes the node's.
void CGenicamNode::handPortsTo(std::vector<std::string>* parentPorts)
{
    // Without a parent, as for a walk begun with null, there is nobody to exchange ports with.
    if (!parentPorts)
        return;
    if (m_portNames.empty() && !parentPorts->empty())
    {
        copyPortsFromParentNode(*parentPorts);
        return;
    }
    // Names already present are skipped, so a repeated hand-over leaves the list's length alone,
    // which collectPorts() uses to see whether anything new came in. The order of first appearance
    // is kept.
    for (const auto& p : m_portNames)
        if (std::find(parentPorts->begin(), parentPorts->end(), p) == parentPorts->end())
            parentPorts->push_back(p);
}

void CGenicamNode::copyPortsFromParentNode(const std::vector<std::string>& ports)
{
    // A fresh number for each walk makes the marks of earlier walks stale by themselves, so nodes
    // need no clearing in between.
    static std::atomic<uint64_t> s_walks{0};
    copyPortsWalk(ports, ++s_walks);
}

void CGenicamNode::releasePortWalks()
{
    // To be called once the walks of all connected nodes are over, since those walks read these
    // lists. m_portsCollected stays set, so a later collectPorts() does not gather the ports
    // again.
    m_references.clear();
    m_portNames.clear();
    m_portNames.shrink_to_fit();
}

// One walk hands every node reachable from here the same list; a node met again on another
// path of the same walk already holds it, and so does everything it reaches. Nodes on the
// path of a port collection take the list but are not walked through.
void CGenicamNode::copyPortsWalk(const std::vector<std::string>& ports, uint64_t walk)
{
    // Pending nodes lie on the heap instead of the call stack, so a long chain of references
    // cannot exhaust the stack.
    std::vector<CGenicamNode*> pending{this};
    while (!pending.empty())
    {
        CGenicamNode* node = pending.back();
        pending.pop_back();
        // Through a cycle the walk can reach the very node whose list is being handed out; there
        // is nothing to copy then.
        if (&node->m_portNames != &ports)
            node->m_portNames = ports;
        // The test stands after the assignment so that nodes on the collection path still take the
        // list. Marks are set when a node is taken out, not when it is pushed, so a node may be
        // pending twice and the second time ends here.
        if (node->m_onPath || node->m_portCopyWalk == walk)
            continue;
        node->m_portsInherited = 1;
        node->m_portCopyWalk = walk;
        // Pushed last to first: the walk meets them in order.
        for (auto e = node->m_references.rbegin(); e != node->m_references.rend(); ++e)
        {
            if (e->second)
                pending.push_back(e->second);
            else
                SystemLog("CGenicamNode::copyPortsFromParentNode - node from %s is NULL!",
                          std::string(e->first).c_str());
        }
    }
}

namespace
{
// Finds the node of a node's name in a map. Names of one list come in ascending order and
// often lie close together in the map: the few entries after the last hit are tried before
// a search from the root. The hint is dropped whenever a list entry is erased (a list may be
// the map itself).
struct FindByName
{
    NodeMap& map;
    NodeMap::iterator hint;
    // The name looked up last (for the log line); the nodes it points into outlive the call.
    std::string_view lastName;

    CGenicamNode* operator()(const CGenicamNode* node)
    {
        lastName = node->name();
        // end() means there is no hint, and stepping past it would be undefined.
        if (hint != map.end())
        {
            auto it = std::next(hint);
            for (int i = 0; i < 4 && it != map.end(); ++i, ++it)
            {
                const int order = it->first.compare(lastName);
                if (order == 0)
                {
                    hint = it;
                    return it->second.node;
                }
                // Once the map's names have passed the one looked for, the rest of the short run
                // cannot contain it, and the full search below decides. With the hint at "Gain",
                // "GainAuto" is found at once if it comes next.
                if (order > 0)
                    break;
            }
        }
        auto it = map.find(lastName);
        // A miss leaves the hint where it was, as the entry it points to still exists.
        if (it == map.end())
            return nullptr;
        hint = it;
        return it->second.node;
    }
    void reset() { hint = map.end(); }
    std::string_view lastLookedUp() const { return lastName; }
};

// Finds a node's copy through the twin marks set by updateCopiedReferences.
struct FindTwin
{
    std::string_view lastName;

    CGenicamNode* operator()(const CGenicamNode* node)
    {
        lastName = node->name();
        return node->twin();
    }
    void reset() {}
    std::string_view lastLookedUp() const { return lastName; }
};

// Finds every node itself (a map that holds every node, none a copy); the name of the node
// looked up last is read only when asked for.
struct FindSelf
{
    const CGenicamNode* last = nullptr;

    CGenicamNode* operator()(const CGenicamNode* node)
    {
        last = node;
        return const_cast<CGenicamNode*>(node);
    }
    void reset() {}
    std::string_view lastLookedUp() const { return last ? last->name() : std::string_view(); }
};

// Finds a node's new target through a function.
struct FindBy
{
    // Only refers to the caller's function, so a FindBy must not outlive the call it was made for.
    const std::function<CGenicamNode*(const CGenicamNode*)>& resolve;
    std::string_view lastName;

    CGenicamNode* operator()(const CGenicamNode* node)
    {
        lastName = node->name();
        return resolve(node);
    }
    void reset() {}
    std::string_view lastLookedUp() const { return lastName; }
};
} // namespace

bool CGenicamNode::updateNodeReferences(NodeMap& map)
{
    // The search goes by the name of the node currently pointed to, not by the name in the list,
    // so the old nodes must still exist while their references are redirected.
    FindByName find{map, map.end(), std::string_view()};
    return rebindReferences(find);
}

bool CGenicamNode::updateNodeReferences(
    const std::function<CGenicamNode*(const CGenicamNode*)>& resolve)
{
    FindBy find{resolve, std::string_view()};
    return rebindReferences(find);
}

void CGenicamNode::updateCopiedReferences(const std::vector<CGenicamNode*>& copies,
                                          const std::vector<CGenicamNode*>& originals, bool alone,
                                          const std::function<void(CGenicamNode*)>& before,
                                          const std::function<void(CGenicamNode*)>& after)
{
    // The look-up is passed by its own type, which spares an indirect call for each reference. The
    // before and after functions enclose the rebinding of each copy.
    auto rebindAll = [&](auto& find)
    {
        forEachFetched(copies,
                       [&](CGenicamNode* copy)
                       {
                           before(copy);
                           copy->rebindReferences(find);
                           after(copy);
                       });
    };
    // The twin marks, set and cleared in turn, each fetched a few places ahead.
    auto markTwins = [&](bool set)
    {
        constexpr size_t kFetchTwin = 12;
        forEachAhead(
            copies.size(), kFetchTwin,
            [&](size_t i)
            {
                originals[i]->prefetchTwin();
                copies[i]->prefetchTwin();
            },
            [&](size_t i)
            {
                // The two vectors run in parallel: copies[i] has to be the copy of originals[i].
                // The marks sit on the nodes themselves, so two such updates must not run over the
                // same originals at once.
                originals[i]->m_twin = set ? copies[i] : nullptr;
                copies[i]->m_twin = set ? copies[i] : nullptr;
            });
    };
    if (alone)
    {
        // With alone set, references stay as they are, but the lists are still cleaned of empty
        // entries and renumbered; the originals are not read.
        FindSelf find;
        rebindAll(find);
        return;
    }
    // A name's copy in the map is the twin of its original (and of itself); every other node
    // has none, as the name look-up finds none.
    markTwins(true);
    FindTwin find{std::string_view()};
    rebindAll(find);
    // A mark left behind could make a later update lead a node it did not copy itself to one of
    // these copies.
    markTwins(false);
}

// Works with any look-up that can be called with a node, forgets its hint on reset() and names the
// node asked for last. Returns true if some reference still points to where it pointed before.
template <class Find> bool CGenicamNode::rebindReferences(Find& lookup)
{
    // Set when a reference keeps pointing where it pointed: lookup finds no node for it (a
    // "pValueIndexed" node is never looked up).
    bool kept = false;
    auto rebindLink = [&](NodeLink& l)
    {
        // A link without a node has nothing to look up and does not count as kept.
        if (!l.node)
            return;
        if (CGenicamNode* n = lookup(l.node))
            l.node = n;
        else
            kept = true;
    };
    for (auto& l : m_linkStore)
        rebindLink(l);
    if (auto* indexes = registerIndexes())
    {
        for (RegisterIndex& term : *indexes)
        {
            rebindLink(term.index);
            rebindLink(term.offsetNode);
        }
    }
    // What becomes of an entry whose node the map lacks: lists that shape the map drop the
    // entry (a feature that names no node is kept as it is); lists of the nodes a value is
    // computed from or written to keep it, pointing where it pointed.
    enum class Missing
    {
        KeepNull,
        Drop,
        Keep
    };
    auto rebind = [&](NodeMap& list, Missing missing)
    {
        int64_t index = 0;
        // Names start over with each list, so a hint from the previous one would not help.
        lookup.reset();
        for (auto it = list.begin(); it != list.end();)
        {
            // A null entry is not looked up, so n is null both for it and for a node the look-up
            // lacks; the branches below tell the two apart by it->second.node.
            CGenicamNode* n = it->second.node ? lookup(it->second.node) : nullptr;
            if (!it->second.node && missing == Missing::KeepNull)
                SystemLog(
                    "CGenicamNode::updateNodeReferences - node from %s is NULL (tmpName = %s)!",
                    it->first.c_str(), std::string(lookup.lastLookedUp()).c_str());
            else if (!n && missing != Missing::Keep)
            {
                it = list.erase(it);
                lookup.reset();
                continue;
            }
            // Without a new node, an entry gets here only as an empty feature or in a Keep list.
            // The latter counts as kept if it still has a node.
            if (n)
                it->second.node = n;
            else if (it->second.node)
                kept = true;
            // Numbering happens in the same pass as dropping, so no gaps arise: of three entries
            // with the middle one dropped, the others get 0 and 1.
            it->second.index = index++;
            ++it;
        }
    };
    if (m_extras)
    {
        rebind(m_extras->features, Missing::KeepNull);
        rebind(m_extras->flatFeatures, Missing::Drop);
        rebind(m_extras->enumEntries, Missing::Drop);
        rebind(m_extras->selected, Missing::Drop);
    }
    rebind(m_dependents, Missing::Drop);
    // Dropped before the variables change their nodes, so that the next use builds the table from
    // the new ones.
    m_variableTable.reset();
    for (auto& v : m_variables)
    {
        if (CGenicamNode* n = v.second.node ? lookup(v.second.node) : nullptr)
            v.second.node = n;
        else if (v.second.node)
            kept = true;
    }
    if (m_extras)
    {
        rebind(m_extras->copiesBefore, Missing::Keep);
        rebind(m_extras->copiesAfter, Missing::Keep);
        rebind(m_extras->addressNodes, Missing::Keep);
    }
    // Constants and references without a node do not count, since they lead to no other node.
    for (const CMultiplexerValue& v : m_indexedValues)
        kept = kept || (v.isNodeReference() && v.getNode());
    return kept;
}
