// One pass of a POP account over one link: the listing, each message's identity (its UIDL, or
// a header hash where the server gives none or repeats it), the download of what the ledger does
// not know in chunks, newest first, and at the end the server deletions the pass may make.
#pragma once

#include <QHash>
#include <QList>
#include <QString>

#include <memory>

#include "backends/pop_local/PopAccount.h"
#include "backends/pop_local/PopLedger.h"
#include "platform/mail/POPSession.h"

namespace skylark {

class CTCoreAccountPop;

class PopDownload {
 public:
  // The first chunk is small, so the first new mail shows at once; the later ones are stored
  // sixty-four at a time (a few megabytes of messages of 2 KB to 100 KB in memory).
  static constexpr int kFirstChunk = 10;
  static constexpr int kChunk = 64;

  PopDownload(PopAccount& account, CTCoreAccountPop& connection);
  // Runs the pass and closes the link (with QUIT when deletions were marked, else as the link
  // allows). Runs on the account's update queue.
  PopPassReport run();

  // The identity of a message whose server gives no usable UIDL: its header block and size.
  static QString headerIdentity(const QByteArray& header, unsigned size);

 private:
  struct Listed {
    POPMessageInfo info;
    QString id;
  };
  bool identify(QList<Listed>* out, PopPassReport* report);
  // The ledger's rows of ids the listing lacks marked, and dropped after a month away.
  void sweepLedger(const QList<Listed>& listed, qint64 now);
  // The files of stored messages found missing, fetched again by id; false when the link broke.
  bool refetchLost(const QList<Listed>& listed, PopPassReport* report);
  // The ledger rows an earlier write refused, written now, and their staged bytes placed.
  void recordKept();
  bool download(const QList<Listed>& fresh, PopPassReport* report);
  void storeChunk(QList<LightModelPtr>& records, PopPassReport* report);
  void deleteAtEnd(const QList<Listed>& listed, PopPassReport* report);
  QHash<QString, PopLedgerRow> loadLedger();
  void ledger(const std::function<void(DbConnection&)>& step);

  PopAccount& account_;
  CTCoreAccountPop& connection_;
  FolderPtr inbox_;
  QHash<QString, PopLedgerRow> rows_;
  QDateTime newest_;
  bool newestKnown_ = false;
};

}  // namespace skylark
