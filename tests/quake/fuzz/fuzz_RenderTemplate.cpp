// A stored template (first line of the input) rendered against an early-warning record (the rest),
// with both length estimates.
#include "FuzzInput.h"

#include "quake/EewComposer.h"
#include "quake/TweetLengthEstimate.h"
#include "quake/TweetTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quakefuzz::PrepareProcess();
    const QString text = quakefuzz::TextFrom(data, size);
    const qsizetype split = text.indexOf(u'\n');
    const QStringList items = tremlark::LoadTemplate(split < 0 ? text : text.left(split));
    const QString record = split < 0 ? QString() : text.mid(split + 1);
    tremlark::TItemValueList list;
    tremlark::MakeList(record, list, tremlark::TComposeContext{});
    tremlark::RenderTemplate(tremlark::ReportKindPrefix(list.Value(QStringLiteral("ToolType"))), items, list);
    tremlark::CountTweetChar(items, tremlark::MakeCountBase());
    tremlark::CountTweetChar2(items, tremlark::MakeCountBaseKMM());
    tremlark::StoreTemplate(items);
    return 0;
}
