// Conditions: the record, its archive, menus, comparison and texts, and the rule's list of them.
#include "rules/model/ConditionModel.h"

#include <QUuid>

#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "model/GroupModel.h"
#include "rules/model/ActionValues.h"
#include "rules/model/RuleCodes.h"
#include "rules/model/RuleValues.h"
#include "rules/model/RulesModel.h"

namespace skylark {

using namespace rulecodes;

namespace {

// Keeps one condition of a rule, offers the editor its choices, and stores the rule's list of
// conditions. The clause decides, through clauseKind(), whether the text, the first value or the
// second value counts, and the option menus, the comparison and the texts follow that kind. Menu
// entries for accounts, folders and groups carry the value to store, which account(), folder() and
// group() read back by class. The folder menu built here also serves the folder actions.
QString newUid() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper(); }

// The Inbox reference of an account, null when it has none.
ArchiveValue inboxOf(const AccountModelPtr& account) {
  // A null account is accepted and gives the same null value as an account without an Inbox.
  const FolderPtr inbox = account ? account->GetStandardFolder(kFolderInbox) : nullptr;
  return inbox ? ArchiveValue(FolderMiniModel::initWithFolderModel(*inbox)) : ArchiveValue();
}

}  // namespace

// Makes either the opening condition of a new rule, on the incoming account, or a further one on
// the sender clause. With first set but no account selected, both values stay null while the
// clause still asks for an account and a folder.
std::shared_ptr<ConditionModel> ConditionModel::initWithRule(const std::shared_ptr<RulesModel>& rule, bool first,
                                                             const AccountModelPtr& selected) {
  auto c = std::make_shared<ConditionModel>();
  c->rule_.set(rule);
  c->uid_.set(newUid());
  // Sets an empty text rather than none, so a new condition writes the optionText key, while a
  // decoded one without that key stays without it.
  c->optionText_.set(QString());
  if (first) {
    c->clause_.set(kClauseIncomingAccount);
    c->option_.set(6);
    if (selected) {
      c->first_.set(AccountMiniModel::initWithAccountModel(*selected));
      c->second_.set(inboxOf(selected));
    }
  } else {
    c->clause_.set(kClauseFrom);
    c->option_.set(1);
    c->first_.set(qint64(5));
  }
  return c;
}

// Copies the raw optionals, so an absent clause stays absent and hasClause() answers the same for
// both. The uid is kept too, without which CompareCondition() could never match a copy with its
// source.
std::shared_ptr<ConditionModel> ConditionModel::ConditionFromCondition(const ConditionModel& source) {
  auto c = std::make_shared<ConditionModel>();
  c->rule_.set(source.rule_.get());
  c->uid_.set(source.uid_.get());
  c->optionText_.set(source.optionText_.get());
  c->clause_.set(source.clause_.get());
  c->option_.set(source.option_.get());
  c->first_.set(source.first_.get());
  c->second_.set(source.second_.get());
  return c;
}

std::shared_ptr<ConditionModel> ConditionModel::initWithCoder(ArchiveReader& coder) {
  auto c = std::make_shared<ConditionModel>();
  // One look-up per key: a rule's load is mostly this.
  if (const ArchiveValue v = coder.decode("uid"); !v.isNull()) c->uid_.set(v.toString());
  // Left unset when the key is missing, which hasClause() reports; clause() alone reads 0 both for
  // a missing clause and for a stored 0.
  if (const ArchiveValue v = coder.decode("clause"); !v.isNull()) c->clause_.set(v.toInt64());
  if (const ArchiveValue v = coder.decode("option"); !v.isNull()) c->option_.set(v.toInt64());
  if (const ArchiveValue v = coder.decode("optionText"); !v.isNull()) c->optionText_.set(v.toString());
  c->first_.set(coder.decode("optionFirstValue"));
  c->second_.set(coder.decode("optionSecondValue"));
  return c;
}

void ConditionModel::encodeWithCoder(ArchiveWriter& coder) const {
  if (const auto v = uid_.get()) coder.encode("uid", *v);
  if (const auto v = clause_.get()) coder.encodeInt64("clause", *v);
  if (const auto v = option_.get()) coder.encodeInt64("option", *v);
  if (const auto v = optionText_.get()) coder.encode("optionText", *v);
  // A null value is left out, and decoding the missing key gives null again, so the round trip
  // keeps the state.
  if (const ArchiveValue v = first_.get(); !v.isNull()) coder.encode("optionFirstValue", v);
  if (const ArchiveValue v = second_.get(); !v.isNull()) coder.encode("optionSecondValue", v);
}

