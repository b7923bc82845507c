// The program's text operations on e-mail addresses and HTML.
#include "core/QuillHtml.h"

#include "core/HtmlText.h"
#include "core/IcuRegex.h"
#include "core/Localized.h"
#include "core/QuillString.h"

#include <QHash>
#include <QMutex>

#include <libxml/HTMLparser.h>
#include <libxml/HTMLtree.h>
#include <libxml/xmlsave.h>

#include <memory>

#include <unicode/ucnv.h>

namespace skylark::quill {

namespace {

constexpr uint32_t kTagFlags = UREGEX_CASE_INSENSITIVE | UREGEX_MULTILINE | UREGEX_DOTALL;

// Tag patterns are few and fixed; compile each once.
const IcuRegex& TagPattern(const QString& pattern) {
  static QMutex lock;
  static QHash<QString, std::shared_ptr<IcuRegex>> cache;
  QMutexLocker guard(&lock);
  auto& slot = cache[pattern];
  if (!slot) slot = std::make_shared<IcuRegex>(pattern, kTagFlags);
  return *slot;
}

bool FitsMacRoman(const QString& text) {
  UErrorCode status = U_ZERO_ERROR;
  UConverter* converter = ucnv_open("macintosh", &status);
  if (U_FAILURE(status)) return false;
  ucnv_setFromUCallBack(converter, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
  char buffer[64];
  ucnv_fromUChars(converter, buffer, sizeof buffer, reinterpret_cast<const UChar*>(text.utf16()),
                  static_cast<int32_t>(text.size()), &status);
  ucnv_close(converter);
  return U_SUCCESS(status) || status == U_BUFFER_OVERFLOW_ERROR;
}

QString TrimWhere(const QString& text, bool (*drop)(char32_t)) {
  const QList<uint> units = text.toUcs4();
  qsizetype start = 0, end = units.size();
  while (start < end && drop(units[start])) ++start;
  while (end > start && drop(units[end - 1])) --end;
  return QString::fromUcs4(reinterpret_cast<const char32_t*>(units.constData() + start), end - start);
}

bool IsSymbol(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Symbol_Math: case QChar::Symbol_Currency: case QChar::Symbol_Modifier: case QChar::Symbol_Other:
      return true;
    default:
      return false;
  }
}

bool IsPunctuation(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Punctuation_Connector: case QChar::Punctuation_Dash: case QChar::Punctuation_Open:
    case QChar::Punctuation_Close: case QChar::Punctuation_InitialQuote: case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
      return true;
    default:
      return false;
  }
}

bool IsNotAlphanumeric(char32_t c) {
  switch (QChar::category(c)) {
    case QChar::Letter_Uppercase: case QChar::Letter_Lowercase: case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier: case QChar::Letter_Other: case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining: case QChar::Mark_Enclosing: case QChar::Number_DecimalDigit:
    case QChar::Number_Letter: case QChar::Number_Other:
      return false;
    default:
      return true;
  }
}

QString CollapseWhiteSpace(const QString& text) {
  static const IcuRegex runs(QStringLiteral("[ \\t\\n\\r\\x{0085}\\f\\x{2028}\\x{2029}]+"));
  return runs.replaceAll(text, QStringLiteral(" ")).trimmed();
}

}  // namespace

bool validateEmail(const QString& address) {
  static const IcuRegex pattern(
      QStringLiteral("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z][A-Za-z0-9-]{0,61}[A-Za-z0-9]"));
  return pattern.matchesWhole(address);
}

bool validateEmailSpecialChars(const QString& address) {
  static const IcuRegex pattern(QString::fromUtf8(
      R"re(^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?(?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$)re"));
  return pattern.matchesWhole(address);
}

bool validateEmailFull(const QString& address) {
  static const IcuRegex pattern(QString::fromUtf8(
      R"re((?:[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+(?:\.[a-z0-9!#$%\&'*+/=?\^_`{|}~-]+)*|"(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21\x23-\x5b\x5d-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])*")@(?:(?:[a-z0-9](?:[a-z0-9-]*[a-z0-9])?\.)+[a-z0-9](?:[a-z0-9-]*[a-z0-9])?|\[(?:(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?)\.){3}(?:25[0-5]|2[0-4][0-9]|[01]?[0-9][0-9]?|[a-z0-9-]*[a-z0-9]:(?:[\x01-\x08\x0b\x0c\x0e-\x1f\x21-\x5a\x53-\x7f]|\\[\x01-\x09\x0b\x0c\x0e-\x7f])+)\]))re"));
  return pattern.matchesWhole(address);
}

QString CleanTags(const QString& html) { return CleanTag(html, QString()); }

QString CleanTag(const QString& html, const QString& tag) {
  return TagPattern(QStringLiteral("<%1[^>]*>").arg(tag)).replaceAll(html, QString());
}

QString CleanTagTillClosure(const QString& html, const QString& tag) {
  // ".*?" rather than ".+?": with an empty element the latter ran on to the next element's closing tag
  // and took the text between with it.
  return TagPattern(QStringLiteral("<%1[^>]*>.*?</%1>").arg(tag)).replaceAll(html, QString());
}

QString CleanHtml(const QString& html) {
  QString out = html;
  for (const char* tag : {"!DOCTYPE", "html", "/html", "head", "/head"}) out = CleanTag(out, QLatin1String(tag));
  out = CleanTagTillClosure(out, QStringLiteral("style"));
  for (const char* tag : {"body", "/body"}) out = CleanTag(out, QLatin1String(tag));
  return out;
}

QString CleanHtmlSend(const QString& html) { return CleanTagTillClosure(CleanHtml(html), QStringLiteral("title")); }

