// The body's HTML made Markdown: Debian's turndown, embedded in the program, run as our own code
// in the isolated world of one off-screen page whose page world runs nothing. The HTML is parsed
// inert (DOMParser), its scripts, styles, head and title removed before turndown sees it. One
// conversion at a time, in the order asked; each has the page's time limit, and a renderer that
// died is replaced for the next one. Answers are values, on the main thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>

namespace skylark {

class MailWebProfile;
class OffscreenPage;
class PolicyPage;

struct MarkdownFromHtml {
  bool ok = false;
  QString markdown;
  QString error;
};

class HtmlToMarkdown final : public QObject {
  Q_OBJECT
 public:
  using Done = std::function<void(MarkdownFromHtml)>;

  // Its page is of `web`'s profile.
  explicit HtmlToMarkdown(std::shared_ptr<MailWebProfile> web, QObject* parent = nullptr);
  ~HtmlToMarkdown() override;

  // The program's one converter (ComposerConverters'); null when none is installed.
  static HtmlToMarkdown* shared();

  // Queues one conversion; `done` runs later on the main thread, never inside this call.
  void convert(const QString& html, Done done);
  // The limit of one conversion, the page's load included.
  void setTimeLimit(int ms) { limitMs_ = ms; }

  // The page the conversions run in, once made (tests end its renderer).
  PolicyPage* page() const;

 private:
  struct Request {
    QString html;
    Done done;
  };
  void next();
  void prepare();
  void run();
  void finish(MarkdownFromHtml answer);
  void dropPage();

  std::shared_ptr<MailWebProfile> web_;
  OffscreenPage* offscreen_ = nullptr;
  std::deque<Request> requests_;
  QTimer limit_;
  int limitMs_ = 10000;
  bool busy_ = false;
  bool ready_ = false;
  quint64 call_ = 0;
};

}  // namespace skylark
