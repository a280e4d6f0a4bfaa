#pragma once

#include <QString>

#include <optional>

namespace quillbench {

// The local video page: the page text with its "VIDEOFILENAME" placeholder replaced by the file's
// address ("file://" + the path). The characters that could end the attribute, start markup or
// change the address's meaning ('"', '\'', '<', '>', '&', '%', '#', '?', control characters) are
// percent-encoded; blanks and other letters stay as they are, and the address still names the file.
QString VideoPageText(const QString& pageTemplate, const QString& fileName);

// A number text with one decimal in the user's locale; a text that is no finite number unchanged.
QString FormatSeconds(const QString& text);

// "Len=…s, W=…, H=…" from the page's report "duration_width_height"; none for any other shape.
std::optional<QString> VideoMetaDataText(const QString& report);

} // namespace quillbench
