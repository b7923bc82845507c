// The signature sanitiser: libxml2's HTML parser builds the tree, and the output is written anew
// from what the allow-lists keep, so nothing the parser tolerated passes through as text.
#include "accounts/SignatureHtml.h"

#include <QRegularExpression>
#include <QSet>

#include <libxml/HTMLparser.h>

#include <memory>

namespace skylark {

namespace {

// Nesting deeper than this is not a signature; what lies below is dropped.
constexpr int kMaxDepth = 64;

// Names are compared in lower case. An element listed here is written with its tags, while its
// attributes still pass through writeAttributes one by one.
const QSet<QString>& keptElements() {
  static const QSet<QString> s{
      "div", "span", "p", "br", "b", "strong", "i", "em", "u", "s", "strike", "font", "a", "img", "table", "thead",
      "tbody", "tr", "td", "th", "ul", "ol", "li", "blockquote", "hr", "h1", "h2", "h3", "h4", "h5", "h6", "pre",
      "code", "sub", "sup", "small", "big", "center"};
  return s;
}

// Removed with everything inside them.
const QSet<QString>& droppedElements() {
  // writeNode asks this list first, so a name that were also in keptElements would still go.
  // Script and style need to be here: unwrapped like unknown elements, their source would come out
  // as visible text.
  static const QSet<QString> s{"script", "style", "iframe", "frame", "frameset", "object", "applet", "form",
                               "button", "select", "textarea", "svg", "math", "template", "noscript", "head",
                               "title", "noframes", "xml"};
  return s;
}

// Empty elements that go themselves; what the parser hung below them is the document's.
const QSet<QString>& droppedEmptyElements() {
  static const QSet<QString> s{"meta", "base", "link", "embed", "input", "param", "keygen", "source", "track"};
  return s;
}

// These get no end tag and their children are not written. The list is consulted only after
// keptElements, so a name has an effect here only if it is there too.
const QSet<QString>& voidElements() {
  static const QSet<QString> s{"br", "img", "hr"};
  return s;
}

// Values of these are escaped but not examined. An attribute that holds an address, a style or a
// script therefore does not belong here; style, href and src have branches of their own in
// writeAttributes.
const QSet<QString>& plainAttributes() {
  static const QSet<QString> s{"width", "height", "align", "valign", "border", "cellpadding", "cellspacing", "bgcolor",
                               "color", "face", "size", "alt", "title", "dir", "colspan", "rowspan"};
  return s;
}

// Matched as whole lower-case names. The background shorthand and position, for example, are
// absent and so are dropped.
const QSet<QString>& styleProperties() {
  static const QSet<QString> s{
      "color", "background-color", "font", "font-family", "font-size", "font-weight", "font-style", "font-variant",
      "text-decoration", "text-align", "text-indent", "text-transform", "line-height", "letter-spacing",
      "word-spacing", "white-space", "vertical-align", "margin", "margin-top", "margin-right", "margin-bottom",
      "margin-left", "padding", "padding-top", "padding-right", "padding-bottom", "padding-left", "border",
      "border-top", "border-right", "border-bottom", "border-left", "border-color", "border-style", "border-width",
      "border-collapse", "border-spacing", "border-radius", "width", "height", "max-width", "max-height",
      "min-width", "min-height", "direction", "list-style-type", "display"};
  return s;
}

QString fromXml(const xmlChar* text) { return text ? QString::fromUtf8(reinterpret_cast<const char*>(text)) : QString(); }

// Works character by character, so an inserted entity is never escaped again. A double quote is
// replaced only in attributes, because writeAttributes encloses their values in double quotes.
QString escaped(const QString& text, bool attribute) {
  QString out;
  out.reserve(text.size() + 8);
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"':
        if (attribute) out += QLatin1String("&quot;");
        else out += c;
        break;
      case 0xA0: out += QLatin1String("&nbsp;"); break;
      default: out += c;
    }
  }
  return out;
}

// The URL as a browser would read its scheme: control characters and white space dropped.
QString compactUrl(const QString& url) {
  // "Java Script:" becomes "javascript:". The result serves only for the tests; what gets written
  // is the value as it came.
  QString out;
  out.reserve(url.size());
  for (const QChar c : url)
    if (c.unicode() > 0x20 && c.unicode() != 0x7F) out += c;
  return out.toLower();
}

bool safeHref(const QString& url) {
  const QString u = compactUrl(url);
  // The prefix has to match in full, so an address without a scheme, such as "page.html", fails
  // along with every scheme not listed.
  return u.startsWith(QLatin1String("http://")) || u.startsWith(QLatin1String("https://")) ||
         u.startsWith(QLatin1String("mailto:")) || u.startsWith(QLatin1String("tel:"));
}

bool imageDataUri(const QString& u) {
  // The pattern has only lower-case letters because the caller passes the result of compactUrl.
  // The size test comes first, so an oversized URI never reaches the expression.
  static const QRegularExpression re(QStringLiteral("^data:image/(png|jpeg|jpg|gif|webp);base64,[a-z0-9+/=]*$"));
  return u.size() <= SignatureHtml::kMaxDataUriBytes && re.match(u).hasMatch();
}

