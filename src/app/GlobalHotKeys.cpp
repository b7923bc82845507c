/*
 * Turns two stored key combinations into desktop-wide triggers that call a handler. The
 * constructor picks one backend first and then loads the slots, because grabbing needs an open
 * connection. Presses reach handle() by two routes: readEvents() compares X key events with
 * grabbed_, and the portal's activated signal names a slot by its id. setShortcut() changes a slot
 * later in the order check, grab, release, store, so a refusal alters nothing. shortcuts_ holds
 * what the user wants and grabbed_ what the X server granted; the two can differ.
 */
#include "app/GlobalHotKeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

#include <cstdlib>

#include "app/PortalShortcuts.h"
#include "core/LogSink.h"
#include "platform/foundation/SerialQueue.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/ui/KKeyCodes.h"
#include "platform/ui/ShortcutArchive.h"

namespace skylark {

namespace {

// Other modifier bits, such as the keypad's, are dropped before a shortcut is compared or stored,
// so they cannot make equal combinations look different.
constexpr int kModifierMask = int(Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
constexpr std::uint32_t kNumLockSym = 0xff7f;

// The X key symbol a Qt key types on the US layout.
std::uint32_t keysymFor(int key) {
  // Letters use the lower-case symbol, which is the unshifted one: Qt::Key_J (0x4a) gives 0x6a.
  // Shift travels separately in the modifier mask.
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return std::uint32_t(key - Qt::Key_A + 'a');
  if (key >= 0x20 && key < 0x7f) return std::uint32_t(key);
  // Function keys are consecutive in both numberings, so F5 becomes 0xffbe + 4 = 0xffc2.
  if (KKeyCodes::isFunctionKey(key)) return 0xffbe + std::uint32_t(key - Qt::Key_F1);
  switch (key) {
    case Qt::Key_Escape: return 0xff1b;
    case Qt::Key_Return: return 0xff0d;
    case Qt::Key_Tab: return 0xff09;
    case Qt::Key_Backspace: return 0xff08;
    case Qt::Key_Delete: return 0xffff;
    case Qt::Key_Left: return 0xff51;
    case Qt::Key_Up: return 0xff52;
    case Qt::Key_Right: return 0xff53;
    case Qt::Key_Down: return 0xff54;
    // Zero tells grab() that there is no symbol to look up; it then returns no grab without
    // reporting a refusal.
    default: return 0;
  }
}

// Alt is taken as Mod1 and Meta as Mod4. Ctrl+Alt, for example, becomes 0x04 | 0x08 = 0x0c.
std::uint16_t xModifiers(int modifiers) {
  std::uint16_t out = 0;
  if (modifiers & Qt::ShiftModifier) out |= XCB_MOD_MASK_SHIFT;
  if (modifiers & Qt::ControlModifier) out |= XCB_MOD_MASK_CONTROL;
  if (modifiers & Qt::AltModifier) out |= XCB_MOD_MASK_1;
  if (modifiers & Qt::MetaModifier) out |= XCB_MOD_MASK_4;
  return out;
}

}  // namespace

GlobalHotKeys::GlobalHotKeys(UserDefaults* defaults, Handlers handlers, std::shared_ptr<ShortcutValidator> validator,
                             std::shared_ptr<SerialQueue> writes, const QString& display, const QString& portalBus)
    : defaults_(defaults), handlers_(std::move(handlers)), validator_(std::move(validator)), writes_(std::move(writes)) {
  // An explicit display wins over an explicit portal bus, and either one overrides the platform Qt
  // runs on. A failed X11 connection does not fall back to the portal; backend_ then stays None.
  const bool onX11 = !display.isEmpty() || (portalBus.isEmpty() && QGuiApplication::platformName() == QLatin1String("xcb"));
  const bool onWayland = !portalBus.isEmpty() || QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
  if (onX11) connectX11(display);
  else if (onWayland) connectPortal(portalBus);
  for (Slot slot : {NewMessage, ShowApp}) {
    // Loaded whatever the backend is, so a stored shortcut is still known where it cannot be
    // installed.
    if (defaults_) shortcuts_[slot] = unarchive(defaults_->dataValue(defaultsKey(slot)));
    // The callback reads shortcuts_ at the time it is called, so later changes need no new
    // registration. It captures this, which is why the destructor unregisters the token.
    if (validator_)
      tokens_[slot] = validator_->registerRecorder(title(slot), [this, slot] { return shortcuts_[slot]; });
    if (shortcuts_[slot] && backend_ == Backend::X11) {
      bool refused = false;
      // A refused combination stays in shortcuts_ while grabbed_ is empty, so shortcut() still
      // reports it and installed() is false.
      grabbed_[slot] = grab(*shortcuts_[slot], &refused);
      if (refused)
        SystemLog(kLogWordError, QStringLiteral("The hot key %1 is held by another program").arg(title(slot)));
    }
  }
  if (backend_ == Backend::Portal && (shortcuts_[NewMessage] || shortcuts_[ShowApp])) bindWithPortal();
}

GlobalHotKeys::~GlobalHotKeys() {
  if (validator_)
    for (std::uint64_t token : tokens_) validator_->unregister(token);
  // The notifier watches the connection's socket, so it goes before the connection is closed. The
  // key symbols are tied to the connection too and are freed while it is still open.
  if (notifier_) delete notifier_.data();
  if (connection_) {
    for (const auto& g : grabbed_)
      if (g) ungrab(*g);
    xcb_flush(connection_);
  }
  if (symbols_) xcb_key_symbols_free(symbols_);
  if (connection_) xcb_disconnect(connection_);
}

QString GlobalHotKeys::defaultsKey(Slot slot) { return slot == NewMessage ? QStringLiteral("GlobalShortcut3") : QStringLiteral("GlobalShortcut4"); }

QString GlobalHotKeys::title(Slot slot) {
  return slot == NewMessage ? QCoreApplication::translate("Advanced", "New Message") : QCoreApplication::translate("Advanced", "Show App");
}

bool GlobalHotKeys::available() const {
  if (backend_ == Backend::Portal) return portal_ && portal_->state() != PortalShortcuts::State::Unavailable;
  return backend_ != Backend::None;
}

bool GlobalHotKeys::installed(Slot slot) const {
  // With the portal, a slot counts as installed once the desktop has given a non-empty trigger
  // text for it.
  if (backend_ == Backend::Portal) return !boundTrigger(slot).isEmpty();
  return grabbed_[slot].has_value();
}

QString GlobalHotKeys::portalId(Slot slot) { return slot == NewMessage ? QStringLiteral("new-message") : QStringLiteral("show-app"); }

QString GlobalHotKeys::boundTrigger(Slot slot) const { return portal_ ? portal_->trigger(portalId(slot)) : QString(); }

void GlobalHotKeys::connectPortal(const QString& bus) {
  backend_ = Backend::Portal;
  portal_ = new PortalShortcuts(bus, this);
  // Both signals are connected before start(), which can emit changed at once when the bus is not
  // connected.
  connect(portal_, &PortalShortcuts::changed, this, &GlobalHotKeys::changed);
  connect(portal_, &PortalShortcuts::activated, this, [this](const QString& id) {
    // The desktop may still report an id whose shortcut was cleared here, so the slot must also
    // hold a shortcut.
    for (Slot slot : {NewMessage, ShowApp})
      if (id == portalId(slot) && shortcuts_[slot]) handle(slot);
  });
  portal_->start();
}

void GlobalHotKeys::bindWithPortal() {
  // Every stored hot key at once: a binding replaces the session's whole set.
  QList<PortalShortcuts::Wanted> wanted;
  for (Slot slot : {NewMessage, ShowApp})
    if (const auto& s = shortcuts_[slot]) wanted << PortalShortcuts::Wanted{portalId(slot), title(slot), PortalShortcuts::triggerFor(s->first, s->second)};
  // After the last shortcut is cleared the list is empty, and it is still sent so that the request
  // reflects the clearing.
  portal_->bind(wanted);
}

void GlobalHotKeys::handle(Slot slot) {
  ++handled_;
  const auto& handler = slot == NewMessage ? handlers_.newMessage : handlers_.showApp;
  if (handler) handler();
}

QString GlobalHotKeys::unavailableNote() const {
  if (available()) return {};
  return QCoreApplication::translate("Advanced", "Global shortcuts are not available on this desktop.");
}

void GlobalHotKeys::connectX11(const QString& display) {
  const QByteArray name = display.toLocal8Bit();
  int screen = 0;
  // A null name makes xcb use the DISPLAY variable. The number of the preferred screen comes back
  // in screen.
  xcb_connection_t* c = xcb_connect(name.isEmpty() ? nullptr : name.constData(), &screen);
  // xcb_connect reports failure through an error state on the object it returns, and that object
  // still has to be released with xcb_disconnect.
  if (!c || xcb_connection_has_error(c)) {
    if (c) xcb_disconnect(c);
    return;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
  for (int i = 0; i < screen && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(c);
    return;
  }
  // Members are set only after the checks above, so an early return leaves connection_ null and
  // backend_ None. lockMask() reads connection_ and symbols_, so both come before it.
  connection_ = c;
  root_ = it.data->root;
  symbols_ = xcb_key_symbols_alloc(c);
  numLock_ = lockMask(kNumLockSym);
  capsLock_ = XCB_MOD_MASK_LOCK;
  backend_ = Backend::X11;
  notifier_ = new QSocketNotifier(qintptr(xcb_get_file_descriptor(c)), QSocketNotifier::Read, this);
  connect(notifier_.data(), &QSocketNotifier::activated, this, [this] { readEvents(); });
}

std::uint16_t GlobalHotKeys::lockMask(std::uint32_t keysym) const {
  // The modifier whose keys include the lock key (NumLock is Mod2 on most servers, not all).
  std::uint16_t mask = 0;
  // The returned list ends with XCB_NO_SYMBOL and must be freed. Without any key for the symbol,
  // Mod2 is assumed.
  xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
  if (!codes) return XCB_MOD_MASK_2;
  xcb_get_modifier_mapping_reply_t* reply = xcb_get_modifier_mapping_reply(connection_, xcb_get_modifier_mapping(connection_), nullptr);
  if (reply) {
    const xcb_keycode_t* map = xcb_get_modifier_mapping_keycodes(reply);
    const int per = reply->keycodes_per_modifier;
    // The map holds eight rows of `per` keycodes, one row for each modifier. With per = 4, a match
    // at index 17 lies in row 4, which gives 1 << 4 = 0x10, or Mod2.
    for (int mod = 0; mod < 8 && !mask; ++mod)
      for (int k = 0; k < per && !mask; ++k)
        for (const xcb_keycode_t* c = codes; *c != XCB_NO_SYMBOL; ++c)
          if (map[mod * per + k] == *c) mask = std::uint16_t(1u << mod);
    std::free(reply);
  }
  std::free(codes);
  return mask ? mask : std::uint16_t(XCB_MOD_MASK_2);
}

std::optional<GlobalHotKeys::Grab> GlobalHotKeys::grab(const Shortcut& shortcut, bool* refused) {
  *refused = false;
  const std::uint32_t sym = keysymFor(shortcut.first);
  xcb_keycode_t* codes = sym ? xcb_key_symbols_get_keycode(symbols_, sym) : nullptr;
  if (!codes) return std::nullopt;
  // The first keycode that carries the symbol is the one grabbed; readEvents() later compares
  // presses with this same code.
  const Grab g{codes[0], xModifiers(shortcut.second)};
  std::free(codes);
  // One grab for every state of the lock keys, so the key works with NumLock or CapsLock on.
  const std::uint16_t locks[] = {0, numLock_, capsLock_, std::uint16_t(numLock_ | capsLock_)};
  bool failed = false;
  // The X server matches modifiers exactly. With Ctrl+Alt (0x0c), NumLock 0x10 and CapsLock 0x02,
  // the four grabs use 0x0c, 0x1c, 0x0e and 0x1e.
  for (std::uint16_t lock : locks) {
    const xcb_void_cookie_t cookie = xcb_grab_key_checked(connection_, 1, root_, std::uint16_t(g.mods | lock), g.keycode,
                                                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
    // Waits for the server's verdict on this one request, so the result is known before grab()
    // returns.
    if (xcb_generic_error_t* error = xcb_request_check(connection_, cookie)) {
      failed = true;
      std::free(error);
    }
  }
  if (failed) {
    // Half a grab is none: what was taken goes back. Any refusal of the server (BadAccess: another
    // client holds it) leaves the combination unusable here, so it counts as the desktop's.
    ungrab(g);
    xcb_flush(connection_);
    *refused = true;
    return std::nullopt;
  }
  xcb_flush(connection_);
  return g;
}

void GlobalHotKeys::ungrab(const Grab& g) {
  // These must be the same four masks that grab() uses, or some of its grabs would stay behind.
  const std::uint16_t locks[] = {0, numLock_, capsLock_, std::uint16_t(numLock_ | capsLock_)};
  for (std::uint16_t lock : locks) xcb_ungrab_key(connection_, g.keycode, root_, std::uint16_t(g.mods | lock));
}

void GlobalHotKeys::readEvents() {
  // Drains the queue: an event left inside xcb would not make the socket readable again, so the
  // notifier would not fire for it.
  while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
    // The top bit of the type marks events sent by another client and is masked off before the
    // comparison.
    if ((event->response_type & 0x7f) == XCB_KEY_PRESS) {
      const auto* press = reinterpret_cast<const xcb_key_press_event_t*>(event);
      // Removes the lock bits and the mouse-button bits above the low eight, leaving what grab()
      // stored: Ctrl+Alt with NumLock on arrives as 0x1c and becomes 0x0c.
      const std::uint16_t state = press->state & ~std::uint16_t(numLock_ | capsLock_) & 0xff;
      for (Slot slot : {NewMessage, ShowApp}) {
        const auto& g = grabbed_[slot];
        if (!g || g->keycode != press->detail || g->mods != state) continue;
        handle(slot);
        break;
      }
    }
    std::free(event);
  }
  // A broken socket can stay readable, which would call this method over and over, so the notifier
  // is switched off.
  if (xcb_connection_has_error(connection_) && notifier_) notifier_->setEnabled(false);
}

std::optional<ShortcutValidator::Refusal> GlobalHotKeys::setShortcut(Slot slot, int key, int modifiers) {
  const int mods = modifiers & kModifierMask;
  std::optional<Shortcut> wanted;
  if (key) {
    if (validator_)
      if (auto refusal = validator_->check(key, mods, tokens_[slot])) return refusal;
    wanted = Shortcut{key, mods};
  }
  // An unchanged value neither grabs again nor writes to the defaults.
  if (wanted == shortcuts_[slot]) return std::nullopt;
  std::optional<Grab> next;
  if (wanted && backend_ == Backend::X11) {
    bool refused = false;
    // The new combination is grabbed while the old one is still held, so the return on refusal
    // leaves the old grab working. A key without a keycode is not a refusal: it is stored but not
    // installed.
    next = grab(*wanted, &refused);
    if (refused) return ShortcutValidator::Refusal{ShortcutValidator::Refusal::Kind::SystemWide, {}};
  }
  if (grabbed_[slot] && connection_) {
    ungrab(*grabbed_[slot]);
    xcb_flush(connection_);
  }
  grabbed_[slot] = next;
  // Must be set before bindWithPortal(), which builds its list from shortcuts_.
  shortcuts_[slot] = wanted;
  // The desktop decides what it binds, and tells it after; the row shows its answer.
  if (backend_ == Backend::Portal && available()) bindWithPortal();
  if (defaults_) {
    // The name and bytes are copied into the task, but defaults is a plain pointer and must
    // outlive the queued write. Empty bytes stand for a cleared shortcut and remove the entry.
    auto write = [defaults = defaults_, name = defaultsKey(slot), bytes = wanted ? archive(*wanted) : QByteArray()] {
      const Error e = bytes.isEmpty() ? defaults->remove(name) : defaults->setValue(name, bytes);
      if (!e.ok()) SystemLog(kLogWordError, QStringLiteral("The hot key was not kept: %1").arg(e.description));
    };
    // The result does not wait for a queued write; if it fails, the error is logged and the new
    // shortcut stays in force.
    if (writes_) writes_->async(write);
    else write();
  }
  return std::nullopt;
}

QByteArray GlobalHotKeys::archive(const Shortcut& shortcut) { return ShortcutArchive::archive(shortcut); }

std::optional<GlobalHotKeys::Shortcut> GlobalHotKeys::unarchive(const QByteArray& bytes) { return ShortcutArchive::unarchive(bytes); }

}  // namespace skylark
