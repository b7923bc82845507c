/*
 * Speaks the portal's protocol over a bus connection of its own. start() asks for the interface
 * version, openSession() creates the session, and bind() then sends the wanted shortcuts, or
 * leaves them pending until the session is ready. Both of the latter calls go through request(),
 * whose result arrives later as a signal that requestAnswered() hands to the stored callback.
 * takeShortcuts() turns binding answers and later changes into triggers_, and changed tells the
 * owner to read the state again. A failure before the session is ready ends in fail().
 */
#include "app/PortalShortcuts.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QUuid>

#include <algorithm>

#include "core/LogSink.h"

namespace skylark {

namespace {

constexpr int kMaxShortcuts = 64;        // a desktop answering more is not answering us
constexpr int kMaxTriggerText = 80;      // the row shows a short text, never a page
const QString kRequestInterface = QStringLiteral("org.freedesktop.portal.Request");

// The desktop's name of a key, as its trigger syntax writes it (the key names of X keysyms).
QString keyName(int key) {
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return QString(QChar(char16_t(key - Qt::Key_A + 'a')));
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return QString(QChar(char16_t(key)));
  // The number is counted from F1, so Qt::Key_F5 gives 4 + 1, "F5".
  if (key >= Qt::Key_F1 && key <= Qt::Key_F20) return QStringLiteral("F%1").arg(key - Qt::Key_F1 + 1);
  switch (key) {
    case Qt::Key_Space: return QStringLiteral("space");
    case Qt::Key_Escape: return QStringLiteral("Escape");
    case Qt::Key_Return: return QStringLiteral("Return");
    case Qt::Key_Tab: return QStringLiteral("Tab");
    case Qt::Key_Comma: return QStringLiteral("comma");
    case Qt::Key_Period: return QStringLiteral("period");
    case Qt::Key_Slash: return QStringLiteral("slash");
    case Qt::Key_Minus: return QStringLiteral("minus");
    case Qt::Key_Equal: return QStringLiteral("equal");
    // An empty name makes triggerFor() return "", and sendBind() then leaves out the preferred
    // trigger.
    default: return {};
  }
}

// Accepts a path sent as a D-Bus object path or as a plain string, so that session handles from
// replies and from signals can be compared as text.
QString objectPathText(const QVariant& v) {
  if (v.canConvert<QDBusObjectPath>()) {
    const QString path = v.value<QDBusObjectPath>().path();
    if (!path.isEmpty()) return path;
  }
  return v.toString();
}

// A nested map from the bus can arrive still marshalled as a QDBusArgument and has to be unpacked;
// one already converted is read directly.
QVariantMap mapOf(const QVariant& v) {
  if (v.canConvert<QDBusArgument>()) return qdbus_cast<QVariantMap>(v.value<QDBusArgument>());
  return v.toMap();
}

}  // namespace

QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut) {
  argument.beginStructure();
  // The order, id and then options, is the wire layout, and the reading operator below must keep
  // to it.
  argument << shortcut.id << shortcut.options;
  argument.endStructure();
  return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut) {
  argument.beginStructure();
  argument >> shortcut.id >> shortcut.options;
  argument.endStructure();
  return argument;
}

PortalShortcuts::PortalShortcuts(const QString& busAddress, QObject* parent)
    : QObject(parent),
      bus_(QStringLiteral("unconnected")),
      connectionName_(QStringLiteral("skylark-shortcuts-") + QUuid::createUuid().toString(QUuid::WithoutBraces)) {
  // Qt must know how to marshal these types before a list of them is put in a message, as
  // sendBind() does.
  qDBusRegisterMetaType<PortalShortcut>();
  qDBusRegisterMetaType<QList<PortalShortcut>>();
  // Made here and not in the initializer list because bus_ is declared before connectionName_, so
  // the name does not exist yet when bus_ is initialized. The unique name keeps the connection
  // private to this object, so closing it in the destructor affects no other user of the bus.
  bus_ = busAddress.isEmpty() ? QDBusConnection::connectToBus(QDBusConnection::SessionBus, connectionName_)
                              : QDBusConnection::connectToBus(busAddress, connectionName_);
}

