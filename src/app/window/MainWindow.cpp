// The main window.
#include "app/window/MainWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPointer>

#include "app/window/AppLogic.h"
#include "ui/list/view/MessagesTableView.h"
#include "ui/list/view/MessagesView.h"
#include "ui/main/MainView.h"
#include "ui/main/PlaceholderPanes.h"

static void initResources() { Q_INIT_RESOURCE(app); }

namespace skylark {

MainWindow::MainWindow(std::shared_ptr<AppLogic> logic, QWidget* parent)
    : KWindow(QRectF(0, 0, 1100, 700), parent), logic_(std::move(logic)) {
  initResources();
  setWindowTitle(QStringLiteral("Skylark"));
  mainView_ = logic_->InitializeViews(this);
  QPointer<MainWindow> self(this);
  mainView_->setFirstFrameHandler([self] {
    if (!self) return;
    // The keyboard starts in the message list, once it is on screen: the arrows and the
    // single-letter keys work at once, and nothing typed lands in the search field by surprise.
    self->focusList();
    self->firstFrameDone_ = true;
    emit self->firstFrame();
    self->makeReadingView();
  });
}

MainWindow::~MainWindow() = default;

void MainWindow::focusList() {
  if (MessagesView* list = mainView_->mv(); list && list->table()) list->table()->setFocus(Qt::OtherFocusReason);
}

bool MainWindow::event(QEvent* event) {
  // Activated with no place for the keyboard yet (the window manager may activate the window
  // before its first frame): the list takes it, not whatever widget the focus chain starts with.
  if (event->type() == QEvent::WindowActivate) {
    QWidget* focus = focusWidget();
    if (!focus || !focus->isVisible()) focusList();
  }
  return KWindow::event(event);
}

void MainWindow::makeReadingView() {
  // The reading pane gets its conversation once the first frame is up; its web views come with
  // the first message shown.
  reading_ = mainView_->bv();
  reading_->setObjectName(QStringLiteral("readingPane"));
  if (const auto conversation = logic_->conversation()) reading_->setController(conversation);
  emit readingPaneLoaded(bool(logic_->conversation()));
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closeHandler_ && !closeHandler_()) {
    event->ignore();
    return;
  }
  KWindow::closeEvent(event);
}

}  // namespace skylark
