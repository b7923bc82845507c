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

QByteArray MarkdownConverter::cmarkHtml(const QByteArray& utf8) {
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
    if (char* out = cmark_render_html(document, kOptions, cmark_parser_get_syntax_extensions(parser))) {
      html = QByteArray(out);
      std::free(out);
    }
    cmark_node_free(document);
  }
  cmark_parser_free(parser);
  return html;
}

MarkdownAnswer MarkdownConverter::toHtml(const QString& markdown) {
  const QByteArray utf8 = markdown.toUtf8();
  if (utf8.size() > kMaxSourceBytes)
    return {false, {}, QStringLiteral("The Markdown text is larger than %1 MB").arg(kMaxSourceBytes / (1024 * 1024))};
  const QByteArray raw = cmarkHtml(utf8);
  if (raw.isEmpty() && !markdown.trimmed().isEmpty()) return {false, {}, QStringLiteral("The Markdown text could not be converted")};
  // Raw HTML in the source meets the same allow-list as a paste: remote images held, our own
  // draft images kept, everything that runs or fetches gone.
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
