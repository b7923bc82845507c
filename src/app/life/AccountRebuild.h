// "Rebuild All Accounts": the caches of server-backed accounts, Tmp and the icon cache are moved
// aside into "Rebuild-<date>" in the data folder, so the accounts fetch again from their servers.
// Mail that lives nowhere else (the local database, POP and local accounts) and the user's own
// files (plug-ins, scripts, sounds, signatures, addresses, preferences, the account database)
// stay where they are.
#pragma once

#include "platform/foundation/Error.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

namespace skylark {

class SingleInstance;

class AccountRebuild {
 public:
  struct Plan {
    Error error;          // set when a folder could not be read: then nothing may move
    QStringList entries;  // paths relative to the data folder, in the order they move
  };
  struct Report {
    Error error;          // refused, or the destination could not be made: nothing moved
    QString destination;  // the "Rebuild-<date>" folder
    QStringList moved;    // relative paths
    QStringList failed;   // "relative path: reason"
  };

  explicit AccountRebuild(QString dataRoot);

  // What a rebuild would move, for the confirmation text. Reads the account database to tell the
  // server-backed account folders from the others.
  Plan plan() const;
  // Lists `plan.entries` for the confirmation, one per line.
  static QString confirmationText(const Plan& plan);
  // Moves what plan() lists now. Refused unless `instance` holds the one-instance lock, since a
  // running instance has these files open.
  Report run(const SingleInstance& instance, const QDateTime& now = QDateTime::currentDateTime()) const;

 private:
  QString root_;
};

}  // namespace skylark
