// Node value access: state queries, typed getters and setters (interface and access checks,
// pValue and pIndex; register kinds in GenicamNodeCache.h, formula kinds in
// GenicamNodeFormula.cpp), commands, ranges, text forms.
#include <cctype>
#include <cmath>
#include <locale>
#include <sstream>

#include "sharedlibs/KxString.h"
#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamNodeCache.h"
#include "tlconsumer/genicam/GenicamNodeInternal.h"

using namespace NodeError;
using namespace GenicamNodeDetail;

namespace
{
// Gives each node typed access to its value, wherever that value lives: in a member, behind
// another node, in an indexed entry, in a register or in a formula. A public getter or setter
// checks interface and access, then hands over to its Core method, which picks the source. Access
// checks build on each other: writing asks for the lock, the lock for availability, and
// availability for the implemented flag. Setters call invalidateDependents after a successful
// write. Errors are text pointers, with null for success, and the text forms at the end parse or
// format and then use the typed calls.
bool isOneOf(InterfaceKind k, InterfaceKind a, InterfaceKind b)
{
    return k == a || k == b;
}
} // namespace

// ---- State queries --------------------------------------------------------------------

// A state flag: the link node's value is not 0; without a link, fallback. False on failure.
const char* CGenicamNode::linkFlag(const char* operation, NodeLinkId id, bool fallback, bool* out)
{
    CGenicamNode* n = link(id).node;
    if (!n)
    {
        *out = fallback;
        return nullptr;
    }
    int64_t v = 0;
    // The link node is read through its own getValueInt, so its interface and access checks apply
    // too, and a Boolean node delivers 1 or 0 here.
    const char* r = follow(this, [&] { return n->getValueInt(&v); });
    if (r)
    {
        *out = false;
        logFailure(operation, " failed.", NodeLogError);
        return r;
    }
    *out = v != 0;
    return nullptr;
}

namespace
{
// Nodes whose state a node takes on besides its own flags: those of its range.
const NodeLinkId kStateSources[] = {NodeLinkId::pMin, NodeLinkId::pMax, NodeLinkId::pInc};
} // namespace

bool CGenicamNode::hasLink(NodeLinkId id) const
{
    // A negative slot means the node has no such link. This asks about the slot only; code that
    // uses the linked node tests link(id).node for null.
    return m_linkSlot[static_cast<int>(id)] >= 0;
}

bool CGenicamNode::hasRangeNodes() const
{
    return hasLink(NodeLinkId::pMin) || hasLink(NodeLinkId::pMax) || hasLink(NodeLinkId::pInc);
}

// Always implemented and available: no flag node and no range node.
bool CGenicamNode::stateIsFixed() const
{
    return !hasLink(NodeLinkId::pIsImplemented) && !hasLink(NodeLinkId::pIsAvailable) &&
           !hasRangeNodes();
}

// storeOwnValue is the way to set m_intValue and m_floatValue, since it calls this first. A direct
// assignment would skip noteOwnValueStore for a node with m_keptByFormula set. String values are
// assigned directly and do not pass here.
void CGenicamNode::ownValueChanged()
{
    if (m_keptByFormula)
        noteOwnValueStore();
}

void CGenicamNode::storeOwnValue(int64_t value)
{
    ownValueChanged();
    m_intValue = value;
}

void CGenicamNode::storeOwnValue(double value)
{
    ownValueChanged();
    m_floatValue = value;
}

// True only when reading needs no other node: the kind is a plain Integer or Float, and there is
// no flag, range, pValue or pIndex link that could change the answer or refuse it. A new link that
// affects reading has to be added to this test.
bool CGenicamNode::valueIsOwnAndFixed() const
{
    return (m_nodeKind == NodeKind::Integer || m_nodeKind == NodeKind::Float) && canRead() &&
           stateIsFixed() && !hasLink(NodeLinkId::pValue) && !hasLink(NodeLinkId::pIndex);
}

// False when a range node answers the state query with false. A query that fails (a range
// whose nodes name each other among them) tells nothing.
bool CGenicamNode::stateSourcesAgree(const char* (CGenicamNode::*query)(bool*))
{
    for (NodeLinkId id : kStateSources)
    {
        CGenicamNode* n = link(id).node;
        // A range node whose own state is fixed would answer true, so asking it is skipped.
        if (!n || n->stateIsFixed())
            continue;
        bool state = true;
        // state counts only when the query returned null, so an error leaves the verdict to the
        // other range nodes.
        if (!follow(this, [&] { return (n->*query)(&state); }) && !state)
            return false;
    }
    return true;
}

const char* CGenicamNode::getImplemented(bool* out)
{
    ValueScope scope;
    *out = false;
    if (const char* limit = scope.limitError())
        return limit;
    const char* r = linkFlag("getImplemented", NodeLinkId::pIsImplemented, true, out);
    // Range nodes are asked only when the node's own flag is true; they can turn true into false
    // but never the reverse.
    if (!r && *out && hasRangeNodes())
        *out = stateSourcesAgree(&CGenicamNode::getImplemented);
    return r;
}

const char* CGenicamNode::getAvailable(bool* out)
{
    ValueScope scope;
    *out = false;
    bool implemented = false;
    const char* r = getImplemented(&implemented);
    if (r)
        return r;
    // A node that is not implemented is an error here, not just an answer of false, so callers get
    // kNotImplemented rather than kNotAvailable.
    if (!implemented)
    {
        logFailure("getAvailable", " failed. - Node not implemented!", NodeLogError);
        return kNotImplemented;
    }
    r = linkFlag("getAvailable", NodeLinkId::pIsAvailable, true, out);
    if (!r && *out && hasRangeNodes())
        *out = stateSourcesAgree(&CGenicamNode::getAvailable);
    return r;
}

