// Feeds every file of the given folders (or the given files) once through the fuzz target's
// entry point; a crash or a sanitizer report fails the run.
#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace
{

// Appends a plain path as it is and descends into folders. A path that stat cannot read ends the
// whole run with status 2.
void collect(const std::string& path, std::vector<std::string>& files)
{
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
    {
        fprintf(stderr, "replay: cannot read %s\n", path.c_str());
        exit(2);
    }
    if (!S_ISDIR(st.st_mode))
    {
        files.push_back(path);
        return;
    }
    DIR* dir = opendir(path.c_str());
    std::vector<std::string> names;
    // A null dir ends the loop at once, so readdir is not called on it. Skipping names that begin
    // with a dot also keeps "." and ".." from recursing without end.
    while (dirent* entry = dir ? readdir(dir) : nullptr)
        if (entry->d_name[0] != '.')
            names.push_back(path + "/" + entry->d_name);
    if (dir)
        closedir(dir);
    // readdir promises no order; sorting keeps the replay order the same from run to run.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names)
        collect(name, files);
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i)
        collect(argv[i], files);
    // A run that replayed nothing must not count as a pass.
    if (files.empty())
    {
        fprintf(stderr, "replay: no inputs\n");
        return 2;
    }
    for (const std::string& file : files)
    {
        std::ifstream in(file, std::ios::binary);
        std::stringstream bytes;
        bytes << in.rdbuf();
        const std::string data = bytes.str();
        LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    }
    printf("replay: %zu inputs\n", files.size());
    return 0;
}
