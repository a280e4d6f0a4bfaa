/*
 * Checks the parameters of a new note and gathers them into a draft. The checks run in a fixed
 * order and the first to fail sets Fault, which the caller must read before using the draft, since
 * a refused one may be partly filled. Whether the files and the reply target exist is not checked
 * here.
 */
#include "MisskeyNoteRequest.h"

#include "WireText.h"

#include <set>

namespace emulator {
namespace {

// The refusal text in ReadFileIds spells out 16, so the two must change together.
constexpr std::size_t MostFiles = 16;
constexpr std::size_t LongestCw = 100;
const std::set<std::string> Visibilities = {"public", "home", "followers", "specified"};

// The parameter's text: nothing when absent or null; false when present and not text.
bool OptionalText(const nlohmann::json& params, const char* name, std::optional<std::string>& text)
{
    const auto found = params.find(name);
    if (found == params.end() || found->is_null())
        return true;
    if (!found->is_string())
        return false;
    text = found->get<std::string>();
    return true;
}

std::string ReadFileIds(const nlohmann::json& params, std::vector<std::string>& ids)
{
    const auto found = params.find("fileIds");
    if (found == params.end() || found->is_null())
        return {};
    // An absent or null fileIds means no files, but an empty array is refused.
    if (!found->is_array() || found->empty() || found->size() > MostFiles)
        return "fileIds must be an array of 1 to 16 ids";
    std::set<std::string> seen;
    for (const auto& id : *found) {
        if (!id.is_string() || id.get<std::string>().empty())
            return "each of fileIds must be an id";
        // For ["a","b","a"] the third insert reports no insertion and the list is refused, with
        // "a" and "b" already in ids.
        if (!seen.insert(id.get<std::string>()).second)
            return "fileIds must not repeat an id";
        ids.push_back(id.get<std::string>());
    }
    return {};
}

} // namespace

TNoteDraft ReadNoteParams(const nlohmann::json& params, std::size_t maxTextLength)
{
    TNoteDraft draft;
    std::optional<std::string> visibility, replyId;
    if (!OptionalText(params, "text", draft.Text) || !OptionalText(params, "visibility", visibility) ||
        !OptionalText(params, "replyId", replyId) || !OptionalText(params, "cw", draft.Cw)) {
        draft.Fault = "text, visibility, replyId and cw must be strings";
        return draft;
    }
    // Empty text is refused even when files are given, while an empty cw passes. The limits are
    // inclusive: a cw of 100 code points is accepted, one of 101 is not.
    if (draft.Text && draft.Text->empty())
        draft.Fault = "text must not be empty";
    else if (draft.Text && CodePointCount(*draft.Text) > maxTextLength)
        draft.Fault = "text is longer than " + std::to_string(maxTextLength) + " characters";
    else if (draft.Cw && CodePointCount(*draft.Cw) > LongestCw)
        draft.Fault = "cw is longer than " + std::to_string(LongestCw) + " characters";
    else if (visibility && !Visibilities.count(*visibility))
        draft.Fault = "visibility must be public, home, followers or specified";
    else if (replyId && replyId->empty())
        draft.Fault = "replyId must be an id";
    else
        draft.Fault = ReadFileIds(params, draft.FileIds);
    if (!draft.Fault.empty())
        return draft;
    // Unlike the text parameters, a null localOnly does not count as absent and is refused.
    if (const auto localOnly = params.find("localOnly"); localOnly != params.end()) {
        if (!localOnly->is_boolean()) {
            draft.Fault = "localOnly must be a boolean";
            return draft;
        }
        draft.LocalOnly = localOnly->get<bool>();
    }
    // A cw alone is not content. The fields below are still filled in after this fault, but Fault
    // stands.
    if (!draft.Text && draft.FileIds.empty())
        draft.Fault = "a note needs text or fileIds";
    if (visibility)
        draft.Visibility = *visibility;
    if (replyId)
        draft.ReplyId = *replyId;
    return draft;
}

} // namespace emulator
