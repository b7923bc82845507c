// Finds the plug-in files of the Plugins folder and reads their metadata without running any of
// their code: a file in the folder is only listed until the user enables it. Blocking (it reads
// the disk): run it off the main thread.
#pragma once

#include <QList>
#include <QString>

#include "plugins/PluginInfo.h"

namespace skylark {

class PluginDiscovery {
 public:
  // The framework versions this program serves: the interface id's major version and "api".
  static constexpr int kApiVersion = 1;
  // More candidates than this are not read: a folder filled by accident must not stall the start.
  static constexpr int kMaxCandidates = 200;

  // One entry per candidate file, sorted by path; refused ones carry their reason. Candidates lie
  // at depth 1 and 2 only (`<name>.so`, `<name>/<name>.so`): libraries a plug-in carries in its
  // own folder are its own business and never listed.
  static QList<PluginInfo> discover(const QString& folder);

  // Why a file or folder may not be trusted with code (a symlink, another owner, writable by
  // group or others); empty when it may.
  static QString unsafeReason(const QString& path);
};

}  // namespace skylark
