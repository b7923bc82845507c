// Our reader of vCard 2.1, 3.0 and 4.0 text: folded lines, 2.1 quoted-printable values (soft
// breaks, charsets), 3.0 base64 and 4.0 data: photos, and groups in their three forms (categories,
// KIND:group with MEMBER, the X-ADDRESSBOOKSERVER pair). Cards are hostile input: each is bounded
// in bytes, mails and photo size, a broken one is skipped and counted, and a remote photo is only
// noted, never fetched. Pure functions, any thread.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

namespace skylark {

struct VCard {
  QString uid;
  QString first, last, formatted;  // N's given and family names; FN
  QString organization, nickname;
  QStringList mails;       // with an at-sign, in order, each once (any case)
  QByteArray photo;        // the photo's bytes as the card holds them; empty when none or remote
  bool remotePhoto = false;  // a PHOTO given as a link: kept out, never fetched
  QStringList categories;  // the groups it names itself in
  bool isGroup = false;    // KIND:group or X-ADDRESSBOOKSERVER-KIND:group
  QStringList members;     // a group's members: "mailto:" addresses and "urn:uuid:" ids as written
  // The name a person is shown with: given and family name, else the formatted name.
  QString displayName() const;
};

struct VCardParse {
  QList<VCard> cards;
  int skipped = 0;  // cards left out: cut short, over a bound, or with nothing to read
};

class VCardParser {
 public:
  static constexpr qsizetype kMaxCardBytes = 1 << 20;
  static constexpr qsizetype kMaxMails = 200;
  static constexpr qsizetype kMaxPhotoBytes = 4 << 20;
  static constexpr qsizetype kMaxMembers = 10000;
  // A file holds at most this many cards; the rest are counted as skipped.
  static constexpr qsizetype kMaxCardsPerFile = 10000;

  static VCardParse parse(QByteArrayView text);
  // A card of a person with one address, as "Add to Contacts" writes it: vCard 3.0, CRLF lines.
  static QByteArray write(const QString& uid, const QString& first, const QString& last, const QString& mail);
};

}  // namespace skylark
