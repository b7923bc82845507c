// A CardDAV book's sync into its vdir subfolder.
#include "contacts/sources/CardDavBook.h"

#include "contacts/sources/VCardParser.h"
#include "core/LogSink.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace skylark {

namespace {

QByteArray escaped(const QString& text) { return text.toHtmlEscaped().toUtf8(); }

QByteArray encodedHref(const QString& path) { return QUrl::toPercentEncoding(path, "/"); }

// The changes since `token`; with `cards`, the changed cards themselves in the same answer.
QByteArray syncBody(const QString& token, bool cards) {
  return QByteArray(R"(<?xml version="1.0" encoding="utf-8"?><d:sync-collection xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">)") +
         (token.isEmpty() ? QByteArray("<d:sync-token/>") : "<d:sync-token>" + escaped(token) + "</d:sync-token>") +
         "<d:sync-level>1</d:sync-level><d:prop><d:getetag/>" + (cards ? "<c:address-data/>" : "") + "</d:prop></d:sync-collection>";
}

QByteArray multigetBody(const QStringList& hrefs) {
  QByteArray body(R"(<?xml version="1.0" encoding="utf-8"?><c:addressbook-multiget xmlns:d="DAV:" xmlns:c="urn:ietf:params:xml:ns:carddav">)"
                  "<d:prop><d:getetag/><c:address-data/></d:prop>");
  for (const QString& h : hrefs) body += "<d:href>" + escaped(QString::fromLatin1(encodedHref(h))) + "</d:href>";
  return body + "</c:addressbook-multiget>";
}

const QByteArray kEtagListing(R"(<?xml version="1.0" encoding="utf-8"?><d:propfind xmlns:d="DAV:"><d:prop><d:getetag/><d:resourcetype/></d:prop></d:propfind>)");

}  // namespace

CardDavBook::CardDavBook(const CardDavClient& client, QUrl book, QString folder)
    : client_(client), book_(std::move(book)), folder_(std::move(folder)) {}

QString CardDavBook::fileNameOf(const QString& href) {
  static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._@+-]{0,120}\\.vcf$"));
  const QString last = href.section(u'/', -1);
  if (plain.match(last).hasMatch()) return last;
  return QString::fromLatin1(QCryptographicHash::hash(href.toUtf8(), QCryptographicHash::Sha1).toHex()) + QStringLiteral(".vcf");
}

CardDavBook::State CardDavBook::loadState() const {
  State s;
  QFile file(QDir(folder_).filePath(kStateFile));
  if (!file.open(QIODevice::ReadOnly)) return s;
  const QJsonObject o = QJsonDocument::fromJson(file.read(64ll << 20)).object();
  // A state of another book (the folder reused) is not this one's.
  if (o.value(QStringLiteral("book")).toString() != book_.toString()) return s;
  s.book = book_.toString();
  s.token = o.value(QStringLiteral("token")).toString();
  const QJsonObject etags = o.value(QStringLiteral("etags")).toObject();
  for (auto it = etags.begin(); it != etags.end() && s.etags.size() < kMaxCards; ++it) s.etags.insert(it.key(), it.value().toString());
  return s;
}

Error CardDavBook::saveState(const State& state) const {
  // The cards first: the state never names a card the disk may not hold.
  if (Error e = durable(); !e.ok()) return e;
  QJsonObject etags;
  for (auto it = state.etags.begin(); it != state.etags.end(); ++it) etags.insert(it.key(), it.value());
  const QJsonObject o{{QStringLiteral("book"), book_.toString()}, {QStringLiteral("token"), state.token}, {QStringLiteral("etags"), etags}};
  QSaveFile file(QDir(folder_).filePath(kStateFile));
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(o).toJson(QJsonDocument::Compact)) < 0 || !file.commit())
    return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The address book's state could not be kept: %1").arg(file.errorString()));
  return Error::none();
}

Error CardDavBook::remove(const QString& href, State* state, Counts* counts) {
  const QString path = QDir(folder_).filePath(fileNameOf(href));
  if (QFile::exists(path) && !QFile::remove(path))
    return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The card %1 could not be removed.").arg(path));
  if (state->etags.remove(href)) ++counts->removed;
  return Error::none();
}

// A card written whole or not at all: into a hidden file beside it, then renamed over it, so a
// reader (or a kill) never sees half a card. Not flushed here: durable() flushes what was written
// before the state that names it is.
Error CardDavBook::keep(const QString& href, const QByteArray& card, const QString& etag, State* state) {
  const QDir dir(folder_);
  const QString name = fileNameOf(href);
  const QString part = dir.filePath(u'.' + name + QStringLiteral(".part"));
  QFile file(part);
  const bool written = file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(card) == card.size() && file.flush();
  const QString why = file.errorString();
  file.close();
  if (!written || ::rename(QFile::encodeName(part).constData(), QFile::encodeName(dir.filePath(name)).constData()) != 0) {
    QFile::remove(part);
    return Error(CardDavClient::kDomain, CardDavClient::BadAnswer,
                 QStringLiteral("The card %1 could not be written: %2").arg(href, written ? QString::fromLocal8Bit(std::strerror(errno)) : why));
  }
  state->etags.insert(href, etag);
  unflushed_ << dir.filePath(name);
  return Error::none();
}

