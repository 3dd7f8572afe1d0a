// One node of a GenICam node map, of any kind, with its value access, formulas, caching
// and register access.
#pragma once

#include <algorithm>
#include <cfloat>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "tlconsumer/include/KXAPI2Node.h"
#include "tlconsumer/genicam/CacheFetch.h"
#include "tlconsumer/genicam/GenicamPort.h"
#include "tlconsumer/genicam/NodeArena.h"
#include "tlconsumer/genicam/NodeGlobals.h"

class CGenicamNode;

// Entry of a node map: the builder's number and the node (not owned; null when the name
// names no node).
struct NodeMapEntry
{
    int64_t index = 0;
    CGenicamNode* node = nullptr;
};

// Ordered map from node name (bytewise) to entry; the engine keeps every node collection in
// it and hands the same object out as KXAPI2::NodeMap.
class NodeMap : public KXAPI2::NodeMap, public std::map<std::string, NodeMapEntry, std::less<>>
{
    using Entries = std::map<std::string, NodeMapEntry, std::less<>>;

public:
    using Entries::map;
    // Inside the library a node map is its entries.
    using iterator = Entries::iterator;
    using Entries::begin;
    using Entries::end;
    using Entries::find;
    using Entries::size;
    using Entries::operator[];

    // Adds name with node, index = number of entries before the insertion. A name already
    // present keeps its entry (and node) and gets the current count as index.
    void add(std::string_view name, CGenicamNode* node) { insertOrRenumber(name, node); }
    void add(std::string&& name, CGenicamNode* node) { insertOrRenumber(std::move(name), node); }
    void add(const char* name, CGenicamNode* node)
    {
        insertOrRenumber(std::string_view(name), node);
    }
    // Numbers the entries 0, 1, 2 ... in name order.
    void renumber();
    // The node of name, or null when absent (adds nothing).
    CGenicamNode* nodeOf(std::string_view name) const;
    // Calls visit with the node of each entry that has one.
    template <class Visit> void forEachNode(Visit&& visit) const
    {
        for (const auto& entry : *this)
            if (entry.second.node)
                visit(entry.second.node);
    }

private:
    template <class Name> void insertOrRenumber(Name&& name, CGenicamNode* node)
    {
        const int64_t count = static_cast<int64_t>(size());
        auto it = lower_bound(name);
        if (it != end() && it->first == name)
        {
            it->second.index = count;
            return;
        }
        emplace_hint(it, std::forward<Name>(name), NodeMapEntry{count, node});
    }
};

enum class NodeKind : int32_t
{
    Category = 0,
    Register = 1,
    Integer = 2,
    IntReg = 3,
    MaskedIntReg = 4,
    IntSwissKnife = 5,
    IntConverter = 6,
    Boolean = 7,
    Command = 8,
    Float = 9,
    FloatReg = 10,
    SwissKnife = 11,
    Converter = 12,
    Enumeration = 13,
    EnumEntry = 14,
    StringReg = 15,
    Port = 16,
    String = 17,
    None = -1, // any other element, notably "Node"
};

enum class InterfaceKind : int32_t
{
    INode = 0,
    ICategory = 1,
    IRegister = 2,
    IInteger = 3,
    IBoolean = 4,
    ICommand = 5,
    IFloat = 6,
    IEnumeration = 7,
    IString = 8,
    IPort = 9,
};

// The 13 links of a node, in declaration order.
enum class NodeLinkId : int32_t
{
    pIsAvailable = 0,
    pIsLocked,
    pIsImplemented,
    pValue,
    pPort,
    pMin,
    pMax,
    pInc,
    pAlias,
    pCommandValue,
    pLength,
    pIndex,
    pValueDefault,
    Count
};

struct NodeLink
{
    std::string name;
    CGenicamNode* node = nullptr;
};

// Formula variable: key {variable name; suffix}, value {node name; node}.
using VariableKey = std::pair<std::string, std::string>;
struct VariableRef
{
    std::string nodeName;
    CGenicamNode* node = nullptr;
};
using VariableMap = std::map<VariableKey, VariableRef>;

// A register's "pIndex": the address moves by the index node's value times the offset, which
// is "Offset", the value of the "pOffset" node, or else the register's length.
struct RegisterIndex
{
    NodeLink index;
    NodeLink offsetNode; // "pOffset"; empty name when there is none
    int64_t offset = 0;  // "Offset"
    bool offsetGiven = false;
};
using TextMap = std::map<std::string, std::string, std::less<>>;

// Error texts of the node layer (returned as static texts; null means success).
namespace NodeError
{
inline constexpr const char* kNotSupported =
    "Method not supported for this Node. Maybe invalid type!";
inline constexpr const char* kWrongAccess = "Wrong access mode for current node!";
inline constexpr const char* kNotImplemented = "Node is not implemented!";
inline constexpr const char* kNotAvailable = "Node is currently not available!";
inline constexpr const char* kLocked = "Node is currently locked!";
inline constexpr const char* kOutOfRange = "Value is out of range!";
inline constexpr const char* kNoValue = "This node does not have the requested value!";
inline constexpr const char* kInvalidObject = "An object is invalid or not correctly initialized!";
inline constexpr const char* kInternal =
    "An internal error occurred while processing a command. Maybe XML file is corrupted?";
// A pValue, pAddress, pIndex, formula-variable (or other link) chain leads back to a node
// that is already being evaluated.
inline constexpr const char* kCycle = "Reference cycle detected in node map!";
// A chain of links nests deeper than a value operation follows (or than the thread's stack
// holds).
inline constexpr const char* kTooDeep = "Node map links nest too deep for this value!";
// One value operation would read more linked nodes than any sound node map needs.
inline constexpr const char* kTooManySteps = "Node map needs too many steps for this value!";
// A register length or bit range the register encoding cannot hold.
inline constexpr const char* kBadLength = "Register length or bit range is invalid!";
} // namespace NodeError

