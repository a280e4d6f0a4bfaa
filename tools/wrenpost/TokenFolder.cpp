/*
 * Moves the two token documents between protected files in one folder and the client. Loading
 * pushes the stored JSON into the client; afterwards, handlers set on the client write each
 * changed document back. Load failures are thrown to the caller, while save failures are printed
 * and remembered in a flag.
 */
#include "TokenFolder.h"

#include "platform/ProtectedTextFile.h"

#include <iostream>

namespace {
constexpr const char* V1File = "v1_Tokens.json";
constexpr const char* V2File = "v2_Tokens.json";

// Reads one document into the client through `set`, when the file exists.
template <typename Set> void LoadDocument(const std::filesystem::path& file, Set set)
{
    try {
        // A file that does not exist is no error: the client simply keeps what it has, and
        // LoadTokensFor then judges whether something needed is missing.
        if (const auto text = platform::ReadProtectedText(file))
            set(*text);
    } catch (const wrenpost::EInvalidCast&) {
        throw ETokenDocumentUnreadable(file, "its JSON is not an object");
    } catch (const std::exception& e) {
        throw ETokenDocumentUnreadable(file, e.what());
    }
}
} // namespace

void TTokenFolder::LoadInto(wrenpost::TWrenpost2& client) const
{
    LoadDocument(FFolder / V1File, [&client](const std::string& json) { client.Set_v1_Tokens(json); });
    LoadDocument(FFolder / V2File, [&client](const std::string& json) { client.Set_v2_Tokens(json); });
}

void TTokenFolder::Save_v1(const std::string& json) const
{
    platform::WriteProtectedText(FFolder / V1File, json);
}

void TTokenFolder::Save_v2(const std::string& json) const
{
    platform::WriteProtectedText(FFolder / V2File, json);
}

void TTokenFolder::SaveChangesOf(wrenpost::TWrenpost2& client) const
{
    // A failed save must not pass silently: the tokens would be lost with this process.
    auto guarded = [this](const char* file, auto save) {
        // The handler keeps a pointer to this folder, so the folder must outlive any save the
        // client may still make. The exception is stopped here instead of passing into the library
        // that called the handler.
        return [this, file, save](const std::string& json) {
            try {
                save(json);
            } catch (const std::exception& e) {
                FSaveFailed = true;
                std::cerr << "wrenpost: cannot save " << file << ": " << e.what() << "\n";
            }
        };
    };
    client.SetSetJsonEvent_v1(guarded(V1File, [this](const std::string& json) { Save_v1(json); }));
    client.SetSetJsonEvent_v2(guarded(V2File, [this](const std::string& json) { Save_v2(json); }));
}
