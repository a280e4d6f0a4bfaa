#pragma once

// A program a test starts ends with the test's process, even when that process dies without its
// tear-down: the kernel ends the child with SIGKILL (Linux's PR_SET_PDEATHSIG).

class QProcess;

namespace testsupport {

// Before process.start: the child asks to end with this process.
void EndsWithTest(QProcess& process);
// In a child right after fork(): the same for it; ends it at once when the parent already went.
void EndThisChildWithItsParent();

} // namespace testsupport
