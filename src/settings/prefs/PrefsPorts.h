// What the preferences panes reach outside themselves, handed in by the composition root: the
// store, the usage log, the user defaults, the folder chooser, the desktop's notification server,
// the sound preview, the identities the composing pop-ups list and the outside services.
#pragma once

#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "settings/accounts/AccountsPanePorts.h"

namespace skylark {

class ConfigServicesController;
class PreferenceModel;
class UserDefaults;

struct PrefsIdentity {
  QString title;  // what the pop-up shows: the account's name and address, or an alias
  QString mail;   // what is stored
  bool alias = false;
};

struct PrefsPorts {
  std::shared_ptr<PreferenceModel> prefs;
  // One usage event of the category "Preference", after the value is stored.
  std::function<void(const QString& event)> usage;
  // A usage event with a label (the language pane's "Lang").
  std::function<void(const QString& action, const QString& label)> usageWithLabel;
  // Where the language choice is kept ("AppleLanguages"); null: the program's standard defaults.
  UserDefaults* defaults = nullptr;
  // A folder chooser that returns at once; the answer is the chosen folder, or "" when cancelled.
  std::function<void(std::function<void(const QString& folder)> answer)> chooseFolder;
  // Whether the desktop's notification server shows buttons on notifications, asked without
  // waiting; the answer comes on the main thread.
  std::function<void(std::function<void(bool hasActions)> answer)> notificationActions;
  // Plays a notification sound by its stored name ("default": the desktop's new-mail sound).
  std::function<void(const QString& soundName)> playSound;
  // The accounts and their aliases for the identity pop-ups.
  std::function<QList<PrefsIdentity>()> identities;
  // The Accounts pane's rows, choice, removal and add menu.
  AccountsPanePorts accounts;
  // The Services pane's list (the program's one, made at start-up).
  std::shared_ptr<ConfigServicesController> services;
};

}  // namespace skylark
