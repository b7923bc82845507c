// The composer's two converters, one of each for the whole program: Markdown to HTML (cmark-gfm
// on a worker of its own) and HTML to Markdown (an off-screen page of the mail profile). The
// composition root owns them, installs them with the controller and ends them at quit, before
// the web profile goes with the application; composers and source sheets reach them here.
#pragma once

#include <memory>

#include "platform/foundation/InstallKey.h"

namespace skylark {

class HtmlToMarkdown;
class MailWebProfile;
class MarkdownToHtml;

class ComposerConverters {
 public:
  // The HTML one's page is of `web`'s profile.
  explicit ComposerConverters(std::shared_ptr<MailWebProfile> web);
  ~ComposerConverters();
  ComposerConverters(const ComposerConverters&) = delete;
  ComposerConverters& operator=(const ComposerConverters&) = delete;

  MarkdownToHtml& toHtml() { return *toHtml_; }
  // Its page is made at its first conversion and goes with it.
  HtmlToMarkdown& toMarkdown() { return *toMarkdown_; }

  // The program's converters: null before the root installs them and once it has taken them back
  // (a test installs its own with the tests' key and takes them back at its end). Main thread.
  static ComposerConverters* shared();
  static void install(const InstallKey& key, std::shared_ptr<ComposerConverters> converters);

 private:
  std::unique_ptr<MarkdownToHtml> toHtml_;
  std::unique_ptr<HtmlToMarkdown> toMarkdown_;
};

}  // namespace skylark
