#pragma once
// A server a test starts as its child ends with the test's process, also when that process
// crashes or is killed: the kernel sends the child SIGTERM as its parent goes. Without it a
// crashed test leaves its Apache or bus running, holding ports and files for the next run.
#include <QProcess>

#include <csignal>

#include <sys/prctl.h>

namespace skylark::testing {

inline void endsWithTest(QProcess& process) {
  process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
}

}  // namespace skylark::testing
