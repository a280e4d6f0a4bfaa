/*
 * Turns a warning record into a post for the networks, with a verdict on what becomes of it. The
 * record's kind picks the template and the setting that can switch it off; a kind switched off or
 * ignored returns with the verdict untouched.
 */
#include "quake/engine/PostComposer.h"

#include "quake/MapAltText.h"
#include "quake/TweetTemplate.h"

namespace tremlark {

TComposition ComposePost(const TWarningRecord& record, const TPostSettings& settings)
{
    TComposition composition;
    TComposedPost& post = composition.Post;
    post.Report = record.Report;
    post.Facts = record.Facts;
    TRenderedTweet rendered;
    switch (record.Kind) {
    case TRecordKind::Invalid:
        composition.Verdict = TComposed::Invalid;
        return composition;
    case TRecordKind::Ignored:
        return composition;
    case TRecordKind::Warning:
        if (!settings.EEWEnabled)
            return composition;
        rendered = ComposeEew(record.List, settings.EewTemplate);
        post.AltText = MapAltText(record.List, false);
        break;
    case TRecordKind::StrongMotion:
        if (!settings.KMMEnabled)
            return composition;
        rendered = RenderTemplate(QString(), settings.KmmTemplate, record.List);
        post.AltText = MapAltText(record.List, true);
        // The log shows the picture's path as part of the text; ImagePath itself stays empty on
        // this way out.
        if (settings.KMMLogOnly) {
            post.Text = ShownText(rendered.Text, rendered.ImagePath);
            composition.Verdict = TComposed::LogOnly;
            return composition;
        }
        break;
    }
    post.Text = rendered.Text;
    post.ImagePath = rendered.ImagePath;
    // The text alone decides: a template that yields just a picture path counts as empty.
    composition.Verdict = post.Text.isEmpty() ? TComposed::Empty : TComposed::Post;
    return composition;
}

QString ShownText(const QString& text, const QString& imagePath)
{
    return text + QStringLiteral("\r\n") + imagePath;
}

} // namespace tremlark