// Null once the rule is gone, as the link does not own it, and for a decoded condition until a
// rule is set. ClauseMenuItems() has defaults for that case.
std::shared_ptr<RulesModel> ConditionModel::rule() const {
  return rule_.get().lock();
}
void ConditionModel::setRule(const std::shared_ptr<RulesModel>& rule) {
  rule_.set(rule);
}
QString ConditionModel::uid() const {
  return uid_.get().value_or(QString());
}
std::optional<QString> ConditionModel::optionText() const {
  return optionText_.get();
}
void ConditionModel::setOptionText(const std::optional<QString>& text) {
  optionText_.set(text);
}
qint64 ConditionModel::clause() const {
  return clause_.get().value_or(0);
}
bool ConditionModel::hasClause() const {
  return clause_.get().has_value();
}
void ConditionModel::setClause(qint64 code) {
  clause_.set(code);
}
qint64 ConditionModel::option() const {
  return option_.get().value_or(0);
}
void ConditionModel::setOption(qint64 code) {
  option_.set(code);
}
ArchiveValue ConditionModel::optionFirstValue() const {
  return first_.get();
}
void ConditionModel::setOptionFirstValue(const ArchiveValue& v) {
  first_.set(v);
}
ArchiveValue ConditionModel::optionSecondValue() const {
  return second_.get();
}
void ConditionModel::setOptionSecondValue(const ArchiveValue& v) {
  second_.set(v);
}

QString ConditionModel::ConditionClause() const { return clauseTitle(clause()); }
int ConditionModel::ConditionOptionType() const { return clauseKind(clause()); }
QString ConditionModel::ConditionOptionTypeString() const { return optionTitle(option()); }
// This and the next two tell which fields count for the present clause, not which are filled.
// setClause() clears nothing, so a text or value from an earlier clause can still be stored while
// it no longer counts.
bool ConditionModel::hasOptionText() const {
  const int k = ConditionOptionType();
  return k == kCondText || k == kCondDays;
}
bool ConditionModel::hasOptionFirstValue() const {
  const int k = ConditionOptionType();
  return k == kCondAccount || k == kCondGroup || k == kCondAccountFolder;
}
bool ConditionModel::hasOptionSecondValue() const { return ConditionOptionType() == kCondAccountFolder; }
// Narrower than hasOptionFirstValue(): a group condition has a first value but answers false here.
bool ConditionModel::hasMessages() const {
  const int k = ConditionOptionType();
  return k == kCondAccount || k == kCondAccountFolder;
}

// The first slot holds an account reference or a group, depending on the clause. The cast by class
// gives null for the other one, so account() and group() are never both set for one value.
AccountModelPtr ConditionModel::account() const {
  const auto ref = optionFirstValue().objectAs<AccountMiniModel>();
  return ref ? ref->accountModel() : nullptr;
}
FolderPtr ConditionModel::folder() const {
  const auto ref = optionSecondValue().objectAs<FolderMiniModel>();
  return ref ? ref->FolderModel() : nullptr;
}
std::shared_ptr<GroupModel> ConditionModel::group() const { return optionFirstValue().objectAs<GroupModel>(); }
// Goes by the clause and not just by what is stored: an account on an incoming condition is found
// by account() but not here. GetFolder() does the same for the incoming clause.
AccountModelPtr ConditionModel::GetAccount() const { return clause() == kClauseOutgoingAccount ? account() : nullptr; }
FolderPtr ConditionModel::GetFolder() const { return clause() == kClauseIncomingAccount ? folder() : nullptr; }

RuleMenuItem ConditionModel::menuItemForClause(qint64 code) {
  if (code == kSeparator) return RuleMenuItem::separatorItem();
  RuleMenuItem i;
  i.title = clauseTitle(code);
  i.tag = code;
  i.value = code;
  return i;
}

RuleMenuItem ConditionModel::menuItemForOption(qint64 code) {
  if (code == kSeparator) return RuleMenuItem::separatorItem();
  RuleMenuItem i;
  i.title = optionTitle(code);
  i.tag = code;
  i.value = code;
  return i;
}

