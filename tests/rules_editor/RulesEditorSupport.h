// Shared pieces of the rules window's tests: the stored rules in a Local.db of the test's own,
// questions answered from a script, and a wait that lets the main thread's queue run.
#pragma once

#include <QCoreApplication>

#include <deque>

#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "model/FolderServices.h"
#include "rules/RuleTestSupport.h"
#include "rules/editor/RulesEditController.h"
#include "rules/engine/RuleStorage.h"
#include "support/InstallKeyForTesting.h"
#include "support/WaitFor.h"

namespace skylark::ruleseditortest {

// Each question takes the next scripted answer; what was told is kept.
class ScriptedQuestions : public RuleQuestions {
 public:
  std::deque<SaveAnswer> saves;
  std::deque<bool> removes;
  QStringList asked, told;
  void askSave(const QString& ruleName, std::function<void(SaveAnswer)> answer) override {
    asked << ruleName;
    const SaveAnswer a = saves.empty() ? SaveAnswer::Cancel : saves.front();
    if (!saves.empty()) saves.pop_front();
    answer(a);
  }
  void tell(const QString& message, const QString& informative, std::function<void()> done) override {
    told << message + QStringLiteral(" | ") + informative;
    if (done) done();
  }
  void askRemove(const QString& ruleName, std::function<void(bool)> answer) override {
    asked << ruleName;
    const bool a = !removes.empty() && removes.front();
    if (!removes.empty()) removes.pop_front();
    answer(a);
  }
};

// Waits for the flag while the main thread's queue runs (the storage answers there).
inline bool pumpUntil(const std::function<bool()>& done) {
  return testing::waitFor([&] {
    QCoreApplication::processEvents();
    return done();
  });
}

// The folders the tests' rules name, found as the registry finds them; a folder taken out is
// one deleted on the server.
class KnownFolders : public FolderServices {
 public:
  QList<FolderPtr> folders;
  std::shared_ptr<FolderModel> FolderForRowIdAccId(qint64 rowid, qint64 accId) override {
    for (const FolderPtr& f : folders)
      if (f->rowid() == rowid && accId == kAccount) return f;
    return nullptr;
  }
  static constexpr qint64 kAccount = 7, kInbox = 2;
};

// A rule as the window makes them: the incoming Account condition on the test account's Inbox
// first, then "From contains news@", and one action.
inline RulePtr plainRule(const QString& name) {
  RulePtr r = RulesModel::initRule(false);
  r->setName(name);
  r->setIdx(-1);
  r->setConditionBool(0);
  const ConditionPtr account = ConditionModel::initWithRule(r, true);
  account->setOptionFirstValue(ArchiveValue(std::make_shared<AccountMiniModel>(QStringLiteral("a@example.org"))));
  account->setOptionSecondValue(ArchiveValue(FolderMiniModel::initWithRowid(KnownFolders::kInbox, KnownFolders::kAccount)));
  r->conditionControllerx()->AddCondition(account);
  const ConditionPtr from = ConditionModel::initWithRule(r, false);
  from->setOptionText(QStringLiteral("news@"));
  r->conditionControllerx()->AddCondition(from);
  const ActionPtr mark = ActionModel::initWithRule(r);
  r->actionControllerx()->AddAction(mark);
  return r;
}

struct Editor {
  std::shared_ptr<KnownFolders> folders = std::make_shared<KnownFolders>();
  rulestest::LocalDb local;
  std::shared_ptr<RuleStorage> storage;
  std::shared_ptr<ScriptedQuestions> questions = std::make_shared<ScriptedQuestions>();
  std::shared_ptr<RulesEditController> controller;
  explicit Editor(const QStringList& names, bool literal = true) {
    folders->folders << rulestest::folder(rulestest::account(QStringLiteral("a@example.org"), KnownFolders::kAccount),
                                          KnownFolders::kInbox, QStringLiteral("INBOX"), 1);
    FolderServices::setShared(testing::installKeyForTesting(), folders);
    storage = RuleStorage::create({});
    storage->LoadModels(local.db);
    // The Default rule of an empty table goes: the tests name their own.
    for (const QString& n : names) {
      EXPECT_TRUE(storage->AddModel(plainRule(n)));
    }
    if (!names.isEmpty()) {
      EXPECT_TRUE(storage->RemoveModel(storage->GetData().first()));
    }
    RulesEditController::Ports p;
    p.storage = storage;
    p.questions = questions;
    p.literalQuirks = literal;
    controller = RulesEditController::create(std::move(p));
    controller->reload();
  }
  ~Editor() { FolderServices::setShared(testing::installKeyForTesting(), nullptr); }
  QStringList names() const {
    QStringList out;
    for (const RulePtr& r : storage->GetData()) out << r->name().value_or(QString());
    return out;
  }
  QStringList storedNames() const {
    QStringList out;
    for (const DbRow& row : local.db->Select(QStringLiteral("select * from Rule")))
      if (const RulePtr r = RulesModel::initWithDictionary(row)) out << r->name().value_or(QString());
    return out;
  }
  // Every write refused by the file from now on.
  void refuseWrites() { ASSERT_TRUE(local.db->Generic(QStringLiteral("pragma query_only = 1"))); }
};

}  // namespace skylark::ruleseditortest
