#include "TokenFolder.h"

#include "ProtectedTextFile.h"

#include <iostream>

namespace {
constexpr const char* kV1File = "v1_Tokens.json";
constexpr const char* kV2File = "v2_Tokens.json";
} // namespace

void TTokenFolder::LoadInto(wrenpost::TWrenpost2& client) const
{
    if (const auto v1 = platform::ReadProtectedText(FFolder / kV1File))
        client.Set_v1_Tokens(*v1);
    if (const auto v2 = platform::ReadProtectedText(FFolder / kV2File))
        client.Set_v2_Tokens(*v2);
}

void TTokenFolder::Save_v1(const std::string& json) const
{
    platform::WriteProtectedText(FFolder / kV1File, json);
}

void TTokenFolder::Save_v2(const std::string& json) const
{
    platform::WriteProtectedText(FFolder / kV2File, json);
}

void TTokenFolder::SaveChangesOf(wrenpost::TWrenpost2& client) const
{
    // A failed save must not pass silently: the tokens would be lost with this process.
    auto guarded = [this](const char* file, auto save) {
        return [this, file, save](const std::string& json) {
            try {
                save(json);
            } catch (const std::exception& e) {
                FSaveFailed = true;
                std::cerr << "wrenpost: cannot save " << file << ": " << e.what() << "\n";
            }
        };
    };
    client.SetSetJsonEvent_v1(guarded(kV1File, [this](const std::string& json) { Save_v1(json); }));
    client.SetSetJsonEvent_v2(guarded(kV2File, [this](const std::string& json) { Save_v2(json); }));
}
