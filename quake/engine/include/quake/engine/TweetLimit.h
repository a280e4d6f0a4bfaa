#pragma once

// Composed texts against the service's limit of 280 weighted characters: the count the editors
// show, and the cut that lets a long warning still go out.

#include "quake/engine/PostSettings.h"

#include <QString>

namespace tremlark {

// The service's weighted length of a text.
int WeightedLength(const QString& text);

// A text as it goes out: cut to the limit when it was over it.
struct TFittedText
{
    QString Text;
    int LengthBefore = 0; // weighted
    int LengthAfter = 0;  // weighted
    bool Cut() const { return LengthAfter != LengthBefore; }
};

// A text over the limit cut at its last line break that fits (else after its last character that
// fits) with "…" appended; a text within it unchanged.
TFittedText FitToTweetLimit(const QString& text);

// What a text weighs as the service counts it, and whether it carries a link: such a post costs
// more where posts are paid for.
struct TTextWeight
{
    int Length = 0;
    bool CarriesLink = false;
};
TTextWeight WeighText(const QString& text);

// What the sample record of each tab renders through its template, the text the sample button
// shows.
TTextWeight SampleEewWeight(const TPostSettings& settings);
TTextWeight SampleKmmWeight(const TPostSettings& settings);

// "重み付き: " + n + " /280" for the editors, beside the estimate, and "  リンク有" after it when
// the text carries a link.
QString WeightedLengthLabel(const TTextWeight& weight);

} // namespace tremlark
