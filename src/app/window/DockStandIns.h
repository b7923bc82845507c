// What stands in for the Dock on a Linux desktop:
// - the unread badge on the launcher icon, through the com.canonical.Unity.LauncherEntry signal
//   that docks and task bars listen for (count and count-visible);
// - the Dock menu's three commands as actions of the desktop entry, each a launch with one
//   argument that the running instance receives ("reopen" is any later launch);
// - the Dock-icon setting: 2 (status item only) closes the main window into the tray when the
//   desktop has one, and behaves as 0 otherwise.
#pragma once

#include <QString>
#include <QStringList>

#include <mutex>
#include <optional>
#include <vector>

namespace skylark {

enum class DockCommand { GetNewMail, ComposeNewMessage, ShowMainWindow };

class DockCommands {
 public:
  static inline const QString kGetNewMail = QStringLiteral("--get-new-mail");
  static inline const QString kCompose = QStringLiteral("--compose");
  static inline const QString kShow = QStringLiteral("--show");
  // Starts the program, or reaches the running one, without showing a window: for the companions,
  // whose commands need the program but not its window.
  static inline const QString kBackground = QStringLiteral("--background");

  // The commands among a launch's arguments, in order; other arguments are not commands.
  static std::vector<DockCommand> in(const QStringList& arguments);
  static QString argument(DockCommand command);
};

class DockIconPolicy {
 public:
  // Closing the main window hides it into the tray instead of quitting.
  static bool closesToTray(qint64 dockIconStatus, bool trayAvailable) { return dockIconStatus == 2 && trayAvailable; }
  // The status item (tray icon) is wanted: 0 and 2.
  static bool wantsStatusItem(qint64 dockIconStatus) { return dockIconStatus == 0 || dockIconStatus == 2; }
};

// The launcher icon's count. Sends only changes, from any thread.
class LauncherBadge {
 public:
  // The signal names the program by its desktop entry ("application://skylark.desktop"). The
  // session bus, or the bus at `busAddress`.
  explicit LauncherBadge(QString desktopId = QStringLiteral("skylark.desktop"), const QString& busAddress = {});
  ~LauncherBadge();
  LauncherBadge(const LauncherBadge&) = delete;
  LauncherBadge& operator=(const LauncherBadge&) = delete;

  bool connected() const { return connected_; }
  // The badge text as the controller computes it: a number shows as the count, an empty text
  // (or the badge preference off) hides it.
  void assignBadge(const QString& text);
  void update(qint64 count, bool visible);

  static inline const QString kPath = QStringLiteral("/it/quill/skylark/LauncherEntry");
  static inline const QString kInterface = QStringLiteral("com.canonical.Unity.LauncherEntry");

 private:
  QString appUri_;
  QString connectionName_;
  bool connected_ = false;
  std::mutex mutex_;
  std::optional<std::pair<qint64, bool>> last_;
};

}  // namespace skylark
