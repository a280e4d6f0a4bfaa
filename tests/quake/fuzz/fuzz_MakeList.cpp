// Early-warning records of any shape through the list, the conditions and the composition.
#include "FuzzInput.h"

#include "quake/EewComposer.h"
#include "quake/SendConditions.h"

// One list carries the record through the whole path: MakeList fills it, CheckSendConditions sees
// it after the conditions are loaded, and ComposeEew takes it last. The composed result is
// dropped, so a run fails just by crashing or tripping a sanitizer.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    quakefuzz::PrepareProcess();
    const QString record = quakefuzz::TextFrom(data, size);
    tremlark::TItemValueList list;
    tremlark::MakeList(record, list, tremlark::TComposeContext{350, tremlark::DefaultGoogleMapsURL()});
    tremlark::TSendConditions conditions;
    conditions.Load(tremlark::TConditionSettings{true, tremlark::TPopupCondition{false, 10, 7, true, true}, false});
    conditions.CheckSendConditions(list);
    tremlark::ComposeEew(list, tremlark::LoadTemplate(tremlark::DefaultEewBody()));
    return 0;
}