const char* CGenicamNode::getLocked(bool* out)
{
    ValueScope scope;
    *out = false;
    if (const char* r = checkAvailable("getLocked", " failed. - Node not available!", NodeLogError))
        return r;
    // Without a pIsLocked link the fallback is false, so the node counts as unlocked.
    return linkFlag("getLocked", NodeLinkId::pIsLocked, false, out);
}

const char* CGenicamNode::getImposedAccessMode(std::string* out)
{
    ValueScope scope;
    CGenicamNode* n = link(NodeLinkId::pValue).node;
    // Only a node that is RW itself takes over the mode of its pValue node, since a narrower mode
    // of its own already decides. An RW node over an RO node therefore answers "RO", and the
    // question passes down a chain of pValue links in the same way.
    if (m_access == Access::RW && n)
    {
        if (const char* limit = scope.limitError())
            return limit;
        return follow(this, [&] { return n->getImposedAccessMode(out); });
    }
    *out = m_accessMode;
    return nullptr;
}

// The tests run from the strongest restriction to the weakest, and the first that applies decides:
// not implemented, not available, locked, then the imposed mode. A failing state query is answered
// as a mode, not as an error: "NI" or "NA". The one error is kInternal for a mode text that is
// none of the known ones, and out is then left as it was.
const char* CGenicamNode::getCurrentAccessMode(std::string* out)
{
    ValueScope scope;
    std::string mode;
    // When the linked node cannot tell its mode, the node's own mode is used.
    if (getImposedAccessMode(&mode))
        mode = m_accessMode;
    bool implemented = false, available = false, locked = false;
    if (getImplemented(&implemented) || !implemented)
    {
        *out = "NI";
        return nullptr;
    }
    if (getAvailable(&available) || !available)
    {
        *out = "NA";
        return nullptr;
    }
    if (mode == "NA")
    {
        *out = "NA";
        return nullptr;
    }
    // A lock takes away writing: "RW" becomes "RO", and "WO" has nothing left and becomes "NA". A
    // lock query that fails counts as unlocked here, whereas checkWritable returns its error.
    if (!getLocked(&locked) && locked)
    {
        *out = mode == "WO" ? "NA" : "RO";
        return nullptr;
    }
    if (mode == "RO" || mode == "WO" || mode == "RW")
    {
        *out = mode;
        return nullptr;
    }
    return kInternal;
}

// ---- Shared steps -----------------------------------------------------------------------

const char* CGenicamNode::unsupported(const char* operation) const
{
    logFailure(operation, " failed. - Unsupported Interface!", NodeLogError);
    return kNotSupported;
}

// There are three outcomes: an error of the query itself, passed on without a further message; a
// plain "not available", logged with the caller's tail and level; or null. The level is a
// parameter because callers rate the same condition as error or warning.
const char* CGenicamNode::checkAvailable(const char* operation, const char* tail, int level)
{
    bool available = false;
    const char* r = getAvailable(&available);
    if (r)
        return r;
    if (!available)
    {
        logFailure(operation, tail, level);
        return kNotAvailable;
    }
    return nullptr;
}

// Access mode for reading, then availability.
const char* CGenicamNode::checkReadable(const char* operation, int notAvailableLevel)
{
    // The mode test uses the node itself only and comes first, so a node that cannot be read never
    // queries its flag nodes.
    if (!canRead())
    {
        logFailure(operation, " failed. - Read access not possible!", NodeLogError);
        return kWrongAccess;
    }
    return checkAvailable(operation, " failed. - Node not available!", notAvailableLevel);
}

// Access mode for writing, then the lock (which includes availability).
const char* CGenicamNode::checkWritable(const char* operation, const char* lockedTail,
                                        int lockedLevel)
{
    if (!canWrite())
    {
        logFailure(operation, " failed. - Write access not possible!", NodeLogError);
        return kWrongAccess;
    }
    // getLocked checks availability and, through it, the implemented flag, so a separate test here
    // would only repeat those queries.
    bool locked = false;
    const char* r = getLocked(&locked);
    if (r)
        return r;
    if (locked)
    {
        logFailure(operation, lockedTail, lockedLevel);
        return kLocked;
    }
    return nullptr;
}

namespace
{
// The overloads of readValue, writeValue, entryValue and setEntryValue let the templates below
// serve int64 and double with one body; the type of the argument picks the conversion.
const char* readValue(CGenicamNode* n, int64_t* out)
{
    return n->getValueInt(out);
}
// A float value taken from an integer node is that node's integer value.
const char* readValue(CGenicamNode* n, double* out)
{
    if (n->interfaceKind() != InterfaceKind::IInteger)
        return n->getValueDouble(out);
    int64_t v = 0;
    const char* r = n->getValueInt(&v);
    if (!r)
        *out = static_cast<double>(v);
    return r;
}
const char* writeValue(CGenicamNode* n, int64_t v)
{
    return n->setValueInt(v);
}
// A float value written to an integer node is written as its integer value, truncated
// toward zero as an IntReg takes a double; one no int64 holds is out of range.
const char* writeValue(CGenicamNode* n, double v)
{
    return writeDouble(n, v, false);
}
void entryValue(const CMultiplexerValue& e, int64_t* out)
{
    *out = e.getIntValue();
}
void entryValue(const CMultiplexerValue& e, double* out)
{
    *out = e.getFloatValue();
}
void setEntryValue(CMultiplexerValue& e, int64_t v)
{
    e.setIntValue(v);
}
void setEntryValue(CMultiplexerValue& e, double v)
{
    e.setFloatValue(v);
}
} // namespace

// ---- Selection by pIndex ----------------------------------------------------------------

