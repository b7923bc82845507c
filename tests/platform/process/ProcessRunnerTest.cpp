// The runner over real children: what each case's child does and what the outcome must say,
// with the descriptors, environment and process group the child was given.
#include <gtest/gtest.h>

#include <QFile>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <functional>

#include "platform/process/ProcessRunner.h"
#include "support/WaitFor.h"

using namespace skylark;

namespace {

// Ended: no such process, or one ended and waiting for its new parent (whoever adopted it) to
// reap it.
bool processGone(pid_t pid) {
  // Signal 0 delivers nothing and only asks whether the pid exists. ESRCH alone means it is gone;
  // EPERM would mean a process is there but belongs to someone else, so any other result goes on
  // to /proc.
  if (::kill(pid, 0) != 0 && errno == ESRCH) return true;
  QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
  // The process can be reaped between the kill and this open; its stat file has then vanished with
  // it, which also counts as gone.
  if (!stat.open(QIODevice::ReadOnly)) return true;
  const QByteArray line = stat.readAll();
  // The program name stands in parentheses and may itself hold spaces or a ')', so the last one is
  // sought. In "42 (sh) Z 1" it is at index 6 and the state letter two further on, at 8.
  const qsizetype close = line.lastIndexOf(')');
  return close > 0 && line.mid(close + 2, 1) == "Z";
}

}  // namespace

