// The POP download against the loopback Dovecot (user160: 10,000 messages of 2 to 14 KB, every
// fiftieth with 100 KB), in five rounds alternating with Python's poplib on the same user (STLS,
// UIDL, RETR each, a file per message): each round's msg/s and their ratio, the median ratio;
// then a pass over the same store with every message known; and the resident memory the
// download held above the store with its index loaded. Prints `name: value` lines.
#include <QCoreApplication>
#include <QTemporaryDir>

#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "BenchPop.h"
#include "BenchStats.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

constexpr const char* kUser = "user160";
constexpr int kMessages = 10000;
int kRounds = 5;  // `bench_pop_download [rounds]`

const char* kPoplib = R"(import os, poplib, ssl, sys, time
host, port, user, password, ca, out = sys.argv[1:7]
start = time.monotonic()
p = poplib.POP3(host, int(port))
p.stls(context=ssl.create_default_context(cafile=ca))
p.user(user)
p.pass_(password)
n = 0
for line in p.uidl()[1]:
    number, uid = line.split()
    lines = p.retr(int(number))[1]
    with open(os.path.join(out, uid.decode()), "wb") as f:
        f.write(b"\r\n".join(lines) + b"\r\n")
    n += 1
p.quit()
print(n, time.monotonic() - start)
)";

// Python's poplib over the same maildrop; msg/s, or 0 when it failed.
double poplibRate(const QString& script) {
  QTemporaryDir out;
  const std::string cmd = "python3 " + script.toStdString() + " localhost " + std::to_string(popPort()) + " " + kUser +
                          " secret-" + kUser + " " + kPopServersDir + "/certs/ca.crt " + out.path().toStdString();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return 0;
  int n = 0;
  double seconds = 0;
  const int got = std::fscanf(p, "%d %lf", &n, &seconds);
  pclose(p);
  return got == 2 && seconds > 0 ? n / seconds : 0;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  if (argc > 1) kRounds = std::max(1, std::atoi(argv[1]));
  const PopServers servers;
  if (!servers.started || !fillPopUser(kUser, kMessages)) {
    std::fprintf(stderr, "the test servers or the maildrop could not be made\n");
    return 2;
  }
  QTemporaryDir scripts;
  const QString script = scripts.filePath(QStringLiteral("poplib_download.py"));
  {
    QFile f(script);
    if (!f.open(QIODevice::WriteOnly)) return 2;
    f.write(kPoplib);
  }
  PopBenchRecords records;
  std::vector<double> ratios;
  double knownPass = 0, rssAbove = 0;
  for (int round = 1; round <= kRounds; ++round) {
    const double theirs = poplibRate(script);
    accountstest::AccountEnv env;
    auto account = openPopAccount(kUser);
    if (!account) return 3;
    const double base = residentMb();
    std::atomic<bool> running{true};
    std::atomic<double> peak{base};
    std::thread sampler([&] {
      while (running.load()) {
        peak = std::max(peak.load(), residentMb());
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    });
    const auto t0 = bench::Clock::now();
    const PopPassReport r = account->UpdatePop();
    const double seconds = since(t0);
    running = false;
    sampler.join();
    if (r.error || r.downloaded != kMessages) {
      std::fprintf(stderr, "round %d: %d downloaded, %s\n", round, r.downloaded, qPrintable(r.error.description));
      return 4;
    }
    const double ours = r.downloaded / seconds;
    std::printf("poplib_msgs_per_s_round_%d: %.0f\n", round, theirs);
    std::printf("pop_download_msgs_per_s_round_%d: %.0f\n", round, ours);
    std::printf("pop_download_ratio_round_%d: %.3f\n", round, theirs > 0 ? ours / theirs : 0.0);
    ratios.push_back(theirs > 0 ? ours / theirs : 0.0);
    // Above the store with its index loaded: what is resident once the download's own memory
    // went back (the allocator's free pages returned).
    malloc_trim(0);
    const double loaded = residentMb();
    std::printf("pop_download_rss_peak_above_start_mb_round_%d: %.1f\n", round, peak.load() - base);
    rssAbove = std::max(rssAbove, peak.load() - std::max(base, loaded));
    if (round == kRounds) {
      const auto t1 = bench::Clock::now();
      const PopPassReport known = account->UpdatePop();
      knownPass = since(t1);
      if (known.known != kMessages || known.downloaded != 0) return 5;
    }
    account->StopUpdate();
    (void)account->CloseDb();  // the round's folder goes with the environment
  }
  std::printf("pop_download_ratio_median: %.3f\n", median(ratios));
  std::printf("pop_known_pass_s: %.3f\n", knownPass);
  std::printf("pop_download_rss_above_store_mb: %.1f\n", rssAbove);
  return 0;
}
