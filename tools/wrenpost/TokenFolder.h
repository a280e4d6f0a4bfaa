#pragma once

#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <filesystem>

// The two token documents of one folder, kept like the programs keep them: protected files,
// plain ones of earlier versions still read.
class TTokenFolder
{
public:
    explicit TTokenFolder(std::filesystem::path folder) : FFolder(std::move(folder)) {}

    // Writes both documents (when present) into the client. Throws on unreadable files.
    void LoadInto(wrenpost::TWrenpost2& client) const;
    // Saves each document the client hands back as it changes.
    void SaveChangesOf(wrenpost::TWrenpost2& client) const;
    void Save_v1(const std::string& json) const;
    void Save_v2(const std::string& json) const;
    // True when a document handed back could not be saved.
    bool SaveFailed() const { return FSaveFailed; }

private:
    std::filesystem::path FFolder;
    mutable bool FSaveFailed = false;
};
