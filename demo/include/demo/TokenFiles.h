#pragma once

#include <QString>

#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace quillbench {

// A token document built from the window's fields: keys with their texts, in document order.
using TTokenFields = std::vector<std::pair<QString, QString>>;

// The compact JSON object of the fields, every value a string holding the field's text.
QString TokenFieldsToJson(const TTokenFields& fields);

// The members of a token document as texts (strings their content, numbers and booleans their
// literal); nullopt when the text is empty or not a JSON object.
std::optional<std::map<QString, QString>> TokenJsonValues(const QString& json);

// The token file's document, unprotected (a plain file of an earlier version is read as it is, a
// byte-order mark skipped); empty when the file is missing or cannot be read.
QString ReadTokenFile(const QString& path);
// Writes the document protected for the current user into a file only the user can read.
// Throws std::runtime_error.
void WriteTokenFile(const QString& path, const QString& json);

// The "bearer_token_obtained_at" text of a token document that has none: the zero date-time.
QString ZeroDateTimeText();

} // namespace quillbench
