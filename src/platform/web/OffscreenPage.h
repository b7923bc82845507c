// A page that is never shown: loads HTML that may hold quoted mail (quick replies, converters)
// and reads its text and markup back. Made by the factory on the mail profile, so the page's
// own scripts never run and nothing remote loads; our reading runs in the isolated world. One
// load at a time; a load that does not end in time, or whose renderer dies, answers an error.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>

namespace skylark {

class MailWebProfile;
class PolicyPage;

class OffscreenPage : public QObject {
  Q_OBJECT
 public:
  static constexpr int kTimeLimitMs = 10000;

  struct Result {
    bool ok = false;
    QString text;    // the document element's rendered text
    QString markup;  // its outer HTML: a fragment comes back inside html, head and body
    QString error;
  };
  using Done = std::function<void(const Result&)>;

  // Its pages are of `web`'s profile.
  explicit OffscreenPage(std::shared_ptr<MailWebProfile> web, QObject* parent = nullptr);
  ~OffscreenPage() override;

  // Starts a load; `done` runs on the main thread once it ended, and may start the next load.
  // Refused (false, `done` never called) while a load is under way.
  bool load(const QString& html, Done done, int timeoutMs = kTimeLimitMs);
  bool loading() const { return loading_; }

  // From a thread other than the main thread: the same, waiting at most `timeoutMs`. On the main
  // thread it answers an error at once (it would wait on itself).
  Result loadBlocking(const QString& html, int timeoutMs = kTimeLimitMs);

  PolicyPage* page() const { return page_; }

 private:
  void finish(Result result);

  std::shared_ptr<MailWebProfile> web_;
  QPointer<PolicyPage> page_;
  QString token_;
  Done done_;
  QTimer limit_;
  bool loading_ = false;
  quint64 load_ = 0;
};

}  // namespace skylark
