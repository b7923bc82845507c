// A WebDAV multistatus answer read into plain records.
#include "contacts/sources/DavMultistatus.h"

#include <QUrl>
#include <QXmlStreamReader>

namespace skylark {

namespace {

// Turns the XML of a WebDAV answer into DavResponse records with a pull parser. read() checks the
// root element and passes each response to readResponse(), which passes each propstat to
// readPropstat(). One rule holds the helpers together: each is entered on a start element and
// returns once the matching end element is consumed, so a caller's depth count stays right. Broken
// XML simply ends their loops, and read() then reports it and drops all that was gathered.
// Elements are matched by namespace and local name, so prefixes play no part.
const QString kDav = QStringLiteral("DAV:");
const QString kCardDav = QStringLiteral("urn:ietf:params:xml:ns:carddav");
const QString kCalendarServer = QStringLiteral("http://calendarserver.org/ns/");

// "HTTP/1.1 404 Not Found" -> 404.
int statusOf(const QString& line) {
  // simplified() folds runs of spaces, so a doubled space does not move the code away from
  // parts[1]. A line with one word, or with a code that is no number, gives 0, which callers treat
  // as no status.
  const QStringList parts = line.simplified().split(QLatin1Char(' '));
  return parts.size() >= 2 ? parts[1].toInt() : 0;
}

// Reads the text of the element the reader stands on, to its end, at most `limit` characters;
// nested elements are skipped. False when the text passed the limit (what was read is dropped).
bool readText(QXmlStreamReader& xml, QString* out, qsizetype limit) {
  out->clear();
  bool fits = true;
  int depth = 1;
  // The loop runs to the element's end even after the text went past the limit; stopping early
  // would leave the reader inside the element and its end tag would be counted by the caller.
  while (depth > 0 && !xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) ++depth;
    else if (token == QXmlStreamReader::EndElement) --depth;
    else if ((token == QXmlStreamReader::Characters) && depth == 1 && fits) {
      // The text may come in several pieces, so the sum is tested before each append. Once one
      // piece does not fit, `fits` stays false and later pieces are ignored, so no text with a
      // hole in it is returned.
      if (out->size() + xml.text().size() > limit) {
        fits = false;
        out->clear();
      } else {
        out->append(xml.text());
      }
    }
  }
  return fits;
}

// The href inside the element the reader stands on (current-user-principal, addressbook-home-set).
QString readInnerHref(QXmlStreamReader& xml) {
  QString href;
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      // The first href that is not empty wins; a later one only raises the depth and is passed
      // over.
      if (xml.namespaceUri() == kDav && xml.name() == QLatin1String("href") && href.isEmpty()) {
        QString text;
        readText(xml, &text, 8192);
        href = DavMultistatus::decodedHref(text.trimmed());
        continue;  // readText consumed the end element
      }
      ++depth;
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
  return href;
}

void readResourceType(QXmlStreamReader& xml, DavResponse* r) {
  // The resourcetype's children are empty marker elements, so their names alone matter. An address
  // book normally carries both collection and addressbook, and each sets its own flag.
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::StartElement) {
      ++depth;
      if (xml.namespaceUri() == kDav && xml.name() == QLatin1String("collection")) r->collection = true;
      if (xml.namespaceUri() == kCardDav && xml.name() == QLatin1String("addressbook")) r->addressbook = true;
    } else if (token == QXmlStreamReader::EndElement) {
      --depth;
    }
  }
}

// One propstat: its status and, only when that is 2xx, its properties.
void readPropstat(QXmlStreamReader& xml, DavResponse* r, DavMultistatus* out) {
  // Properties are gathered in `found` first because the status may come after the prop element;
  // they reach `r` only once the whole propstat is read and its status is known.
  DavResponse found;
  int status = 0;
  int depth = 1;
  while (depth > 0 && !xml.atEnd()) {
    const auto token = xml.readNext();
    if (token == QXmlStreamReader::EndElement) {
      --depth;
      continue;
    }
    if (token != QXmlStreamReader::StartElement) continue;
    // These views point into the reader's own data and hold only until the next read, so each
    // branch compares them before it reads on.
    const QStringView ns = xml.namespaceUri(), name = xml.name();
    if (ns == kDav && name == QLatin1String("status")) {
      QString text;
      readText(xml, &text, 256);
      status = statusOf(text);
    } else if (ns == kDav && name == QLatin1String("prop")) {
      // prop is only stepped into: its children are handled by this same loop, so its end tag must
      // be counted here. The other branches consume their element whole and leave depth alone.
      ++depth;
    } else if (ns == kDav && name == QLatin1String("getetag")) {
      readText(xml, &found.etag, 1024);
      found.etag = found.etag.trimmed();
    } else if (ns == kDav && name == QLatin1String("displayname")) {
      readText(xml, &found.displayName, 1024);
    } else if (ns == kDav && name == QLatin1String("sync-token")) {
      readText(xml, &found.syncToken, 4096);
      found.syncToken = found.syncToken.trimmed();
    } else if (ns == kCalendarServer && name == QLatin1String("getctag")) {
      readText(xml, &found.ctag, 1024);
      found.ctag = found.ctag.trimmed();
    } else if (ns == kDav && name == QLatin1String("resourcetype")) {
      readResourceType(xml, &found);
    } else if (ns == kDav && name == QLatin1String("current-user-principal")) {
      found.principal = readInnerHref(xml);
    } else if (ns == kCardDav && name == QLatin1String("addressbook-home-set")) {
      found.addressbookHome = readInnerHref(xml);
    } else if (ns == kCardDav && name == QLatin1String("address-data")) {
      QString card;
      // The limit here counts characters, which stops a huge card before it is converted.
      if (readText(xml, &card, DavMultistatus::kMaxCardBytes)) found.addressData = card.toUtf8();
      else ++out->oversizedCards;
      // The second test counts UTF-8 bytes: 600,000 letters "é" pass the first as 600,000
      // characters but make 1,200,000 bytes, over the 1,048,576 allowed. A card refused by the
      // first test left addressData empty, so it is not counted twice.
      if (found.addressData.size() > DavMultistatus::kMaxCardBytes) {
        found.addressData.clear();
        ++out->oversizedCards;
      }
    } else {
      xml.skipCurrentElement();
    }
  }
  const bool good = status >= 200 && status < 300;
  // The response's status is its first good propstat's, else its first one's.
  if (!r->status || (good && (r->status < 200 || r->status >= 300))) r->status = status;
  // The status was merged above even for a failed propstat: 404 followed by 200 ends as 200, and
  // 200 followed by 404 stays 200. A failed propstat's properties stop here.
  if (!good) return;
  // A property already filled by an earlier good propstat is kept, so a repeated one cannot
  // replace it.
  const auto take = [](auto& to, const auto& from) {
    if (to.isEmpty()) to = from;
  };
  take(r->etag, found.etag);
  take(r->displayName, found.displayName);
  take(r->syncToken, found.syncToken);
  take(r->ctag, found.ctag);
  take(r->principal, found.principal);
  take(r->addressbookHome, found.addressbookHome);
  take(r->addressData, found.addressData);
  r->collection = r->collection || found.collection;
  r->addressbook = r->addressbook || found.addressbook;
}

