/*
 * Checks the body of a request to create a post and copies what it holds into a post record.
 * CheckPostRequest goes through the envelope first, then the record's text, date, languages,
 * facets, embed and reply. The helpers throw a TRefusal at the first fault, which CheckPostRequest
 * turns into the Fault text, so a caller gets one fault at a time. Whether a blob or a post exists
 * is asked through the callbacks in TPostRules.
 */
#include "BlueskyPostCheck.h"

#include "BlueskyText.h"

namespace emulator {
namespace {

constexpr const char* PostType = "app.bsky.feed.post";
constexpr const char* LinkFeature = "app.bsky.richtext.facet#link";
constexpr const char* ImagesEmbed = "app.bsky.embed.images";
constexpr std::size_t MaxGraphemes = 300;
constexpr std::size_t MaxBytes = 3000;
constexpr std::size_t MaxImages = 4;
constexpr std::size_t MaxLangs = 3;

// A check that failed names where: "Record/text", "Record/facets/0/index".
struct TRefusal
{
    std::string Text;
};

// Gives null both for a missing key and for a value that is not an object, so callers can go down
// nested JSON without checking the type at each level. The pointer is into the object and lasts
// only as long as it does.
const nlohmann::json* Member(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// Returns a reference into the JSON, not a copy, so the body must outlive it. An empty string
// passes; callers that need more check it themselves.
const std::string& StringMember(const nlohmann::json& object, const char* key, const std::string& where)
{
    const nlohmann::json* value = Member(object, key);
    if (!value || !value->is_string())
        throw TRefusal{where + "/" + key + " must be a string"};
    return value->get_ref<const std::string&>();
}

// A number written with a fraction, such as 3.0, is refused, since JSON parsing stores it as a
// float.
std::size_t OffsetMember(const nlohmann::json& index, const char* key, const std::string& where)
{
    const nlohmann::json* value = Member(index, key);
    if (!value || !value->is_number_integer() || value->get<long long>() < 0)
        throw TRefusal{where + "/" + key + " must be a non-negative integer"};
    return static_cast<std::size_t>(value->get<long long>());
}

// The uri is read before the cid, so a reference lacking both is refused for its uri. Both must
// then match one post by the rules' KnownPost.
TBlueskyRef StrongRef(const nlohmann::json& ref, const std::string& where, const TPostRules& rules)
{
    TBlueskyRef read{StringMember(ref, "uri", where), StringMember(ref, "cid", where)};
    if (!rules.KnownPost(read))
        throw TRefusal{where + " names no post of this service"};
    return read;
}

void CheckText(TBlueskyPostRecord& post, const nlohmann::json& record)
{
    post.Text = StringMember(record, "text", "Record");
    // size() counts UTF-8 bytes, not letters. This cheap check comes first and bounds the text
    // that GraphemeCount has to walk through.
    if (post.Text.size() > MaxBytes)
        throw TRefusal{"Record/text must not be longer than " + std::to_string(MaxBytes) + " characters"};
    // An emoji joined from several code points counts as one here but takes many bytes, so either
    // limit can be the one reached.
    if (GraphemeCount(post.Text) > MaxGraphemes)
        throw TRefusal{"Record/text must not be longer than " + std::to_string(MaxGraphemes) + " graphemes"};
}

void CheckLangs(TBlueskyPostRecord& post, const nlohmann::json& record)
{
    const nlohmann::json* langs = Member(record, "langs");
    // A missing member is fine and leaves the list empty, but a null value is present and fails
    // the array check.
    if (!langs)
        return;
    if (!langs->is_array() || langs->size() > MaxLangs)
        throw TRefusal{"Record/langs must be an array of at most " + std::to_string(MaxLangs) + " languages"};
    for (const nlohmann::json& lang : *langs) {
        if (!lang.is_string() || lang.get_ref<const std::string&>().empty())
            throw TRefusal{"Record/langs must hold language tags"};
        post.Langs.push_back(lang.get<std::string>());
    }
}

// Needs post.Text already set by CheckText, because the ranges are measured against its bytes.
void CheckFacets(TBlueskyPostRecord& post, const nlohmann::json& record)
{
    const nlohmann::json* facets = Member(record, "facets");
    if (!facets)
        return;
    if (!facets->is_array())
        throw TRefusal{"Record/facets must be an array"};
    for (std::size_t i = 0; i < facets->size(); ++i) {
        const std::string where = "Record/facets/" + std::to_string(i);
        const nlohmann::json& facet = (*facets)[i];
        const nlohmann::json* index = Member(facet, "index");
        if (!index || !index->is_object())
            throw TRefusal{where + "/index must be an object"};
        TBlueskyFacet read;
        read.ByteStart = OffsetMember(*index, "byteStart", where + "/index");
        read.ByteEnd = OffsetMember(*index, "byteEnd", where + "/index");
        // The end is exclusive and may equal the text's size; an empty range is refused. In
        // "héllo", 6 bytes long, 1 to 3 covers the "é".
        if (read.ByteStart >= read.ByteEnd || read.ByteEnd > post.Text.size())
            throw TRefusal{where + "/index must be a range of the text's bytes"};
        // In the same "héllo", offset 2 falls inside the two bytes of "é" and is refused.
        if (!IsUtf8Boundary(post.Text, read.ByteStart) || !IsUtf8Boundary(post.Text, read.ByteEnd))
            throw TRefusal{where + "/index must not split a character"};
        const nlohmann::json* features = Member(facet, "features");
        if (!features || !features->is_array() || features->empty())
            throw TRefusal{where + "/features must be a non-empty array"};
        for (const nlohmann::json& feature : *features) {
            const std::string& type = StringMember(feature, "$type", where + "/features");
            // Features of other types need only a string $type and leave Uri as it was. With
            // several links in one facet, the last one is kept.
            if (type == LinkFeature) {
                read.Uri = StringMember(feature, "uri", where + "/features");
                if (read.Uri.empty())
                    throw TRefusal{where + "/features/uri must be a URI"};
            }
        }
        post.Facets.push_back(std::move(read));
    }
}

void CheckEmbed(TBlueskyPostRecord& post, const nlohmann::json& record, const TPostRules& rules)
{
    const nlohmann::json* embed = Member(record, "embed");
    if (!embed)
        return;
    // An images embed is the only kind accepted; the $type is compared exactly.
    if (StringMember(*embed, "$type", "Record/embed") != ImagesEmbed)
        throw TRefusal{std::string("Record/embed must be ") + ImagesEmbed};
    const nlohmann::json* images = Member(*embed, "images");
    if (!images || !images->is_array() || images->empty() || images->size() > MaxImages)
        throw TRefusal{"Record/embed/images must hold 1 to " + std::to_string(MaxImages) + " images"};
    for (std::size_t i = 0; i < images->size(); ++i) {
        const std::string where = "Record/embed/images/" + std::to_string(i);
        const nlohmann::json& image = (*images)[i];
        const std::string& alt = StringMember(image, "alt", where);
        const nlohmann::json* blob = Member(image, "image");
        if (!blob || StringMember(*blob, "$type", where + "/image") != "blob")
            throw TRefusal{where + "/image must be a blob"};
        const nlohmann::json* ref = Member(*blob, "ref");
        if (!ref)
            throw TRefusal{where + "/image/ref must be a CID link"};
        const std::string& cid = StringMember(*ref, "$link", where + "/image/ref");
        // Called only for its check: it throws when mimeType is missing or not a string, and the
        // value is not kept.
        StringMember(*blob, "mimeType", where + "/image");
        if (!Member(*blob, "size") || !Member(*blob, "size")->is_number_integer())
            throw TRefusal{where + "/image/size must be an integer"};
        // Looked up after the blob's shape has been checked, so a malformed blob is refused for
        // its form and not as unknown.
        if (!rules.KnownBlob(cid))
            throw TRefusal{"Could not find blob: " + cid};
        // Both lists grow together, so an image's alt text and its CID share one index.
        post.AltTexts.push_back(alt);
        post.BlobCids.push_back(cid);
    }
}

void CheckReply(TBlueskyPostRecord& post, const nlohmann::json& record, const TPostRules& rules)
{
    const nlohmann::json* reply = Member(record, "reply");
    if (!reply)
        return;
    const nlohmann::json* root = Member(*reply, "root");
    const nlohmann::json* parent = Member(*reply, "parent");
    // Both ends are required even when the reply is to the first post of a thread, where root and
    // parent name the same post.
    if (!root || !parent)
        throw TRefusal{"Record/reply must have the properties root and parent"};
    post.ReplyRoot = StrongRef(*root, "Record/reply/root", rules);
    post.ReplyParent = StrongRef(*parent, "Record/reply/parent", rules);
}

} // namespace

// Never throws for a body that breaks a rule; the reason comes back in Fault. Other exceptions,
// such as GraphemeCount's runtime_error, pass through to the caller.
TPostCheck CheckPostRequest(const nlohmann::json& body, const TPostRules& rules)
{
    TPostCheck check;
    try {
        if (!body.is_object())
            throw TRefusal{"Input must be an object"};
        // The comparison is exact and against the DID alone.
        if (const std::string& repo = StringMember(body, "repo", "Input"); repo != rules.Did)
            throw TRefusal{"Could not find repo: " + repo};
        if (StringMember(body, "collection", "Input") != PostType)
            throw TRefusal{"Input/collection must be " + std::string(PostType)};
        const nlohmann::json* record = Member(body, "record");
        if (!record || !record->is_object())
            throw TRefusal{"Input/record must be an object"};
        if (StringMember(*record, "$type", "Record") != PostType)
            throw TRefusal{"Record/$type must be " + std::string(PostType)};
        TBlueskyPostRecord& post = check.Post;
        // Must run before CheckFacets, which reads post.Text.
        CheckText(post, *record);
        post.CreatedAt = StringMember(*record, "createdAt", "Record");
        if (!IsDateTime(post.CreatedAt))
            throw TRefusal{"Record/createdAt must be a valid datetime (RFC 3339 with its zone)"};
        CheckLangs(post, *record);
        CheckFacets(post, *record);
        CheckEmbed(post, *record, rules);
        CheckReply(post, *record, rules);
    } catch (const TRefusal& fault) {
        // Post may be partly filled by now, so a caller must look at Fault before using it.
        check.Fault = fault.Text;
    }
    return check;
}

} // namespace emulator