// Owner of an optional part that copies deep: a copy gets an instance of its own (or none).
template <class T> class CopiedPart
{
public:
    CopiedPart() = default;
    CopiedPart(const CopiedPart& other) : m_part(other.m_part ? new T(*other.m_part) : nullptr) {}
    CopiedPart(CopiedPart&&) noexcept = default;
    CopiedPart& operator=(const CopiedPart& other)
    {
        if (this != &other)
            m_part.reset(other.m_part ? new T(*other.m_part) : nullptr);
        return *this;
    }
    CopiedPart& operator=(CopiedPart&&) noexcept = default;

    explicit operator bool() const { return m_part != nullptr; }
    T* operator->() const { return m_part.get(); }
    T& operator*() const { return *m_part; }
    // The part, made empty when absent.
    T& getOrCreate()
    {
        if (!m_part)
            m_part.reset(new T);
        return *m_part;
    }

private:
    std::unique_ptr<T> m_part;
};

// A mark of a walk or a cycle guard, which copies never take over: a copy starts clear and an
// assignment keeps the target's own mark.
template <class T> class WalkMark
{
public:
    WalkMark() = default;
    WalkMark(const WalkMark&) {}
    WalkMark& operator=(const WalkMark&) { return *this; }
    WalkMark& operator=(T value)
    {
        m_value = value;
        return *this;
    }
    operator T() const { return m_value; }

private:
    T m_value = 0;
};

// The nodes a node's links and lists name, for the port walks: one entry per name in name
// (bytewise) order, with the node the name was first given with (null: none). Names are views
// of the names the node holds (or of names kept here), valid while its links and lists stay.
class NodeReferences
{
public:
    using Entry = std::pair<std::string_view, CGenicamNode*>;
    using iterator = std::vector<Entry>::iterator;
    using reverse_iterator = std::vector<Entry>::reverse_iterator;

    // Adds name, which the node holds; order and duplicates are settled by finish.
    void add(std::string_view name, CGenicamNode* node) { m_entries.emplace_back(name, node); }
    // Adds a name made for the purpose, kept here.
    void addMade(std::string name, CGenicamNode* node);
    // Sorts the entries by name and drops each name's later entries.
    void finish();
    void clear();

    iterator begin() { return m_entries.begin(); }
    iterator end() { return m_entries.end(); }
    reverse_iterator rbegin() { return m_entries.rbegin(); }
    reverse_iterator rend() { return m_entries.rend(); }
    size_t count(std::string_view name) const;
    CGenicamNode* nodeOf(std::string_view name) const;
    // Fetches the entries into the cache.
    void prefetch() const
    {
        if (!m_entries.empty())
            fetchLine(m_entries.data());
    }

private:
    std::vector<Entry> m_entries;
    std::vector<std::unique_ptr<std::string>> m_madeNames;
};

// A member only the node it was built in uses (the port walks before the per-port split): a
// copy starts empty and an assignment keeps the target's own value.
template <class T> class NotCopied : public T
{
public:
    using T::operator=;
    NotCopied() = default;
    NotCopied(const NotCopied&) : T() {}
    NotCopied& operator=(const NotCopied&) { return *this; }
};

// The variable table of a formula of many variables, kept between evaluations so that each
// one only reads the variables' nodes and sets the values; a copy starts without one, and any
// change of the node's variables drops it.
class KeptVariableTable
{
public:
    struct Table;
    // One variable: its key, node, part of the node read (by the key's suffix) and entry.
    struct Read
    {
        const VariableKey* key;
        CGenicamNode* node;
        uint8_t part;
        int entry;
    };
    KeptVariableTable() = default;
    KeptVariableTable(const KeptVariableTable&) {}
    KeptVariableTable& operator=(const KeptVariableTable&)
    {
        reset();
        return *this;
    }
    ~KeptVariableTable() { reset(); }
    Table* get() const { return m_table; }
    void set(Table* table)
    {
        reset();
        m_table = table;
    }
    void reset();

private:
    Table* m_table = nullptr;
};

// What a node reads from its description and never changes afterwards: names, texts and
// formulas, as views of texts kept in arena (each followed by a NUL). The per-port copies of a
// node share one instance; a setter called on a node that shares it gives the node an
// instance of its own first.
struct NodeTexts
{
    std::string_view name;
    std::string_view elementName;
    std::string_view extension;
    std::string_view toolTip;     // node name until set
    std::string_view description; // node name until set
    std::string_view displayName; // node name until set
    std::string_view visibility = "Beginner";
    std::string_view representation = "Linear";
    std::string_view unit;
    std::string_view formula;
    std::string_view formulaTo;
    // Made in arena when first given; null while empty.
    TextMap* constants = nullptr;
    TextMap* expressions = nullptr;
    NodeArena* arena = nullptr;
};

