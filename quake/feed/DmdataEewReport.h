#pragma once

// DMDATA.JP's eew-information JSON (the decoded body of a data frame) read into the receiver's
// early-warning record.

#include "EewRecord.h"
#include "quake/feed/FeedSettings.h"

#include <nlohmann/json.hpp>

#include <QString>

#include <optional>

namespace tremlark::feed {

// What the frame's envelope says of the telegram (xmlReport.control and xmlReport.head), for a
// document that leaves it out.
struct TDmdataEnvelope
{
    QString Status;
    QString InfoType;
    QString ReportDateTime;
    QString EventId;
    QString Serial;
    bool Test = false; // head.test
};

// The record of one eew-information document; nullopt with *note for a telegram that carries no
// report (a distribution test without an earthquake). Throws std::runtime_error for one without
// its eventId or serial.
std::optional<TEewRecord> ReadDmdataEew(const nlohmann::json& document, const TDmdataEnvelope& envelope,
                                        const TFeedReaderOptions& options, QString* note);

} // namespace tremlark::feed
