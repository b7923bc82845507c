// The editable page of a quick reply: our own small document, made editable, on the mail profile
// through our scheme like every page (JavaScript off in the page, nothing remote), its text read
// back by our script in the isolated world. It holds only what the user types; no mail is ever
// loaded into it. Spell checking stays off for now. Main thread.
#pragma once

#include <QPointer>
#include <QString>
#include <QWebEngineView>

#include <functional>
#include <memory>

namespace skylark {

class MailWebProfile;
class PolicyPage;

class QuickReplyWebView : public QWebEngineView {
  Q_OBJECT
 public:
  // Its pages are of `web`'s profile.
  explicit QuickReplyWebView(std::shared_ptr<MailWebProfile> web, QWidget* parent = nullptr);
  ~QuickReplyWebView() override;

  // A fresh page holding `text` (shown as text, never as markup), the caret at its end.
  void loadText(const QString& text, const QString& fontFamily = {}, double fontSize = 13);
  bool pageLoaded() const { return loaded_; }
  // The text as typed; `done` on the main thread ("" when the page is gone).
  void text(std::function<void(const QString&)> done);
  PolicyPage* policyPage() const;

  // The page's document for a text: escaped, one line break per line, the body editable.
  static QString documentFor(const QString& text, const QString& fontFamily, double fontSize);

 signals:
  void pageReady();

 private:
  std::shared_ptr<MailWebProfile> web_;
  QString token_;
  // The page of the last load. Only ours are ever asked for: the view's page() would make a
  // default page when none is set, which the next setPage deletes at once.
  QPointer<PolicyPage> page_;
  bool loaded_ = false;
};

}  // namespace skylark
