// The paste allow-list over libxml2's tree. Output is built as UTF-8 bytes straight from the
// parser's UTF-8 strings: a megabyte of pasted page is one pass without a string per node.
#include "core/PasteSanitizer.h"

#include <libxml/HTMLparser.h>
#include <libxml/parserInternals.h>

#include <QByteArray>

#include <array>
#include <cstring>
#include <vector>
#include <memory>
#include <string_view>

namespace skylark {

namespace {

using namespace std::string_view_literals;

enum class Kind { Unwrap, Keep, Void, Drop };

bool inList(std::string_view name, std::initializer_list<std::string_view> list) {
  for (std::string_view n : list)
    if (n == name) return true;
  return false;
}

Kind kindOf(std::string_view name) {
  if (inList(name, {"p"sv, "div"sv, "span"sv, "b"sv, "strong"sv, "i"sv, "em"sv, "u"sv, "s"sv, "strike"sv, "del"sv, "sub"sv, "sup"sv,
                    "font"sv, "a"sv, "ul"sv, "ol"sv, "li"sv, "blockquote"sv, "pre"sv, "code"sv, "h1"sv, "h2"sv, "h3"sv,
                    "h4"sv, "h5"sv, "h6"sv, "table"sv, "thead"sv, "tbody"sv, "tfoot"sv, "tr"sv, "td"sv, "th"sv}))
    return Kind::Keep;
  if (inList(name, {"br"sv, "hr"sv, "img"sv})) return Kind::Void;
  // Gone with everything inside them: what they hold is code, layout of another page, or input.
  if (inList(name, {"script"sv, "style"sv, "head"sv, "title"sv, "iframe"sv, "frame"sv, "frameset"sv, "object"sv,
                    "embed"sv, "applet"sv, "form"sv, "template"sv, "noscript"sv, "svg"sv, "math"sv, "button"sv,
                    "select"sv, "textarea"sv, "input"sv, "meta"sv, "link"sv, "base"sv, "noframes"sv, "xml"sv}))
    return Kind::Drop;
  return Kind::Unwrap;  // html, body, article, section, unknown tags: their content stays
}

std::string_view view(const xmlChar* s) { return s ? std::string_view(reinterpret_cast<const char*>(s)) : std::string_view(); }

void appendEscaped(QByteArray& out, std::string_view text, bool attribute) {
  qsizetype from = 0;
  const auto flush = [&](qsizetype to) {
    if (to > from) out.append(text.data() + from, to - from);
  };
  for (qsizetype i = 0; i < qsizetype(text.size()); ++i) {
    const char c = text[i];
    const char* rep = nullptr;
    if (c == '&') rep = "&amp;";
    else if (c == '<') rep = "&lt;";
    else if (c == '>') rep = "&gt;";
    else if (c == '"' && attribute) rep = "&quot;";
    else if (c == '\xC2' && i + 1 < qsizetype(text.size()) && text[i + 1] == '\xA0') {
      flush(i);
      out.append("&nbsp;");
      from = ++i + 1;
      continue;
    }
    if (!rep) continue;
    flush(i);
    out.append(rep);
    from = i + 1;
  }
  flush(qsizetype(text.size()));
}

// The value as a browser reads its scheme: controls and white space gone, lower case.
QByteArray compact(std::string_view value, qsizetype limit = 64) {
  QByteArray out;
  for (char c : value) {
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7F) continue;
    out.append(char(c >= 'A' && c <= 'Z' ? c + 32 : c));
    if (out.size() >= limit) break;
  }
  return out;
}

bool hasScheme(const QByteArray& u, std::initializer_list<std::string_view> schemes) {
  for (std::string_view s : schemes)
    if (u.startsWith(QByteArrayView(s.data(), qsizetype(s.size())))) return true;
  return false;
}

bool linkScheme(std::string_view href) {
  return hasScheme(compact(href), {"http:"sv, "https:"sv, "mailto:"sv, "ftp:"sv});
}

// data:image/<png|jpeg|gif|webp|bmp>;base64,<base64 only>, within the cap.
bool dataImage(std::string_view src, qsizetype cap) {
  if (cap <= 0 || qsizetype(src.size()) > cap) return false;
  const QByteArray head = compact(src, 40);
  std::string_view rest;
  for (std::string_view type : {"data:image/png;base64,"sv, "data:image/jpeg;base64,"sv, "data:image/jpg;base64,"sv,
                                "data:image/gif;base64,"sv, "data:image/webp;base64,"sv, "data:image/bmp;base64,"sv}) {
    if (!head.startsWith(QByteArrayView(type.data(), qsizetype(type.size())))) continue;
    const size_t comma = src.find(',');
    rest = src.substr(comma + 1);
    for (char c : rest) {
      const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/' ||
                      c == '=' || c == '\n' || c == '\r' || c == ' ';
      if (!ok) return false;
    }
    return true;
  }
  return false;
}

// Declarations whose property is listed and whose value can neither load nor run anything.
QByteArray cleanStyle(std::string_view style) {
  static constexpr std::array kProperties{
      "color"sv, "background-color"sv, "font"sv, "font-family"sv, "font-size"sv, "font-weight"sv, "font-style"sv,
      "font-variant"sv, "text-decoration"sv, "text-decoration-line"sv, "text-align"sv, "text-indent"sv,
      "line-height"sv, "letter-spacing"sv, "white-space"sv, "vertical-align"sv, "margin"sv, "margin-left"sv,
      "margin-right"sv, "margin-top"sv, "margin-bottom"sv, "padding"sv, "padding-left"sv, "padding-right"sv,
      "padding-top"sv, "padding-bottom"sv, "border"sv, "border-left"sv, "border-right"sv, "border-top"sv,
      "border-bottom"sv, "border-collapse"sv, "width"sv, "height"sv, "max-width"sv, "list-style-type"sv, "direction"sv};
  QByteArray out;
  size_t at = 0;
  while (at < style.size()) {
    size_t end = style.find(';', at);
    if (end == std::string_view::npos) end = style.size();
    std::string_view part = style.substr(at, end - at);
    at = end + 1;
    const size_t colon = part.find(':');
    if (colon == std::string_view::npos) continue;
    const QByteArray property = compact(part.substr(0, colon));
    const QByteArray value = QByteArray(part.data() + colon + 1, qsizetype(part.size() - colon - 1)).trimmed();
    const QByteArray v = compact(std::string_view(value.constData(), size_t(value.size())), 4096);
    bool listed = false;
    for (std::string_view p : kProperties)
      if (property == QByteArrayView(p.data(), qsizetype(p.size()))) listed = true;
    if (!listed || value.isEmpty() || v.contains("url(") || v.contains("expression") || v.contains('\\') ||
        v.contains("javascript") || v.contains('@') || v.contains('<') || v.contains("image-set") ||
        v.contains("behavior") || v.contains("binding"))
      continue;
    if (!out.isEmpty()) out.append("; ");
    out.append(property).append(": ").append(value);
  }
  return out;
}

// Writes the kept markup as the parser meets it (no tree is built: a megabyte of page would be
// tens of thousands of nodes made and freed for one pass).
class Writer {
 public:
  Writer(const PasteImageSources& images, PasteResult& result) : images_(images), result_(result) {}
  QByteArray out;