// A node's own arena (a node made outside a node map's arena keeps its texts there): a copy
// starts without one and an assignment keeps the target's own.
class OwnArena
{
public:
    OwnArena() = default;
    OwnArena(const OwnArena&) {}
    OwnArena& operator=(const OwnArena&) { return *this; }
    NodeArena& get()
    {
        if (!m_arena)
            m_arena.reset(new NodeArena());
        return *m_arena;
    }

private:
    std::unique_ptr<NodeArena> m_arena;
};

// The members of a node, copied by the defaulted copy operations: a member added here needs
// no copy code. CGenicamNode's private base.
struct CGenicamNodeData
{
    enum class Access : uint8_t
    {
        RO,
        WO,
        RW,
        NA,
        Other
    };
    enum class Caching : uint8_t
    {
        WriteAround,
        WriteThrough,
        NoCache
    };
    // Lists most nodes leave empty (features of categories, entries of enumerations, selected
    // features, address nodes, value copies, index terms), allocated when first filled.
    struct Extras
    {
        NodeMap features;
        NodeMap enumEntries;
        NodeMap selected;
        NodeMap copiesBefore;
        NodeMap copiesAfter;
        NodeMap addressNodes;
        NodeMap flatFeatures;
        std::vector<RegisterIndex> registerIndexes;
    };

    CGenicamNodeData() { std::fill(std::begin(m_linkSlot), std::end(m_linkSlot), int8_t{-1}); }

    // Members by use: a value read looks only at the first two cache lines (kinds, access,
    // links, the value, the configuration and the stamp the public checks compare); the
    // build's walks at the next ones; the rest behind.
    NodeTexts* m_texts = nullptr;
    InterfaceKind m_interfaceKind = InterfaceKind::INode;
    NodeKind m_nodeKind = NodeKind::None;
    // Links: slot of each link id in m_linkStore, -1 while unset (most nodes set few).
    int8_t m_linkSlot[static_cast<int>(NodeLinkId::Count)];
    Access m_access = Access::RW;
    Caching m_caching = Caching::WriteAround;
    // Re-entrance marks of the cycle guards.
    WalkMark<uint8_t> m_busy;
    WalkMark<uint8_t> m_invalidating;
    bool m_cacheValid = false;
    // m_texts is shared with a per-port copy (or original).
    bool m_textsShared = false;
    bool m_commandDone = true;
    bool m_bigEndian = false;
    bool m_signed = false;
    bool m_maximumGiven = false;
    bool m_representationDefaulted = true;
    bool m_toolTipSet = false;
    bool m_descriptionSet = false;
    bool m_displayNameSet = false;
    // A formula keeps this node's value: a store of it, or a change of its links or access
    // mode, tells the formulas (noteOwnValueStore).
    bool m_keptByFormula = false;
    // Taken out of the registry together with the other nodes of its map, which ends it next.
    bool m_withdrawn = false;
    int64_t m_intValue = 0;
    CGenicamConfig* m_config = nullptr;
    double m_floatValue = 0.0;
    CGenicamPort* m_port = nullptr;
    int64_t m_creationStamp = 0;
    std::vector<CMultiplexerValue> m_indexedValues;
    std::vector<NodeLink> m_linkStore;
    CopiedPart<Extras> m_extras;
    // The ports the node is read through (port collection walks; the split places copies).
    NotCopied<std::vector<std::string>> m_portNames;
    // Every node a link or list names (collectReferences), for the port walks.
    NotCopied<NodeReferences> m_references;
    // Marks of the port collection walks.
    WalkMark<uint8_t> m_onPath;
    WalkMark<uint8_t> m_portsCollected;
    WalkMark<uint8_t> m_portsInherited; // reaches no port: took its parent's port names
    WalkMark<uint64_t> m_portCopyWalk;
    // While a map of copies is rebound: this node's copy in that map (a copy: itself).
    WalkMark<CGenicamNode*> m_twin;
    NodeMap m_dependents;
    VariableMap m_variables;
    KeptVariableTable m_variableTable;
    OwnArena m_ownArena;
    std::string m_accessMode;
    std::string m_stringValue;
    std::string m_cachingMode = "WriteAround";
    int64_t m_eventId = 0;
    int64_t m_chunkId = 0;
    int64_t m_intMin = 0;
    int64_t m_intMax = INT64_MAX;
    int64_t m_intInc = 1;
    int64_t m_address = 0;
    int64_t m_length = 0;
    int64_t m_onValue = 1;
    int64_t m_offValue = 0;
    int64_t m_msb = 0;
    int64_t m_lsb = 0;
    double m_floatMin = -DBL_MAX;
    double m_floatMax = DBL_MAX;
    double m_floatInc = 1.0;
    int64_t m_displayPrecision = 6;
};

// Nodes of one node map that enter the node registry together: a node made with the batch
// takes its stamp, and commit registers every node added since the last commit at once. Its
// end commits what is left, so nodes ended after a failed build are registered as they expect.
class NodeRegistrationBatch
{
public:
    NodeRegistrationBatch();
    ~NodeRegistrationBatch();
    NodeRegistrationBatch(const NodeRegistrationBatch&) = delete;
    NodeRegistrationBatch& operator=(const NodeRegistrationBatch&) = delete;

