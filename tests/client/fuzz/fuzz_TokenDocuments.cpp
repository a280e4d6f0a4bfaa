// A token document read into a client, as the programs read the token files. The first byte
// picks the credential set (bit 0) and the local time zone (bits 1-3); the rest is the document.
// Only JSON that is not an object may raise (EInvalidCast), and then nothing changes; whatever
// was read must be written back as a document that reads again without complaint to the same.
#include "FuzzErrors.h"

#include "wrenpost2/JsonText.h"
#include "wrenpost2/TWrenpost2ClassUnit.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <string>

using wrenpost::TWrenpost2;

namespace {

// Zones with a history: daylight saving, local mean time, half-hour steps, offsets with seconds.
constexpr const char* Zones[] = {"UTC",          "Asia/Tokyo",       "America/New_York",  "Australia/Lord_Howe",
                                 "Asia/Kolkata", "Europe/Amsterdam", "America/Sao_Paulo", "Pacific/Kiritimati"};

struct TCredentialSet
{
    void (TWrenpost2::*Set)(const std::string&);
    std::string (TWrenpost2::*Get)() const;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    int& errors = clientfuzz::ErrorCount();
    if (size == 0)
        return 0;
    const bool v2 = data[0] & 1;
    setenv("TZ", Zones[(data[0] >> 1) & 7], 1);
    tzset();
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    const TCredentialSet set = v2 ? TCredentialSet{&TWrenpost2::Set_v2_Tokens, &TWrenpost2::v2_Tokens}
                                  : TCredentialSet{&TWrenpost2::Set_v1_Tokens, &TWrenpost2::v1_Tokens};

    TWrenpost2 client(clientfuzz::Host());
    client.v1_ConsumerKey = "kept";
    client.v2_ClientID = "kept";
    const std::string before = (client.*set.Get)();
    const nlohmann::json parsed = nlohmann::json::parse(text, nullptr, false);
    const bool notAnObject = !parsed.is_discarded() && !parsed.is_object();
    try {
        (client.*set.Set)(text);
    } catch (const wrenpost::EInvalidCast&) {
        if (!notAnObject || (client.*set.Get)() != before)
            __builtin_trap();
        return 0;
    }
    if (notAnObject)
        __builtin_trap();
    if (parsed.is_discarded() && (client.*set.Get)() != before)
        __builtin_trap();

    // The same text as an answer of the token endpoint: taken only when it is a JSON object, and
    // then rewritten compactly to the same JSON.
    std::string answer = text;
    if (v2 && TWrenpost2(clientfuzz::Host()).SetTokens_v2(answer) &&
        (!parsed.is_object() || wrenpost::TJson::parse(answer, nullptr, false) != wrenpost::TJson::parse(text)))
        __builtin_trap();

    // Written back, it reads to the same document: the token file survives a save and a restart.
    const std::string written = (client.*set.Get)();
    if (written.empty())
        __builtin_trap();
    const int errorsBeforeReread = errors;
    TWrenpost2 reread(clientfuzz::Host());
    (reread.*set.Set)(written);
    if ((reread.*set.Get)() != written || errors != errorsBeforeReread)
        __builtin_trap();
    return 0;
}