// The indexed entry that the pIndex node's value selects (entry), or the node to use
// instead (node: an entry's node or pValueDefault); both null: the node's own value.
const char* CGenicamNode::selectedEntry(CMultiplexerValue** entry, CGenicamNode** node)
{
    *entry = nullptr;
    *node = nullptr;
    CGenicamNode* indexNode = link(NodeLinkId::pIndex).node;
    int64_t index = 0;
    // The pIndex node is used without a null test, so callers must have found the link first, as
    // readLinked and writeSelected's callers do.
    const char* r = follow(this, [&] { return indexNode->getValueInt(&index); });
    if (r)
        return r;
    for (auto& v : m_indexedValues)
    {
        // The first entry with the index wins, so a later duplicate is never reached.
        if (v.getIndex() != index)
            continue;
        if (v.isNodeReference())
        {
            // An entry that refers to a node but has none is an error; it does not fall through to
            // pValueDefault.
            if (!v.getNode())
                return kInternal;
            *node = v.getNode();
        }
        else
        {
            *entry = &v;
        }
        return nullptr;
    }
    *node = link(NodeLinkId::pValueDefault).node;
    return nullptr;
}

// Reads through the pValue node or the pIndex selection; handled is false for a node that
// has neither.
template <class T> const char* CGenicamNode::readLinked(T* out, bool* handled)
{
    *handled = true;
    // pValue goes before pIndex, so a node with both never evaluates its index. setValueIntCore
    // and setValueDoubleCore keep the same order, which makes a read return what was written.
    if (CGenicamNode* n = link(NodeLinkId::pValue).node)
        return follow(this, [&] { return readValue(n, out); });
    if (link(NodeLinkId::pIndex).node)
    {
        CMultiplexerValue* entry = nullptr;
        CGenicamNode* node = nullptr;
        const char* r = selectedEntry(&entry, &node);
        if (r)
            return r;
        if (node)
            return follow(this, [&] { return readValue(node, out); });
        // An entry without a node reference holds its value itself; with neither entry nor node,
        // valueMember picks the member that fits the type of out.
        if (entry)
            entryValue(*entry, out);
        else
            *out = valueMember(out);
        return nullptr;
    }
    *handled = false;
    return nullptr;
}

// Writes through the pIndex selection.
template <class T> const char* CGenicamNode::writeSelected(T value)
{
    // The selection is made anew for each write, so the target follows the index node's present
    // value. entry points into m_indexedValues, and the value is changed there in place.
    CMultiplexerValue* entry = nullptr;
    CGenicamNode* node = nullptr;
    const char* r = selectedEntry(&entry, &node);
    if (r)
        return r;
    if (node)
        return follow(this, [&] { return writeValue(node, value); });
    if (entry)
        setEntryValue(*entry, value);
    else
        storeOwnValue(value);
    return nullptr;
}

// ---- Integers ---------------------------------------------------------------------------

const char* CGenicamNode::getValueIntCore(int64_t* out)
{
    // A converter is answered by its formula before readLinked is tried, because readLinked would
    // hand out the value of a pValue link unconverted.
    if (m_nodeKind == NodeKind::IntConverter)
        return formulaValue(out);
    bool handled = false;
    const char* r = readLinked(out, &handled);
    if (handled)
        return r;
    switch (m_nodeKind)
    {
    case NodeKind::IntReg:
    case NodeKind::MaskedIntReg:
        return readRegisterValue(out);
    case NodeKind::IntSwissKnife:
        return formulaValue(out);
    default:
        *out = m_intValue;
        return nullptr;
    }
}

const char* CGenicamNode::getValueInt(int64_t* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    const InterfaceKind ik = m_interfaceKind;
    // A float node is read as double and truncated toward zero, so 2.9 gives 2 and -2.9 gives -2.
    // The access checks for this case are those of getValueDouble.
    if (ik == InterfaceKind::IFloat)
    {
        double d = 0.0;
        const char* r = getValueDouble(&d);
        if (r)
            return r;
        *out = truncToInt64(d);
        return nullptr;
    }
    if (ik != InterfaceKind::IInteger && ik != InterfaceKind::IEnumeration &&
        ik != InterfaceKind::IBoolean)
        return unsupported("getValueInt");
    const char* r = checkReadable("getValueInt", NodeLogError);
    if (r)
        return r;
    // The value is collected in a local, so out keeps its old content when the read fails.
    int64_t v = 0;
    r = getValueIntCore(&v);
    if (r)
    {
        logFailure("getValueInt", " failed.", NodeLogError);
        return r;
    }
    // A Boolean node answers 1 or 0, not its raw value: with m_onValue 5, a raw 5 gives 1 and any
    // other number gives 0.
    if (ik == InterfaceKind::IBoolean)
        v = v == m_onValue ? 1 : 0;
    *out = v;
    return nullptr;
}

// Checks value against the range, then moves it onto the increment grid (128-bit arithmetic:
// no overflow for any int64 range).
const char* CGenicamNode::rangeCheckInt(int64_t* value)
{
    // A minimum or maximum that cannot be read counts as 0, and an increment that is 0 or cannot
    // be read counts as 1, which also keeps the remainder below from dividing by zero.
    int64_t mn = 0, mx = 0, inc = 0;
    if (getMinInt(&mn))
        mn = 0;
    if (getMaxInt(&mx))
        mx = 0;
    if (getIncInt(&inc))
        inc = 0;
    if (inc == 0)
        inc = 1;
    auto outOfRange = [this]
    {
        logFailure("setValueInt", " failed. - Value out of range!", NodeLogError);
        return kOutOfRange;
    };
    // Outside [min, max] is out of range whatever the grid; a value moved onto the grid must
    // stay inside too.
    __int128 v = *value;
    if (v < mn || v > mx)
        return outOfRange();
    // The grid starts at the minimum, not at 0: with minimum 5 and increment 10 the valid values
    // are 5, 15, 25 and so on.
    const __int128 rem = (v - mn) % inc;
    if (rem != 0)
    {
        int64_t current = 0;
        if (getValueInt(&current))
            current = 0;
        // Rounding goes in the direction of the change. With minimum 0, increment 10 and a request
        // of 47, a current value of 30 gives 50 and a current value of 60 gives 40. A request just
        // above a current value on the grid thus moves one step up instead of falling back.
        v = *value > current ? v + inc - rem : v - rem;
    }
    // Rounding up can leave the range: with maximum 95, a request of 93 from a current value of 30
    // becomes 100 and is refused.
    if (v < mn || v > mx)
        return outOfRange();
    *value = static_cast<int64_t>(v);
    return nullptr;
}

