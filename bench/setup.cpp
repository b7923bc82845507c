// The account set-up's figures, against the benchmark's own loopback servers through the port
// map: detection by name and by MX (a loopback dnsmasq), probing when the first and when only the
// last encrypted rows answer, a silent port and Cancel, registration, Add to the first 50 rows of
// a 10,000-message INBOX, the set-up window's first paint and the longest main-thread block from
// Add to the main window; then the page animation, the Google sign-in, offline accounts and
// settings files (BenchSetupRest.h), and the import of the other editions (BenchEditionImport.h).
// Prints `name: value` lines; SKYLARK_BENCH_ONLY=editions runs the last alone.
#include "support/InstallKeyForTesting.h"
#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

#include "BenchImapAccount.h"
#include "BenchImapServer.h"
#include "BenchEditionImport.h"
#include "BenchSetupRest.h"
#include "accounts/AccountConnections.h"
#include "accounts/AccountServices.h"
#include "accounts/AccountsController.h"
#include "accounts/Dns.h"
#include "backends/imap/ImapAccountObject.h"
#include "model/FolderModel.h"
#include "platform/foundation/DataFolder.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SecretStoreFile.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/ui/KCheckBox.h"
#include "platform/ui/KPopUpButton.h"
#include "platform/ui/KTextField.h"
#include "settings/setup/AccountRegistration.h"
#include "settings/setup/AddAccountSetup.h"
#include "settings/setup/SetupForm.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

// The servers, certificates and ports of a run all derive from this one base, and the folder name
// carries it too, so runs with different bases share neither ports nor files. With a base of
// 20000, IMAP is on 20000, IMAPS on 20001, SMTP on 20030 and SMTPS on 20031.
const int kPortBase = benchPortBase(default_ports::kSetup);
const std::string kDir = "/tmp/skylark-test-servers-" + std::to_string(kPortBase);
const int kImap = kPortBase, kImaps = kPortBase + 1, kSmtp = kPortBase + 30, kSmtps = kPortBase + 31;
const int kClosed = kPortBase + 32;  // nothing listens there
const char* kUser = "user60";
const char* kPassword = "secret-user60";

// A sheet that is all defaults: the fields are already in the record.
struct QuietForm : SetupForm {
  void SynchFieldsToProvider() override {}
  void SynchProviderToFields() override {}
  void FirstGenericImap(const QString&) override {}
  qint64 selectedPopImapExchange() const override { return 0; }
  bool securityChosen(bool) const override { return false; }
  bool CanAdd() override { return true; }
  void AssignProgressField(const QString&) override {}
  void AssignEndPoint(const QString&) override {}
  void ShowEndPointUrl(bool) override {}
  void StartProgress() override {}
  void StopProgress() override {}
  void EnableDisableButtons(bool) override {}
  void HideFields(bool) override {}
  void EnableFields(bool) override {}
  void ShowExchange(bool) override {}
  bool SubscribeToCampaign() const override { return false; }
};

// Gives a new record on each call. The host is localhost in both directions and no port is set, so
// a probe starts from the standard ports and reaches the benchmark's servers only through a port
// map.
ProviderPtr record(const QString& mail) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGenericImap);
  p->setMail(mail);
  p->setUserName(QStringLiteral("Bench"));
  p->setRServer(QStringLiteral("localhost"));
  p->setSServer(QStringLiteral("localhost"));
  p->setRUser(QString::fromLatin1(kUser));
  p->setSUser(QString::fromLatin1(kUser));
  p->setRPswd(QString::fromLatin1(kPassword));
  p->setSPswd(QString::fromLatin1(kPassword));
  p->setRAuthType(QStringLiteral("NONE"));
  p->setSAuth(true);
  p->setSAuthType(QStringLiteral("PLAIN"));
  return p;
}

