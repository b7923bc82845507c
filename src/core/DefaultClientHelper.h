// Whether this program is the desktop's default mail client, and the switch to and from it, through
// xdg-mime. The command runner is injectable so that tests never change the real desktop.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>

#include "platform/foundation/Error.h"

namespace skylark {

class UserDefaults;

struct CommandResult {
  bool started = false;  // false when the program could not be run at all
  int exitCode = -1;
  QByteArray output;     // standard output
};

// Runs a program with an argument list (never through a shell) and waits for it.
using CommandRunner = std::function<CommandResult(const QString& program, const QStringList& arguments)>;
CommandResult RunCommand(const QString& program, const QStringList& arguments);

class DefaultClientHelper {
 public:
  static inline const QString kDesktopFile = QStringLiteral("skylark.desktop");
  static inline const QString kMailtoType = QStringLiteral("x-scheme-handler/mailto");
  static inline const QString kMessageType = QStringLiteral("message/rfc822");  // "eml" files
  // The user-defaults key of the handler that was in force before we took over.
  static inline const QString kPreviousHandlerKey = QStringLiteral("_previous_mailto_handler_");

  // `defaults` holds the recorded handler; null means the program's standard user defaults.
  explicit DefaultClientHelper(CommandRunner runner = RunCommand, UserDefaults* defaults = nullptr);

  // The desktop file that handles "mailto" now; "" when none or when xdg-mime cannot tell.
  QString CurrentHandler() const;
  // Exact, case-sensitive comparison with our desktop file.
  bool IsDefault() const;
  // Records the handler in force (unless it is ours), then makes us the handler of "mailto" and
  // of "eml" files.
  Error BecomeDefault();
  // Gives "mailto" back to the recorded handler; with none recorded, takes our desktop file out of
  // the user's default entries, so the desktop's own choice applies again.
  Error GiveUpDefault();
  QString RecordedHandler() const;
  // The folder of the user's mimeapps.list; by default the desktop's configuration folder.
  void setConfigFolder(const QString& folder) { configFolder_ = folder; }

  // A desktop-file id that is safe to hand to xdg-mime: a plain file name ending in ".desktop".
  static bool IsDesktopFileId(const QString& id);

  // How many xdg-mime runs happened on the main thread in this process (there should be none:
  // a run may take seconds); the benchmark and the tests read it.
  static int mainThreadRuns();

 private:
  Error SetHandler(const QString& desktopFile, const QString& mimeType);
  CommandResult run(const QStringList& arguments) const;
  // Takes our desktop file out of the user's mimeapps.list default entries.
  Error RemoveOwnDefaults();
  UserDefaults& defaults() const;

  CommandRunner runner_;
  UserDefaults* defaults_;
  QString configFolder_;
};

}  // namespace skylark
