// The set-up's other figures: a frame of the animated page change, a Google sign-in from the
// loopback redirect to the account registered (against the OAuth stand-in), an offline account
// from Done to registered, the export of 20 accounts and the import of one opened settings file.
#pragma once

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <thread>
#include <vector>

#include "BenchStats.h"
#include "accounts/AccountsController.h"
#include "accounts/GoogleOAuth.h"
#include "app/logic/Dialogs.h"
#include "app/logic/OpenedFiles.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/KAnimator.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "settings/setup/AccountImporter.h"
#include "settings/setup/AddAccountSetup.h"
#include "settings/setup/AddLocalView.h"
#include "settings/setup/SetupWindows.h"

namespace skylark::bench::setuprest {

using Clock = std::chrono::steady_clock;
inline double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// Takes its vector by value, so sorting leaves the caller's samples in their order. The index is
// cut down to a whole number: 50 samples give 47.5, so v[47], the 48th smallest, with two slower
// ones above it. An empty vector gives -1, the value the figures here use for a failed
// measurement.
inline double p95(std::vector<double> v) {
  if (v.empty()) return -1;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(double(v.size()) * 0.95))];
}

// A frame: the animator brought to the present (the window's height and the 23 fades), then the
// window painted. Ten page changes, about 24 frames each.
inline double pageAnimFrameP95Ms(const std::function<std::shared_ptr<AccountsController>()>& registry) {
  AddAccountSetup::Hooks h;
  h.registry = registry;
  h.showMainWindow = [] {};
  h.terminate = [] {};
  AddAccountSetup setup = AddAccountSetup::make(std::move(h));
  setup.controller->ShowAddAccountFirstlaunch(false);
  // The condition never holds, so this runs the main queue for the full 200 ms and lets the
  // opening work finish before the first page change is timed.
  MainQueue::shared()->pumpUntil([] { return false; }, std::chrono::milliseconds(200));
  Panel* window = setup.panels->loginWindow();
  std::vector<double> frames, ticks;
  for (int i = 0; i < 10; ++i) {
    // Even turns enlarge to status 2 and odd turns collapse to status 1, so each turn starts from
    // the state the one before it left and really changes the page.
    const int target = i % 2 == 0 ? 2 : 1;
    if (target == 2) setup.controller->Enlarge({});
    else setup.controller->CollapseWithBlock({});
    const auto start = Clock::now();
    // The loop runs by time and not by a count: 450 ms at 16.7 ms a turn is at most 27 frames, and
    // the work in each turn brings that down.
    while (msSince(start) < 450) {
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
      // Taken after the sleep, so the wait between frames is not counted. Both lists measure from
      // this point: ticks stops after the animator, frames after the painting too, so a frame
      // includes its tick.
      const auto t = Clock::now();
      KAnimator::shared().tick();
      ticks.push_back(msSince(t));
      window->repaint();
      frames.push_back(msSince(t));
    }
    // The completion blocks given above are empty, so the end of the change is seen by polling the
    // status. A change that has not arrived within two more seconds spoils the whole figure, since
    // the next turn would start from the wrong page.
    MainQueue::shared()->pumpUntil([&] { return setup.controller->windowStatus() == target; }, std::chrono::seconds(2));
    if (setup.controller->windowStatus() != target) return -1;
  }
  // What the animation itself costs, apart from painting the window.
  std::fprintf(stderr, "page frames: the animator's share p95 %.2f ms of %zu frames\n", p95(ticks), frames.size());
  return p95(frames);
}

