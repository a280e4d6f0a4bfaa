#pragma once

// Reading the members of the providers' JSON without trusting its shape: a missing member or one of
// another type reads as absent.

#include <nlohmann/json.hpp>

#include <QByteArray>
#include <QString>

#include <optional>

namespace tremlark::feed {

// The parsed text; throws std::runtime_error "<what> is not JSON" for text that is not.
nlohmann::json ParseJson(const QByteArray& text, const char* what);

// The member when object is an object that holds it, else nullptr.
const nlohmann::json* JsonMember(const nlohmann::json& object, const char* key);

// The member when it is an object, else nullptr.
const nlohmann::json* JsonObject(const nlohmann::json& object, const char* key);

// A string member as it is, a number as its digits; "" for anything else.
QString JsonText(const nlohmann::json& value);
QString JsonText(const nlohmann::json& object, const char* key);

// A number, or a string that holds one ("37.6000"); nullopt for anything else.
std::optional<double> JsonNumber(const nlohmann::json& object, const char* key);

// True only for the JSON value true.
bool JsonFlag(const nlohmann::json& object, const char* key);

} // namespace tremlark::feed
