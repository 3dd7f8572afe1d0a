// A small file system for tests of full disks: a tmpfs mounted in a private mount namespace.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

// Exit code of a child that could not mount the small disk.
constexpr int kSmallDiskUnavailable = 77;

// Runs body in a child process that sees a tmpfs of sizeBytes on folder (an existing empty
// folder); no other process sees that mount. Returns body's result; kSmallDiskUnavailable with
// *why set when the mount cannot be made (it needs root and mount namespaces); -1 with *why set
// when the child crashed or ran past a minute. The body reports through files outside folder.
int RunOnSmallDisk(const std::string& folder, size_t sizeBytes, const std::function<int()>& body,
                   std::string* why);

// Fills the file system of folder with a file until at most `room` bytes are left; the file's
// path, empty when it cannot be made.
std::string FillDisk(const std::string& folder, size_t room);
