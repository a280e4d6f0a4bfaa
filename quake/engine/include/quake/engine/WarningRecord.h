#pragma once

// A record line read once, where it enters the engine: what composition, the sending conditions,
// the follow-up rule and the networks' log lines read from then on.

#include "quake/EewComposer.h"
#include "quake/ItemValueList.h"
#include "quake/engine/FollowUpRule.h"

#include <QString>

#include <optional>

namespace tremlark {

enum class TRecordKind
{
    Warning,      // "0" to "4": an early warning
    StrongMotion, // "5": a detection of the strong-motion monitor
    Ignored,      // another digit: taken off, nothing to do
    Invalid       // no digit first: an error
};

struct TWarningRecord
{
    QString Line;
    TRecordKind Kind = TRecordKind::Ignored;
    TItemValueList List;               // the record's items by name, as the templates read them
    std::optional<TReportFacts> Facts; // a warning's
    QString Report;                    // "earthquake ID 第3報" or "detection TIME 第1報", for log lines
    QString Invalid;                   // why an invalid record is one
};

// context: the place and map link as they are when the record is taken. Throws when a field
// cannot be read.
TWarningRecord ReadWarningRecord(const QString& line, const TComposeContext& context);

} // namespace tremlark
