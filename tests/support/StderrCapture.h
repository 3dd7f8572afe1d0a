// Collects what the process writes to standard error (where the library's debugger output
// goes) while it lives.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

class StderrCapture
{
public:
    StderrCapture()
    {
        char pattern[] = "/tmp/kx-stderr-XXXXXX";
        const int fd = mkstemp(pattern);
        path = pattern;
        std::fflush(stderr);
        saved = dup(STDERR_FILENO);
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
    ~StderrCapture()
    {
        restore();
        unlink(path.c_str());
    }
    StderrCapture(const StderrCapture&) = delete;
    StderrCapture& operator=(const StderrCapture&) = delete;

    // Ends the capture; the lines written so far.
    std::vector<std::string> lines()
    {
        restore();
        std::vector<std::string> written;
        std::ifstream in(path);
        for (std::string line; std::getline(in, line);)
            written.push_back(line);
        return written;
    }

private:
    void restore()
    {
        if (saved < 0)
            return;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        saved = -1;
    }

    std::string path;
    int saved = -1;
};
