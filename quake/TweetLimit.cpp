/*
 * Measures texts by the weighted tweet length and cuts those above the limit. The two sample
 * functions send a sample record through the templates in the settings, so a template's length can
 * be told without a real event.
 */
#include "TweetLimit.h"

#include "KmmComposer.h"
#include "wrenpost2/TweetLength.h"

namespace tremlark {

int WeightedLength(const QString& text)
{
    return wrenpost::WeightedTweetLength(text.toStdString());
}

TFittedText FitToTweetLimit(const QString& text)
{
    const std::string utf8 = text.toStdString();
    // A text within the limit is returned untouched, with both lengths equal.
    TFittedText fitted{text, wrenpost::WeightedTweetLength(utf8), 0};
    fitted.LengthAfter = fitted.LengthBefore;
    if (fitted.LengthBefore > wrenpost::MaxWeightedTweetLength) {
        const std::string cut = wrenpost::FitTweetText(utf8);
        fitted.Text = QString::fromStdString(cut);
        // Measured again, since the cut text may end up below the limit and not exactly on it.
        fitted.LengthAfter = wrenpost::WeightedTweetLength(cut);
    }
    return fitted;
}

int SampleEewWeightedLength(const TPostSettings& settings)
{
    TItemValueList list;
    MakeList(SampleEewRecord(), list, TComposeContext{settings.CurrentAreaCode, settings.GoogleMapsURL});
    return WeightedLength(ComposeEew(list, settings.EewTemplate).Text);
}

int SampleKmmWeightedLength(const TPostSettings& settings)
{
    TItemValueList list;
    MakeKMMList(SampleKmmRecord(), list);
    // The empty prefix means that only the template's own output is counted.
    return WeightedLength(RenderTemplate(QString(), settings.KmmTemplate, list).Text);
}

QString WeightedLengthLabel(int length)
{
    return QStringLiteral("重み付き: %1 /%2").arg(length).arg(wrenpost::MaxWeightedTweetLength);
}

} // namespace tremlark
