/*
 * Turns an uploaded form into a stored drive file and the description that notes later carry.
 * Create checks the fields, works out name, type and hash, and builds the description once;
 * Describe hands out copies of it, so the upload answer and a note show the same data. The record
 * takes the size and hash of the bytes, not the bytes themselves. FMutex guards the list and is
 * taken only after the hashing and JSON work is done.
 */
#include "MisskeyDrive.h"

#include "MediaSniffing.h"
#include "MisskeyAnswers.h"
#include "OAuthCrypto.h"
#include "WireText.h"

#include <algorithm>

namespace emulator {
namespace {

constexpr std::size_t LongestComment = 512;
constexpr const char* UnnamedFile = "untitled";

// A flag sent as a form field, left as it is when absent; false when it is neither true nor false.
bool ReadFlag(const nlohmann::json& params, const char* name, bool& flag)
{
    const auto found = params.find(name);
    if (found == params.end())
        return true;
    // Form fields arrive as strings, so "true" is the usual case, though a JSON true passes too.
    // Other spellings such as "True" or "1" are refused.
    if (*found == "true" || *found == true)
        flag = true;
    else if (*found == "false" || *found == false)
        flag = false;
    else
        return false;
    return true;
}

std::string Trimmed(const std::string& text)
{
    // For " a.png " first is 1 and the last kept index is 5, so 5 characters are copied. Blank
    // text has no first character and gives an empty string.
    const auto first = text.find_first_not_of(" \t\r\n");
    return first == std::string::npos ? std::string()
                                      : text.substr(first, text.find_last_not_of(" \t\r\n") - first + 1);
}

} // namespace

TCannedResponse TMisskeyDrive::Create(const TMisskeyRequest& request, const std::string& id,
                                      std::chrono::system_clock::time_point now, const std::string& userId)
{
    if (!request.File)
        return MisskeyRefusal(TMisskeyError::InvalidParam, "a file part is required");
    const nlohmann::json& params = request.Params;
    TMisskeyFile record;
    record.Id = id;
    bool force = false;
    if (!ReadFlag(params, "isSensitive", record.IsSensitive) || !ReadFlag(params, "force", force))
        return MisskeyRefusal(TMisskeyError::InvalidParam, "isSensitive and force must be true or false");
    if (const auto comment = params.find("comment"); comment != params.end() && !comment->is_null()) {
        // get throws on a JSON value that is not text; this relies on the multipart reader storing
        // each field as a string.
        record.Comment = comment->get<std::string>();
        if (CodePointCount(*record.Comment) > LongestComment)
            return MisskeyRefusal(TMisskeyError::InvalidParam,
                                  "comment is longer than " + std::to_string(LongestComment) + " characters");
    }
    const auto name = params.find("name");
    // A given name wins even when blank: "  " trims to nothing and becomes "untitled", not the
    // part's file name.
    record.Name = Trimmed(name != params.end() ? name->get<std::string>() : request.File->FileName.value_or(""));
    if (record.Name.empty() || record.Name == "blob")
        record.Name = UnnamedFile;

    const std::string_view bytes = request.File->Data;
    const TImageFacts image = SniffImage(bytes, {});
    // The type found in the bytes goes before the one the client claimed, which counts only when
    // sniffing gives none.
    record.Type = !image.Type.empty()                  ? image.Type
                  : !request.File->ContentType.empty() ? request.File->ContentType
                                                       : "application/octet-stream";
    record.Size = bytes.size();
    record.Md5 = Md5Hex(bytes);

    nlohmann::ordered_json file;
    file["id"] = record.Id;
    file["createdAt"] = IsoTime(now);
    file["name"] = record.Name;
    file["type"] = record.Type;
    file["md5"] = record.Md5;
    file["size"] = record.Size;
    file["isSensitive"] = record.IsSensitive;
    file["blurhash"] = nullptr;
    file["properties"] = nlohmann::ordered_json::object();
    if (image.Width > 0)
        file["properties"] = {{"width", image.Width}, {"height", image.Height}};
    file["comment"] = record.Comment ? nlohmann::ordered_json(*record.Comment) : nlohmann::ordered_json(nullptr);
    file["folderId"] = nullptr;
    file["userId"] = userId;
    // Name and comment come from the client and may not be valid UTF-8; replace puts U+FFFD for
    // bad bytes where the default would throw. The text is made before file is moved into the
    // list.
    const std::string body = file.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    std::lock_guard lock(FMutex);
    FFiles.push_back({std::move(record), std::move(file)});
    return MisskeyJson(200, body);
}

std::optional<nlohmann::ordered_json> TMisskeyDrive::Describe(const std::vector<std::string>& ids) const
{
    nlohmann::ordered_json files = nlohmann::ordered_json::array();
    std::lock_guard lock(FMutex);
    for (const std::string& id : ids) {
        const auto found =
            std::find_if(FFiles.begin(), FFiles.end(), [&](const TStored& stored) { return stored.Record.Id == id; });
        // One unknown id drops the whole result. An empty id list gives an empty array instead, so
        // a note without files is not mistaken for one with a missing file.
        if (found == FFiles.end())
            return std::nullopt;
        files.push_back(found->Description);
    }
    return files;
}

std::vector<TMisskeyFile> TMisskeyDrive::Records() const
{
    std::lock_guard lock(FMutex);
    std::vector<TMisskeyFile> records;
    for (const TStored& stored : FFiles)
        records.push_back(stored.Record);
    return records;
}

} // namespace emulator
