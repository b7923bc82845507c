// System-wide shortcuts through the desktop portal's GlobalShortcuts interface, where the
// program cannot grab keys itself (Wayland): one session, opened at the start, to which the hot
// keys are bound with the combination the user recorded as the preferred trigger. The desktop
// decides what it binds (it may ask the user, or keep a trigger of its own) and tells it back;
// it may change a trigger later, and says so. Every call is asynchronous and bounded in time: the
// main thread never waits on the bus.
#pragma once

#include <QDBusArgument>
#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace skylark {

// One entry of the portal's a(sa{sv}): the shortcut's id and its options ("description",
// "preferred_trigger" asked; "trigger_description" answered).
struct PortalShortcut {
  QString id;
  QVariantMap options;
};
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcut& shortcut);
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcut& shortcut);

class PortalShortcuts : public QObject {
  Q_OBJECT
 public:
  enum class State { Starting, Ready, Unavailable };
  struct Wanted {
    QString id, description;
    QString preferredTrigger;  // in the desktop's trigger syntax ("CTRL+ALT+j"); "" lets it choose
  };

  static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
  static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
  static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
  static constexpr int kCallTimeoutMs = 10000;

  // `busAddress` empty: the session bus.
  explicit PortalShortcuts(const QString& busAddress = {}, QObject* parent = nullptr);
  ~PortalShortcuts() override;

  // Asks whether the desktop has the interface and opens a session; `changed` tells the outcome.
  void start();
  State state() const { return state_; }
  // Binds the shortcuts (again). Before the session is open the last wish is kept and bound
  // when it opens.
  void bind(const QList<Wanted>& shortcuts);
  // What the desktop bound for the id, in its words ("" none yet).
  QString trigger(const QString& id) const { return triggers_.value(id); }
  // Bindings answered (their number since the start; tests wait on it).
  int answers() const { return answers_; }

  // The desktop's trigger syntax for a Qt key and modifiers; "" for a key it has no name for.
  static QString triggerFor(int key, int modifiers);

 Q_SIGNALS:
  void changed();
  void activated(const QString& id);

 private Q_SLOTS:
  void requestAnswered(const QDBusMessage& message);
  void activatedSignal(const QDBusMessage& message);
  void shortcutsChangedSignal(const QDBusMessage& message);

 private:
  using Answer = std::function<void(uint response, const QVariantMap& results)>;
  // Calls a method that answers through a request object; `answer` hears its Response.
  void request(const QString& method, QList<QVariant> arguments, QVariantMap options, Answer answer);
  void openSession();
  void sendBind();
  void takeShortcuts(const QVariant& list);
  void fail();

  QDBusConnection bus_;
  QString connectionName_;
  State state_ = State::Starting;
  QString session_;
  QList<Wanted> wanted_;
  bool bindPending_ = false;
  QHash<QString, QString> triggers_;
  QHash<QString, Answer> requests_;  // by request object path
  int tokens_ = 0;
  int answers_ = 0;
};

}  // namespace skylark

Q_DECLARE_METATYPE(skylark::PortalShortcut)