// Whether some readable entry has the value.
bool CGenicamNode::enumContains(int64_t value)
{
    for (const auto& e : list(&Extras::enumEntries))
    {
        CGenicamNode* entry = e.second.node;
        int64_t v = 0;
        // Entries are read with getValueInt, so one that is not implemented, not available or not
        // readable does not make its value valid.
        if (entry && !entry->getValueInt(&v) && v == value)
            return true;
    }
    return false;
}

const char* CGenicamNode::setValueIntCore(int64_t value)
{
    // The converter has to come before the pValue test; otherwise the value would be written to
    // the linked node without passing through the formula.
    if (m_nodeKind == NodeKind::IntConverter)
        return writeConverter(value);
    if (CGenicamNode* valueNode = link(NodeLinkId::pValue).node)
    {
        // The order is fixed: copiesBefore, the pValue node, then copiesAfter. The first failure
        // ends the sequence, and nodes already written keep the new value, so a failed call can
        // leave the copies different from each other.
        return follow(this,
                      [&]() -> const char*
                      {
                          for (const auto& c : list(&Extras::copiesBefore))
                              if (c.second.node)
                                  if (const char* r = c.second.node->setValueInt(value))
                                      return r;
                          if (const char* r = valueNode->setValueInt(value))
                              return r;
                          for (const auto& c : list(&Extras::copiesAfter))
                              if (c.second.node)
                                  if (const char* r = c.second.node->setValueInt(value))
                                      return r;
                          return nullptr;
                      });
    }
    if (link(NodeLinkId::pIndex).node)
        return writeSelected(value);
    if (m_nodeKind == NodeKind::IntReg || m_nodeKind == NodeKind::MaskedIntReg)
        return writeRegisterValue(value);
    storeOwnValue(value);
    return nullptr;
}

// Float nodes are passed on to setValueDouble, and that one sends non-register integer nodes back
// here; since each forwards only the other's interface, the two cannot loop. Boolean nodes can be
// read with getValueInt but are refused here, and setValueBool is their setter.
const char* CGenicamNode::setValueInt(int64_t value)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (m_interfaceKind == InterfaceKind::IFloat)
        return setValueDouble(static_cast<double>(value));
    if (!isOneOf(m_interfaceKind, InterfaceKind::IInteger, InterfaceKind::IEnumeration))
        return unsupported("setValueInt");
    const char* r = checkWritable("setValueInt", " failed. - Node locked!", NodeLogError);
    if (r)
        return r;
    // Only the plain Integer kind is checked here, and not while the configuration is stacking.
    // rangeCheckInt may change value, so everything after it, the report included, works with the
    // value moved onto the grid.
    if (m_nodeKind == NodeKind::Integer && (!m_config || m_config->isNotStacking()))
    {
        r = rangeCheckInt(&value);
        if (r)
            return r;
    }
    if (m_nodeKind == NodeKind::Enumeration)
    {
        // Membership is tested before anything is written, so an unknown number never reaches the
        // pValue node.
        if (!enumContains(value))
        {
            logFailure("setValueInt", " failed. - Value is not a member of the enumeration!",
                       NodeLogError);
            return kNoValue;
        }
    }
    r = setValueIntCore(value);
    if (r)
    {
        report("setValueInt", std::to_string(value), false);
        return r;
    }
    // This comes after the write, so that a dependent node which reads again finds the new value.
    invalidateDependents();
    if (m_nodeKind != NodeKind::IntReg && m_nodeKind != NodeKind::MaskedIntReg)
        report("setValueInt", std::to_string(value), true);
    return nullptr;
}

// ---- Floats -----------------------------------------------------------------------------

const char* CGenicamNode::getValueDoubleCore(double* out)
{
    // An integer node's double is its integer value.
    if (m_interfaceKind == InterfaceKind::IInteger)
        return readValue(this, out);
    if (m_nodeKind == NodeKind::Converter)
        return formulaValue(out);
    bool handled = false;
    const char* r = readLinked(out, &handled);
    if (handled)
        return r;
    switch (m_nodeKind)
    {
    case NodeKind::FloatReg:
        return readRegisterValue(out);
    case NodeKind::SwissKnife:
        return formulaValue(out);
    default:
        *out = m_floatValue;
        return nullptr;
    }
}

const char* CGenicamNode::getValueDouble(double* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (!isOneOf(m_interfaceKind, InterfaceKind::IFloat, InterfaceKind::IInteger))
        return unsupported("getValueDouble");
    const char* r = checkReadable("getValueDouble", NodeLogWarning);
    if (r)
        return r;
    // As in getValueInt, a local takes the result so that a failure leaves out unchanged.
    double v = 0.0;
    r = getValueDoubleCore(&v);
    if (r)
    {
        logMessage(NodeLogError, "Node[" + std::string(m_texts->name) +
                                     "]::getValueDouble failed with '" + r + "'");
        return r;
    }
    *out = v;
    return nullptr;
}

