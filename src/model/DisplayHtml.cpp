// Display HTML of a message. The cleaning follows fixed steps; each is one scan of the body (no
// backtracking patterns), so hostile bodies cost about what ordinary ones do.
#include "model/DisplayHtml.h"

#include <QHash>
#include <QSet>
#include <QUrl>

#include <algorithm>
#include <cctype>
#include <mutex>

#include "core/HtmlTagEnd.h"
#include "core/HtmlText.h"
#include "model/AttachmentModel.h"
#include "model/LightModel.h"
#include "model/HtmlScan.h"
#include "model/MailHtml.h"
#include "model/PartUrl.h"

namespace skylark {

namespace {

constexpr QLatin1StringView kToggle{"<br /><div class=\"quill_toggle\"><a href=\"quill://quill_expand\">...</a></div>"};
constexpr QLatin1StringView kCleanQuote{"<blockquote class=\"clean_bq\">"};

std::mutex gHostMutex;
QString& hostSlot() {
  static QString host;
  return host;
}

void removeAll(QString& text, QLatin1StringView what) {
  if (text.contains(what)) text.remove(what);
}

void replaceAll(QString& text, QLatin1StringView what, QLatin1StringView with) {
  if (text.contains(what)) text.replace(what, with);
}

// A "background" value that is one colour: "#123", "rgb(…)"/"hsla(…)", or a name.
bool isColourValue(QStringView value) {
  value = value.trimmed();
  if (value.endsWith(QLatin1String("!important"), Qt::CaseInsensitive)) value = value.chopped(10).trimmed();
  if (value.isEmpty()) return false;
  if (value.front() == u'#') {
    if (value.size() < 4 || value.size() > 9) return false;
    return std::all_of(value.begin() + 1, value.end(), [](QChar c) { return isxdigit(c.unicode()) && c.unicode() < 128; });
  }
  for (const char* fn : {"rgb(", "rgba(", "hsl(", "hsla("}) {
    const QLatin1StringView f(fn);
    if (value.startsWith(f, Qt::CaseInsensitive))
      return value.endsWith(u')') && value.indexOf(u'(', f.size()) < 0 && value.indexOf(u')') == value.size() - 1;
  }
  return std::all_of(value.begin(), value.end(), [](QChar c) { return c.unicode() < 128 && isalpha(c.unicode()); });
}

// Every "background:" declaration: one that names just a colour stays as "background-color" (a
// dark band under white text must not turn white), any other (images, gradients, several
// values) goes ("background-color" itself is not one). A declaration ends at its ";", or where
// its style ends: a quote, the tag's ">", the rule's "}" or a "<", never further, so no text or
// markup after an unterminated one is eaten. Quotes and ";" inside url(…) belong to the value;
// once a "(" is found never closed, values end at their first stop whatever the parentheses, so
// the scan stays linear in the text.
QString rewriteBackgrounds(const QString& text) {
  const qsizetype n = text.size();
  auto stop = [&](qsizetype from, bool nested) {
    int depth = 0;
    for (qsizetype i = from; i < n; ++i) {
      const QChar c = text[i];
      if (nested && c == u'(') ++depth;
      else if (nested && c == u')' && depth > 0) --depth;
      else if (depth == 0 && (c == u';' || c == u'"' || c == u'\'' || c == u'>' || c == u'}' || c == u'<')) return i;
    }
    return n;
  };
  bool nested = true;
  return html_scan::RewriteSpans(text, QLatin1String("background:"), [&](qsizetype body) {
    qsizetype end = stop(body, nested);
    if (end == n && nested) {
      nested = false;
      end = stop(body, false);
    }
    const QStringView value = QStringView(text).mid(body, end - body);
    if (value.trimmed().isEmpty()) return html_scan::SpanEdit{};  // "background:;" and the like stay
    if (isColourValue(value)) return html_scan::SpanEdit{end, QStringLiteral("background-color:") + value.toString()};
    // What runs to the end of the text is no declaration we can tell the end of: it stays.
    if (end == n) return html_scan::SpanEdit{};
    return html_scan::SpanEdit{text[end] == u';' ? end + 1 : end, {}};
  });
}

// Every tag starting "<blockquot" up to its ">" becomes the visible quote opener.
QString markQuotes(const QString& text) {
  return html_scan::ReplaceSpans(text, QLatin1String("<blockquot"), QLatin1Char('>'), false, kCleanQuote);
}

// Every target="..." attribute removed.
QString removeTargets(const QString& text) {
  return html_scan::ReplaceSpans(text, QLatin1String("target=\""), QLatin1Char('"'), false, {});
}

bool isSpace(QChar c) { return c.isSpace(); }

// The values of "src\s*=\s*([^ ]+)" inside one tag's attributes.
QList<QStringView> sourceValues(QStringView attrs) {
  QList<QStringView> out;
  qsizetype at = 0;
  while ((at = attrs.indexOf(QLatin1String("src"), at, Qt::CaseInsensitive)) >= 0) {
    qsizetype i = at + 3;
    while (i < attrs.size() && isSpace(attrs[i])) ++i;
    if (i >= attrs.size() || attrs[i] != QLatin1Char('=')) {
      at += 3;
      continue;
    }
    ++i;
    const qsizetype spaces = i;
    while (i < attrs.size() && isSpace(attrs[i])) ++i;
    if (i >= attrs.size() || attrs[i] == QLatin1Char(' ')) {
      // "\s*" gives back its last character that is not a blank (a line break) to "[^ ]+".
      qsizetype k = i - 1;
      while (k >= spaces && attrs[k] == QLatin1Char(' ')) --k;
      if (k < spaces) {
        at += 3;
        continue;
      }
      i = k;
    }
    qsizetype j = i;
    while (j < attrs.size() && attrs[j] != QLatin1Char(' ')) ++j;
    out << attrs.mid(i, j - i);
    at = j;
  }
  return out;
}

// Where a body's markup can name a part: inside its tags (attributes, inline styles) and in its
// style sheets. The text between the tags is what the reader sees, and stays as written.
struct Span {
  qsizetype begin, end;
};

QList<Span> referenceSpans(const QString& html) {
  QList<Span> spans;
  const qsizetype n = html.size();
  qsizetype i = 0;
  while (i < n) {
    const qsizetype lt = html.indexOf(u'<', i);
    if (lt < 0 || lt + 1 >= n) break;
    if (QStringView(html).mid(lt, 4) == QLatin1String("<!--")) {
      const qsizetype end = html.indexOf(QLatin1String("-->"), lt + 4);
      i = end < 0 ? n : end + 3;
      continue;
    }
    if (!html[lt + 1].isLetter() && html[lt + 1] != u'/') {  // "a < b" is text
      i = lt + 1;
      continue;
    }
    const qsizetype gt = HtmlTagEnd(html, lt);
    const qsizetype end = gt < 0 ? n : gt + 1;
    spans.append({lt, end});
    i = end;
    const QStringView name = QStringView(html).mid(lt + 1, 6);
    if (name.startsWith(QLatin1String("style"), Qt::CaseInsensitive) && (name.size() == 5 || !name[5].isLetterOrNumber())) {
      const qsizetype close = html.indexOf(QLatin1String("</style"), end, Qt::CaseInsensitive);
      const qsizetype sheetEnd = close < 0 ? n : close;
      spans.append({end, sheetEnd});
      i = sheetEnd;
    }
  }
  return spans;
}

// The html with `from` made `to` inside its tags and style sheets only; *replaced tells whether
// there was any.
QString replaceInReferences(const QString& html, const QString& from, const QString& to, bool* replaced) {
  *replaced = false;
  if (!html.contains(from)) return html;
  QString out;
  qsizetype copied = 0;
  // The next occurrence is looked for only past the last one, so the html is searched once.
  qsizetype next = html.indexOf(from);
  for (const Span& span : referenceSpans(html)) {
    if (next < 0) break;
    if (next < span.begin) next = html.indexOf(from, span.begin);
    for (; next >= 0 && next + from.size() <= span.end; next = html.indexOf(from, next + from.size())) {
      if (!*replaced) out.reserve(html.size() + 64);
      out += QStringView(html).mid(copied, next - copied);
      out += to;
      copied = next + from.size();
      *replaced = true;
    }
  }
  if (!*replaced) return html;
  out += QStringView(html).mid(copied);
  return out;
}

// ContentRaw step 1: unquoted cid: sources get double quotes, in the tags that hold them.
QString quoteCidSources(const QString& html) {
  QSet<QString> values;
  QList<qsizetype> lengths;
  qsizetype at = 0;
  qsizetype noCloseFrom = html.size() + 1;
  while ((at = html.indexOf(QLatin1String("<img"), at, Qt::CaseInsensitive)) >= 0) {
    if (at + 4 >= noCloseFrom) break;
    const qsizetype close = html.indexOf(QLatin1Char('>'), at + 5);
    if (close < 0) break;
    const QStringView attrs = QStringView(html).mid(at + 4, close - at - 4);
    const QList<QStringView> sources = sourceValues(attrs);
    if (sources.size() == 1 && sources[0].startsWith(QLatin1String("cid"))) {
      const QString v = sources[0].toString();
      if (!values.contains(v)) {
        values.insert(v);
        if (!lengths.contains(v.size())) lengths << v.size();
      }
    }
    at = close + 1;
  }
  if (values.isEmpty()) return html;
  std::sort(lengths.begin(), lengths.end(), std::greater<>());
  const QList<Span> spans = referenceSpans(html);
  qsizetype span = 0;
  QString out;
  out.reserve(html.size() + 64);
  qsizetype copied = 0;
  at = 0;
  while ((at = html.indexOf(QLatin1String("cid"), at)) >= 0) {
    while (span < spans.size() && spans[span].end <= at) ++span;
    if (span >= spans.size()) break;
    if (at < spans[span].begin) {  // visible text
      at += 3;
      continue;
    }
    qsizetype matched = 0;
    for (qsizetype len : lengths) {
      if (html.size() - at >= len && values.contains(html.mid(at, len))) {
        matched = len;
        break;
      }
    }
    if (matched == 0) {
      at += 3;
      continue;
    }
    const QStringView v = QStringView(html).mid(at, matched);
    out += QStringView(html).mid(copied, at - copied);
    out += QLatin1Char('"');
    out += v;
    if (!v.endsWith(QLatin1Char('"'))) out += QLatin1Char('"');
    copied = at = at + matched;
  }
  out += QStringView(html).mid(copied);
  return out;
}

QString bodyAttributes(const QString& content) {
  const qsizetype at = content.indexOf(QLatin1String("<body"), 0, Qt::CaseInsensitive);
  if (at < 0) return {};
  const qsizetype close = content.indexOf(QLatin1Char('>'), at + 5);
  if (close < 0) return {};
  QString attrs = content.mid(at + 5, close - at - 5);
  for (const char* h : {"height:100%;", "height: 100%;", "height:100%", "height: 100%"}) removeAll(attrs, QLatin1String(h));
  return attrs;
}

PartRef partRef(const AttachmentPtr& a, qsizetype index) {
  PartRef ref;
  ref.index = index;
  if (const LightModelPtr lm = a->lm()) {
    ref.rowid = MessagePageRow(*lm);
    if (const AccountPtr account = lm->acc()) ref.account = account->rowid();
  }
  return ref;
}

}  // namespace

QString NSStringMail::doubledSchemeImageHost() {
  std::lock_guard lock(gHostMutex);
  return hostSlot();
}

void NSStringMail::setDoubledSchemeImageHost(const QString& host) {
  std::lock_guard lock(gHostMutex);
  hostSlot() = host;
}

QString NSStringMail::ContentRaw(const std::optional<QString>& html, const QString& plain, bool* isHtml) {
  if (html && !html->isEmpty()) {
    if (isHtml) *isHtml = true;
    return quoteCidSources(*html);
  }
  // A plain body is text: markup in it is shown, never run.
  return quill::HtmlEscaped(plain);
}

QString NSStringMail::ContentBase(const std::optional<QString>& html, const QString& plain, bool pure, bool* isHtml) {
  bool htmlBody = false;
  QString content = ContentRaw(html, plain, &htmlBody);
  if (isHtml) *isHtml = htmlBody;
  const QString attrs = htmlBody ? bodyAttributes(content) : QString();
  if (htmlBody) {
    content = html_scan::RemoveTags(content, {QLatin1String("!DOCTYPE"), QLatin1String("html"), QLatin1String("/html"),
                                   QLatin1String("head"), QLatin1String("/head"), QLatin1String("meta"),
                                   QLatin1String("body"), QLatin1String("/body")});
    if (content.contains(QLatin1String("height"))) {
      for (const char* h : {"height=\"100%\"", "height= \"100%\"", "height =\"100%\"", "height:auto;", "height:100%;",
                            "height: 100%;", "height:100%", "height: 100%"}) {
        removeAll(content, QLatin1String(h));
      }
    }
    if (content.contains(QLatin1String("=\n"))) {
      replaceAll(content, QLatin1String("target=\n"), QLatin1String("target="));
      replaceAll(content, QLatin1String("href=\n"), QLatin1String("href="));
      replaceAll(content, QLatin1String("src=\n"), QLatin1String("src="));
    }
    replaceAll(content, QLatin1String("src=\"%20"), QLatin1String("src=\""));
    if (content.contains(QLatin1String("&quot;"))) {
      replaceAll(content, QLatin1String("href=\"3D&quot;"), QLatin1String("href=\""));
      replaceAll(content, QLatin1String("href=\"3d&quot;"), QLatin1String("href=\""));
    }
    if (const QString host = doubledSchemeImageHost(); !host.isEmpty()) {
      const QString doubled = QStringLiteral("src=\"https://") + host + QStringLiteral("https");
      for (int pass = 0; pass < 2; ++pass) content.replace(doubled, QStringLiteral("src=\"https"));
    }
    if (content.contains(QLatin1String("_blank"))) {
      removeAll(content, QLatin1String("target=\"_blank\""));
      removeAll(content, QLatin1String("target='_blank'"));
    }
  }
  QString result;
  if (pure) {
    result = std::move(content);
  } else {
    // A plain body keeps its line breaks and runs of blanks in an element of its own: only it is
    // laid out as written, so the line breaks and indentation of an HTML body's source, and the
    // frame's own blanks, stay out of what is shown.
    if (!htmlBody && !content.isEmpty()) content = QLatin1String("<div class=\"quill_plain\">") + content + QLatin1String("</div>");
    result.reserve(content.size() + attrs.size() + 96);
    result += QLatin1String("<div ");
    result += attrs;
    result += QLatin1String("><div class=\"quill_container\"><div class=\"quill_frame\"> ");
    result += content;
    result += QLatin1String(" </div></div></div>");
  }
  return rewriteBackgrounds(result);
}

QString NSStringMail::Contentx(const std::optional<QString>& html, const QString& plain,
                               const QList<AttachmentPtr>& attachments, bool expand, const QList<AddressPtr>& replyTo,
                               const QStringList& reference) {
  bool isHtml = false;
  QString content = ContentBase(html, plain, false, &isHtml);
  for (qsizetype i = 0; i < attachments.size(); ++i) {
    const AttachmentPtr& a = attachments[i];
    if (!a || !a->IsInternal()) continue;
    const QString url = quill::HtmlEscaped(PartUrl(partRef(a, i)));
    const QString path = a->path().value_or(QString());
    const QString lastComponent = path.isEmpty() ? QString() : path.section(QLatin1Char('/'), -1);
    const QString contentId = a->contentId().value_or(QString());
    const QString byName = QStringLiteral("cid:") + lastComponent;
    // The Content-ID as written, in the header's angle brackets, or percent-encoded as a cid: URL
    // is ("logo%40x").
    const QStringList byId = contentId.isEmpty()
                                 ? QStringList()
                                 : QStringList{QStringLiteral("cid:") + contentId, QStringLiteral("cid:<%1>").arg(contentId),
                                               QStringLiteral("cid:") + QString::fromLatin1(QUrl::toPercentEncoding(contentId))};
    // Only references are rewritten: a text that reads "cid:…" is shown as written.
    bool named = false;
    if (!lastComponent.isEmpty()) content = replaceInReferences(content, byName, url, &named);
    for (qsizetype f = 0; !named && f < byId.size(); ++f) content = replaceInReferences(content, byId[f], url, &named);
    if (!named && !a->contentype().startsWith(QLatin1String("text"))) {
      content += QStringLiteral("<div class=\"quill_recover\"><br/><img src=\"%1\"><div>%2</div></div>")
                     .arg(url, quill::HtmlEscaped(a->fileName()));
    }
  }
  content = removeTargets(content);
  return ContentQuotedHtml(content, plain, expand, replyTo, reference, isHtml);
}

std::pair<qsizetype, qsizetype> NSStringMail::FoldSpan(QStringView html) {
  constexpr QLatin1StringView open{"<blockquot"};
  constexpr QLatin1StringView closing{"</blockquote>"};
  const qsizetype last = html.lastIndexOf(closing, -1, Qt::CaseInsensitive);
  if (last < 0) return {-1, 0};
  // The greedy middle ends at the last ">" before the last closing tag.
  const qsizetype gt = last > 0 ? html.lastIndexOf(QLatin1Char('>'), last - 1) : -1;
  if (gt < 0) return {-1, 0};
  qsizetype at = html.indexOf(open, 0, Qt::CaseInsensitive);
  while (at >= 0) {
    const qsizetype a = at + open.size();
    // "e?" then one character that is not ">", then at least one more before the ">".
    const bool withoutE = a < html.size() && html[a] != QLatin1Char('>') && gt >= a + 2;
    const bool withE = a + 1 < html.size() && (html[a] == QLatin1Char('e') || html[a] == QLatin1Char('E')) &&
                       html[a + 1] != QLatin1Char('>') && gt >= a + 3;
    if (withoutE || withE) return {at, last + closing.size() - at};
    if (gt < a + 2) break;  // a later start has even less room
    at = html.indexOf(open, a, Qt::CaseInsensitive);
  }
  return {-1, 0};
}

QString NSStringMail::ContentQuotedHtml(const QString& html, const QString& /*plain*/, bool expand,
                                        const QList<AddressPtr>& /*replyTo*/, const QStringList& reference,
                                        bool isHtml) {
  if (!isHtml || reference.isEmpty()) return html;
  const bool fold = !expand && !ModelServices::prefs()->PrefUseExpandedQuote();
  QString out = html;
  if (fold) {
    removeAll(out, QLatin1String("<blockquote style=\"margin: 0; padding: 0;\">"));
    removeAll(out, QLatin1String("<blockquote style=\"margin:0; padding:0; border: 0;\">"));
    if (!out.contains(QLatin1String("<blockquote"))) return out;
    const QString text = quill::flattenHtmlBase(out, true, false);
    if (htmlIsQuotedInterrupted(text)) return markQuotes(out);
    const auto [at, length] = FoldSpan(out);
    if (at >= 0) out.replace(at, length, kToggle);
    return out;
  }
  const qsizetype first = out.indexOf(QLatin1String("<blockquote"));
  if (first < 0) return out;
  out.insert(first, kToggle);
  return markQuotes(out);
}

bool NSStringMail::htmlIsQuotedInterrupted(const QString& text) {
  int state = 0;
  for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    const bool single = line.startsWith(QLatin1Char('>')) && !line.startsWith(QLatin1String(">>"));
    if ((state == 0 || state == 2) && single) {
      if (++state == 3) return true;
    } else if (state == 1 && !line.startsWith(QLatin1Char('>'))) {
      state = 2;
    }
  }
  return false;
}

bool NSStringMail::plainTextIsQuoted(const QString& text) {
  for (QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1Char('>'))) return true;
  }
  return false;
}

}  // namespace skylark
