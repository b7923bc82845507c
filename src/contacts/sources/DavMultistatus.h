// A WebDAV multistatus answer (RFC 4918, with CardDAV's and sync-collection's properties) read
// into plain records: each response's href (percent-decoded, as the server's path), its status,
// and the properties a contacts sync asks for, whatever prefixes or default namespaces the server
// writes them with. Servers are hostile: the answer is bounded in bytes, responses and property
// sizes, and anything malformed is an error value, never a partial answer taken as whole.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include "platform/foundation/Error.h"

namespace skylark {

struct DavResponse {
  QString href;           // decoded path ("/alice/contacts/a b.vcf")
  int status = 0;         // the response's own status, else its first 2xx propstat's, else its first; 0: none
  QString etag;           // getetag, quotes kept as the server sent them
  QByteArray addressData; // CardDAV address-data: the card itself
  QString displayName;
  QString syncToken;      // a collection's own sync-token property
  QString ctag;           // getctag, where servers still send it
  QString principal;      // current-user-principal's href (decoded)
  QString addressbookHome;  // addressbook-home-set's href (decoded)
  bool collection = false;
  bool addressbook = false;
};

struct DavMultistatus {
  static constexpr qsizetype kMaxBytes = 64ll * 1024 * 1024;
  static constexpr int kMaxResponses = 100000;
  static constexpr qsizetype kMaxCardBytes = 1024 * 1024;  // a larger card's data is dropped
  enum Code { NotXml = 1, NotMultistatus, TooLarge };
  static inline const QString kDomain = QStringLiteral("DavMultistatus");

  QList<DavResponse> responses;
  // The sync-collection answer's new token (top level); empty for other answers.
  QString syncToken;
  // A response with 507 (Insufficient Storage) inside the 207: the server cut the answer short and
  // the sync must ask again from the token given.
  bool truncated = false;
  // Cards whose address-data passed kMaxCardBytes (their responses stay, without the data).
  int oversizedCards = 0;
  Error error;

  static DavMultistatus read(const QByteArray& xml);
  // "/a%20b/" -> "/a b/"; an absolute URL keeps only its path.
  static QString decodedHref(const QString& href);
};

}  // namespace skylark
