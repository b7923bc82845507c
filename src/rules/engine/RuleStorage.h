// The rules in table Rule of Local.db and in memory, in list order (the evaluation order). Every
// change goes to the database first; the list and the listeners follow only when the write
// succeeded. The statements wait on Local.db's queue, so every operation here is for a
// background thread; a caller on the main thread goes through `perform`, which runs the work on
// the storage's own queue and answers back on the main thread.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <mutex>

#include "platform/foundation/Error.h"
#include "rules/model/RulesModel.h"

namespace skylark {

class DbQuill;
class SerialQueue;

inline const QString kRulesTableChanged = QStringLiteral("RULESTABLECHANGED");

// Where the setup importer hands the rules it read from another edition.
class RuleImport {
 public:
  virtual ~RuleImport() = default;
  // Appended after the existing rules, each with a new idx, disabled; answers how many were stored.
  virtual qsizetype ImportRules(const QList<RulePtr>& rules) = 0;
};

class RuleStorage final : public RuleImport, public std::enable_shared_from_this<RuleStorage> {
 public:
  struct Hooks {
    std::function<void(const QString& name)> post;    // the controller's notification
    std::function<AccountModelPtr()> selectedAccount;  // the "Default" rule's account
  };
  static std::shared_ptr<RuleStorage> create(Hooks hooks);

  // Reads the table (synchronously: start-up, or a background thread) and makes the list, in
  // saved order; a table read whole and found empty gets the "Default" rule. Rows that cannot be
  // read stay in the table untouched and out of the list. A read that failed writes nothing: the
  // list holds what could be read, loadError() says why, and the next start reads again.
  QList<RulePtr> LoadModels(std::shared_ptr<DbQuill> db);
  bool loaded() const;
  // Why the last load could not read the table; none after a read that succeeded.
  Error loadError() const;
  // Tests: every row decoded by `decoder` instead of the archive reader (null: the reader again).
  static void setRowDecoderForTesting(std::function<RulePtr(const QVariantMap&)> decoder);

  // Refused (false) for none, an idx already listed, or a failed insert: nothing changes then.
  bool AddModel(const RulePtr& rule);
  bool RemoveModel(const RulePtr& rule);
  // The given record takes the listed record's place.
  bool UpdateModel(const RulePtr& rule);
  qsizetype ImportRules(const QList<RulePtr>& rules) override;
  // Numbers the list from 0 and rewrites the rows whose position changed.
  void SaveOrder();
  // Moves a rule within the list (a drag in the rules window); SaveOrder stores the new order.
  void MoveModel(qsizetype from, qsizetype to);
  // A copy stored as a new rule, without the key combination; null when refused.
  RulePtr Duplicate(const RulePtr& rule);

  QList<RulePtr> GetData() const;
  RulePtr GetModelForIdx(qint64 idx) const;
  // The rules marked for the message menus, in list order.
  QList<RulePtr> menuRules() const;

  // Runs `work` on the storage's queue and `done` on the main thread after it.
  void perform(std::function<void(RuleStorage&)> work, std::function<void()> done = {});
  // Waits for work queued with perform (a background thread, or the end of the program).
  void flush();

  // Statements that failed since the start.
  int failures() const;

 private:
  explicit RuleStorage(Hooks hooks);
  qint64 insertRow(const RulesModel& rule);
  void post();
  std::shared_ptr<DbQuill> db() const;

  Hooks hooks_;
  std::shared_ptr<SerialQueue> queue_;   // the table's statements, in order
  std::shared_ptr<SerialQueue> worker_;  // the main thread's requests
  mutable std::mutex mutex_;
  std::shared_ptr<DbQuill> db_;
  QList<RulePtr> data_;
  bool loaded_ = false;
  Error loadError_;
  int failures_ = 0;
};

}  // namespace skylark
