/*
 * Converts token fields to and from JSON text and keeps that text in a protected file. Reading is
 * lenient and writing is not: a failed read becomes an empty text, which the parser turns into no
 * values, while an exception from writing reaches the caller.
 */
#include "demo/TokenFiles.h"

#include "platform/ProtectedTextFile.h"
#include "wrenpost2/Iso8601.h"
#include "wrenpost2/JsonText.h"

#include <exception>
#include <filesystem>

namespace quillbench {

QString TokenFieldsToJson(const TTokenFields& fields)
{
    wrenpost::TJsonObjectWriter writer;
    for (const auto& [key, text] : fields)
        writer.Add(key.toStdString(), text.toStdString());
    return QString::fromStdString(writer.Text());
}

std::optional<std::map<QString, QString>> TokenJsonValues(const QString& json)
{
    if (json.isEmpty())
        return std::nullopt;
    // With exceptions off, malformed text gives a discarded value, which is no object and so ends
    // in nullopt below.
    const wrenpost::TJson parsed = wrenpost::TJson::parse(json.toStdString(), nullptr, false);
    if (!parsed.is_object())
        return std::nullopt;
    std::map<QString, QString> values;
    for (const auto& [key, value] : parsed.items()) {
        const wrenpost::TJsonValue text = wrenpost::ReadJsonText(parsed, key);
        // A member not reported as present is left out of the map instead of being stored as an
        // empty text.
        if (text.Present)
            values[QString::fromStdString(key)] = QString::fromStdString(text.Text);
    }
    return values;
}

QString ReadTokenFile(const QString& path)
{
    try {
        const auto text = platform::ReadProtectedText(std::filesystem::path(path.toStdString()));
        return text ? QString::fromUtf8(text->data(), static_cast<qsizetype>(text->size())) : QString();
    } catch (const std::exception&) {
        return {};
    }
}

void WriteTokenFile(const QString& path, const QString& json)
{
    platform::WriteProtectedText(std::filesystem::path(path.toStdString()), json.toStdString());
}

QString ZeroDateTimeText()
{
    return QString::fromStdString(wrenpost::FormatIso8601Local(std::nullopt));
}

} // namespace quillbench
