// What the preferences panes reach outside themselves, handed in by the composition root: the
// store, the usage log, the user defaults, the folder chooser, the desktop's notification server,
// the sound preview, the identities the composing pop-ups list and the outside services.
#pragma once

#include <QDateTime>
#include <QList>
#include <QUrl>
#include <QWidget>
#include <QString>

#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>

#include "platform/ui/ShortcutValidator.h"
#include "settings/accounts/AccountsPanePorts.h"
#include "settings/prefs/DirectoryBox.h"

namespace skylark {

class ConfigServicesController;
class PreferenceModel;
class UserDefaults;

struct PrefsIdentity {
  QString title;  // what the pop-up shows: the account's name and address, or an alias
  QString mail;   // what is stored
  bool alias = false;
};

// The Advanced pane's "CardDAV books:" row: the user's CardDAV servers and their books, each with
// its state, the servers' Add… and Remove, and the book "Add to Contacts" writes to.
struct CardDavBooksPorts {
  struct Line {
    int slot = 0;    // the server's place
    QString server;  // its address, as the user typed it
    QString user;
    QUrl book;  // empty: the server's line while it has no book listed
    QString bookName;
    int cards = -1;  // -1: not synced yet
    QDateTime synced;
    QString error;  // why the last sync failed
    bool syncing = false;
    bool target = false;  // new cards go to this book
  };
  std::function<QList<Line>()> lines;
  // Checks the server with the password and lists it only when it took them; `done` on the main
  // thread with "" then, else why.
  std::function<void(const QString& server, const QString& user, const QString& password, std::function<void(const QString& why)> done)> add;
  std::function<void(int slot, std::function<void(const QString& why)> done)> remove;
  std::function<void(int slot, const QUrl& book)> setTarget;
  // Calls `changed` on the main thread whenever a server or book changed state; ends with the token.
  std::function<std::shared_ptr<void>(std::function<void()> changed)> watch;
};

// The Advanced pane's reach: the system-wide hot keys (slot 0 "New Message", 1 "Show App"), the
// validator every recorder asks, the contacts' import, the sender icons' reset and the spam
// filter. A part not built here says why its row is disabled.
struct AdvancedPorts {
  using Shortcut = std::pair<int, int>;  // Qt key, Qt modifiers
  std::shared_ptr<ShortcutValidator> validator;
  // Why the hot keys cannot be set on this desktop; "" when they can.
  QString hotKeysUnavailable;
  std::function<std::optional<Shortcut>(int slot)> hotKey;
  // Stores and installs (key 0 clears); a refusal leaves the old value.
  std::function<std::optional<ShortcutValidator::Refusal>(int slot, int key, int modifiers)> setHotKey;
  // The slot's recorder as the validator knows it (its own value never clashes with itself).
  std::function<std::uint64_t(int slot)> hotKeyToken;
  // Where the desktop binds the hot keys itself (its portal): what it bound for the slot, in its
  // words ("" none). Null elsewhere.
  std::function<QString(int slot)> hotKeyBound;
  // Why the hot keys cannot be set now ("" they can), asked again at each change told below.
  std::function<QString()> hotKeysNote;
  // Calls `changed` on the main thread whenever the desktop answered about the hot keys; the
  // watch ends with the token.
  std::function<std::shared_ptr<void>(std::function<void()> changed)> watchHotKeys;
  // Imports the addresses and groups again off the main thread; the answer comes on the main
  // thread with the numbers imported.
  std::function<void(std::function<void(qint64 addresses, qint64 groups)> answer)> syncContacts;
  // Where the system contacts come from (0 the contacts folder, 1 GNOME Contacts, 2 both) and its
  // change, which imports them again; null where there is nothing to choose.
  std::function<int()> contactSources;
  std::function<void(int sources)> setContactSources;
  // The contacts folder's path, and its change to a folder the user chose, which the address
  // store then reads off the main thread (false: not a folder, nothing changed); null where
  // there is no folder.
  std::function<QString()> contactsFolder;
  std::function<bool(const QString& folder)> setContactsFolder;
  // Empties the sender icons' caches; null with the reason while there are none.
  std::function<void(std::function<void()> done)> resetIcons;
  QString resetIconsUnavailable;
  QString spamFilterUnavailable;  // "" when a spam filter is there to switch
  // Whether strangers' pictures are looked up on the web (off unless the user turned it on), and
  // its switch (turning it off cancels the look-ups running); null while there is no web source.
  std::function<bool()> webPictures;
  std::function<void(bool on)> setWebPictures;
  CardDavBooksPorts cardDavBooks;  // no row without its lines
  qint64 buildLevel = 0;           // the crash-reporting level of the build (3: the store build)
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
  AdvancedPorts advanced;
  // The Services pane's list (the program's one, made at start-up).
  std::shared_ptr<ConfigServicesController> services;
  // The directory server's box in that pane: its stored values, sign-in and sign-out.
  DirectoryBoxPorts directory;
  // The Plug-ins pane's content: the program's plug-ins view, with its own list and selection
  // (the plug-ins window shows another). Null while plug-ins are off.
  std::function<QWidget*()> pluginsView;
};

}  // namespace skylark
