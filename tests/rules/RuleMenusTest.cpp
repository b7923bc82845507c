// The editor's menus as data: the clause menu by direction and any/all, the option menus, the
// sound menu with and without custom sounds, and the folder menus of two accounts.
#include <gtest/gtest.h>

#include "RuleTestSupport.h"
#include "accounts/AccountReferences.h"
#include "model/FolderMiniModel.h"
#include "rules/model/ActionValues.h"
#include "rules/model/CustomSoundModel.h"
#include "rules/model/RulesModel.h"

namespace skylark {
namespace {

using rulestest::account;
using rulestest::folder;

// Asks conditions and actions for their menus and compares titles, order, tags and values with
// fixed expectations. A menu depends on the state of its owner, so the tests set direction,
// clause, action type or chosen value before asking for it. Accounts, sounds, scripts and plug-ins
// reach the models through callbacks in RuleMenuSources, which lets a test swap them between two
// calls. Picking an item is played out by storing its value as the first option, and the second
// menu is then built from that value. titles() flattens a menu to strings with "-" for a
// separator, so one comparison covers grouping as well as wording.
QStringList titles(const RuleMenu& menu) {
  QStringList out;
  for (const RuleMenuItem& i : menu) out << (i.separator ? QStringLiteral("-") : i.title);
  return out;
}

// The part shared by the menus of all later rows. For an incoming rule that matches any condition
// it is the whole menu; the other later rows put Account and a separator in front.
const QStringList kCommon{"From", "To", "Cc", "Any Recipients", "-", "Message Subject", "Message Content", "-", "Date", "-",
                          "Sender is in my contacts", "Sender is not in my contacts", "Sender is member of a group",
                          "Sender is not a member of a group", "-", "Attachment name", "Attachment type", "-", "Every message"};

// The first row offers nothing but Account, whatever the other choices are. The code behind that
// item follows the direction: 200 for outgoing, 300 for incoming.
TEST(RuleMenus, TheClauseMenuFollowsTheDirectionAndTheAnyAllChoice) {
  struct Case {
    const char* name;
    qint64 direction, all;
    bool firstRow;
    QStringList items;
    qint64 accountTag;  // the Account item's code, 0 for none
  };
  const QList<Case> cases{
      {"first row, outgoing", 1, 1, true, {"Account"}, 200},
      {"first row, incoming", 0, 1, true, {"Account"}, 300},
      {"first row, incoming, any", 0, 0, true, {"Account"}, 300},
      {"later row, outgoing", 1, 1, false, QStringList{"Account", "-"} + kCommon, 200},
      {"later row, incoming, all", 0, 1, false, QStringList{"Account", "-"} + kCommon, 300},
      {"later row, incoming, any", 0, 0, false, kCommon, 0},
  };
  for (const Case& c : cases) {
    RulePtr rule = RulesModel::initRule(false);
    rule->setInboundOutbound(c.direction);
    // Direction and any/all belong to the rule, so both are set before the condition builds its
    // menu.
    rule->ChangeAnyall(c.all);
    const ConditionPtr condition = ConditionModel::initWithRule(rule, false);
    const RuleMenu menu = condition->ClauseMenuItems(c.firstRow);
    EXPECT_EQ(titles(menu), c.items) << c.name;
    // With 0 the menu starts with From, so there is no account code to check.
    if (c.accountTag) {
      ASSERT_FALSE(menu.isEmpty());
      EXPECT_EQ(menu.first().tag, c.accountTag) << c.name;
      // The code is held twice, as the item's tag and as its value, and the two must agree.
      EXPECT_EQ(menu.first().value.toInt64(), c.accountTag) << c.name;
    }
  }
}

TEST(RuleMenus, TheOptionMenusListTheirCodesInOrder) {
  RulePtr rule = RulesModel::initRule(false);
  const ConditionPtr c = ConditionModel::initWithRule(rule, false);
  // No callback is set: the menus up to the type list are built from fixed codes and need no
  // outside data.
  const RuleMenuSources none;
  EXPECT_EQ(titles(c->OptionFirstMenuItems(none)), (QStringList{"contains", "does not contain", "begins with", "ends with", "is equal to"}));
  c->setClause(11);
  EXPECT_EQ(titles(c->OptionFirstMenuItems(none)), (QStringList{"is older than days", "is newer than days"}));
  c->setClause(51);
  EXPECT_EQ(c->OptionFirstMenuItems(none).size(), 10);
  c->setClause(100);
  EXPECT_TRUE(c->OptionFirstMenuItems(none).isEmpty());
  // The two lookups treat their codes differently: clause 77 still gives the From item, while
  // option 6 gives an item with an empty title.
  EXPECT_EQ(ConditionModel::menuItemForClause(77).title, QStringLiteral("From"));
  EXPECT_TRUE(ConditionModel::menuItemForOption(6).title.isEmpty());

  const RuleMenu types = ActionModel::ActionTypeMenuItems();
  ASSERT_EQ(types.size(), 20);
  // The space at the end belongs to the title, and trimming it would break the comparison.
  EXPECT_EQ(types.first().title, QStringLiteral("Copy Message "));
  EXPECT_EQ(types.last().title, QStringLiteral("Export"));
  // Actions with these four codes must not be offered as a type.
  for (const RuleMenuItem& i : types) EXPECT_TRUE(i.tag != 10 && i.tag != 11 && i.tag != 12 && i.tag != 100) << i.tag;
}

TEST(RuleMenus, TheSoundMenuWithNoneAndWithTwoCustomSounds) {
  RulePtr rule = RulesModel::initRule(false);
  const ActionPtr a = ActionModel::initWithRule(rule);
  a->setActionType(30);
  RuleMenuSources sources;
  sources.customSounds = [] { return QList<CustomSoundPtr>{}; };
  const RuleMenu plain = a->ActionFirstOptionMenuItems(sources);
  // Fourteen system sounds at 0 to 13, a separator at 14 and the Add/Remove item at 15 make 16.
  // Bottle comes before Basso, so the list is not sorted by name.
  ASSERT_EQ(plain.size(), 16);
  EXPECT_EQ(plain.first().title, QStringLiteral("Bottle"));
  EXPECT_EQ(plain.at(1).title, QStringLiteral("Basso"));
  EXPECT_EQ(plain.at(13).title, QStringLiteral("Tink"));
  EXPECT_TRUE(plain.at(14).separator);
  EXPECT_EQ(plain.last().tag, 100);
  // The Add/Remove item has no sound to store, so its tag 100 is what tells it from a choice.
  EXPECT_TRUE(plain.last().value.isNull());
  const auto glass = plain.at(5).value.objectAs<CustomSoundModel>();
  ASSERT_TRUE(glass);
  EXPECT_TRUE(glass->systemSound());
  EXPECT_EQ(glass->fileName(), QStringLiteral("Glass"));

  sources.customSounds = [] {
    return QList<CustomSoundPtr>{CustomSoundModel::initWithPath(QStringLiteral("/d/Sounds/ding.mp3")),
                                 CustomSoundModel::initWithPath(QStringLiteral("/d/Sounds/a.b.wav"))};
  };
  const RuleMenu custom = a->ActionFirstOptionMenuItems(sources);
  // The two custom sounds bring a separator of their own: 14 + 1 + 2 + 1 + 1 = 19. Without custom
  // sounds that second separator is absent.
  ASSERT_EQ(custom.size(), 19);
  // Only the last extension is dropped, so a.b.wav is listed as "a.b".
  EXPECT_EQ(titles(custom).mid(14), (QStringList{"-", "ding", "a.b", "-", "Add/Remove Custom Sounds..."}));
}

TEST(RuleMenus, TheFolderMenusOfTwoAccounts) {
  const AccountModelPtr ann = account(QStringLiteral("ann@example.org"), 1);
  const AccountModelPtr bob = account(QStringLiteral("bob@example.org"), 2);
  const FolderPtr annInbox = folder(ann, 11, QStringLiteral("INBOX"), 1);
  // In this data, folders given 0 as the fourth argument appear below the separator, and those
  // given 1 or 11 above it. The last argument shows as the indent for Work/Old, but not for To Do,
  // which passes 2 and stays at 0.
  folder(ann, 12, QStringLiteral("Work"), 0, 0);
  folder(ann, 13, QStringLiteral("Work/Old"), 0, 1);
  folder(bob, 21, QStringLiteral("INBOX"), 1);
  folder(bob, 22, QStringLiteral("To Do"), 11, 2);
  folder(bob, 23, QStringLiteral("Trips"), 0, 0);
  RuleMenuSources sources;
  sources.realAccounts = [=] { return QList<AccountModelPtr>{ann, bob}; };
  sources.allAccounts = sources.realAccounts;
  // An address that belongs to neither account gives null, which is how the removed account
  // further down is played out.
  sources.accountForMail = [=](const QString& mail) { return mail == ann->mail() ? ann : mail == bob->mail() ? bob : nullptr; };

  RulePtr rule = RulesModel::initRule(false);
  const ActionPtr move = ActionModel::initWithRule(rule);
  move->setActionType(1);
  const RuleMenu accounts = move->ActionFirstOptionMenuItems(sources);
  ASSERT_EQ(titles(accounts), (QStringList{"ann@example.org", "bob@example.org"}));
  // The item's value is the small account reference that a rule stores, not the account model
  // itself.
  ASSERT_TRUE(accounts.at(1).value.objectAs<AccountMiniModel>());
  EXPECT_TRUE(move->ActionSecondOptionMenuItems(sources).isEmpty()) << "no account chosen yet";

  struct Case {
    AccountModelPtr account;
    QList<qint64> rowids;  // 0 for the separator
    QList<qint64> indents;
  };
  const QList<Case> cases{{ann, {11, 0, 12, 13}, {0, 0, 0, 1}}, {bob, {21, 22, 0, 23}, {0, 0, 0, 0}}};
  for (const Case& c : cases) {
    // The folder menu is built from the stored first option, so choosing another account here is
    // enough to change it.
    move->setOptionFirstValue(accounts.at(c.account == ann ? 0 : 1).value);
    const RuleMenu folders = move->ActionSecondOptionMenuItems(sources);
    QList<qint64> rowids, indents;
    for (const RuleMenuItem& i : folders) {
      const auto ref = i.value.objectAs<FolderMiniModel>();
      // An item that is neither a separator nor a folder gives -1, which no expected list
      // contains, so it fails the comparison instead of passing as a separator. Ann's menu reads
      // 11, 0, 12, 13.
      rowids << (i.separator ? 0 : ref ? ref->rowid() : -1);
      indents << i.indent;
      if (ref) {
        // A folder reference also carries the number of its account, which must be the account
        // just chosen.
        EXPECT_EQ(ref->accId(), c.account->rowid());
      }
    }
    EXPECT_EQ(rowids, c.rowids) << c.account->mail().toStdString();
    EXPECT_EQ(indents, c.indents) << "To Do stays at the left edge; " << c.account->mail().toStdString();
  }
  // A removed account has an empty folder menu.
  move->setOptionFirstValue(std::make_shared<AccountMiniModel>(QStringLiteral("gone@example.org")));
  EXPECT_TRUE(move->ActionSecondOptionMenuItems(sources).isEmpty());

  // The condition's account menu and, for the chosen account, its folders.
  const ConditionPtr cond = ConditionModel::initWithRule(rule, true);
  EXPECT_EQ(titles(cond->OptionFirstMenuItems(sources)), (QStringList{"ann@example.org", "bob@example.org"}));
  cond->setOptionFirstValue(accounts.at(0).value);
  // Ann's three folders and the separator make 4, the same menu the move action shows.
  EXPECT_EQ(cond->OptionSecondMenuItems(sources).size(), 4);
  (void)annInbox;
}

TEST(RuleMenus, TheExportScriptAndFlagMenus) {
  RulePtr rule = RulesModel::initRule(false);
  const ActionPtr a = ActionModel::initWithRule(rule);
  RuleMenuSources sources;
  sources.downloadsFolder = [] { return QStringLiteral("/home/u/Downloads"); };
  a->setActionType(200);
  // With no folder chosen the first item is the downloads folder, titled by the last part of its
  // path. This title ends in a single ellipsis character, while the sound menu's ends in three
  // dots; the comparison tells them apart.
  EXPECT_EQ(titles(a->ActionFirstOptionMenuItems(sources)), (QStringList{"Downloads", "-", "Others…"}));
  a->setOptionFirstValue(QStringLiteral("/srv/keep"));
  // A stored folder takes the first place: /srv/keep is shown as "keep".
  EXPECT_EQ(a->ActionFirstOptionMenuItems(sources).first().title, QStringLiteral("keep"));
  EXPECT_EQ(a->ActionFirstOptionMenuItems(sources).last().tag, 300);
  a->setActionType(50);
  // No scripts callback is set, so the managing item stands alone, with no separator above it.
  EXPECT_EQ(titles(a->ActionFirstOptionMenuItems(sources)), (QStringList{"Add/Remove Scripts…"}));
  a->setActionType(21);
  EXPECT_EQ(titles(a->ActionFirstOptionMenuItems(sources)), (QStringList{"Red", "Yellow", "Orange", "Purple", "Blue", "Green", "-", "None"}));
  a->setActionType(300);
  // The calendar's two items; no other outside service is installed here.
  EXPECT_EQ(titles(a->ActionFirstOptionMenuItems(sources)), (QStringList{"Create Calendar Event", "Create Reminder"}));
  a->setActionType(13);
  EXPECT_EQ(a->ConditionActionType(), QStringLiteral("Label Message"));
  EXPECT_EQ(a->ActionOptionType(), 0);
}

// Run Script lists the scripts of the folder that may run; one that may not is left out, unless
// the rule names it: then it shows greyed with its reason.
// Plug-ins lists the enabled plug-ins that take rule actions; a rule naming one that is off
// shows it greyed; with none enabled the menu says so, greyed.
TEST(RuleMenus, TheScriptAndPluginMenusGreyWhatCannotRun) {
  RulePtr rule = RulesModel::initRule(false);
  const ActionPtr a = ActionModel::initWithRule(rule);
  RuleMenuSources sources;
  sources.scripts = [] {
    // The second argument is the reason a script cannot run; file.sh is given none and counts as
    // runnable.
    return QList<std::shared_ptr<AppleScriptModel>>{std::make_shared<AppleScriptModel>(QStringLiteral("/s/file.sh")),
                                                    std::make_shared<AppleScriptModel>(QStringLiteral("/s/notes.txt"), QStringLiteral("Not executable"))};
  };
  a->setActionType(50);
  const RuleMenu scripts = a->ActionFirstOptionMenuItems(sources);
  EXPECT_EQ(titles(scripts), (QStringList{"file", "-", "Add/Remove Scripts…"}));
  EXPECT_TRUE(scripts[0].enabled);
  EXPECT_TRUE(scripts[2].enabled);
  // The stored script is made from its path alone. The reason in the title below therefore has to
  // come from the entry in the scripts callback with the same path.
  a->setOptionFirstValue(ArchiveValue(std::make_shared<AppleScriptModel>(QStringLiteral("/s/notes.txt"))));
  const RuleMenu named = a->ActionFirstOptionMenuItems(sources);
  EXPECT_EQ(titles(named), (QStringList{"file", "notes — Not executable", "-", "Add/Remove Scripts…"}));
  EXPECT_TRUE(named[0].enabled);
  EXPECT_FALSE(named[1].enabled);

  struct Case {
    const char* name;
    QList<RulePluginChoice> enabled;
    const char* stored;  // the plug-in the rule names; empty for none
    QStringList titles;
    QList<bool> enabledItems;
  };
  // A plug-in with an empty name is listed by its identifier, as org.b is. A stored one that is
  // not enabled follows the enabled ones, greyed, and with none enabled it stands above the greyed
  // notice.
  const QList<Case> cases{
      {"two enabled, none named", {{"org.a", "Alpha"}, {"org.b", ""}}, "", {"Alpha", "org.b"}, {true, true}},
      {"the named one enabled", {{"org.a", "Alpha"}}, "org.a", {"Alpha"}, {true}},
      {"the named one off", {{"org.a", "Alpha"}}, "org.off", {"Alpha", "org.off (not enabled)"}, {true, false}},
      {"none enabled", {}, "", {"No enabled plug-in takes rule actions"}, {false}},
      {"none enabled, one named", {}, "org.off", {"org.off (not enabled)", "No enabled plug-in takes rule actions"}, {false, false}},
  };
  for (const Case& c : cases) {
    // A new action for each case keeps the plug-in stored by one case out of the next.
    const ActionPtr p = ActionModel::initWithRule(rule);
    p->setActionType(400);
    if (*c.stored) p->setOptionFirstValue(std::make_shared<SLPluginCapsule>(QString::fromLatin1(c.stored)));
    // The callback holds a reference to the current case, so it may be called only within this
    // pass of the loop; the next pass replaces it.
    sources.rulePlugins = [&c] { return c.enabled; };
    const RuleMenu menu = p->ActionFirstOptionMenuItems(sources);
    EXPECT_EQ(titles(menu), c.titles) << c.name;
    QList<bool> enabled;
    for (const RuleMenuItem& i : menu) enabled << i.enabled;
    EXPECT_EQ(enabled, c.enabledItems) << c.name;
    // An item that can be chosen must name its plug-in, or the rule would store an empty
    // identifier. Greyed items and the notice are left out of this check.
    for (const RuleMenuItem& i : menu)
      if (const auto capsule = i.value.objectAs<SLPluginCapsule>(); capsule && i.enabled)
        EXPECT_FALSE(capsule->bundleIdentifier().isEmpty()) << c.name;
  }
}

}  // namespace
}  // namespace skylark
