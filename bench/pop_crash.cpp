// Crash safety of the POP download, run by hand (minutes, not for the test run): a child
// downloads the maildrop of user161 (1,000 corpus messages) into a store, then lets them leave the
// server (first seen three days back, one day on the server), and is killed with SIGKILL 1 to 3
// times a run, at random moments or at the fixed points of a download (after the commit with the
// file still staged, just before the server deletions); a last child goes to the end. Then the
// store must hold every message of the maildrop once with the server's bytes, nothing staged, no
// file without a row, and the server must have deleted nothing whose file is not here.
// 20 runs by default (`bench_pop_crash [runs]`); prints `crash_runs:` and `crash_failures:`.
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QSet>
#include <QTemporaryDir>

#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>

#include "BenchPop.h"
#include "backends/pop_local/PopMessageFiles.h"
#include "platform/mail/POPSession.h"
#include "store/DbConnection.h"
#include "store/DbQuill.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr const char* kUser = "user161";
constexpr int kMessages = 1000;

QByteArray digest(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// The moment named by POP_CRASH_AT ("committed:N" or "dele:1") kills the child the N-th time.
std::string gMoment;
int gCountdown = 0;
void dieAt(const char* moment) {
  if (gMoment == moment && --gCountdown == 0) ::kill(::getpid(), SIGKILL);
}

// ---- The child: the download, then the deletions, on the store under `root` ----

int child(const QString& root) {
  if (const char* at = std::getenv("POP_CRASH_AT")) {
    const std::string spec = at;
    gMoment = spec.substr(0, spec.find(':'));
    gCountdown = std::atoi(spec.substr(spec.find(':') + 1).c_str());
    PopMessageFiles::setFaultPointForTesting(dieAt);
  }
  PopBenchRecords records;
  accountstest::AccountEnv env;
  env.install([&](AccountServices& s) { s.dataRoot = root; });
  auto account = openPopAccount(kUser);
  if (!account) return 3;
  const PopPassReport down = account->UpdatePop();
  if (down.error) {
    std::fprintf(stderr, "child: the download failed: %s\n", qPrintable(down.error.description));
    return 4;
  }
  account->store()->dbData()->inDatabase([](DbConnection* db) {
    if (db) (void)db->executeUpdate(QStringLiteral("update PopUidl set firstSeen = firstSeen - 3 * 86400 where state = 0"));  // checked below
  });
  account->updateSettings([](AccountSettings& s) { s.popDeleteTime = 1; });
  const PopPassReport gone = account->UpdatePop();
  if (gone.error) {
    std::fprintf(stderr, "child: the deletion pass failed: %s\n", qPrintable(gone.error.description));
    return 5;
  }
  account->StopUpdate();
  return account->CloseDb() ? 6 : 0;
}

// ---- The checks, in the parent ----

int serverCount() {
  POPSession pop;
  pop.setHostname(QStringLiteral("localhost"));
  pop.setPort(unsigned(popPort()));
  pop.setConnectionType(kConnectionTypeStartTLS);
  pop.setUsername(QString::fromLatin1(kUser));
  pop.setPassword(QStringLiteral("secret-") + QString::fromLatin1(kUser));
  QList<POPMessageInfo> list;
  if (pop.fetchMessages(&list)) return -1;
  pop.disconnect();
  return int(list.size());
}

bool refill() {
  const std::filesystem::path home = std::filesystem::path(kPopServersDir) / "mail/main" / kUser;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(home, ec))
    if (e.path().filename().string().rfind(".corpus-", 0) == 0) std::filesystem::remove(e.path(), ec);
  return fillPopUser(kUser, kMessages);
}

