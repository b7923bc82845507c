// What makes an imported message the same message the next time it is imported: a SHA-256 over
// its Message-ID and its content, with LF line ends and without the header fields that mail
// programs rewrite in place (status marks, lengths, their own ids). The keys of an account's
// imported messages are kept in table ImportKey of its Data.db, so importing a file twice adds
// nothing the second time.
#pragma once

#include <QByteArray>
#include <QSet>
#include <QString>

namespace skylark {

class DbConnection;

class ImportKey {
 public:
  static constexpr qsizetype kSize = 32;

  struct Digest {
    QByteArray key;       // kSize bytes
    QString messageId;    // the Message-ID field's value, trimmed (empty when there is none)
  };
  static Digest Of(const QByteArray& message);

  // The identifier of a message that has none: "<hex of the key's first 16 bytes>@import.invalid".
  static QString MissingId(const QByteArray& key);
  // The identifier of a different message whose Message-ID is taken:
  // "<hex>.<the Message-ID's local part>@import.invalid".
  static QString SecondId(const QByteArray& key, const QString& messageId);

  static bool ensure(DbConnection& db);
  static QSet<QByteArray> load(DbConnection& db);
  static bool record(DbConnection& db, const QByteArray& key, qint64 rowid);
};

}  // namespace skylark
