// One CardDAV address book kept in step with a vdir subfolder of the contacts folder
// ("Contacts/carddav-…/", which VCardFolder reads as one of its books): the changes since the
// stored sync token (sync-collection, the changed cards in its answer), else a listing of etags
// compared with the stored ones; cards the answer left out fetched by addressbook-multiget in
// batches; each card written atomically; the token and etags kept beside them, written last, once
// the cards are on the disk. A sync cut short (killed, failed) leaves whole cards
// and the token from before, so the next one asks for the same changes again and nothing is lost
// or doubled. Blocking: run on a worker only.
#pragma once

#include <QHash>
#include <QStringList>
#include <QString>

#include "contacts/sources/CardDavClient.h"

namespace skylark {

class CardDavBook {
 public:
  static constexpr int kBatch = 100;
  static constexpr int kMaxRounds = 100;  // sync-collection answers cut short by the server (507)
  static constexpr int kMaxCards = 50000;
  static inline const QString kStateFile = QStringLiteral(".carddav-state.json");
  static constexpr int kFlushOneByOne = 32;  // more cards written than this: the file system flushed at once

  // `folder` is the book's own subfolder; it is made when missing.
  CardDavBook(const CardDavClient& client, QUrl book, QString folder);

  struct Counts {
    int written = 0, removed = 0, skipped = 0;  // skipped: cards over the size bound
    bool listed = false;  // the whole book was listed (no usable token)
  };
  Error sync(Counts* counts = nullptr);

  // A new card ("Add to Contacts") made on the server as "<uid>.vcf" in the book, never over a card
  // already there (If-None-Match: *), then kept in the folder with its etag. When the server has a
  // card at that address (412) it is read again and kept as the server has it: `written` false,
  // and an error unless that card holds `mail`.
  Error add(const QString& uid, const QByteArray& card, const QString& mail, bool* written = nullptr);

  // The file a card of this href is kept in, inside the folder.
  static QString fileNameOf(const QString& href);

 private:
  struct State {
    QString book;
    QString token;
    QHash<QString, QString> etags;  // href -> etag of the card on disk
  };
  State loadState() const;
  Error saveState(const State& state) const;
  Error durable() const;
  Error fetch(const QStringList& hrefs, State* state, Counts* counts);
  Error remove(const QString& href, State* state, Counts* counts);

  Error keep(const QString& href, const QByteArray& card, const QString& etag, State* state);

  const CardDavClient& client_;
  QUrl book_;
  QString folder_;
  mutable QStringList unflushed_;  // cards written since the last flush
};

}  // namespace skylark