QString checkStore(const QString& root) {
  PopBenchRecords records;
  accountstest::AccountEnv env;
  env.install([&](AccountServices& s) { s.dataRoot = root; });
  auto account = openPopAccount(kUser);
  if (!account) return QStringLiteral("the store does not open");
  QSet<QByteArray> wanted;
  for (int i = 1; i <= kMessages; ++i) wanted.insert(digest(QByteArray::fromStdString(popCorpusMessage(i))));
  const auto files = account->files();
  QString why;
  QSet<qint64> rows;
  QSet<QByteArray> seen;
  for (const LightModelPtr& m : account->GetStandardFolder(kFolderInbox)->Messages()) {
    rows.insert(m->rowid());
    const auto bytes = files->GetRfcLm(*m);
    if (!bytes) {
      why += QStringLiteral(" row %1 has no file;").arg(m->rowid());
      continue;
    }
    const QByteArray d = digest(*bytes);
    if (!wanted.contains(d)) why += QStringLiteral(" row %1 holds other bytes;").arg(m->rowid());
    if (seen.contains(d)) why += QStringLiteral(" row %1 doubles a message;").arg(m->rowid());
    seen.insert(d);
  }
  if (seen.size() != wanted.size()) why += QStringLiteral(" %1 of %2 messages here;").arg(seen.size()).arg(wanted.size());
  const QStringList staged = QDir(files->stagingFolder()).entryList(QDir::Files | QDir::Hidden);
  if (!staged.isEmpty()) why += QStringLiteral(" files left staged (%1);").arg(staged.join(u' ').left(200));
  QDirIterator it(files->root(), {QStringLiteral("*.eml")}, QDir::Files, QDirIterator::Subdirectories);
  while (it.hasNext()) {
    QString name = QFileInfo(it.next()).completeBaseName();
    if (!rows.contains(name.toLongLong())) why += QStringLiteral(" file %1 without a row;").arg(name);
  }
  // What left the server is here: every message is, so the server may keep none.
  const int left = serverCount();
  if (left != 0) why += QStringLiteral(" %1 left on the server;").arg(left);
  account->StopUpdate();
  (void)account->CloseDb();  // read only
  return why;
}

pid_t spawnChild(const QString& root, const std::string& at) {
  if (at.empty()) unsetenv("POP_CRASH_AT");
  else setenv("POP_CRASH_AT", at.c_str(), 1);
  return spawnSelf("--child", root.toStdString());
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc == 3 && std::string(argv[1]) == "--child") return child(QString::fromLocal8Bit(argv[2]));
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 20;
  const PopServers servers;
  if (!servers.started) return 2;
  std::mt19937 rng(20261228);
  int failures = 0;
  for (int run = 1; run <= runs; ++run) {
    if (!refill()) return 2;
    QTemporaryDir root;
    const int kills = 1 + int(rng() % 3);
    QString exits;
    for (int k = 0; k < kills; ++k) {
      // Every fourth run dies at the fixed points; the others at random moments.
      std::string at;
      if (run % 4 == 1) at = "committed:" + std::to_string(1 + rng() % kMessages);
      if (run % 4 == 2 && k == 0) at = "dele:1";
      const pid_t pid = spawnChild(root.path(), at);
      if (pid < 0) return 2;
      if (at.empty()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30 + rng() % 1500));
        ::kill(pid, SIGKILL);
      }
      exits += QStringLiteral(" %1%2").arg(waitExit(pid)).arg(at.empty() ? QString() : QStringLiteral("@") + QString::fromStdString(at));
    }
    const int last = waitExit(spawnChild(root.path(), {}));
    QString why = last == 0 ? checkStore(root.path()) : QStringLiteral(" the last child ended with %1;").arg(last);
    std::fprintf(stderr, "run %d: children ended%s, then %d\n", run, qPrintable(exits), last);
    if (!why.isEmpty()) {
      ++failures;
      std::fprintf(stderr, "run %d (%d kills):%s\n", run, kills, qPrintable(why));
    }
  }
  std::printf("crash_runs: %d\n", runs);
  std::printf("crash_failures: %d\n", failures);
  return 0;
}
