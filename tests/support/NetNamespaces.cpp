/*
 * Drives the ip command through the shell to build namespaces and veth links, and moves a thread
 * in and out of one through setns. Names handed out by add are the full ones that link, ip and
 * EnterNetNamespace expect. Failures come back as false or an empty string, not as exceptions.
 */
#include "tests/support/NetNamespaces.h"

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>

NetNamespaces::NetNamespaces(const std::string& prefix) : prefix(prefix + std::to_string(getpid()))
{
}

NetNamespaces::~NetNamespaces()
{
    // Removes the newest first; a failed removal is ignored and the rest still go.
    while (count > 0)
    {
        succeeds("ip netns del " + made[--count]);
    }
}

std::string NetNamespaces::unavailable()
{
    if (geteuid() != 0)
    {
        return "network namespaces need root";
    }
    if (!succeeds("ip -V"))
    {
        return "the ip command (iproute2) is missing";
    }
    // Root alone may not be enough, for example in a restricted container, so a namespace is
    // really made and removed again.
    const std::string probe = "kxnsprobe" + std::to_string(getpid());
    if (!succeeds("ip netns add " + probe))
    {
        return "cannot create network namespaces here";
    }
    succeeds("ip netns del " + probe);
    return "";
}

std::string NetNamespaces::add(const std::string& name)
{
    const std::string full = prefix + name;
    // The room in made is tested first, so no namespace is created that the destructor could not
    // remove.
    if (count == static_cast<int>(sizeof(made) / sizeof(made[0])) ||
        !succeeds("ip netns add " + full))
    {
        return "";
    }
    // Recorded before loopback is brought up, so the namespace is removed later even when that
    // step fails.
    made[count++] = full;
    return ip(full, "link set lo up") ? full : "";
}

bool NetNamespaces::link(const std::string& nsA, const std::string& ifA, const std::string& macA,
                         const std::string& nsB, const std::string& ifB, const std::string& macB)
{
    if (!succeeds("ip link add " + ifA + " netns " + nsA + " type veth peer name " + ifB +
                  " netns " + nsB))
    {
        return false;
    }
    auto setUp = [](const std::string& ns, const std::string& itf, const std::string& mac)
    {
        return (mac.empty() || ip(ns, "link set " + itf + " address " + mac)) &&
               ip(ns, "link set " + itf + " up");
    };
    return setUp(nsA, ifA, macA) && setUp(nsB, ifB, macB);
}

bool NetNamespaces::ip(const std::string& ns, const std::string& args)
{
    return succeeds("ip -n " + ns + " " + args);
}

std::string NetNamespaces::run(const std::string& command)
{
    std::string output;
    if (FILE* pipe = popen((command + " 2>&1").c_str(), "r"))
    {
        char buffer[256];
        while (fgets(buffer, sizeof(buffer), pipe))
        {
            output += buffer;
        }
        pclose(pipe);
    }
    return output;
}

bool NetNamespaces::succeeds(const std::string& command)
{
    return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

EnterNetNamespace::EnterNetNamespace(const std::string& ns)
    : home(open("/proc/thread-self/ns/net", O_RDONLY | O_CLOEXEC))
{
    const int target = open(("/run/netns/" + ns).c_str(), O_RDONLY | O_CLOEXEC);
    // Without a descriptor for the way home the thread does not move at all. setns changes the
    // calling thread alone, so the object must be destroyed on the thread that made it.
    inside = home >= 0 && target >= 0 && setns(target, CLONE_NEWNET) == 0;
    if (target >= 0)
    {
        // The thread's membership keeps the namespace in use; the descriptor is no longer needed.
        close(target);
    }
}

EnterNetNamespace::~EnterNetNamespace()
{
    if (inside)
    {
        setns(home, CLONE_NEWNET);
    }
    if (home >= 0)
    {
        close(home);
    }
}
