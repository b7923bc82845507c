// The records in which the main program and its extensions hold what they exchange through the
// files of the exchange folder: accounts with their aliases, addresses and groups, and the
// messages of the Today files. The program writes each with `dictionary()`; a reader makes one
// from a file entry with `initWithDictonary`, which gives every missing key its fixed default.
#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariantMap>

namespace skylark {

struct ExtensionAlias {
  static inline const QString kMail = QStringLiteral("mail");
  static inline const QString kName = QStringLiteral("name");
  static inline const QString kAccount = QStringLiteral("account");

  QString mail, name, account;

  QVariantMap dictionary() const;
  static ExtensionAlias initWithDictonary(const QVariantMap& dictionary);
  QString description() const { return QStringLiteral("ExtensionAlias %1").arg(mail); }
};

struct ExtensionAccount {
  static inline const QString kMail = QStringLiteral("mail");
  static inline const QString kName = QStringLiteral("name");
  static inline const QString kType = QStringLiteral("type");
  static inline const QString kEnabled = QStringLiteral("enabled");
  static inline const QString kAliases = QStringLiteral("aliases");
  // Written for the readers of later versions; read by nobody.
  static inline const QString kVersion = QStringLiteral("version");
  static inline const QString kBunch = QStringLiteral("bunch");

  QString mail, name;
  QList<ExtensionAlias> aliases;
  qint64 type = 0;  // 0 IMAP, 1 POP, 2 Exchange, 3 local
  bool enabled = false;
  qint64 version = 0, bunch = 0;

  QVariantMap dictionary() const;
  // A value of the wrong kind (aliases that are not a list) ends the reading there, logged.
  static ExtensionAccount initWithDictonary(const QVariantMap& dictionary);
  QString description() const { return QStringLiteral("ExtensionAccount %1").arg(mail); }
};

struct ExtensionAddress {
  static inline const QString kMail = QStringLiteral("mail");
  static inline const QString kFirstName = QStringLiteral("firstName");
  static inline const QString kLastName = QStringLiteral("lastName");
  static inline const QString kCompany = QStringLiteral("company");
  static inline const QString kNickname = QStringLiteral("nickname");
  static inline const QString kRank = QStringLiteral("rank");

  QString mail, firstName, lastName, company, nickname;
  qint64 rank = 0;

  // Each key only when its value is not empty; "rank" only above 0.
  QVariantMap dictionary() const;
  static ExtensionAddress initWithDictonary(const QVariantMap& dictionary);
  QString description() const { return QStringLiteral("ExtensionAddress %1").arg(mail); }
  // First and last name with one blank between, trimmed.
  QString fullName() const;
  // How a token or a suggestion shows it: the full name (else the company), then " <mail>" when
  // there is a mail, trimmed ("<a@x>" for a mail alone).
  QString prettyprint() const;
};

struct ExtensionGroup {
  static inline const QString kIdx = QStringLiteral("idx");
  static inline const QString kName = QStringLiteral("name");
  static inline const QString kAddresses = QStringLiteral("addresses");

  QString idx, name;
  QList<ExtensionAddress> addresses;

  QVariantMap dictionary() const;
  static ExtensionGroup initWithDictonary(const QVariantMap& dictionary);
  QString description() const { return QStringLiteral("ExtensionGroup %1").arg(name); }
  // The name, and the number of addresses in parentheses when there is one at least.
  QString prettyprint() const;
};

// A message the program and its companions exchange, in either of its two forms: an entry of a
// Today file (the message record's own summary with the two folder keys added; the avatar stays
// the Base64 text it was written as), or the record that the "compose" and "send" commands of the
// program's URL scheme carry (recipients, subject, bodies, sender, account and attachment paths).
struct ExtensionMessage {
  static inline const QString kFrom = QStringLiteral("from");
  static inline const QString kSubject = QStringLiteral("subject");
  static inline const QString kAccount = QStringLiteral("account");
  static inline const QString kMessageId = QStringLiteral("messageId");
  static inline const QString kDate = QStringLiteral("date");
  static inline const QString kIsUnread = QStringLiteral("isUnread");
  static inline const QString kAvatar = QStringLiteral("avatar");
  static inline const QString kFolder = QStringLiteral("folder");
  static inline const QString kFolderStid = QStringLiteral("folderStid");

