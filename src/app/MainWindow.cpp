// The main window.
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QPointer>

#include "app/AppLogic.h"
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
    if (MessagesView* list = self->mainView_->mv(); list && list->table()) list->table()->setFocus(Qt::OtherFocusReason);
    self->firstFrameDone_ = true;
    emit self->firstFrame();
    self->makeReadingView();
  });
}

MainWindow::~MainWindow() = default;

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
