/*
 * Measures texts against the weighted tweet limit, cuts those that exceed it and weighs what the
 * post templates make of sample records. The counting and cutting are left to wrenpost, which
 * takes UTF-8, so each QString is converted first. The two sample functions fill an item list,
 * render the settings' template from it and pass the result to WeighText.
 */
#include "quake/engine/TweetLimit.h"

#include "quake/KmmComposer.h"
#include "wrenpost2/TweetLength.h"

namespace tremlark {

int WeightedLength(const QString& text)
{
    return wrenpost::WeightedTweetLength(text.toStdString());
}

TFittedText FitToTweetLimit(const QString& text)
{
    const std::string utf8 = text.toStdString();
    TFittedText fitted{text, wrenpost::WeightedTweetLength(utf8), 0};
    // Text within the limit, or exactly at it, comes back unchanged with both lengths equal.
    fitted.LengthAfter = fitted.LengthBefore;
    if (fitted.LengthBefore > wrenpost::MaxWeightedTweetLength) {
        const std::string cut = wrenpost::FitTweetText(utf8);
        fitted.Text = QString::fromStdString(cut);
        // Measured again on the cut text, since the cut may end below the limit.
        fitted.LengthAfter = wrenpost::WeightedTweetLength(cut);
    }
    return fitted;
}

TTextWeight WeighText(const QString& text)
{
    const std::string utf8 = text.toStdString();
    return {wrenpost::WeightedTweetLength(utf8), wrenpost::TweetLinkCount(utf8) > 0};
}

TTextWeight SampleEewWeight(const TPostSettings& settings)
{
    TItemValueList list;
    MakeList(SampleEewRecord(), list, TComposeContext{settings.CurrentAreaCode, settings.GoogleMapsURL});
    return WeighText(ComposeEew(list, settings.EewTemplate).Text);
}

TTextWeight SampleKmmWeight(const TPostSettings& settings)
{
    TItemValueList list;
    MakeKMMList(SampleKmmRecord(), list);
    return WeighText(RenderTemplate(QString(), settings.KmmTemplate, list).Text);
}

QString WeightedLengthLabel(const TTextWeight& weight)
{
    return QStringLiteral("重み付き: %1 /%2").arg(weight.Length).arg(wrenpost::MaxWeightedTweetLength) +
           (weight.CarriesLink ? QStringLiteral("  リンク有") : QString());
}

} // namespace tremlark
