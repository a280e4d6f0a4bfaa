#pragma once

// Advice for the editors: an estimate of the tweet length a template gives.

#include "quake/ItemValueList.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace tremlark {

// The count tables: name=estimated length for every item of each template kind.
TItemValueList MakeCountBase();
TItemValueList MakeCountBaseKMM();

// Literals count the text they render (never below 0), other items the count table's integer (0 when absent or not
// one).
qint64 EstimateTweetLength(const QStringList& items, const TItemValueList& countBase);

// "文字数: " + n + " /140".
QString TweetLengthLabel(qint64 estimate);

// The label text for the warning template and the strong-motion template; nothing (and one
// error-log line) when the estimate fails, so the label keeps its text.
std::optional<QString> CountTweetChar(const QStringList& items, const TItemValueList& countBase);
std::optional<QString> CountTweetChar2(const QStringList& items, const TItemValueList& countBaseKMM);

} // namespace tremlark
