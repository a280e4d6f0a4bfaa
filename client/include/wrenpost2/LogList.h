#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace wrenpost {

// Thread-safe first-in-first-out list of log texts. A text equal to one still waiting is
// dropped, so a failure repeated in a loop shows once per drain rather than flooding the view.
class TLogList
{
public:
    void Add(const std::string& text);
    std::vector<std::string> TakeAll();
    bool Empty() const;

private:
    mutable std::mutex FLock;
    std::deque<std::string> FItems;
};

} // namespace wrenpost