const char* CGenicamNode::setValueDoubleCore(double value)
{
    // As with integers, the converter's formula must see the value before any pValue link does.
    if (m_nodeKind == NodeKind::Converter)
        return writeConverter(value);
    if (CGenicamNode* valueNode = link(NodeLinkId::pValue).node)
        return follow(this, [&] { return writeValue(valueNode, value); });
    if (link(NodeLinkId::pIndex).node)
        return writeSelected(value);
    switch (m_nodeKind)
    {
    case NodeKind::FloatReg:
    // Integer registers are handled here because setValueDouble sends only the other integer kinds
    // to setValueInt.
    case NodeKind::IntReg:
    case NodeKind::MaskedIntReg:
        return writeRegisterValue(value);
    default:
        storeOwnValue(value);
        return nullptr;
    }
}

const char* CGenicamNode::setValueDouble(double value)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (!isOneOf(m_interfaceKind, InterfaceKind::IFloat, InterfaceKind::IInteger))
        return unsupported("setValueDouble");
    const char* r = checkWritable("setValueDouble", " failed. - node locked!", NodeLogWarning);
    if (r)
        return r;
    auto outOfRange = [this]
    {
        logFailure("setValueDouble", " failed. - Value out of range!", NodeLogError);
        return kOutOfRange;
    };
    // An integer node that is no register takes the value truncated toward zero, written as
    // setValueInt writes it (range, grid and formulas apply); NaN and values no int64 holds are
    // out of range.
    if (m_interfaceKind == InterfaceKind::IInteger && m_nodeKind != NodeKind::IntReg &&
        m_nodeKind != NodeKind::MaskedIntReg)
    {
        int64_t v = 0;
        if (!truncToInt64Checked(value, &v))
            return outOfRange();
        // setValueInt repeats the access check and does its own reporting and invalidation, so
        // nothing may follow this call. 3.7 is written as 3 and -3.7 as -3.
        return setValueInt(v);
    }
    if (m_nodeKind == NodeKind::Float && (!m_config || m_config->isNotStacking()))
    {
        double mn = 0.0, mx = 0.0;
        // A bound that cannot be read counts as 0, as in rangeCheckInt.
        if (getMinDouble(&mn))
            mn = 0.0;
        if (getMaxDouble(&mx))
            mx = 0.0;
        // The test is written as a negated "inside" because each comparison with NaN is false; NaN
        // is refused this way, while a test for below or above would let it pass. The increment is
        // not applied to floats.
        if (!(mn <= value && value <= mx))
            return outOfRange();
    }
    r = setValueDoubleCore(value);
    if (r)
    {
        report("setValueDouble", formatDouble(value), false);
        return r;
    }
    // Every kind, as after an integer write: a node that names this one as its invalidator
    // reads anew.
    invalidateDependents();
    if (m_nodeKind != NodeKind::FloatReg)
        report("setValueDouble", formatDouble(value), true);
    return nullptr;
}

// ---- Booleans ---------------------------------------------------------------------------

const char* CGenicamNode::getValueBool(bool* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (m_interfaceKind != InterfaceKind::IBoolean)
        return unsupported("getValueBool");
    const char* r = checkReadable("getValueBool", NodeLogWarning);
    if (r)
        return r;
    // The member is the default; a pValue node, where there is one, overwrites it. Only m_onValue
    // means true, so a number that is neither the on nor the off value reads as false.
    int64_t v = m_intValue;
    if (CGenicamNode* n = link(NodeLinkId::pValue).node)
    {
        r = follow(this, [&] { return n->getValueInt(&v); });
        if (r)
        {
            logFailure("getValueBool", " failed.", NodeLogError);
            return r;
        }
    }
    *out = v == m_onValue;
    return nullptr;
}

const char* CGenicamNode::setValueBool(bool value)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (m_interfaceKind != InterfaceKind::IBoolean)
        return unsupported("setValueBool");
    const char* r = checkWritable("setValueBool", " failed. - Node locked!", NodeLogWarning);
    if (r)
        return r;
    // What is stored is the node's number for the state, not 1 or 0: with m_onValue 5 and
    // m_offValue 2, true writes 5 and false writes 2. getValueBool compares with the same
    // m_onValue.
    const int64_t w = value ? m_onValue : m_offValue;
    const char* text = value ? "true" : "false";
    if (CGenicamNode* n = link(NodeLinkId::pValue).node)
    {
        r = follow(this, [&] { return n->setValueInt(w); });
        if (r)
        {
            report("setValueBool", text, false);
            return r;
        }
    }
    else
    {
        storeOwnValue(w);
    }
    report("setValueBool", text, true);
    invalidateDependents();
    return nullptr;
}

// ---- Strings and enumerations -----------------------------------------------------------

namespace
{
// An entry an enumeration may offer: current access mode "RW" or "RO".
bool offered(CGenicamNode* entry)
{
    std::string mode;
    // The result is not needed: on failure mode stays empty, and the entry then counts as not
    // offered.
    entry->getCurrentAccessMode(&mode);
    return mode == "RW" || mode == "RO";
}
} // namespace

const char* CGenicamNode::getValueStringCore(std::string* out)
{
    switch (m_nodeKind)
    {
    case NodeKind::StringReg:
        return readRegisterValue(out);
    case NodeKind::Enumeration:
    {
        // The entry whose value matches, an offered one first; an entry that is not
        // implemented or not available still names the value it has.
        int64_t value = 0;
        // The enumeration's own number is read with all its checks. Any failure is answered with
        // kNoValue in place of the original error.
        if (getValueInt(&value))
            return kNoValue;
        CGenicamNode* hidden = nullptr;
        for (const auto& e : list(&Extras::enumEntries))
        {
            CGenicamNode* entry = e.second.node;
            if (!entry)
                continue;
            if (!offered(entry))
            {
                // The first hidden match is only remembered, because an offered entry later in the
                // list takes precedence. Its members are used directly, since getValueInt would
                // run the access checks that can refuse such an entry.
                if (!hidden && entry->m_nodeKind == NodeKind::EnumEntry &&
                    entry->m_intValue == value)
                    hidden = entry;
                continue;
            }
            int64_t entryValue = 0;
            if (!entry->getValueInt(&entryValue) && entryValue == value)
                return entry->getValueString(out);
        }
        if (!hidden)
            return kNoValue;
        *out = hidden->m_stringValue;
        return nullptr;
    }
    case NodeKind::EnumEntry:
        *out = m_stringValue;
        return nullptr;
    default:
        if (CGenicamNode* n = link(NodeLinkId::pValue).node)
            return follow(this, [&] { return n->getValueString(out); });
        *out = m_stringValue;
        return nullptr;
    }
}

