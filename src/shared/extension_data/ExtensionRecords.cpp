// Reading and writing the exchange records.
#include "shared/extension_data/ExtensionRecords.h"

#include <QCoreApplication>
#include <QMetaType>
#include <QRegularExpression>
#include <QTimeZone>
#include <QUrl>

#include <cmath>

#include "core/Datex.h"

namespace skylark {

namespace {

// Converts the exchange records to and from the dictionaries kept in the shared files, and builds
// what companions show or send: display names, HTML bodies, command URLs and dates. Reading is
// lenient: this helper supplies the given default only when a key is absent, so a stored empty
// text stays empty, and a wrongly typed list costs just that list. Nested records are read and
// written through their owner, aliases by the account and addresses by the group. For message
// text, links() is the one link finder, used by searchUrlsDetector() and renderHtml(). The
// functions change no record they are called on.
QString text(const QVariantMap& d, const QString& key, const QString& missing) {
  const auto it = d.constFind(key);
  return it == d.constEnd() ? missing : it->toString();
}

QString localized(const char* text) { return QCoreApplication::translate("ExtensionRecords", text); }

// The entries of a list value; false (and a log line under `who`) for a value that is not a list.
bool entries(const QVariantMap& d, const QString& key, const char* who, QVariantList* out) {
  // An absent key counts as success and leaves `out` as it was, so a record without the list is
  // read quietly. Only a value of another type is logged and refused.
  const auto it = d.constFind(key);
  if (it == d.constEnd()) return true;
  if (it->metaType().id() != QMetaType::QVariantList && it->metaType().id() != QMetaType::QStringList) {
    qWarning("%s initWithDictonary %s is not a list", who, qPrintable(key));
    return false;
  }
  *out = it->toList();
  return true;
}

void putIfNotEmpty(QVariantMap& d, const QString& key, const QString& value) {
  if (!value.isEmpty()) d.insert(key, value);
}

}  // namespace

QVariantMap ExtensionAlias::dictionary() const { return {{kMail, mail}, {kName, name}, {kAccount, account}}; }

ExtensionAlias ExtensionAlias::initWithDictonary(const QVariantMap& d) {
  ExtensionAlias a;
  a.mail = text(d, kMail, localized("No Mail"));
  a.name = text(d, kName, QString(""));
  a.account = text(d, kAccount, QString(""));
  return a;
}

QVariantMap ExtensionAccount::dictionary() const {
  QVariantList list;
  for (const ExtensionAlias& a : aliases) list.append(a.dictionary());
  return {{kMail, mail}, {kName, name},       {kType, type},   {kEnabled, enabled},
          {kVersion, version}, {kBunch, bunch}, {kAliases, list}};
}

ExtensionAccount ExtensionAccount::initWithDictonary(const QVariantMap& d) {
  ExtensionAccount a;
  a.mail = text(d, kMail, localized("No Mail"));
  a.name = text(d, kName, QString(""));
  a.type = d.value(kType, 0).toLongLong();
  a.enabled = d.value(kEnabled, false).toBool();
  QVariantList list;
  // The fields read so far are kept: a damaged alias list gives an account without aliases, not a
  // lost account.
  if (!entries(d, kAliases, "ExtensionAccount", &list)) return a;
  for (const QVariant& entry : list) a.aliases.append(ExtensionAlias::initWithDictonary(entry.toMap()));
  return a;
}

// Empty fields and a rank of 0 or less are left out of the dictionary, so reading it back gives
// the defaults of initWithDictonary() for them.
QVariantMap ExtensionAddress::dictionary() const {
  QVariantMap d;
  putIfNotEmpty(d, kMail, mail);
  putIfNotEmpty(d, kFirstName, firstName);
  putIfNotEmpty(d, kLastName, lastName);
  putIfNotEmpty(d, kCompany, company);
  putIfNotEmpty(d, kNickname, nickname);
  if (rank > 0) d.insert(kRank, rank);
  return d;
}

ExtensionAddress ExtensionAddress::initWithDictonary(const QVariantMap& d) {
  ExtensionAddress a;
  a.mail = text(d, kMail, QStringLiteral("No Mail"));
  a.firstName = text(d, kFirstName, QString(""));
  a.lastName = text(d, kLastName, QString(""));
  a.company = text(d, kCompany, QString(""));
  a.nickname = text(d, kNickname, QString(""));
  if (d.contains(kRank)) a.rank = d.value(kRank).toLongLong();
  return a;
}

QVariantMap ExtensionGroup::dictionary() const {
  QVariantList list;
  for (const ExtensionAddress& a : addresses) list.append(a.dictionary());
  return {{kIdx, idx}, {kName, name}, {kAddresses, list}};
}

ExtensionGroup ExtensionGroup::initWithDictonary(const QVariantMap& d) {
  ExtensionGroup g;
  g.idx = text(d, kIdx, QString(""));
  g.name = text(d, kName, localized("No Name"));
  QVariantList list;
  // As for aliases, a value that is no list leaves the group with its id and name but without
  // addresses.
  if (!entries(d, kAddresses, "ExtensionGroup", &list)) return g;
  for (const QVariant& entry : list) g.addresses.append(ExtensionAddress::initWithDictonary(entry.toMap()));
  return g;
}

ExtensionMessage ExtensionMessage::initWithDictonary(const QVariantMap& d) {
  ExtensionMessage m;
  m.subject = text(d, kSubject, localized("No subject"));
  m.messageId = text(d, kMessageId, QString(""));
  m.from = text(d, kFrom, QString(""));
  m.account = text(d, kAccount, QString(""));
  m.folderPath = text(d, kFolder, QString(""));
  m.folderStandardId = d.value(kFolderStid, 0).toLongLong();
  m.unread = d.value(kIsUnread, false).toBool();
  const double seconds = d.value(kDate, 0.0).toDouble();
  // An infinite or NaN date becomes 0, which sentDate() reads as "no date". It also keeps the sort
  // by date in TodayMessages() valid, since NaN has no place in an order.
  m.date = std::isfinite(seconds) ? seconds : 0;
  // An absent avatar is a null string, unlike the fields above, whose default is empty but not
  // null; isNull() can tell the two apart.
  m.avatar = text(d, kAvatar, QString());
  return m;
}

QString ExtensionAddress::fullName() const {
  // Both names go in with one arg() call, so a marker inside the first name is not replaced.
  // trimmed() removes the space left when either name is missing.
  return QStringLiteral("%1 %2").arg(firstName, lastName).trimmed();
}

QString ExtensionAddress::prettyprint() const {
  QString shown = fullName();
  // The company stands in only when both names are empty. With no company either, the mail in
  // angle brackets is all that is shown.
  if (shown.isEmpty()) shown = company;
  if (!mail.isEmpty()) shown += QStringLiteral(" <%1>").arg(mail);
  return shown.trimmed();
}

QString ExtensionGroup::prettyprint() const {
  return addresses.isEmpty() ? name : QStringLiteral("%1 (%2)").arg(name).arg(addresses.size());
}

// A message always equals itself, even without ids. Two separate objects need the same message id
// and account, and an empty id or account matches nothing, so messages without ids are not taken
// for one another.
bool ExtensionMessage::isEqualToModel(const ExtensionMessage& other) const {
  if (this == &other) return true;
  if (messageId.isEmpty() || account.isEmpty()) return false;
  return messageId == other.messageId && account == other.account;
}

QDateTime ExtensionMessage::sentDate() const {
  if (date == 0) return {};
  // The stored date is in seconds with a fraction, rounded to whole milliseconds: 1700000000.25
  // becomes 1700000000250.
  return QDateTime::fromMSecsSinceEpoch(qint64(std::llround(date * 1000.0)), QTimeZone::utc());
}

namespace {

// A link's start: http://, https:// or mailto:, not inside a word.
const QRegularExpression& linkStart() {
  static const QRegularExpression re(QStringLiteral("(?<![\\w@.])(?:https?://|mailto:)"),
                                     QRegularExpression::CaseInsensitiveOption);
  return re;
}

// The quotes matter beyond finding the end. renderHtml() puts a link between single quotes, which
// toHtmlEscaped() leaves unchanged, so a link that could contain one would close the href early.
bool endsLink(QChar c) {
  return c.isSpace() || c == u'<' || c == u'>' || c == u'"' || c == u'\'' || c == u'`' || c.category() == QChar::Other_Control;
}

struct Link {
  qsizetype start, length;
};

// The links of the text, left to right, never overlapping; trailing punctuation is the
// sentence's, not the link's.
QList<Link> links(const QString& text) {
  QList<Link> out;
  auto it = linkStart().globalMatch(text);
  qsizetype after = 0;
  while (it.hasNext()) {
    const auto match = it.next();
    const qsizetype start = match.capturedStart();
    // A scheme inside the link just taken, as in a redirect parameter, belongs to that link and
    // starts none of its own.
    if (start < after) continue;
    qsizetype end = match.capturedEnd();
    while (end < text.size() && !endsLink(text[end])) ++end;
    while (end > match.capturedEnd() && QStringLiteral(".,;:!?)]}").contains(text[end - 1])) --end;
    // Also reached when everything after the scheme was trimmed punctuation, as in "mailto:.".
    if (end == match.capturedEnd()) continue;  // a scheme alone
    out.append({start, end - start});
    after = end;
  }
  return out;
}

}  // namespace

QStringList ExtensionMessage::searchUrlsDetector(const QString& text) {
  QStringList out;
  for (const Link& l : links(text)) out.append(text.mid(l.start, l.length));
  return out;
}

QString ExtensionMessage::renderHtml() const {
  // HTML wins over plain text. An HTML body that is empty but not null still comes here if there
  // is no plain text either, so that attachments alone can be shown; a null one goes on to the
  // plain branch.
  if (!htmlBody.isEmpty() || (plainBody.isEmpty() && !htmlBody.isNull())) {
    QString html = htmlBody;
    for (const QString& path : attachments) {
      // Encoded twice for two readers: percent escapes for the URL, then HTML escapes, since a
      // file name may contain "&", which URL encoding leaves in place.
      const QString url = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded(QUrl::FullyEncoded));
      html += QStringLiteral("<img src=\"%1\"/><br/>").arg(url.toHtmlEscaped());
    }
    return html;
  }
  if (plainBody.isEmpty()) return QString("");
  // Escaped first and linked in the same pass: nothing of the body is ever markup, and no anchor
  // is made inside another.
  QString html;
  // The end of the part already written, counted in plainBody and not in `html`, whose length
  // differs because of the escapes.
  qsizetype at = 0;
  const auto text = [&](qsizetype from, qsizetype to) {
    // Line ends are replaced after escaping, otherwise the inserted tags would be escaped too:
    // "a<b", a line end and "c" become "a&lt;b<br>c".
    html += plainBody.mid(from, to - from).toHtmlEscaped().replace(u'\n', QStringLiteral("<br>"));
  };
  for (const Link& l : links(plainBody)) {
    text(at, l.start);
    const QString link = plainBody.mid(l.start, l.length).toHtmlEscaped();
    html += QStringLiteral("<a href='%1'>%1</a>").arg(link);
    at = l.start + l.length;
  }
  // Writes what follows the last link, or the whole body when there was none.
  text(at, plainBody.size());
  return html;
}

