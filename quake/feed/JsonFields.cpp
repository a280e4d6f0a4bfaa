/*
 * Looks members up by key in a parsed document and converts them, giving nullptr, nullopt, false
 * or an empty text where one is missing or of the wrong type. The readers that take a key go
 * through JsonMember first, so a caller tests one result instead of the object's shape. ParseJson
 * comes before them and throws on bad text.
 */
#include "JsonFields.h"

#include <cmath>
#include <stdexcept>
#include <string>

namespace tremlark::feed {

nlohmann::json ParseJson(const QByteArray& text, const char* what)
{
    // With exceptions off the parser marks bad text as discarded, which lets the error name what
    // was being read.
    nlohmann::json doc = nlohmann::json::parse(text.constData(), text.constData() + text.size(), nullptr, false);
    if (doc.is_discarded())
        throw std::runtime_error(std::string(what) + " is not JSON");
    return doc;
}

// The pointer reaches into object itself, so it must not outlive that document.
const nlohmann::json* JsonMember(const nlohmann::json& object, const char* key)
{
    if (!object.is_object())
        return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

const nlohmann::json* JsonObject(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* member = JsonMember(object, key);
    return member && member->is_object() ? member : nullptr;
}

QString JsonText(const nlohmann::json& value)
{
    if (value.is_string())
        return QString::fromStdString(value.get_ref<const std::string&>());
    if (value.is_number_integer())
        return QString::fromStdString(value.dump());
    if (value.is_number_float()) {
        const double number = value.get<double>();
        // Fifteen digits hide the binary rounding: 0.1 reads "0.1", and 45.0 reads "45".
        return std::isfinite(number) ? QString::number(number, 'g', 15) : QString();
    }
    return {};
}

QString JsonText(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* member = JsonMember(object, key);
    return member ? JsonText(*member) : QString();
}

std::optional<double> JsonNumber(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* member = JsonMember(object, key);
    if (!member)
        return std::nullopt;
    double number = 0;
    if (member->is_number()) {
        number = member->get<double>();
    } else if (member->is_string()) {
        bool ok = false;
        number = QString::fromStdString(member->get_ref<const std::string&>()).trimmed().toDouble(&ok);
        if (!ok)
            return std::nullopt;
    } else {
        return std::nullopt;
    }
    if (!std::isfinite(number))
        return std::nullopt;
    return number;
}

bool JsonFlag(const nlohmann::json& object, const char* key)
{
    const nlohmann::json* member = JsonMember(object, key);
    return member && member->is_boolean() && member->get<bool>();
}

} // namespace tremlark::feed