// The discovery holds a pointer to the form, so the form is declared first and destroyed last.
struct Probe {
  QuietForm form;
  std::unique_ptr<ServerDiscovery> d;
  // Each pair sends a standard port to a benchmark port: {993, kImaps} makes a try of 993 connect
  // to kImaps.
  explicit Probe(std::initializer_list<std::pair<int, int>> ports, std::function<qint64(const ProviderModel&)> type = {}) {
    ServerDiscovery::Hooks hooks;
    hooks.providerType = std::move(type);
    // The quiet sheet needs no main thread: the probe may run on any.
    hooks.onMain = [](const std::function<void()>& block) { block(); };
    d = std::make_unique<ServerDiscovery>(&form, std::make_shared<ServerSetupChecks>(), hooks);
    for (auto [from, to] : ports) d->portMap().map(from, to);
    d->setProvider(record(QStringLiteral("bench@example.org")));
    d->genericImapMode = true;
  }
  // Returns seconds, timing the provider look-up and the probe together. The time comes back
  // whatever the outcome, so callers check res before they trust it: 0 is taken as success, and -1
  // means PopulateProvider returned false and nothing was probed.
  double run(ProbeResult* out = nullptr) {
    const auto t = bench::Clock::now();
    ProbeResult r;
    if (d->PopulateProvider(false, {})) r = d->TestImapPopExchangeSmtp();
    else r.res = -1;
    if (out) *out = r;
    return since(t);
  }
};

// Mean over 2000 rounds in microseconds, so 0.05 s in total gives 25. Each round pays for a new
// discovery and record as well. A false from PopulateProvider spoils the whole figure and gives
// -1, the reverse of detectMxMs, where true is the failure.
double detectNamedUs() {
  QuietForm form;
  const int rounds = 2000;
  const auto t = bench::Clock::now();
  for (int i = 0; i < rounds; ++i) {
    ServerDiscovery d(&form, std::make_shared<ServerSetupChecks>(), {});
    d.setProvider(record(QStringLiteral("someone@gmail.com")));
    if (!d.PopulateProvider(false, {})) return -1;
  }
  return since(t) * 1e6 / rounds;
}

