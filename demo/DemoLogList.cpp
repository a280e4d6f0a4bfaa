#include "demo/DemoLogList.h"

namespace quillbench {

wrenpost::TLogList& DemoLogList()
{
    static wrenpost::TLogList instance;
    return instance;
}

} // namespace quillbench
