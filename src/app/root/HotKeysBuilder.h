// The composition root's stage for the shortcuts: the system-wide hot keys with their handlers,
// over the one validator of every recorder (the hot keys', the rules'), and the Advanced pane's
// side handed to the preferences window. Made after the entry points, which "New Message" opens.
#pragma once

#include <memory>

namespace skylark {

class AddressStore;
class CardDavLinks;
class AppLogic;
class AppRulesWindow;
class GlobalHotKeys;
class ShortcutValidator;
class VCardFolderWatcher;

struct HotKeyParts {
  std::shared_ptr<ShortcutValidator> shortcuts;
  std::shared_ptr<GlobalHotKeys> hotKeys;
};

// `shortcuts` is the validator the rules' window was given; one is made when there is none.
HotKeyParts buildHotKeys(const std::shared_ptr<AppLogic>& logic, std::shared_ptr<ShortcutValidator> shortcuts,
                         const std::shared_ptr<AppRulesWindow>& rulesWindow, const std::shared_ptr<AddressStore>& addresses,
                         const std::shared_ptr<CardDavLinks>& cardDav = nullptr,
                         const std::shared_ptr<VCardFolderWatcher>& contactsWatcher = nullptr);

}  // namespace skylark
