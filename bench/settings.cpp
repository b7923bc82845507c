// The account settings' costs, each against its anchor in the same run: the Accounts pane with
// 50 accounts (first opening, a refresh that finds the rows as shown, one in which every row
// changed, one row's drawing) against a bare window with one label
// and a label's drawing; the order pass after one move against one stored record; the edit sheet
// (six tabs built and refreshed) against the bare window; the main thread's share of a save
// against the whole save; and the User tab's IMAP test against the same check run bare, on the
// benchmark's own loopback servers; the Mapping tab's rebuild over 1,000 folders against twelve
// pop-ups each filled with its own list, and its rebuilds under 100 folder notices in a second;
// the More tab's refresh against the bare window, and a new fetch span's clearing of the fetched
// markers of 1,000 folders in a real store, off the main thread, against one stored record; the
// local account's sheet against the IMAP one, the rebuild sheet's drawing against a label's, the
// Account Sharing list's reload against the Accounts pane's refresh, and the main thread's share
// of a 10,000-file import drawn in its sheet against the whole import.
#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QDir>
#include <QFile>
#include <QPainter>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <vector>

#include "BenchImapServer.h"
#include "BenchStats.h"
#include "accounts/AccountTestSupport.h"
#include "accounts/AccountsController.h"
#include "accounts/ServerChecks.h"
#include "platform/foundation/ConcurrentQueue.h"
#include "platform/foundation/MainQueue.h"
#include "platform/mail/TlsVerifier.h"
#include "platform/ui/KLabel.h"
#include "platform/ui/KWindow.h"
#include "platform/ui/Panel.h"
#include "settings/accounts/AccountConfigView.h"
#include "settings/accounts/AccountMangeView.h"
#include "settings/accounts/AccountOrder.h"
#include "settings/accounts/AccountRightView.h"
#include "settings/accounts/AdvancedTab.h"
#include "settings/accounts/ConfigController.h"
#include "settings/accounts/MappingTab.h"
#include "settings/accounts/MoreTab.h"
#include "settings/accounts/LocalImportView.h"
#include "settings/accounts/RebuildView.h"
#include "settings/accounts/SharingAccountView.h"
#include "BenchPop.h"
#include "backends/pop_local/LocalAccount.h"
#include "model/ModelServices.h"
#include "store/FolderRows.h"
#include "accounts/AccountServices.h"
#include "model/FolderModel.h"
#include "platform/ui/KPopUpButton.h"
#include "support/InstallKeyForTesting.h"

using namespace skylark;
using namespace skylark::bench;

namespace {

double msSince(const QElapsedTimer& t) { return double(t.nsecsElapsed()) / 1e6; }

// The times of `rounds` runs, in milliseconds.
std::vector<double> timed(int rounds, const std::function<void()>& run) {
  std::vector<double> out;
  for (int round = 0; round < rounds; ++round) {
    QElapsedTimer t;
    t.start();
    run();
    out.push_back(msSince(t));
  }
  return out;
}

void paint(QWidget& w) {
  w.show();
  (void)w.grab();
  QCoreApplication::processEvents();
}

const int kServerBase = benchPortBase(default_ports::kSettings);
const std::string kServersDir = "/tmp/skylark-test-servers-" + std::to_string(kServerBase);
constexpr const char* kUser = "user154";

ProviderPtr loopback(const QString& mail) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGenericImap);
  p->setMail(mail);
  p->setUserName(QStringLiteral("Bench"));
  p->setRServer(QStringLiteral("localhost"));
  p->setRPort(kServerBase + 1);  // IMAPS
  p->setRTls(2);
  p->setRUser(QString::fromLatin1(kUser));
  p->setRPswd(QStringLiteral("secret-") + QString::fromLatin1(kUser));
  p->setSServer(QStringLiteral("localhost"));
  p->setSPort(kServerBase + 31);  // SMTPS
  p->setSTls(2);
  p->setSAuth(true);
  p->setSUser(QString::fromLatin1(kUser));
  p->setSPswd(QStringLiteral("secret-") + QString::fromLatin1(kUser));
  p->setCertificate(true);
  return p;
}

}  // namespace