    int64_t stamp() const { return m_stamp; }
    void add(const CGenicamNode* node) { m_nodes.push_back(node); }
    // Registers the nodes added; throws std::bad_alloc when the registry cannot grow.
    void commit();

private:
    int64_t m_stamp;
    std::vector<const void*> m_nodes;
};

// The object behind every KXAPI2::Node* the library hands out.
class CGenicamNode : public KXAPI2::Node, private CGenicamNodeData
{
public:
    // ---- Construction and lifetime --------------------------------------------------
    // A node of its own, its texts kept in its own arena.
    CGenicamNode(std::string_view name, std::string_view elementName);
    // A node of a node map, its texts kept in the map's arena (which outlives the node).
    CGenicamNode(std::string_view name, std::string_view elementName, NodeArena& arena);
    // The same, registered with batch (unregistered until it commits).
    CGenicamNode(std::string_view name, std::string_view elementName, NodeArena& arena,
                 NodeRegistrationBatch& batch);
    // Copies the node's data (links and maps still point to other's nodes until
    // updateNodeReferences), then registers with a stamp of its own. The copy keeps its texts
    // in its own arena.
    CGenicamNode(const CGenicamNode& other);
    // A per-port copy in other's node map: shares other's texts (until either sets one).
    struct SharedTexts
    {
    };
    CGenicamNode(CGenicamNode& other, SharedTexts);
    CGenicamNode(CGenicamNode& other, SharedTexts, NodeRegistrationBatch& batch);
    CGenicamNode& operator=(const CGenicamNode& other);
    ~CGenicamNode();
    // Takes the nodes of one node map out of the registry together, before the map ends them:
    // forEachNode(visit) calls visit with each of them (a node may come more than once).
    // Returns once the public node calls under way have left; a later call on any of them fails
    // its check, and their destructors neither check nor wait. Never fails.
    template <class ForEachNode> static void withdrawNodes(ForEachNode&& forEachNode)
    {
        const UnusedGuard unused =
            waitUntilUnused(g_nodeUsageGate, [&] { forEachNode(&withdraw); });
    }

    // Kind tables: element name -> kinds; interface kind -> its name.
    static NodeKind nodeKindFromElement(std::string_view elementName);
    static InterfaceKind interfaceKindOf(NodeKind kind);
    static const char* interfaceName(InterfaceKind kind);
    static bool isRegisterKind(NodeKind kind);

    // ---- Property setters (parser; never fail) ------------------------------------
    int setExtension(std::string_view text);
    int setToolTip(std::string_view text);
    int setDescription(std::string_view text);
    int setDisplayName(std::string_view text);
    int setVisibility(std::string_view text);
    int setUnit(std::string_view text);
    int setAccessMode(std::string_view text); // "AccessMode", "ImposedAccessMode"
    int setImposedAccessMode(std::string_view text) { return setAccessMode(text); }
    int setRepresentation(std::string_view text); // also clears representation defaulted
    int setCachingMode(std::string_view text);    // "Cachable"
    int setFormula(std::string_view text);        // "Formula", "FormulaFrom"
    int setFormulaTo(std::string_view text);      // "FormulaTo"
    int setEndianess(std::string_view text);      // big endian := text == "BigEndian"
    int setSign(std::string_view text);           // signed := text != "Unsigned"

    // Links: name and node (null while parsing). Setting pMax also sets maximum given.
    int setLink(NodeLinkId link, std::string_view name, CGenicamNode* node);

    int setIntValue(
        int64_t value); // "Value"/"ValueDefault" of Integer, Boolean, Enumeration, EnumEntry
    int setFloatValue(double value); // "Value"/"ValueDefault" of Float
    // "Value" of String (EnumEntry "Symbolic": setValueString)
    int setStringValue(std::string_view text);
    int setIntMin(int64_t value);
    int setIntMax(int64_t value); // also sets maximum given
    int setIntInc(int64_t value);
    int setFloatMin(double value);
    int setFloatMax(double value); // also sets maximum given
    int setFloatInc(double value);
    int addAddress(int64_t value); // several "Address" elements add up (wrap-around)
    int setLength(int64_t value);
    int setEventID(int64_t value);
    int setChunkID(int64_t value);
    int setOnValue(int64_t value);
    int setOffValue(int64_t value);
    int setCommandValue(int64_t value); // the same member as the on value
    int setDisplayPrecision(int64_t value);
    int setMSB(int64_t bit);
    int setLSB(int64_t bit);
    int setBit(int64_t bit); // both MSB and LSB

