// Message pairs of a POP store (a ".eml" source and its ".plist" of folders, flags and id) added
// to a POP account's store in batches: each message in every folder its list names (a folder the
// account lacks is made), with its flags, under a new row id and a new pair. A server message's
// bytes are staged first, so its ledger row is written in the intake's transaction and no pass
// fetches it again. Used by the rebuild (from the account's own set-aside files, linked) and by
// the import of another edition's POP store (whose files are only read, so copied).
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

#include "model/LightModel.h"
#include "platform/foundation/Error.h"

namespace skylark {

class PopAccount;

class PopPairIntake {
 public:
  static constexpr qsizetype kBatch = 250;
  static constexpr qint64 kMaxSourceBytes = qint64(64) << 20;  // a larger source is not read

  enum class Source { Link, Copy };
  PopPairIntake(std::shared_ptr<PopAccount> account, Source source);

  enum class Read {
    Queued,      // parsed; stored with its batch
    Known,       // the store holds its id already (only when asked to look)
    Unreadable,  // missing, empty, too large or not a message
  };
  // One pair, by its source's path. With `skipKnown`, a pair whose id is stored is left out.
  Read add(const QString& eml, bool skipKnown = false);
  // Stores the batch gathered so far; answers the sources of the pairs it could not store.
  QStringList flush();
  qint64 stored() const { return stored_; }
  // Writes the ledger row of every server message this intake stored or found stored (its
  // first sight kept when the ledger had it), so no check fetches it again whatever a kill left;
  // in one transaction. Refused, the rows wait in the account for its next pass, which writes
  // them before it downloads; the error says why.
  [[nodiscard]] Error recordLedger();
  qsizetype pending() const { return batch_.size(); }

 private:
  struct Item {
    LightModelPtr record;
    QStringList folders;
    QString eml, staged, uid;
  };
  std::shared_ptr<PopAccount> account_;
  Source source_;
  QList<Item> batch_;
  qint64 stored_ = 0;
  QList<QPair<QString, qint64>> serverIds_;  // (server id, row id) of the messages here
};

}  // namespace skylark