// Offers the account clause that fits the rule's direction, and below it, except in the first row,
// the common clauses. For an incoming rule with conditionBool() 0, the first row gets just the
// incoming account, and the second row gets the common clauses with neither account entry nor
// separator. With 1, the second row has the account, a separator and the common clauses.
RuleMenu ConditionModel::ClauseMenuItems(bool firstRow) const {
  RuleMenu items;
  const RulePtr r = rule();
  // A condition without a rule is treated as part of an incoming rule whose conditionBool() is 1,
  // so the incoming account is offered in every row.
  const qint64 direction = r ? r->inboundOutbound() : RulesModel::kIncoming;
  const qint64 all = r ? r->conditionBool() : 1;
  if (direction == RulesModel::kOutgoing) items << menuItemForClause(kClauseOutgoingAccount);
  else if (direction == RulesModel::kIncoming && (all == 1 || (all == 0 && firstRow)))
    items << menuItemForClause(kClauseIncomingAccount);
  if (firstRow) return items;
  // Skipped when no account clause was added, so the menu does not open with a separator.
  if (!items.isEmpty()) items << RuleMenuItem::separatorItem();
  for (const qint64 code : commonClauseMenu()) items << menuItemForClause(code);
  return items;
}

// Fills the menu beside the clause. For text, days and attachment types the entries are option
// codes, with the code as both tag and value, meant for setOption(). For groups and accounts they
// are values for the first slot and get no tag, so they can be told apart only by value.
RuleMenu ConditionModel::OptionFirstMenuItems(const RuleMenuSources& sources) const {
  RuleMenu items;
  switch (ConditionOptionType()) {
    case kCondText:
      for (const qint64 code : {1, 2, 3, 4, 5}) items << menuItemForOption(code);
      break;
    case kCondDays: items << menuItemForOption(51) << menuItemForOption(50); break;
    case kCondAttachmentType:
      for (qint64 code = 20; code <= 29; ++code) items << menuItemForOption(code);
      break;
    case kCondGroup:
      // An unset callback gives an empty menu, as for the accounts below.
      if (sources.groups)
        for (const auto& g : sources.groups()) {
          if (!g) continue;
          RuleMenuItem i;
          i.title = g->name().value_or(QString());
          i.value = g;
          items << i;
        }
      break;
    case kCondAccount:
    case kCondAccountFolder:
      if (sources.allAccounts)
        for (const AccountModelPtr& a : sources.allAccounts()) {
          if (!a) continue;
          RuleMenuItem i;
          i.title = a->mail();
          // Stores a reference instead of the account itself; account() and
          // OptionSecondMenuItems() look for this class and would find nothing otherwise.
          i.value = AccountMiniModel::initWithAccountModel(*a);
          i.image = a->profileIcon();
          items << i;
        }
      break;
    default: break;
  }
  return items;
}

// The folders of an account for a folder menu: standard ones first, one separator before the
// first plain folder; each entry stores the folder's reference.
RuleMenu folderMenuOf(const AccountModelPtr& account, bool customUnindented) {
  RuleMenu items;
  if (!account) return items;
  bool separated = false;
  for (const FolderPtr& f : account->OrderedFoldersWithStandardFirst()) {
    if (!f) continue;
    // Relies on the standard folders coming first. For Inbox, Sent, Work and Home, where the last
    // two have id 0, the separator goes in before Work, and the flag keeps Home from adding
    // another. With no standard folder it is the first entry.
    if (!separated && f->standardFolderid() == 0) {
      items << RuleMenuItem::separatorItem();
      separated = true;
    }
    RuleMenuItem i;
    i.title = f->cleanedName();
    i.unread = f->unreadName();
    // The condition is the whole "customUnindented && isCustomFolder()". A custom folder with
    // indent 2 is shown at 0 in the action menu, which passes true, and at 2 in the condition
    // menu, which passes false.
    i.indent = customUnindented && f->isCustomFolder() ? 0 : f->indent();
    i.value = FolderMiniModel::initWithFolderModel(*f);
    items << i;
  }
  return items;
}

// Empty until the first value holds an account reference, so the account has to be chosen before a
// folder can be.
RuleMenu ConditionModel::OptionSecondMenuItems(const RuleMenuSources& sources) const {
  if (ConditionOptionType() != kCondAccountFolder) return {};
  const auto ref = optionFirstValue().objectAs<AccountMiniModel>();
  return ref ? folderMenuOf(sources.account(ref->mail()), false) : RuleMenu{};
}

