// Shared helpers of the simulated producer: state, errors, text, register spaces, answers.
#include "sim/SimGevInternal.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace simgev
{

namespace
{

// What each calling thread keeps: its last error and the trace lines of the call under way.
struct ThreadState
{
    GC_ERROR lastCode = GC_ERR_SUCCESS;
    bool hasError = false;
    std::string lastText;
    std::vector<std::string> pendingTrace;
};

// A consumer may call in while its thread ends (a library's static objects end after the
// thread's own): a thread whose state has gone shares one that is never destroyed.
thread_local ThreadState* t_state = nullptr;
thread_local bool t_stateGone = false;

// Frees the thread's state when the thread ends. The pointer and the flag are separate plain
// thread_locals because they have no destructors, so code that runs later in the same thread's
// teardown can still read them.
struct StateOwner
{
    ~StateOwner()
    {
        // Clearing the pointer and raising the flag together make later calls to threadState()
        // skip the freed object and also not allocate a new one that nobody would delete.
        delete t_state;
        t_state = nullptr;
        t_stateGone = true;
    }
};
// A thread_local object is built, and its destructor registered, only once the thread uses it.
// threadState() takes its address for that reason; without that use the state would leak at thread
// end.
thread_local StateOwner t_stateOwner;

// Creates the state on a thread's first use. The order of the tests matters: a live state wins,
// then the flag of an ended one, and only a thread that has had neither allocates.
ThreadState& threadState()
{
    if (t_state != nullptr)
        return *t_state;
    if (t_stateGone)
    {
        static ThreadState* const ending = new ThreadState();
        return *ending;
    }
    (void)&t_stateOwner;
    t_state = new ThreadState();
    return *t_state;
}

} // namespace

// Guards the shared state. It is recursive, so a thread that holds it inside an entry body can
// lock it again through a nested call.
std::recursive_mutex& mutex()
{
    static std::recursive_mutex* m = new std::recursive_mutex; // lives as long as the process
    return *m;
}

State& state()
{
    static State* s = new State; // never destroyed: the module is not unloaded (nodelete)
    return *s;
}

// Precondition: state().world has been set, since it is dereferenced here without a test.
World& world()
{
    return *state().world;
}

uint64_t cameraClockNs()
{
    return uint64_t(
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
            .count());
}

// Does not return: the thrown Failure unwinds to runEntry(), which turns it into the entry point's
// return code and last error text. Helpers can therefore refuse a call from any depth, as long as
// an entry frame is above them.
void fail(GC_ERROR code, const std::string& text)
{
    throw Failure{code, text};
}

void setLastError(GC_ERROR code, const std::string& text)
{
    ThreadState& own = threadState();
    own.lastCode = code;
    own.hasError = true;
    own.lastText = text;
}

GC_ERROR lastErrorCode()
{
    return threadState().lastCode;
}
std::string lastErrorText()
{
    const ThreadState& own = threadState();
    // Until a first error is stored the text is a fixed phrase, not an empty string.
    if (!own.hasError)
        return "No Error";
    return own.lastText;
}

namespace
{

// Hands the lines collected during one call to the consumer's callback, outside the lock.
void flushTrace()
{
    std::vector<std::string>& pending = threadState().pendingTrace;
    if (pending.empty())
        return;
    // The lines are moved out before the callback runs, so a callback that calls back into the
    // producer starts with an empty list and no line is delivered twice. They are dropped when no
    // callback is set.
    std::vector<std::string> lines;
    lines.swap(pending);
    KXTL_TRACE_CALLBACK cb;
    {
        // The lock covers only the copy of the pointer. Calling the callback while holding it
        // would make other threads wait on consumer code.
        std::lock_guard<std::recursive_mutex> lock(mutex());
        cb = state().trace;
    }
    if (cb == nullptr)
        return;
    // The line is passed as an argument of "%s", so a percent sign in the text is not taken as a
    // format directive.
    for (const auto& line : lines)
        cb("simgev", 0, KX_TRACE_SEVERITY_INFORMATION, 0, "%s", line.c_str());
}
} // namespace

// Only queues the line on the calling thread; runEntry() delivers it through flushTrace() once the
// lock is released.
void traceLine(const std::string& text)
{
    threadState().pendingTrace.push_back(text);
}

std::string producerPath()
{
    Dl_info info;
    // dladdr maps the address of a function in this module to the file the module was loaded from.
    // The plain file name below is the fallback when the lookup fails.
    if (dladdr(reinterpret_cast<void*>(&producerPath), &info) != 0 && info.dli_fname != nullptr)
        return info.dli_fname;
    return "simgev.cti";
}

std::string producerFileName()
{
    std::string path = producerPath();
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---------------------------------------------------------------- text helpers

std::string ipToString(uint32_t ip)
{
    return std::to_string(ip >> 24) + "." + std::to_string((ip >> 16) & 0xFF) + "." +
           std::to_string((ip >> 8) & 0xFF) + "." + std::to_string(ip & 0xFF);
}

std::string macToString(uint64_t mac)
{
    std::string out;
    // Byte 5 is the first one printed, so 0x0A1B2C3D4E5F gives "0A:1B:2C:3D:4E:5F". The top 16
    // bits of the value are ignored.
    for (int i = 5; i >= 0; --i)
    {
        out += hexString((mac >> (8 * i)) & 0xFF, 2);
        if (i > 0)
            out += ":";
    }
    return out;
}

// The digits argument is a minimum width: 0x1F with 4 gives "001F", while a longer value is not
// cut. The do loop runs at least once, so zero yields "0".
std::string hexString(uint64_t value, int digits)
{
    static const char kDigits[] = "0123456789ABCDEF";
    std::string out;
    do
    {
        out.insert(out.begin(), kDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    while (static_cast<int>(out.size()) < digits)
        out.insert(out.begin(), '0');
    return out;
}

std::string bytesToHex(const uint8_t* data, size_t size)
{
    std::string out;
    out.reserve(size * 2);
    for (size_t i = 0; i < size; ++i)
        out += hexString(data[i], 2);
    return out;
}

// Accepts decimal, or hexadecimal after 0x or 0X, with no sign, blank or trailing text. On failure
// *value is left as it was. A bare "0x" is too short for the prefix test, is read as decimal and
// fails at the x.
bool parseUint(const std::string& text, uint64_t* value)
{
    if (text.empty())
        return false;
    size_t pos = 0;
    int base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
    {
        pos = 2;
        base = 16;
    }
    uint64_t v = 0;
    for (; pos < text.size(); ++pos)
    {
        char c = text[pos];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (base == 16 && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (base == 16 && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            return false;
        // Tests before multiplying, because the product itself could wrap. For base 10 and v =
        // 1844674407370955161, a digit 5 just reaches UINT64_MAX and passes; a digit 6 lowers the
        // limit to 1844674407370955160 and is refused.
        if (v > (UINT64_MAX - static_cast<uint64_t>(d)) / static_cast<uint64_t>(base))
            return false;
        v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    }
    *value = v;
    return true;
}

bool parseIp(const std::string& text, uint32_t* ip)
{
    uint32_t out = 0;
    size_t pos = 0;
    for (int part = 0; part < 4; ++part)
    {
        // The fourth part takes the whole rest of the text, so "1.2.3.4.5" leaves "4.5", which
        // fails the digit test below. The limit of three digits also keeps stoul from overflowing.
        size_t end = part < 3 ? text.find('.', pos) : text.size();
        if (end == std::string::npos)
            return false;
        std::string digits = text.substr(pos, end - pos);
        if (digits.empty() || digits.size() > 3 ||
            digits.find_first_not_of("0123456789") != std::string::npos)
            return false;
        unsigned v = static_cast<unsigned>(std::stoul(digits));
        if (v > 255)
            return false;
        out = (out << 8) | v;
        pos = end + 1;
    }
    *ip = out;
    return true;
}

// Takes six groups of one or two hex digits, separated by colons or dashes, which may be mixed.
// *mac is written only on success.
bool parseMac(const std::string& text, uint64_t* mac)
{
    uint64_t out = 0;
    int groups = 0;
    size_t pos = 0;
    // The bound is inclusive so that a trailing separator, which leaves pos equal to the size,
    // gives one more, empty group and is refused.
    while (pos <= text.size())
    {
        size_t end = text.find_first_of(":-", pos);
        std::string part =
            text.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
        if (part.empty() || part.size() > 2 ||
            part.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
            return false;
        out = (out << 8) | std::stoul(part, nullptr, 16);
        ++groups;
        if (end == std::string::npos)
            break;
        pos = end + 1;
    }
    if (groups != 6)
        return false;
    *mac = out;
    return true;
}

// Makes an identifier by replacing other characters with underscores and putting V in front unless
// the first is a letter: "10 bit" becomes "V10_bit", "_x" becomes "V_x" and empty text becomes
// "V".
std::string cName(const std::string& text)
{
    std::string out;
    for (char c : text)
    {
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
        out += ok ? c : '_';
    }
    if (out.empty() || !((out[0] >= 'a' && out[0] <= 'z') || (out[0] >= 'A' && out[0] <= 'Z')))
        out.insert(out.begin(), 'V');
    return out;
}

// ---------------------------------------------------------------- byte order

uint32_t getBe32(const uint8_t* p)
{
    // The casts come before the shifts: a plain uint8_t is promoted to signed int, where a byte of
    // 0x80 or more shifted by 24 would reach the sign bit.
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
void putBe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}
// Starts at the last byte, the most significant one, and shifts each earlier byte in below it. n
// may be at most 8.
uint64_t getLe(const uint8_t* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}
void putLe(uint8_t* p, uint64_t v, int n)
{
    for (int i = 0; i < n; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

namespace
{
void putInt(uint8_t* p, uint64_t v, int n, bool big)
{
    // Byte i counts from the least significant end and only its position depends on the order. For
    // 0x11223344 in 4 bytes, 0x44 goes to p[3] in big-endian and to p[0] in little-endian.
    for (int i = 0; i < n; ++i)
        p[big ? n - 1 - i : i] = uint8_t(v >> (8 * i));
}
uint64_t getInt(const uint8_t* p, int n, bool big)
{
    uint64_t v = 0;
    for (int i = 0; i < n; ++i)
        v |= uint64_t(p[big ? n - 1 - i : i]) << (8 * i);
    return v;
}
} // namespace

// ---------------------------------------------------------------- register spaces

void RegisterSpace::add(Register reg)
{
    // Keeps regs_ sorted by address, which the binary search in find() relies on. Overlaps are not
    // checked: for an address, find() considers only the nearest register starting at or below it.
    auto it = std::lower_bound(regs_.begin(), regs_.end(), reg.address,
                               [](const Register& r, uint64_t a) { return r.address < a; });
    regs_.insert(it, std::move(reg));
}

void RegisterSpace::number(uint64_t address, int length, std::function<uint64_t()> get,
                           std::function<void(uint64_t)> set)
{
    // The byte order is copied into the callbacks here, so changing bigEndian later affects only
    // registers added after the change.
    bool big = bigEndian;
    Register r;
    r.address = address;
    r.length = uint64_t(length);
    r.read = [get, big, length](uint8_t* out) { putInt(out, get(), length, big); };
    // Without a setter r.write stays empty, and that is how write() recognises a read-only
    // register.
    if (set)
        r.write = [set, big, length](const uint8_t* in) { set(getInt(in, length, big)); };
    add(std::move(r));
}

void RegisterSpace::u32(uint64_t address, std::function<uint32_t()> get,
                        std::function<void(uint32_t)> set)
{
    // The wrapper is made only for a real setter. Wrapping an empty one would give a non-empty
    // function, so the register would look writable and then throw when called.
    std::function<void(uint64_t)> wide;
    if (set)
        wide = [set](uint64_t v) { set(uint32_t(v)); };
    number(
        address, 4, [get] { return uint64_t(get()); }, wide);
}

void RegisterSpace::u64(uint64_t address, std::function<uint64_t()> get,
                        std::function<void(uint64_t)> set)
{
    number(address, 8, std::move(get), std::move(set));
}

namespace
{
// IEEE bits of a float register value of the given width.
template <class F, class Bits> uint64_t floatBits(double value)
{
    F f = static_cast<F>(value);
    Bits bits;
    // The bits are copied with memcpy because reading a float through an integer pointer breaks
    // the aliasing rules. A float 1.0 gives 0x3F800000, which number() then stores in the space's
    // byte order.
    std::memcpy(&bits, &f, sizeof(bits));
    return bits;
}
template <class F, class Bits> double bitsFloat(uint64_t raw)
{
    Bits bits = static_cast<Bits>(raw);
    F f;
    std::memcpy(&f, &bits, sizeof(f));
    return f;
}
} // namespace

void RegisterSpace::f32(uint64_t address, std::function<double()> get,
                        std::function<void(double)> set)
{
    std::function<void(uint64_t)> raw;
    if (set)
        raw = [set](uint64_t v) { set(bitsFloat<float, uint32_t>(v)); };
    number(
        address, 4, [get] { return floatBits<float, uint32_t>(get()); }, raw);
}

void RegisterSpace::f64(uint64_t address, std::function<double()> get,
                        std::function<void(double)> set)
{
    std::function<void(uint64_t)> raw;
    if (set)
        raw = [set](uint64_t v) { set(bitsFloat<double, uint64_t>(v)); };
    number(
        address, 8, [get] { return floatBits<double, uint64_t>(get()); }, raw);
}

// A text register of fixed length. On reading, shorter text is padded with zeros, and text of the
// full length or more is cut without a terminator. On writing, the setter gets the bytes before
// the first zero, or all of them if there is none.
void RegisterSpace::str(uint64_t address, uint64_t length, std::function<std::string()> get,
                        std::function<void(const std::string&)> set)
{
    Register r;
    r.address = address;
    r.length = length;
    r.read = [get, length](uint8_t* out)
    {
        std::string s = get();
        std::memset(out, 0, length);
        std::memcpy(out, s.data(), std::min<size_t>(s.size(), length));
    };
    if (set)
        r.write = [set, length](const uint8_t* in)
        {
            size_t n = 0;
            while (n < length && in[n] != 0)
                ++n;
            set(std::string(reinterpret_cast<const char*>(in), n));
        };
    add(std::move(r));
}

void RegisterSpace::command(uint64_t address, std::function<void(uint32_t)> run)
{
    bool big = bigEndian;
    Register r;
    r.address = address;
    r.length = 4;
    r.read = [](uint8_t* out) { std::memset(out, 0, 4); }; // self-clearing
    r.write = [run, big](const uint8_t* in) { run(uint32_t(getInt(in, 4, big))); };
    add(std::move(r));
}

void RegisterSpace::bytes(uint64_t address, std::shared_ptr<const Bytes> data)
{
    // An empty block is not added: as a zero-length register it would cover no address, yet find()
    // could stop at it and miss a longer register that starts before it.
    if (!data || data->empty())
        return;
    Register r;
    r.address = address;
    r.length = data->size();
    r.direct = data->data();
    // r.direct is a bare pointer into the block, so the space holds a reference to keep those
    // bytes alive as long as the register can be read.
    keep_.push_back(std::move(data));
    add(std::move(r));
}

// The register reads and writes the caller's memory in place without owning it, so that memory
// must outlive the space's use of it.
void RegisterSpace::memory(uint64_t address, uint8_t* data, uint64_t size)
{
    if (size == 0)
        return;
    Register r;
    r.address = address;
    r.length = size;
    r.read = [data, size](uint8_t* out) { std::memcpy(out, data, size); };
    r.write = [data, size](const uint8_t* in) { std::memmove(data, in, size); };
    add(std::move(r));
}

const Register* RegisterSpace::find(uint64_t address) const
{
    // upper_bound gives the first register past the address, so the one before it is the only
    // candidate. With a register at 0x100 of length 16, address 0x10C has offset 12 and hits,
    // while 0x110 has offset 16 and misses.
    auto it = std::upper_bound(regs_.begin(), regs_.end(), address,
                               [](uint64_t a, const Register& r) { return a < r.address; });
    if (it == regs_.begin())
        return nullptr;
    --it;
    if (address - it->address < it->length)
        return &*it;
    return nullptr;
}

bool rangeWraps(uint64_t address, size_t size)
{
    // Compares the last byte, not the end, so a range may finish exactly at the top of the address
    // space: one byte at UINT64_MAX is accepted, two bytes there wrap to 0.
    return size > 0 && address + (size - 1) < address;
}

void checkRange(uint64_t address, size_t size)
{
    if (rangeWraps(address, size))
        fail(GC_ERR_INVALID_ADDRESS, "address range overflows");
}

// Splits an access into one piece per register it touches. With 4-byte registers at 0x100 and
// 0x104, 4 bytes from 0x102 become offset 2, length 2 of the first, then offset 0, length 2 of the
// second. A gap fails the access, and a size of 0 succeeds without a lookup.
template <class Check, class Visit>
void RegisterSpace::walk(uint64_t address, size_t size, Check check, Visit visit) const
{
    checkRange(address, size);
    // Check the whole range first: an access succeeds only when every byte is transferred.
    for (int pass = 0; pass < 2; ++pass)
    {
        for (uint64_t done = 0; done < size;)
        {
            uint64_t pos = address + done;
            const Register* r = find(pos);
            if (r == nullptr)
                fail(GC_ERR_INVALID_ADDRESS, "no register at address 0x" + hexString(pos, 8));
            uint64_t offset = pos - r->address;
            uint64_t n = std::min<uint64_t>(r->length - offset, size - done);
            if (pass == 0)
                check(*r);
            else
                visit(*r, offset, n, done);
            done += n;
        }
    }
}

void RegisterSpace::read(uint64_t address, uint8_t* out, size_t size) const
{
    walk(
        address, size,
        [](const Register& r)
        {
            if (r.read == nullptr && r.direct == nullptr)
                fail(GC_ERR_ACCESS_DENIED,
                     "register at 0x" + hexString(r.address, 8) + " is write-only");
        },
        [out](const Register& r, uint64_t offset, uint64_t n, uint64_t done)
        {
            // Constant blocks are copied straight from their storage, which spares a temporary
            // copy of the whole block for a small read.
            if (r.direct != nullptr)
            {
                std::memcpy(out + done, r.direct + offset, n);
            }
            else
            {
                // Read callbacks fill the whole register, so a partial read goes through a buffer
                // of the full length and takes its slice from there.
                Bytes tmp(r.length);
                r.read(tmp.data());
                std::memcpy(out + done, tmp.data() + offset, n);
            }
        });
}

void RegisterSpace::write(uint64_t address, const uint8_t* in, size_t size) const
{
    walk(
        address, size,
        [](const Register& r)
        {
            if (r.write == nullptr)
                fail(GC_ERR_ACCESS_DENIED,
                     "register at 0x" + hexString(r.address, 8) + " is read-only");
        },
        [in](const Register& r, uint64_t offset, uint64_t n, uint64_t done)
        {
            // Partial writes keep the register's other bytes.
            Bytes tmp(r.length, 0);
            // The old content is fetched only for a partial write, so a full write does not run
            // the read callback. In a register that cannot be read, the bytes outside the written
            // part are passed on as zeros.
            if ((offset != 0 || n != r.length) && r.read)
                r.read(tmp.data());
            std::memcpy(tmp.data() + offset, in + done, n);
            r.write(tmp.data());
        });
}

// ---------------------------------------------------------------- info answers

void needPointer(const void* p, const char* name)
{
    if (badPointer(p))
        fail(GC_ERR_INVALID_PARAMETER, std::string(name) + " is an invalid pointer");
}

// The common end of info queries. A null pBuffer asks only for type and size; otherwise *piSize is
// the buffer's capacity on entry and the bytes written on return. piType may be null.
void answer(INFO_DATATYPE type, const void* data, size_t size, INFO_DATATYPE* piType, void* pBuffer,
            size_t* piSize)
{
    needPointer(piSize, "piSize");
    if (piType != nullptr && badPointer(piType))
        fail(GC_ERR_INVALID_PARAMETER, "piType is an invalid pointer");
    if (pBuffer != nullptr && badPointer(pBuffer))
        fail(GC_ERR_INVALID_PARAMETER, "pBuffer is an invalid pointer");
    // Comes after the pointer checks, so a call refused for a bad pointer does not use up one of
    // the armed empty answers.
    if (takeEmptyAnswer())
    {
        *piSize = 0;
        if (piType != nullptr)
            *piType = type;
        return;
    }
    if (pBuffer == nullptr)
    {
        *piSize = size;
        if (piType != nullptr)
            *piType = type;
        return;
    }
    if (*piSize < size)
    {
        // The given size is saved for the message before *piSize is overwritten. The needed size
        // is stored before the throw, so the caller can retry with a large enough buffer.
        size_t given = *piSize;
        *piSize = size;
        fail(GC_ERR_BUFFER_TOO_SMALL,
             "buffer of " + std::to_string(given) + " bytes, " + std::to_string(size) + " needed");
    }
    std::memmove(pBuffer, data, size); // the caller may hand in its own input buffer
    *piSize = size;
    if (piType != nullptr)
        *piType = type;
}

void answerString(const std::string& text, INFO_DATATYPE* piType, void* pBuffer, size_t* piSize)
{
    // The terminating zero is part of the answer, so "abc" reports a size of 4.
    answer(INFO_DATATYPE_STRING, text.c_str(), text.size() + 1, piType, pBuffer, piSize);
}

// ---------------------------------------------------------------- handles

void addHandle(PortObj* obj)
{
    state().handles[obj] = obj;
}
void removeHandle(PortObj* obj)
{
    state().handles.erase(obj);
}

// Looks the pointer up by value and does not dereference it, so a handle that was never added or
// has been removed gives null.
PortObj* findPort(void* handle)
{
    if (badPointer(handle))
        return nullptr;
    auto it = state().handles.find(handle);
    return it == state().handles.end() ? nullptr : it->second;
}

// ---------------------------------------------------------------- entry frame

namespace
{

// The entry point running on this thread.
thread_local const char* t_entry = nullptr;

} // namespace

// Uses up one empty answer armed for the running entry point. Outside an entry frame t_entry is
// null and nothing is taken. With a count of 2, two calls get an empty answer and the second
// removes the record.
bool takeEmptyAnswer()
{
    if (t_entry == nullptr)
        return false;
    auto& armed = state().emptyAnswers;
    auto it = armed.find(t_entry);
    if (it == armed.end())
        return false;
    if (--it->second <= 0)
        armed.erase(it);
    return true;
}

bool takeFault(const char* name, GC_ERROR* code, std::string* text)
{
    auto& faults = state().faults;
    auto it = faults.find(name);
    if (it == faults.end())
        return false;
    *code = it->second.code;
    *text = it->second.text;
    // Code and text are copied above before the record can be erased here. A remaining count of 3
    // fails three calls, and a count of zero or less still fails one.
    if (--it->second.remaining <= 0)
        faults.erase(it);
    return true;
}

// The frame around an entry point: it runs the body under the lock, turns exceptions into a code
// and text so that none raised by the body reaches the caller, then logs, traces and stores the
// error. The body receives the lock object itself and can therefore release it while it waits.
GC_ERROR runEntry(const char* name, bool needInit,
                  const std::function<void(std::unique_lock<std::recursive_mutex>&)>& body)
{
    GC_ERROR code = GC_ERR_SUCCESS;
    std::string text;
    bool injected = false;
    {
        std::unique_lock<std::recursive_mutex> lock(mutex());
        t_entry = name;
        try
        {
            // Injected faults come first, so they also hit calls made before initialisation, and
            // the body does not run.
            if (takeFault(name, &code, &text))
            {
                injected = true; // nothing else happens
            }
            else if (needInit && !state().initialized)
            {
                code = GC_ERR_NOT_INITIALIZED;
                text = "GCInitLib has not been called";
            }
            else
            {
                body(lock);
            }
        }
        catch (const Failure& f)
        {
            code = f.code;
            text = f.text;
        }
        catch (const std::bad_alloc&)
        {
            // Must stand before the std::exception handler, which would otherwise catch bad_alloc
            // as its base class and report the general error.
            code = GC_ERR_OUT_OF_MEMORY;
            text = "out of memory";
        }
        catch (const std::exception& e)
        {
            code = GC_ERR_ERROR;
            text = e.what();
        }
        catch (...)
        {
            code = GC_ERR_ERROR;
            text = "unexpected failure";
        }
        // Reached on failure too, because the handlers above swallow the exception, so no stale
        // name is left for takeEmptyAnswer().
        t_entry = nullptr;
    }
    // The control entry is no GenTL call.
    if (state().callLogOn.load(std::memory_order_relaxed) &&
        std::strcmp(name, "SimGev_Control") != 0)
    {
        // The first lock ended with its block, so the log takes it again. The oldest entry is
        // dropped when the log is full.
        std::lock_guard<std::recursive_mutex> lock(mutex());
        auto& calls = state().callLog;
        if (calls.size() >= kCallLogSize)
            calls.pop_front();
        calls.push_back({name, code});
    }
    // Tracing runs before the error is stored: a callback that calls in again may set its own
    // error, and this call's must be the one left. A successful call leaves an earlier error in
    // place.
    flushTrace();
    if (code != GC_ERR_SUCCESS)
        setLastError(code, injected ? text : std::string(name) + ": " + text);
    return code;
}

// ---------------------------------------------------------------- files

namespace
{

// An open descriptor of a regular file within the size limit, or -1. Opened without blocking,
// so that a FIFO cannot hold the caller.
int openRegularFile(const std::string& path, uint64_t* size)
{
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat st;
    // Checks the open descriptor and not the path, so the file tested is the one that will be read
    // even if the path is replaced in between.
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || uint64_t(st.st_size) > kMaxFileSize)
    {
        close(fd);
        return -1;
    }
    *size = uint64_t(st.st_size);
    return fd;
}

} // namespace

bool isReadableFile(const std::string& path)
{
    uint64_t size = 0;
    int fd = path.empty() ? -1 : openRegularFile(path, &size);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

Bytes readFile(const std::string& path, const std::string& what)
{
    // The name for error messages: the optional description, then the path.
    const std::string name = what.empty() ? path : what + " " + path;
    uint64_t size = 0;
    int fd = openRegularFile(path, &size);
    if (fd < 0)
        fail(GC_ERR_IO, "cannot read " + name + " (a regular file of at most 64 MiB)");
    Bytes data;
    // The size is only a hint for the allocation. The loop reads until end of file, so a file that
    // shrinks or grows meanwhile yields what was actually read.
    data.reserve(size_t(size));
    uint8_t chunk[65536];
    for (;;)
    {
        ssize_t n = read(fd, chunk, sizeof chunk);
        // A signal can interrupt the read before any data arrives; that is no error, so it is
        // tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A file that grows past the limit while it is read is refused as well.
        if (n < 0 || data.size() + size_t(n) > kMaxFileSize)
        {
            close(fd);
            fail(GC_ERR_IO, "cannot read " + name);
        }
        if (n == 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
    }
    close(fd);
    return data;
}

} // namespace simgev
