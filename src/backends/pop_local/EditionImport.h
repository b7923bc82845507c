// The old mail of an account of another installed edition of the program, brought into the
// account made here from its record: a POP account's message pairs from the edition's
// "<account folder>/Rfc", and a local account's messages from the edition's own store (message
// and body shards, the folder rows of its Data file, the raw sources of its Rfc file). The
// edition's files are only read, through the never-creating opener: nothing there is created,
// changed or locked. Every path is joined under the edition's account folder and must stay there:
// an attachment path that climbs out of its attachments folder is refused and named in the
// summary. Runs on the caller's thread (the import run's), never the main one.
#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

#include "platform/foundation/Error.h"

namespace skylark {

class AccountModel;
class PopAccount;

struct EditionImportSummary {
  qint64 imported = 0, failed = 0, total = 0;
  QStringList refused;  // attachment paths that were not taken, as the edition's row named them
  Error error;          // the import could not run at all
  // "12 messages imported, 1 failed; attachments refused: …/AttachmentsNg/../../../.ssh/id_rsa"
  QString text() const;
};

class EditionImport {
 public:
  using Progress = std::function<void(qint64 imported, qint64 failed, qint64 total)>;
  static constexpr qint64 kMaxAttachmentBytes = qint64(64) << 20;
  static constexpr int kNoDatabase = 10009;  // the error code of an account folder with nothing to read

  // The pairs of `accountFolder`/Rfc into the POP account.
  static EditionImportSummary importPop(const std::shared_ptr<PopAccount>& account, const QString& accountFolder,
                                        const Progress& progress = {});
  // The messages of the edition's local account store in `accountFolder` into the local account,
  // each into the folders of the same names (made when missing).
  static EditionImportSummary importLocal(const std::shared_ptr<AccountModel>& account, const QString& accountFolder,
                                          const Progress& progress = {});

  // An attachment path of the edition's rows, as this machine finds it: the part after
  // "/AttachmentsNg/" joined under the account folder's attachments folder; empty when the
  // result would leave that folder, is no regular file, or is larger than the cap.
  static QString attachmentPath(const QString& accountFolder, const QString& recorded);
};

}  // namespace skylark
