// Node register access: address, raw reads and writes through the port node, and the
// encodings of IntReg, MaskedIntReg, FloatReg and StringReg (read and written through the node
// cache in GenicamNodeCache.h).
#include <algorithm>
#include <cstring>

#include "tlconsumer/genicam/GenicamNode.h"
#include "tlconsumer/genicam/GenicamNodeInternal.h"

using namespace NodeError;
using namespace GenicamNodeDetail;

namespace
{
// Turns a register node's address terms, port and byte encoding into typed values. The address is
// summed first, portAccess checks kind and port, and Read or Write then moves the raw bytes,
// reversed for a big-endian register so that the typed methods work with the lowest byte first.
// Each typed writer also fills stored with the value a later read would answer, using the same
// helper as the reader. It does so before Write gets the buffer, because Write may reverse it in
// place. Errors are returned as text pointers, and null means success.
void reverseBytes(void* buffer, int64_t length)
{
    auto* p = static_cast<unsigned char*>(buffer);
    std::reverse(p, p + length);
}
} // namespace

// The value of one part of the address; a failure is logged with the part's name.
const char* CGenicamNode::addressPart(const std::string& name, CGenicamNode* node, int64_t* out)
{
    // A null node fails with kInternal, and the log then falls back to the given name because
    // there is no node text to take one from.
    const char* r = node ? follow(this, [&] { return node->getValueInt(out); }) : kInternal;
    if (r)
        logMessage(NodeLogError, "Node[" + std::string(m_texts->name) +
                                     "]::Read of address node '" +
                                     (node ? std::string(node->m_texts->name) : name) +
                                     "' failed with '" + r + "'");
    return r;
}

// The sum starts at m_address, adds each address node and then index times offset for each index
// term. With base 0x1000 and one term of index 3 and offset 4 the result is 0x100C. The first part
// that fails ends the sum, and out is written only on success.
const char* CGenicamNode::calcAddress(int64_t* out)
{
    int64_t address = m_address;
    for (const auto& e : list(&Extras::addressNodes))
    {
        int64_t v = 0;
        if (const char* r = addressPart(e.first, e.second.node, &v))
            return r;
        address = wrapAdd(address, v);
    }
    if (const auto* indexes = registerIndexes())
    {
        for (const RegisterIndex& term : *indexes)
        {
            int64_t index = 0;
            int64_t offset = term.offset;
            const char* r = addressPart(term.index.name, term.index.node, &index);
            // The offset has three sources, in this order: the offset node when one is named, the
            // fixed offset when offsetGiven is set, and otherwise the register's own length, so
            // that the index counts whole registers. Both branches test r first, so a failed index
            // read keeps its error.
            if (!r && !term.offsetNode.name.empty())
                r = addressPart(term.offsetNode.name, term.offsetNode.node, &offset);
            else if (!r && !term.offsetGiven)
                r = getLength(&offset);
            if (r)
                return r;
            address = wrapAdd(address, wrapMul(index, offset));
        }
    }
    *out = address;
    return nullptr;
}

const char* CGenicamNode::getAddress(int64_t* out)
{
    ValueScope scope;
    if (!isRegisterKind(m_nodeKind))
        return kNotSupported;
    const char* r = calcAddress(out);
    if (r)
        logMessage(NodeLogError,
                   "Node[" + std::string(m_texts->name) + "]::getAddress failed with '" + r + "'.");
    return r;
}

// Common steps of Read and Write: register kind, port node, address, port.
const char* CGenicamNode::portAccess(const char* operation, const char* noPort, CGenicamPort** port,
                                     int64_t* address)
{
    if (!isRegisterKind(m_nodeKind))
        return kNotImplemented;
    CGenicamNode* portNode = link(NodeLinkId::pPort).node;
    if (!portNode)
        return kInvalidObject;
    if (portNode->m_interfaceKind != InterfaceKind::IPort)
    {
        logFailure(operation, " failed. - Unsupported Interface!", NodeLogError);
        return kNotImplemented;
    }
    const char* r = calcAddress(address);
    if (r)
    {
        logFailure(operation, " failed. Address not calculated.", NodeLogError);
        return r;
    }
    // The port is tested last, so an address failure is reported first. The error text is the
    // caller's: Read passes kInternal and Write passes kNotSupported.
    if (!portNode->m_port)
        return noPort;
    *port = portNode->m_port;
    return nullptr;
}

const char* CGenicamNode::Read(void* buffer, int64_t length)
{
    ValueScope scope;
    CGenicamPort* port = nullptr;
    int64_t address = 0;
    const char* r = portAccess("Read", kInternal, &port, &address);
    if (r)
        return r;
    // A null buffer is accepted only together with length 0, where no byte is touched.
    if (length < 0 || (length > 0 && !buffer))
        return kBadLength;
    r = port->Read(buffer, address, length);
    if (r)
    {
        logFailure("Read", " failed.", NodeLogError);
        return r;
    }
    // Port bytes 12 34 become 34 12, which a little-endian host takes as 0x1234. A failed read
    // returns before this, so its buffer is not reversed.
    if (m_bigEndian)
        reverseBytes(buffer, length);
    return nullptr;
}

