// The accounts and folders a rule names that are gone: the rows show them as "(missing) …" in
// red and keep the reference, and the editor's checks refuse the rule until the user picks
// another, so showing a rule never rewrites where its mail goes.
#pragma once

#include <QString>

#include <optional>

#include "platform/foundation/ArchiveValue.h"
#include "rules/model/ValidateRuleModel.h"

namespace skylark {

class RulesModel;

// An account or folder reference that no longer resolves; nothing for other values.
std::optional<QString> missingReference(const ArchiveValue& value);
// The rule's own checks, then the references its conditions and actions hold.
ValidateRuleModel validateForEditor(const RulesModel& rule);

}  // namespace skylark
