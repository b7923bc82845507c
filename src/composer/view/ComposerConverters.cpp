// The program's composer converters, installed by the composition root.
#include "composer/view/ComposerConverters.h"

#include "composer/MarkdownConverter.h"
#include "composer/view/HtmlToMarkdown.h"

namespace skylark {

namespace {

// Set and read on the main thread only.
std::shared_ptr<ComposerConverters>& installed() {
  static std::shared_ptr<ComposerConverters> converters;
  return converters;
}

}  // namespace

ComposerConverters::ComposerConverters(std::shared_ptr<MailWebProfile> web)
    : toHtml_(std::make_unique<MarkdownConverter>()), toMarkdown_(std::make_unique<HtmlToMarkdown>(std::move(web))) {}

ComposerConverters::~ComposerConverters() = default;

ComposerConverters* ComposerConverters::shared() { return installed().get(); }

void ComposerConverters::install(const InstallKey&, std::shared_ptr<ComposerConverters> converters) {
  installed() = std::move(converters);
}

}  // namespace skylark
