/*
 * Runs test code against a file system that can really fill up. A forked child gets its own mount
 * namespace, mounts the tmpfs there and runs the body, while the parent polls for its end and
 * turns the exit status into a result. FillDisk is separate and uses up the space of whatever file
 * system holds its folder.
 */
#include "tests/support/SmallDisk.h"

#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

int RunOnSmallDisk(const std::string& folder, size_t sizeBytes, const std::function<int()>& body,
                   std::string* why)
{
    if (geteuid() != 0)
    {
        *why = "a small disk needs root to mount a tmpfs";
        return kSmallDiskUnavailable;
    }
    // Empties the stdio buffers first, so the child does not inherit pending output that could be
    // written twice.
    fflush(nullptr);
    const pid_t child = fork();
    if (child < 0)
    {
        *why = "fork failed";
        return -1;
    }
    if (child == 0)
    {
        const std::string options = "size=" + std::to_string(sizeBytes);
        // The order matters: the namespace is split off first, then its mounts are made private so
        // that the tmpfs does not spread back to the parent's namespace.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("kxsmalldisk", folder.c_str(), "tmpfs", 0, options.c_str()) != 0)
            _exit(kSmallDiskUnavailable);
        // _exit skips the exit handlers and static destructors inherited from the parent, which
        // could delete folders the parent still uses. Only the low 8 bits of the result survive.
        _exit(body());
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0)
    {
        if (std::chrono::steady_clock::now() > deadline)
        {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            *why = "the child on the small disk ran past a minute";
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (!WIFEXITED(status))
    {
        *why = "the child on the small disk crashed";
        return -1;
    }
    if (WEXITSTATUS(status) == kSmallDiskUnavailable)
        *why = "no tmpfs could be mounted in a private mount namespace";
    return WEXITSTATUS(status);
}

std::string FillDisk(const std::string& folder, size_t room)
{
    const std::string path = folder + "/filler";
    FILE* f = fopen(path.c_str(), "wb");
    if (!f)
        return std::string();
    struct statvfs vfs;
    const std::vector<char> block(4096, 'f');
    while (statvfs(folder.c_str(), &vfs) == 0 && uint64_t(vfs.f_bavail) * vfs.f_frsize > room)
    {
        // Flushes each block so that the next statvfs counts it. With 16384 bytes free and room
        // 10000, two blocks are written and 8192 bytes stay free.
        if (fwrite(block.data(), 1, block.size(), f) != block.size() || fflush(f) != 0)
            break;
    }
    fclose(f);
    return path;
}