void readResponse(QXmlStreamReader& xml, DavMultistatus* out) {
  DavResponse r;
  int ownStatus = 0;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    // Each branch below consumes its child with the child's end tag, so the first end tag seen
    // here is the response's own.
    if (token == QXmlStreamReader::EndElement) break;
    if (token != QXmlStreamReader::StartElement) continue;
    const QStringView ns = xml.namespaceUri(), name = xml.name();
    if (ns == kDav && name == QLatin1String("href") && r.href.isEmpty()) {
      QString text;
      readText(xml, &text, 8192);
      r.href = DavMultistatus::decodedHref(text.trimmed());
    } else if (ns == kDav && name == QLatin1String("status")) {
      QString text;
      readText(xml, &text, 256);
      ownStatus = statusOf(text);
    } else if (ns == kDav && name == QLatin1String("propstat")) {
      readPropstat(xml, &r, out);
    } else {
      xml.skipCurrentElement();
    }
  }
  // A status directly under the response outranks those of its propstats. It is applied after the
  // loop, so the order of the elements does not matter.
  if (ownStatus) r.status = ownStatus;
  if (r.status == 507) out->truncated = true;
  out->responses << r;
}

}  // namespace

QString DavMultistatus::decodedHref(const QString& href) {
  const QUrl url(href, QUrl::StrictMode);
  const QString path = url.isValid() && !url.scheme().isEmpty() ? url.path(QUrl::FullyEncoded) : href;
  return QUrl::fromPercentEncoding(path.toUtf8());
}

DavMultistatus DavMultistatus::read(const QByteArray& bytes) {
  DavMultistatus out;
  if (bytes.size() > kMaxBytes) {
    out.error = Error(kDomain, TooLarge, QStringLiteral("The server's answer is larger than %1 MB.").arg(kMaxBytes >> 20));
    return out;
  }
  QXmlStreamReader xml(bytes);
  bool seen = false;
  while (!xml.atEnd()) {
    const auto token = xml.readNext();
    if (token != QXmlStreamReader::StartElement) continue;
    const QStringView ns = xml.namespaceUri(), name = xml.name();
    if (!seen) {
      if (ns != kDav || name != QLatin1String("multistatus")) {
        out.error = Error(kDomain, NotMultistatus, QStringLiteral("The server's answer is not a WebDAV multistatus."));
        return out;
      }
      seen = true;
      continue;
    }
    if (ns == kDav && name == QLatin1String("response")) {
      // The test comes before the response is read, so exactly kMaxResponses entries are accepted
      // and the next one clears the list and fails the whole answer.
      if (out.responses.size() >= kMaxResponses) {
        out.error = Error(kDomain, TooLarge, QStringLiteral("The server's answer lists more than %1 entries.").arg(kMaxResponses));
        out.responses.clear();
        return out;
      }
      readResponse(xml, &out);
    } else if (ns == kDav && name == QLatin1String("sync-token")) {
      QString token;
      readText(xml, &token, 4096);
      out.syncToken = token.trimmed();
    } else {
      xml.skipCurrentElement();
    }
  }
  // Checked after the loop because the helpers stop silently on broken XML. Resetting `out` also
  // drops the responses read before the break, so a caller never gets a part of an answer. Empty
  // input ends here too.
  if (xml.hasError() || !seen) {
    out = {};
    out.error = Error(kDomain, NotXml, QStringLiteral("The server's answer is not well-formed XML: %1").arg(xml.errorString()));
  }
  return out;
}

}  // namespace skylark
