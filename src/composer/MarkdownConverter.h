// Markdown written in the composer, made HTML: cmark-gfm in process with smart punctuation,
// footnotes, tables and strikethrough, raw HTML kept by the parser and then passed through the
// paste allow-list, so nothing typed or pasted as markup can run, fetch or leave with the mail.
// Conversions run on a worker of their own; each answer is a value, on the main thread.
#pragma once

#include <QString>

#include <functional>
#include <memory>

namespace skylark {

class SerialQueue;

struct MarkdownAnswer {
  bool ok = false;
  QString html;   // the sanitised markup of the source
  QString error;  // why there is none
};

// What renders Markdown for the editor: the converter below, or a stand-in in tests.
class MarkdownToHtml {
 public:
  virtual ~MarkdownToHtml() = default;
  // Starts one conversion; `done` runs later on the main thread, never inside this call.
  virtual void convert(const QString& markdown, std::function<void(MarkdownAnswer)> done) = 0;
};

class MarkdownConverter final : public MarkdownToHtml {
 public:
  // The largest source converted; a larger one is refused with an error, the source kept.
  static constexpr qsizetype kMaxSourceBytes = 8 * 1024 * 1024;

  MarkdownConverter();
  ~MarkdownConverter() override;

  void convert(const QString& markdown, std::function<void(MarkdownAnswer)> done) override;

  // The whole conversion on the calling thread: cmark-gfm, then the allow-list. Any thread.
  static MarkdownAnswer toHtml(const QString& markdown);
  // cmark-gfm's own HTML of the source, raw HTML in it as it stands. Any thread.
  static QByteArray cmarkHtml(const QByteArray& utf8);

 private:
  std::shared_ptr<SerialQueue> queue_;
};

}  // namespace skylark
