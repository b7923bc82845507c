// What the compose companion starts with: the files named after --attach and the text on
// standard input, copied into a request folder of its own under the exchange folder's
// "ShareFull" (so the program accepts them, and a second form never takes the first one's files),
// and the accounts the program wrote. The address book, much larger, is read once the form shows
// (ComposeForm::loadAddressBook).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include "ComposeForm.h"

namespace skylark {

class ComposeStart {
 public:
  static inline const QString kAttach = QStringLiteral("--attach");
  static inline const QString kShareRoot = QStringLiteral("ShareFull");

  // The files after --attach (up to the next option), made absolute against `workingDirectory`.
  static QStringList attached(const QStringList& arguments, const QString& workingDirectory);
  // What the form starts with. Blocking: it copies the files and reads the account list.
  static ComposeForm::Setup read(const QString& exchangeFolder, const QStringList& files, const QByteArray& text);
  // Standard input's text when it is a pipe or a file (never a terminal), at most the share
  // limit; blocking until it ends.
  static QByteArray standardInput();
};

}  // namespace skylark
