// Capturing the menu's view of the program once.
#include "app/menus/MenuContext.h"

#include "accounts/AccountModel.h"
#include "app/menus/MainMenuPorts.h"
#include "app/menus/SelectionTests.h"

namespace skylark {

// Reads the focused messages, selected folder, account and list state from the ports once; the
// questions below are then answered from those stored values. The selection tests keep their
// answers in mutable optionals on first use, without a lock, so one context belongs to one thread.
// canArchive alone goes back to the ports later, so they must still exist then.
MenuContextPtr MenuContext::capture(const MainMenuPorts& ports) {
  auto c = std::make_shared<MenuContext>();
  c->ports_ = &ports;
  c->messages = ports.focusedMessages();
  c->first = c->messages.value(0);
  c->folder = ports.selectedFolder();
  c->folderCode = c->folder ? c->folder->standardFolderid() : 0;
  c->account = ports.selectedAccount();
  c->allInbox = ports.isAllInbox();
  c->list = ports.listState();
  return c;
}

bool MenuContext::canStar() const {
  if (!star_) star_ = selection::canStar(messages, folder);
  return *star_;
}

bool MenuContext::canMakeImportant() const {
  if (!important_) important_ = selection::canMakeImportant(messages);
  return *important_;
}

bool MenuContext::canSpam() const {
  if (!spam_) spam_ = selection::canSpam(messages);
  return *spam_;
}

bool MenuContext::canArchive() const {
  if (!archive_) archive_ = ports_ && !messages.isEmpty() && !ports_->archivable(messages, folder).isEmpty();
  return *archive_;
}

int MenuContext::canMute() const {
  if (!mute_) mute_ = selection::canMute(messages);
  return *mute_;
}

// The fallback covers a missing folder, or one whose account is not an AccountModel. A folder of
// the aggregate account gives null, even when a real account is selected.
std::shared_ptr<AccountModel> MenuContext::realAccount() const {
  auto real = folder ? std::dynamic_pointer_cast<AccountModel>(folder->acc()) : nullptr;
  if (!real) real = account;
  return real && !real->isAll() ? real : nullptr;
}

bool MenuContext::plainFolderOfRealAccount() const {
  if (!folder || folder->group() || folderCode != 0) return false;
  const auto owner = std::dynamic_pointer_cast<AccountModel>(folder->acc());
  return owner && !owner->isAll();
}

bool MenuContext::canCreateSubfolder() const {
  if (!plainFolderOfRealAccount()) return false;
  const auto owner = std::dynamic_pointer_cast<AccountModel>(folder->acc());
  return owner && !owner->pathDelimiter().isEmpty();
}

}  // namespace skylark