  static void start(void* self, const xmlChar* name, const xmlChar** atts) { static_cast<Writer*>(self)->open(view(name), atts); }
  static void end(void* self, const xmlChar*) { static_cast<Writer*>(self)->close(); }
  static void text(void* self, const xmlChar* ch, int len) {
    auto* w = static_cast<Writer*>(self);
    if (w->dropping_ == 0) appendEscaped(w->out, std::string_view(reinterpret_cast<const char*>(ch), size_t(len)), false);
  }

 private:
  // What each open element does at its end.
  enum class Close : char { Nothing, Tag, Dropped };
  struct Open {
    Close close;
    std::string_view name;  // a kept element's name (static storage)
  };

  void attribute(std::string_view name, std::string_view value) {
    out.append(' ').append(name.data(), qsizetype(name.size())).append("=\"");
    appendEscaped(out, value, true);
    out.append('"');
  }

  static std::string_view keptName(std::string_view name) {
    static constexpr std::array kNames{"p"sv, "div"sv, "span"sv, "b"sv, "strong"sv, "i"sv, "em"sv, "u"sv, "s"sv, "strike"sv,
                                       "del"sv, "sub"sv, "sup"sv, "font"sv, "a"sv, "ul"sv, "ol"sv, "li"sv, "blockquote"sv, "pre"sv,
                                       "code"sv, "h1"sv, "h2"sv, "h3"sv, "h4"sv, "h5"sv, "h6"sv, "table"sv, "thead"sv,
                                       "tbody"sv, "tfoot"sv, "tr"sv, "td"sv, "th"sv, "br"sv, "hr"sv, "img"sv};
    for (std::string_view n : kNames)
      if (n == name) return n;
    return {};
  }