// The OAuth stand-in on a free port.
class OAuthStandIn {
 public:
  // Blocks until the child has printed its first line. Port 0 goes to the script, and the port in
  // use is read back from that line: "PORT 43127" gives 43127. A failed start, a timeout or a
  // different line leaves port_ at 0, which running() reports as false.
  OAuthStandIn() {
    // Errors of the script go straight to the benchmark's own stderr, which leaves its stdout for
    // the port line.
    process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process_.start(QStandardPaths::findExecutable(QStringLiteral("python3")),
                   {QStringLiteral(SKYLARK_SOURCE_DIR "/tests/servers/oauth_server.py"), QStringLiteral("--port"), QStringLiteral("0")});
    if (!process_.waitForStarted(5000) || !process_.waitForReadyRead(10000)) return;
    const QByteArray line = process_.readLine().trimmed();
    if (line.startsWith("PORT ")) port_ = line.mid(5).toInt();
  }
  ~OAuthStandIn() {
    // Killed and then waited for, because a QProcess must not be destroyed while its child still
    // runs.
    process_.kill();
    process_.waitForFinished(3000);
  }
  bool running() const { return port_ > 0; }
  // Usable once running() is true; before that the addresses would carry port 0.
  OAuthConfig config() const {
    const auto url = [this](const char* path) { return QStringLiteral("http://127.0.0.1:%1%2").arg(port_).arg(QLatin1String(path)); };
    OAuthConfig c;
    c.authorizationEndpoint = url("/authorize");
    c.tokenEndpoint = url("/token");
    c.profileEndpoint = url("/profile");
    c.clientId = QStringLiteral("bench-client.apps.example");
    c.clientSecret = QStringLiteral("bench-secret");
    return c;
  }

 private:
  QProcess process_;
  int port_ = 0;
};

// The user's browser: takes the consent page's redirect and, noting the moment, sends it on.
class RedirectingBrowser : public UrlOpener {
 public:
  // Requests to the loopback servers must go direct, even where the system has a proxy set.
  RedirectingBrowser() { nam_.setProxy(QNetworkProxy::NoProxy); }
  // Returns at once. The redirect is handled in the finished signal, so it needs the caller to
  // keep the event loop turning.
  bool openUrl(const QUrl& url) override {
    QNetworkRequest request(url);
    // Qt would otherwise be free to follow the redirect itself, and the moment it arrives could
    // not be noted.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* consent = nam_.get(request);
    QObject::connect(consent, &QNetworkReply::finished, &nam_, [this, consent] {
      consent->deleteLater();
      const QUrl target = consent->header(QNetworkRequest::LocationHeader).toUrl();
      // Noted before the request goes back, so the figure includes its delivery to the listener.
      redirectedAt = Clock::now();
      redirected = true;
      QNetworkReply* back = nam_.get(QNetworkRequest(target));
      QObject::connect(back, &QNetworkReply::finished, back, &QObject::deleteLater);
    });
    return true;
  }
  // Holds this sign-in's moment only while redirected is true; the measuring loop clears that flag
  // before each round.
  Clock::time_point redirectedAt;
  bool redirected = false;

 private:
  QNetworkAccessManager nam_;
};

// Windows that do nothing but click the sign-in link of an alert.
struct LinkWindows : SetupWindows {
  // Not owned: it points at the form of the current round, which must outlive the controller's use
  // of it.
  SetupForm* form = nullptr;
  SetupForm* open() override { return form; }
  void setPage(int) override {}
  void flip() override {}
  void hideAddWindow() override {}
  void hideLoadingWindow() override {}
  bool isShowing() const override { return false; }
  void setCoverTitle(const QString&) override {}
  void startCoverSpinner() override {}
  void stopCoverSpinner() override {}
  void setCoverImage(const QImage&) override {}
  void showAlert(const Alert& a, std::function<void(int)> done) override {
    // An alert with a link gets the click and its done is not called; one without a link is
    // answered with button 0.
    if (a.linkAction) a.linkAction();
    else if (done) done(0);
  }
  bool confirmClearText(const QString&, qint64) override { return false; }
  void showMainWindow() override {}
  void terminate() override {}
};

