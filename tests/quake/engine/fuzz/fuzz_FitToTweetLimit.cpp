// A composed text brought within the service's limit: whatever the text, what would go out fits,
// is measured as it is, and says that it was cut.
#include "FuzzInput.h"

#include "quake/engine/TweetLimit.h"

#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quakefuzz::PrepareProcess();
    const tremlark::TFittedText fitted = tremlark::FitToTweetLimit(quakefuzz::TextFrom(data, size));
    if (fitted.LengthAfter > 280 || tremlark::WeightedLength(fitted.Text) != fitted.LengthAfter)
        std::abort();
    if (fitted.Cut() && !fitted.Text.endsWith(u'…'))
        std::abort();
    return 0;
}
