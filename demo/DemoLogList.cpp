#include "demo/DemoLogList.h"

wrenpost::TLogList& DemoLogList()
{
    static wrenpost::TLogList instance;
    return instance;
}