// Each row is one call, run in turn against the same open descriptor and the same variable, so
// both must be in place before the first run and are taken away only after the last.
TEST(ProcessRunner, EachChildsOutcomeIsAValueAndTheChildLeavesNothingBehind) {
  // A descriptor of the program's that a careless spawn would hand on (no close-on-exec).
  const int leaked = ::open("/dev/null", O_RDONLY);
  // Numbers 0 to 2 are the child's own standard streams. Were the leaked descriptor one of them,
  // the child would find that number open in any case and its row would prove nothing.
  ASSERT_GT(leaked, 2);
  ::setenv("SKYLARK_RUNNER_SECRET", "do-not-pass", 1);

  struct Case {
    const char* name;
    ProcessCall call;
    // Exit statuses that count as success beside 0: with {1}, a child ending in 1 gives error code
    // 0 and exitStatus 1, while exit 3 with an empty list gives kErrorExit.
    QList<int> accepted;
    int errorCode;          // 0: none
    // The status of a child that exited by itself; -1 in the rows where it was stopped or never
    // started.
    int exitStatus;
    std::function<void(const ProcessOutcome&)> check;
  };
  auto call = [](QString program, QStringList arguments) {
    ProcessCall c;
    c.program = std::move(program);
    c.arguments = std::move(arguments);
    return c;
  };
  // The shell starts a second sleep in the background and prints its pid with $!, which is how the
  // check finds it later. Both sleep far longer than the limit, so the row ends only by the
  // runner's doing.
  ProcessCall slow = call(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("sleep 600 & echo $!; sleep 600")});
  slow.timeLimit = std::chrono::milliseconds(500);
  slow.graceAfterTerm = std::chrono::milliseconds(500);
  // 2097152 bytes are twice the 1 << 20 that the check expects to be kept, so the limit is met
  // while there is still output to come.
  ProcessCall loud = call(QStringLiteral("head"), {QStringLiteral("-c"), QStringLiteral("2097152"), QStringLiteral("/dev/zero")});
  ProcessCall env = call(QStringLiteral("env"), {});
  env.extraEnvironment = {QStringLiteral("SKYLARK_CHILD=1")};
  ProcessCall fed = call(QStringLiteral("cat"), {});
  // cat stops reading once its own output pipe is full (64 KiB by default on Linux), so a runner
  // that wrote all the input before it read anything would wait for cat while cat waits for it.
  fed.input = QByteArray(300'000, 'x');  // more than a pipe holds: written while read
  // In the first row the dollar sign and the semicolon must come back as typed: the arguments go
  // to the program as they are, with no shell to expand or split them.
  const Case cases[] = {
      {"echo", call(QStringLiteral("echo"), {QStringLiteral("hello"), QStringLiteral("$HOME; rm -rf /")}), {}, 0, 0,
       [](const ProcessOutcome& o) { EXPECT_EQ(o.output, QByteArray("hello $HOME; rm -rf /\n")); }},
      {"input", fed, {}, 0, 0, [](const ProcessOutcome& o) { EXPECT_EQ(o.output.size(), 300'000); }},
      {"past the limit, with a grandchild", slow, {}, ProcessRunner::kErrorTimedOut, -1,
       [](const ProcessOutcome& o) {
         EXPECT_TRUE(o.timedOut);
         const pid_t grandchild = pid_t(o.output.trimmed().toLongLong());
         // Output that is no number reads as 0, and kill with pid 0 addresses the caller's own
         // group, so it must not get as far as processGone.
         ASSERT_GT(grandchild, 1) << o.output.constData();
         // Polled, since the grandchild is not ours to wait for: it ends, and is reaped by whoever
         // adopted it, at a moment the runner's return does not fix.
         EXPECT_TRUE(skylark::testing::waitFor([&] { return processGone(grandchild); })) << "the grandchild lives on";
       }},
      {"2 MB of output", loud, {}, ProcessRunner::kErrorTooMuchOutput, -1,
       [](const ProcessOutcome& o) {
         EXPECT_TRUE(o.outputCut);
         EXPECT_EQ(o.output.size(), 1 << 20);
       }},
      {"a descriptor of the program", call(QStringLiteral("test"), {QStringLiteral("-e"), QStringLiteral("/proc/self/fd/%1").arg(leaked)}), {1},
       0, 1, {}},
      {"standard error is open", call(QStringLiteral("test"), {QStringLiteral("-e"), QStringLiteral("/proc/self/fd/2")}), {1}, 0, 0, {}},
      {"the environment", env, {}, 0, 0,
       [](const ProcessOutcome& o) {
         const QString text = QString::fromLocal8Bit(o.output);
         EXPECT_FALSE(text.contains(QStringLiteral("SKYLARK_RUNNER_SECRET"))) << text.toStdString();
         EXPECT_TRUE(text.contains(QStringLiteral("SKYLARK_CHILD=1\n")));
         // The list works by exclusion: a name that is neither the extra one, nor LC_ something,
         // nor in the default environment fails, whatever it is. For "LC_ALL=C" the name is the
         // part before the first '=', "LC_ALL".
         for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
           const QString name = line.section(QLatin1Char('='), 0, 0);
           EXPECT_TRUE(name == QStringLiteral("SKYLARK_CHILD") || name.startsWith(QStringLiteral("LC_")) ||
                       ProcessCall::defaultEnvironment().contains(name))
               << name.toStdString();
         }
       }},
      {"exit 3", call(QStringLiteral("sh"), {QStringLiteral("-c"), QStringLiteral("echo 'word list locked' >&2; exit 3")}), {},
       ProcessRunner::kErrorExit, 3,
       [](const ProcessOutcome& o) { EXPECT_TRUE(o.error.description.contains(QStringLiteral("word list locked"))) << o.error.description.toStdString(); }},
      {"a missing program", call(QStringLiteral("skylark-no-such-program"), {}), {}, ProcessRunner::kErrorNotFound, -1, {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    const ProcessOutcome o = ProcessRunner::run(k.call, k.accepted);
    EXPECT_EQ(o.error.code, k.errorCode) << o.error.description.toStdString();
    EXPECT_EQ(o.exitStatus, k.exitStatus);
    // Rows that end in {} hold an empty std::function, and calling one throws.
    if (k.check) k.check(o);
  }
  ::close(leaked);
  ::unsetenv("SKYLARK_RUNNER_SECRET");
}

TEST(ProcessRunner, TheChildRunsInAGroupOfItsOwn) {
  ProcessCall c;
  c.program = QStringLiteral("sh");
  // $$ is the shell's own pid, and "pgid=" with nothing after it prints the group without a
  // heading, so the output is one number.
  c.arguments = {QStringLiteral("-c"), QStringLiteral("ps -o pgid= -p $$")};
  const ProcessOutcome o = ProcessRunner::run(c);
  // Must come first: a failed run with no output would read as group 0, which differs from ours
  // and would pass.
  ASSERT_FALSE(o.error) << o.error.description.toStdString();
  EXPECT_NE(o.output.trimmed().toLongLong(), qint64(::getpgrp()));
}

// A launcher's call: the application it started, holding the pipes, outlives it and is not waited
// for; what the launcher wrote is read. Without the flag the same child's group ends with it.
TEST(ProcessRunner, ALaunchersApplicationOutlivesItAndIsNotWaitedFor) {
  for (const bool leave : {true, false}) {
    ProcessCall c;
    c.program = QStringLiteral("sh");
    // The background sleep inherits both pipes and holds them open for 30 seconds, so a runner
    // that reads to end of file would stay that long.
    c.arguments = {QStringLiteral("-c"), QStringLiteral("sleep 30 & echo $!; echo started >&2")};
    c.leaveStartedRunning = leave;
    const auto begun = std::chrono::steady_clock::now();
    const ProcessOutcome o = ProcessRunner::run(c);
    ASSERT_FALSE(o.error) << o.error.description.toStdString();
    // Ten seconds lies well between a prompt return and the 30 of the sleep, so a slow machine
    // does not fail it and a runner that waits does.
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(10)) << "the runner waited for the application";
    EXPECT_EQ(o.errors.trimmed(), QByteArray("started"));
    const pid_t started = pid_t(o.output.trimmed().toLongLong());
    // Guards the kill below: pid 0 would send SIGKILL to the test program's own group.
    ASSERT_GT(started, 0);
    if (leave) {
      EXPECT_FALSE(processGone(started)) << "the launched application was ended";
      ::kill(started, SIGKILL);
    }
    // Reached in both rounds: with the flag the SIGKILL above ends the sleep, without it the
    // runner has already done so.
    EXPECT_TRUE(skylark::testing::waitFor([&] { return processGone(started); }));
  }
}
