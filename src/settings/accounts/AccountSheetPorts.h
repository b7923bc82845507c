// What the account edit sheet reaches outside itself, handed in by the composition root: the
// worker every wait runs on (the record, the secret store, the server tests), the registry, the
// checks, the restart of an account's connections, the picture chooser, the sound preview and the
// usage events.
#pragma once

#include <QString>

#include <functional>
#include <memory>

#include "settings/accounts/AccountEdit.h"

namespace skylark {

class AccountModel;
class AccountsController;
class DispatchQueue;

struct AccountSheetPorts {
  std::shared_ptr<DispatchQueue> worker;
  std::function<std::shared_ptr<AccountsController>()> registry;
  AccountSave::Check check;
  // After a save: the account's connections made again with its new settings.
  std::function<void(const std::shared_ptr<AccountModel>&)> restart;
  // The picture chooser: answers the chosen file later, or "" when the user cancels.
  std::function<void(std::function<void(const QString& path)>)> chooseImage;
  // Plays a notification sound once by its stored name ("default": the desktop's own); unset: silence.
  std::function<void(const QString& sound)> playSound;
  // Rebuilds a POP account's store from its message files, on the account's own queue; `ended`
  // gets the rebuild's last line, on the main thread. Unset: "Rebuild POP3" stays disabled.
  std::function<void(const std::shared_ptr<AccountModel>&, std::function<void(const QString& lastLine)> ended)> rebuildPop;
  // An account settings usage event; unset: none is sent.
  std::function<void(const QString& event)> usage;
};

}  // namespace skylark
