// What the account edit sheet reaches outside itself, handed in by the composition root: the
// worker every wait runs on (the record, the secret store, the server tests), the registry, the
// checks, the restart of an account's connections, the picture chooser, the sound preview and the
// usage events.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "settings/accounts/AccountEdit.h"
#include "settings/accounts/RebuildView.h"

namespace skylark {

class AccountModel;
class AccountsController;
class DispatchQueue;
class ProfileIconController;

struct AccountSheetPorts {
  std::shared_ptr<DispatchQueue> worker;
  std::function<std::shared_ptr<AccountsController>()> registry;
  AccountSave::Check check;
  // After a save: the account's connections made again with its new settings.
  std::function<void(const std::shared_ptr<AccountModel>&)> restart;
  // The picture chooser: answers the chosen file later, or "" when the user cancels.
  std::function<void(std::function<void(const QString& path)>)> chooseImage;
  // The folder chooser of the old-mail import: answers the chosen folder later, or "".
  std::function<void(std::function<void(const QString& path)>)> chooseFolder;
  // The picture library the picture menus list and a picked file joins; unset: a file's picture
  // is shown without joining it.
  std::shared_ptr<ProfileIconController> pictures;
  // Plays a notification sound once by its stored name ("default": the desktop's own); unset: silence.
  std::function<void(const QString& sound)> playSound;
  // An account settings usage event; unset: none is sent.
  std::function<void(const QString& event)> usage;
  // The rebuild of a POP account's store from its message files, shown in the rebuild sheet;
  // unset: "Rebuild POP3" is disabled and says why.
  RebuildStarter rebuildPop;
  // The last rebuild's last line ("40/40 messages rebuilt.", with the pairs that could not be
  // read and where they are kept), shown beside the button once the sheet has closed.
  std::function<QString(const std::shared_ptr<AccountModel>&)> rebuildSummary;
  // Whether a Gmail account's owner allowed its Google contacts to be read, and the browser
  // consent that asks it (answering "" once given, else why not, on the main thread). Unset: the
  // More tab offers no such step.
  std::function<bool(const std::shared_ptr<AccountModel>&)> contactsAllowed;
  std::function<void(const std::shared_ptr<AccountModel>&, std::function<void(const QString& error)>)> allowContacts;
};

}  // namespace skylark
