// Network namespaces that a test makes (iproute2, root only) and removes when it goes; links
// are veth pairs with both ends inside these namespaces, so no packet reaches the machine's
// own interfaces.
#pragma once

#include <string>

class NetNamespaces
{
public:
    // Names start with `prefix` and the process ID.
    explicit NetNamespaces(const std::string& prefix);
    // Removes every namespace made (and with it every link end inside them).
    ~NetNamespaces();
    NetNamespaces(const NetNamespaces&) = delete;
    NetNamespaces& operator=(const NetNamespaces&) = delete;

    // Why namespaces cannot be made here; empty when they can.
    static std::string unavailable();

    // Makes namespace `name` (prefixed); its full name, empty on failure. Brings loopback up.
    std::string add(const std::string& name);
    // A veth pair: ifA in nsA, ifB in nsB (full names), both up with the MACs given (empty
    // for the kernel's). False on failure.
    bool link(const std::string& nsA, const std::string& ifA, const std::string& macA,
              const std::string& nsB, const std::string& ifB, const std::string& macB);
    // Runs "ip -n NS ARGS"; false when it fails.
    static bool ip(const std::string& ns, const std::string& args);
    // Runs a shell command; its output with standard error.
    static std::string run(const std::string& command);
    // Runs a shell command; true on exit status 0.
    static bool succeeds(const std::string& command);

private:
    std::string prefix;
    std::string made[8];
    int count = 0;
};

// Moves the calling thread into a network namespace (full name) for the scope and back after.
class EnterNetNamespace
{
public:
    explicit EnterNetNamespace(const std::string& ns);
    ~EnterNetNamespace();
    EnterNetNamespace(const EnterNetNamespace&) = delete;
    EnterNetNamespace& operator=(const EnterNetNamespace&) = delete;
    // False when the thread could not enter it.
    bool entered() const { return inside; }

private:
    int home = -1;
    bool inside = false;
};
