// The stage after the controller's start-up: the accounts' watchers, the spelling that follows its
// preference, the sender ids filled in the background, the entry points (links, files, the
// companions' channel), a script's hand-over and the account sharing; the spare editor warmed last.
#pragma once

#include <memory>

namespace skylark {

class AccountSharingService;
class AccountWatchers;
class AccountsController;
class AddressStore;
class AppLogic;
class MailWebProfile;
class ScriptedHandover;
class ScriptingHostPart;
class SpareEditor;

struct StartedParts {
  std::unique_ptr<AccountWatchers> watchers;
  // A script's messages, and the channel that would bring them (a stand-in for now).
  std::shared_ptr<ScriptedHandover> scriptedHandover;
  std::shared_ptr<ScriptingHostPart> scriptingHost;
  // The Account Sharing list's service (a stand-in: no service exists here).
  std::shared_ptr<AccountSharingService> accountSharing;

  StartedParts();
  ~StartedParts();
  StartedParts(StartedParts&&) noexcept;
  StartedParts& operator=(StartedParts&&) noexcept;
};

// Hands the entry points to the controller; the spelling is `web`'s profile's.
StartedParts buildStarted(const std::shared_ptr<AppLogic>& logic, const std::shared_ptr<AccountsController>& registry,
                          const std::shared_ptr<AddressStore>& addresses, const std::shared_ptr<SpareEditor>& spareEditor,
                          const std::shared_ptr<MailWebProfile>& web);

}  // namespace skylark
