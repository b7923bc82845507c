// What the preview's tests share: a store-less account with an Inbox and Newsletters over a
// Local.db of the test's own, its history and undo stack, the engine, a rule "From contains →
// actions", and the server's part played by hand (each recorded operation completed or failed).
#pragma once

#include <gtest/gtest.h>

#include "support/InstallKeyForTesting.h"

#include <QTemporaryDir>

#include "accounts/AccountModel.h"
#include "accounts/ProviderModel.h"
#include "model/AddressModel.h"
#include "model/FolderMiniModel.h"
#include "model/FolderModel.h"
#include "model/FolderServices.h"
#include "model/LightModel.h"
#include "model/LightModelExtension.h"
#include "ops/Operations.h"
#include "platform/foundation/FakeClock.h"
#include "platform/foundation/MainQueue.h"
#include "rules/engine/RulesEngine.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "rules/model/RulesModel.h"
#include "rules/preview/ProcessRuleController.h"
#include "store/DbQuill.h"
#include "store/StoreSchema.h"

namespace skylark::previewtest {

class TestFolders final : public FolderServices {
 public:
  AccountModelPtr account;
  FolderPtr FolderForRowIdAccId(qint64 rowid, qint64) override {
    if (account)
      for (const FolderPtr& f : account->AllFolders())
        if (f->rowid() == rowid) return f;
    return nullptr;
  }
};

// Records what the sheet would be told, with the run's tested count at each hand-over.
class Recorder final : public ProcessRuleController::Listener {
 public:
  std::weak_ptr<ProcessRuleController> controller;
  QList<std::pair<qsizetype, qsizetype>> inserted;  // (count of rows handed, tested so far)
  qsizetype changes = 0;
  void previewChanged() override { ++changes; }
  void rowsInserted(qsizetype, qsizetype count) override {
    const auto c = controller.lock();
    inserted.append({count, c ? c->tested() : -1});
  }
  void rowsUpdated(const QList<qsizetype>&) override {}
};

struct Preview : ::testing::Test {
  QTemporaryDir dir;
  std::shared_ptr<DbQuill> local;
  std::shared_ptr<FakeClock> clock = std::make_shared<FakeClock>();
  std::shared_ptr<UndoStack> undo = UndoStack::create(clock);
  std::shared_ptr<Operations> history;
  std::shared_ptr<TestFolders> folders = std::make_shared<TestFolders>();
  AccountModelPtr account;
  FolderPtr inbox, newsletters, archive;
  std::shared_ptr<RulesEngine> engine;
  qint64 nextRow = 1, nextUid = 1;

  void SetUp() override {
    local = DbQuill::initWithName(QStringLiteral("Local"), dir.path(), false);
    StoreSchema::InitLocalDb(*local);
    history = Operations::create(local, undo, nullptr, clock);
    history->Initialize();
    OpModel::setOperationsPort(skylark::testing::installKeyForTesting(), history);
    auto p = ProviderModel::init();
    p->setKeyProvider(kProviderGenericImap);
    p->setMail(QStringLiteral("me@preview.test"));
    account = AccountModel::create();
    account->setProvider(p);
    account->setRowid(1);
    folders->account = account;
    FolderServices::setShared(skylark::testing::installKeyForTesting(), folders);
    inbox = folder(10, QStringLiteral("INBOX"), kFolderInbox);
    newsletters = folder(11, QStringLiteral("Newsletters"), 0);
    archive = folder(12, QStringLiteral("Archive"), kFolderArchive);
    RulesEngine::Ports ep;
    ep.history = history;
    ep.clock = clock;
    engine = RulesEngine::create(std::move(ep));
  }
  void TearDown() override {
    engine->flush();
    history->store().flush();
    FolderServices::setShared(skylark::testing::installKeyForTesting(), nullptr);
  }
  FolderPtr folder(qint64 rowid, const QString& name, qint64 code) {
    auto f = FolderModel::init();
    f->setRowid(rowid);
    f->setName(name);
    f->setStandardFolderid(code);
    f->setAcc(std::static_pointer_cast<FolderAccount>(account));
    account->AddAccFolder(f);
    return f;
  }
  LightModelPtr message(const QString& from, const QString& subject) {
    LightModelPtr m = LightModel::initWithAccount(account);
    m->setRowid(nextRow++);
    const DetailPtr d = LightModelExtension::initWithLightModel(m);
    d->addr.set(AddressModel::initWithMailName(from, QString()));
    d->_subject.set(subject);
    d->messageId.set(QStringLiteral("<%1@preview.test>").arg(m->rowid()));
    m->set_realExt(d);
    const qint64 uid = nextUid++;
    m->InsertFolderEntry({inbox->rowid(), uid, 0});
    inbox->AddMessagesWithUids({{uid, m}});
    return m;
  }
  // An enabled incoming rule "From contains `text`" with these actions (type, target).
  RulePtr rule(const QString& name, const QString& text, const QList<std::pair<qint64, FolderPtr>>& actions) {
    RulePtr r = RulesModel::initRule(false);
    r->setIdx(1);
    r->setName(name);
    r->setEnabledx(true);
    ConditionPtr c = ConditionModel::initWithRule(r, false);
    c->setClause(1);
    c->setOption(1);
    c->setOptionText(text);
    r->conditionControllerx()->AddCondition(c);
    for (const auto& [type, target] : actions) {
      ActionPtr a = ActionModel::initWithRule(r);
      a->setActionType(type);
      if (target) a->setOptionSecondValue(FolderMiniModel::initWithFolderModel(*target));
      r->actionControllerx()->AddAction(a);
    }
    return r;
  }
  ProcessRuleController::Ports ports() {
    ProcessRuleController::Ports p;
    p.engine = engine;
    p.history = history;
    p.accounts = [this] { return QList<AccountModelPtr>{account}; };
    return p;
  }
  // The server's part as the back end reports it: every message carried out, or none.
  void finish(const OpModelPtr& op, bool ok) {
    if (ok) {
      for (const OpFoldersMessagesPtr& set : op->opFolderMessages()) set->ExecutedMessagesByUid(set->uids());
      if (const FolderPtr to = op->folderTo()) {
        for (const LightModelPtr& m : op->messages()) {
          if (m->UidForFolderId(to->rowid()) >= 0) continue;
          const qint64 uid = nextUid++;
          m->ReplaceFolderEntry({to->rowid(), uid, 0});
          to->AddMessagesWithUids({{uid, m}});
        }
      }
    }
    history->UpdateOpStatus(op, kOpStatusRunning);
    history->UpdateOpStatus(op, ok ? kOpStatusCompleted : kOpStatusFailed);
  }
  bool in(const LightModelPtr& m, const FolderPtr& f) const { return m->UidForFolderId(f->rowid()) != 0; }
  bool pumpUntil(const std::function<bool()>& condition, std::chrono::seconds bound = std::chrono::seconds(60)) {
    return MainQueue::shared()->pumpUntil(condition, bound);
  }
  bool settled(const ProcessRuleController& c, qint64 state) {
    return pumpUntil([&] { return c.testStatus() == state && !c.running(); });
  }
};

}  // namespace skylark::previewtest
