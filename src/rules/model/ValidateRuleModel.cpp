// The checks of a rule, its conditions and its actions.
#include "rules/model/ValidateRuleModel.h"

#include "rules/model/RuleCodes.h"
#include "rules/model/RulesModel.h"

namespace skylark {

using namespace rulecodes;

namespace {

// initWithObj already leaves valid false; this adds the code and the text. A null object means
// that the rule itself failed, not one of its items.
ValidateRuleModel failed(std::shared_ptr<void> object, qint64 tag, const QString& text) {
  ValidateRuleModel v = ValidateRuleModel::initWithObj(std::move(object));
  v.validityTag = tag;
  v.text = text;
  return v;
}

// "Condition nr 2 From has an invalid text": the position counts from 1 in the owning rule.
QString itemText(const char* what, qint64 position, const QString& title, const char* reason) {
  // The title and the reason go in with one arg call, so a percent sign with a digit inside the
  // title is not taken for a place to fill.
  return QStringLiteral("%1 %2 %3 %4").arg(localized(what)).arg(position).arg(title, localized(reason));
}

}  // namespace

// A null condition fails with kNone and no text. The checks stop at the first failure, so the
// order below decides which message the user sees.
ValidateRuleModel ValidateConditon(const std::shared_ptr<ConditionModel>& condition) {
  if (!condition) return ValidateRuleModel::initWithObj(nullptr);
  const RulePtr rule = condition->rule();
  // indexOf gives -1 for an unlisted item, so the position becomes 0, the same as when the rule is
  // gone; listed items count from 1.
  const qint64 position = rule ? rule->conditionControllerx()->indexOf(*condition) + 1 : 0;
  auto fail = [&](qint64 tag, const char* reason) {
    return failed(condition, tag, itemText("Condition nr", position, condition->ConditionClause(), reason));
  };
  const int kind = condition->ConditionOptionType();
  const QString text = condition->optionText().value_or(QString());
  if ((kind == kCondText || kind == kCondDays) && text.isEmpty()) return fail(ValidateRuleModel::kConditionText, "has an invalid text");
  if (kind == kCondDays) {
    bool ok = false;
    // Spaces around the number are accepted: " 7 " gives 7 and "-3" passes, while "0", "2.5" and a
    // text of spaces only fail here.
    const qint64 days = text.trimmed().toLongLong(&ok);
    if (!ok || days == 0) return fail(ValidateRuleModel::kConditionText, "has to be an integer, not zero");
  }
  if ((kind == kCondAccount || kind == kCondGroup || kind == kCondAccountFolder) && condition->optionFirstValue().isNull())
    return fail(ValidateRuleModel::kConditionFirstValue, "has an invalid first value");
  // Checked after the first value, so a condition with neither account nor folder is reported for
  // its account.
  if (kind == kCondAccountFolder && condition->optionSecondValue().isNull())
    return fail(ValidateRuleModel::kConditionSecondValue, "has an invalid second value");
  return ValidateRuleModel::initValid();
}

// Works as ValidateConditon does, but the action itself tells which of its values it needs; a
// value it does not need is not looked at.
ValidateRuleModel ValidateAction(const std::shared_ptr<ActionModel>& action) {
  if (!action) return ValidateRuleModel::initWithObj(nullptr);
  const RulePtr rule = action->rule();
  const qint64 position = rule ? rule->actionControllerx()->indexOf(*action) + 1 : 0;
  auto fail = [&](qint64 tag, const char* reason) {
    return failed(action, tag, itemText("Action nr", position, action->ConditionActionType(), reason));
  };
  if (action->hasOptionFirst() && action->optionFirstValue().isNull())
    return fail(ValidateRuleModel::kActionFirstValue, "has an invalid first value");
  if (action->hasOptionSecond() && action->optionSecondValue().isNull())
    return fail(ValidateRuleModel::kActionSecondValue, "has an invalid second value");
  return ValidateRuleModel::initValid();
}

ValidateRuleModel ValidateRule(const RulesModel& rule) {
  if (rule.name().value_or(QString()).isEmpty())
    return failed(nullptr, ValidateRuleModel::kNeedsName, localized("The rule needs a valid name"));
  for (const ConditionPtr& c : rule.conditionControllerx()->GetData())
    if (ValidateRuleModel v = ValidateConditon(c); !v.valid) return v;
  // Value 0 means that any condition is enough, and then no Account condition is needed. A rule
  // with an empty list of conditions thus fails here with 1 and passes with 0.
  if (!rule.hasMessagesConditions() && rule.conditionBool() != 0)
    return failed(nullptr, ValidateRuleModel::kNeedsAccountCondition, localized("The rule needs at least an Account condition"));
  for (const ActionPtr& a : rule.actionControllerx()->GetData())
    if (ValidateRuleModel v = ValidateAction(a); !v.valid) return v;
  return ValidateRuleModel::initValid();
}

// The export check comes first, so such a rule gets this answer even when its name is missing too.
ValidateRuleModel ValidateEnableRule(const RulesModel& rule) {
  if (rule.hasExportActions())
    return failed(nullptr, ValidateRuleModel::kExportNotEnabled, localized("A rule with export action cannot be enabled"));
  return ValidateRule(rule);
}

}  // namespace skylark