PortalShortcuts::~PortalShortcuts() {
  if (bus_.isConnected() && !session_.isEmpty()) {
    // The session ends with us; the desktop drops its bindings.
    bus_.call(QDBusMessage::createMethodCall(kService, session_, QStringLiteral("org.freedesktop.portal.Session"),
                                             QStringLiteral("Close")),
              QDBus::NoBlock);
  }
  QDBusConnection::disconnectFromBus(connectionName_);
}

// The modifiers are written in a fixed order whatever the input: Meta+Shift+F5 becomes
// "SHIFT+LOGO+F5".
QString PortalShortcuts::triggerFor(int key, int modifiers) {
  const QString name = keyName(key);
  if (name.isEmpty()) return {};
  QStringList parts;
  if (modifiers & Qt::ControlModifier) parts << QStringLiteral("CTRL");
  if (modifiers & Qt::AltModifier) parts << QStringLiteral("ALT");
  if (modifiers & Qt::ShiftModifier) parts << QStringLiteral("SHIFT");
  if (modifiers & Qt::MetaModifier) parts << QStringLiteral("LOGO");
  parts << name;
  return parts.join(u'+');
}

void PortalShortcuts::fail() {
  // Several calls can fail one after another; changed is emitted for the first alone.
  if (state_ == State::Unavailable) return;
  state_ = State::Unavailable;
  // With no session, activatedSignal() and shortcutsChangedSignal() ignore whatever still comes
  // in.
  session_.clear();
  Q_EMIT changed();
}

void PortalShortcuts::start() {
  if (!bus_.isConnected()) return fail();
  // Subscribed before a session exists, so nothing sent after its creation is missed. Until
  // session_ is set, the handlers drop these signals.
  bus_.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(activatedSignal(QDBusMessage)));
  bus_.connect(kService, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this, SLOT(shortcutsChangedSignal(QDBusMessage)));
  QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                    QStringLiteral("Get"));
  get.setArguments({kInterface, QStringLiteral("version")});
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    const QDBusPendingReply<QDBusVariant> reply = *w;
    // No portal, or one without global shortcuts: the program has no way to them here.
    if (reply.isError() || reply.value().variant().toUInt() < 1) return fail();
    openSession();
  });
}

void PortalShortcuts::request(const QString& method, QList<QVariant> arguments, QVariantMap options, Answer answer) {
  // The counter gives each request its own token and therefore its own path in requests_.
  const QString token = QStringLiteral("skylark%1").arg(++tokens_);
  options.insert(QStringLiteral("handle_token"), token);
  // The request object's path is known before the call, so its answer cannot come unheard.
  QString sender = bus_.baseService().mid(1);
  sender.replace(u'.', u'_');
  const QString path = QStringLiteral("/org/freedesktop/portal/desktop/request/%1/%2").arg(sender, token);
  requests_.insert(path, std::move(answer));
  bus_.connect(kService, path, kRequestInterface, QStringLiteral("Response"), this, SLOT(requestAnswered(QDBusMessage)));
  QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
  arguments << options;
  call.setArguments(arguments);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call, kCallTimeoutMs), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, path, method](QDBusPendingCallWatcher* w) {
    w->deleteLater();
    // A successful return means just that the request was accepted; its result comes through
    // requestAnswered(). On an error no Response is expected, so the stored callback and the
    // subscription are removed without calling it.
    if (!w->isError()) return;
    SystemLog(kLogWordError, QStringLiteral("The desktop refused %1: %2").arg(method, w->error().message()));
    requests_.remove(path);
    bus_.disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), this, SLOT(requestAnswered(QDBusMessage)));
    // Without a session there are no global shortcuts; a refused binding keeps what was bound.
    if (state_ != State::Ready) fail();
    else Q_EMIT changed();
  });
}

void PortalShortcuts::requestAnswered(const QDBusMessage& message) {
  const QString path = message.path();
  const auto it = requests_.find(path);
  if (it == requests_.end()) return;
  // Copied out and erased before it is called, because the callback may start another request, as
  // openSession() does through sendBind(), and that inserts into requests_.
  const Answer answer = it.value();
  requests_.erase(it);
  bus_.disconnect(kService, path, kRequestInterface, QStringLiteral("Response"), this, SLOT(requestAnswered(QDBusMessage)));
  const QList<QVariant> args = message.arguments();
  // A malformed answer is passed on as a non-zero code, which the callbacks treat as a failure.
  if (args.size() < 2) return answer(2, {});
  answer(args[0].toUInt(), mapOf(args[1]));
}

