// The other editions' figures: discovery over three editions of 20 accounts with 500 folders
// each (off the main thread, with the main thread's own share), the import run's cost per IMAP
// account without its pause, the import window opened on 60 records offscreen, and 1,000 rules
// with 2,000 folder references translated into a collecting stand-in. Each against its anchor in
// the same run.
#pragma once

#include <QApplication>
#include <QTemporaryDir>

#include <chrono>
#include <cstdio>
#include <thread>

#include "accounts/AccountReferences.h"
#include "accounts/AccountsController.h"
#include "model/FolderMiniModel.h"
#include "platform/foundation/MainQueue.h"
#include "rules/engine/RuleStorage.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "settings/setup/AccountImporter.h"
#include "settings/setup/AccountImporterView.h"
#include "settings/setup/AccountRegistration.h"
#include "settings/setup/EditionRules.h"
#include "store/ForeignDb.h"
#include "support/EditionFixture.h"

namespace skylark::bench::editions {

using Clock = std::chrono::steady_clock;
inline double msSince(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

inline AccountModelPtr imapAccount(const QString& mail) {
  auto p = ProviderModel::init();
  p->setKeyProvider(kProviderGenericImap);
  p->setMail(mail);
  p->setRServer(QStringLiteral("imap.example.org"));
  p->setSServer(QStringLiteral("smtp.example.org"));
  return AccountModel::AccountWithCreateUserWithProvider(p);
}

class CollectedRules final : public RuleImport {
 public:
  qsizetype count = 0;
  qsizetype ImportRules(const QList<RulePtr>& rules) override {
    count += rules.size();
    return rules.size();
  }
};

inline void run(const std::shared_ptr<AccountsController>& registry) {
  // A launch that has an account already, as every launch after the first.
  if (registry->isVoid()) (void)AccountRegistration::registerAccount(*registry, imapAccount(QStringLiteral("here@example.org")), {});
  QTemporaryDir home;
  QList<EditionFolder> folders;
  QStringList names;
  for (int f = 0; f < 500; ++f) names << (f == 0 ? QStringLiteral("INBOX") : QStringLiteral("Folder %1").arg(f));
  // The fixture's own account objects go on a worker at the end, as the program lets its go.
  auto written = std::make_shared<QList<AccountModelPtr>>();
  struct Release {
    std::shared_ptr<QList<AccountModelPtr>> list;
    ~Release() { std::thread([l = std::move(list)]() mutable { l.reset(); }).join(); }
  } release{written};
  for (int e = 0; e < 3; ++e) {
    testing::EditionFixture fixture(home.filePath(QStringLiteral("edition%1").arg(e)), EditionLayout::second);
    for (int a = 0; a < 20; ++a)
      if (written->append(imapAccount(QStringLiteral("e%1a%2@example.org").arg(e).arg(a))), !fixture.addAccount(written->last(), names)) {
        std::fprintf(stderr, "could not write the editions\n");
        return;
      }
    folders << fixture.edition(QStringLiteral("edition%1").arg(e), QStringLiteral("Edition %1").arg(e));
  }
  AccountImporter::Services s;
  s.registry = [registry] { return registry; };
  s.editions = [folders](const QString&) { return folders; };
  s.accountPause = std::chrono::milliseconds(0);
  auto rules = std::make_shared<CollectedRules>();
  s.rules = rules;
  const auto importer = std::make_shared<AccountImporter>(std::move(s));

  // Discovery, best of five, and what it costs the main thread (the call and the answer).
  double best = 1e9, mainBest = 1e9;
  QList<ImportableAccountPtr> found;
  for (int i = 0; i < 5; ++i) {
    // The round before lets its objects go on a worker; that is not this round's work.
    if (i > 0) {
      found.clear();
      std::this_thread::sleep_for(std::chrono::seconds(1));
    }
    double mainMs = 0;
    bool done = false;
    const auto t = Clock::now();
    importer->discoverLater(home.path(), [&](const QList<ImportableAccountPtr>& records) {
      const auto m = Clock::now();
      found = records;
      done = true;
      mainMs += msSince(m);
    });
    mainMs += msSince(t);
    MainQueue::shared()->pumpUntil([&] { return done; }, std::chrono::seconds(60));
    best = std::min(best, msSince(t));
    mainBest = std::min(mainBest, mainMs);
  }
  // The account objects of the rounds before go on a worker; their going is not the run's.
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // Anchor: the same rows read through the same read-only opener, no objects made.
  QHash<QString, QString> ownFolder;
  for (const ImportableAccountPtr& r : found) ownFolder.insert(r->acc->mail(), r->acc->calculateAccountPathName());
  double anchor = 1e9;
  for (int i = 0; i < 5; ++i) {
    const auto t = Clock::now();
    qsizetype rows = 0;
    for (const EditionFolder& e : folders) {
      Error err;
      if (auto db = ForeignDb::open(e.dataFolder + QStringLiteral("/General/Accounts.db"), &err))
        for (const DbRow& row : db->select(QStringLiteral("select rowid, * from Accounts"), {}, &err)) {
          ++rows;
          const QString own = e.dataFolder + QLatin1Char('/') + ownFolder.value(row.value(QStringLiteral("mail")).toString());
          if (auto data = ForeignDb::open(own + QStringLiteral("/Data.db"), &err)) rows += data->select(QStringLiteral("select rowid, * from Folder"), {}, &err).size();
        }
    }
    anchor = std::min(anchor, msSince(t));
    if (rows != 3 * 20 * 501) std::fprintf(stderr, "the anchor read %lld rows\n", qlonglong(rows));
  }
  std::printf("discovery_ms: %.1f\n", found.size() == 60 ? best : -1.0);
  std::printf("discovery_main_thread_ms: %.2f\n", mainBest);
  std::printf("discovery_anchor_raw_rows_ms: %.1f\n", anchor);

  // The run per IMAP account, its pause excluded, on a launch that has accounts (each registered
  // off, as the program does); anchor: the registration alone.
  importer->ReloadTable(found.mid(0, 20));
  // On a thread of its own, as the importer's queue runs it.
  AccountImporter::RunResult result;
  const auto runStart = Clock::now();
  std::thread runner([&] { result = importer->runImport(); });
  runner.join();
  const double runMs = msSince(runStart);
  double registerMs = 0;
  for (int i = 0; i < 20; ++i) {
    const AccountModelPtr a = imapAccount(QStringLiteral("anchor%1@example.org").arg(i));
    const auto t = Clock::now();
    (void)AccountRegistration::registerAccount(*registry, a, {}, [](const AccountModelPtr& x) {
      x->updateSettings([](AccountSettings& st) { st.enabled = false; });
    });
    registerMs += msSince(t);
  }
  std::printf("import_run_overhead_ms: %.2f\n", result.registered.size() == 20 ? runMs / 20 : -1.0);
  std::printf("import_run_anchor_register_ms: %.2f\n", registerMs / 20);

  // The import window on 60 records, offscreen; anchor: the same window with none.
  const auto open = [&](const QList<ImportableAccountPtr>& records) {
    double bestMs = 1e9;
    for (int i = 0; i < 5; ++i) {
      const auto t = Clock::now();
      auto* view = new AccountImporterView(QRectF(0, 0, 600, 500), importer);
      view->ReloadData(records);
      view->show();
      QApplication::processEvents();
      bestMs = std::min(bestMs, msSince(t));
      delete view;
    }
    return bestMs;
  };
  std::printf("import_window_open_60_ms: %.1f\n", open(found));
  std::printf("import_window_open_0_anchor_ms: %.1f\n", open({}));

  // 1,000 rules, each with a folder condition and a move (2,000 references), into the stand-in;
  // anchor: the same rows read and made into rules without translating.
  QTemporaryDir rulesHome;
  testing::EditionFixture ruleEdition(rulesHome.filePath(QStringLiteral("rules")), EditionLayout::second);
  QList<AccountModelPtr> old;
  for (int a = 0; a < 10; ++a) {
    old << imapAccount(QStringLiteral("r%1@example.org").arg(a));
    written->append(old.last());
    if (!ruleEdition.addAccount(old.last(), names.mid(0, 50))) return;
    if (a < 5) (void)AccountRegistration::registerAccount(*registry, imapAccount(old.last()->mail()), {});
  }
  ruleEdition.beginRules();
  for (int r = 0; r < 1000; ++r) {
    const AccountModelPtr acc = old[r % old.size()];
    RulePtr rule = RulesModel::initRule(false);
    rule->setName(QStringLiteral("Rule %1").arg(r));
    ConditionPtr c = ConditionModel::initWithRule(rule, false);
    c->setClause(300);
    c->setOptionFirstValue(std::make_shared<AccountMiniModel>(acc->mail()));
    c->setOptionSecondValue(FolderMiniModel::initWithRowid(ruleEdition.folderId(acc->mail(), names[r % 50]), acc->rowid()));
    rule->conditionControllerx()->AddCondition(c);
    ActionPtr move = ActionModel::initWithRule(rule);
    move->setActionType(1);
    move->setOptionFirstValue(std::make_shared<AccountMiniModel>(acc->mail()));
    move->setOptionSecondValue(FolderMiniModel::initWithRowid(ruleEdition.folderId(acc->mail(), names[(r + 1) % 50]), acc->rowid()));
    rule->actionControllerx()->AddAction(move);
    if (!ruleEdition.addRule(*rule)) return;
  }
  ruleEdition.close();
  AccountImporter::Services rs;
  rs.registry = [registry] { return registry; };
  rs.rules = rules;
  rs.editions = [e = ruleEdition.edition()](const QString&) { return QList<EditionFolder>{e}; };
  const auto ruleImporter = std::make_shared<AccountImporter>(std::move(rs));
  double rulesBest = 1e9, rulesAnchor = 1e9;
  for (int i = 0; i < 3; ++i) {
    const auto t = Clock::now();
    const AccountImporter::RulesRun done = ruleImporter->importFromOlderSkylarkRulesInternal(rulesHome.path());
    if (done.stored == 1000) rulesBest = std::min(rulesBest, msSince(t));
    const auto a = Clock::now();
    qsizetype made = 0;
    for (const QVariantMap& row : EditionRules::ruleRows(ruleEdition.edition()))
      if (RulesModel::initWithDictionary(row)) ++made;
    if (made == 1000) rulesAnchor = std::min(rulesAnchor, msSince(a));
  }
  std::printf("rules_import_1000_ms: %.1f\n", rulesBest < 1e9 ? rulesBest : -1.0);
  std::printf("rules_import_anchor_read_ms: %.1f\n", rulesAnchor < 1e9 ? rulesAnchor : -1.0);
}

}  // namespace skylark::bench::editions