Error CardDavBook::durable() const {
  const int fd = ::open(QFile::encodeName(folder_).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // A few cards are flushed one by one with the folder that names them: flushing the whole file
  // system would wait for every other program's writes too. Many are flushed at once.
  bool ok = fd >= 0;
  if (ok && unflushed_.size() <= kFlushOneByOne) {
    for (const QString& path : std::as_const(unflushed_)) {
      const int card = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
      // A card removed since it was written needs no flush.
      if (card < 0) continue;
      ok = ::fsync(card) == 0 && ok;
      ::close(card);
    }
    ok = ok && ::fsync(fd) == 0;
  } else if (ok) {
    ok = ::syncfs(fd) == 0;
  }
  const int error = errno;
  if (ok) unflushed_.clear();
  if (fd >= 0) ::close(fd);
  if (!ok)
    return Error(CardDavClient::kDomain, CardDavClient::BadAnswer,
                 QStringLiteral("The cards in %1 could not be put on the disk: %2").arg(folder_, QString::fromLocal8Bit(std::strerror(error))));
  return Error::none();
}

Error CardDavBook::fetch(const QStringList& hrefs, State* state, Counts* counts) {
  for (qsizetype i = 0; i < hrefs.size(); i += kBatch) {
    const QStringList batch = hrefs.mid(i, kBatch);
    const DavMultistatus m = client_.askMultistatus(book_, "REPORT", 1, multigetBody(batch));
    if (!m.error.ok()) return m.error;
    const QSet<QString> asked(batch.begin(), batch.end());
    for (const DavResponse& r : m.responses) {
      // Only the cards asked for, each in this book: a hostile answer writes nothing else.
      if (!asked.contains(r.href)) continue;
      if (r.status == 404) {
        if (Error e = remove(r.href, state, counts); !e.ok()) return e;
        continue;
      }
      if (r.status < 200 || r.status >= 300) continue;
      if (r.addressData.isEmpty()) {
        // Too large (or empty): not kept, and not asked again until it changes.
        ++counts->skipped;
        SystemLog(kLogWordError, QStringLiteral("CardDAV: the card %1 is over %2 bytes or empty; it was skipped.").arg(r.href).arg(DavMultistatus::kMaxCardBytes));
        state->etags.insert(r.href, r.etag);
        continue;
      }
      if (Error e = keep(r.href, r.addressData, r.etag, state); !e.ok()) return e;
      ++counts->written;
    }
  }
  return Error::none();
}

Error CardDavBook::sync(Counts* out) {
  Counts local;
  Counts* counts = out ? out : &local;
  *counts = {};
  if (!QDir().mkpath(folder_))
    return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The folder %1 cannot be made.").arg(folder_));
  State state = loadState();
  // What a killed sync left half written (the atomic writes' temporary files) goes: the folder is
  // the book's alone.
  QDir dir(folder_);
  for (const QString& name : dir.entryList(QDir::Files | QDir::Hidden))
    if (!name.endsWith(QLatin1String(".vcf")) && name != kStateFile) QFile::remove(dir.filePath(name));
  const QString bookPath = book_.path();
  const auto inBook = [&](const QString& href) { return href.startsWith(bookPath) && href.size() > bookPath.size() && !href.endsWith(u'/'); };

  // The changes since the stored token; with none (or one the server forgot), every card.
  QStringList changed;
  QStringList gone;
  QSet<QString> listed;
  bool whole = state.token.isEmpty();
  QString token = state.token;
  bool syncCollection = true;
  // The changed cards come with the changes, one request for the lot; a server that cannot answer
  // that (or whose answer passes the bound) is asked for the etags alone, the cards then fetched
  // in batches. A card the answer leaves out (over the size bound, or a server that sends no
  // address data there) is fetched the same way.
  bool withCards = true;
  for (int round = 0; round < kMaxRounds; ++round) {
    int status = 0;
    const DavMultistatus m = client_.askMultistatus(book_, "REPORT", 0, syncBody(token, withCards), &status);
    if (!m.error.ok() && withCards && status != 401 && status != 403) {
      withCards = false;
      --round;
      continue;
    }
    if (!m.error.ok()) {
      if (status == 401 || status == 0) return m.error;
      if (!token.isEmpty() && !whole) {
        // The token is no longer valid: list the whole book again.
        token.clear();
        whole = true;
        changed.clear();
        gone.clear();
        continue;
      }
      syncCollection = false;
      break;
    }
    for (const DavResponse& r : m.responses) {
      if (!inBook(r.href)) continue;
      if (r.status == 404) gone << r.href;
      else if (r.status >= 200 && r.status < 300) {
        listed.insert(r.href);
        if (state.etags.value(r.href) == r.etag && !r.etag.isEmpty()) continue;
        if (r.addressData.isEmpty()) {
          changed << r.href;
        } else if (state.etags.size() < kMaxCards || state.etags.contains(r.href)) {
          if (Error e = keep(r.href, r.addressData, r.etag, &state); !e.ok()) return e;
          ++counts->written;
        } else {
          ++counts->skipped;
        }
      }
    }
    if (m.syncToken.isEmpty()) {
      syncCollection = false;
      break;
    }
    token = m.syncToken;
    if (!m.truncated) break;
  }
  if (!syncCollection) {
    // No sync-collection here: the etags of the whole listing against the stored ones.
    changed.clear();
    gone.clear();
    listed.clear();
    whole = true;
    token.clear();
    const DavMultistatus m = client_.askMultistatus(book_, "PROPFIND", 1, kEtagListing);
    if (!m.error.ok()) return m.error;
    for (const DavResponse& r : m.responses) {
      if (!inBook(r.href) || r.collection || r.status < 200 || r.status >= 300) continue;
      listed.insert(r.href);
      if (state.etags.value(r.href) != r.etag || r.etag.isEmpty()) changed << r.href;
    }
  }
  counts->listed = whole;
  if (whole)
    for (auto it = state.etags.begin(); it != state.etags.end(); ++it)
      if (!listed.contains(it.key())) gone << it.key();
  changed.removeDuplicates();
  if (state.etags.size() + changed.size() > kMaxCards) {
    counts->skipped += int(changed.size());
    changed = changed.mid(0, std::max<qsizetype>(0, kMaxCards - state.etags.size()));
    counts->skipped -= int(changed.size());
  }
  for (const QString& href : gone)
    if (Error e = remove(href, &state, counts); !e.ok()) return e;
  if (Error e = fetch(changed, &state, counts); !e.ok()) {
    // What was written stays (whole cards); the token from before is kept, so it is asked again.
    State kept = loadState();
    kept.etags = state.etags;
    if (Error saved = saveState(kept); !saved.ok()) SystemLog(kLogWordError, QStringLiteral("CardDAV: %1").arg(saved.description));
    return e;
  }
  // Nothing new (the same token, no card written or removed): the state on disk stands.
  if (token == state.token && counts->written == 0 && counts->removed == 0 && counts->skipped == 0) return Error::none();
  state.token = token;
  return saveState(state);
}

Error CardDavBook::add(const QString& uid, const QByteArray& card, const QString& mail, bool* written) {
  if (written) *written = false;
  static const QRegularExpression plainUid(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._@+-]{0,120}$"));
  if (!plainUid.match(uid).hasMatch())
    return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("“%1” cannot name a card on the server.").arg(uid));
  if (!QDir().mkpath(folder_))
    return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("The folder %1 cannot be made.").arg(folder_));
  const QString href = book_.path() + uid + QStringLiteral(".vcf");
  QUrl url = book_;
  url.setPath(href);
  const CardDavClient::Answer a = client_.create(url, card);
  if (!a.error.ok()) return a.error;
  State state = loadState();
  if (a.status == 201 || a.status == 204 || a.status == 200) {
    // The etag the server gave (a server may give none: the next sync reads the card again).
    if (Error e = keep(href, card, QString::fromUtf8(a.etag), &state); !e.ok()) return e;
    if (written) *written = true;
    return saveState(state);
  }
  if (a.status == 412) {
    // A card is there already: the server's stays, and is what the folder keeps.
    Counts counts;
    if (Error e = fetch({href}, &state, &counts); !e.ok()) return e;
    if (Error e = saveState(state); !e.ok()) return e;
    QFile file(QDir(folder_).filePath(fileNameOf(href)));
    if (file.open(QIODevice::ReadOnly))
      for (const VCard& c : VCardParser::parse(file.read(DavMultistatus::kMaxCardBytes)).cards)
        for (const QString& m : c.mails)
          if (m.compare(mail, Qt::CaseInsensitive) == 0) return Error::none();
    return Error(CardDavClient::kDomain, CardDavClient::Conflict,
                 QStringLiteral("%1 already holds another card at %2; it was read again and not overwritten.").arg(url.host(), href));
  }
  if (a.status == 401 || a.status == 403)
    return Error(CardDavClient::kDomain, CardDavClient::Refused,
                 QStringLiteral("%1 refused to take the card for %2 (%3).").arg(url.host(), mail).arg(a.status));
  if (a.status == 507 || a.status == 413)
    return Error(CardDavClient::kDomain, CardDavClient::BadAnswer, QStringLiteral("%1 has no room for the card for %2.").arg(url.host(), mail));
  return Error(CardDavClient::kDomain, CardDavClient::BadAnswer,
               QStringLiteral("%1 answered %2 to the card for %3; it was not added.").arg(url.host()).arg(a.status).arg(mail));
}

}  // namespace skylark
