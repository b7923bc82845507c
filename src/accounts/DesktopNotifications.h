// The notification centre of a Linux desktop: org.freedesktop.Notifications on the session bus.
// Bodies are escaped when the server reads markup, so a subject's "<a href>" or "<img src>"
// stays text and never becomes a link or a remote image; the button's activation comes back
// with the message's "idx" and "accid".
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

  // Called on the main thread with the notification's user info and "default" (the
  // notification itself) or "action" (its button).
  void setActivationHandler(std::function<void(const QVariantMap& userInfo, const QString& action)> handler);

  // The desktop's sound for new mail, by the freedesktop sound-naming list.
  static inline const QString kNewMailSoundName = QStringLiteral("message-new-email");
  static constexpr std::size_t kRemembered = 256;  // notifications whose activation is kept

  // The body as sent: escaped when the server reads markup.
  static QString bodyFor(const QString& text, bool markup);

 private Q_SLOTS:
  void actionInvoked(uint id, const QString& action);
  void notificationClosed(uint id, uint reason);

 private:
  bool serverReadsMarkup();

  QString connectionName_;
  bool connected_ = false;
  std::mutex mutex_;
  std::optional<bool> markup_;
  QHash<uint, QVariantMap> userInfo_;
  std::deque<uint> order_;
  std::function<void(const QVariantMap&, const QString&)> handler_;
};

}  // namespace skylark
