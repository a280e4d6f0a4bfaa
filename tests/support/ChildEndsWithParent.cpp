#include "EndsWithTest.h"

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

void EndThisChildWithItsParent()
{
    const pid_t parent = getppid();
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // The parent may have died between the fork and the request: then no signal would come.
    if (getppid() != parent)
        _exit(1);
}

} // namespace testsupport
