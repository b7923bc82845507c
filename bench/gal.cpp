// The global address list's search over the loopback EWS stand-in (tests/servers/ews_server.py):
// a search of "da" through the controller until its rows are in, against the EWS client's bare
// ResolveNames of the same text over the same kind of connection (best of ten, interleaved); two
// accounts, one of them 2 s slow, against the slow account alone; and how long a newer text takes
// to end the older text's request in flight. Wall time.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>
#include <vector>

#include "BenchEwsServer.h"
#include "BenchStats.h"
#include "backends/exchange/ews/EwsConnection.h"
#include "backends/exchange/ews/EwsDirectory.h"
#include "contacts/directory/GalController.h"
#include "contacts/store/AddressStore.h"
#include "platform/foundation/MainQueue.h"

using namespace skylark;
using namespace skylark::bench;
using namespace std::chrono_literals;

namespace {

constexpr int kRounds = 10;

struct Bench {
  EwsServer server;
  std::shared_ptr<http::HttpEngine> engine = http::HttpEngine::create();
  ews::EwsEndpoint endpoint(const QString& mode) const {
    ews::EwsEndpoint e;
    e.url = server.url(mode);
    e.user = QStringLiteral("CORP\\alice");
    e.password = QStringLiteral("alice-secret");
    e.mail = QStringLiteral("alice@corp.example.com");
    e.timeoutSeconds = 10;
    return e;
  }
  std::shared_ptr<ews::EwsDirectory> directory(const QString& account, const QString& mode) {
    auto policy = std::make_shared<ews::EwsAuthPolicy>();
    return ews::EwsDirectory::create(account, [this, policy, e = endpoint(mode)](Error*) {
      return std::make_shared<ews::EwsTransport>(engine, policy, e);
    });
  }
};

bool pumpUntil(const std::function<bool()>& done) { return MainQueue::shared()->pumpUntil(done, 30s); }

double searchSeconds(GalController& gal, const QString& text) {
  QElapsedTimer t;
  t.start();
  gal.ReloadForSearch(text);
  if (!pumpUntil([&] { return gal.running() == 0; })) return 1e9;
  return double(t.nsecsElapsed()) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  Bench b;
  if (!b.server.start()) {
    std::fprintf(stderr, "gal: the EWS stand-in did not start\n");
    return 1;
  }
  QTemporaryDir dir;
  AddressStore::Options o;
  o.folder = dir.path();
  const auto store = AddressStore::open(std::move(o));
  QList<std::shared_ptr<ews::ExchangeDirectory>> directories{b.directory(QStringLiteral("alice@corp.example.com"), QString())};
  GalController::Ports p;
  p.directories = [&] { return directories; };
  p.store = store;
  const auto gal = GalController::create(std::move(p));

  // Each bare call on a transport of its own, as each search has its own connection.
  auto policy = std::make_shared<ews::EwsAuthPolicy>();
  std::vector<double> bare, through;
  for (int i = 0; i < kRounds + 1; ++i) {
    QElapsedTimer t;
    t.start();
    ews::EwsConnection connection(std::make_shared<ews::EwsTransport>(b.engine, policy, b.endpoint(QString())));
    Error error;
    const auto found = connection.resolveNames(QStringLiteral("da"), &error);
    const double bareSeconds = double(t.nsecsElapsed()) / 1e9;
    const double galSeconds = searchSeconds(*gal, i % 2 ? QStringLiteral("da") : QStringLiteral("da "));
    if (error || !found || found->size() != 2 || gal->rowCount() != 2) {
      std::fprintf(stderr, "gal: the search did not find the two people\n");
      return 1;
    }
    if (i == 0) continue;  // the first round opens the connections
    bare.push_back(bareSeconds);
    through.push_back(galSeconds);
  }
  std::printf("gal_bare_resolve_ms: %.2f\n", best(bare) * 1000);
  std::printf("gal_search_ms: %.2f\n", best(through) * 1000);
  std::printf("gal_search_ratio: %.3f\n", best(through) / best(bare));

  // One account 2 s slow, alone and beside a fast one.
  std::vector<double> alone, beside;
  for (int i = 0; i < 3; ++i) {
    directories = {b.directory(QStringLiteral("slow@corp.example.com"), QStringLiteral("slow"))};
    alone.push_back(searchSeconds(*gal, QStringLiteral("da") + QString(i + 1, u' ')));
    directories = {b.directory(QStringLiteral("slow@corp.example.com"), QStringLiteral("slow")),
                   b.directory(QStringLiteral("fast@partner.example.net"), QStringLiteral("other"))};
    beside.push_back(searchSeconds(*gal, QStringLiteral("da") + QString(i + 2, u' ')));
  }
  std::printf("gal_slow_alone_ms: %.1f\n", best(alone) * 1000);
  std::printf("gal_two_accounts_ms: %.1f\n", best(beside) * 1000);
  std::printf("gal_two_accounts_ratio: %.3f\n", best(beside) / best(alone));

  // A newer text while the slow server holds the older one's answer: until that request ended.
  std::vector<double> cancel;
  for (int i = 0; i < 5; ++i) {
    auto slow = b.directory(QStringLiteral("slow@corp.example.com"), QStringLiteral("slow"));
    directories = {slow};
    gal->ReloadForSearch(QStringLiteral("dan") + QString(i, u' '));
    // The request is out once its connection has signed in; half a second is well past that.
    QElapsedTimer wait;
    wait.start();
    pumpUntil([&] { return wait.elapsed() > 500; });
    directories = {};
    QElapsedTimer t;
    t.start();
    gal->ReloadForSearch(QStringLiteral("newer"));
    if (!pumpUntil([&] { return slow->running() == 0; })) return 1;
    cancel.push_back(double(t.nsecsElapsed()) / 1e6);
  }
  std::printf("gal_cancel_ms: %.2f\n", median(cancel));
  return 0;
}