    int addFeature(std::string_view name, CGenicamNode* node);   // "pFeature"
    int addEnumEntry(std::string_view name, CGenicamNode* node); // "pEnumEntry", inline "EnumEntry"
    int addDependent(std::string_view name, CGenicamNode* node); // "pInvalidator", linking
    int addSelected(std::string_view name,
                    CGenicamNode* node); // "pSelected" (+ itself to dependents)
    int addAddressNode(std::string_view name,
                       CGenicamNode* node);    // "pAddress", inline "IntSwissKnife"
    int addRegisterIndex(RegisterIndex index); // a register's "pIndex"
    int addValueCopy(std::string_view name,
                     CGenicamNode* node);                  // "pValueCopy" (before/after pValue)
    int addValueIndexedInt(int64_t index, int64_t value);  // "ValueIndexed" (Integer)
    int addValueIndexedFloat(int64_t index, double value); // "ValueIndexed" (Float)
    // "pValueIndexed": turns an entry with that index into a node reference, else appends one.
    int setValueIndexed(int64_t index, std::string_view nodeName, CGenicamNode* node);
    // "pVariable": variableName is split at its first "." into name and suffix.
    int addVariable(std::string_view variableName, std::string_view nodeName, CGenicamNode* node);
    int addConstant(std::string_view name, std::string_view text);
    int addExpression(std::string_view name, std::string_view text);

    void setPort(CGenicamPort* port) { m_port = port; }
    void setConfig(CGenicamConfig* config) { m_config = config; }
    // Sends "text" to the configuration sink (if any). level is a NodeLogLevel.
    void logMessage(int level, const std::string& text) const;

    // ---- Descriptive getters (null = success) ---------------------------------------
    const char* getName(std::string* out) const;
    const char* getNodeType(std::string* out) const; // element name
    const char* getDescription(std::string* out) const;
    const char* getDisplayName(std::string* out) const;
    const char* getToolTip(std::string* out) const;
    const char* getVisibility(std::string* out) const;
    const char* getInterface(std::string* out) const; // interface name
    const char* getExtension(std::string* out) const;
    const char* getEventID(int64_t* out) const;
    const char* getChunkID(int64_t* out) const;

    // Link-name getters; fail when the link has no name.
    const char* getLinkName(NodeLinkId link, std::string* out) const;
    const char* getAlias(std::string* out) const { return getLinkName(NodeLinkId::pAlias, out); }
    const char* getpIsAvailable(std::string* out) const
    {
        return getLinkName(NodeLinkId::pIsAvailable, out);
    }
    const char* getpIsLocked(std::string* out) const
    {
        return getLinkName(NodeLinkId::pIsLocked, out);
    }
    const char* getpIsImplemented(std::string* out) const
    {
        return getLinkName(NodeLinkId::pIsImplemented, out);
    }
    const char* getpValue(std::string* out) const { return getLinkName(NodeLinkId::pValue, out); }
    const char* getpPort(std::string* out) const { return getLinkName(NodeLinkId::pPort, out); }
    const char* getpMin(std::string* out) const { return getLinkName(NodeLinkId::pMin, out); }
    const char* getpMax(std::string* out) const { return getLinkName(NodeLinkId::pMax, out); }
    const char* getpInc(std::string* out) const { return getLinkName(NodeLinkId::pInc, out); }
    const char* getpLength(std::string* out) const { return getLinkName(NodeLinkId::pLength, out); }
    const char* getpIndex(std::string* out) const { return getLinkName(NodeLinkId::pIndex, out); }
    const char* getpValueDefault(std::string* out) const
    {
        return getLinkName(NodeLinkId::pValueDefault, out);
    }
    const char* getpCommandValue(std::string* out) const
    {
        return getLinkName(NodeLinkId::pCommandValue, out);
    }

    // Map getters: pointers to the node's own maps (not copies).
    const char* getNodeMap(NodeMap** out);     // features (ICategory)
    const char* getNodeMapFlat(NodeMap** out); // flat features (ICategory; always empty)
    const char* getEnumNodeMap(NodeMap** out); // enum entries (IEnumeration)
    const char* getSelectedFeatures(NodeMap** out);
    const char* getAddressNodes(NodeMap** out);
    const char* getVariables(VariableMap** out);
    const char* getValueCopiesBefore(NodeMap** out);
    const char* getValueCopiesAfter(NodeMap** out);
    const char* getDependents(NodeMap** out);
    const char* IsSelector(bool* out) const;
    std::vector<std::string>& getPortNames() { return m_portNames; }
    // True when the node reaches no port itself and took its port names from its parent.
    bool portsInherited() const { return m_portsInherited; }
    CGenicamNode* getPortNode() const { return link(NodeLinkId::pPort).node; }

    // Register address: address member + every address node's value + every pIndex value
    // times its offset (wrap-around). The public form accepts only register kinds; a failing
    // address part fails it with that part's error.
    const char* getAddress(int64_t* out);

    // ---- Building (linking, port collection, copies) ---------------------------------
    void collectReferences();
    void collectPorts(std::vector<std::string>* parentPorts);
    void copyPortsFromParentNode(const std::vector<std::string>& ports);
    // Frees what only the port walks use (references and port names).
    void releasePortWalks();
    // Points every link and list entry at the node of the same name in map (the per-port
    // copies and chunk/event copies are rebound this way after copying). True when a reference
    // still points outside map: a link, variable or value list naming a node map lacks, or a
    // "pValueIndexed" node (never rebound).
    bool updateNodeReferences(NodeMap& map);
    // The same with resolve(node) as each node's new target (null: none in the map, the
    // reference points outside).
    bool updateNodeReferences(const std::function<CGenicamNode*(const CGenicamNode*)>& resolve);
    // The same for every copy of one node map at once (copies[i] is the copy of originals[i];
    // copies holds the map's nodes): rebound as updateNodeReferences(map) would, through the
    // originals instead of name look-ups. alone: the map holds every node and none is a copy,
    // so every node stays its own target. before and after run on each copy around its
    // rebinding.
    static void updateCopiedReferences(const std::vector<CGenicamNode*>& copies,
                                       const std::vector<CGenicamNode*>& originals, bool alone,
                                       const std::function<void(CGenicamNode*)>& before,
                                       const std::function<void(CGenicamNode*)>& after);

