// Starting and ending one plug-in host process.
#include "plugins/HostSpawn.h"

#include <QLocalSocket>
#include <QProcess>
#include <QProcessEnvironment>

#include <csignal>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

namespace skylark {

namespace {

// The host's environment: what a plug-in needs to find the desktop and the user's tools, and
// nothing the program was started with beyond that (no data-folder override, no proxy secrets).
QProcessEnvironment cleanEnvironment() {
  const QProcessEnvironment mine = QProcessEnvironment::systemEnvironment();
  QProcessEnvironment env;
  static const char* kept[] = {"PATH", "HOME", "LANG", "TZ", "XDG_RUNTIME_DIR", "XDG_DATA_HOME", "XDG_CONFIG_HOME",
                               "DBUS_SESSION_BUS_ADDRESS", "DISPLAY", "WAYLAND_DISPLAY"};
  for (const char* name : kept)
    if (mine.contains(QLatin1String(name))) env.insert(QLatin1String(name), mine.value(QLatin1String(name)));
  for (const QString& name : mine.keys())
    if (name.startsWith(QLatin1String("LC_"))) env.insert(name, mine.value(name));
  env.insert(QStringLiteral("SKYLARK_PLUGIN_HOST"), QStringLiteral("1"));
  return env;
}

}  // namespace

QStringList HostSpawn::sandboxWrapper(const QString& pluginPath, const QString& dataFolder, bool network) {
  // Later binds lie over earlier ones: the plug-in and its folder stay reachable under the private /tmp.
  QStringList w{QStringLiteral("bwrap"),  QStringLiteral("--ro-bind"), QStringLiteral("/"),      QStringLiteral("/"),
                QStringLiteral("--dev"),  QStringLiteral("/dev"),      QStringLiteral("--proc"),  QStringLiteral("/proc"),
                QStringLiteral("--tmpfs"), QStringLiteral("/tmp"),     QStringLiteral("--ro-bind"), pluginPath,
                pluginPath,               QStringLiteral("--bind"),    dataFolder,                dataFolder,
                QStringLiteral("--unshare-ipc"), QStringLiteral("--unshare-uts"), QStringLiteral("--die-with-parent")};
  if (!network) w << QStringLiteral("--unshare-net");
  w << QStringLiteral("--");
  return w;
}

SpawnedHost HostSpawn::start(const QString& program, const QStringList& arguments, const QStringList& wrapper) {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return {};
  SpawnedHost host;
  host.socket = new QLocalSocket;
  host.socket->setSocketDescriptor(fds[0]);
  host.process = new QProcess;
  const QStringList own = QStringList{QStringLiteral("--fd"), QStringLiteral("3")} + arguments;
  if (wrapper.isEmpty()) {
    host.process->setProgram(program);
    host.process->setArguments(own);
  } else {
    host.process->setProgram(wrapper.first());
    host.process->setArguments(wrapper.mid(1) + QStringList{program} + own);
  }
  host.process->setProcessEnvironment(cleanEnvironment());
  host.process->setStandardInputFile(QProcess::nullDevice());
  host.process->setStandardOutputFile(QProcess::nullDevice());
  const int childFd = fds[1];
  host.process->setChildProcessModifier([childFd] {
    // Descriptor 3 is the host's socket; every other one the program holds (stores, sockets) is
    // closed before the plug-in's code could see it.
    if (childFd == 3) ::fcntl(3, F_SETFD, 0);
    else ::dup2(childFd, 3);
    ::close_range(4, ~0U, 0);
    ::setpgid(0, 0);
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  });
  host.process->start();
  ::close(childFd);
  return host;
}

void HostSpawn::kill(QProcess* process, bool reap) {
  if (!process) return;
  if (process->state() == QProcess::NotRunning) {
    if (reap) delete process;
    else process->deleteLater();
    return;
  }
  ::kill(-pid_t(process->processId()), SIGKILL);
  if (reap) {
    process->waitForFinished(2000);
    delete process;
  } else {
    QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
  }
}

}  // namespace skylark
