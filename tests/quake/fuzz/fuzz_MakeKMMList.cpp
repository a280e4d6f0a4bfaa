// Strong-motion records of any shape through the list and the default template.
#include "FuzzInput.h"

#include "quake/KmmComposer.h"
#include "quake/TweetTemplate.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quakefuzz::PrepareProcess();
    tremlark::TItemValueList list;
    tremlark::MakeKMMList(quakefuzz::TextFrom(data, size), list);
    tremlark::RenderTemplate(QString(), tremlark::LoadTemplate(tremlark::DefaultKmmBody()), list);
    return 0;
}
