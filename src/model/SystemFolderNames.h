// The names servers give their system folders (Sent, Drafts, Trash, Junk, Archive) in many
// languages and in the common server variants, for servers whose listing carries no SPECIAL-USE
// flags: the last path component, compared case-insensitively, names the role.
#pragma once

#include <QChar>
#include <QString>

namespace skylark {

struct SystemFolderNames {
  // The folder code the path's last component names (kFolderSentMail, kFolderDrafts,
  // kFolderTrash, kFolderSpam, kFolderArchive), 0 for none. `delimiter` null: the whole path.
  static qint64 codeForPath(const QString& path, QChar delimiter);
  // The same for one name, already cut from its path.
  static qint64 codeForName(const QString& name);
};

}  // namespace skylark
