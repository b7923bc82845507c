// Reads build/test-servers.env (KEY=VALUE lines written at configure time) into the environment.
#include "support/TestEnvironment.h"

#include <QFile>

#include <csignal>
#include <execinfo.h>
#include <unistd.h>

namespace skylark::testing {

namespace {

// A test process that crashes says where before it ends as it would have: its stack on stderr,
// which CTest keeps with the test's output (without it a crash reads "SegFault" and nothing more).
void crashed(int signal) {
  static const char head[] = "\n*** the test process crashed (signal ";
  (void)!::write(2, head, sizeof head - 1);
  char digits[4];
  int n = 0;
  for (int rest = signal; n < 3 && (n == 0 || rest > 0); rest /= 10) digits[n++] = char('0' + rest % 10);
  while (n > 0) (void)!::write(2, &digits[--n], 1);
  static const char tail[] = "); its stack:\n";
  (void)!::write(2, tail, sizeof tail - 1);
  void* frames[64];
  backtrace_symbols_fd(frames, backtrace(frames, 64), 2);
  std::signal(signal, SIG_DFL);
  std::raise(signal);
}

void sayWhereACrashHappens() {
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
  // The sanitizers report crashes themselves.
  void* warm[1];
  (void)backtrace(warm, 1);  // loads what backtrace needs now, not inside the handler
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(signal, crashed);
#endif
}

}  // namespace

void loadTestEnvironment() {
  sayWhereACrashHappens();
  // A main-thread wait aborts every test run, and the programs the tests launch, unless the
  // caller asked otherwise (SKYLARK_THREAD_FAULTS=log lists them all in one run).
  if (qEnvironmentVariableIsEmpty("SKYLARK_THREAD_FAULTS")) qputenv("SKYLARK_THREAD_FAULTS", "abort");
  if (qEnvironmentVariableIsEmpty("SKYLARK_TEST_DATA")) qputenv("SKYLARK_TEST_DATA", SKYLARK_TEST_DATA_DIR);
  // Desktop settings from memory, never the machine's dconf: the tests read no user's settings,
  // and no dconf thread reads the environment (with getenv, beside the tests' setenv, which can
  // crash) while a test points SKYLARK_HOME somewhere else.
  if (qEnvironmentVariableIsEmpty("GSETTINGS_BACKEND")) qputenv("GSETTINGS_BACKEND", "memory");
  QFile file(QStringLiteral(SKYLARK_TEST_ENV_FILE));
  if (!file.open(QIODevice::ReadOnly)) return;
  while (!file.atEnd()) {
    const QByteArray line = file.readLine().trimmed();
    const qsizetype eq = line.indexOf('=');
    if (eq <= 0) continue;
    const QByteArray key = line.left(eq);
    if (qEnvironmentVariableIsEmpty(key.constData())) qputenv(key.constData(), line.mid(eq + 1));
  }
}

}  // namespace skylark::testing
