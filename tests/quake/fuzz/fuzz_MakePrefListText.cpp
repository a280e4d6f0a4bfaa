// Detected-prefecture fields of any length and content.
#include "FuzzInput.h"

#include "quake/KmmComposer.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quakefuzz::PrepareProcess();
    tremlark::MakePrefListText(quakefuzz::TextFrom(data, size));
    return 0;
}
