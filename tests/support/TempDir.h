// Temporary folders and files for tests, and a scoped environment variable.
#pragma once

#include <string>
#include <utility>
#include <vector>

// A temporary folder, removed with everything in it when the object goes.
class TempDir
{
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    // The folder's path; empty when it could not be made.
    const std::string& Path() const { return path; }
    std::string operator/(const std::string& name) const { return path + "/" + name; }

    // Creates (or truncates) file with the given content; false when it cannot be written.
    static bool WriteFile(const std::string& file, const std::string& content);
    // The bytes of file; empty when it cannot be read.
    static std::string ReadFile(const std::string& file);

private:
    std::string path;
};

// Writes name with content into a temporary folder of the process (removed at exit) and returns
// its path.
std::string writeTempFile(const std::string& name, const std::string& content);

// The bytes of a zip archive holding the given (name, content) entries in order, deflated; the
// archive's comment when one is given. Empty when it cannot be made.
std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                       const char* comment = nullptr);

// Sets an environment variable for the scope (null unsets it) and restores the previous state
// afterwards.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name;
    std::string previous;
    bool had = false;
};