// Escapes "&", "=" and "%" among others, so a value cannot split a pair or start a new one in the
// URLs below. The result is plain ASCII, which makes fromLatin1() enough.
QString ExtensionMessage::encode(const QString& text) {
  return QString::fromLatin1(QUrl::toPercentEncoding(text));
}

QString ExtensionMessage::queryUrl(const QString& command) const {
  QStringList pairs;
  const auto put = [&pairs](const QString& key, const QString& value) {
    // Empty values are left out altogether, so the receiver cannot tell an empty field from an
    // absent one.
    if (!value.isEmpty()) pairs.append(encode(key) + u'=' + encode(value));
  };
  const auto list = [](const QStringList& mails) {
    QString joined;
    // Each address gets a semicolon, the last one too: two addresses a and b give "a;b;".
    for (const QString& m : mails) joined += m + u';';
    return joined;
  };
  put(QStringLiteral("plainBody"), plainBody);
  put(QStringLiteral("htmlBody"), htmlBody);
  put(kSubject, subject);
  put(kFrom, from);
  put(kAccount, account);
  // The address list goes first; the ready-made string is used only when the list is empty. The
  // same holds for cc and bcc.
  put(QStringLiteral("to"), to.isEmpty() ? toString : list(to));
  put(QStringLiteral("cc"), cc.isEmpty() ? ccString : list(cc));
  put(QStringLiteral("bcc"), bcc.isEmpty() ? bccString : list(bcc));
  // The number is the position in the list, so an empty path leaves a gap: attachment_0 may be
  // followed by attachment_2.
  for (qsizetype i = 0; i < attachments.size(); ++i) put(QStringLiteral("attachment_%1").arg(i), attachments[i]);
  // Both values go in with one arg() call. Chained calls would search the inserted text again and
  // could take an escape such as "%20" for a marker.
  return QStringLiteral("skylark://%1?%2").arg(command, pairs.join(u'&'));
}

// Unlike queryUrl(), writes its three parameters even when their values are empty.
QString ExtensionMessage::referenceUrl(const QString& command) const {
  // Put together, not through arg(): the escapes of the values would read as its markers.
  return QStringLiteral("skylark://") + command + QStringLiteral("?mail=") + encode(account) +
         QStringLiteral("&messageid=") + encode(messageId) + QStringLiteral("&folderstandardid=") +
         QString::number(folderStandardId);
}

quint64 ExtensionDate::IntDate(const QDateTime& date) {
  // An invalid date gives 0 and never reaches Datex.
  if (!date.isValid()) return 0;
  return quint64(Datex::sharedDate().IntDate(date));
}

QString ExtensionDate::centralDate(const QDateTime& date) {
  if (!date.isValid()) return QString("");
  return Datex::sharedDate().CentralDate(date);
}

QDateTime ExtensionDate::exchangeDate(const QString& text) {
  QDateTime parsed = QDateTime::fromString(text, QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'"));
  if (!parsed.isValid()) return {};
  // Relabels the time as UTC without converting it: the text's closing Z is matched only as a
  // letter, so 08:30 in the text has to stay 08:30.
  parsed.setTimeZone(QTimeZone::utc());
  return parsed;
}

}  // namespace skylark
