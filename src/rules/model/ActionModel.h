// One action of a rule: its code, the tag of the option entry chosen last, and up to two option
// values (an account and a folder, a sound, a flag colour, a script, a directory, a service code,
// a plug-in); the menus the editor offers for it; and the rule's ordered list of actions.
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

class CustomSoundModel;
class RulesModel;

class ActionModel final : public Archivable {
 public:
  static inline const QString kClassName = QStringLiteral("ActionModel");

  // A Send Notification action with option 0, no values and a new uid.
  static std::shared_ptr<ActionModel> initWithRule(const std::shared_ptr<RulesModel>& rule);
  // The same uid and values (shared), on the source's rule.
  static std::shared_ptr<ActionModel> ActionFromAction(const ActionModel& source);
  static std::shared_ptr<ActionModel> initWithCoder(ArchiveReader& coder);

  std::shared_ptr<RulesModel> rule() const;
  void setRule(const std::shared_ptr<RulesModel>& rule);
  QString uid() const;
  qint64 actionType() const;  // absent reads as 0
  void setActionType(qint64 code);
  qint64 actionOption() const;
  void setActionOption(qint64 tag);
  ArchiveValue optionFirstValue() const;
  void setOptionFirstValue(const ArchiveValue& v);
  ArchiveValue optionSecondValue() const;
  void setOptionSecondValue(const ArchiveValue& v);

  int ActionOptionType() const;
  bool hasOptionFirst() const;
  bool hasOptionSecond() const;
  QString ConditionActionType() const;

  // Typed getters: null (or none) when the value is missing or of another class.
  std::optional<qint64> flag() const;
  std::optional<qint64> dispatchType() const;
  std::shared_ptr<CustomSoundModel> sound() const;
  std::optional<QString> exportPath() const;
  AccountModelPtr account() const;
  FolderPtr folder() const;

  static RuleMenuItem menuItemForActionType(qint64 code);
  static RuleMenu ActionTypeMenuItems();
  RuleMenu ActionFirstOptionMenuItems(const RuleMenuSources& sources) const;
  RuleMenu ActionSecondOptionMenuItems(const RuleMenuSources& sources) const;

  bool CompareAction(const ActionModel& other) const;
  bool isEqualToAction(const ActionModel& other) const { return this == &other || uid() == other.uid(); }
  QString description() const;
  QString descriptionPretty() const;

  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override;

 private:
  // Each field read and replaced whole under its own lock: any thread may read a rule.
  LockedValue<std::weak_ptr<RulesModel>> rule_;
  LockedValue<std::optional<QString>> uid_;
  LockedValue<std::optional<qint64>> actionType_, actionOption_;
  LockedValue<ArchiveValue> first_, second_;
};

using ActionPtr = std::shared_ptr<ActionModel>;

// A rule's actions in the order they run. No two share a uid.
class ActionController final : public Archivable, public RuleItemList<ActionModel> {
 public:
  static inline const QString kClassName = QStringLiteral("ActionController");
  static std::shared_ptr<ActionController> initWithRule(const std::shared_ptr<RulesModel>& rule, bool firstTime);
  static std::shared_ptr<ActionController> initWithCoder(ArchiveReader& coder);

  bool AddAction(const ActionPtr& action) { return add(action); }
  bool RemoveAction(const ActionPtr& action) { return remove(action); }
  bool UpdateAction(const ActionPtr& action) { return update(action); }

  QString archiveClassName() const override { return kClassName; }
  void encodeWithCoder(ArchiveWriter& coder) const override;
};

}  // namespace skylark
