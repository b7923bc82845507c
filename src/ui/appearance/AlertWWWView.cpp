// The link sheet's view and its address rules.
#include "ui/appearance/AlertWWWView.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QUrl>

#include "platform/ui/KButton.h"
#include "platform/ui/KScheduler.h"
#include "platform/ui/KTextField.h"
#include "platform/ui/Panel.h"
#include "ui/appearance/ViewFactories.h"

namespace skylark {

namespace quill {

// Turns typed text into an accepted link address and runs the sheet that asks for it. The field's
// text decides whether the Done button is enabled. Done passes that text through
// completedLinkAddress, then either reveals the error label or queues the delegate call and the
// end of the sheet on the main queue. Cancel queues only the end. Both finish in endSheet, and the
// callback given to beginSheet then closes the panel.
QString completedLinkAddress(const QString& typed) {
  QString text = typed.trimmed();
  if (text.isEmpty()) return {};
  if (!text.contains(QStringLiteral("://"))) text.prepend(QStringLiteral("http://"));
  // Strict parsing rejects malformed text, where QUrl's tolerant mode would try to repair it.
  const QUrl url(text, QUrl::StrictMode);
  static const QStringList allowed = {QStringLiteral("http"), QStringLiteral("https"), QStringLiteral("mailto"),
                                      QStringLiteral("ftp")};
  if (!url.isValid() || url.isRelative() || !allowed.contains(url.scheme().toLower())) return {};
  return text;
}

QString linkAnchorHtml(const QString& address, const QString& selectionMarkup) {
  const QString body = selectionMarkup.isEmpty() ? htmlForAttributedString(address.trimmed()) : selectionMarkup;
  // One arg call fills both places. With chained calls an escaped slash, %2F, in the address would
  // itself be taken for the marker %2.
  return QStringLiteral("<a href=\"%1\">%2</a>").arg(htmlForAttributedString(address), body);
}

}  // namespace quill

AlertWWWView::AlertWWWView(const QRectF& frame, LinkDone delegatex, const QString& href)
    : KView(frame), delegatex_(std::move(delegatex)) {
  const double w = frame.width(), h = frame.height();
  KTextField* label = quill::textFieldWithType(QRectF(20, 20, 50, 40), 0);
  label->setStringValue(QStringLiteral("Link"));
  addSubview(label);

  link_ = quill::textFieldWithType(QRectF(60, 20, w - 80, 20), 1);
  if (!href.isEmpty()) link_->setStringValue(href);
  link_->setTruncatesLastVisibleLine(true);
  link_->setPlaceholderString(QStringLiteral("https://www.example.org"));
  addSubview(link_);
  // updateDone uses done_, which is still null here, so the field's text must not change between
  // this connection and the creation of that button.
  QObject::connect(link_->lineEdit(), &QLineEdit::textChanged, this, [this] { updateDone(); });

  linkErr_ = quill::textFieldWithType(QRectF(20, 50, 90, 20), 0);
  linkErr_->setStringValue(QCoreApplication::translate("Main", "Link not valid"));
  linkErr_->setHidden(true);
  addSubview(linkErr_);

  // In the 500 by 100 sheet Cancel spans x 340 to 410 and Done 420 to 490, both starting at y 50.
  cancel_ = new KButton(QRectF(w - 160, h - 50, 70, 30));
  quill::AssignTEXTUREDROUNDED(*cancel_);
  cancel_->setTitle(QStringLiteral("Cancel"));
  cancel_->setActionBlock([this](KButton*) { Cancel(); });
  addSubview(cancel_);

  done_ = new KButton(QRectF(w - 80, h - 50, 70, 30));
  quill::AssignTEXTUREDROUNDED(*done_);
  done_->setTitle(QStringLiteral("Done"));
  done_->setActionBlock([this](KButton*) { Done(); });
  addSubview(done_);
  // The initial href was set before the connection, so the button's first state is worked out
  // here.
  updateDone();
  setFocusProxy(link_);
}

Panel* AlertWWWView::showLinkSheet(KWindow* window, LinkDone delegatex, const QString& href) {
  Panel* panel = Panel::initOneShot(QRectF(0, 0, 500, 100));
  auto* view = new AlertWWWView(QRectF(0, 0, 500, 100), std::move(delegatex), href);
  panel->setContentView(view);
  QPointer<Panel> p(panel);
  // The close is queued rather than run inside the sheet's callback, and the QPointer makes it do
  // nothing if the panel is deleted first.
  panel->beginSheet(window, [p](int) {
    KScheduler::mainQueue()->async([p] {
      if (p) p->close();
    });
  });
  view->link_->setFocus();
  return panel;
}

void AlertWWWView::updateDone() { done_->setEnabled(!link_->stringValue().trimmed().isEmpty()); }

void AlertWWWView::Done() {
  // Return and Enter arrive here without passing through the button, so its disabled state has to
  // be checked again.
  if (!done_->isEnabled()) return;
  const QString address = quill::completedLinkAddress(link_->stringValue());
  if (address.isEmpty()) {
    // A script or data address, or one that is no URL: the sheet stays and says so.
    linkErr_->setHidden(false);
    return;
  }
  QPointer<AlertWWWView> self(this);
  // The address is captured by value: edits made before this block runs do not change what the
  // delegate receives.
  KScheduler::mainQueue()->async([self, address] {
    if (!self) return;
    self->linkErr_->setHidden(true);
    if (self->delegatex_) self->delegatex_(address);
    self->endSheet(kDone);
  });
}

void AlertWWWView::Cancel() {
  QPointer<AlertWWWView> self(this);
  KScheduler::mainQueue()->async([self] {
    if (self) self->endSheet(kCancelled);
  });
}

void AlertWWWView::endSheet(int code) {
  if (auto* panel = qobject_cast<Panel*>(window())) panel->endSheet(code);
}

void AlertWWWView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Escape: Cancel(); return;
    case Qt::Key_Return:
    case Qt::Key_Enter: Done(); return;
    default: KView::keyPressEvent(event);
  }
}

}  // namespace skylark
