/*
 * Gives tests files and environment settings that are undone when their owner goes out of scope.
 * The helpers for temporary files and zip archives build on TempDir, so its destructor does their
 * clean-up as well.
 */
#include "tests/support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <zip.h>

TempDir::TempDir()
{
    char pattern[] = "/tmp/kxtestXXXXXX";
    const char* made = mkdtemp(pattern);
    path = made ? made : "";
}

TempDir::~TempDir()
{
    std::error_code ec;
    if (!path.empty())
        std::filesystem::remove_all(path, ec);
}

bool TempDir::WriteFile(const std::string& file, const std::string& content)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    return bool(out);
}

std::string TempDir::ReadFile(const std::string& file)
{
    std::ifstream in(file, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string writeTempFile(const std::string& name, const std::string& content)
{
    // Made on the first call and shared by later ones, so a repeated name overwrites the earlier
    // file.
    static TempDir folder;
    const std::string file = folder / name;
    TempDir::WriteFile(file, content);
    return file;
}

std::string zipArchive(const std::vector<std::pair<std::string, std::string>>& entries,
                       const char* comment)
{
    // The archive is built as a file and read back as bytes; the folder disappears on return.
    TempDir folder;
    const std::string file = folder / "archive.zip";
    zipFile zip = zipOpen64(file.c_str(), APPEND_STATUS_CREATE);
    if (zip == nullptr)
        return std::string();
    bool ok = true;
    for (const auto& entry : entries)
    {
        zip_fileinfo info{};
        // After the first failure, ok short-circuits the remaining entries.
        ok = ok &&
             zipOpenNewFileInZip64(zip, entry.first.c_str(), &info, nullptr, 0, nullptr, 0, nullptr,
                                   Z_DEFLATED, Z_DEFAULT_COMPRESSION, 0) == ZIP_OK &&
             zipWriteInFileInZip(zip, entry.second.data(),
                                 static_cast<unsigned>(entry.second.size())) == ZIP_OK &&
             zipCloseFileInZip(zip) == ZIP_OK;
    }
    // zipClose stands first so that the archive is closed even when an entry failed.
    ok = zipClose(zip, comment) == ZIP_OK && ok;
    return ok ? TempDir::ReadFile(file) : std::string();
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name(name)
{
    const char* old = getenv(name);
    had = old != nullptr;
    // had tells an unset variable from one set to an empty text. The value is copied because the
    // setenv below may invalidate the pointer from getenv.
    if (had)
        previous = old;
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (had)
        setenv(name.c_str(), previous.c_str(), 1);
    else
        unsetenv(name.c_str());
}