bool safeSrc(const QString& url) {
  const QString u = compactUrl(url);
  return u.startsWith(QLatin1String("skylark-sig:")) || u.startsWith(QLatin1String("cid:")) ||
         u.startsWith(QLatin1String("http://")) || u.startsWith(QLatin1String("https://")) || imageDataUri(u);
}

// The declarations whose property is listed and whose value cannot load or run anything.
QString safeStyle(const QString& style) {
  QStringList kept;
  for (const QString& part : style.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
    const qsizetype colon = part.indexOf(QLatin1Char(':'));
    // Covers both a missing colon (-1) and an empty property name (0).
    if (colon <= 0) continue;
    const QString property = part.left(colon).trimmed().toLower();
    const QString value = part.mid(colon + 1).trimmed();
    const QString v = compactUrl(value);
    if (!styleProperties().contains(property) || value.isEmpty()) continue;
    // Tested on the compacted value, so blanks or capitals inside a word do not hide it. The
    // backslash is refused since CSS escapes could spell the same words. "color: red; position:
    // fixed; width: url(x)" leaves "color: red".
    if (v.contains(QLatin1String("url(")) || v.contains(QLatin1String("expression")) || v.contains(QLatin1Char('\\')) ||
        v.contains(QLatin1String("javascript")) || v.contains(QLatin1Char('@')) || v.contains(QLatin1Char('<')) ||
        v.contains(QLatin1String("behavior")) || v.contains(QLatin1String("-moz-binding")))
      continue;
    kept.append(property + QStringLiteral(": ") + value);
  }
  return kept.join(QStringLiteral("; "));
}

void writeAttributes(const xmlNode* node, const QString& element, QString& out) {
  for (const xmlAttr* a = node->properties; a; a = a->next) {
    const QString name = fromXml(a->name).toLower();
    // libxml2 returns an allocated copy, so it is converted first and then released with xmlFree.
    xmlChar* raw = xmlNodeGetContent(reinterpret_cast<const xmlNode*>(a));
    QString value = fromXml(raw);
    xmlFree(raw);
    bool keep = false;
    if (name == QLatin1String("style")) {
      value = safeStyle(value);
      keep = !value.isEmpty();
    } else if (name == QLatin1String("href")) {
      keep = element == QLatin1String("a") && safeHref(value);
    } else if (name == QLatin1String("src")) {
      keep = element == QLatin1String("img") && safeSrc(value);
    } else {
      // Event handlers such as onclick need no rule of their own: whatever is not listed is left
      // out.
      keep = plainAttributes().contains(name);
    }
    // The name needs no escaping, since it equals one of the fixed names compared above.
    if (keep) out += QLatin1Char(' ') + name + QStringLiteral("=\"") + escaped(value, true) + QLatin1Char('"');
  }
}

void writeChildren(const xmlNode* first, int depth, QString& out);

void writeNode(const xmlNode* node, int depth, QString& out) {
  switch (node->type) {
    case XML_TEXT_NODE:
    case XML_CDATA_SECTION_NODE:
      out += escaped(fromXml(node->content), false);
      return;
    case XML_ELEMENT_NODE: break;
    default: return;  // comments, processing instructions, entities
  }
  // Unwrapped elements count too: html is at depth 0, body at 1, and the first element of the
  // signature at 2. The limit also bounds the recursion. Text is handled above this line, so text
  // directly inside an element at depth 63 is still written.
  if (depth >= kMaxDepth) return;
  const QString name = fromXml(node->name).toLower();
  if (droppedElements().contains(name)) return;
  if (droppedEmptyElements().contains(name) || !keptElements().contains(name)) {
    // html, body and unknown elements give way to their content.
    writeChildren(node->children, depth + 1, out);
    return;
  }
  out += QLatin1Char('<') + name;
  writeAttributes(node, name, out);
  out += QLatin1Char('>');
  if (voidElements().contains(name)) return;
  writeChildren(node->children, depth + 1, out);
  out += QStringLiteral("</") + name + QLatin1Char('>');
}

void writeChildren(const xmlNode* first, int depth, QString& out) {
  for (const xmlNode* n = first; n; n = n->next) writeNode(n, depth, out);
}

}  // namespace

QString SignatureHtml::sanitise(const QString& html) {
  if (html.trimmed().isEmpty()) return {};
  // "</br>" is read as a break, as browsers read it.
  static const QRegularExpression strayBreak(QStringLiteral("</br\\s*>"), QRegularExpression::CaseInsensitiveOption);
  // Inside an explicit body, text at the start is not wrapped in an implied paragraph.
  const QByteArray utf8 = (QStringLiteral("<body>") + QString(html).replace(strayBreak, QStringLiteral("<br>"))).toUtf8();
  // The encoding is given explicitly because the bytes were made as UTF-8 just above. NONET keeps
  // the parser from fetching anything, and the deleter frees the tree on each way out.
  std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
      htmlReadMemory(utf8.constData(), static_cast<int>(utf8.size()), nullptr, "UTF-8",
                     HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_COMPACT),
      xmlFreeDoc);
  // When no tree can be built the result is empty; the input is never returned in its place.
  if (!doc) return {};
  QString out;
  out.reserve(html.size());
  // The document's children may include a doctype node beside html; writeNode passes over it.
  writeChildren(doc->children, 0, out);
  return out;
}

}  // namespace skylark