void PortalShortcuts::openSession() {
  QVariantMap options{{QStringLiteral("session_handle_token"), QStringLiteral("skylark")}};
  request(QStringLiteral("CreateSession"), {}, options, [this](uint response, const QVariantMap& results) {
    const QString session = objectPathText(results.value(QStringLiteral("session_handle")));
    if (response != 0 || session.isEmpty()) return fail();
    session_ = session;
    state_ = State::Ready;
    Q_EMIT changed();
    // Checked after changed is emitted: a slot that calls bind() finds the state Ready and sends
    // at once, which clears the flag and prevents a second send here.
    if (bindPending_) sendBind();
  });
}

void PortalShortcuts::bind(const QList<Wanted>& shortcuts) {
  // The list replaces the previous one, so of several calls made before the session opens, the
  // last is what gets bound. Once the state is Unavailable, the list is kept but not sent.
  wanted_ = shortcuts;
  bindPending_ = true;
  if (state_ == State::Ready) sendBind();
}

void PortalShortcuts::sendBind() {
  bindPending_ = false;
  QList<PortalShortcut> list;
  for (const Wanted& w : wanted_) {
    QVariantMap options{{QStringLiteral("description"), w.description}};
    if (!w.preferredTrigger.isEmpty()) options.insert(QStringLiteral("preferred_trigger"), w.preferredTrigger);
    list << PortalShortcut{w.id, options};
  }
  const QList<QVariant> arguments{QVariant::fromValue(QDBusObjectPath(session_)), QVariant::fromValue(list), QString()};
  request(QStringLiteral("BindShortcuts"), arguments, {}, [this](uint response, const QVariantMap& results) {
    // Counts refusals too, but not calls that failed on the bus, since those do not reach this
    // callback.
    ++answers_;
    // Refused or cancelled by the user: what was bound before stays bound.
    if (response == 0) takeShortcuts(results.value(QStringLiteral("shortcuts")));
    Q_EMIT changed();
  });
}

void PortalShortcuts::takeShortcuts(const QVariant& value) {
  QList<PortalShortcut> list;
  // An answer from the bus is normally still marshalled; the other branch reads a list that is
  // already typed. A value of another kind gives an empty list.
  if (value.canConvert<QDBusArgument>()) value.value<QDBusArgument>() >> list;
  else list = value.value<QList<PortalShortcut>>();
  QHash<QString, QString> triggers;
  // The limit applies before the filter, so entries past the first 64 are not looked at even if
  // their ids are wanted.
  for (const PortalShortcut& s : list.mid(0, kMaxShortcuts)) {
    const bool ours = std::any_of(wanted_.begin(), wanted_.end(), [&](const Wanted& w) { return w.id == s.id; });
    if (!ours) continue;
    // A missing description is stored as "", which trigger() reports just like an id that is not
    // bound.
    triggers.insert(s.id, s.options.value(QStringLiteral("trigger_description")).toString().left(kMaxTriggerText));
  }
  // Replaces the whole table, so an id absent from the answer loses its trigger.
  triggers_ = triggers;
}

void PortalShortcuts::activatedSignal(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  if (args.size() < 2 || session_.isEmpty() || objectPathText(args[0]) != session_) return;
  const QString id = args[1].toString();
  // A wanted id is accepted even before its trigger is known. An id still in triggers_ but no
  // longer wanted passes as well, so the receiver has to check whether it still uses it.
  if (triggers_.contains(id) || std::any_of(wanted_.begin(), wanted_.end(), [&](const Wanted& w) { return w.id == id; }))
    Q_EMIT activated(id);
}

void PortalShortcuts::shortcutsChangedSignal(const QDBusMessage& message) {
  const QList<QVariant> args = message.arguments();
  // The signal carries a session handle, and a change that belongs to another session must not
  // overwrite triggers_.
  if (args.size() < 2 || session_.isEmpty() || objectPathText(args[0]) != session_) return;
  takeShortcuts(args[1]);
  Q_EMIT changed();
}

}  // namespace skylark
