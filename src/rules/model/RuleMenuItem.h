// A menu of the rules editor as data: the editor's rows turn these trees into kit menus, which lie
// in a layer above the records. Each entry has a title, a tag (a code) and the value a choice
// stores (a code, an account or folder reference, a group, a sound, a path).
#pragma once

#include <QImage>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "accounts/AccountModel.h"
#include "platform/foundation/ArchiveValue.h"

namespace skylark {

class CustomSoundModel;
class AppleScriptModel;
class GroupModel;

struct RuleMenuItem {
  bool separator = false;
  QString title;
  qint64 tag = 0;
  ArchiveValue value;  // what choosing the entry stores; null for the command entries
  QString unread;      // a folder's unread text, shown after its title in parentheses
  qint64 indent = 0;
  QImage image;
  bool enabled = true;  // a greyed entry is shown (a script that may not run, a plug-in that is off), never chosen
  QList<RuleMenuItem> children;

  static RuleMenuItem separatorItem() {
    RuleMenuItem i;
    i.separator = true;
    i.tag = -1;
    return i;
  }
};

using RuleMenu = QList<RuleMenuItem>;

// A plug-in a rule's action may name: its identifier (what the rule stores) and its name.
struct RulePluginChoice {
  QString id;
  QString name;
};

// What the menus list, read when a menu is built. The program's sources read the registry, the
// address store and the Sounds folder; tests give their own.
struct RuleMenuSources {
  std::function<QList<AccountModelPtr>()> allAccounts;   // the condition menus (the aggregate among them)
  std::function<QList<AccountModelPtr>()> realAccounts;  // the action menus (enabled, local included)
  std::function<AccountModelPtr(const QString& mail)> accountForMail;
  std::function<QList<std::shared_ptr<GroupModel>>()> groups;
  std::function<QList<std::shared_ptr<CustomSoundModel>>()> customSounds;
  // Every entry of the Scripts folder, each with whether it may run.
  std::function<QList<std::shared_ptr<AppleScriptModel>>()> scripts;
  // The enabled plug-ins that take rule actions.
  std::function<QList<RulePluginChoice>()> rulePlugins;
  std::function<QString()> downloadsFolder;

  // The account registry, no groups (the address store is not built), the custom sounds as
  // `customSounds` lists them (the sounds controller's list: no disk read while a menu is built);
  // no scripts and no plug-ins until the caller gives its lists.
  static RuleMenuSources program(std::function<QList<std::shared_ptr<CustomSoundModel>>()> customSounds);
  AccountModelPtr account(const QString& mail) const { return accountForMail ? accountForMail(mail) : nullptr; }
};

}  // namespace skylark
