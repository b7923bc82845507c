// The rule record: construction, its stored archive, copy, comparison, direction change, texts.
#include "rules/model/RulesModel.h"

#include <algorithm>

#include "accounts/AccountReferences.h"
#include "core/LogSink.h"
#include "model/AddressModel.h"
#include "model/FolderMiniModel.h"
#include "model/GroupModel.h"
#include "platform/foundation/KeyedArchive.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RuleCodes.h"

namespace skylark {

using namespace rulecodes;

// The rule is created before its lists because both are built with a link to it. That link is
// weak, so a rule and its lists do not keep each other alive.
std::shared_ptr<RulesModel> RulesModel::initRule(bool firstTime, const AccountModelPtr& selected) {
  auto r = std::make_shared<RulesModel>();
  r->conditions_.set(ConditionController::initWithRule(r, firstTime, selected));
  r->actions_.set(ActionController::initWithRule(r, firstTime));
  return r;
}

const ArchiveRegistry& RulesModel::archiveClasses() {
  // Only what a rule stores: a row naming any other class is refused as a whole, so no decoder
  // of the program's other records ever runs on a rule's bytes.
  static const ArchiveRegistry* const registry = [] {
    // Built once, on the first call, and never deleted, so the returned reference stays valid
    // until the process ends. Initialisation of a local static is thread-safe in C++, so several
    // threads may load rules at once.
    auto* r = new ArchiveRegistry;
    r->registerClass<ConditionController>(ConditionController::kClassName);
    r->registerClass<ConditionModel>(ConditionModel::kClassName);
    r->registerClass<ActionController>(ActionController::kClassName);
    r->registerClass<ActionModel>(ActionModel::kClassName);
    r->registerClass<ArchivedList>(ArchivedList::kClassName);
    r->registerClass<CustomSoundModel>(CustomSoundModel::kClassName);
    r->registerClass<AppleScriptModel>(AppleScriptModel::kClassName);
    r->registerClass<SLPluginCapsule>(SLPluginCapsule::kClassName);
    r->registerClass<AccountMiniModel>(AccountMiniModel::kClassName);
    r->registerClass<FolderMiniModel>(QStringLiteral("FolderMiniModel"));
    r->registerClass<GroupModel>(QStringLiteral("GroupModel"));
    r->registerClass<AddressModel>(QStringLiteral("AddressModel"));
    return r;
  }();
  return *registry;
}

// Starts from an empty rule and overwrites only what the row holds, so a missing entry keeps the
// value of a new record. On refusal the caller gets null, and the reason goes to the log and, if
// given, to error.
std::shared_ptr<RulesModel> RulesModel::initWithDictionary(const QVariantMap& row, Error* error) {
  auto r = initRule(false);
  if (row.contains(QStringLiteral("idx"))) r->setIdx(row.value(QStringLiteral("idx")).toLongLong());
  // A null name column leaves the name unset, which is not the same as an empty string:
  // CompareRule tells the two apart.
  if (row.contains(QStringLiteral("name")) && !row.value(QStringLiteral("name")).isNull())
    r->setName(row.value(QStringLiteral("name")).toString());
  const QVariant infox = row.value(QStringLiteral("infox"));
  // idx and name are already set here, so a row without an archive still gives a rule that can be
  // identified.
  if (infox.isNull()) return r;
  // Used only after idx has been read, so the log line can name the rule.
  auto refuse = [&](const QString& why) -> std::shared_ptr<RulesModel> {
    SystemLog(kLogWordError, QStringLiteral("[RulesModel] RulesModel Exception initWithDictionary %1 (rule %2)").arg(why).arg(r->idx()));
    if (error) *error = Error(kSkylarkErrorDomain, 1, why);
    return nullptr;
  };
  const Unarchived u = KeyedArchive::unarchive(infox.toByteArray(), archiveClasses());
  if (!u.ok()) return refuse(u.error.description);
  const ArchiveDictionary* d = u.value.entries();
  if (!d) return refuse(QStringLiteral("the archive's root is not a dictionary"));
  // One pass over the entries instead of a look-up per field; as with a look-up, the last of
  // repeated keys counts.
  enum Field { Enabled, ConditionBool, Menuvisible, InboundOutbound, Orderx, ShorcutRecord, Conditions, Actions, FieldCount };
  static const QString names[FieldCount] = {
      QStringLiteral("enabled"),       QStringLiteral("conditionBool"), QStringLiteral("menuvisible"),
      QStringLiteral("inboundOutbound"), QStringLiteral("orderx"),      QStringLiteral("shorcutRecord"),
      QStringLiteral("conditionControllerx"), QStringLiteral("actionControllerx")};
  // Holds pointers into the archive's own entries. They stay valid because u lives until the
  // method returns.
  const ArchiveValue* found[FieldCount] = {};
  for (const auto& [key, value] : *d) {
    if (key.type() != ArchiveValue::Type::String) continue;
    const QString k = key.toString();
    for (int f = 0; f < FieldCount; ++f)
      if (k == names[f]) {
        // A later entry with the same key overwrites the pointer, which is how the last of
        // repeated keys wins.
        found[f] = &value;
        break;
      }
  }
  if (const ArchiveValue* v = found[Enabled]) r->enabledx_.set(v->toBool());
  // The fallback 1 equals the field's starting value, so an entry that gives no number does not
  // turn the rule into an "any" rule, which is 0.
  if (const ArchiveValue* v = found[ConditionBool]) r->conditionBool_.set(v->toInt64(1));
  if (const ArchiveValue* v = found[Menuvisible]) r->menuvisible_.set(v->toBool());
  if (const ArchiveValue* v = found[InboundOutbound]) r->inboundOutbound_.set(v->toInt64());
  // Needs a real number: a null or a string leaves the position unset, where a plain conversion
  // could have made it 0, a valid position.
  if (const ArchiveValue* v = found[Orderx]; v && v->isNumber()) r->orderx_.set(v->toInt64());
  if (const ArchiveValue* v = found[ShorcutRecord]) r->shorcutRecord_.set(v->toVariant().toMap());
  // If the entry is missing or of another class, the empty list made by initRule stays. The calls
  // to setRule below rely on this, since they use both lists without a null test.
  if (const ArchiveValue* v = found[Conditions])
    if (const auto c = v->objectAs<ConditionController>()) r->conditions_.set(c);
  if (const ArchiveValue* v = found[Actions])
    if (const auto a = v->objectAs<ActionController>()) r->actions_.set(a);
  // Decoded lists must be linked to this rule before it is handed out. Validation finds an item's
  // position through that link, and without it would report position 0.
  r->conditions_.get()->setRule(r);
  r->actions_.get()->setRule(r);
  return r;
}

// The entries are appended in a fixed order, so an unchanged record is written the same way each
// time. The keys must match the names in initWithDictionary, or the value is silently left at its
// default on the next load.
QByteArray RulesModel::Info(Error* error) const {
  ArchiveDictionary d;
  d.append(QStringLiteral("enabled"), enabledx());
  d.append(QStringLiteral("conditionBool"), conditionBool());
  d.append(QStringLiteral("menuvisible"), menuvisible());
  // An unset position is left out, so reading the archive back gives an unset position again.
  if (const auto order = orderx()) d.append(QStringLiteral("orderx"), *order);
  d.append(QStringLiteral("inboundOutbound"), inboundOutbound());
  d.append(QStringLiteral("shorcutRecord"), ArchiveValue::fromVariant(shorcutRecord()));
  d.append(QStringLiteral("conditionControllerx"), conditionControllerx());
  d.append(QStringLiteral("actionControllerx"), actionControllerx());
  return KeyedArchive::archive(ArchiveValue::dictionary(std::move(d), true), error);
}

// The copy keeps the idx of its source, so isEqualToRule holds between the two; use CompareRule to
// see whether an edited copy differs. The test status is copied too, but later changes to it stay
// separate.
std::shared_ptr<RulesModel> RulesModel::RuleFromRule(const RulesModel& source) {
  auto r = initRule(false);
  r->setIdx(source.idx());
  r->setTestStatus(source.testStatus());
  r->setName(source.name());
  r->setConditionBool(source.conditionBool());
  r->setInboundOutbound(source.inboundOutbound());
  r->setMenuvisible(source.menuvisible());
  r->setEnabledx(source.enabledx());
  r->AssignShorcutRecord(source.shorcutRecord());
  r->setOrderx(source.orderx());
  // GetData returns a snapshot, so the source's list may change during the loop without disturbing
  // it.
  for (const ConditionPtr& c : source.conditionControllerx()->GetData()) {
    const ConditionPtr copy = ConditionModel::ConditionFromCondition(*c);
    // A copied condition has to point to the new rule, not to the source.
    copy->setRule(r);
    r->conditionControllerx()->AddCondition(copy);
  }
  for (const ActionPtr& a : source.actionControllerx()->GetData()) {
    const ActionPtr copy = ActionModel::ActionFromAction(*a);
    copy->setRule(r);
    r->actionControllerx()->AddAction(copy);
  }
  return r;
}

namespace {

// Only the two keys that make up a combination are compared; other entries of the maps are
// ignored. Two empty maps are equal, and an empty one never equals a filled one.
bool sameShortcut(const QVariantMap& a, const QVariantMap& b) {
  if (a.isEmpty() && b.isEmpty()) return true;
  if (a.isEmpty() != b.isEmpty()) return false;
  // A key missing on either side counts as a difference, so a missing key code is not taken for a
  // null one.
  for (const QString& key : {QStringLiteral("keyCode"), QStringLiteral("modifierFlags")})
    if (!a.contains(key) || !b.contains(key) || a.value(key) != b.value(key)) return false;
  return true;
}

}  // namespace

// Compares content, unlike isEqualToRule, which looks at idx alone. List position and test status
// are left out, so moving a rule or testing it does not make it count as changed.
bool RulesModel::CompareRule(const RulesModel& other) const {
  if (idx() != other.idx() || name() != other.name()) return false;
  if (conditionBool() != other.conditionBool() || inboundOutbound() != other.inboundOutbound()) return false;
  if (menuvisible() != other.menuvisible() || !sameShortcut(shorcutRecord(), other.shorcutRecord())) return false;
  if (enabledx() != other.enabledx()) return false;
  const QList<ConditionPtr> mine = conditionControllerx()->GetData(), theirs = other.conditionControllerx()->GetData();
  if (mine.size() != theirs.size()) return false;
  for (const ConditionPtr& c : mine) {
    // Items are paired by uid, so their order does not matter: uids 1, 2 against 2, 1 can still be
    // equal. With equal sizes and no uid twice in a list, a match for each of mine leaves none of
    // theirs over.
    const auto match = std::find_if(theirs.begin(), theirs.end(), [&](const ConditionPtr& o) { return o->uid() == c->uid(); });
    if (match == theirs.end() || !c->CompareCondition(**match)) return false;
  }
  const QList<ActionPtr> myActions = actionControllerx()->GetData(), theirActions = other.actionControllerx()->GetData();
  if (myActions.size() != theirActions.size()) return false;
  for (const ActionPtr& a : myActions) {
    const auto match = std::find_if(theirActions.begin(), theirActions.end(), [&](const ActionPtr& o) { return o->uid() == a->uid(); });
    if (match == theirActions.end() || !a->CompareAction(**match)) return false;
  }
  return true;
}

QString RulesModel::descriptionPretty() const {
  QString s = QStringLiteral("CONDITIONS: ");
  bool first = true;
  for (const ConditionPtr& c : conditionControllerx()->GetData()) {
    s += (first ? QStringLiteral("[%1]") : QStringLiteral(" [%1]")).arg(c->descriptionPretty());
    first = false;
  }
  s += QStringLiteral("\nACTIONS: ");
  first = true;
  for (const ActionPtr& a : actionControllerx()->GetData()) {
    s += (first ? QStringLiteral("[%1]") : QStringLiteral(" [%1]")).arg(a->descriptionPretty());
    first = false;
  }
  return s;
}

QString RulesModel::RuleInboundOutBound() const { return localized(inboundOutbound() == kOutgoing ? "Outbound" : "Inbound"); }

// An item that names no account, or whose account is not found, does not count; only a disabled
// account makes the answer true.
bool RulesModel::IsSpuria() const {
  for (const ConditionPtr& c : conditionControllerx()->GetData())
    if (const AccountModelPtr a = c->account(); a && !a->enabled()) return true;
  for (const ActionPtr& a : actionControllerx()->GetData())
    if (const AccountModelPtr account = a->account(); account && !account->enabled()) return true;
  return false;
}

// Sets the direction, then converts only the Account conditions of the opposite direction. The
// loop runs over a snapshot of the list, but the items are shared, so the rule's own conditions
// are changed.
void RulesModel::ChangeInbound(qint64 value) {
  setInboundOutbound(value);
  for (const ConditionPtr& c : conditionControllerx()->GetData()) {
    if (value == kIncoming && c->clause() == kClauseOutgoingAccount) {
      c->setClause(kClauseIncomingAccount);
      // The incoming clause also needs a folder. If the account or its Inbox is not found, the
      // second value stays as it was, and ValidateConditon checks it for presence.
      if (const AccountModelPtr account = c->account())
        if (const FolderPtr inbox = account->GetStandardFolder(kFolderInbox))
          c->setOptionSecondValue(FolderMiniModel::initWithFolderModel(*inbox));
    } else if (value == kOutgoing && c->clause() == kClauseIncomingAccount) {
      // The folder belongs to the incoming clause only, so it is cleared. Switching to outgoing
      // and back therefore gives the Inbox, not the folder chosen before.
      c->setClause(kClauseOutgoingAccount);
      c->setOptionSecondValue({});
    }
  }
}

bool RulesModel::hasFromRule() const {
  for (const ConditionPtr& c : conditionControllerx()->GetData())
    if (c->clause() == kClauseFrom) return true;
  return false;
}

bool RulesModel::hasExportActions() const {
  for (const ActionPtr& a : actionControllerx()->GetData())
    if (a->ActionOptionType() == kActExport) return true;
  return false;
}

bool RulesModel::hasMessagesConditions() const {
  for (const ConditionPtr& c : conditionControllerx()->GetData())
    if (c->hasMessages()) return true;
  return false;
}

// The list has one entry per condition that gives an account, so an account named by two
// conditions appears twice. It is empty when no condition has messages.
QList<AccountModelPtr> RulesModel::GetAccountsConditions() const {
  QList<AccountModelPtr> out;
  if (!hasMessagesConditions()) return out;
  for (const ConditionPtr& c : conditionControllerx()->GetData())
    if (const AccountModelPtr a = c->GetAccount()) out << a;
  return out;
}

// Repeats are kept here too. Conditions that give no folder are skipped, so the list may be
// shorter than the list of conditions.
QList<FolderPtr> RulesModel::GetFoldersConditions() const {
  QList<FolderPtr> out;
  if (!hasMessagesConditions()) return out;
  for (const ConditionPtr& c : conditionControllerx()->GetData())
    if (const FolderPtr f = c->GetFolder()) out << f;
  return out;
}

}  // namespace skylark