const char* CGenicamNode::getValueString(std::string* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (!isOneOf(m_interfaceKind, InterfaceKind::IEnumeration, InterfaceKind::IString))
        return unsupported("getValueString");
    const char* r = checkReadable("getValueString", NodeLogWarning);
    if (r)
        return r;
    r = getValueStringCore(out);
    if (r)
        logFailure("getValueString", " failed.", NodeLogError);
    return r;
}

const char* CGenicamNode::setValueStringCore(const std::string& text)
{
    switch (m_nodeKind)
    {
    case NodeKind::StringReg:
        return writeRegisterValue(text);
    case NodeKind::Enumeration:
        for (const auto& e : list(&Extras::enumEntries))
        {
            CGenicamNode* entry = e.second.node;
            std::string name;
            // The name must match exactly, including case, and only offered entries can be chosen.
            // An entry whose name cannot be read is skipped, not treated as an error.
            if (!entry || !offered(entry) || entry->getValueString(&name) || name != text)
                continue;
            int64_t value = 0;
            const char* r = entry->getValueInt(&value);
            if (r)
                return r;
            // With a pValue link the number goes straight to that node, since the entry was just
            // found in the list. Without one, setValueInt stores it and repeats the access and
            // membership checks.
            if (CGenicamNode* n = link(NodeLinkId::pValue).node)
                return follow(this, [&] { return n->setValueInt(value); });
            return setValueInt(value);
        }
        // No offered entry has this name; nothing has been written at this point.
        return kNoValue;
    case NodeKind::EnumEntry:
        m_stringValue = text;
        return nullptr;
    default:
        if (CGenicamNode* n = link(NodeLinkId::pValue).node)
            return follow(this, [&] { return n->setValueString(text); });
        m_stringValue = text;
        return nullptr;
    }
}

const char* CGenicamNode::setValueString(std::string text)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (!isOneOf(m_interfaceKind, InterfaceKind::IEnumeration, InterfaceKind::IString))
        return unsupported("setValueString");
    const char* r = checkWritable("setValueString", " failed. - node locked!", NodeLogWarning);
    if (r)
        return r;
    r = setValueStringCore(text);
    if (r)
    {
        report("setValueString", text, false);
        return r;
    }
    // As with numbers, dependents are invalidated only after the write has succeeded.
    invalidateDependents();
    report("setValueString", text, true);
    return nullptr;
}

// ---- Commands ---------------------------------------------------------------------------

const char* CGenicamNode::Execute()
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (m_interfaceKind != InterfaceKind::ICommand)
        return unsupported("Execute");
    const char* r = checkWritable("Execute", " failed. - node locked!", NodeLogWarning);
    if (r)
        return r;
    if (CGenicamNode* n = link(NodeLinkId::pCommandValue).node)
    {
        int64_t v = 0;
        r = follow(this, [&] { return n->getValueInt(&v); });
        if (r)
        {
            logFailure("Execute", " failed.", NodeLogError);
            return r;
        }
        // The number from pCommandValue replaces m_onValue for good, so it is what later calls
        // start from. It is read before m_commandDone is cleared, so a failure here leaves the
        // previous done state standing.
        m_onValue = v;
    }
    // The flag is cleared before the write and set again only after it succeeded. If the write
    // fails, IsDone answers false and getValue gives "InProgress".
    m_commandDone = false;
    if (CGenicamNode* n = link(NodeLinkId::pValue).node)
    {
        const int64_t v = m_onValue;
        r = follow(this, [&] { return n->setValueInt(v); });
        if (r)
        {
            logFailure("Execute", " failed.", NodeLogError);
            return r;
        }
    }
    else
    {
        storeOwnValue(m_onValue);
    }
    m_commandDone = true;
    invalidateDependents();
    logMessage(NodeLogInfo, "Node[" + std::string(m_texts->name) + "]:Execute successful.");
    return nullptr;
}

// The answer is m_commandDone as Execute left it; no node or register is read.
const char* CGenicamNode::IsDone(bool* out)
{
    if (m_interfaceKind != InterfaceKind::ICommand)
        return unsupported("IsDone");
    ValueScope scope;
    *out = m_commandDone;
    return nullptr;
}

// ---- Ranges -----------------------------------------------------------------------------

namespace
{
// 2^bits - 1 for bits in 0..63, INT64_MAX above.
int64_t lowOnes(int64_t bits)
{
    if (bits <= 0)
        return 0;
    // The limit keeps the result inside int64: 8 bits give 255, while 63 and more give INT64_MAX.
    if (bits >= 63)
        return INT64_MAX;
    return static_cast<int64_t>((uint64_t{1} << bits) - 1);
}
} // namespace

// A range value: availability, then the link's value or the member.
template <class T>
const char* CGenicamNode::rangeValue(const char* operation, const char* notAvailable, NodeLinkId id,
                                     T member, T* out)
{
    const char* r = checkAvailable(operation, notAvailable, NodeLogError);
    if (r)
        return r;
    if (CGenicamNode* n = link(id).node)
    {
        // readValue picks the conversion by the type of out, so a double range may come from an
        // integer node. The member is not used as a substitute when the link fails.
        r = follow(this, [&] { return readValue(n, out); });
        if (r)
            logFailure(operation, " failed.", NodeLogError);
        return r;
    }
    *out = member;
    return nullptr;
}

