// The two system-wide hot keys, "New Message" and "Show App": their shortcuts are kept in the
// user defaults ("GlobalShortcut3" and "GlobalShortcut4", each a keyed archive of the record
// {KeyCode, ModifierFlags}) and installed with the desktop from start-up on, whether or not the
// preferences window is ever opened. On X11 each is a key grab on the root window (once for
// every state of NumLock and CapsLock) on a connection of our own; a grab the server refuses is
// a combination the desktop already holds. On Wayland they go through the desktop portal's
// global shortcuts, where the desktop has them: the recorded combination is the trigger asked for,
// and the desktop says what it bound. Where neither is reachable the hot keys are unavailable and
// the preferences say so.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "platform/ui/ShortcutValidator.h"

class QSocketNotifier;
namespace skylark {
class PortalShortcuts;
}
struct xcb_connection_t;
struct _XCBKeySymbols;

namespace skylark {

class SerialQueue;
class UserDefaults;

class GlobalHotKeys : public QObject {
  Q_OBJECT
 public:
  enum Slot { NewMessage = 0, ShowApp = 1 };
  enum class Backend { None, X11, Portal };
  using Shortcut = std::pair<int, int>;  // Qt key, Qt modifiers
  struct Handlers {
    std::function<void()> newMessage;
    std::function<void()> showApp;
  };

  // `display`: the X11 display to grab on ("" the session's, when the program runs on X11).
  // `writes`: where the defaults file is written (null: at once, for tests).
  // `portalBus`: the bus of the desktop portal to use instead of X11 ("" the session bus, when the
  // program runs on Wayland).
  GlobalHotKeys(UserDefaults* defaults, Handlers handlers, std::shared_ptr<ShortcutValidator> validator,
                std::shared_ptr<SerialQueue> writes = nullptr, const QString& display = QString(),
                const QString& portalBus = QString());
  ~GlobalHotKeys() override;

  Backend backend() const { return backend_; }
  // While the portal is still asked, the hot keys count as available.
  bool available() const;
  // Why the hot keys cannot be set here; "" while they can.
  QString unavailableNote() const;
  static QString defaultsKey(Slot slot);
  static QString title(Slot slot);
  // The validator's token of the slot's recorder (its own value never clashes with itself).
  std::uint64_t validatorToken(Slot slot) const { return tokens_[slot]; }

  std::optional<Shortcut> shortcut(Slot slot) const { return shortcuts_[slot]; }
  // Asks the validator, grabs the combination and stores it; key 0 clears. A refusal (the
  // validator's, or the desktop's when the grab is refused) leaves the old shortcut in place.
  std::optional<ShortcutValidator::Refusal> setShortcut(Slot slot, int key, int modifiers);
  // Whether the slot's combination is grabbed (bound, through the portal) with the desktop now.
  bool installed(Slot slot) const;
  // What the desktop's portal bound for the slot, in its words ("" none, or not the portal).
  QString boundTrigger(Slot slot) const;
  static QString portalId(Slot slot);
  // Presses handled since the start (tests and the benchmark wait on it).
  int handledPresses() const { return handled_; }

  // The desktop answered: the portal's session opened or failed, a binding or a trigger changed.
 Q_SIGNALS:
  void changed();

 public:
  // The stored form and back; an unknown key code or a damaged archive gives nothing.
  static QByteArray archive(const Shortcut& shortcut);
  static std::optional<Shortcut> unarchive(const QByteArray& bytes);

 private:
  struct Grab {
    std::uint8_t keycode;
    std::uint16_t mods;
  };
  void connectX11(const QString& display);
  void connectPortal(const QString& bus);
  void bindWithPortal();
  void handle(Slot slot);
  void readEvents();
  std::optional<Grab> grab(const Shortcut& shortcut, bool* refused);
  void ungrab(const Grab& grab);
  std::uint16_t lockMask(std::uint32_t keysym) const;

  UserDefaults* defaults_;
  Handlers handlers_;
  std::shared_ptr<ShortcutValidator> validator_;
  std::shared_ptr<SerialQueue> writes_;
  Backend backend_ = Backend::None;
  xcb_connection_t* connection_ = nullptr;
  _XCBKeySymbols* symbols_ = nullptr;
  std::uint32_t root_ = 0;
  std::uint16_t numLock_ = 0, capsLock_ = 0;
  QPointer<QSocketNotifier> notifier_;
  PortalShortcuts* portal_ = nullptr;  // a child
  std::array<std::optional<Shortcut>, 2> shortcuts_;
  std::array<std::optional<Grab>, 2> grabbed_;
  std::array<std::uint64_t, 2> tokens_{};
  int handled_ = 0;
};

}  // namespace skylark
