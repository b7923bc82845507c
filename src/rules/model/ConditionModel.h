// One condition of a rule: a clause (what part of a message is tested), an option (how), a text
// and up to two values (an account or a contact group, and a folder); and the menus the editor
// offers for it. Identity is the uid; the rule is a weak back link set again after loading.
#pragma once

#include <QString>

#include <memory>
#include <optional>

#include "accounts/AccountModel.h"
#include "core/LockedValue.h"
#include "model/FolderModel.h"
#include "platform/foundation/ArchiveReader.h"
#include "platform/foundation/ArchiveWriter.h"
#include "rules/model/RuleItemList.h"
#include "rules/model/RuleMenuItem.h"

namespace skylark {

class GroupModel;
class RulesModel;

class ConditionModel final : public Archivable {
 public:
  static inline const QString kClassName = QStringLiteral("ConditionModel");

  // A first condition is the incoming Account condition on `selected` and its Inbox; any other
  // is "From contains" with the number 5 as its (unread) first value.
  static std::shared_ptr<ConditionModel> initWithRule(const std::shared_ptr<RulesModel>& rule, bool first,
                                                      const AccountModelPtr& selected = nullptr);
  // The same identity (uid) and values, shared; on the source's rule.
  static std::shared_ptr<ConditionModel> ConditionFromCondition(const ConditionModel& source);
  static std::shared_ptr<ConditionModel> initWithCoder(ArchiveReader& coder);

  std::shared_ptr<RulesModel> rule() const;
  void setRule(const std::shared_ptr<RulesModel>& rule);
  QString uid() const;
  std::optional<QString> optionText() const;
  void setOptionText(const std::optional<QString>& text);
  qint64 clause() const;  // absent reads as 0
  bool hasClause() const;
  void setClause(qint64 code);
  qint64 option() const;
  void setOption(qint64 code);
  ArchiveValue optionFirstValue() const;
  void setOptionFirstValue(const ArchiveValue& v);
  ArchiveValue optionSecondValue() const;
  void setOptionSecondValue(const ArchiveValue& v);

  QString ConditionClause() const;
  int ConditionOptionType() const;
  QString ConditionOptionTypeString() const;
  bool hasOptionText() const;
  bool hasOptionFirstValue() const;
  bool hasOptionSecondValue() const;
  bool hasMessages() const;

  // The live account and folder the references name; null when gone or of another kind.
  AccountModelPtr account() const;
  FolderPtr folder() const;
  std::shared_ptr<GroupModel> group() const;
  AccountModelPtr GetAccount() const;  // clause 200 only
  FolderPtr GetFolder() const;         // clause 300 only

  static RuleMenuItem menuItemForClause(qint64 code);
  static RuleMenuItem menuItemForOption(qint64 code);
  // Built from the rule's direction and any/all choice; `firstRow` offers only the Account clause.
  RuleMenu ClauseMenuItems(bool firstRow) const;
  RuleMenu OptionFirstMenuItems(const RuleMenuSources& sources) const;
  RuleMenu OptionSecondMenuItems(const RuleMenuSources& sources) const;

  bool CompareCondition(const ConditionModel& other) const;
  bool isEqualToCondition(const ConditionModel& other) const { return this == &other || uid() == other.uid(); }
  QString description() const;
  QString descriptionPretty() const;

  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override;

 private:
  // Each field read and replaced whole under its own lock: any thread may read a rule.
  LockedValue<std::weak_ptr<RulesModel>> rule_;
  LockedValue<std::optional<QString>> uid_, optionText_;
  LockedValue<std::optional<qint64>> clause_, option_;
  LockedValue<ArchiveValue> first_, second_;
};

using ConditionPtr = std::shared_ptr<ConditionModel>;

// An account's folders as a folder menu: standard folders first, one separator before the first
// plain folder, each entry storing the folder's reference; with `customUnindented` To Do, Memo
// and Done stay at the left edge.
RuleMenu folderMenuOf(const AccountModelPtr& account, bool customUnindented);

// A rule's conditions in order; the first is its Account condition. No two share a uid.
class ConditionController final : public Archivable, public RuleItemList<ConditionModel> {
 public:
  static inline const QString kClassName = QStringLiteral("ConditionController");
  static std::shared_ptr<ConditionController> initWithRule(const std::shared_ptr<RulesModel>& rule, bool firstTime,
                                                           const AccountModelPtr& selected = nullptr);
  static std::shared_ptr<ConditionController> initWithCoder(ArchiveReader& coder);

  bool AddCondition(const ConditionPtr& condition) { return add(condition); }
  bool RemoveCondition(const ConditionPtr& condition) { return remove(condition); }
  bool UpdateCondition(const ConditionPtr& condition) { return update(condition); }

  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override;
};

}  // namespace skylark
