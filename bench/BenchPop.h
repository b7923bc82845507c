// What the POP benchmarks share: the test servers of the benchmark's port base, a Dovecot user's
// maildrop of the study's corpus (2 to 14 KB, every fiftieth with a 100-KB attachment) written
// once as files, and a POP account over a data folder of the benchmark's choice.
#pragma once

#include <QDir>
#include <QThread>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <memory>
#include <random>
#include <string>

#include "BenchImapServer.h"
#include "accounts/AccountTestSupport.h"
#include "backends/pop_local/PopAccount.h"
#include "model/FolderModel.h"
#include "model/MessageDetails.h"
#include "platform/mail/TlsVerifier.h"

namespace skylark::bench {

inline const int kPopPortBase = benchPortBase(default_ports::kPop);
inline const std::string kPopServersDir = "/tmp/skylark-test-servers-" + std::to_string(kPopPortBase);
inline int popPort() { return kPopPortBase + 2; }  // POP3 with STLS

// The benchmark's loopback servers for the run that made this, stopped on every way out of it
// (a start that failed half-way leaves some running too).
struct PopServers {
  bool started = runScript("start", kPopServersDir, kPopPortBase) == 0;
  PopServers() = default;
  PopServers(const PopServers&) = delete;
  PopServers& operator=(const PopServers&) = delete;
  ~PopServers() { (void)runScript("stop", kPopServersDir, kPopPortBase); }
};

// Message i of the corpus: a text body of 2 to 14 KB; every fiftieth carries 100 KB more.
inline std::string popCorpusMessage(int i) {
  std::mt19937 rng(uint32_t(i) * 2654435761u);
  const int size = 2048 + int(rng() % (12 * 1024));
  std::string m = "From: Sender " + std::to_string(i % 89) + " <sender" + std::to_string(i % 89) + "@example.org>\r\n";
  m += "To: Reader <reader@example.org>\r\nSubject: Corpus message " + std::to_string(i) + "\r\n";
  m += "Date: Mon, 3 Jun 2024 " + std::to_string(10 + (i / 3600) % 12) + ":" + std::to_string(10 + (i / 60) % 50) + ":" +
       std::to_string(10 + i % 50) + " +0200\r\n";
  m += "Message-ID: <corpus" + std::to_string(i) + "@example.org>\r\nMIME-Version: 1.0\r\n";
  std::string text;
  while (int(text.size()) < size) text += "Line " + std::to_string(text.size()) + " of a corpus message, to give it its size.\r\n";
  if (i % 50 != 0) return m + "Content-Type: text/plain; charset=utf-8\r\n\r\n" + text;
  std::string blob;
  while (blob.size() < 100 * 1024) blob += "QUJDREVGR0hJSktMTU5PUFFSU1RVVldYWVphYmNkZWZnaGlqa2xtbm9wcXJzdHV2d3h5ejAxMjM0NTY3\r\n";
  return m + "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n" + text +
         "--b\r\nContent-Type: application/octet-stream; name=\"a.bin\"\r\nContent-Transfer-Encoding: base64\r\n\r\n" + blob +
         "--b--\r\n";
}

// The user's maildrop as `count` corpus messages, written once (a mark tells a later run).
inline bool fillPopUser(const char* user, int count) {
  const std::filesystem::path home = std::filesystem::path(kPopServersDir) / "mail/main" / user;
  const std::filesystem::path box = home / "Maildir/INBOX";
  const std::filesystem::path mark = home / (".corpus-" + std::to_string(count));
  if (std::filesystem::exists(mark)) return true;
  std::error_code ec;
  std::filesystem::remove_all(home / "Maildir", ec);
  for (const char* sub : {"cur", "new", "tmp"}) std::filesystem::create_directories(box / sub, ec);
  for (int i = 1; i <= count; ++i) {
    std::ofstream out(box / "cur" / (std::to_string(1700000000 + i) + ".M" + std::to_string(i) + ".corpus:2,"), std::ios::binary);
    const std::string m = popCorpusMessage(i);
    out.write(m.data(), std::streamsize(m.size()));
    if (!out) return false;
  }
  std::ofstream(mark).put('\n');
  return giveToDovecot(home);
}

inline ProviderPtr popBenchProvider(const char* user) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderPop);
  p->setMail(QString::fromLatin1(user) + QStringLiteral("@example.org"));
  p->setRUser(QString::fromLatin1(user));
  p->setSUser(QString::fromLatin1(user));
  p->setRServer(QStringLiteral("localhost"));
  p->setSServer(QStringLiteral("localhost"));
  p->setRPort(popPort());
  p->setRTls(1);
  p->setCertificate(true);
  p->setRPswd(QStringLiteral("secret-") + QString::fromLatin1(user));
  p->setSPswd(QStringLiteral("secret-") + QString::fromLatin1(user));
  return p;
}

// The program's record builder, installed as the program installs it.
struct PopBenchRecords {
  PopBenchRecords() {
    ModelServices s = ModelServices::get();
    s.details = std::make_shared<MessageDetails>();
    ModelServices::install(skylark::testing::installKeyForTesting(), s);
  }
};

// The account's store made and loaded as a start loads it, then its folder set; false when that
// did not end.
inline bool createdAndLoaded(AccountModel& account) {
  if (!account.CreateAccount()) return false;
  std::promise<void> loaded;
  account.LoadAccount(false, [&loaded] { loaded.set_value(); });
  if (loaded.get_future().wait_for(std::chrono::minutes(5)) != std::future_status::ready) return false;
  account.UpdateAccFolders();
  return true;
}

// A POP account of the user over the environment's data folder, loaded as a start loads it.
inline std::shared_ptr<PopAccount> openPopAccount(const char* user) {
  TlsVerifier::setAdditionalCaFile(QString::fromStdString(kPopServersDir + "/certs/ca.crt"));
  auto account = std::make_shared<PopAccount>(std::make_shared<PopNeighbours>());
  account->setProvider(popBenchProvider(user));
  account->updateSettings([](AccountSettings& s) { s.inboxRefreshTimex = 0; });
  return createdAndLoaded(*account) ? account : nullptr;
}

inline double residentMb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  while (status >> key) {
    if (key == "VmRSS:") {
      double kb = 0;
      status >> kb;
      return kb / 1024.0;
    }
    std::getline(status, key);
  }
  return 0;
}

// Peak resident memory while `work` runs, sampled every 20 ms.
inline double peakResidentDuring(const std::function<void()>& work) {
  std::atomic<bool> done{false};
  std::atomic<double> peak{residentMb()};
  std::thread sampler([&] {
    while (!done.load()) {
      const double r = residentMb();
      if (r > peak.load()) peak.store(r);
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  work();
  done.store(true);
  sampler.join();
  return peak.load();
}

}  // namespace skylark::bench
