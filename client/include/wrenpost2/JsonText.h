#pragma once

#include <nlohmann/json.hpp>

#include <string>
#include <utility>

namespace wrenpost {

using TJson = nlohmann::ordered_json;

// Compact JSON object writer for the token documents and tweet bodies: members in the order
// added, no whitespace, and the solidus escaped as "\/" like the documents already in use.
class TJsonObjectWriter
{
public:
    TJsonObjectWriter& Add(const std::string& name, const std::string& value);
    TJsonObjectWriter& AddRaw(const std::string& name, const std::string& jsonValue);
    std::string Text() const { return FText + "}"; }

private:
    void AddName(const std::string& name);
    std::string FText = "{";
};

// A JSON string literal with the escapes above.
std::string JsonQuote(const std::string& value);

// Any parsed value written back compactly with the same escapes, members in their order.
std::string CompactJson(const TJson& json);

struct TJsonValue
{
    bool Present = false;
    std::string Text;
};

// Looks up a member or a dotted path ("data.id", "processing_info.state"). Strings give their
// content, numbers their literal text, booleans "true"/"false"; null counts as absent.
TJsonValue ReadJsonText(const TJson& json, const std::string& path);
TJsonValue ReadJsonText(const std::string& jsonText, const std::string& path);

} // namespace wrenpost
