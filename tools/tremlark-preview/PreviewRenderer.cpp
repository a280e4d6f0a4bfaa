#include "PreviewRenderer.h"

#include "quake/KmmComposer.h"
#include "quake/TweetTemplate.h"

std::optional<QString> RenderPreview(const QString& record, const TPreviewOptions& options)
{
    using namespace tremlark;
    const QChar type = record.isEmpty() ? QChar() : record.front();
    TItemValueList list;
    TRenderedTweet tweet;
    if (type >= u'0' && type <= u'4') {
        MakeList(record, list, options.Context);
        tweet = ComposeEew(list, options.Template.value_or(LoadTemplate(DefaultEewBody())));
    } else if (type == u'5') {
        MakeKMMList(record, list);
        tweet = RenderTemplate(QString(), options.Template.value_or(LoadTemplate(DefaultKmmBody())), list);
    } else {
        return std::nullopt;
    }
    return tweet.Text + QStringLiteral("\r\n") + tweet.ImagePath;
}
