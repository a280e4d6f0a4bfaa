#include "EndsWithTest.h"

#include <QProcess>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace testsupport {

void EndsWithTest(QProcess& process)
{
    const pid_t test = getpid();
    process.setChildProcessModifier([test] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        // The test may have died between the fork and the request: then no signal would come.
        if (getppid() != test)
            _exit(1);
    });
}

} // namespace testsupport
