#pragma once

#include <string_view>

namespace sharedlist {

// The texts both writers append when their blocks are compared: 10 code units holding a comma
// and a line break, an empty one (refused), and 4 code units.
inline constexpr std::u16string_view SampleTexts[] = {u"緊急速報,a\r\nb,", u"", u"5,強震"};

} // namespace sharedlist
