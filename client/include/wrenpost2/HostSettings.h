#pragma once

#include "wrenpost2/LogSink.h"

namespace wrenpost {

// The two ways the library serves a program. They differ in a few points: where log lines go,
// the daily rate-limit text, IsPosting and the wait after a large animation, the media category
// of other media, and the where-text of a failed simple upload.
enum class TLibraryConfig
{
    Posting, // a program that posts unattended: log writers, the daily rate-limit text, IsPosting
    Demo     // an interactive test bench: log lines go to its LogList
};

// What a client knows of the program it serves. The default is the posting configuration with no
// log writers bound, whose reports go nowhere.
struct THostSettings
{
    TLibraryConfig Config = TLibraryConfig::Posting;
    TLogSink Log;

    bool IsPostingConfig() const { return Config == TLibraryConfig::Posting; }
};

// The posting program: error reports to one writer, information reports to the other.
THostSettings PostingHostSettings(TLogWriter error, TLogWriter info);
// The demo program: lines into the list; none while it is null.
THostSettings DemoHostSettings(TLogList* list);

} // namespace wrenpost