  // Both forms.
  QString subject, account, from;
  // A Today file's entry.
  QString messageId, folderPath, avatar;
  double date = 0;  // the sent date in seconds since 1970 UTC, the fraction kept
  bool unread = false;
  qint64 folderStandardId = 0;
  // A "compose" or "send" URL's record.
  QString htmlBody;
  QString plainBody;
  QString toString;  // addresses separated by ";"
  QString ccString;
  QString bccString;
  QStringList attachments;  // file paths as sent, ordered by the number after "attachment_"
  // The recipients' addresses a companion writes; "to", "cc" and "bcc" carry each followed by ";".
  QStringList to, cc, bcc;

  static ExtensionMessage initWithDictonary(const QVariantMap& dictionary);
  QString description() const { return QStringLiteral("ExtensionMessage %1").arg(subject); }
  // The same message: both have a Message-ID and an account, and they are equal.
  bool isEqualToModel(const ExtensionMessage& other) const;
  bool operator==(const ExtensionMessage& other) const { return isEqualToModel(other); }
  // The sent date as a time (UTC); invalid for no date.
  QDateTime sentDate() const;

  // HTML that shows the message, computed from the record and changing nothing in it. The HTML
  // body as it is, with an image tag per attachment (a fully encoded file URL); else the plain
  // body escaped, line breaks as "<br>", and its http, https and mailto links made anchors in one
  // pass over the text; else "".
  QString renderHtml() const;
  // Every link the plain text holds, in order and with repetitions: its absolute text.
  static QStringList searchUrlsDetector(const QString& text);

  // A "compose" or "send" command carrying the record: "skylark://<command>?" and the message
  // keys that have a value, each key and value encoded with `encode`.
  QString queryUrl(const QString& command) const;
  // A message reference for "open", "reply", "archive", "delete" or "message": the account, the
  // Message-ID and the standard code of the folder it was shown from.
  QString referenceUrl(const QString& command) const;
  // Each UTF-8 byte other than an ASCII letter, digit, "-", "_", "." or "~" as "%XX".
  static QString encode(const QString& text);

  // The record of a "compose" or "send" URL, decoded by the program, which serves the scheme
  // (app/logic/ExtensionMessageUrl.cpp); the companions only write such URLs. The query is the
  // text after the first "?" up to "#"; pieces without "=" are skipped; "+" is a blank, then
  // escapes decode as UTF-8 (a piece whose escapes are no UTF-8 is skipped); a key ending in
  // "[]" loses it; a later key wins.
  static ExtensionMessage ExtensionMessageWithUrl(const QString& urlText);
};

// The command words of the program's URL scheme, shared with the companion programs.
inline const QString commandMessage = QStringLiteral("message");
inline const QString commandArchive = QStringLiteral("archive");
inline const QString commandDelete = QStringLiteral("delete");
inline const QString commandCompose = QStringLiteral("compose");
inline const QString commandSend = QStringLiteral("send");
inline const QString commandReply = QStringLiteral("reply");
inline const QString commandOpen = QStringLiteral("open");

// The date texts of the records, as the program's own lists write them.
class ExtensionDate {
 public:
  // The day as yyyyMMdd in the user's time zone; 0 for no date.
  static quint64 IntDate(const QDateTime& date);
  // Today's dates as their time of day, others as their short date, in the user's locale; "" for
  // no date.
  static QString centralDate(const QDateTime& date);
  // "yyyy-MM-dd'T'HH:mm:ss'Z'" in UTC; an invalid time when the text does not parse.
  static QDateTime exchangeDate(const QString& text);
};

// The keys of a Today file's one dictionary.
struct ExtensionTodayFile {
  static inline const QString kFolder = QStringLiteral("folder");
  static inline const QString kAccount = QStringLiteral("account");
  static inline const QString kData = QStringLiteral("data");
};

}  // namespace skylark