  // The image's source as admitted, written; false: the image goes.
  bool image(const xmlChar** atts) {
    std::string_view src, held;
    for (const xmlChar** a = atts; a && a[0]; a += 2) {
      const std::string_view name = view(a[0]);
      if (name == "src"sv) src = view(a[1]);
      else if (name == PasteSanitizer::kHeldAttribute) held = view(a[1]);
    }
    const QByteArray s = compact(src);
    const QByteArray h = compact(held);
    if (images_.sentForm) {
      const std::string_view remote = hasScheme(s, {"http:"sv, "https:"sv}) ? src : (hasScheme(h, {"http:"sv, "https:"sv}) ? held : ""sv);
      if (!remote.empty()) {
        out.append("<img");
        attribute("src"sv, remote);
        return true;
      }
      // A picture whose part could not go keeps its place, empty, as the sender was told.
      if (s.isEmpty() && held.empty()) {
        out.append("<img");
        attribute("src"sv, ""sv);
        return true;
      }
    }
    if (!held.empty() && images_.holdRemote && hasScheme(h, {"http:"sv, "https:"sv})) {
      ++result_.heldImages;
      out.append("<img");
      attribute(PasteSanitizer::kHeldAttribute, held);
      return true;
    }
    if (hasScheme(s, {"http:"sv, "https:"sv})) {
      if (!images_.holdRemote) return false;
      ++result_.heldImages;
      out.append("<img");
      attribute(PasteSanitizer::kHeldAttribute, src);
      return true;
    }
    bool kept = dataImage(src, images_.maxDataUriBytes);
    for (const QString& scheme : images_.ownSchemes)
      if (!kept && s.startsWith(scheme.toLatin1().toLower() + ':')) kept = true;
    if (kept) {
      out.append("<img");
      attribute("src"sv, src);
      return true;
    }
    if (s.startsWith("file:") || s.startsWith("/") || s.startsWith("~")) ++result_.droppedFileImages;
    return false;
  }

  void attributes(const xmlChar** atts, std::string_view element) {
    for (const xmlChar** a = atts; a && a[0]; a += 2) {
      const std::string_view name = view(a[0]);
      const std::string_view value = view(a[1]);
      if (name == "style"sv) {
        const QByteArray style = cleanStyle(value);
        if (!style.isEmpty()) attribute(name, std::string_view(style.constData(), size_t(style.size())));
      } else if (name == "href"sv) {
        if (element == "a"sv && linkScheme(value)) attribute(name, value);
      } else if (name == "src"sv || name == PasteSanitizer::kHeldAttribute) {
        // written by image()
      } else if (name == "type"sv && element == "blockquote"sv && images_.sentForm) {
        // A reader's client draws its quote levels by this mark.
        if (compact(value) == "cite") attribute(name, "cite"sv);
      } else if (inList(name, {"alt"sv, "title"sv, "colspan"sv, "rowspan"sv, "align"sv, "color"sv, "face"sv, "size"sv,
                               "dir"sv, "width"sv, "height"sv})) {
        attribute(name, value);
      }
    }
  }