    // ---- State queries ---------------------------------------------------------------
    // Implemented (available) by the node's own pIsImplemented (pIsAvailable) node and the
    // state of its pMin, pMax and pInc nodes; fails with the error of its own flag node.
    const char* getImplemented(bool* out);
    const char* getAvailable(bool* out);
    const char* getLocked(bool* out);
    const char* getImposedAccessMode(std::string* out);
    const char* getCurrentAccessMode(std::string* out);

    // ---- Typed values ----------------------------------------------------------------
    const char* getValueInt(int64_t* out);
    const char* setValueInt(int64_t value);
    const char* getValueDouble(double* out);
    const char* setValueDouble(double value);
    const char* getValueBool(bool* out);
    const char* setValueBool(bool value);
    const char* getValueString(std::string* out);
    const char* setValueString(std::string text);
    const char* getValue(std::string* out);
    // Writes text through the typed setter of the node's kind; a text that is no number of that
    // kind (Boolean: true, false, 1, 0) fails with kNoValue and writes nothing.
    const char* setValue(std::string text);
    const char* Execute();
    const char* IsDone(bool* out);

    // ---- Ranges and descriptions -----------------------------------------------------
    const char* getMinInt(int64_t* out);
    const char* getMaxInt(int64_t* out);
    const char* getIncInt(int64_t* out);
    const char* getMinDouble(double* out);
    const char* getMaxDouble(double* out);
    const char* getIncDouble(double* out);
    const char* getPrecisionDouble(int64_t* out);
    const char* getRepresentation(std::string* out);
    const char* getUnit(std::string* out);
    const char* getMaxStringLength(int64_t* out);

    // ---- Raw register access ---------------------------------------------------------
    // Reads/writes exactly length bytes of the node's register. Write reverses a
    // big-endian register's bytes in the caller's buffer first.
    const char* Read(void* buffer, int64_t length);
    const char* Write(void* buffer, int64_t length);
    const char* getLength(int64_t* out);

    // ---- Caching -----------------------------------------------------------------------
    // Clears this node's cache, its pValue node's, and that of every dependent whose cache
    // is valid (recursively).
    void invalidate();

    // ---- Direct member access (building, copies, tests) --------------------------------
    int64_t creationStamp() const { return m_creationStamp; }
    std::string_view name() const { return m_texts->name; }
    // The node's copy while a map of copies is rebound (updateCopiedReferences), else null.
    CGenicamNode* twin() const { return m_twin; }
    std::string_view elementName() const { return m_texts->elementName; }
    NodeKind kind() const { return m_nodeKind; }
    InterfaceKind interfaceKind() const { return m_interfaceKind; }
    const char* interfaceNameText() const { return interfaceName(m_interfaceKind); }
    const std::string& accessMode() const { return m_accessMode; }
    const std::string& cachingMode() const { return m_cachingMode; }
    const std::string& stringValue() const { return m_stringValue; }
    // Formulas, each followed by a NUL.
    std::string_view formula() const;
    std::string_view formulaTo() const;
    // The link of id; an unset link has an empty name and no node (set it with setLink).
    const NodeLink& link(NodeLinkId id) const
    {
        const int slot = m_linkSlot[static_cast<int>(id)];
        return slot < 0 ? *kNoLink : m_linkStore[static_cast<size_t>(slot)];
    }
    std::vector<CMultiplexerValue>& indexedValues() { return m_indexedValues; }
    // Calls visit with the names linking looks up first: the links set, the formula
    // variables' nodes, the features and the entries.
    template <class Visit> void forEachLinkedName(Visit&& visit) const
    {
        for (const NodeLink& l : m_linkStore)
            if (!l.name.empty())
                visit(std::string_view(l.name));
        for (const auto& variable : m_variables)
            visit(std::string_view(variable.second.nodeName));
        if (!m_extras)
            return;
        for (const auto& entry : m_extras->features)
            visit(std::string_view(entry.first));
        for (const auto& entry : m_extras->enumEntries)
            visit(std::string_view(entry.first));
    }
    // The lists below are created on first use; hasLists says whether any exists.
    bool hasLists() const { return bool(m_extras); }
    NodeMap& features() { return extras().features; }
    NodeMap& flatFeatures() { return extras().flatFeatures; }
    NodeMap& enumEntries() { return extras().enumEntries; }
    NodeMap& selected() { return extras().selected; }
    NodeMap& dependents() { return m_dependents; }
    // The variables, for changes: the kept variable table goes.
    VariableMap& variables()
    {
        m_variableTable.reset();
        return m_variables;
    }
    NodeMap& copiesBefore() { return extras().copiesBefore; }
    NodeMap& copiesAfter() { return extras().copiesAfter; }
    const TextMap& constants() const;
    const TextMap& expressions() const;
    NodeMap& addressNodes() { return extras().addressNodes; }
    // The register's "pIndex" terms; null when it has none.
    std::vector<RegisterIndex>* registerIndexes()
    {
        return m_extras && !m_extras->registerIndexes.empty() ? &m_extras->registerIndexes
                                                              : nullptr;
    }
    NodeReferences& references() { return m_references; }
    CGenicamPort* port() const { return m_port; }
    CGenicamConfig* config() const { return m_config; }
    int64_t intValue() const { return m_intValue; }
    double floatValue() const { return m_floatValue; }
    int64_t address() const { return m_address; }
    int64_t length() const { return m_length; }
    int64_t intMin() const { return m_intMin; }
    int64_t intMax() const { return m_intMax; }
    int64_t intInc() const { return m_intInc; }
    double floatMin() const { return m_floatMin; }
    double floatMax() const { return m_floatMax; }
    double floatInc() const { return m_floatInc; }
    int64_t onValue() const { return m_onValue; }
    int64_t offValue() const { return m_offValue; }
    int64_t msb() const { return m_msb; }
    int64_t lsb() const { return m_lsb; }
    int64_t eventId() const { return m_eventId; }
    int64_t chunkId() const { return m_chunkId; }
    bool bigEndian() const { return m_bigEndian; }
    bool isSigned() const { return m_signed; }
    bool cacheValid() const { return m_cacheValid; }
    bool maximumGiven() const { return m_maximumGiven; }
    bool representationDefaulted() const { return m_representationDefaulted; }

