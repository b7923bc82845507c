// The composition root's stage for the shortcuts: one validator for every recorder (the hot
// keys', the rules'), the system-wide hot keys with their handlers, and the Advanced pane's side
// handed to the preferences window. Made after the entry points, which "New Message" opens.
#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "app/AppComposition.h"
#include "app/AppLogic.h"
#include "app/AppPreferences.h"
#include "app/AppRulesWindow.h"
#include "app/AppWindowService.h"
#include "app/GlobalHotKeys.h"
#include "app/logic/AccountWiring.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "app/menus/ShortcutKeys.h"
#include "contacts/store/AddressStore.h"
#include "core/Const.h"
#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ShortcutValidator.h"
#include "rules/editor/RuleKeyBindings.h"

namespace skylark {

namespace {

// Whether a part is the named stand-in of one not built yet.
template <class T>
bool unbuilt(const std::shared_ptr<T>& part) {
  return !part || dynamic_cast<const Unbuilt*>(part.get());
}

}  // namespace

void AppComposition::buildHotKeys(const std::shared_ptr<AppLogic>& logic) {
  std::weak_ptr<AppLogic> weak = logic;
  if (!shortcuts_) shortcuts_ = std::make_shared<ShortcutValidator>();
  shortcuts_->setSingleKeys([weak](QChar c) {
    const auto self = weak.lock();
    return ShortcutKeys::holdsCharacter(c, self && self->prefs() && self->prefs()->PrefUseGmailShortCut());
  });
  // The rules' keys take part under their own name.
  if (rulesWindow_)
    shortcuts_->registerHolder(L("Rule Shortcut"), [rules = std::weak_ptr<AppRulesWindow>(rulesWindow_)](int key, int modifiers) {
      const auto r = rules.lock();
      if (!r) return false;
      const QKeySequence wanted{QKeyCombination(Qt::KeyboardModifiers::fromInt(modifiers), Qt::Key(key))};
      for (const auto& [sequence, id] : r->keys().registered())
        if (sequence == wanted) return true;
      return false;
    });

  GlobalHotKeys::Handlers handlers;
  handlers.newMessage = [weak] {
    // In front first, then the composer (made on the main thread, as every window).
    MainQueue::shared()->async([weak] {
      const auto self = weak.lock();
      const auto entry = self ? self->entryPoints() : nullptr;
      if (!entry || !entry->composer()) return;
      if (QWidget* main = self->window()) main->activateWindow();
      entry->composer()->NewWindowMessage();
    });
  };
  handlers.showApp = [weak] {
    const auto self = weak.lock();
    if (!self || !self->windows_) return;
    // In front: hidden; behind another program: brought forward with the main window as key.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) w->hide();
    } else {
      self->windows_->showMainWindow();
    }
  };
  // The session's display when the program runs on X11; a test may name an X server of its own.
  // On Wayland the desktop's portal binds them; a test may name a bus with a portal of its own.
  hotKeys_ = std::make_shared<GlobalHotKeys>(&logic->userDefaults(), std::move(handlers), shortcuts_,
                                             logic->prefs() ? logic->prefs()->queue() : nullptr,
                                             qEnvironmentVariable("SKYLARK_HOTKEY_DISPLAY"),
                                             qEnvironmentVariable("SKYLARK_HOTKEY_PORTAL_BUS"));

  AdvancedPorts ports;
  ports.validator = shortcuts_;
  ports.hotKeysUnavailable = hotKeys_->unavailableNote();
  std::weak_ptr<GlobalHotKeys> keys = hotKeys_;
  ports.hotKey = [keys](int slot) -> std::optional<AdvancedPorts::Shortcut> {
    const auto k = keys.lock();
    return k ? k->shortcut(GlobalHotKeys::Slot(slot)) : std::nullopt;
  };
  ports.setHotKey = [keys](int slot, int key, int modifiers) -> std::optional<ShortcutValidator::Refusal> {
    const auto k = keys.lock();
    if (!k) return std::nullopt;
    return k->setShortcut(GlobalHotKeys::Slot(slot), key, modifiers);
  };
  ports.hotKeyToken = [keys](int slot) -> std::uint64_t {
    const auto k = keys.lock();
    return k ? k->validatorToken(GlobalHotKeys::Slot(slot)) : 0;
  };
  if (hotKeys_->backend() == GlobalHotKeys::Backend::Portal) {
    ports.hotKeyBound = [keys](int slot) {
      const auto k = keys.lock();
      return k ? k->boundTrigger(GlobalHotKeys::Slot(slot)) : QString();
    };
    ports.hotKeysNote = [keys] {
      const auto k = keys.lock();
      return k ? k->unavailableNote() : QString();
    };
    ports.watchHotKeys = [keys](std::function<void()> changed) -> std::shared_ptr<void> {
      const auto k = keys.lock();
      if (!k) return nullptr;
      const QMetaObject::Connection c = QObject::connect(k.get(), &GlobalHotKeys::changed, k.get(), std::move(changed));
      return std::shared_ptr<void>(nullptr, [c](void*) { QObject::disconnect(c); });
    };
  }
  if (addresses_)
    ports.syncContacts = [store = std::weak_ptr<AddressStore>(addresses_)](std::function<void(qint64, qint64)> answer) {
      const auto s = store.lock();
      if (!s) return answer(0, 0);
      // The store imports on its own queue; the counts come back to the main thread.
      s->SynchAddressesGroups([answer](AddressStore::ImportCounts counts) {
        MainQueue::shared()->async([answer, counts] { answer(counts.addresses, counts.groups); });
      });
    };
  const auto wiring = logic->accountWiring();
  if (!wiring || unbuilt(wiring->parts().pictures)) ports.resetIconsUnavailable = L("Sender pictures are not kept by this edition yet.");
  if (!wiring || unbuilt(wiring->parts().spamBridge)) ports.spamFilterUnavailable = L("No spam filter is installed.");
  ports.buildLevel = Const::sharedConst().hockeyAppLevel();
  if (logic->preferences()) logic->preferences()->setAdvancedPorts(std::move(ports));

  // "Sync on Start": the address book imported again once the store has loaded.
  if (addresses_ && logic->prefs() && logic->prefs()->PrefUseSyncContacts()) addresses_->SynchAddressesGroups();
}

}  // namespace skylark