bool ConditionModel::CompareCondition(const ConditionModel& other) const {
  if (uid() != other.uid() || clause() != other.clause() || option() != other.option()) return false;
  if (hasOptionText() != other.hasOptionText()) return false;
  // An absent text equals an empty one, so a decoded condition without the key matches one whose
  // text was set to "".
  if (hasOptionText() && optionText().value_or(QString()) != other.optionText().value_or(QString())) return false;
  if (hasOptionFirstValue() != other.hasOptionFirstValue()) return false;
  // Each value is read once into a local. Another thread may replace the field at any time, and
  // the null test and the comparison must see the same value.
  const ArchiveValue a1 = optionFirstValue(), b1 = other.optionFirstValue();
  // A null on either side counts as a match, unlike in CompareAction(): a condition with an
  // account chosen equals the same one with none. Two values that are both present must be equal.
  if (hasOptionFirstValue() && !a1.isNull() && !b1.isNull() && !rulevalues::equal(a1, b1)) return false;
  if (hasOptionSecondValue() != other.hasOptionSecondValue()) return false;
  const ArchiveValue a2 = optionSecondValue(), b2 = other.optionSecondValue();
  if (hasOptionSecondValue() && !a2.isNull() && !b2.isNull() && !rulevalues::equal(a2, b2)) return false;
  return true;
}

QString ConditionModel::description() const {
  // The three texts are filled in by one arg() call, so a percent sign in a title cannot be taken
  // for a later placeholder.
  QString s = QStringLiteral("\nCondition %1\nClause %2\nOptionType %3").arg(uid(), ConditionClause(), ConditionOptionTypeString());
  if (hasOptionText()) s += QStringLiteral("\nOptionText %1").arg(optionText().value_or(QString()));
  if (hasOptionFirstValue()) s += QStringLiteral("\nFirstValue %1").arg(rulevalues::pretty(optionFirstValue()));
  if (hasOptionSecondValue()) s += QStringLiteral("\nSecondValue %1").arg(rulevalues::pretty(optionSecondValue()));
  return s;
}

QString ConditionModel::descriptionPretty() const {
  QString s = ConditionClause();
  const QString option = ConditionOptionTypeString();
  // Tested because an option without a title would otherwise leave a second space in the line.
  if (!option.isEmpty()) s += QLatin1Char(' ') + option;
  if (hasOptionFirstValue()) s += QStringLiteral(" %1: ").arg(rulevalues::pretty(optionFirstValue()));
  if (hasOptionText()) s += QLatin1Char(' ') + optionText().value_or(QString());
  if (hasOptionSecondValue()) s += QLatin1Char(' ') + rulevalues::pretty(optionSecondValue());
  return s;
}

// ---- The list ----

std::shared_ptr<ConditionController> ConditionController::initWithRule(const std::shared_ptr<RulesModel>& rule, bool firstTime,
                                                                       const AccountModelPtr& selected) {
  auto list = std::make_shared<ConditionController>();
  list->adopt(rule, {});
  // Passing true makes this the opening account condition, prefilled from the selected account if
  // there is one. Without firstTime the list stays empty.
  if (firstTime) list->AddCondition(ConditionModel::initWithRule(rule, true, selected));
  return list;
}

std::shared_ptr<ConditionController> ConditionController::initWithCoder(ArchiveReader& coder) {
  auto list = std::make_shared<ConditionController>();
  QList<Ptr> items;
  // Takes only the elements that are conditions, in their stored order; a missing list gives an
  // empty one.
  if (const auto stored = coder.decodeObject<ArchivedList>("datax"))
    for (const ArchiveValue& v : stored->items())
      if (const auto c = v.objectAs<ConditionModel>()) items << c;
  // No rule is archived with the list, so it starts without one.
  list->adopt(nullptr, std::move(items));
  return list;
}

void ConditionController::encodeWithCoder(ArchiveWriter& coder) const {
  QList<ArchiveValue> items;
  for (const Ptr& c : GetData()) items << ArchiveValue(c);
  // Wrapped in an ArchivedList because initWithCoder() asks for that class under this key; a bare
  // array would not be read back.
  coder.encode("datax", std::make_shared<ArchivedList>(std::move(items)));
}

}  // namespace skylark
