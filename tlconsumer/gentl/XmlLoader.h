#pragma once

#include <cstdint>
#include <cstdio>

#include "sharedlibs/KxString.h"

class IPortIface;

// Fetches one GenICam description named by a URL: "Local:" from the module's register space
// through its port, "File:" from a file (file:name.xml from the working directory or a directory
// of PATH, file:///path/name.xml as given; query and %-escapes as in standard file URLs); plain
// XML or the first entry of a zip archive.
class CXmlLoader
{
public:
    CXmlLoader();
    ~CXmlLoader();

    CXmlLoader(const CXmlLoader&) = delete;
    CXmlLoader& operator=(const CXmlLoader&) = delete;

    // The loaded description, NUL-terminated; null until a load succeeded.
    const char* getXml() const { return text; }
    // Bytes of the description as the URL or the file gives them.
    uint32_t getLength() const { return length; }

    // True when the description that url names was loaded.
    bool loadFromUrl(CKxString url, IPortIface* port);

    // Opens directory/fileName for reading as raw bytes (fileName alone when it is absolute);
    // the working directory is never changed. Null when it cannot be opened or is no regular file.
    FILE* openFileInDirectory(CKxString directory, CKxString fileName);

private:
    bool loadLocal(CKxString& url, int& position, IPortIface* port);
    bool loadFile(const CKxString& location);
    // Replaces the archive held in text by its first entry, inflated.
    bool inflateFirstEntry();
    void setText(char* newText, uint32_t newLength);

    char* text;
    uint32_t length;
};