QString CalculateExcerpt(const QString& html) { return CalculateExcerpt(html, std::nullopt); }

QString CalculateExcerpt(const QString& html, const std::optional<QString>& plainText) {
  const QString text = plainText ? *plainText : flattenHtml(html, false, false);
  return Trim(Crop(text, 250));
}

QString CalculateExcerptPlainBody(const QString& html) {
  QString text = Crop(flattenHtml(html, false, false), 420);
  static const char* const replacements[][2] = {
      {"\n", " "}, {"\t", " "}, {"\r", " "}, {"(", " "}, {")", " "}, {"--", " "}, {"|", ""}, {"=", " "},
      {"_", " "},  {"*", ""},   {"<", ""},   {">", ""},  {"  ", " "}, {"  ", " "}, {" ?", "?"}};
  for (const auto& pair : replacements) text.replace(QLatin1String(pair[0]), QLatin1String(pair[1]));
  text = TrimWhere(TrimWhere(text, IsSymbol), IsPunctuation);
  text = CollapseWhiteSpace(text);
  text = TrimWhere(text, IsNotAlphanumeric);
  text = CleanFromUrl(text);
  if (text.isEmpty()) return L("This message has no content");
  return Crop(text, 250);
}

namespace {

// Elements that flow inside a line: a run of them, or text beside them, is written as it stands.
bool inlineElement(const xmlNode* n) {
  static const char* const kInline[] = {"a", "abbr", "b", "bdi", "bdo", "big", "br", "button", "cite", "code", "data",
                                        "del", "dfn", "em", "font", "i", "img", "input", "ins", "kbd", "label", "mark",
                                        "q", "s", "samp", "select", "small", "span", "strike", "strong", "sub", "sup",
                                        "textarea", "time", "tt", "u", "var", "wbr"};
  for (const char* i : kInline)
    if (xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>(i)) == 0) return true;
  return false;
}

bool blankText(const xmlNode* n) {
  if (n->type != XML_TEXT_NODE) return false;
  for (const xmlChar* c = n->content; c && *c; ++c)
    if (*c != ' ' && *c != '\t' && *c != '\n' && *c != '\r') return false;
  return true;
}

// Whether the element holds blocks alone (blank text between them aside): only then are its
// children put on lines of their own, so no space is ever added inside a run of text.
bool holdsBlocksOnly(const xmlNode* n) {
  if (n->type != XML_ELEMENT_NODE || inlineElement(n) || !n->children) return false;
  if (xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>("pre")) == 0 ||
      xmlStrcasecmp(n->name, reinterpret_cast<const xmlChar*>("textarea")) == 0)
    return false;
  for (const xmlNode* c = n->children; c; c = c->next) {
    if (blankText(c) || c->type == XML_COMMENT_NODE) continue;
    if (c->type != XML_ELEMENT_NODE || inlineElement(c)) return false;
  }
  return true;
}

void appendEscaped(QByteArray& out, const xmlChar* value) {
  for (const xmlChar* c = value; c && *c; ++c) {
    switch (*c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '"': out += "&quot;"; break;
      default: out += char(*c);
    }
  }
}

void writeNode(QByteArray& out, xmlDoc* doc, xmlNode* n, int depth) {
  const QByteArray indent(depth * 2, ' ');
  if (!holdsBlocksOnly(n)) {
    // Written unformatted: libxml2's own formatting would break lines after inline blocks.
    xmlOutputBuffer* buffer = xmlAllocOutputBuffer(nullptr);
    if (!buffer) return;
    htmlNodeDumpFormatOutput(buffer, doc, n, "UTF-8", 0);
    xmlOutputBufferFlush(buffer);
    out += indent;
    out.append(reinterpret_cast<const char*>(xmlOutputBufferGetContent(buffer)), qsizetype(xmlOutputBufferGetSize(buffer)));
    out += '\n';
    xmlOutputBufferClose(buffer);
    return;
  }
  out += indent + '<' + reinterpret_cast<const char*>(n->name);
  for (xmlAttr* a = n->properties; a; a = a->next) {
    out += ' ';
    out += reinterpret_cast<const char*>(a->name);
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    out += "=\"";
    appendEscaped(out, value);
    out += '"';
    xmlFree(value);
  }
  out += ">\n";
  for (xmlNode* c = n->children; c; c = c->next)
    if (!blankText(c)) writeNode(out, doc, c, depth + 1);
  out += indent + "</" + reinterpret_cast<const char*>(n->name) + ">\n";
}

}  // namespace

std::optional<QString> prettyHtml(const QString& html) {
  const QByteArray bytes = html.toUtf8();
  if (bytes.trimmed().isEmpty()) return std::nullopt;
  // Blank text is kept by the parser: between inline elements it is the text's own space.
  std::unique_ptr<xmlDoc, void (*)(xmlDoc*)> doc(
      htmlReadMemory(bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
                     HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET),
      xmlFreeDoc);
  if (!doc || !xmlDocGetRootElement(doc.get())) return std::nullopt;
  QByteArray out;
  for (xmlNode* n = doc->children; n; n = n->next) {
    if (n->type == XML_DTD_NODE || blankText(n)) continue;
    writeNode(out, doc.get(), n, 0);
  }
  if (out.isEmpty()) return std::nullopt;
  return QString::fromUtf8(out);
}

QString flattenHTML2(const QString& html) {
  if (html.isEmpty()) return html;
  // A short text is read as Mac OS Roman; one that has no form there comes back as it was.
  if (html.size() <= 3 && !FitsMacRoman(html)) return html;
  return HtmlToPlainText(html, QuoteStyle::Plain, false);
}

}  // namespace skylark::quill