// For a big-endian register the caller's buffer is reversed in place and not turned back, so after
// the call it holds port order. A caller that still needs the value must take it from the buffer
// beforehand.
const char* CGenicamNode::Write(void* buffer, int64_t length)
{
    ValueScope scope;
    CGenicamPort* port = nullptr;
    int64_t address = 0;
    const char* r = portAccess("Write", kNotSupported, &port, &address);
    if (r)
        return r;
    if (length < 0 || (length > 0 && !buffer))
        return kBadLength;
    if (m_bigEndian)
        reverseBytes(buffer, length);
    r = port->Write(buffer, address, length);
    if (r)
        logFailure("Write", " failed.", NodeLogError);
    return r;
}

// The pLength node wins over m_length, and its value is not copied into the member. The result is
// not range-checked here, so callers that size a buffer by it must check it themselves, as the
// StringReg methods do.
const char* CGenicamNode::getLength(int64_t* out)
{
    ValueScope scope;
    if (const char* limit = scope.limitError())
        return limit;
    if (CGenicamNode* n = link(NodeLinkId::pLength).node)
    {
        const char* r = follow(this, [&] { return n->getValueInt(out); });
        if (r)
            logFailure("getLength", " failed.", NodeLogError);
        return r;
    }
    *out = m_length;
    return nullptr;
}

// ---- IntReg -----------------------------------------------------------------------------

namespace
{
// What a read answers for the register's first len bytes of raw: sign-extended when signed.
int64_t intRegValue(uint64_t raw, int64_t len, bool isSigned)
{
    // At 8 bytes the shifts below would be by 64 bits, which C++ leaves undefined, and there is
    // nothing to cut or extend.
    if (len >= 8)
        return static_cast<int64_t>(raw);
    raw &= (uint64_t{1} << (8 * len)) - 1;
    // With len 2 and raw 0xFFFE, bit 15 is set: a signed register fills the upper 48 bits and
    // answers -2, an unsigned one answers 65534.
    if (isSigned && len > 0 && (raw >> (8 * len - 1)) != 0)
        raw |= ~uint64_t{0} << (8 * len);
    return static_cast<int64_t>(raw);
}
} // namespace

const char* CGenicamNode::readIntReg(int64_t* out)
{
    // The 8 is kept in the member, so later calls that use m_length see it too.
    if (m_length == 0)
        m_length = 8;
    const int64_t len = m_length;
    if (len < 0 || len > 8)
        return kBadLength;
    uint64_t raw = 0;
    const char* r = Read(&raw, len);
    if (r)
        return r;
    *out = intRegValue(raw, len, m_signed);
    return nullptr;
}

const char* CGenicamNode::writeIntReg(int64_t value, int64_t* stored)
{
    // A register without a length is 8 bytes wide, as its read says.
    if (m_length == 0)
        m_length = 8;
    const int64_t len = m_length;
    if (len < 0 || len > 8)
        return kBadLength;
    // The value is not checked against the register width; higher bytes are dropped. Writing 300
    // (0x12C) to a 1-byte unsigned register sends 0x2C, and stored becomes 44.
    uint64_t raw = static_cast<uint64_t>(value);
    *stored = intRegValue(raw, len, m_signed);
    return Write(&raw, len);
}

// ---- MaskedIntReg -----------------------------------------------------------------------

// Bit numbers of the field counted from the register's least significant bit.
const char* CGenicamNode::maskedBits(int64_t* hiBit, int64_t* loBit, int64_t* len) const
{
    const int64_t l = m_length;
    if (l < 1 || l > 8)
        return kBadLength;
    const int64_t bits = 8 * l;
    // Both bit numbers must lie inside the register, which keeps the later shifts below 64.
    if (m_msb < 0 || m_msb >= bits || m_lsb < 0 || m_lsb >= bits)
        return kBadLength;
    // A big-endian register numbers its bits from the most significant end, so they are mirrored:
    // with 4 bytes, m_msb 0 and m_lsb 7 become hiBit 31 and loBit 24.
    if (m_bigEndian)
    {
        *hiBit = bits - 1 - m_msb;
        *loBit = bits - 1 - m_lsb;
    }
    else
    {
        *hiBit = m_msb;
        *loBit = m_lsb;
    }
    *len = l;
    return nullptr;
}

namespace
{
// Mask of bits lo..hi (inclusive, 0 <= lo <= hi <= 63).
uint64_t fieldMask(int64_t hi, int64_t lo)
{
    const int64_t width = hi - lo + 1;
    // A full 64-bit width is handled apart because shifting by 64 is undefined. For hi 7 and lo 4
    // the width is 4, ones is 0xF and the mask is 0xF0.
    const uint64_t ones = width >= 64 ? ~uint64_t{0} : (uint64_t{1} << width) - 1;
    return ones << lo;
}

// What a read answers for the field of bits lo..hi of raw: sign-extended when signed; 0 for a
// field whose bits are given the wrong way round.
int64_t fieldValue(uint64_t raw, int64_t hi, int64_t lo, bool isSigned)
{
    if (hi < lo)
        return 0;
    uint64_t value = (raw & fieldMask(hi, lo)) >> lo;
    const int64_t w = hi - lo;
    // Bit w is the field's sign bit. For raw 0xA5 and bits 7..4 the value is 0xA and w is 3; bit 3
    // is set, so a signed field answers -6 and an unsigned one 10.
    if (isSigned && w < 63 && ((value >> w) & 1))
        value |= ~uint64_t{0} << w;
    return static_cast<int64_t>(value);
}
} // namespace

