// Actions: the record, its archive, menus, comparison and texts, and the rule's list of them.
#include "rules/model/ActionModel.h"

#include "services/actions/Eventx.h"

#include <QDir>
#include <QFileInfo>
#include <QUuid>

#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "rules/model/ActionValues.h"
#include "rules/model/ConditionModel.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RuleCodes.h"
#include "rules/model/RuleValues.h"
#include "rules/model/RulesModel.h"

namespace skylark {

using namespace rulecodes;

// Keeps one action of a rule, offers the editor its choices, and stores the rule's list of
// actions. The type code decides, through actionKind(), which of the two value slots count, and
// the option menus, the comparison and the texts all go by that kind. A menu entry carries the
// archive value to store, and the typed getters later read that value back by its class. Changing
// the type leaves both values in place, so check the kind before using a slot.
std::shared_ptr<ActionModel> ActionModel::initWithRule(const std::shared_ptr<RulesModel>& rule) {
  auto a = std::make_shared<ActionModel>();
  a->rule_.set(rule);
  a->uid_.set(QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
  a->actionType_.set(kActionSendNotification);
  a->actionOption_.set(0);
  return a;
}

// Copies the stored optionals, not the getters' results, so a field absent in the source stays
// absent and is not encoded later as 0 or empty text. As the uid is carried over,
// isEqualToAction() holds between copy and source even after one is edited; CompareAction() is the
// test that sees edits.
std::shared_ptr<ActionModel> ActionModel::ActionFromAction(const ActionModel& source) {
  auto a = std::make_shared<ActionModel>();
  a->rule_.set(source.rule_.get());
  a->uid_.set(source.uid_.get());
  a->actionType_.set(source.actionType_.get());
  a->actionOption_.set(source.actionOption_.get());
  a->first_.set(source.first_.get());
  a->second_.set(source.second_.get());
  return a;
}

std::shared_ptr<ActionModel> ActionModel::initWithCoder(ArchiveReader& coder) {
  auto a = std::make_shared<ActionModel>();
  // A missing key leaves its optional unset, and encodeWithCoder() then leaves the key out again.
  // A stored 0 is written back as 0, although actionType() reads both cases as 0.
  if (const ArchiveValue v = coder.decode("uid"); !v.isNull()) a->uid_.set(v.toString());
  if (const ArchiveValue v = coder.decode("actionType"); !v.isNull()) a->actionType_.set(v.toInt64());
  if (const ArchiveValue v = coder.decode("actionOption"); !v.isNull()) a->actionOption_.set(v.toInt64());
  // The values need no null test: null is itself their absent state, and the encoder skips it.
  a->first_.set(coder.decode("optionFirstValue"));
  a->second_.set(coder.decode("optionSecondValue"));
  return a;
}

void ActionModel::encodeWithCoder(ArchiveWriter& coder) const {
  if (const auto v = uid_.get()) coder.encode("uid", *v);
  if (const auto v = actionType_.get()) coder.encodeInt64("actionType", *v);
  if (const auto v = actionOption_.get()) coder.encodeInt64("actionOption", *v);
  if (const ArchiveValue v = first_.get(); !v.isNull()) coder.encode("optionFirstValue", v);
  if (const ArchiveValue v = second_.get(); !v.isNull()) coder.encode("optionSecondValue", v);
}

// The link is weak and does not keep the rule alive. The result is null once the rule is gone, and
// for a decoded action until a rule is set.
std::shared_ptr<RulesModel> ActionModel::rule() const {
  return rule_.get().lock();
}
void ActionModel::setRule(const std::shared_ptr<RulesModel>& rule) {
  rule_.set(rule);
}
QString ActionModel::uid() const {
  return uid_.get().value_or(QString());
}
qint64 ActionModel::actionType() const {
  return actionType_.get().value_or(0);
}
void ActionModel::setActionType(qint64 code) {
  actionType_.set(code);
}
qint64 ActionModel::actionOption() const {
  return actionOption_.get().value_or(0);
}
void ActionModel::setActionOption(qint64 tag) {
  actionOption_.set(tag);
}
ArchiveValue ActionModel::optionFirstValue() const {
  return first_.get();
}
void ActionModel::setOptionFirstValue(const ArchiveValue& v) {
  first_.set(v);
}
ArchiveValue ActionModel::optionSecondValue() const {
  return second_.get();
}
void ActionModel::setOptionSecondValue(const ArchiveValue& v) {
  second_.set(v);
}

int ActionModel::ActionOptionType() const { return actionKind(actionType()); }
// Tells whether the slot counts for this kind, not whether it is filled: a folder action with
// nothing chosen yet still answers true.
bool ActionModel::hasOptionFirst() const { return ActionOptionType() != kActNone; }
bool ActionModel::hasOptionSecond() const { return ActionOptionType() == kActFolder; }
QString ActionModel::ConditionActionType() const { return actionTitle(actionType()); }

// No number means no flag was chosen. That differs from the menu's None entry, which stores 0 and
// comes back as 0.
std::optional<qint64> ActionModel::flag() const {
  const ArchiveValue v = optionFirstValue();
  return v.isNumber() ? std::optional<qint64>(v.toInt64()) : std::nullopt;
}
// Shares its slot with flag(): a flag action storing 3 answers 3 here as well. Only the action's
// kind tells which reading applies.
std::optional<qint64> ActionModel::dispatchType() const { return flag(); }
std::shared_ptr<CustomSoundModel> ActionModel::sound() const { return optionFirstValue().objectAs<CustomSoundModel>(); }
std::optional<QString> ActionModel::exportPath() const {
  const ArchiveValue v = optionFirstValue();
  return v.type() == ArchiveValue::Type::String ? std::optional<QString>(v.toString()) : std::nullopt;
}
// Goes through the stored reference on each call, so a null result can mean either that the value
// is no account reference or that the reference gave no account.
AccountModelPtr ActionModel::account() const {
  const auto ref = optionFirstValue().objectAs<AccountMiniModel>();
  return ref ? ref->accountModel() : nullptr;
}
FolderPtr ActionModel::folder() const {
  const auto ref = optionSecondValue().objectAs<FolderMiniModel>();
  return ref ? ref->FolderModel() : nullptr;
}

RuleMenuItem ActionModel::menuItemForActionType(qint64 code) {
  // kSeparator is a marker inside the code lists, not an action, so it gets no title, tag or value
  // of its own.
  if (code == kSeparator) return RuleMenuItem::separatorItem();
  RuleMenuItem i;
  i.title = actionTitle(code);
  i.tag = code;
  i.value = code;
  return i;
}

RuleMenu ActionModel::ActionTypeMenuItems() {
  RuleMenu items;
  for (const qint64 code : actionTypeMenu()) items << menuItemForActionType(code);
  return items;
}

namespace {

RuleMenuItem entry(const QString& title, qint64 tag, const ArchiveValue& value) {
  RuleMenuItem i;
  i.title = title;
  i.tag = tag;
  i.value = value;
  return i;
}

}  // namespace

// Builds the choices for the first value. Entries that are a choice carry the value ready for
// setOptionFirstValue(); those with a kTag code and a null value are commands, which can be told
// only by their tag. The account, sound, script and plug-in callbacks may be unset and then add no
// entries.
RuleMenu ActionModel::ActionFirstOptionMenuItems(const RuleMenuSources& sources) const {
  RuleMenu items;
  switch (ActionOptionType()) {
    case kActFolder:
      if (sources.realAccounts)
        for (const AccountModelPtr& a : sources.realAccounts()) {
          if (!a) continue;
          RuleMenuItem i = entry(a->mail(), 0, AccountMiniModel::initWithAccountModel(*a));
          i.image = a->profileIcon();
          items << i;
        }
      break;
    case kActFlag: {
      const char* colours[] = {"Red", "Yellow", "Orange", "Purple", "Blue", "Green"};
      // Tags start at 1 and the array at 0: tag 1 is Red at index 0, tag 6 is Green at index 5.
      // The value repeats the tag and is the number flag() returns.
      for (qint64 tag = 1; tag <= 6; ++tag) items << entry(localized(colours[tag - 1]), tag, tag);
      items << RuleMenuItem::separatorItem() << entry(localized("None"), 0, qint64(0));
      break;
    }
    case kActSound: {
      for (const char* name : systemSoundNames())
        items << entry(QString::fromLatin1(name), 0, CustomSoundModel::initWithSystemSound(QString::fromLatin1(name)));
      const QList<CustomSoundPtr> custom = sources.customSounds ? sources.customSounds() : QList<CustomSoundPtr>{};
      // Tested before the separator is added; otherwise an empty list would leave two separators
      // in a row above the last entry.
      if (!custom.isEmpty()) {
        items << RuleMenuItem::separatorItem();
        for (const CustomSoundPtr& s : custom)
          if (s) items << entry(s->fileName(), 0, s);
      }
      items << RuleMenuItem::separatorItem() << entry(localized("Add/Remove Custom Sounds..."), kTagCustomSounds, {});
      break;
    }
    case kActScript: {
      // The scripts that may run; the Scripts sheet shows the others with the reason. A rule naming
      // one that may not run (any more) shows it greyed with that reason, and runs nothing.
      const auto scripts = sources.scripts ? sources.scripts() : QList<std::shared_ptr<AppleScriptModel>>{};
      // Used only for its path. The reason is not archived, so a decoded script would call itself
      // runnable; whether it may run has to come from the listed script.
      const auto stored = optionFirstValue().objectAs<AppleScriptModel>();
      bool listed = false;
      for (const auto& s : scripts) {
        if (!s) continue;
        if (!s->runnable() && !(stored && s->isEqualToAppleScript(*stored))) continue;
        // Both texts go into one arg() call, so a "%2" inside a file name is not taken for a
        // placeholder. A script "Tidy" with the reason "Not executable" shows as "Tidy — Not
        // executable".
        RuleMenuItem i = entry(s->runnable() ? s->fileName() : QStringLiteral("%1 — %2").arg(s->fileName(), s->reason()), 0, s);
        i.enabled = s->runnable();
        items << i;
        listed = true;
      }
      if (listed) items << RuleMenuItem::separatorItem();
      items << entry(localized("Add/Remove Scripts…"), kTagScripts, {});
      break;
    }
    case kActPlugin: {
      const QList<RulePluginChoice> plugins = sources.rulePlugins ? sources.rulePlugins() : QList<RulePluginChoice>{};
      const auto stored = optionFirstValue().objectAs<SLPluginCapsule>();
      bool storedListed = false;
      for (const RulePluginChoice& p : plugins) {
        items << entry(p.name.isEmpty() ? p.id : p.name, 0, std::make_shared<SLPluginCapsule>(p.id));
        // Stays true once an id has matched. With "a" stored and "a" and "b" enabled, the first
        // round sets it and the second keeps it, so no extra entry follows.
        storedListed = storedListed || (stored && stored->bundleIdentifier() == p.id);
      }
      // The rule keeps naming a plug-in that is off; it is shown, and runs nothing until it is on.
      if (stored && !stored->bundleIdentifier().isEmpty() && !storedListed) {
        // The entry holds the stored capsule itself, so the menu still has an item matching the
        // rule's present value.
        RuleMenuItem i = entry(QStringLiteral("%1 (not enabled)").arg(stored->bundleIdentifier()), 0, stored);
        i.enabled = false;
        items << i;
      }
      // Independent of the entry above: with a stored id and no plug-ins enabled, the menu shows
      // two disabled entries.
      if (plugins.isEmpty()) {
        RuleMenuItem i = entry(localized("No enabled plug-in takes rule actions"), 0, {});
        i.enabled = false;
        items << i;
      }
      break;
    }
    case kActExport: {
      // An empty stored path counts as none, and the downloads folder is offered instead. Nothing
      // is written to the action here.
      QString directory = exportPath().value_or(QString());
      if (directory.isEmpty() && sources.downloadsFolder) directory = sources.downloadsFolder();
      // cleanPath() drops a trailing slash, without which fileName() would be empty:
      // "/home/u/Mail/" becomes "/home/u/Mail" and shows "Mail". The value keeps the path as it
      // was.
      items << entry(QFileInfo(QDir::cleanPath(directory)).fileName(), 0, directory);
      items << RuleMenuItem::separatorItem() << entry(localized("Others…"), kTagOtherFolder, {});
      break;
    }
    // The calendar items; the task and note applications of other systems are never installed here.
    case kActService:
      for (const Eventx::MenuItem& item : Eventx::menuItems()) items << entry(localized(item.title.toUtf8().constData()), 0, qint64(item.service));
      break;
    default: break;
  }
  return items;
}

// Depends on the first value: until an account reference is stored there, the menu is empty. The
// account is looked up by its mail, and custom folders are listed without indent.
RuleMenu ActionModel::ActionSecondOptionMenuItems(const RuleMenuSources& sources) const {
  if (ActionOptionType() != kActFolder) return {};
  const auto ref = optionFirstValue().objectAs<AccountMiniModel>();
  return ref ? folderMenuOf(sources.account(ref->mail()), true) : RuleMenu{};
}

// Compares just the slots the kind uses, so a folder left over from an earlier type makes no
// difference to a sound action.
bool ActionModel::CompareAction(const ActionModel& other) const {
  if (uid() != other.uid() || actionType() != other.actionType() || actionOption() != other.actionOption()) return false;
  if (hasOptionFirst() != other.hasOptionFirst()) return false;
  if (hasOptionFirst() && !rulevalues::equal(optionFirstValue(), other.optionFirstValue())) return false;
  if (hasOptionSecond() != other.hasOptionSecond()) return false;
  if (hasOptionSecond() && !rulevalues::equal(optionSecondValue(), other.optionSecondValue())) return false;
  return true;
}

QString ActionModel::description() const {
  QString s = QStringLiteral("\nActionType %1").arg(ConditionActionType());
  if (hasOptionFirst()) s += QStringLiteral("\n%1").arg(rulevalues::pretty(optionFirstValue()));
  if (hasOptionSecond()) s += QStringLiteral("\n%1").arg(rulevalues::pretty(optionSecondValue()));
  return s;
}

QString ActionModel::descriptionPretty() const {
  QString s = ConditionActionType();
  if (hasOptionFirst()) s += QLatin1Char(' ') + rulevalues::pretty(optionFirstValue());
  if (hasOptionSecond()) s += QLatin1Char(' ') + rulevalues::pretty(optionSecondValue());
  return s;
}

// ---- The list ----

std::shared_ptr<ActionController> ActionController::initWithRule(const std::shared_ptr<RulesModel>& rule, bool firstTime) {
  auto list = std::make_shared<ActionController>();
  list->adopt(rule, {});
  // Without firstTime the list starts empty.
  if (firstTime) list->AddAction(ActionModel::initWithRule(rule));
  return list;
}

std::shared_ptr<ActionController> ActionController::initWithCoder(ArchiveReader& coder) {
  auto list = std::make_shared<ActionController>();
  QList<Ptr> items;
  // A missing list leaves items empty, and elements of another class are skipped, so they are not
  // written when the list is encoded again.
  if (const auto stored = coder.decodeObject<ArchivedList>("datax"))
    for (const ArchiveValue& v : stored->items())
      if (const auto a = v.objectAs<ActionModel>()) items << a;
  // The archive holds no link back to the rule, so the list starts without one.
  list->adopt(nullptr, std::move(items));
  return list;
}

void ActionController::encodeWithCoder(ArchiveWriter& coder) const {
  QList<ArchiveValue> items;
  for (const Ptr& a : GetData()) items << ArchiveValue(a);
  coder.encode("datax", std::make_shared<ArchivedList>(std::move(items)));
}

}  // namespace skylark
