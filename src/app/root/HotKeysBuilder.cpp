#include "app/root/HotKeysBuilder.h"

#include "app/root/ContactsBuilder.h"

#include <QApplication>
#include <QGuiApplication>
#include <QWidget>

#include "app/root/PicturesBuilder.h"
#include "app/window/AppLogic.h"
#include "platform/ui/KWindow.h"
#include "app/services/AppPreferences.h"
#include "app/services/AppRulesWindow.h"
#include "app/window/AppWindowService.h"
#include "app/services/GlobalHotKeys.h"
#include "app/services/SenderPictures.h"
#include "app/logic/AccountWiring.h"
#include "app/logic/ComposerCommands.h"
#include "app/logic/EntryPoints.h"
#include "app/logic/UnbuiltNeighbours.h"
#include "app/menus/ShortcutKeys.h"
#include "contacts/sources/CardDavLinks.h"
#include "contacts/sources/VCardFolderWatcher.h"
#include "contacts/store/AddressStore.h"
#include "core/Const.h"
#include "core/Localized.h"
#include "core/PreferenceModel.h"
#include "platform/foundation/MainQueue.h"
#include "platform/ui/ShortcutValidator.h"
#include "rules/editor/RuleKeyBindings.h"
#include "scripting/BogofilterSpam.h"

namespace skylark {

namespace {

// Whether a part is the named stand-in of one not built yet.
template <class T>
bool unbuilt(const std::shared_ptr<T>& part) {
  return !part || dynamic_cast<const Unbuilt*>(part.get());
}

}  // namespace

HotKeyParts buildHotKeys(const std::shared_ptr<AppLogic>& logic, std::shared_ptr<ShortcutValidator> shortcuts,
                         const std::shared_ptr<AppRulesWindow>& rulesWindow, const std::shared_ptr<AddressStore>& addresses,
                         const std::shared_ptr<CardDavLinks>& cardDav,
                         const std::shared_ptr<VCardFolderWatcher>& contactsWatcher) {
  std::weak_ptr<AppLogic> weak = logic;
  HotKeyParts parts;
  parts.shortcuts = shortcuts ? std::move(shortcuts) : std::make_shared<ShortcutValidator>();
  parts.shortcuts->setSingleKeys([weak](QChar c) {
    const auto self = weak.lock();
    return ShortcutKeys::holdsCharacter(c, self && self->prefs() && self->prefs()->PrefUseGmailShortCut());
  });
  // The rules' keys take part under their own name.
  if (rulesWindow)
    parts.shortcuts->registerHolder(L("Rule Shortcut"), [rules = std::weak_ptr<AppRulesWindow>(rulesWindow)](int key, int modifiers) {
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
    if (!self || !self->windows()) return;
    // In front: hidden; behind another program: brought forward with the main window as key.
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow()) w->hide();
    } else {
      self->windows()->showMainWindow();
    }
  };
  // The session's display when the program runs on X11; a test may name an X server of its own.
  // On Wayland the desktop's portal binds them; a test may name a bus with a portal of its own.
  parts.hotKeys = std::make_shared<GlobalHotKeys>(&logic->userDefaults(), std::move(handlers), parts.shortcuts,
                                                  logic->prefs() ? logic->prefs()->queue() : nullptr,
                                                  qEnvironmentVariable("SKYLARK_HOTKEY_DISPLAY"),
                                                  qEnvironmentVariable("SKYLARK_HOTKEY_PORTAL_BUS"));

  AdvancedPorts ports;
  ports.validator = parts.shortcuts;
  ports.hotKeysUnavailable = parts.hotKeys->unavailableNote();
  std::weak_ptr<GlobalHotKeys> keys = parts.hotKeys;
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
  if (parts.hotKeys->backend() == GlobalHotKeys::Backend::Portal) {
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
  if (addresses)
    ports.syncContacts = [store = std::weak_ptr<AddressStore>(addresses), books = std::weak_ptr<CardDavLinks>(cardDav)](std::function<void(qint64, qint64)> answer) {
      // The store imports on its own queue; the counts come back to the main thread.
      const auto import = [store, answer] {
        const auto s = store.lock();
        if (!s) return answer(0, 0);
        s->SynchAddressesGroups([answer](AddressStore::ImportCounts counts) {
          MainQueue::shared()->async([answer, counts] { answer(counts.addresses, counts.groups); });
        });
      };
      // The CardDAV servers' books are synced first (on their links' queues), so a change made on
      // a server is in the import.
      const auto links = books.lock();
      if (!links || !links->anyLinked()) return import();
      links->syncNow([import](Error) { import(); });
    };
  if (cardDav) ports.cardDavBooks = cardDavBooksPorts(cardDav);
  if (addresses) {
    ports.contactSources = [] { return int(contactSources()); };
    ports.setContactSources = [store = std::weak_ptr<AddressStore>(addresses)](int sources) {
      if (sources < 0 || sources > 2 || ContactSources(sources) == contactSources()) return;
      setContactSources(ContactSources(sources));
      if (const auto s = store.lock()) s->SynchAddressesGroups();
    };
    ports.contactsFolder = [] { return contactsFolder(); };
    ports.setContactsFolder = [store = std::weak_ptr<AddressStore>(addresses),
                               watcher = std::weak_ptr<VCardFolderWatcher>(contactsWatcher)](const QString& folder) {
      if (!setContactsFolder(folder)) return false;
      // The watcher says the new folder changed a second later; the store reads it now, on its queue.
      if (const auto w = watcher.lock()) w->setFolder(contactsFolder());
      if (const auto s = store.lock()) s->SynchAddressesGroups();
      return true;
    };
  }
  const auto wiring = logic->accountWiring();
  if (const auto pictures = wiring ? std::dynamic_pointer_cast<SenderPictures>(wiring->parts().pictures) : nullptr) {
    const std::weak_ptr<SenderPictures> weakPictures = pictures;
    if (pictures->webSearch()) {
      ports.webPictures = [weakPictures] {
        const auto p = weakPictures.lock();
        return p && p->webAllowed();
      };
      ports.setWebPictures = [weakPictures](bool on) { setWebPicturesAllowed(weakPictures.lock(), on); };
    }
    ports.resetIcons = [store = std::weak_ptr<SenderPictureStore>(pictures->store())](std::function<void()> done) {
      const auto s = store.lock();
      if (!s) return done();
      s->reset([done](Error error) {
        if (!error.ok()) qWarning("Reset Icons: %s", qUtf8Printable(error.description));
        done();
      });
    };
  } else {
    ports.resetIconsUnavailable = L("Sender pictures are not kept by this edition yet.");
  }
  if (!wiring || unbuilt(wiring->parts().spamBridge)) ports.spamFilterUnavailable = L("No spam filter is installed.");
  // The filter is a program of its own: without it on PATH the switch says what to install.
  else if (!BogofilterSpam::installed()) ports.spamFilterUnavailable = BogofilterSpam::missingReason();
  ports.buildLevel = Const::sharedConst().hockeyAppLevel();
  if (logic->preferences()) logic->preferences()->setAdvancedPorts(std::move(ports));

  // "Sync on Start": the address book imported again once the store has loaded.
  if (addresses && logic->prefs() && logic->prefs()->PrefUseSyncContacts()) addresses->SynchAddressesGroups();
  return parts;
}

}  // namespace skylark
