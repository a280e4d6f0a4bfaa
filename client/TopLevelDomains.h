#pragma once

// The top-level domains a link without a scheme may end in (generated from the public suffix list).

#include <string_view>
#include <vector>

namespace wrenpost {

// UTF-8, as the list writes them: ASCII ones in lower case, internationalised ones in Unicode.
const std::vector<std::string_view>& TopLevelDomainNames();

} // namespace wrenpost
