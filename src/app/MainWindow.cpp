// The main window.
#include "app/MainWindow.h"

#include <QCloseEvent>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWebEngineView>

#include "app/AppLogic.h"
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
    self->firstFrameDone_ = true;
    emit self->firstFrame();
    self->makeReadingView();
  });
}

MainWindow::~MainWindow() = default;

void MainWindow::makeReadingView() {
  BodyView* body = mainView_->bv();
  reading_ = new QWebEngineView(body);
  reading_->setObjectName(QStringLiteral("readingPane"));
  reading_->setGeometry(0, 0, body->width(), body->height());
  body->installEventFilter(this);
  connect(reading_, &QWebEngineView::loadFinished, this, &MainWindow::readingPaneLoaded);
  reading_->setUrl(QUrl(QStringLiteral("qrc:/skylark/welcome.html")));
  reading_->show();
}

void MainWindow::closeEvent(QCloseEvent* event) {
  if (closeHandler_ && !closeHandler_()) {
    event->ignore();
    return;
  }
  KWindow::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  // The web view is a plain widget inside the reading pane: it follows the pane's size by hand.
  // Each of its resizes makes a new frame buffer, so the steps of a divider drag are applied once
  // per turn of the event loop, at the size the pane has by then.
  if (reading_ && watched == mainView_->bv() && event->type() == QEvent::Resize && !readingResizePending_) {
    readingResizePending_ = true;
    QPointer<MainWindow> self(this);
    QTimer::singleShot(0, this, [self] {
      if (!self || !self->reading_) return;
      self->readingResizePending_ = false;
      self->reading_->setGeometry(0, 0, self->mainView_->bv()->width(), self->mainView_->bv()->height());
    });
  }
  return KWindow::eventFilter(watched, event);
}

}  // namespace skylark
