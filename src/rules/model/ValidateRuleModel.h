// The answer of a rule's validation: passed or not, the code of the failed check, the condition or
// action that failed, and the text the editor shows. The checks only look at presence: a value of
// the wrong kind is the evaluation's to refuse.
#pragma once

#include <QString>

#include <memory>

namespace skylark {

class ActionModel;
class ConditionModel;
class RulesModel;

struct ValidateRuleModel {
  enum Tag : qint64 {
    kNone = 0,
    kConditionText = 1,
    kConditionFirstValue = 2,
    kConditionSecondValue = 3,
    kNeedsAccountCondition = 4,
    kActionFirstValue = 10,
    kActionSecondValue = 11,
    kExportNotEnabled = 12,
    kNeedsName = 50,
  };
  bool valid = false;
  qint64 validityTag = kNone;
  std::shared_ptr<void> failObject;  // the failed condition or action; none for the rule's own checks
  QString text;

  static ValidateRuleModel initValid() { return ValidateRuleModel{true, kNone, nullptr, QString()}; }
  static ValidateRuleModel initWithObj(std::shared_ptr<void> object) { return ValidateRuleModel{false, kNone, std::move(object), QString()}; }
};

// In order: the name, each condition, an Account condition when all must match, each action.
ValidateRuleModel ValidateRule(const RulesModel& rule);
// A rule with an Export action is never enabled; otherwise ValidateRule.
ValidateRuleModel ValidateEnableRule(const RulesModel& rule);
ValidateRuleModel ValidateConditon(const std::shared_ptr<ConditionModel>& condition);
ValidateRuleModel ValidateAction(const std::shared_ptr<ActionModel>& action);

}  // namespace skylark