const char* CGenicamNode::getMinInt(int64_t* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    return rangeValue("getMinInt", " failed. - Node not available!", NodeLinkId::pMin, m_intMin,
                      out);
}

const char* CGenicamNode::getMaxInt(int64_t* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    const char* r = checkAvailable("getMaxInt", " failed. - Node not available!", NodeLogError);
    if (r)
        return r;
    if (CGenicamNode* n = link(NodeLinkId::pMax).node)
    {
        int64_t v = 0;
        r = follow(this, [&] { return n->getValueInt(&v); });
        if (r)
        {
            logFailure("getMaxInt", " failed.", NodeLogError);
            return r;
        }
        // The linked maximum is kept in m_intMax, replacing the former member value.
        m_intMax = v;
    }
    else if (m_nodeKind == NodeKind::IntReg)
    {
        const int64_t len = m_length > 0 && m_length <= 8 ? m_length : 8;
        // A 1-byte register gives 127 when signed and 255 when unsigned. An unsigned 8-byte
        // register is capped at 63 bits, because int64 holds no more. A length outside 1 to 8
        // counts as 8.
        m_intMax = m_signed ? lowOnes(8 * len - 1) : lowOnes(std::min<int64_t>(8 * len, 63));
    }
    else if (m_nodeKind == NodeKind::MaskedIntReg)
    {
        // The field width from the bit numbers alone (mirroring keeps their distance).
        const uint64_t w = m_msb > m_lsb
                               ? static_cast<uint64_t>(m_msb) - static_cast<uint64_t>(m_lsb)
                               : static_cast<uint64_t>(m_lsb) - static_cast<uint64_t>(m_msb);
        m_intMax = lowOnes(w >= 63 ? 63 : static_cast<int64_t>(w) + 1);
    }
    int64_t result = m_intMax;
    if (CGenicamNode* n = link(NodeLinkId::pValue).node)
    {
        int64_t v = 0;
        r = follow(this, [&] { return n->getMaxInt(&v); });
        if (r)
            return r;
        // The smaller of both maxima applies: 100 here and 80 at the pValue node give 80. The
        // lowered figure is not stored in m_intMax, so the answer can rise again when the other
        // node's maximum does.
        result = std::min(result, v);
    }
    *out = result;
    return nullptr;
}

const char* CGenicamNode::getIncInt(int64_t* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (m_interfaceKind != InterfaceKind::IInteger)
        return unsupported("getIncInt");
    return rangeValue("getIncInt", " failed. - Node not available!", NodeLinkId::pInc, m_intInc,
                      out);
}

// getMinDouble, getMaxDouble and getIncDouble differ only in link, member and texts.
const char* CGenicamNode::getRangeDouble(const char* operation, NodeLinkId id, double member,
                                         const char* notAvailable, double* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (m_interfaceKind != InterfaceKind::IFloat)
        return unsupported(operation);
    // The interface has been checked by now; rangeValue adds the availability test and chooses
    // between link and member.
    return rangeValue(operation, notAvailable, id, member, out);
}

const char* CGenicamNode::getMinDouble(double* out)
{
    return getRangeDouble("getMinDouble", NodeLinkId::pMin, m_floatMin,
                          " failed. - Node not available!", out);
}

const char* CGenicamNode::getMaxDouble(double* out)
{
    return getRangeDouble("getMaxDouble", NodeLinkId::pMax, m_floatMax,
                          " failed. - node not available!", out);
}

const char* CGenicamNode::getIncDouble(double* out)
{
    return getRangeDouble("getIncDouble", NodeLinkId::pInc, m_floatInc,
                          " failed. - Node not available!", out);
}

const char* CGenicamNode::getPrecisionDouble(int64_t* out)
{
    if (m_interfaceKind != InterfaceKind::IFloat)
        return unsupported("getPrecisionDouble");
    *out = m_displayPrecision;
    return nullptr;
}

const char* CGenicamNode::getRepresentation(std::string* out)
{
    ValueScope scope;
    if (!isOneOf(m_interfaceKind, InterfaceKind::IInteger, InterfaceKind::IFloat))
        return unsupported("getRepresentation");
    // A representation that was only defaulted gives way to that of the pValue node. That node's
    // text is taken directly, so the lookup goes one link deep, unlike getUnit, which passes the
    // question on.
    CGenicamNode* n = link(NodeLinkId::pValue).node;
    *out = m_representationDefaulted && n ? n->m_texts->representation : m_texts->representation;
    return nullptr;
}

const char* CGenicamNode::getUnit(std::string* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (!isOneOf(m_interfaceKind, InterfaceKind::IFloat, InterfaceKind::IInteger))
        return unsupported("getUnit");
    CGenicamNode* n = link(NodeLinkId::pValue).node;
    // A unit of its own always wins. Otherwise each node in a pValue chain is asked in turn, and
    // the last one without a unit answers kNoValue.
    if (m_texts->unit.empty() && n)
        return follow(this, [&] { return n->getUnit(out); });
    if (m_texts->unit.empty())
        return kNoValue;
    *out = m_texts->unit;
    return nullptr;
}

const char* CGenicamNode::getMaxStringLength(int64_t* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (m_interfaceKind != InterfaceKind::IString)
        return unsupported("getMaxStringLength");
    const char* r =
        checkAvailable("getMaxStringLength", " failed. - Node not available!", NodeLogWarning);
    if (r)
        return r;
    // A length once found stays in m_length, and later calls answer from it without asking the
    // nodes. A length of 0 is looked up again each time.
    if (m_length == 0)
    {
        if (CGenicamNode* n = link(NodeLinkId::pLength).node)
        {
            int64_t v = 0;
            // A failing pLength node is not an error here; m_length stays 0, and a String node can
            // still ask its pValue node.
            if (!follow(this, [&] { return n->getValueInt(&v); }))
                m_length = v;
        }
        CGenicamNode* valueNode = link(NodeLinkId::pValue).node;
        if (m_length == 0 && m_nodeKind == NodeKind::String && valueNode)
        {
            int64_t v = 0;
            r = follow(this, [&] { return valueNode->getMaxStringLength(&v); });
            if (r)
                return r;
            m_length = v;
        }
    }
    *out = m_length > 0 ? m_length : 0;
    return nullptr;
}

