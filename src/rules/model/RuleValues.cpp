// Equality and display texts of the stored option values.
#include "rules/model/RuleValues.h"

#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "model/FolderModel.h"
#include "model/GroupModel.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundModel.h"

namespace skylark::rulevalues {

// Stored references are objects, and two that mean the same account or folder may be separate
// instances, so a pair of one class is compared by that class's own rule. The test uses "or", so
// an object against a plain value also stays in this branch.
bool equal(const ArchiveValue& a, const ArchiveValue& b) {
  if (a.type() == ArchiveValue::Type::Object || b.type() == ArchiveValue::Type::Object) {
    if (const auto x = a.objectAs<AccountMiniModel>())
      if (const auto y = b.objectAs<AccountMiniModel>()) return x->isEqualToAccountMiniModel(*y);
    if (const auto x = a.objectAs<FolderMiniModel>())
      if (const auto y = b.objectAs<FolderMiniModel>()) return x->isEqualToFolderMiniModel(*y);
    if (const auto x = a.objectAs<GroupModel>())
      if (const auto y = b.objectAs<GroupModel>()) return x->isEqualToGroup(*y);
    if (const auto x = a.objectAs<CustomSoundModel>())
      if (const auto y = b.objectAs<CustomSoundModel>()) return x->isEqualToCustomSound(*y);
    if (const auto x = a.objectAs<AppleScriptModel>())
      if (const auto y = b.objectAs<AppleScriptModel>()) return x->isEqualToAppleScript(*y);
    if (const auto x = a.objectAs<SLPluginCapsule>())
      if (const auto y = b.objectAs<SLPluginCapsule>()) return x->isEqualToCapsule(*y);
    // Reached when the two sides share none of the classes above, for example a folder reference
    // against an account reference. Only one and the same identity counts as equal then.
    return a.identity() == b.identity();
  }
  return a == b;
}

// The classes are tried one by one, then numbers, then the plain string.
QString pretty(const ArchiveValue& value) {
  if (const auto f = value.objectAs<FolderMiniModel>()) {
    // The reference has to be resolved to its folder to get a name; if that gives none, the text
    // is empty.
    const FolderPtr folder = f->FolderModel();
    return folder ? folder->cleanedName() : QString();
  }
  if (const auto a = value.objectAs<AccountMiniModel>()) return a->mail();
  if (const auto s = value.objectAs<AppleScriptModel>()) return s->fileName();
  if (const auto s = value.objectAs<CustomSoundModel>()) return s->fileName();
  if (const auto g = value.objectAs<GroupModel>()) return g->name().value_or(QString());
  if (value.isNumber()) return QString::number(value.toInt64());
  return value.toString();
}

}  // namespace skylark::rulevalues
