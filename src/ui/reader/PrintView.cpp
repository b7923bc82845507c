/*
 * Turns one message into a PDF or a printer job through a hidden web view. Populate prepares the
 * HTML, registers it with the scheme handler under a fresh token and loads it in a new page;
 * loaded then starts the output, and done reports the result. A time limit, a failed load, an
 * ended renderer and the output's own result all meet in done, where the first to arrive ends the
 * print. The flags loading_ and printing_ keep late signals from starting or ending anything
 * twice.
 */
#include "ui/reader/PrintView.h"

#include "model/MailHtml.h"
#include "platform/web/HtmlPrepass.h"
#include "platform/web/MailWebProfile.h"
#include "platform/web/MessagePagePolicy.h"
#include "platform/web/MessageSchemeHandler.h"
#include "platform/web/PolicyPage.h"
#include "platform/web/WebPageFactory.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPrinter>
#include <QRegularExpression>
#include <QWebEngineView>

namespace skylark {

PrintView::PrintView(std::shared_ptr<MailWebProfile> web, QObject* parent) : QObject(parent), web_(std::move(web)) {
  limit_.setSingleShot(true);
  limit_.setInterval(kTimeLimitMs);
  connect(&limit_, &QTimer::timeout, this, [this] { done(false, QStringLiteral("the message did not finish loading for printing")); });
}

// The last print's content stays registered after it finishes, until the next Populate or this
// destructor removes it. The handler may be null here, and an empty token means nothing was ever
// printed.
PrintView::~PrintView() {
  if (MessageSchemeHandler* handler = web_->schemeHandler(); handler && !token_.isEmpty()) handler->unregisterPage(token_);
}

QString PrintView::printHtml(const Message& m) {
  using quill::HtmlEscaped;
  // The four values go into one arg call, which fills all the places in a single pass. A subject
  // containing "%2" is therefore printed as written and not replaced by the sender.
  const QString header =
      QStringLiteral("<div class=\"skylark-print-header\"><div class=\"skylark-print-subject\">Subject: %1</div>"
                     "<div class=\"skylark-print-line\">From: %2 - To: %3 - Date: %4</div></div>")
          .arg(HtmlEscaped(m.subject), HtmlEscaped(m.sender), HtmlEscaped(m.receivers), HtmlEscaped(m.date));
  // First in the body when the message has one, else before everything.
  static const QRegularExpression body(QStringLiteral("<body\\b[^>]*>"), QRegularExpression::CaseInsensitiveOption);
  const auto match = body.match(m.displayHtml);
  if (!match.hasMatch()) return header + m.displayHtml;
  QString html = m.displayHtml;
  // The header goes right after the end of the first body tag, whatever its case or attributes, so
  // it is part of the body and the document's head stays in front of it.
  html.insert(match.capturedEnd(), header);
  return html;
}

bool PrintView::Populate(const Message& message, const QString& pdfPath, QPrinter* printer) {
  // Both refusals come before any member changes, so a print under way keeps its target, token and
  // time limit. No finished signal follows a false return.
  if (loading_) return false;
  if (pdfPath.isEmpty() && !printer) return false;
  loading_ = true;
  printing_ = false;
  pdfPath_ = pdfPath;
  printer_ = printer;
  clock_.start();
  limit_.start();

  if (!token_.isEmpty()) web_->schemeHandler()->unregisterPage(token_);
  // The token is drawn before the HTML is prepared because the prepass options and the
  // registration below must carry the same one.
  token_ = MessagePagePolicy::randomToken();
  PrepassOptions options;
  options.remoteAllowed = message.remoteAllowed;
  options.styleSheet = WebPageFactory::printStyleSheet();
  options.account = message.account;
  options.row = message.row;
  options.pageToken = token_;
  MessagePageContent content;
  content.account = message.account;
  content.row = message.row;
  content.revision = 1;
  content.html = prepareMessageHtml(printHtml(message), options).toUtf8();

  // Shared by all print views, so two prints in one run never get the same generation, even from
  // different views.
  static quint64 generation = 1u << 30;
  MessagePagePolicy policy;
  policy.generation = ++generation;
  policy.remoteAllowed = message.remoteAllowed;
  policy.nonce = MessagePagePolicy::randomToken();
  // The content has to be registered before the page is made: the page takes its policy, with this
  // address in it, at construction.
  policy.ownUrl = web_->schemeHandler()->registerPage(token_, std::move(content));

  // A fresh page for every print: the remote decision is the page's, taken here.
  // The view of a page whose renderer ended does not load again: the next print starts afresh.
  if (rendererEnded_) {
    rendererEnded_ = false;
    page_ = nullptr;
    view_.reset();  // and the page with it, its child
  }
  if (!view_) {
    view_ = std::make_unique<QWebEngineView>();
    // Lets the view count as shown for Qt without a window appearing on the screen.
    view_->setAttribute(Qt::WA_DontShowOnScreen);
    view_->resize(kWidth, 600);
  }
  PolicyPage* old = page_;
  page_ = WebPageFactory::makePage(WebPageFactory::Kind::Print, *web_, policy, view_.get());
  connect(page_, &QWebEnginePage::loadFinished, this, &PrintView::loaded);
  connect(page_, &QWebEnginePage::pdfPrintingFinished, this, [this](const QString&, bool ok) {
    done(ok, ok ? QString() : QStringLiteral("the PDF file could not be written"));
  });
  // A renderer that ended takes the print with it: said at once, not at the time limit.
  connect(page_, &QWebEnginePage::renderProcessTerminated, this, [this, page = page_.data()] {
    // A page that has since been replaced may still report its end; only the current one may fail
    // the print.
    if (page_ != page) return;
    rendererEnded_ = true;
    done(false, QStringLiteral("the message could not be laid out for printing: its renderer ended"));
  });
  view_->setPage(page_);
  if (old) old->deleteLater();
  page_->loadOwn();
  return true;
}

void PrintView::loaded(bool ok) {
  if (!loading_ || printing_) return;  // frames of the page report too; the first end counts
  loadMs_ = clock_.elapsed();
  if (!ok) {
    done(false, QStringLiteral("the message could not be laid out for printing"));
    return;
  }
  // Set before the output starts, so another loadFinished from the same page cannot print a second
  // time.
  printing_ = true;
  const QPageLayout layout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0));
  if (!pdfPath_.isEmpty()) {
    page_->printToPdf(pdfPath_, layout);
    return;
  }
  if (!printer_) {
    done(false, QStringLiteral("the printer went away"));
    return;
  }
  printer_->setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter);
  // The view outlives the print, unlike the page. A lasting connection would add one more handler
  // per printer job, and each later job would be answered several times.
  connect(view_.get(), &QWebEngineView::printFinished, this, [this](bool success) {
    done(success, success ? QString() : QStringLiteral("the printer refused the job"));
  }, Qt::SingleShotConnection);
  view_->print(printer_);
}

// Later endings find loading_ false and are ignored, so a load that completes after the time limit
// reports nothing. The flags are cleared before the signal, so a listener already sees loading()
// as false.
void PrintView::done(bool ok, const QString& error) {
  if (!loading_) return;
  limit_.stop();
  loading_ = false;
  printing_ = false;
  emit finished(ok, error);
}

}  // namespace skylark
