// Helpers shared by the node's source files.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sharedlibs/Platform.h"
#include "tlconsumer/genicam/GenicamNode.h"

// Marks a node while it follows one of its links into another node. Following a link from
// a node that is already marked means the chain of links came back to it: a cycle.
class CGenicamNode::LinkGuard
{
public:
    explicit LinkGuard(CGenicamNode* node) : m_node(node), m_entered(node->m_busy == 0)
    {
        if (m_entered)
            node->m_busy = 1;
    }
    ~LinkGuard()
    {
        if (m_entered)
            m_node->m_busy = 0;
    }
    LinkGuard(const LinkGuard&) = delete;
    LinkGuard& operator=(const LinkGuard&) = delete;
    explicit operator bool() const { return m_entered; }

private:
    CGenicamNode* m_node;
    bool m_entered;
};

namespace GenicamNodeDetail
{

// Runs f (a call into a linked node) with self marked; a cycle fails with NodeError::kCycle.
template <class F> inline const char* follow(CGenicamNode* self, F&& f)
{
    CGenicamNode::LinkGuard guard(self);
    if (!guard)
        return NodeError::kCycle;
    return f();
}

// Nesting depth of value operations on this thread: bounds chains of links and recursion
// that no link guard sees (for example an enumeration listing itself as its entry).
extern thread_local int t_valueDepth;
constexpr int kMaxValueDepth = 20000;
// Below this depth the stack is not looked at.
constexpr int kStackCheckDepth = 32;
// Stack a value operation leaves for the deepest steps it takes without a check (register
// access, formula parsing, logging): this much, or a quarter of a smaller thread stack.
constexpr size_t kValueStackReserve = 512 * 1024;
inline bool valueStackFull()
{
    const size_t size = KxPlatform::StackSize();
    const size_t reserve = size / 4 < kValueStackReserve ? size / 4 : kValueStackReserve;
    return KxPlatform::StackRoomLeft() < reserve;
}
// Value operations nested in the outermost one on this thread: bounds the work of links that
// share nodes (each level naming the next one twice doubles the reads).
extern thread_local int64_t t_valueSteps;
constexpr int64_t kMaxValueSteps = 200000;

// Counts the changes of the nodes whose values formulas keep (CGenicamNode::ownValueChanged):
// a formula keeps the values of its variables over such nodes while the count stays the same.
extern std::atomic<uint64_t> g_ownValueStores;
inline void noteOwnValueStore()
{
    g_ownValueStores.fetch_add(1, std::memory_order_relaxed);
}

// Holds the node value lock and counts the nesting depth and steps for one value operation.
// The outermost scope of a thread takes the lock; the scopes nested in it run under it.
class ValueScope
{
public:
    ValueScope() : m_outermost(t_valueDepth == 0)
    {
        if (m_outermost)
        {
            g_nodeValueLock.lock();
            t_valueSteps = 0;
        }
        ++t_valueDepth;
        ++t_valueSteps;
    }
    ~ValueScope()
    {
        --t_valueDepth;
        if (m_outermost)
            g_nodeValueLock.unlock();
    }
    ValueScope(const ValueScope&) = delete;
    ValueScope& operator=(const ValueScope&) = delete;
    // Null while the operation may go on; else the error that ends it.
    const char* limitError() const
    {
        if (t_valueDepth > kStackCheckDepth && (t_valueDepth > kMaxValueDepth || valueStackFull()))
            return NodeError::kTooDeep;
        if (t_valueSteps > kMaxValueSteps)
            return NodeError::kTooManySteps;
        return nullptr;
    }

private:
    const bool m_outermost;
};

inline int64_t wrapAdd(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t wrapMul(int64_t a, int64_t b)
{
    return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// Rounds half away from zero, clamped to the int64 range (NaN gives 0).
int64_t roundToInt64(double x);
// Truncates toward zero, clamped to the int64 range (NaN gives 0).
int64_t truncToInt64(double x);
// Truncates toward zero; false for NaN and for values outside the int64 range.
bool truncToInt64Checked(double x, int64_t* out);
// Writes v to n; an integer node takes it as its integer value, rounded half away from zero
// (rounded) or truncated toward zero. A value no int64 holds (NaN included) is out of range.
const char* writeDouble(CGenicamNode* n, double v, bool rounded);
// The double as a standard output stream writes it (6 significant digits).
std::string formatDouble(double x);
// Largest string register that is read at all.
constexpr int64_t kMaxStringRegLength = 64 * 1024 * 1024;

} // namespace GenicamNodeDetail
