/*
 * Keeps the link key on disk in protected form and gives it back as raw bytes. Storing decodes the
 * typed hex and encodes it again before protecting it, so the file's text depends on the key and
 * not on how it was typed. Loading goes the other way: read, unprotect, decode. Exceptions of the
 * platform calls come out as EBridgeKeyError with the file's path.
 */
#include "BridgeKeyFile.h"

#include "PathText.h"
#include "platform/DataProtection.h"
#include "platform/PrivateFile.h"
#include "quake/link/BridgeKey.h"

#include <optional>

namespace seismoorbridge {

void StoreBridgeKey(const std::filesystem::path& file, std::string_view typed)
{
    // Checked before the file is touched, so a mistyped key leaves a stored one in place.
    const std::optional<std::string> key = tremlark::BridgeKeyFromHex(typed);
    if (!key)
        throw EBridgeKeyError("the key must be 64 hex digits (make one with: openssl rand -hex 32)");
    try {
        platform::WritePrivateFile(file, platform::ProtectData(tremlark::BridgeKeyToHex(*key)));
    } catch (const std::exception& e) {
        throw EBridgeKeyError("cannot store the key in " + PathText(file) + ": " + e.what());
    }
}

std::string LoadBridgeKey(const std::filesystem::path& file)
{
    std::optional<std::string> text;
    try {
        const std::optional<std::string> bytes = platform::ReadWholeFile(file);
        if (!bytes)
            throw EBridgeKeyError("no key: " + PathText(file) +
                                  " does not exist (store one with: seismoor-bridge.exe --key -, the 64 hex digits "
                                  "on standard input)");
        text = platform::UnprotectData(*bytes);
    } catch (const EBridgeKeyError&) {
        // EBridgeKeyError is itself a std::exception; without this handler the next one would wrap
        // the "no key" message in "cannot open the key".
        throw;
    } catch (const std::exception& e) {
        throw EBridgeKeyError("cannot open the key in " + PathText(file) + ": " + e.what());
    }
    // A key in clear was not written by --key -: it is not taken, so that none lies about unprotected.
    if (!text)
        throw EBridgeKeyError(PathText(file) + " is not protected; store the key again with --key -");
    const std::optional<std::string> key = tremlark::BridgeKeyFromHex(*text);
    if (!key)
        throw EBridgeKeyError(PathText(file) + " holds no key of 64 hex digits; store it again with --key -");
    return *key;
}

} // namespace seismoorbridge
