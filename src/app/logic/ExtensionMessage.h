// The message record that the "compose" and "send" commands of the program's URL scheme carry:
// recipients, subject, bodies, sender, account and attachment paths, decoded from the URL's query.
#pragma once

#include <QString>
#include <QStringList>

namespace skylark {

struct ExtensionMessage {
  QString from;
  QString account;
  QString subject;
  QString htmlBody;
  QString plainBody;
  QString toString;   // addresses separated by ";"
  QString ccString;
  QString bccString;
  QStringList attachments;  // file paths as sent, ordered by the number after "attachment_"

  // The query is the text after the first "?" up to "#"; pieces without "=" are skipped; "+" is a
  // blank, then escapes decode as UTF-8 (a piece whose escapes are no UTF-8 is skipped); a key
  // ending in "[]" loses it; a later key wins.
  static ExtensionMessage ExtensionMessageWithUrl(const QString& urlText);
};

// The command words of the scheme, shared with the companion programs.
inline const QString commandMessage = QStringLiteral("message");
inline const QString commandArchive = QStringLiteral("archive");
inline const QString commandDelete = QStringLiteral("delete");
inline const QString commandCompose = QStringLiteral("compose");
inline const QString commandSend = QStringLiteral("send");
inline const QString commandReply = QStringLiteral("reply");
inline const QString commandOpen = QStringLiteral("open");

}  // namespace skylark
