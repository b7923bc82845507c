// Sheets and modal panels.
#include "platform/ui/Panel.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QMouseEvent>
#include <QWindow>

#include "platform/ui/KScheduler.h"
#include "platform/ui/KView.h"

namespace skylark {

namespace {

Qt::WindowFlags flagsFor(unsigned style) {
  Qt::WindowFlags f = Qt::Dialog;
  if (!(style & Panel::kTitled)) f |= Qt::FramelessWindowHint;
  return f;
}

}  // namespace

Panel* Panel::initOneShot(const QRectF& contentRect) { return new Panel(contentRect, kTitled); }

Panel::Panel(const QRectF& contentRect, unsigned styleMask, QWidget* parent)
    : KWindow(contentRect, parent, flagsFor(styleMask)), style_(styleMask) {
  setReleasedWhenClosed(true);
}

Panel::~Panel() {
  if (loop_) loop_->exit(code_);
}

void Panel::placeOverParent() {
  if (!sheetParent_) return;
  // Over the top edge of the parent's content, centred across it.
  const QRect p = sheetParent_->geometry();
  move(p.x() + (p.width() - width()) / 2, p.y());
}

void Panel::beginSheet(KWindow* parent, Completion completion) {
  sheetParent_ = parent;
  completion_ = std::move(completion);
  if (parent) {
    // A parent makes the panel a transient window of it; the flags must be set again after.
    const Qt::WindowFlags f = windowFlags();
    setParent(parent, f);
    setWindowModality(Qt::WindowModal);
    placeOverParent();
  } else {
    setWindowModality(Qt::ApplicationModal);
  }
  makeKeyAndOrderFront();
}

void Panel::endSheet(int code) {
  Completion done = std::move(completion_);
  completion_ = nullptr;
  sheetParent_ = nullptr;
  if (done) done(code);
}

int Panel::runModal() {
  setWindowModality(Qt::ApplicationModal);
  makeKeyAndOrderFront();
  QEventLoop loop;
  loop_ = &loop;
  QPointer<Panel> self(this);
  const int code = loop.exec();
  if (self) self->loop_ = nullptr;
  return code;
}

void Panel::stopModal(int code) {
  code_ = code;
  if (loop_) loop_->exit(code);
}

void Panel::mousePressEvent(QMouseEvent* event) {
  if (movable_ && event->button() == Qt::LeftButton) {
    if (QWindow* w = windowHandle()) w->startSystemMove();
    event->accept();
    return;
  }
  KWindow::mousePressEvent(event);
}

void Panel::closeEvent(QCloseEvent* event) {
  // Closing by the window system ends what runs on the panel, so no caller waits for ever.
  if (loop_) stopModal(code_);
  KWindow::closeEvent(event);
}

Panel* ShowPanel(KView* view, KWindow* referenceWin) {
  if (!view) return nullptr;
  auto* panel = new Panel(QRectF(QPointF(), view->frame().size()), Panel::kTitled);
  panel->setContentView(view);
  if (referenceWin) {
    QPointer<Panel> p(panel);
    QPointer<KWindow> ref(referenceWin);
    KScheduler::mainQueue()->async([p, ref] {
      if (p && ref) p->beginSheet(ref, [](int) {});
    });
  }
  return panel;
}

QPointer<Panel> ShowModalPanel(KView* view, bool borderless, const QString& title) {
  if (!view) return nullptr;
  QPointer<Panel> panel = new Panel(QRectF(QPointF(), view->frame().size()), borderless ? Panel::kBorderless : Panel::kTitled);
  panel->setContentView(view);
  panel->setMovableByWindowBackground(true);
  if (!title.isEmpty()) panel->setWindowTitle(title);
  panel->runModal();
  return panel;
}

void HideSheetPanel(QWidget* window) {
  QPointer<QWidget> w(window);
  KScheduler::shared().dispatchMain([w] {
    auto* panel = qobject_cast<Panel*>(w.data());
    if (!w) return;
    if (panel) panel->endSheet(1);
    w->hide();
    if (panel && panel->isReleasedWhenClosed()) panel->deleteLater();
  });
}

void HideModalPanel(QWidget* window) {
  QPointer<QWidget> w(window);
  KScheduler::shared().dispatchMain([w] {
    auto* panel = qobject_cast<Panel*>(w.data());
    if (!w) return;
    if (panel) panel->stopModal(Panel::kModalStop);
    w->hide();
    if (panel && panel->isReleasedWhenClosed()) panel->deleteLater();
  });
}

}  // namespace skylark