// ---- Text forms -------------------------------------------------------------------------

const char* CGenicamNode::getValue(std::string* out)
{
    switch (m_interfaceKind)
    {
    case InterfaceKind::ICommand:
    {
        bool done = false;
        const char* r = IsDone(&done);
        *out = done ? "Done" : "InProgress";
        return r;
    }
    case InterfaceKind::IFloat:
    {
        double v = 0.0;
        const char* r = getValueDouble(&v);
        *out = formatDouble(r ? 0.0 : v);
        return r;
    }
    case InterfaceKind::IInteger:
    {
        int64_t v = 0;
        const char* r = getValueInt(&v);
        *out = std::to_string(r ? 0 : v);
        return r;
    }
    case InterfaceKind::IEnumeration:
    case InterfaceKind::IString:
    {
        std::string v;
        const char* r = getValueString(&v);
        *out = r ? std::string() : v;
        return r;
    }
    case InterfaceKind::IBoolean:
    {
        bool v = false;
        const char* r = getValueBool(&v);
        *out = !r && v ? "1" : "0";
        return r;
    }
    default:
        return kNotSupported;
    }
}

namespace
{
bool isBlank(char c)
{
    // The set is fixed, so trimming does not depend on the locale as std::isspace would.
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v';
}

std::string trimmed(const std::string& text)
{
    size_t begin = 0, end = text.size();
    while (begin < end && isBlank(text[begin]))
        ++begin;
    while (end > begin && isBlank(text[end - 1]))
        --end;
    // For a text of blanks only, begin has reached end and the result is empty, which the parsers
    // below refuse.
    return text.substr(begin, end - begin);
}

// The whole text (blanks around it allowed) as an int64: an optional sign, then decimal
// digits or "0x" and hexadecimal digits.
bool parseInteger(const std::string& text, int64_t* out)
{
    const std::string t = trimmed(text);
    size_t i = 0;
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '-' || t[i] == '+'))
        ++i;
    uint64_t base = 10;
    // At least one character must follow the prefix, so a bare "0x" stays decimal. The sign was
    // skipped before, so "-0x10" is read as -16.
    if (t.size() - i > 2 && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X'))
    {
        base = 16;
        i += 2;
    }
    // Catches an empty text and a lone sign.
    if (i == t.size())
        return false;
    uint64_t v = 0;
    for (; i < t.size(); ++i)
    {
        const int d = CKxString::HexDigit(t[i]);
        // HexDigit serves both bases; the comparison with base refuses a letter such as 'a' in a
        // decimal number.
        if (d < 0 || static_cast<uint64_t>(d) >= base)
            return false;
        // Tests before multiplying whether v * base + d would still fit, since unsigned arithmetic
        // would wrap without notice.
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / base)
            return false;
        v = v * base + static_cast<uint64_t>(d);
    }
    // The negative side reaches one further: -9223372036854775808 is accepted, the same digits
    // without the minus are not. Hexadecimal text is no bit pattern either, so 0xFFFFFFFFFFFFFFFF
    // is refused.
    const uint64_t limit = negative ? uint64_t{1} << 63 : static_cast<uint64_t>(INT64_MAX);
    if (v > limit)
        return false;
    *out = static_cast<int64_t>(negative ? uint64_t{0} - v : v);
    return true;
}

// The whole text (blanks around it allowed) as a finite double, read in the C locale.
bool parseFloat(const std::string& text, double* out)
{
    std::istringstream in(trimmed(text));
    in.imbue(std::locale::classic());
    double v = 0.0;
    // peek must find the end of the text, so "1.5abc" and "1,5" are refused instead of being read
    // as 1.5 and 1.
    if (!(in >> v) || in.peek() != std::char_traits<char>::eof() || !std::isfinite(v))
        return false;
    *out = v;
    return true;
}

// "true"/"false" in any case, "1", "0".
bool parseBoolean(const std::string& text, bool* out)
{
    std::string t = trimmed(text);
    for (char& c : t)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (t == "true" || t == "1")
        *out = true;
    else if (t == "false" || t == "0")
        *out = false;
    else
        return false;
    return true;
}
} // namespace

// A text is written only when it is a number of the node's kind.
const char* CGenicamNode::setValue(std::string text)
{
    // A text that cannot be parsed never reaches a typed setter, so this reports the failure that
    // the setter would otherwise have reported.
    auto refused = [&]
    {
        report("setValue", text, false);
        return kNoValue;
    };
    switch (m_interfaceKind)
    {
    case InterfaceKind::ICommand:
        // The text is ignored; setting a command to anything executes it.
        return Execute();
    case InterfaceKind::IFloat:
    {
        double v = 0.0;
        return parseFloat(text, &v) ? setValueDouble(v) : refused();
    }
    case InterfaceKind::IInteger:
    {
        int64_t v = 0;
        return parseInteger(text, &v) ? setValueInt(v) : refused();
    }
    case InterfaceKind::IEnumeration:
    case InterfaceKind::IString:
        // Unlike numbers, this text is not trimmed: blanks are part of a string value, and around
        // an enumeration name they prevent a match.
        return setValueString(std::move(text));
    case InterfaceKind::IBoolean:
    {
        bool v = false;
        return parseBoolean(text, &v) ? setValueBool(v) : refused();
    }
    default:
        return kNotSupported;
    }
}
