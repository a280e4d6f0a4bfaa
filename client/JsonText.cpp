/*
 * Writes JSON text with one fixed way of quoting and reads single values back out of it. JsonQuote
 * is the base for both writers: the chained object writer, which appends members to its text, and
 * CompactJson, which walks a parsed tree recursively. Reading follows a dotted path from object to
 * object and yields the value as text. Unparsable text, a missing name and a null value all give
 * the same default result, so a caller cannot tell them apart.
 */
#include "wrenpost2/JsonText.h"

#include <cstdio>

namespace wrenpost {

std::string JsonQuote(const std::string& value)
{
    std::string out;
    out.reserve(value.size() + 2);
    out += '"';
    // The loop variable is unsigned so that UTF-8 bytes from 0x80 up are not negative, which would
    // make them pass the test for control characters below.
    for (unsigned char c : value) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        // JSON allows a slash to stand unescaped; here "a/b" is written as "a\/b", which a parser
        // reads back as "a/b".
        case '/':
            out += "\\/";
            break;
        case '\b':
            out += "\\b";
            break;
        case '\f':
            out += "\\f";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20) {
                // A raw control character would make the document unreadable on the way back.
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
    return out;
}

void TJsonObjectWriter::AddName(const std::string& name)
{
    // The first member after a one-character opening gets no comma.
    if (FText.size() > 1)
        FText += ',';
    FText += JsonQuote(name);
    FText += ':';
}

TJsonObjectWriter& TJsonObjectWriter::Add(const std::string& name, const std::string& value)
{
    AddName(name);
    FText += JsonQuote(value);
    return *this;
}

// The value goes in unquoted and unchecked, so it must already be complete JSON text, such as a
// number or a finished object.
TJsonObjectWriter& TJsonObjectWriter::AddRaw(const std::string& name, const std::string& jsonValue)
{
    AddName(name);
    FText += jsonValue;
    return *this;
}

// Keys and strings at every depth go through JsonQuote instead of dump(), so {"a":["x/y",1]} comes
// out as {"a":["x\/y",1]}.
std::string CompactJson(const TJson& json)
{
    if (json.is_string())
        return JsonQuote(json.get<std::string>());
    if (json.is_object()) {
        std::string out = "{";
        for (auto it = json.begin(); it != json.end(); ++it) {
            if (out.size() > 1)
                out += ',';
            out += JsonQuote(it.key()) + ":" + CompactJson(it.value());
        }
        return out + "}";
    }
    if (json.is_array()) {
        std::string out = "[";
        for (const TJson& item : json) {
            if (out.size() > 1)
                out += ',';
            out += CompactJson(item);
        }
        return out + "]";
    }
    return json.dump();
}

// Takes one name per turn: "data.id" looks up "data", then "id" inside it. Only objects are
// entered, so array elements and names that contain a dot cannot be reached.
TJsonValue ReadJsonText(const TJson& json, const std::string& path)
{
    const TJson* node = &json;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = path.find('.', start);
        const std::string name = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (!node->is_object())
            return {};
        const auto it = node->find(name);
        if (it == node->end())
            return {};
        node = &*it;
        if (dot == std::string::npos)
            break;
        start = dot + 1;
    }
    if (node->is_null())
        return {};
    if (node->is_string())
        return {true, node->get<std::string>()};
    // Other values come back as their JSON text, the number 5 as "5".
    return {true, node->dump()};
}

TJsonValue ReadJsonText(const std::string& jsonText, const std::string& path)
{
    // The last argument turns exceptions off; a syntax error gives a discarded value instead.
    const TJson json = TJson::parse(jsonText, nullptr, false);
    if (json.is_discarded())
        return {};
    return ReadJsonText(json, path);
}

} // namespace wrenpost