    // Fetches the part of the node a value read looks at (its members up to the link store)
    // into the cache, ahead of the read.
    void prefetchValue() const
    {
        const char* first = reinterpret_cast<const char*>(&m_texts);
        fetchLine(first);
        fetchLine(first + 64);
        fetchLine(&m_linkStore);
    }

    // Fetches the members the build's walks look at (the first cache lines, up to the
    // dependents and variables) into the cache.
    void prefetchBuild() const
    {
        const char* first = reinterpret_cast<const char*>(&m_texts);
        const char* last = reinterpret_cast<const char*>(&m_variables + 1);
        for (const char* line = first; line < last; line += 64)
            fetchLine(line);
        fetchLine(last - 1);
    }
    // Fetches the members the port walks look at.
    void prefetchPortWalk() const
    {
        fetchLine(&m_texts);
        fetchLine(&m_portNames);
        fetchLine(&m_onPath);
    }
    // Fetches the references releasePortWalks frees, once the node itself is in the cache.
    void prefetchReferences() const { m_references.prefetch(); }
    // Fetches the node's texts, once the node itself is in the cache.
    void prefetchTexts() const { fetchLine(m_texts); }
    // Fetches the mark of the rebinding of copies.
    void prefetchTwin() const { fetchLine(&m_twin); }
    // Fetches what the build's walks read beside the node (texts, links, lists, port names),
    // once the node itself is in the cache.
    void prefetchParts() const
    {
        fetchLine(m_texts);
        if (!m_linkStore.empty())
        {
            fetchLine(m_linkStore.data());
            fetchLine(m_linkStore.data() + m_linkStore.size() - 1);
        }
        if (m_extras)
            fetchLine(&*m_extras);
        if (!m_portNames.empty())
            fetchLine(m_portNames.data());
    }

    // Cycle guard of link traversals (internal).
    class LinkGuard;

private:
    // The registry step of withdrawNodes for one node.
    static void withdraw(CGenicamNode* node);

    enum class FormulaInput : uint8_t
    {
        None,
        To,
        From
    };

    // The constructors' common part: names and kind, texts in arena.
    void start(std::string_view name, std::string_view elementName, NodeArena& arena);
    // Registers the node now, or with batch when one is given.
    void registerNode(NodeRegistrationBatch* batch = nullptr);
    template <class Find> bool rebindReferences(Find& find);
    void handPortsTo(std::vector<std::string>* parentPorts);
    void copyPortsWalk(const std::vector<std::string>& ports, uint64_t walk);
    void substitute(std::string& text) const;
    // text with constants and expressions substituted, kept in the texts' arena.
    std::string_view keepFormula(std::string_view text) const;
    bool canRead() const { return m_access == Access::RO || m_access == Access::RW; }
    bool canWrite() const { return m_access == Access::WO || m_access == Access::RW; }
    // Logs "Node[name]::" + operation + tail; the caller returns the error itself.
    void logFailure(const char* operation, const char* tail, int level) const;
    void report(const char* operation, const std::string& value, bool ok) const;
    void invalidateDependents();

