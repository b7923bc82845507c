// One mail rule: name, enabled switch, all-or-any over its conditions, direction, list position,
// whether the menus list it, a key combination, and its ordered conditions and actions. Stored as
// one row of table Rule: idx and name in their columns, the rest as a keyed archive (Info). The
// record holds no server connection: the account's rule queue owns those.
#pragma once

#include <QString>
#include <QVariantMap>

#include <atomic>
#include <memory>
#include <optional>

#include "core/LockedValue.h"
#include "platform/foundation/ArchiveValue.h"
#include "platform/foundation/Error.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"

namespace skylark {

class ArchiveRegistry;

class RulesModel final : public std::enable_shared_from_this<RulesModel> {
 public:
  static constexpr qint64 kIncoming = 0;
  static constexpr qint64 kOutgoing = 1;

  // A new rule: disabled, all conditions, incoming, not in the menus. With `firstTime` its lists
  // hold the Account condition on `selected` and its Inbox and one Send Notification action;
  // without, both are empty.
  static std::shared_ptr<RulesModel> initRule(bool firstTime, const AccountModelPtr& selected = nullptr);
  // A stored row ("idx", "name", "infox"); null, with a log line, when its archive cannot be read
  // or names a class the rules do not store. A null infox gives a new record's values.
  static std::shared_ptr<RulesModel> initWithDictionary(const QVariantMap& row, Error* error = nullptr);
  // A deep copy (conditions and actions copied, same uids), key combination included.
  static std::shared_ptr<RulesModel> RuleFromRule(const RulesModel& source);

  // The archive for column infox; the same record gives the same bytes.
  QByteArray Info(Error* error = nullptr) const;
  // The classes a stored rule may name, and no others.
  static const ArchiveRegistry& archiveClasses();

  qint64 idx() const { return idx_.load(); }
  void setIdx(qint64 v) { idx_.store(v); }
  qint64 testStatus() const { return testStatus_.load(); }
  void setTestStatus(qint64 v) { testStatus_.store(v); }
  std::optional<QString> name() const { return name_.get(); }
  void setName(const std::optional<QString>& v) { name_.set(v); }
  qint64 conditionBool() const { return conditionBool_.get(); }
  void setConditionBool(qint64 v) { conditionBool_.set(v); }
  qint64 inboundOutbound() const { return inboundOutbound_.get(); }
  void setInboundOutbound(qint64 v) { inboundOutbound_.set(v); }
  bool enabledx() const { return enabledx_.get(); }
  void setEnabledx(bool v) { enabledx_.set(v); }
  bool menuvisible() const { return menuvisible_.get(); }
  void setMenuvisible(bool v) { menuvisible_.set(v); }
  std::optional<qint64> orderx() const { return orderx_.get(); }
  void setOrderx(std::optional<qint64> v) { orderx_.set(v); }
  // The key combination as the recorder gives it ("keyCode": a Qt key, "modifierFlags": Qt
  // modifiers); empty for none.
  QVariantMap shorcutRecord() const { return shorcutRecord_.get(); }
  void AssignShorcutRecord(const QVariantMap& record) { shorcutRecord_.set(record); }

  std::shared_ptr<ConditionController> conditionControllerx() const { return conditions_.get(); }
  std::shared_ptr<ActionController> actionControllerx() const { return actions_.get(); }

  bool CompareRule(const RulesModel& other) const;
  bool isEqualToRule(const RulesModel& other) const { return this == &other || idx() == other.idx(); }
  QString description() const { return name().value_or(QString()); }
  QString descriptionPretty() const;
  QString RuleInboundOutBound() const;
  // A condition or action names an account that is there and disabled.
  bool IsSpuria() const;

  void ChangeAnyall(qint64 value) { setConditionBool(value); }
  // Incoming: Account conditions become clause 300 on the account's Inbox; outgoing: clause 200.
  void ChangeInbound(qint64 value);

  bool hasFromRule() const;
  bool hasExportActions() const;
  bool hasMessagesConditions() const;
  QList<AccountModelPtr> GetAccountsConditions() const;
  QList<FolderPtr> GetFoldersConditions() const;

 private:
  void adoptLists();

  std::atomic<qint64> testStatus_{0}, idx_{0};
  // Each field read and replaced whole under its own lock: any thread may read a rule.
  LockedValue<std::optional<QString>> name_;
  LockedValue<qint64> conditionBool_{1}, inboundOutbound_{kIncoming};
  LockedValue<bool> enabledx_{false}, menuvisible_{false};
  LockedValue<std::optional<qint64>> orderx_;
  LockedValue<QVariantMap> shorcutRecord_;
  LockedValue<std::shared_ptr<ConditionController>> conditions_;
  LockedValue<std::shared_ptr<ActionController>> actions_;
};

using RulePtr = std::shared_ptr<RulesModel>;

}  // namespace skylark
