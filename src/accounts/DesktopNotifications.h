// The notification centre of a Linux desktop: org.freedesktop.Notifications on the session bus.
// Bodies are escaped when the server reads markup, so a subject's "<a href>" or "<img src>"
// stays text and never becomes a link or a remote image. The message's "idx", "accid" and
// Message-ID go along as hints and come back with an activation: a click on the notification,
// its one action button, or an answer typed into it where the server offers "inline-reply".
#pragma once

#include <QHash>
#include <QObject>
#include <QStringList>

#include <deque>
#include <functional>
#include <mutex>
#include <optional>

#include "accounts/NewMailNotifier.h"

namespace skylark {

class DesktopNotifications : public QObject, public UserNotificationCenter {
  Q_OBJECT
 public:
  // The bus at `busAddress`, or the session bus when empty. Lives on the main thread; deliver()
  // may be called from any thread.
  explicit DesktopNotifications(const QString& busAddress = {});
  ~DesktopNotifications() override;

  bool connected() const { return connected_; }
  void deliver(const UserNotification& notification) override;
  // Ours that the desktop still shows, oldest first.
  QList<DeliveredNotification> delivered() const override;
  void withdraw(uint id) override { remove(id); }

  enum class Kind { Clicked = 1, ActionButton = 2, Replied = 3 };
  struct Activation {
    uint id = 0;           // the server's id, for remove()
    QVariantMap userInfo;  // as delivered
    Kind kind = Kind::Clicked;
    QString response;      // the typed answer (Replied only)
  };
  // Called on the main thread for every activation of one of our notifications.
  void setActivationHandler(std::function<void(const Activation&)> handler);
  // Takes the notification off the screen (CloseNotification) and forgets it; any thread.
  void remove(uint id);

  // The server's capabilities, asked once ("body-markup", "actions", "inline-reply", ...).
  QStringList capabilities();

  static inline const QString kInlineReply = QStringLiteral("inline-reply");

  // The desktop's sound for new mail, by the freedesktop sound-naming list.
  static inline const QString kNewMailSoundName = QStringLiteral("message-new-email");
  static constexpr std::size_t kRemembered = 256;  // notifications whose activation is kept

  // The body as sent: escaped when the server reads markup.
  static QString bodyFor(const QString& text, bool markup);

 private Q_SLOTS:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);
  void notificationReplied(uint id, const QString& text);

 private:
  void activated(uint id, Kind kind, const QString& response);

  QString connectionName_;
  bool connected_ = false;
  mutable std::mutex mutex_;
  std::optional<QStringList> capabilities_;
  std::optional<QString> lastFailure_;  // the desktop's last refusal, said once
  QHash<uint, QVariantMap> userInfo_;
  std::deque<uint> order_;
  std::function<void(const Activation&)> handler_;
};

}  // namespace skylark
