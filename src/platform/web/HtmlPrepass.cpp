// One scan over the tags: comments are skipped whole, the text between tags is copied as it is,
// and only <base>, the fetching <link> hints and the dangerous <meta http-equiv> forms are dropped.
#include "platform/web/HtmlPrepass.h"

#include <QList>
#include <QStringList>
#include <QStringView>

#include "core/HtmlTagEnd.h"

#include <QList>
#include <QStringList>

namespace skylark {

namespace {

bool isNameChar(QChar c) { return c.isLetterOrNumber() || c == u'-' || c == u'_' || c == u':'; }
bool isSpace(QChar c) { return c == u' ' || c == u'\t' || c == u'\n' || c == u'\r' || c == u'\f' || c == u'/'; }

// One attribute of a tag's text (without the opening bracket): where its name starts (-1 when
// the tag has none) and its raw value.
struct Attribute {
  qsizetype nameAt = -1;
  QStringView value;
};

Attribute findAttribute(QStringView tag, QStringView name) {
  qsizetype i = 0;
  while (i < tag.size() && isNameChar(tag[i])) ++i;  // the tag name
  while (i < tag.size()) {
    while (i < tag.size() && (isSpace(tag[i]) || tag[i] == u'"' || tag[i] == u'\'')) ++i;
    const qsizetype start = i;
    while (i < tag.size() && !isSpace(tag[i]) && tag[i] != u'=' && tag[i] != u'>') ++i;
    const QStringView attr = tag.mid(start, i - start);
    while (i < tag.size() && (tag[i] == u' ' || tag[i] == u'\t' || tag[i] == u'\n' || tag[i] == u'\r')) ++i;
    QStringView value;
    if (i < tag.size() && tag[i] == u'=') {
      ++i;
      while (i < tag.size() && (tag[i] == u' ' || tag[i] == u'\t' || tag[i] == u'\n' || tag[i] == u'\r')) ++i;
      if (i < tag.size() && (tag[i] == u'"' || tag[i] == u'\'')) {
        const QChar q = tag[i++];
        const qsizetype vs = i;
        while (i < tag.size() && tag[i] != q) ++i;
        value = tag.mid(vs, i - vs);
        if (i < tag.size()) ++i;
      } else {
        // Unquoted: up to white space or the end; a '/' belongs to the value ("//host/a.png").
        const qsizetype vs = i;
        while (i < tag.size() && tag[i] != u' ' && tag[i] != u'\t' && tag[i] != u'\n' && tag[i] != u'\r' &&
               tag[i] != u'\f' && tag[i] != u'>')
          ++i;
        value = tag.mid(vs, i - vs);
      }
    }
    if (attr.isEmpty()) {
      if (i == start) ++i;
      continue;
    }
    if (attr.compare(name, Qt::CaseInsensitive) == 0) return {start, value};
  }
  return {};
}

// The value of one attribute, lower-cased; empty if absent.
QString attribute(QStringView tag, QStringView name) {
  const Attribute a = findAttribute(tag, name);
  return a.nameAt < 0 ? QString() : a.value.toString().trimmed().toLower();
}

// An address on another host: "http:", "https:" or protocol-relative, spaces around ignored.
bool isRemoteAddress(QStringView url) {
  url = url.trimmed();
  if (url.startsWith(u"//")) return true;
  for (const QStringView scheme : {QStringView(u"http://"), QStringView(u"https://")})
    if (url.startsWith(scheme, Qt::CaseInsensitive)) return true;
  return false;
}

// A srcset with any remote candidate ("a.png 1x, https://x/b.png 2x").
bool hasRemoteCandidate(QStringView srcset) {
  for (QStringView candidate : srcset.split(u','))
    if (isRemoteAddress(candidate)) return true;
  return false;
}

bool dropsLink(QStringView tag) {
  const QString rel = attribute(tag, u"rel");
  static const char* const hints[] = {"preconnect", "dns-prefetch", "prefetch", "prerender", "preload", "modulepreload"};
  for (const QString& word : rel.split(u' ', Qt::SkipEmptyParts))
    for (const char* hint : hints)
      if (word == QLatin1String(hint)) return true;
  return false;
}

bool dropsMeta(QStringView tag) {
  const QString equiv = attribute(tag, u"http-equiv");
  return equiv == QLatin1String("refresh") || equiv == QLatin1String("set-cookie") ||
         equiv == QLatin1String("content-security-policy") || equiv == QLatin1String("x-dns-prefetch-control") ||
         equiv == QLatin1String("content-security-policy-report-only");
}

// Appends "?t=<token>" to every part URL of this message that ends at its index's last digit.
QString withPartTokens(const QString& html, const PrepassOptions& options) {
  const QString prefix = QStringLiteral("skylark-part://a%1/%2/").arg(options.account).arg(options.row);
  QString out;
  qsizetype from = 0;
  for (qsizetype at = html.indexOf(prefix, 0, Qt::CaseInsensitive); at >= 0;
       at = html.indexOf(prefix, from, Qt::CaseInsensitive)) {
    qsizetype end = at + prefix.size();
    while (end < html.size() && html[end] >= u'0' && html[end] <= u'9') ++end;
    out += QStringView(html).mid(from, end - from);
    if (end > at + prefix.size() && (end == html.size() || html[end] != u'?')) out += QStringLiteral("?t=") + options.pageToken;
    from = end;
  }
  if (from == 0) return html;
  out += QStringView(html).mid(from);
  return out;
}

}  // namespace

QString messageContentPolicy(bool remoteAllowed, const QString& ownImageScheme) {
  const QString remote = remoteAllowed ? QStringLiteral(" http: https:") : QString();
  const QString own = ownImageScheme.isEmpty() ? QString() : u' ' + ownImageScheme;
  return QStringLiteral("default-src 'none'; img-src skylark-part: data:%2%1; style-src skylark-part: 'unsafe-inline'%1; "
                        "font-src skylark-part: data:%1; media-src skylark-part:; script-src 'none'; object-src 'none'; "
                        "frame-src 'none'; child-src 'none'; worker-src 'none'; connect-src 'none'; "
                        "form-action 'none'; base-uri 'none'")
      .arg(remote, own);
}

QString prepareMessageHtml(const QString& html, const PrepassOptions& options) {
  QString out;
  out.reserve(html.size() + options.styleSheet.size() + 600);
  out += QStringLiteral("<meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
                        "<meta http-equiv=\"Content-Security-Policy\" content=\"");
  out += messageContentPolicy(options.remoteAllowed, options.ownImageScheme);
  out += QStringLiteral("\">");
  if (!options.styleSheet.isEmpty()) {
    out += QStringLiteral("<style>");
    // Our own text, but a stray end tag would still end the element early.
    out += QString(options.styleSheet).replace(QStringLiteral("</"), QStringLiteral("<\\/"));
    out += QStringLiteral("</style>");
  }
  const qsizetype n = html.size();
  qsizetype copied = 0, i = 0;
  while (i < n) {
    const qsizetype lt = html.indexOf(u'<', i);
    if (lt < 0 || lt + 1 >= n) break;
    if (html.mid(lt, 4) == QLatin1String("<!--")) {
      const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    qsizetype nameStart = lt + 1;
    if (!html[nameStart].isLetter()) {
      i = lt + 1;
      continue;
    }
    qsizetype nameEnd = nameStart;
    while (nameEnd < n && isNameChar(html[nameEnd])) ++nameEnd;
    const QStringView name = QStringView(html).mid(nameStart, nameEnd - nameStart);
    const bool base = name.compare(u"base", Qt::CaseInsensitive) == 0;
    const bool link = name.compare(u"link", Qt::CaseInsensitive) == 0;
    const bool meta = name.compare(u"meta", Qt::CaseInsensitive) == 0;
    const qsizetype gt = HtmlTagEnd(html, lt);
    if (!base && !link && !meta) {
      if (!options.remoteAllowed && gt >= 0) {
        // A remote image the page may not load loses its source, kept under another name for the
        // remote-content scan: it shows as a refused one would, but costs the page no refused
        // load, no report and no error event each (a newsletter holds hundreds). A <picture>'s
        // remote <source> would be chosen all the same and leave an empty box: held likewise,
        // the <img> after it (an embedded part, often) is shown instead.
        const QStringView tag = QStringView(html).mid(nameStart, gt - nameStart);
        const bool img = name.compare(u"img", Qt::CaseInsensitive) == 0;
        const bool source = name.compare(u"source", Qt::CaseInsensitive) == 0;
        if (img || source) {
          const QStringView attr = img ? QStringView(u"src") : QStringView(u"srcset");
          const Attribute a = findAttribute(tag, attr);
          const bool remote = a.nameAt >= 0 && (img ? isRemoteAddress(a.value) : hasRemoteCandidate(a.value));
          // A second one would take the first one's place: such a tag is left to the policy.
          if (remote && findAttribute(tag.mid(a.nameAt + attr.size()), attr).nameAt < 0) {
            const qsizetype at = nameStart + a.nameAt;
            out += QStringView(html).mid(copied, at - copied);
            out += QLatin1String(img ? kHeldImageAttribute : kHeldSourceSetAttribute);
            copied = at + attr.size();  // past the attribute's name
          }
        }
      }
      // Past the whole tag: a '<' inside a quoted value starts nothing.
      i = gt < 0 ? n : gt + 1;
      continue;
    }
    // An unterminated tag: the parser would drop it anyway, so it goes.
    const qsizetype stop = gt < 0 ? n : gt + 1;
    const QStringView tag = QStringView(html).mid(nameStart, stop - nameStart);
    if (base || (link && dropsLink(tag)) || (meta && dropsMeta(tag))) {
      out += QStringView(html).mid(copied, lt - copied);
      copied = stop;
    }
    i = stop;
  }
  out += QStringView(html).mid(copied);
  if (!options.pageToken.isEmpty()) out = withPartTokens(out, options);
  return out;
}

}  // namespace skylark