const char* CGenicamNode::readMasked(int64_t* out)
{
    int64_t hi = 0, lo = 0, len = 0;
    const char* r = maskedBits(&hi, &lo, &len);
    if (r)
        return r;
    uint64_t raw = 0;
    r = Read(&raw, len);
    if (r)
        return r;
    *out = fieldValue(raw, hi, lo, m_signed);
    return nullptr;
}

const char* CGenicamNode::writeMasked(int64_t value, int64_t* stored)
{
    int64_t hi = 0, lo = 0, len = 0;
    const char* r = maskedBits(&hi, &lo, &len);
    if (r)
        return r;
    uint64_t raw = 0;
    // The register is read first so that bits outside the field keep their state; if that read
    // fails, nothing is written.
    r = Read(&raw, len);
    if (r)
    {
        logMessage(NodeLogError, "Node[" + std::string(m_texts->name) + "]::get failed.");
        return r;
    }
    const int64_t top = std::min<int64_t>(lo + (hi > lo ? hi - lo : lo - hi), 63);
    const uint64_t mask = fieldMask(top, lo);
    // With raw 0xA5, field bits 7..4 and value 3 the result is 0x35. Value bits that do not fit
    // the field are cut by the mask.
    raw = (raw & ~mask) | ((static_cast<uint64_t>(value) << lo) & mask);
    *stored = fieldValue(raw, hi, lo, m_signed);
    return Write(&raw, len);
}

// ---- FloatReg ---------------------------------------------------------------------------

namespace
{
// What a read answers for the register's len bytes: a float up to 4 bytes, else a double.
double floatRegValue(const void* bytes, int64_t len)
{
    if (len <= 4)
    {
        float f = 0.0f;
        std::memcpy(&f, bytes, static_cast<size_t>(len));
        return f;
    }
    double d = 0.0;
    std::memcpy(&d, bytes, static_cast<size_t>(len));
    return d;
}
} // namespace

const char* CGenicamNode::readFloatReg(double* out)
{
    const int64_t len = m_length;
    if (len < 0 || len > 8)
        return kBadLength;
    unsigned char bytes[8] = {};
    const char* r = Read(bytes, len);
    if (r)
        return r;
    *out = floatRegValue(bytes, len);
    return nullptr;
}

const char* CGenicamNode::writeFloatReg(double value, double* stored)
{
    const int64_t len = m_length;
    if (len < 0 || len > 8)
        return kBadLength;
    // A register of up to 4 bytes holds the narrowed float, so stored can differ from value: 0.1
    // comes back as about 0.100000001.
    float f = static_cast<float>(value);
    double d = value;
    void* bytes = len <= 4 ? static_cast<void*>(&f) : static_cast<void*>(&d);
    *stored = floatRegValue(bytes, len);
    return Write(bytes, len);
}

// ---- StringReg --------------------------------------------------------------------------

namespace
{
// What a read answers for the register's n bytes: the text up to the first zero byte.
std::string stringRegValue(const std::string& bytes)
{
    // Without a zero byte find returns npos, and substr then takes the whole text.
    return bytes.substr(0, bytes.find('\0'));
}
} // namespace

const char* CGenicamNode::readStringReg(std::string* out)
{
    int64_t n = 0;
    const char* r = getLength(&n);
    if (r)
        return r;
    if (n < 0 || n > kMaxStringRegLength)
        return kBadLength;
    // The extra byte leaves a zero behind the text even when the register fills all n bytes.
    std::string buffer(static_cast<size_t>(n) + 1, '\0');
    r = Read(&buffer[0], n);
    if (r)
        return r;
    *out = stringRegValue(buffer);
    return nullptr;
}

const char* CGenicamNode::writeStringReg(const std::string& text, std::string* stored)
{
    // The register's length, also when it comes from pLength.
    int64_t n = 0;
    const char* r = getLength(&n);
    if (r)
        return r;
    if (n < 0 || n > kMaxStringRegLength)
        return kBadLength;
    std::string buffer(static_cast<size_t>(n), '\0');
    // Text longer than the register is cut without an error: with n 4, "abcdef" is written as
    // "abcd". Shorter text is padded with zero bytes, so that the remains of an older, longer text
    // are overwritten.
    std::memcpy(&buffer[0], text.data(), std::min<size_t>(text.size(), static_cast<size_t>(n)));
    *stored = stringRegValue(buffer);
    return Write(&buffer[0], n);
}