// Milliseconds for one look-up through the MX record, or -1 when dnsmasq is absent, does not stay
// up or the provider is not recognised. The record starts with localhost as its server, so finding
// imap.gmail.com there afterwards proves that detection replaced it.
double detectMxMs() {
  // Given a list of paths, Qt searches only those and not PATH.
  const QString exe = QStandardPaths::findExecutable(QStringLiteral("dnsmasq"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
  if (exe.isEmpty()) return -1;
  QProcess dns;
  const int port = kPortBase + 40;
  // In the foreground dnsmasq stays the child that QProcess watches and can terminate. The
  // system's configuration, hosts file and upstream servers are all shut out, so the answer for
  // corp.test comes from the mx-host option alone.
  dns.start(exe, {QStringLiteral("--keep-in-foreground"), QStringLiteral("--conf-file=/dev/null"), QStringLiteral("--no-resolv"),
                  QStringLiteral("--no-hosts"), QStringLiteral("--listen-address=127.0.0.1"), QStringLiteral("--bind-interfaces"),
                  QStringLiteral("--local=/test/"), QStringLiteral("--pid-file="),
                  QStringLiteral("--user=%1").arg(qEnvironmentVariable("USER", QStringLiteral("root"))),
                  QStringLiteral("--mx-host=corp.test,aspmx.l.google.com,10"), QStringLiteral("--port=%1").arg(port)});
  // The second wait is meant to time out: finishing within 400 ms means dnsmasq gave up, for
  // instance because the port was taken. Still running after that counts as ready.
  if (!dns.waitForStarted(5000) || dns.waitForFinished(400)) return -1;
  Dns::shared().setNameServer(QStringLiteral("127.0.0.1"), quint16(port));
  QuietForm form;
  // The first look-up: nothing of the domain is known yet.
  double best = -1;
  for (int i = 0; i < 1; ++i) {
    ServerDiscovery d(&form, std::make_shared<ServerSetupChecks>(), {});
    d.setProvider(record(QStringLiteral("someone@corp.test")));
    const auto t = bench::Clock::now();
    const bool probing = d.PopulateProvider(false, {});
    const double ms = since(t) * 1000;
    // Google-hosted by its MX: the server page with Google's hosts, no probe.
    if (probing || d.provider()->rServer() != QLatin1String("imap.gmail.com")) return -1;
    best = best < 0 ? ms : std::min(best, ms);
  }
  Dns::shared().setNameServer(QString());
  dns.terminate();
  dns.waitForFinished(3000);
  return best;
}

// Both in seconds; -1 stands for a figure that was not obtained.
struct Silent {
  double failSeconds = -1, cancelSeconds = -1;
};

Silent silentPort() {
  Silent s;
  // Nothing here answers the connections, so a client connects and then waits for a greeting that
  // does not come. That differs from kClosed, where the connection is refused at once.
  QTcpServer listener;
  if (!listener.listen(QHostAddress::LocalHost)) return s;
  const int port = listener.serverPort();
  {
    Probe pr({{993, port}, {143, port}});
    ProbeResult r;
    s.failSeconds = pr.run(&r);
    // Only a probe that ran and reported 1 counts as the failure being timed; any other result
    // discards the time.
    if (r.res != 1) s.failSeconds = -1;
  }
  {
    Probe pr({{993, port}, {143, port}});
    std::atomic<bool> done{false};
    // A plain variable is enough: the probe's thread writes it and this one reads it only after
    // join().
    bench::Clock::time_point end;
    std::thread t([&] {
      pr.run();
      end = bench::Clock::now();
      done = true;
    });
    // Gives the probe a second to get as far as waiting on the silent port. The figure then runs
    // from just before cancel() to the return of run() on the other thread.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto cancelled = bench::Clock::now();
    pr.d->cancelToken()->cancel();
    t.join();
    s.cancelSeconds = std::chrono::duration<double>(end - cancelled).count();
  }
  return s;
}

// The program's services over a data folder of the benchmark's own.
struct Services {
  // Members are destroyed in reverse order, so the folder is removed only after the registry and
  // the defaults kept in it are gone.
  QTemporaryDir dir;
  std::unique_ptr<UserDefaults> defaults;
  std::shared_ptr<AccountsController> registry;
  Services() {
    qputenv("SKYLARK_HOME", dir.path().toUtf8());
    defaults = std::make_unique<UserDefaults>(dir.filePath(QStringLiteral("defaults.ini")));
    AccountServices s;
    s.dataRoot = dir.path();
    s.generalFolder = dir.filePath(QStringLiteral("General"));
    s.secrets = std::make_shared<SecretStoreFile>(dir.filePath(QStringLiteral("General")));
    s.defaults = defaults.get();
    s.connections = std::make_shared<AccountConnections>(nullptr, std::chrono::milliseconds(0));
    // The services and the IMAP account type are installed before the registry is created and
    // shared, so both are in place from its first use.
    AccountServices::install(skylark::testing::installKeyForTesting(), std::move(s));
    ImapAccountObject::Install(skylark::testing::installKeyForTesting(), {std::make_shared<ImapSyncNeighbours>(), std::make_shared<ImapOperationNeighbours>()});
    registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
    AccountsController::setShared(skylark::testing::installKeyForTesting(), registry);
  }
  // The body runs before any member is destroyed, so the connections stop while the registry,
  // defaults and folder still exist.
  ~Services() {
    for (const AccountModelPtr& a : registry->RealAccounts()) a->StopConnections();
    ImapAccountObject::Uninstall(skylark::testing::installKeyForTesting());
    AccountsController::setShared(skylark::testing::installKeyForTesting(), nullptr);
  }
};

// Replaces the probe's own record with a separate address, so this account does not collide with
// the one flow() adds to the same registry.
double addToRegisteredMs(Services& services) {
  Probe pr({{993, kImaps}, {465, kSmtps}});
  pr.d->setProvider(record(QStringLiteral("registered@example.org")));
  ProbeResult r;
  pr.run(&r);
  if (r.res != 0) return -1;
  // The clock starts after the probe has succeeded, so only the registration itself is timed.
  const auto t = bench::Clock::now();
  const Registration reg = AccountRegistration::registerAccount(*services.registry, pr.d->acc());
  const double ms = since(t) * 1000;
  if (!reg || !reg.account->storeOpen()) return -1;
  // The account stays registered for the figures that follow, but without its connections running
  // beside them.
  reg.account->StopConnections();
  return ms;
}

// Names ending in Ms are milliseconds, those ending in S seconds. The -1 has two uses: it marks a
// step that was not reached, and it lets flow() record each step only the first time it is seen.
struct Flow {
  double paintMs = -1, firstRowsS = -1, stallMaxMs = -1, registeredS = -1, inboxS = -1, startedS = -1, loadedS = -1,
         poolS = -1;
};

// The whole set-up on screen (offscreen): open, type, Add, until the main window is asked for.
Flow flow(Services& services) {
  Flow f;
  // The hooks capture these by reference, so they are declared before the set-up that holds the
  // hooks and outlive it.
  std::atomic<bool> painted{false}, mainShown{false};
  bench::Clock::time_point opened, paintedAt;
  AddAccountSetup::Hooks hooks;
  hooks.registry = [&] { return services.registry; };
  hooks.showMainWindow = [&] { mainShown = true; };
  hooks.terminate = [] {};
  hooks.firstPaint = [&] {
    paintedAt = bench::Clock::now();
    painted = true;
  };
  AddAccountSetup setup = AddAccountSetup::make(std::move(hooks));
  opened = bench::Clock::now();
  setup.controller->ShowAddAccountFirstlaunch(true);
  MainQueue::shared()->pumpUntil([&] { return painted.load(); }, std::chrono::seconds(10));
  if (painted) f.paintMs = std::chrono::duration<double>(paintedAt - opened).count() * 1000;

  AddAccountView* sheet = setup.panels->sheet();
  sheet->nameField->setStringValue(QStringLiteral("Bench"));
  sheet->emailField->setStringValue(QStringLiteral("inbox@example.org"));
  sheet->pswdField->setStringValue(QString::fromLatin1(kPassword));
  // The server fields are filled after this step, so the benchmark's values are the last ones
  // written to them.
  setup.controller->ForwardLogin({});
  sheet->userFieldImap->setStringValue(QString::fromLatin1(kUser));
  sheet->emailFieldSmtp->setStringValue(QString::fromLatin1(kUser));
  sheet->pswdFieldSmtp->setStringValue(QString::fromLatin1(kPassword));
  sheet->imapField->setStringValue(QStringLiteral("localhost"));
  sheet->smtpField->setStringValue(QStringLiteral("localhost"));
  // There is no port map here: the benchmark's real ports are typed in as a user would type them.
  sheet->portField->setStringValue(QString::number(kImaps));
  sheet->portFieldSmtp->setStringValue(QString::number(kSmtps));
  sheet->imapBoxTlsImap->pickItemAtIndex(2);
  sheet->imapBoxTlsSmtp->pickItemAtIndex(2);
  sheet->tlsButtonSmtpAuth->setState(1);

  // The main thread's longest gap between two turns of a 1-ms timer.
  double stall = 0;
  auto last = bench::Clock::now();
  QTimer ticks;
  ticks.setInterval(1);
  // Ticks at 10, 11 and 61 ms give a stall of 50: whatever holds the main thread delays the next
  // tick by that long.
  QObject::connect(&ticks, &QTimer::timeout, [&] {
    const auto now = bench::Clock::now();
    stall = std::max(stall, std::chrono::duration<double>(now - last).count() * 1000);
    last = now;
  });
  ticks.start();
  // Reset right before Add, so the filling of the form is left out while the work done inside
  // Add() itself is counted.
  last = bench::Clock::now();
  const auto add = bench::Clock::now();
  sheet->Add();
  FolderPtr inbox;
  // The condition is evaluated again and again while the main queue runs, and doubles as the
  // recorder of the milestones. A time is therefore that of the first check that saw the step, not
  // of the step itself.
  MainQueue::shared()->pumpUntil(
      [&] {
        const AccountModelPtr a = services.registry->GetModelForMail(QStringLiteral("inbox@example.org"));
        if (a && f.registeredS < 0) f.registeredS = since(add);
        if (a && a->started() && f.startedS < 0) f.startedS = since(add);
        if (a && a->loaded() && f.loadedS < 0) f.loadedS = since(add);
        if (a && a->connQueue() && f.poolS < 0) f.poolS = since(add);
        if (a && !inbox) inbox = a->GetStandardFolder(kFolderInbox);
        if (inbox && f.inboxS < 0) f.inboxS = since(add);
        if (inbox && f.firstRowsS < 0 && inbox->Countx() >= 50) f.firstRowsS = since(add);
        // The rows and the main window may come in either order, so both are awaited, for up to 60
        // s.
        return f.firstRowsS >= 0 && mainShown.load();
      },
      std::chrono::seconds(60));
  ticks.stop();
  // The timer ran until the pump returned, so if the 50 rows came after the main window, the stall
  // covers that stretch too.
  if (mainShown) f.stallMaxMs = stall;
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Line buffering gets each figure out as soon as it is printed, even into a pipe, so a run that
  // dies midway still leaves the earlier ones.
  setvbuf(stdout, nullptr, _IOLBF, 0);
  // Qt picks its platform plugin while QApplication is constructed, so this must come first.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  // Taken before the servers are started, so this mode needs none of them.
  if (qEnvironmentVariable("SKYLARK_BENCH_ONLY") == QStringLiteral("editions")) {
    Services services;
    editions::run(services.registry);
    return 0;
  }
  if (runScript("start", kDir, kPortBase) != 0) {
    std::fprintf(stderr, "could not start the benchmark's servers\n");
    return 1;
  }
  // The loop body runs once and exists for its breaks: every failure after the start still reaches
  // the stop script, with status left at 1. Leaving the body also destroys the services, and with
  // them the connections, before the servers stop.
  int status = 1;
  do {
    // Registers the authority file from the servers' own folder before the first encrypted
    // connection is made.
    TlsVerifier::setAdditionalCaFile(QString::fromStdString(kDir + "/certs/ca.crt"));
    if (!fillMainMailbox(kDir, kImap, kUser, kPassword, 10000, 0, 0) ||
        !giveToDovecot(std::filesystem::path(kDir) / "mail/main" / kUser)) {
      std::fprintf(stderr, "could not write the mailbox\n");
      break;
    }
    // Done ahead of time so that the server's indexing of 10,000 messages does not count towards
    // the time to the first rows.
    if (!warmServerFolder(kImap, kUser, kPassword, QStringLiteral("INBOX"))) {
      std::fprintf(stderr, "could not have the server index the mailbox\n");
      break;
    }
    Services services;
    std::printf("detect_named_us: %.1f\n", detectNamedUs());
    std::printf("detect_mx_ms: %.2f\n", detectMxMs());
    {
      // An unmeasured run, so that one-time costs of the first probe stay out of the rounds below.
      Probe warm({{993, kImaps}, {465, kSmtps}});
      warm.run();
    }
    // The best of five rounds is kept, in seconds. If no round qualifies, the seed itself is
    // printed as 1000000000000.0, not the -1 used by other figures.
    double first = 1e9, lastRows = 1e9;
    for (int i = 0; i < 5; ++i) {
      Probe a({{993, kImaps}, {143, kImap}, {465, kSmtps}, {587, kSmtp}, {25, kSmtp}});
      ProbeResult r;
      const double s = a.run(&r);
      if (r.res == 0) first = std::min(first, s);
      // Only 143 and 25 lead to a server. The other rows are refused at once, so this measures the
      // walk through the rows and not timeouts.
      Probe b({{993, kClosed}, {143, kImap}, {465, kClosed}, {587, kClosed}, {25, kSmtp}});
      const double t = b.run(&r);
      // The provider ends up with the mapped ports, so comparing with kImap and kSmtp confirms
      // that the plain servers were the ones found.
      if (r.res == 0 && b.d->provider()->sPort() == kSmtp && b.d->provider()->rPort() == kImap) lastRows = std::min(lastRows, t);
    }
    std::printf("probe_first_try_ms: %.1f\n", first * 1000);
    std::printf("probe_last_try_ms: %.1f\n", lastRows * 1000);
    const Silent silent = silentPort();
    std::printf("probe_silent_port_s: %.2f\n", silent.failSeconds);
    std::printf("probe_cancel_s: %.3f\n", silent.cancelSeconds);
    std::printf("add_to_registered_ms: %.1f\n", addToRegisteredMs(services));
    const Flow f = flow(services);
    std::printf("setup_window_paint_ms: %.1f\n", f.paintMs);
    std::printf("add_to_first_rows_s: %.2f\n", f.firstRowsS);
    std::fprintf(stderr, "registered %.3f s, loaded %.3f s, pool %.3f s, INBOX listed %.3f s, connections started %.3f s\n",
                 f.registeredS, f.loadedS, f.poolS, f.inboxS, f.startedS);
    std::printf("setup_main_stall_max_ms: %.1f\n", f.stallMaxMs);
    const auto registry = [&] { return services.registry; };
    std::printf("page_anim_frame_p95_ms: %.2f\n", setuprest::pageAnimFrameP95Ms(registry));
    std::printf("oauth_redirect_to_registered_ms: %.1f\n", setuprest::oauthRedirectToRegisteredMs<QuietForm>(services.registry));
    std::printf("offline_done_ms: %.1f\n", setuprest::offlineDoneMs(services.registry));
    // Declared outside the callback so that the second set of services outlives settingsFiles().
    // Building it repoints SKYLARK_HOME, the installed services and the shared registry, while
    // services.registry remains the first one. It is destroyed before services, being declared
    // later.
    std::unique_ptr<Services> fresh;
    const setuprest::FileFigures files = setuprest::settingsFiles(services.registry, [&] {
      fresh = std::make_unique<Services>();
      return fresh->registry;
    });
    std::printf("export_20_accounts_ms: %.2f\n", files.export20Ms);
    std::printf("import_one_file_ms: %.1f\n", files.importOneMs);
    editions::run(services.registry);
    status = 0;
  } while (false);
  runScript("stop", kDir, kPortBase);
  return status;
}
