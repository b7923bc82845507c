// Reading and translating another edition's rules.
#include "settings/setup/EditionRules.h"

#include <QFileInfo>

#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "model/FolderModel.h"
#include "platform/foundation/SafePath.h"
#include "rules/model/ActionModel.h"
#include "rules/model/ConditionModel.h"
#include "store/ForeignDb.h"

namespace skylark {

// Rule rows are read from the edition's database, and the folder references in a rule's conditions
// and actions are rewritten for this program. translateRule hands each item to translateItem,
// which asks translate for the folder here and writes a new reference into the item. The Edition
// passed along must come from the same edition as the rules, since its accounts are found by row
// id. Null records and records without an account are skipped.
EditionRules::Edition::Edition(const QList<ImportableAccountPtr>& records) {
  for (const ImportableAccountPtr& r : records)
    if (r && r->acc && !byRowid_.contains(r->acc->rowid())) byRowid_.insert(r->acc->rowid(), r->acc);
}

QList<QVariantMap> EditionRules::ruleRows(const EditionFolder& edition, QStringList* problems) {
  // The first layout keeps them in General/Rules/Rulesx.db, this program in Local/Local.db.
  const bool first = edition.layout == EditionLayout::first;
  const QString folder = first ? SafeChildPath(SafeChildPath(edition.dataFolder, QStringLiteral("General")), QStringLiteral("Rules"))
                               : SafeChildPath(edition.dataFolder, QStringLiteral("Local"));
  const QString file = SafeChildPath(folder, first ? QStringLiteral("Rulesx.db") : QStringLiteral("Local.db"));
  const QString table = first ? QStringLiteral("Rulesx") : QStringLiteral("Rule");
  // A missing rule file or table counts as an edition without rules and adds nothing to problems;
  // a failed open or select does.
  if (file.isEmpty() || !QFileInfo(file).isFile()) return {};
  Error e;
  const auto db = ForeignDb::open(file, &e);
  if (!db) {
    if (problems) *problems << e.description;
    return {};
  }
  if (!db->hasTable(table)) return {};
  const DbRows rows = db->select(QStringLiteral("select * from \"%1\"").arg(table), {}, &e);
  // After a failed select the message is added and whatever rows came back are still returned.
  if (e && problems) *problems << e.description;
  return rows;
}

FolderPtr EditionRules::translate(const AccountMiniModel& account, const FolderMiniModel& folder, const Edition& edition,
                                  const Targets& targets) {
  AccountModelPtr target = targets.registered ? targets.registered(account.mail()) : nullptr;
  if (!target && targets.aggregate) target = targets.aggregate();
  if (!target) return nullptr;
  // The old account is found by the id inside the folder reference, the target by address. A
  // reference to account 3, folder 12, named Bills there, gives the target's Bills; if any of
  // these three lookups fails, the target's Inbox is asked for.
  if (const AccountModelPtr old = edition.oldAccount(folder.accId()))
    if (const FolderPtr oldFolder = old->isFolderPresentId(folder.rowid()))
      if (const FolderPtr here = target->isFolderPresentName(oldFolder->name())) return here;
  return target->GetStandardFolder(kFolderInbox);
}

namespace {

// The item's second value translated in place when its values are an account and a folder.
template <class Item>
bool translateItem(Item& item, const EditionRules::Edition& edition, const EditionRules::Targets& targets) {
  const auto account = item.optionFirstValue().template objectAs<AccountMiniModel>();
  const auto folder = item.optionSecondValue().template objectAs<FolderMiniModel>();
  if (!account || !folder) return false;
  const FolderPtr here = EditionRules::translate(*account, *folder, edition, targets);
  if (!here) return false;
  auto ref = FolderMiniModel::initWithFolderModel(*here);
  // The new reference is built from the folder here, so the group the old one carried has to be
  // copied over.
  ref->setGroup(folder->group());
  item.setOptionSecondValue(ref);
  return true;
}

}  // namespace

int EditionRules::translateRule(RulesModel& rule, const Edition& edition, const Targets& targets) {
  int changed = 0;
  if (const auto conditions = rule.conditionControllerx())
    for (const ConditionPtr& c : conditions->GetData())
      if (c && translateItem(*c, edition, targets)) ++changed;
  if (const auto actions = rule.actionControllerx())
    for (const ActionPtr& a : actions->GetData())
      if (a && translateItem(*a, edition, targets)) ++changed;
  return changed;
}

}  // namespace skylark
