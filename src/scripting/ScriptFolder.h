// The user's scripts folder as the program lists it: each entry with whether it may run and, when
// not, why. Only a top-level regular file that is executable, the user's own and writable by
// nobody else runs; anything else is shown greyed with its reason, and never run.
#pragma once

#include <QList>
#include <QString>

namespace skylark {

struct ScriptEntry {
  QString path;
  QString name;    // the file's name as the menus show it
  QString reason;  // why it cannot run; empty when it can
  bool runnable() const { return reason.isEmpty(); }
};

namespace ScriptFolder {

inline constexpr int kMaxEntries = 500;

// The entries of `folder` (its top level only), sorted by name; hidden files are left out.
QList<ScriptEntry> list(const QString& folder);
// Why the file at `path` may not run; empty when it may. Checked again just before each run.
QString unrunnableReason(const QString& path);

}  // namespace ScriptFolder

}  // namespace skylark
