#include "composer/MarkdownConverter.h"

#include <cmark-gfm-core-extensions.h>
#include <cmark-gfm.h>

#include <cstdlib>
#include <mutex>

#include "core/PasteSanitizer.h"
#include "platform/foundation/MainQueue.h"
#include "platform/foundation/SerialQueue.h"

namespace skylark {

namespace {

constexpr int kOptions = CMARK_OPT_SMART | CMARK_OPT_FOOTNOTES | CMARK_OPT_UNSAFE;

void registerExtensions() {
  static std::once_flag once;
  std::call_once(once, [] { cmark_gfm_core_extensions_ensure_registered(); });
}

}  // namespace

MarkdownConverter::MarkdownConverter() : queue_(SerialQueue::create(QStringLiteral("markdown"))) {}

MarkdownConverter::~MarkdownConverter() = default;

namespace {

// Whether the tree holds only what cmark-gfm writes itself: no raw HTML, no image, and no link
// to a scheme a paste could not keep. Such output is escaped and built from a fixed set of
// elements, and needs no second pass.
bool writtenByTheParserAlone(cmark_node* document) {
  cmark_iter* iter = cmark_iter_new(document);
  bool plain = true;
  for (cmark_event_type ev; plain && (ev = cmark_iter_next(iter)) != CMARK_EVENT_DONE;) {
    if (ev != CMARK_EVENT_ENTER) continue;
    cmark_node* node = cmark_iter_get_node(iter);
    switch (cmark_node_get_type(node)) {
      case CMARK_NODE_HTML_BLOCK:
      case CMARK_NODE_HTML_INLINE:
      case CMARK_NODE_IMAGE:
        plain = false;
        break;
      case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(node);
        plain = url && PasteSanitizer::linkAllowed(QString::fromUtf8(url));
        break;
      }
      default: break;
    }
  }
  cmark_iter_free(iter);
  return plain;
}

// cmark-gfm's HTML of the source; `plain` says whether the parser alone wrote it (see above).
QByteArray render(const QByteArray& utf8, bool* plain) {
  registerExtensions();
  cmark_parser* parser = cmark_parser_new(kOptions);
  if (!parser) return {};
  for (const char* name : {"table", "strikethrough"})
    if (cmark_syntax_extension* extension = cmark_find_syntax_extension(name))
      cmark_parser_attach_syntax_extension(parser, extension);
  cmark_parser_feed(parser, utf8.constData(), size_t(utf8.size()));
  cmark_node* document = cmark_parser_finish(parser);
  QByteArray html;
  if (document) {
    if (plain) *plain = writtenByTheParserAlone(document);
    if (char* out = cmark_render_html(document, kOptions, cmark_parser_get_syntax_extensions(parser))) {
      html = QByteArray(out);
      std::free(out);
    }
    cmark_node_free(document);
  }
  cmark_parser_free(parser);
  return html;
}

}  // namespace

QByteArray MarkdownConverter::cmarkHtml(const QByteArray& utf8) { return render(utf8, nullptr); }

MarkdownAnswer MarkdownConverter::toHtml(const QString& markdown) {
  const QByteArray utf8 = markdown.toUtf8();
  if (utf8.size() > kMaxSourceBytes)
    return {false, {}, QStringLiteral("The Markdown text is larger than %1 MB").arg(kMaxSourceBytes / (1024 * 1024))};
  bool plain = false;
  const QByteArray raw = render(utf8, &plain);
  if (raw.isEmpty() && !markdown.trimmed().isEmpty()) return {false, {}, QStringLiteral("The Markdown text could not be converted")};
  // Written by the parser alone: the same one wrapping block as the allow-list gives.
  if (plain) return {true, QStringLiteral("<div>") + QString::fromUtf8(raw) + QStringLiteral("</div>"), {}};
  // Raw HTML, images or other links in the source meet the same allow-list as a paste: remote
  // images held, our own draft images kept, everything that runs or fetches gone.
  PasteImageSources images;
  images.ownSchemes = {QStringLiteral("skylark-edit")};
  images.holdRemote = true;
  return {true, PasteSanitizer::sanitize(QString::fromUtf8(raw), images).html, {}};
}

void MarkdownConverter::convert(const QString& markdown, std::function<void(MarkdownAnswer)> done) {
  queue_->async([markdown, done = std::move(done)]() mutable {
    MarkdownAnswer answer = toHtml(markdown);
    MainQueue::shared()->async([answer = std::move(answer), done = std::move(done)]() mutable {
      if (done) done(std::move(answer));
    });
  });
}

}  // namespace skylark
