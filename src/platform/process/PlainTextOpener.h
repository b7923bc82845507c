// Opens a file in the desktop's plain-text application: the application xdg-mime names as the
// default for text/plain, started with `gio launch` and the file as its argument. Never the
// handler of the file's own type and never the usual opener (either may run an executable
// script rather than show it). The outcome is a value. Blocks its caller while xdg-mime and gio
// run: call it from a worker thread, never the main one.
#pragma once

#include <QString>
#include <QStringList>

#include "platform/foundation/Error.h"

namespace skylark {

class PlainTextOpener {
 public:
  static constexpr int kErrorNoTool = 41101;
  static constexpr int kErrorNoDefault = 41102;
  static constexpr int kErrorNotInstalled = 41103;
  static constexpr int kErrorLaunch = 41104;

  // The file at `path` opened as text; none when the application was started.
  static Error open(const QString& path);
  // The desktop file of the application `id` ("name.desktop"), looked up in the applications
  // folders of the data folders; empty when none holds it or the id is not a plain file name.
  static QString desktopFile(const QString& id, const QStringList& folders);
  static QString desktopFile(const QString& id) { return desktopFile(id, dataFolders()); }
  // The user's data folder, then the system's, as the desktop's variables give them.
  static QStringList dataFolders();
};

}  // namespace skylark