// From the redirect reaching the loopback listener to the account registered (Gmail test failed,
// link clicked, token taken); five sign-ins, the best.
template <class Form>
double oauthRedirectToRegisteredMs(const std::shared_ptr<AccountsController>& registry) {
  OAuthStandIn server;
  if (!server.running()) return -1;
  auto browser = std::make_shared<RedirectingBrowser>();
  // Installed once before the loop, as the shared object serves all five sign-ins with the same
  // server and browser.
  GoogleOAuth::shared().install({server.config(), browser, nullptr});
  struct FailingChecks : SetupChecks {
    // Every probe fails with a filled-in error, which brings up the alert whose link starts the
    // sign-in.
    bool run(ProbeCheck, const std::shared_ptr<AccountModel>&, Error* e, const std::shared_ptr<CancelToken>&) override {
      *e = Error(QStringLiteral("Bench"), 1, QStringLiteral("Invalid credentials"));
      return false;
    }
    std::shared_ptr<AutodiscoverSearch> autodiscover(const std::shared_ptr<AccountModel>&) override {
      return std::make_shared<FixedAutodiscoverSearch>([](const QString&) { return autodiscoverNotFound({}); });
    }
  };
  double best = -1;
  for (int i = 0; i < 5; ++i) {
    Form form;
    auto windows = std::make_shared<LinkWindows>();
    windows->form = &form;
    // A new address each round: the registry keeps the earlier accounts, and a repeated one would
    // be found at once and end the wait before any sign-in.
    const QString mail = QStringLiteral("signin%1@gmail.com").arg(i);
    AddAccountController::Services s;
    s.windows = windows;
    s.registry = [registry] { return registry; };
    s.checks = std::make_shared<FailingChecks>();
    s.providerType = [](const ProviderModel&) { return kProviderGmail; };
    // No deliberate waits, so they do not count in the figure.
    s.shortWait = s.longWait = std::chrono::milliseconds(0);
    s.usageEvent = [](const QString&) {};
    // The account is registered but not started, so the measurement ends at registration.
    s.start = [](const AccountModelPtr&) {};
    auto controller = AddAccountController::create(std::move(s));
    controller->ShowAddAccountFirstlaunch(false);
    controller->provider()->setMail(mail);
    controller->provider()->setUserName(QStringLiteral("Bench"));
    controller->provider()->setRPswd(QStringLiteral("x"));
    // Cleared before Add, so that the check after the wait proves a redirect of this round.
    browser->redirected = false;
    controller->Add();
    MainQueue::shared()->pumpUntil([&] { return registry->GetModelForMail(mail) != nullptr; }, std::chrono::seconds(20));
    if (!registry->GetModelForMail(mail) || !browser->redirected) return -1;
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - browser->redirectedAt).count();
    best = best < 0 ? ms : std::min(best, ms);
  }
  GoogleOAuth::shared().reset();
  return best;
}

// Done pressed to the offline account registered (and started); five accounts, the median.
inline double offlineDoneMs(const std::shared_ptr<AccountsController>& registry) {
  std::vector<double> runs;
  for (int i = 0; i < 5; ++i) {
    bool added = false;
    AddLocalView::Delegate d;
    d.registry = [registry] { return registry; };
    // Called on success; after an error the flag stays false and the wait below runs out its ten
    // seconds.
    d.added = [&](const Registration&) { added = true; };
    d.postError = [](const QString& e) { std::fprintf(stderr, "offline: %s\n", qPrintable(e)); };
    // The QPointer turns null when the panel is destroyed, which is how the end of the round knows
    // it is gone.
    QPointer<Panel> panel = AddLocalView::ShowLocalAccount(d);
    auto* view = static_cast<AddLocalView*>(panel->contentView());
    view->nameField->setStringValue(QStringLiteral("Offline%1").arg(i));
    const auto t = Clock::now();
    view->Done();
    MainQueue::shared()->pumpUntil([&] { return added; }, std::chrono::seconds(10));
    if (!added) {
      std::fprintf(stderr, "offline account %d not added\n", i);
      return -1;
    }
    runs.push_back(msSince(t));
    // Untimed: the old panel gets up to two seconds to go away before the next one opens.
    MainQueue::shared()->pumpUntil([&] { return !panel; }, std::chrono::seconds(2));
  }
  std::sort(runs.begin(), runs.end());
  // Of five sorted runs this is index 2, the third smallest.
  return runs[runs.size() / 2];
}

