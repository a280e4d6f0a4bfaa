#pragma once

#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <filesystem>
#include <stdexcept>

// A token document that exists but cannot be read: no permission, damaged, or protected under
// another user's key.
class ETokenDocumentUnreadable : public std::runtime_error
{
public:
    // The reason names the file unless it already does.
    ETokenDocumentUnreadable(const std::filesystem::path& file, const std::string& reason)
        : std::runtime_error(reason.find(file.string()) == std::string::npos ? file.string() + ": " + reason : reason)
    {}
};

// The two token documents of one folder, kept like the programs keep them: protected files,
// plain ones of earlier versions still read.
class TTokenFolder
{
public:
    explicit TTokenFolder(std::filesystem::path folder) : FFolder(std::move(folder)) {}

    const std::filesystem::path& Folder() const { return FFolder; }
    // Writes both documents (when present) into the client. Throws ETokenDocumentUnreadable.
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
