// One pass of a POP account over one link: the listing, each message's identity (its UIDL, or
// a header hash where the server gives none or repeats it), the download of what the ledger does
// not know in chunks of ten, newest first, and at the end the server deletions the pass may make.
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
  static constexpr int kChunk = 10;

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
