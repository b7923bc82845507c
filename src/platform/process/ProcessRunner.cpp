// Running a child with posix_spawn: its own group, only descriptors 0 to 2, a clean environment,
// its output read under caps while its input is written, and the group ended at the limit.
#include "platform/process/ProcessRunner.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <tuple>
#include <vector>

#include "platform/foundation/BrokenPipe.h"

namespace skylark {

namespace {

using Clock = std::chrono::steady_clock;

// Owns one descriptor and closes it once. The value -1 means closed, which the loop in run also
// tests to see whether input is still being written. Copying is deleted because two owners would
// close the same number twice, and the second close could hit a descriptor opened in between.
struct Fd {
  int fd = -1;
  Fd() = default;
  explicit Fd(int f) : fd(f) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }
  void reset() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

Error failure(int code, const QString& text) { return Error(kSkylarkErrorDomain, code, text); }

QString program(const ProcessCall& call) { return QFileInfo(call.program).fileName(); }

std::vector<QByteArray> environmentOf(const ProcessCall& call) {
  const QProcessEnvironment here = QProcessEnvironment::systemEnvironment();
  std::vector<QByteArray> env;
  for (const QString& name : here.keys()) {
    bool keep = false;
    // A trailing star matches by prefix: "LC_*" keeps LC_ALL and LC_TIME, while "LANG" keeps only
    // LANG itself.
    for (const QString& wanted : call.keepEnvironment)
      keep = keep || (wanted.endsWith(QLatin1Char('*')) ? name.startsWith(wanted.chopped(1)) : name == wanted);
    if (keep) env.push_back((name + QLatin1Char('=') + here.value(name)).toLocal8Bit());
  }
  for (const QString& extra : call.extraEnvironment) env.push_back(extra.toLocal8Bit());
  return env;
}

void endGroup(pid_t group, int signal) {
  // The group outlives its leader while a grandchild is in it; ESRCH once every member is gone.
  if (group > 0) ::kill(-group, signal);
}

// Appends what `fd` has to `into` up to `most` bytes kept; false at its end.
bool drain(int fd, QByteArray& into, qint64 most, bool& cut) {
  char buffer[65536];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  if (n == 0) return false;
  // An interrupted or empty read leaves the stream open for another try; other errors count as its
  // end.
  if (n < 0) return errno == EINTR || errno == EAGAIN;
  // Reading goes on once the cap is reached and the surplus is dropped, since a child whose pipe
  // is full would block. With a cap of 100, 90 bytes held and 30 read, room is 10: ten bytes are
  // kept and cut is set. Exactly 10 read would fit without a cut.
  const qint64 room = std::max<qint64>(0, most - into.size());
  into.append(buffer, qsizetype(std::min<qint64>(room, n)));
  if (n > room) cut = true;
  return true;
}

// A launcher's child has ended: what it wrote before it did is read, as long as its pipes have
// more now; pipes what it started may hold are not waited on.
void readWhatIsLeft(const ProcessCall& call, int outFd, bool outOpen, int errFd, bool errOpen, ProcessOutcome& outcome, bool& errCut) {
  for (bool more = true; more;) {
    more = false;
    for (auto [fd, open, into, most, cut] : {std::tuple{outFd, &outOpen, &outcome.output, call.maxOutput, &outcome.outputCut},
                                             std::tuple{errFd, &errOpen, &outcome.errors, call.maxErrors, &errCut}}) {
      if (!*open) continue;
      pollfd one{fd, POLLIN, 0};
      // The zero timeout asks only what is there now. The read ends are blocking, so reading
      // without this test could wait on an application that holds the pipe open.
      if (::poll(&one, 1, 0) > 0 && (one.revents & POLLIN)) {
        const qsizetype before = into->size();
        *open = drain(fd, *into, most, *cut);
        // Another round needs a stream that grew and was not cut, so the caps bound this loop even
        // when a started application keeps writing.
        more = more || (*open && into->size() > before && !*cut);
      } else {
        *open = false;
      }
    }
  }
}

// What the ended child's outcome says went wrong, if anything: too much output, the time limit,
// a signal, or an exit status the caller does not accept (with the start of what it said).
Error outcomeError(const ProcessCall& call, const QList<int>& acceptedExits, int status, const ProcessOutcome& outcome) {
  const QString said = QString::fromLocal8Bit(outcome.errors.left(300)).trimmed();
  // The order of these tests matters. A child over its output cap or time limit is sent a signal
  // by run itself, so testing for a signal first would report the means instead of the reason.
  if (outcome.outputCut)
    return failure(ProcessRunner::kErrorTooMuchOutput, QStringLiteral("%1 printed more than %2 bytes").arg(program(call)).arg(call.maxOutput));
  if (outcome.timedOut)
    return failure(ProcessRunner::kErrorTimedOut,
                   QStringLiteral("%1 did not end within %2 s").arg(program(call)).arg(call.timeLimit.count() / 1000.0));
  if (WIFSIGNALED(status))
    return failure(ProcessRunner::kErrorSignal, QStringLiteral("%1 ended by signal %2").arg(program(call)).arg(WTERMSIG(status)));
  if (outcome.exitStatus != 0 && !acceptedExits.contains(outcome.exitStatus))
    return failure(ProcessRunner::kErrorExit, QStringLiteral("%1 exited with status %2%3")
                                                  .arg(program(call))
                                                  .arg(outcome.exitStatus)
                                                  .arg(said.isEmpty() ? QString() : QStringLiteral(": ") + said));
  return {};
}

}  // namespace

QStringList ProcessCall::defaultEnvironment() {
  return {QStringLiteral("PATH"), QStringLiteral("HOME"), QStringLiteral("LANG"), QStringLiteral("LC_*"), QStringLiteral("TZ"),
          QStringLiteral("XDG_RUNTIME_DIR"), QStringLiteral("XDG_DATA_HOME"), QStringLiteral("XDG_CONFIG_HOME"),
          QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("DISPLAY"), QStringLiteral("WAYLAND_DISPLAY")};
}

QString ProcessRunner::find(const QString& name) {
  // A name with a slash is taken as a path and PATH is not searched. The result is absolute in
  // both branches, because the child changes to its working folder before the program is executed
  // and a relative path would then point elsewhere.
  if (name.contains(QLatin1Char('/'))) {
    const QFileInfo file(name);
    return file.isFile() && file.isExecutable() ? file.absoluteFilePath() : QString();
  }
  for (const QString& folder : qEnvironmentVariable("PATH").split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    const QFileInfo file(QDir(folder).filePath(name));
    if (file.isFile() && file.isExecutable()) return file.absoluteFilePath();
  }
  return {};
}

ProcessOutcome ProcessRunner::run(const ProcessCall& call, const QList<int>& acceptedExits) {
  ProcessOutcome outcome;
  const QString path = find(call.program);
  if (path.isEmpty()) {
    outcome.error = failure(kErrorNotFound, QStringLiteral("%1 is not installed (not found on PATH)").arg(program(call)));
    return outcome;
  }
  // A child that closes its input early gives the writer EPIPE, never the program SIGPIPE.
  ignoreSigPipeOnce();
  int in[2], out[2], err[2];
  // Close-on-exec is set as the pipe is made, so a child started by another thread at that moment
  // does not keep a copy. A stray write end would keep the reader from ever seeing the end of the
  // output.
  if (::pipe2(in, O_CLOEXEC) != 0) return outcome.error = failure(kErrorNotStarted, QStringLiteral("no pipe")), outcome;
  Fd inRead(in[0]), inWrite(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return outcome.error = failure(kErrorNotStarted, QStringLiteral("no pipe")), outcome;
  Fd outRead(out[0]), outWrite(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return outcome.error = failure(kErrorNotStarted, QStringLiteral("no pipe")), outcome;
  Fd errRead(err[0]), errWrite(err[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The duplicates on 0, 1 and 2 do not carry the close-on-exec flag, so these three survive into
  // the new program.
  posix_spawn_file_actions_adddup2(&actions, inRead.fd, 0);
  posix_spawn_file_actions_adddup2(&actions, outWrite.fd, 1);
  posix_spawn_file_actions_adddup2(&actions, errWrite.fd, 2);
  // Nothing of the program's (its databases, sockets, the secret store) reaches the child.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  const QByteArray folder = call.workingFolder.toLocal8Bit();
  if (!folder.isEmpty()) posix_spawn_file_actions_addchdir_np(&actions, folder.constData());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // The signal mask and ignored signals are inherited across exec. The child therefore starts with
  // nothing blocked and default handling, including for SIGPIPE, which this program ignores.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // Zero makes the child the leader of a new group whose id is its own pid; the endGroup calls
  // below rely on that.
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  const QByteArray file = path.toLocal8Bit();
  // The argv pointers lead into these byte arrays, which must live until posix_spawn returns. The
  // first entry is the program's own path, and a null pointer ends the list; envStore and envp
  // work the same way.
  std::vector<QByteArray> argStore{file};
  for (const QString& a : call.arguments) argStore.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : argStore) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> envStore = environmentOf(call);
  std::vector<char*> envp;
  for (QByteArray& e : envStore) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, file.constData(), &actions, &attributes, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // The child has its own copies of these ends. If the write ends stayed open here, outRead and
  // errRead would never report their end and the loop below would not finish.
  inRead.reset();
  outWrite.reset();
  errWrite.reset();
  // posix_spawn returns the error number itself, so the message uses that value and not errno.
  if (spawned != 0) {
    outcome.error = failure(kErrorNotStarted, QStringLiteral("%1 could not be started: %2").arg(program(call), QString::fromLocal8Bit(strerror(spawned))));
    return outcome;
  }
  // This descriptor becomes readable when the child exits, which wakes poll at once. If it cannot
  // be had it is -1, and the loop asks waitpid at least every 50 ms or so instead.
  Fd pidFd(int(::syscall(SYS_pidfd_open, pid, 0)));
  ::fcntl(inWrite.fd, F_SETFL, O_NONBLOCK);
  if (call.input.isEmpty()) inWrite.reset();

  const auto start = Clock::now();
  const auto limit = start + call.timeLimit;
  // The maximum time point means that no SIGKILL is due.
  auto killAt = Clock::time_point::max();
  qint64 written = 0;
  bool exited = false, outOpen = true, errOpen = true, errCut = false;
  int status = 0;
  // Exit alone is not enough to stop: output may still lie in the pipes after the child is gone.
  while (!exited || outOpen || errOpen) {
    const auto now = Clock::now();
    // The group is ended in two steps. With the default 30 s limit and 2 s grace, SIGTERM goes out
    // at 30 s and SIGKILL at 32 s if the loop is still running; killAt then returns to the maximum
    // so that it is sent once.
    if (!outcome.timedOut && now >= limit) {
      outcome.timedOut = true;
      endGroup(pid, SIGTERM);
      killAt = now + call.graceAfterTerm;
    }
    if (now >= killAt) {
      endGroup(pid, SIGKILL);
      killAt = Clock::time_point::max();
    }
    std::vector<pollfd> fds;
    if (outOpen) fds.push_back({outRead.fd, POLLIN, 0});
    if (errOpen) fds.push_back({errRead.fd, POLLIN, 0});
    if (inWrite.fd >= 0) fds.push_back({inWrite.fd, POLLOUT, 0});
    if (!exited && pidFd.fd >= 0) fds.push_back({pidFd.fd, POLLIN, 0});
    const auto next = std::min(outcome.timedOut ? killAt : limit, now + std::chrono::milliseconds(pidFd.fd >= 0 ? 1000 : 50));
    // The conversion to milliseconds rounds down, so a remainder under 1 ms would become 0 and
    // make the loop spin; hence the minimum of 1.
    const int wait = int(std::max<qint64>(1, std::chrono::duration_cast<std::chrono::milliseconds>(next - now).count()));
    if (::poll(fds.data(), nfds_t(fds.size()), wait) < 0 && errno != EINTR) break;
    for (const pollfd& p : fds) {
      if (!p.revents) continue;
      if (p.fd == outRead.fd) {
        outOpen = drain(p.fd, outcome.output, call.maxOutput, outcome.outputCut);
        if (outcome.outputCut) {
          // More than the caller can take: the child is ended rather than read on.
          endGroup(pid, SIGKILL);
          outOpen = false;
        }
      } else if (p.fd == errRead.fd) {
        errOpen = drain(p.fd, outcome.errors, call.maxErrors, errCut);
      } else if (p.fd == inWrite.fd) {
        // The pipe is non-blocking and may take only part of the input, so each write resumes at
        // `written`. A child that closed its input gives EPIPE, which closes this end and is not
        // reported as an error.
        const ssize_t n = ::write(p.fd, call.input.constData() + written, size_t(call.input.size() - written));
        if (n > 0) written += n;
        if ((n < 0 && errno != EAGAIN && errno != EINTR) || written >= call.input.size()) inWrite.reset();
      }
    }
    if (!exited && (pidFd.fd < 0 || std::any_of(fds.begin(), fds.end(), [&](const pollfd& p) { return p.fd == pidFd.fd && p.revents; }))) {
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        exited = true;
        inWrite.reset();
        if (call.leaveStartedRunning) {
          // A launcher: what it started is the user's now.
          readWhatIsLeft(call, outRead.fd, outOpen, errRead.fd, errOpen, outcome, errCut);
          // The application may keep the write ends open for as long as it runs, so the loop must
          // not wait for their end.
          outOpen = errOpen = false;
        } else {
          // What the child left running in its group goes with it (it would hold the pipes open).
          endGroup(pid, SIGKILL);
        }
      }
    }
  }
  // Reached with the child still running only when poll failed and broke the loop. The child is
  // killed and then waited for, so that no zombie stays behind.
  if (!exited) {
    endGroup(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  // A child ended by a signal has no exit status, and the -1 stays.
  if (WIFEXITED(status)) outcome.exitStatus = WEXITSTATUS(status);
  if (const Error error = outcomeError(call, acceptedExits, status, outcome); !error.ok()) outcome.error = error;
  return outcome;
}

}  // namespace skylark