  void open(std::string_view name, const xmlChar** atts) {
    if (dropping_ > 0) {
      ++dropping_;
      stack_.push_back({Close::Dropped, {}});
      return;
    }
    const Kind kind = kindOf(name);
    // A void element has no content to drop: the parser may not know it as one (embed) and hold
    // what follows inside it, which is the page's own content, kept and cleaned as any other.
    if (kind == Kind::Drop && inList(name, {"embed"sv, "input"sv, "link"sv, "meta"sv, "base"sv, "keygen"sv, "param"sv, "source"sv, "track"sv})) {
      stack_.push_back({Close::Nothing, {}});
      return;
    }
    if (kind == Kind::Drop) {
      ++dropping_;
      stack_.push_back({Close::Dropped, {}});
      return;
    }
    if (kind == Kind::Unwrap || (kind == Kind::Keep && kept_ >= PasteSanitizer::kMaxDepth)) {
      stack_.push_back({Close::Nothing, {}});
      return;
    }
    const std::string_view own = keptName(name);
    if (kind == Kind::Void) {
      stack_.push_back({Close::Nothing, {}});
      if (own == "img"sv) {
        if (!image(atts)) {
          ++result_.droppedImages;
          return;
        }
      } else {
        out.append('<').append(own.data(), qsizetype(own.size()));
      }
      attributes(atts, own);
      out.append('>');
      return;
    }
    ++kept_;
    stack_.push_back({Close::Tag, own});
    out.append('<').append(own.data(), qsizetype(own.size()));
    attributes(atts, own);
    out.append('>');
  }

  void close() {
    if (stack_.empty()) return;
    const Open o = stack_.back();
    stack_.pop_back();
    if (o.close == Close::Dropped) {
      --dropping_;
    } else if (o.close == Close::Tag) {
      --kept_;
      out.append("</").append(o.name.data(), qsizetype(o.name.size())).append('>');
    }
  }

  const PasteImageSources& images_;
  PasteResult& result_;
  std::vector<Open> stack_;
  int dropping_ = 0;
  int kept_ = 0;
};

}  // namespace

bool PasteSanitizer::linkAllowed(const QString& href) {
  const QByteArray utf8 = href.toUtf8();
  return linkScheme(std::string_view(utf8.constData(), size_t(utf8.size())));
}

PasteResult PasteSanitizer::sanitize(const QString& html, const PasteImageSources& images) {
  PasteResult result;
  // Inside an explicit body, leading text is not wrapped in an implied paragraph. Deep nesting
  // is allowed to the parser (its text is kept below our own depth limit); the caller bounds size.
  const QByteArray utf8 = "<body>" + html.toUtf8();
  Writer writer(images, result);
  writer.out.reserve(utf8.size() + 16);
  writer.out.append("<div>");
  htmlSAXHandler sax{};
  sax.startElement = &Writer::start;
  sax.endElement = &Writer::end;
  sax.characters = &Writer::text;
  sax.cdataBlock = &Writer::text;
  // Comments, processing instructions and ignorable white space have no handler: they go.
  std::unique_ptr<htmlParserCtxt, decltype(&htmlFreeParserCtxt)> context(
      htmlCreateMemoryParserCtxt(utf8.constData(), int(qMin<qsizetype>(utf8.size(), INT_MAX))), htmlFreeParserCtxt);
  if (context) {
    std::memcpy(context->sax, &sax, sizeof(sax));
    context->userData = &writer;
    htmlCtxtUseOptions(context.get(), HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING |
                                          HTML_PARSE_NOIMPLIED | XML_PARSE_HUGE);
    xmlSwitchEncoding(context.get(), XML_CHAR_ENCODING_UTF8);
    htmlParseDocument(context.get());
  }
  writer.out.append("</div>");
  result.html = QString::fromUtf8(writer.out);
  return result;
}

QString PasteSanitizer::plainTextHtml(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  QString out = t.toHtmlEscaped();
  out.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  // Runs of spaces and tabs as typed, not folded by the page.
  out.replace(QLatin1String("  "), QLatin1String("&nbsp; "));
  out.replace(QLatin1Char('\t'), QLatin1String("&nbsp;&nbsp;&nbsp;&nbsp;"));
  return QStringLiteral("<div>") + out + QStringLiteral("</div>");
}

}  // namespace skylark
