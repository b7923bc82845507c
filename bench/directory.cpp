// The directory client's limits against the test servers' slapd (tests/servers/start, its
// environment sourced from build/test-servers.env), on the program's own limits:
// - ldap_cancel_ms: a search held by the server (behind the delay proxy) cancelled as a newer text
//   does, until its lane has abandoned it on the server and is free again (median of five, each on
//   fresh connections; the limit is 100 ms);
// - ldap_stopped_server_ms: a sign-in to a server whose process is stopped (the kernel still
//   takes the connection, nothing ever answers) until it ends with its error (limit 5,500 ms);
// - sign_in_main_us: the main thread's part of a sign-in (the call that queues it, and the answer).
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchStats.h"
#include "platform/directory/LdapDirectory.h"
#include "platform/foundation/MainQueue.h"

using namespace skylark;
using namespace std::chrono_literals;

namespace {

using Wall = std::chrono::steady_clock;
double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

bool pumpUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = 30s) {
  return MainQueue::shared()->pumpUntil(condition, limit);
}

struct Proxy {
  QTemporaryDir dir;
  QProcess process;
  int port = 0;
  QByteArray seen;
  void setDelay(int delay) {
    QFile f(dir.filePath(QStringLiteral("delay")));
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write(QByteArray::number(delay));
  }
  bool start(int upstream) {
    setDelay(0);
    process.start(QStringLiteral("/usr/bin/python3"),
                  {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/delay_proxy.py"), QStringLiteral("--upstream"),
                   QStringLiteral("127.0.0.1:%1").arg(upstream), QStringLiteral("--delay-file"), dir.filePath(QStringLiteral("delay")),
                   QStringLiteral("--report")});
    if (!process.waitForStarted(10000) || !process.waitForReadyRead(10000)) return false;
    port = process.readLine().trimmed().mid(5).toInt();
    return port > 0;
  }
  bool holding() {
    process.waitForReadyRead(20);
    seen += process.readAllStandardOutput();
    const bool held = seen.contains("HELD");
    if (held) seen.clear();
    return held;
  }
  ~Proxy() {
    if (process.processId() > 0) ::kill(pid_t(process.processId()), SIGCONT);
    process.kill();
    process.waitForFinished(5000);
  }
};

LdapSettings settingsOver(int port) {
  LdapSettings s;
  s.server = QStringLiteral("ldaps://127.0.0.1:%1/%2").arg(port).arg(qEnvironmentVariable("SKYLARK_TEST_LDAP_BASE"));
  s.user = qEnvironmentVariable("SKYLARK_TEST_LDAP_BIND_DN");
  s.password = qEnvironmentVariable("SKYLARK_TEST_LDAP_BIND_PASSWORD");
  s.caFile = qEnvironmentVariable("SKYLARK_TEST_CA");
  return s;
}

std::shared_ptr<LdapDirectory> directoryOver(const LdapSettings& settings) {
  auto d = LdapDirectory::create([settings] { return LdapSettings::Loaded{settings, {}}; });
  d->reload();
  bool read = false;
  d->afterQueued([&] { read = true; });
  pumpUntil([&] { return read; });
  return d;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  const int ldaps = qEnvironmentVariableIntValue("SKYLARK_TEST_LDAPS_PORT");
  if (ldaps == 0 || !QFile::exists(qEnvironmentVariable("SKYLARK_TEST_CA"))) {
    std::printf("directory: skipped (no test directory described: start tests/servers/start and source build/test-servers.env)\n");
    return qEnvironmentVariable("CI") == QLatin1String("true") ? 1 : 0;
  }
  std::printf("ldap_tick_ms: %lld\n", static_cast<long long>(LdapConnection::Limits{}.tick.count()));

  std::vector<double> cancels;
  for (int round = 0; round < 5; ++round) {
    Proxy proxy;
    if (!proxy.start(ldaps)) return 1;
    auto d = directoryOver(settingsOver(proxy.port));
    bool warm = false;
    d->search(QStringLiteral("Quirin"), [&](QList<DirectoryPerson>) { warm = true; });
    if (!pumpUntil([&] { return warm; })) return 1;
    proxy.setDelay(60000);
    bool answered = false;
    const std::uint64_t id = d->search(QStringLiteral("Jo"), [&](QList<DirectoryPerson>) { answered = true; });
    if (!pumpUntil([&] { return proxy.holding(); })) return 1;
    const auto start = Wall::now();
    d->cancel(id);
    bool free = false;
    d->afterQueued([&] { free = true; });
    if (!pumpUntil([&] { return free; })) return 1;
    cancels.push_back(ms(Wall::now() - start));
    if (answered) std::printf("ldap_cancel: a cancelled search answered\n");
  }
  std::printf("ldap_cancel_ms: %.1f (limit 100)\n", bench::median(cancels));

  {
    Proxy stopped;
    if (!stopped.start(ldaps)) return 1;
    ::kill(pid_t(stopped.process.processId()), SIGSTOP);
    auto d = directoryOver({});
    bool done = false;
    Error error;
    const auto start = Wall::now();
    const auto mainStart = Wall::now();
    d->signIn(settingsOver(stopped.port), [](const LdapSettings&) { return Error(); }, [&](Error e) {
      done = true;
      error = e;
    });
    const double queued = ms(Wall::now() - mainStart);
    if (!pumpUntil([&] { return done; })) return 1;
    std::printf("ldap_stopped_server_ms: %.0f (limit 5500; %s)\n", ms(Wall::now() - start), qPrintable(error.description));
    std::printf("sign_in_main_queue_us: %.1f\n", queued * 1000);
  }

  // The main thread's part of a sign-in that binds: the call, then the answer's handling.
  {
    auto d = directoryOver({});
    std::vector<double> mainParts;
    for (int round = 0; round < 5; ++round) {
      bool done = false;
      double answerUs = 0;
      const auto start = Wall::now();
      d->signIn(settingsOver(ldaps), [](const LdapSettings&) { return Error(); }, [&](Error e) {
        const auto answerStart = Wall::now();
        if (!e.ok()) std::printf("sign_in: %s\n", qPrintable(e.description));
        done = true;
        answerUs = ms(Wall::now() - answerStart) * 1000;
      });
      const double callUs = ms(Wall::now() - start) * 1000;
      if (!pumpUntil([&] { return done; })) return 1;
      mainParts.push_back(callUs + answerUs);
    }
    std::printf("sign_in_main_us: %.1f (limit 500)\n", bench::median(mainParts));
  }
  return 0;
}