int main(int argc, char** argv) {
  setvbuf(stdout, nullptr, _IOLBF, 0);
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  accountstest::AccountEnv env;
  const auto registry = AccountsController::create(skylark::testing::installKeyForTesting(), false);
  for (int i = 0; i < 50; ++i) {
    auto p = accountstest::imapProvider(QStringLiteral("bench%1@example.org").arg(i));
    (void)registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(p));
  }
  const QList<AccountModelPtr> accounts = registry->RealAccountsWithDisabled();
  AccountsPanePorts ports;
  // Set: every row's title changes at each read, so every row is made again.
  bool changing = false, flip = false;
  ports.rows = [&] {
    QList<AccountsPaneRow> out;
    flip = changing && !flip;
    for (const auto& a : registry->RealAccountsWithDisabled())
      out << AccountsPaneRow{a->rowid(), a->provider()->userName() + (flip ? QStringLiteral(" ") : QString()), a->mail(), a->enabled(), false};
    return out;
  };

  // Anchor: a bare window with one label, first paint.
  std::vector<double> bare, panes, refreshes, rebuilds;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer t;
    t.start();
    KWindow w;
    w.contentView()->addSubview(new KLabel(QRectF(20, 20, 200, 20)));
    w.resize(600, 480);
    paint(w);
    bare.push_back(msSince(t));
  }
  std::printf("bare_window_paint_ms: %.3f\n", median(bare));
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer t;
    t.start();
    KWindow w;
    auto* pane = new AccountConfigView(ports);
    w.contentView()->addSubview(pane);
    w.resize(600, 480);
    paint(w);
    panes.push_back(msSince(t));
    for (int i = 0; i < 10; ++i) {
      QElapsedTimer r;
      r.start();
      pane->Refresh();
      refreshes.push_back(msSince(r));
    }
    changing = true;
    for (int i = 0; i < 10; ++i) {
      QElapsedTimer r;
      r.start();
      pane->Refresh();
      rebuilds.push_back(msSince(r));
    }
    changing = false;
  }
  std::printf("accounts_pane_open_ms: %.3f\n", median(panes));
  std::printf("accounts_refresh_50_ms: %.3f\n", median(refreshes));
  std::printf("accounts_rebuild_50_ms: %.3f\n", median(rebuilds));

  // One row's drawing against one label's, into the same image.
  {
    AccountConfigView pane(ports);
    pane.resize(600, 480);
    QWidget* row = pane.findChild<QWidget*>(QStringLiteral("AccountRow_bench0@example.org"));
    KLabel label(QRectF(0, 0, 200, 18));
    label.setStringValue(QStringLiteral("bench0@example.org"));
    QImage image(600, 45, QImage::Format_ARGB32_Premultiplied);
    const auto drawUs = [&](QWidget* w) {
      std::vector<double> v;
      for (int i = 0; i < 200; ++i) {
        QElapsedTimer t;
        t.start();
        w->render(&image);
        v.push_back(double(t.nsecsElapsed()) / 1e3);
      }
      return median(v);
    };
    std::printf("label_draw_us: %.3f\n", drawUs(&label));
    std::printf("account_row_draw_us: %.3f\n", row ? drawUs(row) : -1.0);
  }

  // The order pass after one move, on a worker, against one stored record.
  {
    std::vector<double> one, pass;
    // On the same background queue as the pass: its threads yield to everything else.
    for (int i = 0; i < 20; ++i) {
      double ms = 0;
      ConcurrentQueue::global(QueuePriority::Background)->sync([&] {
        QElapsedTimer t;
        t.start();
        (void)registry->UpdateAccountModel(accounts[i], false);
        ms = msSince(t);
      });
      one.push_back(ms);
    }
    AccountOrder::Ports p;
    p.store = [&](const AccountModelPtr& a) { return registry->UpdateAccountModel(a, false); };
    QList<AccountModelPtr> list = accounts;
    (void)AccountOrder::save(list, p);
    for (int round = 0; round < 10; ++round) {
      const auto order = AccountOrder::drop(int(list.size()), 0, 3, false, false);
      QList<AccountModelPtr> next;
      for (int i : *order) next << list[i];
      list = next;
      double ms = 0;
      ConcurrentQueue::global(QueuePriority::Background)->sync([&] {
        QElapsedTimer t;
        t.start();
        (void)AccountOrder::save(list, p);
        ms = msSince(t);
      });
      pass.push_back(ms);
    }
    std::printf("store_one_record_background_ms: %.3f\n", median(one));
    std::printf("save_order_50_ms: %.3f\n", median(pass));
  }

  // The edit sheet: six tabs built and refreshed, first paint; then the main thread's share of a
  // save whose servers did not change.
  auto config = std::make_shared<ConfigController>();
  config->selectedConfigAcc().set(accounts.first());
  AccountSheetPorts sheetPorts;
  sheetPorts.worker = ConcurrentQueue::global(QueuePriority::Background);
  sheetPorts.registry = [&] { return registry; };
  sheetPorts.check = [](const ProviderPtr&, bool, Error*) { return true; };
  {
    std::vector<double> opens, mains, wholes;
    for (int round = 0; round < 5; ++round) {
      QElapsedTimer t;
      t.start();
      QPointer<Panel> panel = AccountMangeView::showAccountPanel(config, accounts.first(), sheetPorts, nullptr);
      auto* view = static_cast<AccountMangeView*>(panel->contentView());
      (void)MainQueue::shared()->pumpUntil([&] { return view->rightView()->refreshCount() >= 1; }, std::chrono::seconds(10));
      (void)panel->grab();
      opens.push_back(msSince(t));
      (void)MainQueue::shared()->pumpUntil([&] { return view->rightView()->advTab()->passwordsRead(); }, std::chrono::seconds(10));
      QElapsedTimer whole;
      whole.start();
      const double cpu0 = threadCpuSeconds();
      view->Save();
      (void)MainQueue::shared()->pumpUntil([&] { return !config->showingAccountPanel(); }, std::chrono::seconds(30));
      mains.push_back((threadCpuSeconds() - cpu0) * 1000);
      wholes.push_back(msSince(whole));
      QCoreApplication::processEvents();
      delete panel.data();
    }
    std::printf("edit_sheet_open_ms: %.3f\n", median(opens));
    std::printf("save_provider_whole_ms: %.3f\n", median(wholes));
    std::printf("save_provider_main_ms: %.3f\n", median(mains));
  }

  // The Mapping tab over 1,000 folders: one rebuild of the twelve pop-ups from their shared list,
  // against twelve pop-ups each filled with its own copy of the same items.
  {
    auto p = accountstest::imapProvider(QStringLiteral("mapping@example.org"));
    const auto account = AccountModel::AccountWithCreateUserWithProvider(p);
    for (int i = 0; i < 1000; ++i) {
      auto f = FolderModel::init();
      f->setRowid(i + 1);
      f->setName(QStringLiteral("Folder %1").arg(i, 4, 10, QLatin1Char('0')));
      f->setStandardFolderid(i < 5 ? i + 1 : 0);
      f->setAcc(std::static_pointer_cast<FolderAccount>(account));
      account->AddAccFolder(f);
    }
    auto config = std::make_shared<ConfigController>();
    config->selectedConfigAcc().set(account);
    AccountSheetPorts sheetPorts;
    sheetPorts.worker = ConcurrentQueue::global(QueuePriority::Background);
    KWindow w;
    auto* tab = new MappingTab(QRectF(0, 0, 520, 420), config, sheetPorts);
    w.contentView()->addSubview(tab);
    w.resize(600, 480);
    paint(w);
    const std::vector<double> shared = timed(7, [tab] { tab->Refresh(); });
    std::vector<double> separate;
    const QList<KPopUpItem> items = tab->items()->items();
    std::vector<KPopUpButton*> own;
    for (int i = 0; i < 12; ++i) {
      own.push_back(new KPopUpButton(QRectF(0, 0, 140, 30)));
      w.contentView()->addSubview(own.back());
    }
    for (int round = 0; round < 7; ++round) {
      QElapsedTimer t;
      t.start();
      for (KPopUpButton* b : own) b->setItems(items);
      separate.push_back(msSince(t));
    }
    std::printf("mapping_twelve_own_lists_1000_ms: %.3f\n", median(separate));
    std::printf("mapping_refresh_1000_ms: %.3f\n", median(shared));
    // 100 folder notices in one second.
    const int before = tab->rebuilds();
    QElapsedTimer second;
    second.start();
    for (int i = 0; i < 100; ++i) {
      NotificationCenter::defaultCenter().post(Notification(kFoldersUpdated));
      (void)MainQueue::shared()->pumpUntil([&] { return second.elapsed() >= (i + 1) * 10; }, std::chrono::milliseconds(20));
    }
    std::printf("mapping_rebuilds_per_100_notices: %d\n", tab->rebuilds() - before);
  }

  // The More tab: one refresh of an IMAP account, and a new fetch span over 1,000 stored folders
  // (the markers cleared on the worker), from the choice until the worker has ended.
  {
    auto p = accountstest::imapProvider(QStringLiteral("more@example.org"));
    const auto account = AccountModel::AccountWithCreateUserWithProvider(p);
    account->CreateAccount();
    const bool added = registry->AddModel(account);
    const Error opened = added && !account->storeOpen() ? account->OpenStore() : Error();
    if (!added || opened) {
      std::printf("more_refresh_ms: n/a (the account's store could not be made: %s)\n",
                  qPrintable(added ? opened.description : account->lastFolderError().description + registry->lastError().description));
    } else {
      QList<FolderListEntry> entries;
      for (int i = 0; i < 1000; ++i) entries.append({QStringLiteral("Folder %1").arg(i, 4, 10, QLatin1Char('0')), true});
      for (const FolderPtr& f : account->store()->folders().AddFoldersDbFolderModelImap(entries)) {
        f->setAcc(std::static_pointer_cast<FolderAccount>(account));
        account->AddAccFolder(f);
      }
      auto config = std::make_shared<ConfigController>();
      config->selectedConfigAcc().set(account);
      AccountSheetPorts sheetPorts;
      sheetPorts.worker = ConcurrentQueue::global(QueuePriority::Background);
      sheetPorts.registry = [registry] { return registry; };
      KWindow w;
      auto* tab = new MoreTab(QRectF(0, 0, 520, 430), config, sheetPorts);
      w.contentView()->addSubview(tab);
      w.resize(600, 480);
      paint(w);
      std::printf("more_refresh_ms: %.3f\n", median(timed(7, [tab] { tab->Refresh(); })));
      std::vector<double> spans;
      const QList<KPopUpItem> spanItems = tab->popFetchTime->items();
      for (int round = 0; round < 5; ++round) {
        for (const FolderPtr& f : account->AllRealImapFolders()) f->setFetched(1);
        QElapsedTimer t;
        t.start();
        tab->popFetchTime->pickItemAtIndex(round % int(spanItems.size()));
        (void)MainQueue::shared()->pumpUntil([&] { return tab->pendingWrites() == 0; }, std::chrono::seconds(30));
        spans.push_back(msSince(t));
      }
      qsizetype cleared = 0;
      for (const FolderPtr& f : account->AllRealImapFolders()) cleared += f->fetched() == 0 ? 1 : 0;
      std::printf("fetch_span_folders_cleared: %lld\n", qlonglong(cleared));
      std::printf("fetch_span_1000_folders_ms: %.3f\n", median(spans));
      delete tab;
    }
  }

  // The local account's sheet: the tab view built and the Local tab shown and refreshed, first
  // paint (anchor: edit_sheet_open_ms, the same sheet for an IMAP account).
  {
    ProviderPtr lp = ProviderModel::init();
    lp->setKeyProvider(300);
    lp->setMail(QStringLiteral("shelf@offline.skylark"));
    lp->setUserName(QStringLiteral("Shelf"));
    const auto localAccount = AccountModel::AccountWithCreateUserWithProvider(lp);
    localAccount->updateSettings([](AccountSettings& s) { s.sharingMode = 1; });
    auto localConfig = std::make_shared<ConfigController>();
    localConfig->selectedConfigAcc().set(localAccount);
    std::vector<double> opens;
    for (int round = 0; round < 5; ++round) {
      QElapsedTimer t;
      t.start();
      QPointer<Panel> panel = AccountMangeView::showAccountPanel(localConfig, localAccount, sheetPorts, nullptr);
      auto* view = static_cast<AccountMangeView*>(panel->contentView());
      (void)MainQueue::shared()->pumpUntil([&] { return view->rightView()->refreshCount() >= 1; }, std::chrono::seconds(10));
      (void)panel->grab();
      opens.push_back(msSince(t));
      delete panel.data();
    }
    std::printf("local_tab_open_ms: %.3f\n", median(opens));
  }

  // The rebuild sheet's drawing at 50 % into an image (anchor: label_draw_us above).
  {
    RebuildView sheet;
    sheet.setRebuildingProgress(50);
    QImage image(420, 130, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> v;
    for (int i = 0; i < 200; ++i) {
      QElapsedTimer t;
      t.start();
      sheet.render(&image);
      v.push_back(double(t.nsecsElapsed()) / 1e3);
    }
    std::printf("rebuild_sheet_draw_us: %.3f\n", median(v));
  }

  // The Account Sharing list's reload over the 50 accounts, rows made and laid out (anchor: the
  // Accounts pane's refresh over the same 50, accounts_refresh_50_ms above).
  {
    SharingAccountController::Ports sp;
    sp.model.accounts = [&] { return registry->RealAccountsWithDisabled(); };
    sp.model.registered = [&](const QString& mail) { return registry->GetModelForMail(mail) != nullptr; };
    sp.model.readFile = [](const QString&) { return AccountModelPtr(); };
    auto sharing = SharingAccountController::create(sp);
    KWindow w;
    auto* pane = new SharingAccountView(QRectF(0, 0, 640, 480));
    w.contentView()->addSubview(pane);
    w.resize(640, 480);
    sharing->AssignTable(pane->table());
    paint(w);
    std::printf("sharing_reload_50_ms: %.3f\n", median(timed(9, [&] {
      sharing->ReloadData();
      pane->table()->layoutIfNeeded();
    })));
  }

  // An import of 10,000 message files through the import sheet: the sheet's share of the main
  // thread (the thread time of every call the import makes into it), against the main thread's
  // time over the whole import with the sheet and over the same import of other files without
  // it; and the whole import's time.
  {
    QTemporaryDir files;
    const auto writeFiles = [&](const QString& root, const QByteArray& tag) {
      QDir().mkpath(root);
      for (int i = 0; i < 10000; ++i) {
        QFile f(root + QStringLiteral("/%1.eml").arg(i));
        if (!f.open(QIODevice::WriteOnly)) return;
        f.write("From: Sender <sender@example.org>\nTo: someone@example.org\nDate: Mon, 3 Jun 2024 10:00:00 +0200\nSubject: old " +
                QByteArray::number(i) + "\nMessage-ID: <" + tag + "." + QByteArray::number(i) + "@example.org>\n\nHello.\n");
      }
    };
    writeFiles(files.filePath(QStringLiteral("with")), "with");
    writeFiles(files.filePath(QStringLiteral("without")), "without");
    // The record builder the program installs at start.
    const ModelServices savedModel = ModelServices::get();
    ModelServices withDetails = savedModel;
    withDetails.details = std::make_shared<MessageDetails>();
    ModelServices::install(skylark::testing::installKeyForTesting(), withDetails);
    auto lp = ProviderModel::init();
    lp->setKeyProvider(300);
    lp->setMail(QStringLiteral("bench-import@offline.skylark"));
    auto local = std::make_shared<LocalAccount>(std::make_shared<PopNeighbours>());
    local->setProvider(lp);
    local->setRowid(900);
    local->updateSettings([](AccountSettings& s) { s.typex = 3; });
    if (!createdAndLoaded(*local)) {
      std::printf("import_sheet_main_ms_per_10k_files: n/a (the local account's store could not be made)\n");
    } else {
      // The sheet's calls, each timed on the main thread's clock.
      struct Timed final : ImportProgressPort {
        std::shared_ptr<ImportProgressPort> inner;
        double* seconds;
        struct View final : ImportProgressView {
          std::unique_ptr<ImportProgressView> inner;
          double* seconds;
          void progressed(qint64 d, qint64 t, const QString& text) override {
            const double c0 = threadCpuSeconds();
            inner->progressed(d, t, text);
            *seconds += threadCpuSeconds() - c0;
          }
          void ended(const QString& text, bool failed) override {
            const double c0 = threadCpuSeconds();
            inner->ended(text, failed);
            *seconds += threadCpuSeconds() - c0;
          }
        };
        std::unique_ptr<ImportProgressView> begin(const QString& title, std::function<void()> cancel) override {
          auto v = std::make_unique<View>();
          v->inner = inner->begin(title, std::move(cancel));
          v->seconds = seconds;
          return v;
        }
      };
      // One import in the program's own event loop (the main thread sleeps between its blocks):
      // the main thread's time, the whole time, what it added.
      const auto run = [&](const QString& root, std::shared_ptr<ImportProgressPort> port) {
        struct Out {
          double mainMs = 0, wholeMs = 0;
          qint64 added = 0, failed = 0;
        } out;
        QEventLoop loop;
        QElapsedTimer whole;
        whole.start();
        const double cpu0 = threadCpuSeconds();
        local->ImportPaths({root}, nullptr, std::move(port), [&](const ImportSummary& s) {
          out.added = s.added;
          out.failed = s.failed;
          loop.quit();
        });
        loop.exec();
        out.mainMs = (threadCpuSeconds() - cpu0) * 1000;
        out.wholeMs = msSince(whole);
        return out;
      };
      // The account's first import opens what every later one finds open: a one-file import first.
      {
        const QString warm = files.filePath(QStringLiteral("warm"));
        QDir().mkpath(warm);
        QFile f(warm + QStringLiteral("/warm.eml"));
        if (f.open(QIODevice::WriteOnly)) f.write("From: a@example.org\nSubject: warm\nMessage-ID: <warm@example.org>\n\nHello.\n");
        f.close();
        (void)run(warm, std::make_shared<NoImportProgressWindow>());
      }
      const auto without = run(files.filePath(QStringLiteral("without")), std::make_shared<NoImportProgressWindow>());
      LocalImportView* sheet = LocalImportView::Show(nullptr);
      // Shown and painted once before the import starts: the first paint is the sheet's opening,
      // not a cost of the files.
      (void)sheet->window()->grab();
      for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
      double sheetSeconds = 0;
      auto timed = std::make_shared<Timed>();
      timed->inner = sheet->port();
      timed->seconds = &sheetSeconds;
      const auto with = run(files.filePath(QStringLiteral("with")), timed);
      const int draws = sheet->draws();
      sheet->hide();
      QCoreApplication::processEvents();
      std::printf("import_sheet_added: %lld (failed %lld)\n", qlonglong(with.added), qlonglong(with.failed));
      std::printf("import_sheet_draws_10k_files: %d\n", draws);
      std::printf("import_sheet_whole_10k_files_ms: %.3f\n", with.wholeMs);
      std::printf("import_main_thread_with_sheet_10k_files_ms: %.3f\n", with.mainMs);
      std::printf("import_main_thread_without_sheet_10k_files_ms: %.3f (added %lld)\n", without.mainMs, qlonglong(without.added));
      std::printf("import_sheet_calls_10k_files_ms: %.3f\n", sheetSeconds * 1000);
      std::printf("import_sheet_main_ms_per_10k_files: %.3f\n", std::max(0.0, with.mainMs - without.mainMs));
      (void)local->CloseDb();
    }
    ModelServices::install(skylark::testing::installKeyForTesting(), savedModel);
  }

  // The User tab's IMAP test against the same check run bare.
  if (runScript("start", kServersDir, kServerBase) != 0) {
    std::printf("user_tab_test_ms: n/a (the loopback servers could not be started)\n");
    return 0;
  }
  TlsVerifier::setAdditionalCaFile(QString::fromStdString(kServersDir + "/certs/ca.crt"));
  {
    const ProviderPtr p = loopback(QString::fromLatin1(kUser) + QStringLiteral("@example.org"));
    (void)registry->AddModel(AccountModel::AccountWithCreateUserWithProvider(p));
    const auto account = registry->GetModelForMail(p->mail());
    std::vector<double> bareChecks, tabTests;
    for (int i = 0; i < 10; ++i) {
      QElapsedTimer t;
      t.start();
      Error e;
      if (!CheckImapExistence(AccountModel::AccountWithCreateUserWithProvider(p->CopyGo()), &e)) {
        std::printf("user_tab_test_ms: n/a (%s)\n", qPrintable(e.description));
        runScript("stop", kServersDir, kServerBase);
        return 0;
      }
      bareChecks.push_back(msSince(t));
    }
    config->selectedConfigAcc().set(account);
    sheetPorts.check = AccountSave::defaultCheck();
    QPointer<Panel> panel = AccountMangeView::showAccountPanel(config, account, sheetPorts, nullptr);
    auto* view = static_cast<AccountMangeView*>(panel->contentView());
    (void)MainQueue::shared()->pumpUntil([&] { return view->rightView()->advTab()->passwordsRead(); }, std::chrono::seconds(10));
    for (int i = 0; i < 10; ++i) {
      bool done = false, ok = false;
      QElapsedTimer t;
      t.start();
      view->rightView()->advTab()->runTest(true, [&](bool good, const Error&, const ProviderPtr&) {
        ok = good;
        done = true;
      });
      (void)MainQueue::shared()->pumpUntil([&] { return done; }, std::chrono::seconds(60));
      if (ok) tabTests.push_back(msSince(t));
    }
    delete panel.data();
    std::printf("check_imap_bare_ms: %.3f\n", median(bareChecks));
    if (tabTests.empty())
      std::printf("user_tab_test_ms: n/a (the test failed)\n");
    else
      std::printf("user_tab_test_ms: %.3f\n", median(tabTests));
  }
  runScript("stop", kServersDir, kServerBase);
  return 0;
}
