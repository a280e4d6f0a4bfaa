#include "PathPattern.h"

namespace emulator {

bool PathMatches(std::string_view pattern, std::string_view path)
{
    while (!pattern.empty() && !path.empty()) {
        const std::size_t patternEnd = pattern.find('/', 1);
        const std::size_t pathEnd = path.find('/', 1);
        const std::string_view want = pattern.substr(0, patternEnd);
        const std::string_view have = path.substr(0, pathEnd);
        if (want == "/*" ? have.size() < 2 : want != have)
            return false;
        pattern = patternEnd == std::string_view::npos ? std::string_view() : pattern.substr(patternEnd);
        path = pathEnd == std::string_view::npos ? std::string_view() : path.substr(pathEnd);
    }
    return pattern.empty() && path.empty();
}

} // namespace emulator