    // Shared steps of the value operations.
    const char* unsupported(const char* operation) const;
    const char* linkFlag(const char* operation, NodeLinkId id, bool fallback, bool* out);
    bool hasLink(NodeLinkId id) const;
    bool hasRangeNodes() const;
    bool stateIsFixed() const;
    bool stateSourcesAgree(const char* (CGenicamNode::*query)(bool*));
    const char* checkAvailable(const char* operation, const char* tail, int level);
    const char* checkReadable(const char* operation, int notAvailableLevel);
    const char* checkWritable(const char* operation, const char* lockedTail, int lockedLevel);
    const char* selectedEntry(CMultiplexerValue** entry, CGenicamNode** node);
    template <class T> const char* readLinked(T* out, bool* handled);
    template <class T> const char* writeSelected(T value);
    template <class T>
    const char* rangeValue(const char* operation, const char* notAvailable, NodeLinkId id, T member,
                           T* out);
    int64_t& valueMember(int64_t*) { return m_intValue; }
    double& valueMember(double*) { return m_floatValue; }
    // Every store of the node's own value goes through these.
    void storeOwnValue(int64_t value);
    void storeOwnValue(double value);
    // The value is the node's own, always readable, and changes only through storeOwnValue.
    bool valueIsOwnAndFixed() const;
    // Tells the formulas that keep this node's value that it may have changed.
    void ownValueChanged();
    const char* getRangeDouble(const char* operation, NodeLinkId id, double member,
                               const char* notAvailable, double* out);
    const char* rangeCheckInt(int64_t* value);
    bool enumContains(int64_t value);
    const char* getValueIntCore(int64_t* out);
    const char* setValueIntCore(int64_t value);
    const char* getValueDoubleCore(double* out);
    const char* setValueDoubleCore(double value);
    const char* getValueStringCore(std::string* out);
    const char* setValueStringCore(const std::string& text);

    // Register access and encodings.
    const char* calcAddress(int64_t* out);
    const char* addressPart(const std::string& name, CGenicamNode* node, int64_t* out);
    const char* portAccess(const char* operation, const char* noPort, CGenicamPort** port,
                           int64_t* address);
    // The writes give in stored what a read of the bytes written answers.
    const char* readIntReg(int64_t* out);
    const char* writeIntReg(int64_t value, int64_t* stored);
    const char* maskedBits(int64_t* hiBit, int64_t* loBit, int64_t* len) const;
    const char* readMasked(int64_t* out);
    const char* writeMasked(int64_t value, int64_t* stored);
    const char* readFloatReg(double* out);
    const char* writeFloatReg(double value, double* stored);
    const char* readStringReg(std::string* out);
    const char* writeStringReg(const std::string& text, std::string* stored);

    // Values of the register kinds through the node cache (GenicamNodeCache.h).
    struct CacheRule;
    template <class T, class ReadFn>
    const char* readCached(T& member, const CacheRule& rule, T* out, ReadFn read);
    template <class T, class WriteFn>
    const char* writeThrough(T& member, const CacheRule& rule, const T& value, WriteFn write);
    const char* readRegisterValue(int64_t* out);
    const char* readRegisterValue(double* out);
    const char* readRegisterValue(std::string* out);
    const char* writeRegisterValue(int64_t value);
    const char* writeRegisterValue(double value);
    const char* writeRegisterValue(const std::string& text);

    // Formulas. bindVariables enters each variable's value into table, or sets it in the
    // kept table's entries (kept: keptVariables()).
    const char* bindVariables(void* table, bool integer, KeptVariableTable::Table* kept);
    // The kept variable table, made for the current variables when there is none; null for a
    // formula of few variables.
    KeptVariableTable::Table* keptVariables();
    // The value of a variable of node n (part: by the variable's suffix): an integer (isInt)
    // in iv, else a double in dv.
    static const char* readVariable(CGenicamNode* n, uint8_t part, const std::string& suffix,
                                    bool& isInt, int64_t& iv, double& dv);
    // Evaluates text with the integer (int64_t) or double evaluator; input adds "TO" (the
    // pValue node's value) or "FROM" (from).
    template <class T>
    const char* evaluate(std::string_view text, FormulaInput input, T from, T* out);
    template <class T> const char* formulaValue(T* out);
    template <class T> const char* writeConverter(T value);

    Extras& extras();
    // A list of the lazily created part for a caller, made under the value lock.
    NodeMap& listStorage(NodeMap Extras::*member);
    // A list of the lazily created part, read without creating it (empty when absent).
    const NodeMap& list(NodeMap Extras::*member) const;
    // The node's texts, made its own first when it shares them with a copy.
    NodeTexts& ownTexts();
    // Moves the node's texts into arena (a copy of each).
    void keepTextsIn(NodeArena& arena);
    static const NodeLink* const kNoLink;
};

// Runs visit(i) for i from 0 below count, running fetch(i + ahead) first where that is below
// count: a walk whose data lie apart fetches them a few places ahead.
template <class Fetch, class Visit>
void forEachAhead(size_t count, size_t ahead, Fetch&& fetch, Visit&& visit)
{
    for (size_t i = 0; i < count; ++i)
    {
        if (i + ahead < count)
            fetch(i + ahead);
        visit(i);
    }
}

// Runs visit(node) on each of nodes in turn, fetching each node a few places ahead: a walk in
// name order meets nodes that lie in reading order.
template <class Visit> void forEachFetched(const std::vector<CGenicamNode*>& nodes, Visit&& visit)
{
    constexpr size_t kFetchNode = 12;
    constexpr size_t kFetchParts = 6;
    for (size_t i = 0; i < nodes.size(); ++i)
    {
        if (i + kFetchNode < nodes.size())
            nodes[i + kFetchNode]->prefetchBuild();
        if (i + kFetchParts < nodes.size())
            nodes[i + kFetchParts]->prefetchParts();
        visit(nodes[i]);
    }
}
