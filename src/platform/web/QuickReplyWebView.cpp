/*
 * Each loadText() builds a whole new page instead of changing the shown one: it registers the
 * prepared document with the scheme handler under a fresh token, makes a page whose policy allows
 * that one URL, and swaps it into the view. When the load ends, a script sets the caret, and only
 * then does pageReady() go out. text() asks the page of the last load. The token is the state to
 * watch, since its registration has to be dropped on the next load and on destruction.
 */
#include "platform/web/QuickReplyWebView.h"

#include <QPointer>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>

#include "platform/web/HtmlPrepass.h"
#include "platform/web/MailWebProfile.h"
#include "platform/web/MessagePagePolicy.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebPageFactory.h"

namespace skylark {

QuickReplyWebView::QuickReplyWebView(std::shared_ptr<MailWebProfile> web, QWidget* parent)
    : QWebEngineView(parent), web_(std::move(web)) { setObjectName(QStringLiteral("quickReplyWeb")); }

QuickReplyWebView::~QuickReplyWebView() {
  if (MessageSchemeHandler* handler = web_->schemeHandler(); handler && !token_.isEmpty()) handler->unregisterPage(token_);
}

QString QuickReplyWebView::documentFor(const QString& text, const QString& fontFamily, double fontSize) {
  // Escaping comes first, or the <br> tags put in below would be escaped as well. "a\r\nb" ends as
  // "a<br>b", one break and not two.
  QString body = text.toHtmlEscaped();
  body.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  body.replace(QLatin1Char('\n'), QLatin1String("<br>"));
  QString family = fontFamily.isEmpty() ? QStringLiteral("Liberation Sans") : fontFamily;
  family = family.toHtmlEscaped();
  // toHtmlEscaped() leaves single quotes alone, and one in the name would end the quoted CSS
  // string.
  family.replace(QLatin1Char('\''), QLatin1String("&#39;"));
  // The user's text is filled in last, so a "%1" typed by the user is not taken for a place
  // marker.
  return QStringLiteral("<html><head><style>body{margin:4px;font-family:'%1';font-size:%2px;outline:none;"
                        "word-wrap:break-word;}</style></head><body contenteditable=\"true\" spellcheck=\"false\">%3</body></html>")
      .arg(family)
      .arg(fontSize > 0 ? fontSize : 13)
      .arg(body);
}

PolicyPage* QuickReplyWebView::policyPage() const { return page_; }

void QuickReplyWebView::loadText(const QString& text, const QString& fontFamily, double fontSize) {
  loaded_ = false;
  if (!token_.isEmpty()) web_->schemeHandler()->unregisterPage(token_);
  token_ = MessagePagePolicy::randomToken();
  MessagePageContent content;
  content.account = 1;  // no account's message: a placeholder address
  content.row = 1;
  content.revision = 1;
  PrepassOptions options;
  options.pageToken = token_;
  options.account = 1;
  options.row = 1;
  content.html = prepareMessageHtml(documentFor(text, fontFamily, fontSize), options).toUtf8();
  // Static, so all quick reply views draw from one counter and no two loads share a number.
  static quint64 generation = 5u << 30;
  MessagePagePolicy policy;
  policy.generation = ++generation;
  policy.nonce = MessagePagePolicy::randomToken();
  // Registration has to come before loadOwn(), because the URL it returns is both what the policy
  // accepts and what gets loaded.
  policy.ownUrl = web_->schemeHandler()->registerPage(token_, std::move(content));
  const QPointer<PolicyPage> old = page_;
  PolicyPage* fresh = WebPageFactory::makePage(WebPageFactory::Kind::QuickReply, *web_, policy, this);
  fresh->settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
  fresh->settings()->setAttribute(QWebEngineSettings::SpatialNavigationEnabled, false);
  page_ = fresh;
  setPage(fresh);
  // Released only after the view shows the new page; the QPointer covers a page that is already
  // gone.
  if (old) old->deleteLater();
  QPointer<QuickReplyWebView> self(this);
  connect(fresh, &QWebEnginePage::loadFinished, this, [self, fresh](bool ok) {
    // A late answer from a page that a newer loadText() replaced is dropped. After a failed load,
    // loaded_ stays false and pageReady() is not sent.
    if (!self || self->page_ != fresh || !ok) return;
    // The caret at the end of the text, by our script in the isolated world.
    fresh->runJavaScript(QStringLiteral("(function(){var b=document.body;b.focus();var r=document.createRange();"
                                        "r.selectNodeContents(b);r.collapse(false);var s=getSelection();"
                                        "s.removeAllRanges();s.addRange(r);})()"),
                         QWebEngineScript::ApplicationWorld, [self](const QVariant&) {
                           if (!self) return;
                           self->loaded_ = true;
                           emit self->pageReady();
                         });
  });
  fresh->loadOwn();
}

void QuickReplyWebView::text(std::function<void(const QString&)> done) {
  // With no page, `done` runs before text() returns; otherwise it runs later, when the script's
  // answer arrives.
  if (!page_) {
    done({});
    return;
  }
  page_->runJavaScript(QStringLiteral("document.body ? document.body.innerText : ''"), QWebEngineScript::ApplicationWorld,
                        [done](const QVariant& v) { done(v.toString()); });
}

}  // namespace skylark