// Dialogs that answer every question with its first button.
struct YesDialogs : Dialogs {
  void runModal(const AlertRequest&) override {}
  int runAlert(const AlertSpec&) override { return 0; }
  void beginSheet(const AlertSpec&, const WindowRef&, std::function<void(int)> done) override {
    // Answered before beginSheet returns, so no wait for a user enters the import's time.
    if (done) done(0);
  }
  QString chooseFolder(const QString&, const QString&) override { return {}; }
  QString saveFile(const QString&, const QString&) override { return {}; }
  QStringList openFiles(const QString&, const QString&, bool) override { return {}; }
  PanelId runModalPanel(const PanelRequest&, bool, const QString&) override { return 0; }
  PanelId beginSheetPanel(const PanelRequest&, const WindowRef*) override { return 0; }
  void endModalPanel(PanelId) override {}
  void endSheetPanel(PanelId) override {}
};

// The two figures stand or fall separately: -1 marks one not reached, and an early return keeps
// what was measured before it.
struct FileFigures {
  double export20Ms = -1, importOneMs = -1;
};

// 20 registered accounts written to a folder (the best of five), and one of their files opened,
// confirmed, registered and its store made, on an empty registry over its own data folder.
inline FileFigures settingsFiles(const std::shared_ptr<AccountsController>& registry,
                                 const std::function<std::shared_ptr<AccountsController>()>& emptyRegistry) {
  FileFigures f;
  for (int i = 0; i < 20; ++i) {
    auto p = ProviderModel::init();
    p->setKeyProvider(kProviderGenericImap);
    p->setMail(QStringLiteral("export%1@example.org").arg(i));
    p->setRServer(QStringLiteral("imap.example.org"));
    p->setSServer(QStringLiteral("smtp.example.org"));
    if (!AccountRegistration::registerAccount(*registry, AccountModel::AccountWithCreateUserWithProvider(p), {})) return f;
  }
  AccountImporter::Services s;
  s.registry = [registry] { return registry; };
  AccountImporter exporter(std::move(s));
  QString file;
  for (int i = 0; i < 5; ++i) {
    // A fresh folder each round, made before the clock starts and deleted with its files when the
    // round ends.
    QTemporaryDir out;
    const auto t = Clock::now();
    const AccountImporter::Exported written = exporter.exportAccountsToPath(out.path());
    const double ms = msSince(t);
    if (written.written.size() < 20) return f;
    // Other figures' accounts are written too: the bar counts the 20 of this one.
    f.export20Ms = f.export20Ms < 0 ? ms : std::min(f.export20Ms, ms);
    if (i == 0) {
      // The first round's file is copied out because its folder is about to be deleted.
      // QFile::copy does not overwrite, so a leftover from an earlier run is removed first.
      file = QDir::tempPath() + QStringLiteral("/bench-import.sls");
      QFile::remove(file);
      QFile::copy(out.filePath(QStringLiteral("export0@example.org.sls")), file);
    }
  }
  const auto target = emptyRegistry();
  AccountImporter::Services t;
  t.registry = [target] { return target; };
  // Loading the account is what opens its store, which the check after the import asks for.
  t.start = [](const AccountModelPtr& a) { a->LoadAccount(false, {}); };
  auto importer = std::make_shared<AccountImporter>(std::move(t));
  OpenedFiles::Hooks h;
  h.dialogs = std::make_shared<YesDialogs>();
  h.importAccount = [importer](const AccountModelPtr& a) {
    // No registered account means a refusal and becomes an error; the default Error stands for
    // success.
    return importer->importAccounts({a}, false).registered.isEmpty() ? Error(QStringLiteral("Bench"), 1, QStringLiteral("refused")) : Error();
  };
  OpenedFiles files(h);
  const auto start = Clock::now();
  const bool ok = files.openFile(file);
  const double ms = msSince(start);
  // Looked up after the clock has stopped. The time counts only if the file opened, the account is
  // registered and its store is open.
  const AccountModelPtr imported = target->GetModelForMail(QStringLiteral("export0@example.org"));
  if (ok && imported && imported->storeOpen()) f.importOneMs = ms;
  else std::fprintf(stderr, "import: opened %d, registered %d, store %d\n", ok, bool(imported), imported && imported->storeOpen());
  QFile::remove(file);
  return f;
}

}  // namespace skylark::bench::setuprest
