// Plain text of HTML, as mail shows it, over libxml2's lenient HTML parser.
#include "core/HtmlText.h"

#include <QStringList>

#include <libxml/HTMLparser.h>
#include <libxml/tree.h>

#include <memory>

namespace skylark {

namespace {

// Turns an HTML string into lines of text by parsing it into a libxml2 tree and walking that tree
// once, depth first. Writer gathers characters in line_ and moves them to lines_ whenever a block
// element, a br or a preformatted line feed ends the line. The quote and preformatted counters say
// how the current line is treated, so they must change in step with those line ends. The wrappers
// at the end pick a quote style and squeeze the result's spaces.
constexpr int kMaxDepth = 512;  // deeper markup is hostile; its inner text is left out

struct DocFree {
  void operator()(xmlDoc* doc) const { xmlFreeDoc(doc); }
};

QString Name(const xmlNode* node) {
  return node->name ? QString::fromUtf8(reinterpret_cast<const char*>(node->name)).toLower() : QString();
}

// xmlGetProp hands back an allocated copy, so it is freed here once Qt has its own; a missing
// attribute gives a null string.
QString Attribute(const xmlNode* node, const char* name) {
  xmlChar* value = xmlGetProp(node, reinterpret_cast<const xmlChar*>(name));
  if (!value) return {};
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

QString Content(const xmlNode* node) {
  xmlChar* value = xmlNodeGetContent(node);
  if (!value) return {};
  QString text = QString::fromUtf8(reinterpret_cast<const char*>(value));
  xmlFree(value);
  return text;
}

bool IsBlock(const QString& name) {
  static const QStringList blocks = {"p",  "div", "h1", "h2", "h3", "h4", "h5", "h6", "ul", "ol", "li",
                                     "dl", "dt", "dd", "table", "tr", "pre", "hr", "address", "center",
                                     "section", "article", "header", "footer", "nav", "aside", "main",
                                     "figure", "figcaption", "form", "fieldset", "blockquote", "html", "body"};
  return blocks.contains(name);
}

bool IsSkipped(const QString& name) {
  static const QStringList skipped = {"head", "title", "style", "script", "noscript", "template", "object"};
  return skipped.contains(name);
}

class Writer {
 public:
  Writer(QuoteStyle quotes, bool showLinks) : quotes_(quotes), showLinks_(showLinks) {}

  // Siblings are taken in the loop and only children recurse, so a long flat document does not
  // deepen the stack. Comments and other node types are passed over.
  void walk(const xmlNode* node, int depth) {
    for (; node; node = node->next) {
      if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
        text(QString::fromUtf8(reinterpret_cast<const char*>(node->content)));
        continue;
      }
      if (node->type != XML_ELEMENT_NODE) continue;
      element(node, depth);
    }
  }

  QString result() {
    endLine(false);
    while (!lines_.isEmpty() && lines_.last().trimmed().isEmpty()) lines_.removeLast();
    while (!lines_.isEmpty() && lines_.first().trimmed().isEmpty()) lines_.removeFirst();
    return lines_.join(u'\n');
  }

 private:
  void element(const xmlNode* node, int depth) {
    const QString name = Name(node);
    // The root has depth 0, so elements down to 512 are entered; one at 513 is dropped with all it
    // holds, which bounds the recursion.
    if (IsSkipped(name) || depth > kMaxDepth) return;
    if (name == u"br") {
      endLine(true);
      return;
    }
    if (name == u"blockquote" && quotes_ == QuoteStyle::Omit) return;
    const bool block = IsBlock(name);
    // The pending line is ended before quoteLevel_ rises, and the last quoted line before it
    // falls; otherwise text beside a quote would get the wrong number of marks.
    if (block) endLine(false);
    if (name == u"blockquote") ++quoteLevel_;
    if (name == u"pre") ++preformatted_;
    if (name == u"li") text(QStringLiteral("- "), true);
    // The tab goes between cells, not before the first: cells "a" and "b" give "a", tab, "b".
    if ((name == u"td" || name == u"th") && !line_.isEmpty()) line_ += u'\t';
    if (name == u"img") {
      const QString alt = Attribute(node, "alt");
      if (!alt.trimmed().isEmpty()) text(alt);
    }
    walk(node->children, depth + 1);
    if (name == u"a" && showLinks_) link(node);
    if (name == u"pre") --preformatted_;
    if (block) endLine(false);
    if (name == u"blockquote") --quoteLevel_;
  }

  void link(const xmlNode* node) {
    const QString href = Attribute(node, "href").trimmed();
    if (href.isEmpty() || href.startsWith(u'#') || href.startsWith(QStringLiteral("javascript:"), Qt::CaseInsensitive))
      return;
    const QString shown = Content(node).simplified();
    QString bare = href;
    // "mailto:" is 7 characters long. A mail link whose text is just its address is therefore not
    // followed by the same address again.
    if (bare.startsWith(QStringLiteral("mailto:"), Qt::CaseInsensitive)) bare = bare.mid(7);
    if (shown == href || shown == bare) return;
    text(QStringLiteral(" (") + href + u')', true);
  }

  void text(const QString& raw, bool literal = false) {
    if (preformatted_ > 0 && !literal) {
      // Every line feed in preformatted text ends a line, even an empty one; the part after the
      // last feed stays in line_ for whatever follows.
      const QStringList parts = QString(raw).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n');
      for (qsizetype i = 0; i < parts.size(); ++i) {
        if (i > 0) endLine(true);
        line_ += parts[i];
      }
      return;
    }
    QString collapsed;
    collapsed.reserve(raw.size());
    for (QChar c : raw) {
      // isSpace also accepts the no-break space, so it is excluded here and written below as a
      // plain space: two of them stay two, while a space, line feed and space become one.
      if (!literal && (c.isSpace() && c != QChar(0xa0))) {
        const bool atStart = line_.isEmpty() && collapsed.isEmpty();
        // Looking back into line_ lets a run of spaces collapse even when it is split over two
        // text nodes.
        const bool afterSpace = (!collapsed.isEmpty() && collapsed.back() == u' ') ||
                                (collapsed.isEmpty() && !line_.isEmpty() && line_.back() == u' ');
        if (!atStart && !afterSpace) collapsed += u' ';
      } else {
        collapsed += c == QChar(0xa0) ? QChar(u' ') : c;
      }
    }
    line_ += collapsed;
  }

  // Ends the line being written; `forced` keeps an empty line (a <br>), else an empty line is skipped.
  void endLine(bool forced) {
    // Emptiness is tested before the trailing spaces go, so a paragraph holding just a no-break
    // space still yields a blank line.
    if (line_.isEmpty() && !forced) return;
    while (line_.endsWith(u' ') && preformatted_ == 0) line_.chop(1);
    if (quotes_ == QuoteStyle::Mark && quoteLevel_ > 0) {
      const QString marks(quoteLevel_, u'>');
      lines_.append(line_.isEmpty() ? marks : marks + u' ' + line_);
    } else {
      lines_.append(line_);
    }
    line_.clear();
  }

  QuoteStyle quotes_;
  bool showLinks_;
  int quoteLevel_ = 0;
  int preformatted_ = 0;
  QString line_;
  QStringList lines_;
};

// Repeats because one pass only halves a run: 5 spaces become 3, then 2, then 1. Line breaks are
// untouched.
QString CollapseSpaces(QString text) {
  while (text.contains(QStringLiteral("  "))) text.replace(QStringLiteral("  "), QStringLiteral(" "));
  return text;
}

}  // namespace

QString HtmlToPlainText(const QString& html, QuoteStyle quotes, bool showLinks) {
  if (html.trimmed().isEmpty()) return QString("");
  const QByteArray bytes = html.toUtf8();
  // The encoding is given explicitly because the bytes were just made as UTF-8, whatever charset
  // the markup declares. The tree's nodes belong to doc, which must outlive the walk.
  std::unique_ptr<xmlDoc, DocFree> doc(htmlReadMemory(
      bytes.constData(), static_cast<int>(bytes.size()), nullptr, "UTF-8",
      HTML_PARSE_RECOVER | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING | HTML_PARSE_NONET | HTML_PARSE_NODEFDTD));
  if (!doc) return QString("");
  Writer writer(quotes, showLinks);
  writer.walk(xmlDocGetRootElement(doc.get()), 0);
  return writer.result();
}

namespace quill {

QString flattenHtmlBase(const QString& html) { return flattenHtmlBase(html, true, true); }

QString flattenHtmlBase(const QString& html, bool showBlockquotes, bool showLinks) {
  return CollapseSpaces(HtmlToPlainText(html, showBlockquotes ? QuoteStyle::Mark : QuoteStyle::Omit, showLinks));
}

QString flattenHtml(const QString& html, bool showBlockquotes, bool showLinks) {
  QString text = HtmlToPlainText(html, showBlockquotes ? QuoteStyle::Mark : QuoteStyle::Omit, showLinks);
  // Breaks become spaces before collapsing, since a blank line between "a" and "b" leaves two
  // spaces there.
  for (QChar c : {QChar(u'\t'), QChar(u'\n'), QChar(u'\v'), QChar(u'\f'), QChar(u'\r')}) text.replace(c, u' ');
  return CollapseSpaces(text);
}

QString flattenHtml(const QString& html) { return flattenHtml(html, true, true); }

}  // namespace quill

}  // namespace skylark
