/*
 * Finds account and folder references that no longer resolve and turns them into refusals for the
 * editor. validateForEditor runs ValidateRule first, then passes both values of each condition and
 * action to missingReference. It stops at the first problem, conditions before actions, so the
 * result names one item and one value.
 */
#include "rules/editor/RuleReferences.h"

#include <QCoreApplication>

#include "accounts/AccountDirectory.h"
#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "rules/model/RuleCodes.h"
#include "rules/model/RulesModel.h"

namespace skylark {

namespace {

QString tr(const char* english) { return QCoreApplication::translate("Rules", english); }

// The tag says which value is at fault and the object says which item; shared_ptr<void> lets
// conditions and actions share this helper.
ValidateRuleModel refused(std::shared_ptr<void> object, qint64 tag, const QString& text) {
  ValidateRuleModel v = ValidateRuleModel::initWithObj(std::move(object));
  v.validityTag = tag;
  v.text = text;
  return v;
}

}  // namespace

std::optional<QString> missingReference(const ArchiveValue& value) {
  if (const auto account = value.objectAs<AccountMiniModel>()) {
    // Without a registry there is nothing to find it in (a headless tool): it stands.
    if (!AccountDirectory::shared() || account->accountModel()) return std::nullopt;
    return tr("(missing) %1").arg(account->mail());
  }
  if (const auto folder = value.objectAs<FolderMiniModel>()) {
    // Folder 12 of account 3, once it no longer resolves, gives "(missing) folder 12 of account 3"
    // when untranslated.
    if (folder->FolderModel()) return std::nullopt;
    // The reference holds row ids only; the account's address says where it was.
    const QString where = tr("folder %1 of account %2").arg(folder->rowid()).arg(folder->accId());
    return tr("(missing) %1").arg(where);
  }
  return std::nullopt;
}

ValidateRuleModel validateForEditor(const RulesModel& rule) {
  // An invalid result from the rule's own checks is returned unchanged, so the loops below only
  // see rules that passed them.
  if (ValidateRuleModel v = ValidateRule(rule); !v.valid) return v;
  using namespace rulecodes;
  qint64 position = 0;
  for (const ConditionPtr& c : rule.conditionControllerx()->GetData()) {
    ++position;
    const QString head = QStringLiteral("%1 %2 %3").arg(localized("Condition nr")).arg(position).arg(c->ConditionClause());
    if (missingReference(c->optionFirstValue()))
      return refused(c, ValidateRuleModel::kConditionFirstValue, head + QLatin1Char(' ') + localized("has an invalid first value"));
    if (missingReference(c->optionSecondValue()))
      return refused(c, ValidateRuleModel::kConditionSecondValue, head + QLatin1Char(' ') + localized("has an invalid second value"));
  }
  // Numbering starts over, so a bad second action after three conditions is reported as 2, not 5.
  position = 0;
  for (const ActionPtr& a : rule.actionControllerx()->GetData()) {
    ++position;
    const QString head = QStringLiteral("%1 %2 %3").arg(localized("Action nr")).arg(position).arg(a->ConditionActionType());
    if (missingReference(a->optionFirstValue()))
      return refused(a, ValidateRuleModel::kActionFirstValue, head + QLatin1Char(' ') + localized("has an invalid first value"));
    if (missingReference(a->optionSecondValue()))
      return refused(a, ValidateRuleModel::kActionSecondValue, head + QLatin1Char(' ') + localized("has an invalid second value"));
  }
  return ValidateRuleModel::initValid();
}

}  // namespace skylark
