// A folder as an IMAP listing gives it: path, delimiter and attributes.
// Paths here are always the display form (decoded from modified UTF-7).
#pragma once

#include <QByteArray>
#include <QChar>
#include <QString>
#include <cstdint>

namespace skylark {

// LIST attributes and special-use marks, as bits.
enum MCOIMAPFolderFlag : uint32_t {
  MCOIMAPFolderFlagNone = 0,
  MCOIMAPFolderFlagMarked = 1 << 0,
  MCOIMAPFolderFlagUnmarked = 1 << 1,
  MCOIMAPFolderFlagNoSelect = 1 << 2,
  MCOIMAPFolderFlagNoInferiors = 1 << 3,
  MCOIMAPFolderFlagHasChildren = 1 << 4,
  MCOIMAPFolderFlagHasNoChildren = 1 << 5,
  MCOIMAPFolderFlagInbox = 1 << 6,
  MCOIMAPFolderFlagSentMail = 1 << 7,
  MCOIMAPFolderFlagDrafts = 1 << 8,
  MCOIMAPFolderFlagTrash = 1 << 9,
  MCOIMAPFolderFlagSpam = 1 << 10,
  MCOIMAPFolderFlagArchive = 1 << 11,
  MCOIMAPFolderFlagAllMail = 1 << 12,
  MCOIMAPFolderFlagStarred = 1 << 13,
  MCOIMAPFolderFlagImportant = 1 << 14,
};

struct MCOIMAPFolder {
  // Empty when the server's name did not decode; the folder is still listed.
  QString path;
  QChar delimiter;  // null when the server has a flat namespace
  uint32_t flags = MCOIMAPFolderFlagNone;
  bool pathDecoded = true;
  QByteArray rawPath;  // the name as the server sent it

  bool selectable() const { return (flags & MCOIMAPFolderFlagNoSelect) == 0; }
};

}  // namespace skylark
