// The user's consent per plug-in: identifier, file, the file's SHA-256 when it was approved, and
// whether it is on. Kept in the program's own General/Plugins.json (0600), never in the
// plug-in's data folder, which the plug-in itself can write. Blocking file work: off the main thread.
#pragma once

#include <QHash>
#include <QString>

#include "platform/foundation/Error.h"

namespace skylark {

struct PluginApproval {
  QString path;
  QByteArray sha256;  // hex
  bool enabled = false;
};

class PluginApprovals {
 public:
  using Map = QHash<QString, PluginApproval>;  // by plug-in id

  // The approvals in `file`; a missing file is none. A file that cannot be read or parsed gives
  // its error and no approval: nothing is enabled on a guess.
  static Error load(const QString& file, Map* out);
  // Writes the whole set atomically, readable by the user alone.
  static Error save(const QString& file, const Map& approvals);
  // The file's SHA-256 in hex; empty with the error filled when it cannot be read.
  static QByteArray digestOf(const QString& path, Error* error);
};

}  // namespace skylark
