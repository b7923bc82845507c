// The rules at start: loading 500 stored rules from table Rule (rows read, archives decoded, the
// list made in order) against reading the same 500 rows' blobs with a plain SQLite SELECT, in the
// same run; and one rule saved (the row rewritten and RULESTABLECHANGED posted).
#include <QCoreApplication>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <vector>

#include "BenchStats.h"
#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "rules/engine/RuleStorage.h"
#include "rules/model/CustomSoundModel.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

using namespace skylark;

namespace {

// Counts the Default rule too: the fill loop runs from 1 to 499, and the load check further down
// expects exactly this many.
constexpr int kRules = 500;
constexpr int kRounds = 9;

// Timed on the steady clock, which never steps back when the system time is changed. The result is
// in seconds; the prints multiply by 1e3 for milliseconds.
double secondsOf(const std::function<void()>& work) {
  const auto start = std::chrono::steady_clock::now();
  work();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// A rule as users keep them: the Account condition, two text conditions, a move and a sound.
RulePtr typicalRule(int i) {
  // The index varies the content: i = 5 gives an enabled rule outside the menu, account user1,
  // condition folder 2 and move target folder 105.
  RulePtr r = RulesModel::initRule(false);
  r->setIdx(-1);
  r->setName(QStringLiteral("Rule %1").arg(i));
  r->setEnabledx(i % 3 != 0);
  r->setMenuvisible(i % 10 == 0);
  // Order runs against insertion: rule 1 gets 499 and rule 499 gets 1.
  r->setOrderx(kRules - i);
  const ConditionPtr account = ConditionModel::initWithRule(r, true);
  account->setOptionFirstValue(std::make_shared<AccountMiniModel>(QStringLiteral("user%1@example.org").arg(i % 4)));
  account->setOptionSecondValue(FolderMiniModel::initWithRowid(1 + i % 4, 1 + i % 4));
  r->conditionControllerx()->AddCondition(account);
  for (qint64 clause : {1, 4}) {
    const ConditionPtr c = ConditionModel::initWithRule(r, false);
    c->setClause(clause);
    c->setOptionText(QStringLiteral("newsletter %1").arg(i));
    r->conditionControllerx()->AddCondition(c);
  }
  const ActionPtr move = ActionModel::initWithRule(r);
  move->setActionType(1);
  move->setOptionFirstValue(std::make_shared<AccountMiniModel>(QStringLiteral("user%1@example.org").arg(i % 4)));
  move->setOptionSecondValue(FolderMiniModel::initWithRowid(100 + i, 1 + i % 4));
  r->actionControllerx()->AddAction(move);
  const ActionPtr sound = ActionModel::initWithRule(r);
  sound->setActionType(30);
  sound->setOptionFirstValue(CustomSoundModel::initWithSystemSound(QStringLiteral("Glass")));
  r->actionControllerx()->AddAction(sound);
  return r;
}

// Returns the total bytes of the infox blobs, -1 if the file can't be opened, and 0 if the
// statement doesn't prepare or no row has data. The caller therefore treats anything up to 0 as a
// failed read. Each call opens its own read-only connection, so opening and preparing are part of
// the anchor's time.
qint64 plainSelect(const QString& file) {
  sqlite3* db = nullptr;
  qint64 bytes = 0;
  if (sqlite3_open_v2(file.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) return -1;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "select idx, name, infox from Rule", -1, &st, nullptr) == SQLITE_OK) {
    while (sqlite3_step(st) == SQLITE_ROW) {
      // This QByteArray constructor copies the bytes, so the anchor pays for moving each blob out
      // of SQLite but decodes nothing.
      const QByteArray blob(static_cast<const char*>(sqlite3_column_blob(st, 2)), sqlite3_column_bytes(st, 2));
      bytes += blob.size();
    }
  }
  // If the prepare failed, st is still null, and finalizing null does nothing.
  sqlite3_finalize(st);
  sqlite3_close(db);
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  // Declared before the database handle and the storages, so it is destroyed after them and the
  // directory is removed last.
  QTemporaryDir dir;
  auto db = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
  StoreSchema::InitLocalDb(*db);
  std::atomic<int> posted{0};
  RuleStorage::Hooks hooks;
  // The hook captures the counter by reference, so the counter is declared ahead of the writer
  // that holds the hook.
  hooks.post = [&posted](const QString&) { ++posted; };
  auto writer = RuleStorage::create(hooks);
  writer->LoadModels(db);  // the Default rule, then 499 more
  for (int i = 1; i < kRules; ++i)
    if (!writer->AddModel(typicalRule(i))) {
      std::fprintf(stderr, "a rule was not stored\n");
      return 1;
    }
  const QString file = db->path();

  std::vector<double> anchor, load;
  qint64 loaded = 0;
  for (int round = 0; round < kRounds; ++round) {
    // Anchor and load alternate within each round, so a slow spell of the machine falls on both
    // rather than on one.
    anchor.push_back(secondsOf([&] {
      if (plainSelect(file) <= 0) std::fprintf(stderr, "the plain select read nothing\n");
    }));
    // Made with the controller at start; the load is the registry step's.
    auto storage = RuleStorage::create({});
    load.push_back(secondsOf([&] { loaded = storage->LoadModels(db).size(); }));
  }
  // Only the last round's count is left here, as each round overwrites it: 1 Default rule plus 499
  // added makes 500.
  if (loaded != kRules) {
    std::fprintf(stderr, "loaded %lld rules, not %d\n", qint64(loaded), kRules);
    return 1;
  }

  std::vector<double> save;
  const RulePtr one = writer->GetData().at(kRules / 2);
  for (int round = 0; round < 50; ++round) {
    // A new name each round gives every save a real change to write.
    one->setName(QStringLiteral("Renamed %1").arg(round));
    const int before = posted.load();
    save.push_back(secondsOf([&] {
      if (!writer->UpdateModel(one)) std::fprintf(stderr, "the update failed\n");
    }));
    // The post has to have happened by the time UpdateModel returns, and exactly once. A mismatch
    // is printed but leaves the exit code alone.
    if (posted.load() != before + 1) std::fprintf(stderr, "no RULESTABLECHANGED\n");
  }

  const double a = bench::median(anchor), l = bench::median(load);
  std::printf("rules_plain_select_500_ms: %.3f\n", a * 1e3);
  std::printf("rules_load_500_ms: %.3f\n", l * 1e3);
  // Both medians are in seconds, so the ratio has no unit; 3.00 would mean that loading takes
  // three times as long as the plain read.
  std::printf("rules_load_500_over_plain_select: %.2f\n", l / a);
  std::printf("rules_save_one_ms_median: %.3f\n", bench::median(save) * 1e3);
  std::printf("rules_save_one_ms_worst: %.3f\n", *std::max_element(save.begin(), save.end()) * 1e3);
  return 0;
}
